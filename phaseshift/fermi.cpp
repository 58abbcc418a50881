/*
 * Finds the energy at which the cluster's cells hold as many electrons as their nuclear charges,
 * and chooses between that level and the interstitial gas's. One cell is built per atom type,
 * weighted by its number of atoms. The electron excess of all cells is then scanned upward until
 * it stops being negative, and the crossing is bisected. Energies in the search are Ry above the
 * muffin-tin zero, while the levels handed back by the final choice are absolute hartree.
 */
#include "phaseshift/fermi.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/constants.hpp"
#include "phaseshift/relativistic.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {
using numerics::pi;
using numerics::rydberg_from_hartree;

// Electrons in excess at e Ry above V0.
double excess_at(std::span<const NeutralCell> cells, double e) { return excess_electrons(cells, RealRy(e)); }
}  // namespace

double excess_electrons(std::span<const NeutralCell> cells, RealRy energy) {
    const double k = std::sqrt(energy.value());
    double n = 0.0;
    // Storage for the relativistic equation's potential, kept outside the loop so that each cell
    // can reuse it.
    TabulatedPotential effective;
    for (const auto& c : cells) {
        const TabulatedPotential& pot =
            radial_equation(c.potential, Ry(cplx(energy.value(), 0.0)), c.relativistic, effective);
        double cell = c.volume * k * k * k / (3.0 * pi * pi);
        // A phase shift of pi in l = 2 adds 2/pi * 5 * pi = 10 electrons, a full d shell. This is
        // why the phase shifts must stay on the branch that counts bound levels and not be reduced
        // modulo pi.
        for (int l = 0; l <= kFermiLmax; ++l) cell += 2.0 / pi * (2.0 * l + 1.0) * phase_shift(pot, energy, l);
        n += c.weight * (cell - c.charge);
    }
    return n;
}

RealRy neutral_fermi_level(std::span<const NeutralCell> cells) {
    double lo = kFermiScanFirst;
    if (excess_at(cells, lo) >= 0.0) {
        throw textio::CannotCompute("the ground-state cells hold their electrons below the muffin-tin zero");
    }
    double hi = lo;
    for (int i = 1;; ++i) {
        // Computed from i rather than accumulated, so rounding does not build up. The last step
        // would reach 4.002 and is cut to 4.0, which is still tested before the scan gives up.
        hi = std::min(kFermiScanFirst + i * kFermiScanStep, kFermiScanLast);
        if (excess_at(cells, hi) >= 0.0) break;
        if (hi >= kFermiScanLast) {
            throw textio::CannotCompute("the ground-state cells are not yet neutral 4 Ry above the muffin-tin zero");
        }
        lo = hi;
    }
    // The excess is negative at lo and not negative at hi throughout, so the crossing stays
    // bracketed; an interval of 0.01 Ry needs about 34 halvings.
    while (hi - lo > 1e-12) {
        const double mid = 0.5 * (lo + hi);
        (excess_at(cells, mid) < 0.0 ? lo : hi) = mid;
    }
    return RealRy(0.5 * (lo + hi));
}

std::vector<NeutralCell> neutral_cells(const muffintin::Cluster& cl, const AtomList& ground_atoms,
                                       const std::vector<int>& type_z, const std::vector<Site>& sites, double v0,
                                       bool relativistic) {
    const double nearest = nearest_neighbour(cl);
    std::vector<NeutralCell> cells(sites.size());
    // The default weight of 1 must be cleared before the atoms are counted; cl.type is 1-based.
    for (auto& c : cells) c.weight = 0.0;
    for (int i = 0; i < cl.size(); ++i) cells[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].weight += 1.0;
    for (std::size_t t = 0; t < sites.size(); ++t) {
        const Site& st = sites[t];
        NeutralCell& c = cells[t];
        c.charge = type_z[t];
        c.relativistic = relativistic;
        const double rn =
            muffintin::norman_radius(muffintin::overlap(cl.position, ground_atoms, st.atom, norman_grid(nearest)), c.charge);
        // Written as a negation so that a NaN radius is rejected too.
        if (!(rn > 0.0)) {
            throw textio::CannotCompute("type " + std::to_string(t + 1) + ": no sphere holds the ground-state atom's " +
                                        std::to_string(type_z[t]) + " electrons");
        }
        c.volume = 4.0 * pi / 3.0 * rn * rn * rn;
        TabulatedPotential& pot = c.potential;
        // The step count is requested for the top of the scan, since this one grid serves every
        // energy tried.
        const int steps = solver_steps(cl, ground_atoms, st, v0 + numerics::hartree_from(RealRy(kFermiScanLast)), 2000);
        pot.grid = numerics::LogGrid::sphere(kRadialFirst, st.rmt, steps);
        // Coefficient of the nuclear -Z/r term in Ry: a charge of 29 gives -58.
        pot.r_v0 = rydberg_from_hartree(-c.charge);
        const auto p = muffintin::overlap(cl.position, ground_atoms, st.atom, pot.grid);
        pot.v.resize(pot.grid.r.size());
        for (std::size_t i = 0; i < pot.v.size(); ++i) {
            pot.v[i] = rydberg_from_hartree(p.potential[i] + selfenergy::lda_vxc(std::max(p.density[i], 0.0)) - v0).value();
        }
    }
    return cells;
}

FermiLevel fermi_level(bool neutral, const muffintin::Cluster& cl, const AtomList& ground_atoms,
                       const std::vector<int>& type_z, const std::vector<Site>& sites,
                       const muffintin::Interstitial& inter, bool relativistic) {
    const double v0 = inter.potential;
    // Outside the try block, so a type without a Norman sphere stops the run, whereas a failed
    // level search only leaves f.neutral as NaN.
    const auto cells = neutral_cells(cl, ground_atoms, type_z, sites, v0, relativistic);
    FermiLevel f;
    f.gas = inter.fermi;
    f.neutral = std::nan("");
    try {
        // Solved even when `neutral` is false, so the caller can still read the level beside the
        // one used.
        f.neutral = v0 + numerics::hartree_from(neutral_fermi_level(cells));
    } catch (const textio::CannotCompute&) {
    }
    f.neutral_used = neutral && !std::isnan(f.neutral);
    f.used = f.neutral_used ? f.neutral : f.gas;
    return f;
}

}  // namespace phaseshift
