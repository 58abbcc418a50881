#include "phaseshift/atoms.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "textio/errors.hpp"

namespace phaseshift {

double valence_electrons(const atom::Result& a) {
    double n = 0.0;
    for (const auto& o : a.orbitals) {
        if (!(o.energy < kCoreBelow)) n += o.occupation;
    }
    return n;
}

namespace {

muffintin::FreeAtom free_atom(const atom::Result& a) {
    muffintin::FreeAtom f;
    f.z = a.z;
    f.density = muffintin::RadialFunction(a.grid, a.density, 0.0);
    f.potential = muffintin::RadialFunction(a.grid, a.electrostatic, -static_cast<double>(a.z));
    std::size_t last = 0;
    for (std::size_t i = 0; i < a.grid.r.size(); ++i) {
        if (a.density[i] > 1.0e-12 || std::abs(a.electrostatic[i]) > 1.0e-9) last = i;
    }
    f.range = a.grid.r[last];
    return f;
}

atom::Result solve_atom(int z, const atom::Configuration& config, bool relativistic, const std::string& what) {
    atom::Options opt;
    opt.kind = relativistic ? atom::Kind::scalar_relativistic : atom::Kind::nonrelativistic;
    atom::Result r = atom::solve(z, config, opt);
    if (!r.converged) {
        throw textio::CannotCompute("the " + what + " (Z = " + std::to_string(z) + ") did not reach self-consistency");
    }
    return r;
}

// Electrons of shell n l in the configuration (0 when it has none).
double occupation(const atom::Configuration& cf, int n, int l) {
    for (const auto& s : cf.shells) {
        if (s.n == n && s.l == l) return s.occupation;
    }
    return 0.0;
}

}  // namespace

atom::Configuration hole_configuration(int z, int n, int l, double electrons) {
    atom::Configuration c = atom::ground_state(z);
    if (occupation(c, n, l) < 1.0) {
        throw textio::CannotCompute("the absorber (Z = " + std::to_string(z) + ") has no electron in " +
                                    atom::level_name(n, l) + " to take out");
    }
    atom::change_occupation(c, n, l, -electrons);
    const atom::Shell target = valence_target(z);
    atom::change_occupation(c, target.n, target.l, electrons);
    return c;
}

atom::Shell valence_target(int z) {
    const atom::Configuration own = atom::ground_state(z);
    const atom::Configuration next = atom::ground_state(std::min(z + 1, atom::max_z));
    std::optional<atom::Shell> target;
    for (const auto& s : next.shells) {
        if (s.occupation > occupation(own, s.n, s.l) + 1e-9) target = s;
    }
    return target ? *target : own.shells.back();
}

FreeAtoms::FreeAtoms(const Settings& s) {
    const muffintin::Cluster& cl = s.cluster;
    const int nat = cl.size();
    const int lcore = cl.lcore;
    const int core_n = s.core_n > 0 ? s.core_n : lcore + 1;
    type_z.resize(static_cast<std::size_t>(cl.ntypes));
    for (int t = 0; t < cl.ntypes; ++t) type_z[static_cast<std::size_t>(t)] = static_cast<int>(s.types[static_cast<std::size_t>(t)].z);
    z_absorber = type_z[static_cast<std::size_t>(cl.type[0] - 1)];

    for (int z : type_z) {
        if (!solved_.count(z)) solved_.emplace(z, solve_atom(z, atom::ground_state(z), s.relativistic, "free atom"));
    }
    const atom::Result& initial = solved_.at(z_absorber);
    std::optional<atom::Result>& excited = excited_;
    if (s.hole == Settings::Hole::level) {
        excited = solve_atom(z_absorber, hole_configuration(z_absorber, core_n, lcore, s.hole_fraction),
                             s.relativistic, "absorber with its core hole");
    } else if (s.hole == Settings::Hole::z_plus_1) {
        excited = solve_atom(z_absorber + 1, atom::ground_state(z_absorber + 1), s.relativistic, "absorber as Z+1");
    }
    for (const auto& [z, r] : solved_) ground_free_.emplace(z, free_atom(r));
    if (excited) absorber_free_ = free_atom(*excited);
    const muffintin::FreeAtom* absorber = excited ? &*absorber_free_ : &ground_free_.at(z_absorber);
    final_state.resize(static_cast<std::size_t>(nat));
    ground.resize(static_cast<std::size_t>(nat));
    for (int i = 0; i < nat; ++i) {
        const int z = type_z[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)];
        ground[static_cast<std::size_t>(i)] = &ground_free_.at(z);
        final_state[static_cast<std::size_t>(i)] = i == 0 ? absorber : &ground_free_.at(z);
    }

    // The core orbital of the edge, from the absorber's initial state.
    const atom::Orbital* orbital = nullptr;
    for (const auto& o : initial.orbitals) {
        if (o.n == core_n && o.l == lcore && o.occupation > 0.0) orbital = &o;
    }
    if (orbital == nullptr) {
        throw textio::CannotCompute("the absorber (Z = " + std::to_string(z_absorber) + ") has no electron in " +
                                    atom::level_name(core_n, lcore));
    }
    core.n = core_n;
    core.l = lcore;
    core.energy = orbital->energy;
    core.p = muffintin::RadialFunction(initial.grid, orbital->p, 0.0);
    // Electrons of the edge's level: the j = l + 1/2 level for l > 0 (L3, M5),
    // or the j = l - 1/2 level (L2, M4).
    const double share = s.core_lower_j ? 2.0 * lcore : 2.0 * lcore + 2.0;
    core.electrons = lcore == 0 ? orbital->occupation : orbital->occupation * share / (4.0 * lcore + 2.0);
    // The edge by total energies needs the whole hole, whatever the potential
    // takes (a part of it, Z+1 or none): then it is solved apart, and an atom
    // that cannot be solved with it leaves the edge unknown (NaN).
    excitation = std::nan("");
    if (s.hole == Settings::Hole::level && s.hole_fraction == 1.0) {
        whole_is_final_ = true;
        excitation = excited->total_energy - initial.total_energy;
    } else {
        try {
            whole_hole_ = solve_atom(z_absorber, hole_configuration(z_absorber, core_n, lcore), s.relativistic,
                                     "absorber with its core hole");
            excitation = whole_hole_->total_energy - initial.total_energy;
        } catch (const textio::CannotCompute&) {
        }
    }
    // The atoms have no spin-orbit term: their level l > 0 is the average of
    // its two j levels. The edge's own level (L3: 2p3/2) lies higher or lower
    // by its spin-orbit shift in the initial state's potential, and the edge
    // by as much lower or higher.
    if (lcore > 0 && std::isfinite(excitation)) {
        try {
            excitation -= atom::spin_orbit_shift(initial, core_n, lcore, !s.core_lower_j);
        } catch (const textio::CannotCompute&) {
            excitation = std::nan("");
        }
    }
}

}  // namespace phaseshift
