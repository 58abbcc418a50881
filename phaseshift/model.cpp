#include "phaseshift/model.hpp"

#include <cmath>
#include <iomanip>

#include "numerics/constants.hpp"
#include "phaseshift/mesh.hpp"

namespace phaseshift {

namespace {
constexpr double kBohr = numerics::cluster::bohr_angstrom;
}

Potential AtomType::potential() const {
    Potential p;
    p.kind = kind;
    p.z = z + (corehole ? 1.0 : 0.0);
    p.screening = p.z > 0.0 ? screen * thomas_fermi_length(p.z) : 1.0;
    p.depth = depth;
    p.rmt = rmt / kBohr;
    return p;
}

double hydrogenic(double x) {
    using numerics::pi;
    const double sx = std::sqrt(x);
    const double num = std::exp(-(4.0 / sx) * std::atan(sx)) / 0.01831564;
    return num / std::pow(1.0 + x, 4) / (1.0 - std::exp(-2.0 * pi / sx));
}

std::vector<EnergyPoint> energy_mesh(const Settings& s) {
    std::vector<EnergyPoint> out(static_cast<std::size_t>(s.npts));
    for (int i = 0; i < s.npts; ++i) {
        double e = mesh_point(s.emin, s.emax, i, s.npts, s.k_spacing);
        e = static_cast<double>(static_cast<float>(e));  // the energy as the file holds it
        EnergyPoint p;
        p.e = e;
        switch (s.damping) {
            case Settings::Damping::none:
                p.energy = Ry(cplx(e, 0.0));
                p.k = cplx(std::sqrt(e), 0.0);
                break;
            case Settings::Damping::gamma:
                p.energy = Ry(cplx(e, s.damping_value));
                p.k = wave_number(p.energy);
                break;
            case Settings::Damping::mfp:
                p.k = cplx(std::sqrt(e), kBohr / s.damping_value);
                p.energy = Ry(p.k * p.k);
                break;
        }
        out[static_cast<std::size_t>(i)] = p;
    }
    return out;
}

Tables compute_model(const Settings& s) {
    Tables tab;
    tab.points = energy_mesh(s);
    tab.ntypes = static_cast<int>(s.types.size());
    tab.lmax = s.lmax;
    tab.nch = s.channels();
    const std::size_t np = tab.points.size();
    tab.t.assign(np * tab.ntypes * (s.lmax + 1), cplx{});
    tab.sigma.assign(np * tab.nch, 0.0);
    tab.factor.assign(np * tab.nch, cplx{});
    std::vector<cplx> tand(static_cast<std::size_t>(s.lmax) + 1);
    RadialGrid grid;
    grid.steps = s.steps;
    for (std::size_t ip = 0; ip < np; ++ip) {
        const auto& p = tab.points[ip];
        for (int it = 0; it < tab.ntypes; ++it) {
            tan_deltas(s.types[it].potential(), p.energy, s.lmax, tand, grid);
            for (int l = 0; l <= s.lmax; ++l) {
                tab.t[(ip * tab.ntypes + it) * (s.lmax + 1) + l] = t_from_tan(tand[l]);
            }
            if (it == s.absorber - 1) {
                const double h = hydrogenic(numerics::cluster::rydberg_ev * p.e / s.edge);
                for (int ich = 1; ich <= tab.nch; ++ich) {
                    const std::size_t at = ip * tab.nch + (ich - 1);
                    tab.factor[at] = s_from_tan(tand[s.channel_l(ich)]);
                    double share = 1.0;
                    if (tab.nch == 2) {
                        share = ich == 1 ? s.ratio / (1.0 + s.ratio) : 1.0 / (1.0 + s.ratio);
                    }
                    tab.sigma[at] = s.sigma * share * h;
                }
            }
        }
    }
    return tab;
}

void report_model(std::ostream& o, const Settings& s, const Tables& t) {
    o << " phaseshift: " << s.title << "\n";
    o << "  core l " << s.lcore << ", final-state channels";
    for (int ich = 1; ich <= s.channels(); ++ich) o << " l=" << s.channel_l(ich);
    o << ", absorber type " << s.absorber << "\n";
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const auto& a = s.types[i];
        const Potential p = a.potential();
        o << "  type " << i + 1 << ": rmt " << a.rmt << " A, ";
        if (a.kind == Potential::Kind::coulomb) {
            o << "screened Coulomb Z=" << p.z << (a.corehole ? " (core hole)" : "")
              << ", screening length " << std::setprecision(4) << p.screening << " bohr";
        } else {
            o << "square well, depth " << a.depth << " Ry";
        }
        o << "\n";
    }
    o << "  " << t.points.size() << " energies from " << t.points.front().e << " to "
      << t.points.back().e << " Ry, Im k from " << t.points.front().k.imag() << " to "
      << t.points.back().k.imag() << " 1/bohr, lmax " << t.lmax << "\n";
    o << "  largest l with |t_l| > 1e-3 (type: first, middle, last energy):\n";
    const int np = static_cast<int>(t.points.size());
    for (int it = 0; it < t.ntypes; ++it) {
        o << "   type " << it + 1 << ":";
        for (int ip : {0, np / 2, np - 1}) {
            int lbig = 0;
            for (int l = 0; l <= t.lmax; ++l) {
                if (std::abs(t.t_at(ip, it, l)) > 1.0e-3) lbig = l;
            }
            o << " " << lbig;
        }
        o << "\n";
    }
}

}  // namespace phaseshift
