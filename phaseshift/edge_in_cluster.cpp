/*
 * Estimates the edge energy of the absorber in the cluster by correcting the free atom's
 * excitation energy with the difference of two averaged level gaps. Both gaps come from the same
 * eigenvalue solver, on the same grid and with the same form of potential, so that errors common
 * to atom and cluster can cancel. Initial-state profiles are solved first and then replaced or
 * shifted to represent the final state. If a precondition fails or a level is unbound, the whole
 * result is NaN.
 */
#include "phaseshift/edge_in_cluster.hpp"

#include <cmath>
#include <limits>

#include "atom/bound_state.hpp"
#include "selfenergy/relativistic.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

double level_in(const numerics::LogGrid& grid, atom::Kind kind, int z, std::span<const double> vc,
                std::span<const double> n, int nq, int l, double guess) {
    const std::size_t size = grid.r.size();
    std::vector<double> ve(size);
    const bool relativistic = kind == atom::Kind::scalar_relativistic;
    // The solver gets the nuclear charge through pot.z, so z / r is added here to cancel the -z /
    // r inside vc; otherwise the nucleus would be counted twice. The density is clamped at zero
    // because differences of atomic densities added by the caller can make it slightly negative.
    for (std::size_t i = 0; i < size; ++i) {
        const double d = std::max(n[i], 0.0);
        ve[i] = vc[i] + z / grid.r[i] +
                (relativistic ? selfenergy::relativistic_lda_vxc(d, atom::speed_of_light) : selfenergy::lda_vxc(d));
    }
    atom::RadialPotential pot;
    pot.kind = kind;
    pot.z = z;
    pot.set(grid, ve);
    atom::BoundStateSolver solver(grid);
    return solver.solve(pot, nq, l, guess).energy;
}

EdgeInCluster edge_in_cluster(const Settings& s, const FreeAtoms& atoms, const AtomList& ground,
                              const AtomList& final_state, double fermi) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    const EdgeInCluster unknown{none, none, none};
    const atom::Result* whole = atoms.whole_hole_atom();
    const int z = atoms.z_absorber;
    const atom::Result& initial = atoms.ground_atom(z);
    // The grids must be identical because the two atoms' arrays are later subtracted point by
    // point and both are solved on the initial atom's grid.
    if (whole == nullptr || !std::isfinite(atoms.excitation) || whole->grid.r != initial.grid.r) return unknown;

    const atom::Kind kind = initial.kind;
    const numerics::LogGrid& grid = initial.grid;
    const int nc = atoms.core.n;
    const int lc = atoms.core.l;
    const atom::Shell v = valence_target(z);
    const muffintin::Cluster& cl = s.cluster;
    // Supplies only the starting guess for the valence level; an atom without that orbital starts
    // from 0.
    auto orbital_energy = [](const atom::Result& a, int n, int l) {
        for (const auto& o : a.orbitals) {
            if (o.n == n && o.l == l) return o.energy;
        }
        return 0.0;
    };
    auto core_level = [&](std::span<const double> vc, std::span<const double> n) {
        return level_in(grid, kind, z, vc, n, nc, lc, atoms.core.energy);
    };
    // eps_v - eps_c of a free atom.
    auto atom_gap = [&](const atom::Result& a) {
        return level_in(grid, kind, z, a.electrostatic, a.density, v.n, v.l, orbital_energy(a, v.n, v.l)) -
               core_level(a.electrostatic, a.density);
    };
    try {
        EdgeInCluster out;
        out.atom_gap = 0.5 * (atom_gap(initial) + atom_gap(*whole));
        muffintin::SiteProfile p = muffintin::overlap(cl.position, ground, 0, grid);
        // This must be evaluated before p is overwritten or shifted below.
        const double gap0 = fermi - core_level(p.potential, p.density);
        // Only a whole core hole makes final_state the x = 1 end of the rule; a partial hole, or
        // none, keeps the initial profile and adds the free atom's change.
        if (s.hole == Settings::Hole::level && s.hole_fraction == 1.0) {
            p = muffintin::overlap(cl.position, final_state, 0, grid);
        } else {
            for (std::size_t i = 0; i < grid.r.size(); ++i) {
                p.density[i] += whole->density[i] - initial.density[i];
                p.potential[i] += whole->electrostatic[i] - initial.electrostatic[i];
            }
        }
        const double gap1 = fermi - core_level(p.potential, p.density);
        out.cluster_gap = 0.5 * (gap0 + gap1);
        // With an excitation of 100, a cluster gap of 99.5 and an atom gap of 99.8, the edge lies
        // at 99.7 hartree.
        out.excitation = atoms.excitation + out.cluster_gap - out.atom_gap;
        return out;
    } catch (const textio::CannotCompute&) {
        return unknown;
    }
}

}  // namespace phaseshift
