#include "phaseshift/fermi.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "phaseshift/relativistic.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double excess_electrons(std::span<const NeutralCell> cells, double energy) {
    const double k = std::sqrt(energy);
    double n = 0.0;
    TabulatedPotential effective;
    for (const auto& c : cells) {
        if (c.relativistic) scalar_relativistic(c.potential, cplx(energy, 0.0), effective);
        const TabulatedPotential& pot = c.relativistic ? effective : c.potential;
        double cell = c.volume * k * k * k / (3.0 * kPi * kPi);
        for (int l = 0; l <= kFermiLmax; ++l) cell += 2.0 / kPi * (2.0 * l + 1.0) * phase_shift(pot, energy, l);
        n += c.weight * (cell - c.charge);
    }
    return n;
}

double neutral_fermi_level(std::span<const NeutralCell> cells) {
    double lo = kFermiScanFirst;
    if (excess_electrons(cells, lo) >= 0.0) {
        throw textio::CannotCompute("the ground-state cells hold their electrons below the muffin-tin zero");
    }
    double hi = lo;
    for (int i = 1;; ++i) {
        hi = std::min(kFermiScanFirst + i * kFermiScanStep, kFermiScanLast);
        if (excess_electrons(cells, hi) >= 0.0) break;
        if (hi >= kFermiScanLast) {
            throw textio::CannotCompute("the ground-state cells are not yet neutral 4 Ry above the muffin-tin zero");
        }
        lo = hi;
    }
    while (hi - lo > 1e-12) {
        const double mid = 0.5 * (lo + hi);
        (excess_electrons(cells, mid) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

std::vector<NeutralCell> neutral_cells(const muffintin::Cluster& cl, const AtomList& ground_atoms,
                                       const std::vector<int>& type_z, const std::vector<Site>& sites, double v0,
                                       bool relativistic) {
    const double nearest = nearest_neighbour(cl);
    std::vector<NeutralCell> cells(sites.size());
    for (auto& c : cells) c.weight = 0.0;
    for (int i = 0; i < cl.size(); ++i) cells[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].weight += 1.0;
    for (std::size_t t = 0; t < sites.size(); ++t) {
        const Site& st = sites[t];
        NeutralCell& c = cells[t];
        c.charge = type_z[t];
        c.relativistic = relativistic;
        const auto radii = norman_grid(nearest);
        const double rn = muffintin::norman_radius(muffintin::overlap(cl.position, ground_atoms, st.atom, radii), c.charge);
        if (!(rn > 0.0)) {
            throw textio::CannotCompute("type " + std::to_string(t + 1) + ": no sphere holds the ground-state atom's " +
                                        std::to_string(type_z[t]) + " electrons");
        }
        c.volume = 4.0 * kPi / 3.0 * rn * rn * rn;
        TabulatedPotential& pot = c.potential;
        pot.r_first = kRadialFirst;
        pot.rmt = st.rmt;
        pot.steps = solver_steps(cl, ground_atoms, st, v0 + 0.5 * kFermiScanLast, 2000);
        pot.r_v0 = -2.0 * c.charge;
        const auto r = log_grid(kRadialFirst, st.rmt, pot.steps);
        const auto p = muffintin::overlap(cl.position, ground_atoms, st.atom, r);
        pot.v.resize(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            pot.v[i] = 2.0 * (p.potential[i] + selfenergy::lda_vxc(std::max(p.density[i], 0.0)) - v0);
        }
    }
    return cells;
}

FermiLevel fermi_level(bool neutral, const muffintin::Cluster& cl, const AtomList& ground_atoms,
                       const std::vector<int>& type_z, const std::vector<Site>& sites,
                       const muffintin::Interstitial& inter, bool relativistic) {
    const double v0 = inter.potential;
    const auto cells = neutral_cells(cl, ground_atoms, type_z, sites, v0, relativistic);
    FermiLevel f;
    f.gas = inter.fermi;
    f.neutral = std::nan("");
    try {
        f.neutral = v0 + 0.5 * neutral_fermi_level(cells);
    } catch (const textio::CannotCompute&) {
    }
    f.neutral_used = neutral && !std::isnan(f.neutral);
    f.used = f.neutral_used ? f.neutral : f.gas;
    return f;
}

}  // namespace phaseshift
