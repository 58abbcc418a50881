#include "phaseshift/scattering.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/constants.hpp"
#include "numerics/parallel_for.hpp"
#include "phaseshift/dipole.hpp"
#include "phaseshift/mesh.hpp"
#include "phaseshift/relativistic.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {

using numerics::hartree_from;
using numerics::rydberg_from_hartree;
constexpr double kHartreeEv = numerics::cluster::hartree_ev;

[[noreturn]] void refuse(const Settings& s, int line, const std::string& what) {
    const std::string where =
        line > 0 ? s.input_name + ", line " + std::to_string(line) : s.input_name + " (defaults)";
    throw textio::InputError(where + ": " + what);
}

}  // namespace

std::vector<double> absolute_mesh(const Settings& s, double ef, double v0) {
    const int np = s.mesh_points;
    std::vector<double> eabs(static_cast<std::size_t>(np));
    double e1 = ef + s.mesh_min / kHartreeEv - v0;  // above V0
    const double e2 = ef + s.mesh_max / kHartreeEv - v0;
    if (!(e1 > 0.0) && s.mesh_above_v0) e1 = kMeshAboveV0 / kHartreeEv;
    if (!(e1 > 0.0) || !(e2 > e1)) {
        refuse(s, s.mesh_line, "the mesh starts at or below the muffin-tin zero (E_F - V0 = " +
                                   std::to_string((ef - v0) * kHartreeEv) + " eV)");
    }
    for (int i = 0; i < np; ++i) {
        const double e = mesh_point(e1, e2, i, np, s.k_spacing);
        // The energy as the file holds it (Ry, single precision).
        const RealRy ry(static_cast<float>(rydberg_from_hartree(e).value()));
        eabs[static_cast<std::size_t>(i)] = v0 + hartree_from(ry);
    }
    for (int i = 1; i < np; ++i) {
        if (!(eabs[static_cast<std::size_t>(i)] > eabs[static_cast<std::size_t>(i - 1)])) {
            refuse(s, s.mesh_line, "energy points too close to be told apart");
        }
    }
    return eabs;
}

std::vector<EnergyPoint> energy_points(const Settings& s, const Photoelectron& pe, const std::vector<double>& eabs,
                                       double v0, double gamma) {
    std::vector<EnergyPoint> points(eabs.size());
    for (std::size_t i = 0; i < eabs.size(); ++i) {
        const double e = eabs[i];
        EnergyPoint& p = points[i];
        p.e = static_cast<double>(static_cast<float>(rydberg_from_hartree(e - v0).value()));
        p.energy = rydberg_from_hartree(cplx(e, 0.5 * gamma) - pe.interstitial(e));
        if (!(p.energy.value().real() > 0.0)) {
            refuse(s, s.mesh_line, "at " + std::to_string((e - pe.fermi()) * kHartreeEv) +
                                       " eV the photoelectron has no kinetic energy in the interstitial");
        }
        p.k = wave_number(p.energy);
    }
    return points;
}

void scatter(const Settings& s, const std::vector<Site>& sites, const Photoelectron& pe,
             const std::vector<double>& eabs, const CoreLevel& core, Tables& tab) {
    const int np = static_cast<int>(tab.points.size());
    const int ntypes = tab.ntypes;
    const int abs_type = s.cluster.type[0];
    const int lcore = core.l;
    MuffinReport& rep = tab.muffin;
    const muffintin::RadialFunction& core_p = core.p;
    const auto core_fn = [&core_p](double r) { return core_p(r); };
    const int items = np * ntypes;
    // Per thread: the site's potential at an energy, and the work buffers.
    struct Scratch {
        TabulatedPotential pot;
        std::vector<cplx> shift;
        std::vector<cplx> tand;
        TabulatedPotential effective;  // scalar-relativistic form of pot
    };
    const auto make_scratch = [&] {
        return Scratch{{}, {}, std::vector<cplx>(static_cast<std::size_t>(s.lmax) + 1), {}};
    };
    numerics::parallel_for(items, numerics::thread_count(s.threads, kMaxThreads), make_scratch, [&](Scratch& w, int item) {
        const int ip = item / ntypes;
        const int it = item % ntypes;
        const double e = eabs[static_cast<std::size_t>(ip)];
        const EnergyPoint& p = tab.points[static_cast<std::size_t>(ip)];
        const Site& st = sites[static_cast<std::size_t>(it)];
        pe.site_potential(st, e, pe.interstitial(e), w.pot, w.shift);
        if (s.relativistic_radial) scalar_relativistic(w.pot, p.energy, w.effective);
        tan_deltas(s.relativistic_radial ? w.effective : w.pot, p.energy, s.lmax, w.tand);
        for (int l = 0; l <= s.lmax; ++l) {
            tab.t[(static_cast<std::size_t>(ip) * ntypes + it) * (s.lmax + 1) + l] = t_from_tan(w.tand[static_cast<std::size_t>(l)]);
        }
        if (it != abs_type - 1) return;
        for (int ich = 1; ich <= tab.nch; ++ich) {
            const int l = s.channel_l(ich);
            const std::size_t at = static_cast<std::size_t>(ip) * tab.nch + (ich - 1);
            tab.factor[at] = s_from_tan(w.tand[static_cast<std::size_t>(l)]);
            const auto d = dipole_cross_section(w.pot, RealRy(p.energy.value().real()), l, lcore, core.electrons,
                                                e - core.energy, core_fn, s.relativistic_radial);
            rep.sigma_atomic[at] = d.sigma;
            tab.sigma[at] = d.sigma * rep.step[static_cast<std::size_t>(ip)];
        }
    });
}

double edge_cross_section(const Settings& s, const Site& absorber, const Photoelectron& pe, const CoreLevel& core) {
    const muffintin::RadialFunction& core_p = core.p;
    const auto core_fn = [&core_p](double r) { return core_p(r); };
    const double ef = pe.fermi();
    TabulatedPotential pot;
    std::vector<cplx> shift;
    const cplx vint = pe.interstitial(ef);
    pe.site_potential(absorber, ef, vint, pot, shift);
    const RealRy kin = rydberg_from_hartree(ef - vint.real());
    double sigma = 0.0;
    for (int ich = 1; ich <= s.channels(); ++ich) {
        sigma += dipole_cross_section(pot, kin, s.channel_l(ich), core.l, core.electrons, ef - core.energy, core_fn,
                                      s.relativistic_radial)
                     .sigma;
    }
    return sigma;
}

}  // namespace phaseshift
