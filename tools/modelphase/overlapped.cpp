#include "tools/modelphase/overlapped.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "atom/atom.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"
#include "tools/modelphase/dipole.hpp"
#include "tools/modelphase/fermi.hpp"

namespace modelphase {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHartreeEv = muffintin::kHartree;  // 2 x 13.6058
constexpr double kRadialFirst = 1.0e-6;             // bohr, first point of the solver's grid
constexpr int kNormanPoints = 1500;                 // log grid of the site profile for the Norman radius
constexpr int kMaxThreads = 8;
// The energy-dependent part of the exchange-correlation, Sigma(n, p) -
// Sigma(n, kF), varies slowly along the grid: it is evaluated at every
// kXcStride-th point (counted from rmt) and interpolated (4-point Lagrange
// in ln r) in between; the ground-state part is exact at every point.
constexpr int kXcStride = 8;

using muffintin::FreeAtom;
using muffintin::Vec3;

[[noreturn]] void refuse(const Settings& s, int line, const std::string& what) {
    const std::string where =
        line > 0 ? s.input_name + ", line " + std::to_string(line) : s.input_name + " (defaults)";
    throw textio::InputError(where + ": " + what);
}

FreeAtom free_atom(const atom::Result& a) {
    FreeAtom f;
    f.z = a.z;
    f.density = muffintin::RadialFunction(a.grid.r, a.density, 0.0);
    f.potential = muffintin::RadialFunction(a.grid.r, a.electrostatic, -static_cast<double>(a.z));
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
        throw std::runtime_error("the " + what + " (Z = " + std::to_string(z) + ") did not reach self-consistency");
    }
    return r;
}

// The ground state with one electron moved from the core level (n, l) to the
// valence shell that the next element fills (the screened, neutral hole).
atom::Configuration hole_configuration(int z, int n, int l) {
    atom::Configuration c = atom::ground_state(z);
    atom::change_occupation(c, n, l, -1.0);
    const atom::Configuration next = atom::ground_state(std::min(z + 1, atom::max_z));
    auto occupation = [](const atom::Configuration& cf, int sn, int sl) {
        for (const auto& s : cf.shells) {
            if (s.n == sn && s.l == sl) return s.occupation;
        }
        return 0.0;
    };
    std::optional<atom::Shell> target;
    for (const auto& s : next.shells) {
        if (s.occupation > occupation(atom::ground_state(z), s.n, s.l) + 1e-9) target = s;
    }
    if (!target) target = c.shells.back();
    atom::change_occupation(c, target->n, target->l, 1.0);
    return c;
}

// The potential felt by the photoelectron: local exchange-correlation at a
// density n, electrostatic potential vc and energy e (hartree).
class Exchange {
public:
    explicit Exchange(Settings::Xc xc) {
        if (xc == Settings::Xc::hedin_lundqvist) {
            table_ = std::make_unique<selfenergy::Table>(selfenergy::Model::hedin_lundqvist);
        } else if (xc == Settings::Xc::dirac_hara) {
            table_ = std::make_unique<selfenergy::Table>(selfenergy::Model::dirac_hara);
        }
    }
    // At the energy `above` (hartree) above the Fermi level.
    cplx operator()(double n, double above) const {
        if (!table_ || n <= 0.0) return selfenergy::lda_vxc(std::max(n, 0.0));
        return photoelectron_xc(*table_, n, above);
    }

private:
    std::unique_ptr<selfenergy::Table> table_;
};

// One type's site: the solver grid and the overlapped profile on it.
struct Site {
    int z = 0;
    int atom = 0;  // index in the cluster
    double norman = 0.0;
    double rmt = 0.0;
    int steps = 0;
    std::vector<double> r, vc, n;  // steps + 2 points
    std::vector<double> vg;        // ground-state potential Vc + v_xc(n)
};


// The radii on which a site's profile is searched for its Norman radius.
std::vector<double> norman_grid(double nearest) {
    std::vector<double> radii(kNormanPoints);
    for (int i = 0; i < kNormanPoints; ++i) radii[static_cast<std::size_t>(i)] = 1e-5 * std::pow(nearest / 1e-5, i / (kNormanPoints - 1.0));
    return radii;
}

// Steps of the solver's log grid for a site up to the absolute energy emax
// (hartree): at least `minimum`, and enough that h sqrt(r^2 |V - E|) stays
// below kMaxPhaseStep (with 10% to spare), sampled on 2000 points.
int solver_steps(const muffintin::Cluster& cl, const std::vector<const FreeAtom*>& atoms, const Site& st, double emax,
                 int minimum) {
    const auto coarse = modelphase::log_grid(kRadialFirst, st.rmt, 2000);
    const auto prof = muffintin::overlap(cl.position, atoms, st.atom, coarse);
    double fmax = 0.0;
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        const double v = prof.potential[i] + selfenergy::lda_vxc(std::max(prof.density[i], 0.0));
        fmax = std::max(fmax, coarse[i] * coarse[i] * 2.0 * std::abs(v - emax) * 1.1);
    }
    const double needed = std::ceil(std::log(st.rmt / kRadialFirst) * std::sqrt(fmax) / kMaxPhaseStep);
    return std::max(minimum, static_cast<int>(std::min(needed, 2.0e6)));
}

// The ground-state cells of every type for the neutral Fermi level: the
// site's ground-state overlapped potential (no core hole) in its muffin tin,
// the volume of its ground-state Norman sphere, one cell per atom.
std::vector<NeutralCell> neutral_cells(const muffintin::Cluster& cl, const std::vector<const FreeAtom*>& ground_atoms,
                                       const std::vector<int>& type_z, const std::vector<Site>& sites, double v0,
                                       double nearest) {
    std::vector<NeutralCell> cells(sites.size());
    for (auto& c : cells) c.weight = 0.0;
    for (int i = 0; i < cl.size(); ++i) cells[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].weight += 1.0;
    for (std::size_t t = 0; t < sites.size(); ++t) {
        const Site& st = sites[t];
        NeutralCell& c = cells[t];
        c.charge = type_z[t];
        const auto radii = norman_grid(nearest);
        const double rn = muffintin::norman_radius(muffintin::overlap(cl.position, ground_atoms, st.atom, radii), c.charge);
        if (!(rn > 0.0)) {
            throw std::runtime_error("type " + std::to_string(t + 1) + ": no sphere holds the ground-state atom's " +
                                     std::to_string(type_z[t]) + " electrons");
        }
        c.volume = 4.0 * kPi / 3.0 * rn * rn * rn;
        TabulatedPotential& pot = c.potential;
        pot.r_first = kRadialFirst;
        pot.rmt = st.rmt;
        pot.steps = solver_steps(cl, ground_atoms, st, v0 + 0.5 * kFermiScanLast, 2000);
        pot.r_v0 = -2.0 * c.charge;
        const auto r = modelphase::log_grid(kRadialFirst, st.rmt, pot.steps);
        const auto p = muffintin::overlap(cl.position, ground_atoms, st.atom, r);
        pot.v.resize(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            pot.v[i] = 2.0 * (p.potential[i] + selfenergy::lda_vxc(std::max(p.density[i], 0.0)) - v0);
        }
    }
    return cells;
}

}  // namespace

cplx photoelectron_xc(const selfenergy::Table& table, double n, double above) {
    // p^2/2 = above + kF^2/2 - Re[Sigma(p) - Sigma(kF)]: local_momentum solves
    // p^2/2 = E - Vc - Re v_xc(n, p) with v_xc = lda_vxc + Sigma(p) - Sigma(kF),
    // so E - Vc = above + kF^2/2 + lda_vxc.
    const double kf = selfenergy::fermi_momentum(n);
    return selfenergy::local_momentum(table, n, above + 0.5 * kf * kf + selfenergy::lda_vxc(n), 0.0).vxc;
}

double occupation_step(double e, double width) {
    if (width <= 0.0) return e > 0.0 ? 1.0 : (e < 0.0 ? 0.0 : 0.5);
    return 0.5 + std::atan(2.0 * e / width) / kPi;
}

Tables compute_overlapped(const Settings& s) {
    const muffintin::Cluster& cl = s.cluster;
    const int nat = cl.size();
    const int ntypes = cl.ntypes;
    const int lcore = cl.lcore;
    const int core_n = s.core_n > 0 ? s.core_n : lcore + 1;
    std::vector<int> type_z(static_cast<std::size_t>(ntypes));
    for (int t = 0; t < ntypes; ++t) type_z[static_cast<std::size_t>(t)] = static_cast<int>(s.types[static_cast<std::size_t>(t)].z);
    const int abs_type = cl.type[0];
    const int z_abs = type_z[static_cast<std::size_t>(abs_type - 1)];

    // 1. Free atoms: ground states of every Z, the absorber's final state.
    std::map<int, atom::Result> ground;
    for (int z : type_z) {
        if (!ground.count(z)) ground.emplace(z, solve_atom(z, atom::ground_state(z), s.relativistic, "free atom"));
    }
    const atom::Result& initial = ground.at(z_abs);
    std::optional<atom::Result> excited;
    if (s.hole == Settings::Hole::level) {
        excited = solve_atom(z_abs, hole_configuration(z_abs, core_n, lcore), s.relativistic, "absorber with its core hole");
    } else if (s.hole == Settings::Hole::z_plus_1) {
        excited = solve_atom(z_abs + 1, atom::ground_state(z_abs + 1), s.relativistic, "absorber as Z+1");
    }
    std::map<int, FreeAtom> ground_free;
    for (const auto& [z, r] : ground) ground_free.emplace(z, free_atom(r));
    const FreeAtom absorber_free = excited ? free_atom(*excited) : ground_free.at(z_abs);
    std::vector<const FreeAtom*> final_atoms(static_cast<std::size_t>(nat));
    std::vector<const FreeAtom*> ground_atoms(static_cast<std::size_t>(nat));
    for (int i = 0; i < nat; ++i) {
        const int z = type_z[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)];
        ground_atoms[static_cast<std::size_t>(i)] = &ground_free.at(z);
        final_atoms[static_cast<std::size_t>(i)] = i == 0 ? &absorber_free : &ground_free.at(z);
    }

    // The core orbital of the edge, from the absorber's initial state.
    const atom::Orbital* core = nullptr;
    for (const auto& o : initial.orbitals) {
        if (o.n == core_n && o.l == lcore && o.occupation > 0.0) core = &o;
    }
    if (core == nullptr) {
        throw std::runtime_error("the absorber (Z = " + std::to_string(z_abs) + ") has no electron in " +
                                 atom::level_name(core_n, lcore));
    }
    const muffintin::RadialFunction core_p(initial.grid.r, core->p, 0.0);
    // Electrons of the edge's level: the j = l + 1/2 level for l > 0 (L3, M5).
    const double electrons = lcore == 0 ? core->occupation : core->occupation * (2.0 * lcore + 2.0) / (4.0 * lcore + 2.0);

    // 2. Sites: the atom of each type nearest the absorber; Norman radii.
    std::vector<Site> sites(static_cast<std::size_t>(ntypes));
    double nearest = 1e30;
    for (int j = 1; j < nat; ++j) nearest = std::min(nearest, muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(j)]));
    for (int t = 1; t <= ntypes; ++t) {
        Site& st = sites[static_cast<std::size_t>(t - 1)];
        double best = 1e30;
        for (int i = 0; i < nat; ++i) {
            if (cl.type[static_cast<std::size_t>(i)] != t) continue;
            const double d = muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(i)]);
            if (d < best) {
                best = d;
                st.atom = i;
            }
        }
        st.z = static_cast<int>(final_atoms[static_cast<std::size_t>(st.atom)]->z);
        const auto radii = norman_grid(nearest);
        const auto prof = muffintin::overlap(cl.position, final_atoms, st.atom, radii);
        st.norman = muffintin::norman_radius(prof, st.z);
        if (!(st.norman > 0.0)) {
            throw std::runtime_error("type " + std::to_string(t) + ": no sphere within the nearest-neighbour distance holds " +
                                     std::to_string(st.z) + " electrons");
        }
    }
    std::vector<double> norman(static_cast<std::size_t>(nat));
    for (int i = 0; i < nat; ++i) norman[static_cast<std::size_t>(i)] = sites[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].norman;
    const auto rmt = muffintin::touching_radii(cl.position, norman, s.overlap);
    for (auto& st : sites) st.rmt = rmt[static_cast<std::size_t>(st.atom)];

    // 3. Interstitial of the absorber's cell, ground-state atoms.
    const auto inter = muffintin::interstitial(cl.position, ground_atoms, rmt, [](double n) { return selfenergy::lda_vxc(n); });
    if (!(inter.volume > 0.0) || !(inter.density > 0.0)) {
        throw std::runtime_error("the spheres leave no interstitial in the absorber's cell");
    }
    const double v0 = inter.potential;
    const auto cells = neutral_cells(cl, ground_atoms, type_z, sites, v0, nearest);
    // The neutral cells' level where there is one above V0 (not in a dimer or
    // a molecule, whose muffin-tin zero lies above the occupied levels).
    double ef_neutral = std::nan("");
    try {
        ef_neutral = v0 + 0.5 * neutral_fermi_level(cells);
    } catch (const std::runtime_error&) {
    }
    const bool neutral_used = s.fermi == Settings::Fermi::neutral && !std::isnan(ef_neutral);
    const double ef = neutral_used ? ef_neutral : inter.fermi;

    // Energy mesh (hartree, absolute) from the mesh relative to E_F in eV.
    const int np = s.mesh_points;
    std::vector<double> eabs(static_cast<std::size_t>(np));
    {
        const double e1 = ef + s.mesh_min / kHartreeEv - v0;  // above V0
        const double e2 = ef + s.mesh_max / kHartreeEv - v0;
        if (!(e1 > 0.0)) {
            refuse(s, s.mesh_line, "the mesh starts at or below the muffin-tin zero (E_F - V0 = " +
                                       std::to_string((ef - v0) * kHartreeEv) + " eV)");
        }
        for (int i = 0; i < np; ++i) {
            const double f = np == 1 ? 0.0 : static_cast<double>(i) / (np - 1);
            double e = s.k_spacing ? std::pow(std::sqrt(e1) + f * (std::sqrt(e2) - std::sqrt(e1)), 2) : e1 + f * (e2 - e1);
            // The energy as the file holds it (Ry, single precision).
            const double ry = static_cast<double>(static_cast<float>(2.0 * e));
            eabs[static_cast<std::size_t>(i)] = v0 + 0.5 * ry;
        }
        for (int i = 1; i < np; ++i) {
            if (!(eabs[static_cast<std::size_t>(i)] > eabs[static_cast<std::size_t>(i - 1)])) {
                refuse(s, s.mesh_line, "energy points too close to be told apart");
            }
        }
    }

    // Solver grids: enough steps for the largest kinetic energy.
    const Exchange xc(s.xc);
    const double emax = eabs.back();
    for (auto& st : sites) {
        st.steps = solver_steps(cl, final_atoms, st, emax, s.steps);
        st.r = modelphase::log_grid(kRadialFirst, st.rmt, st.steps);
        const auto p = muffintin::overlap(cl.position, final_atoms, st.atom, st.r);
        st.vc = p.potential;
        st.n = p.density;
        for (auto& n : st.n) n = std::max(n, 0.0);
        st.vg.resize(st.r.size());
        for (std::size_t i = 0; i < st.r.size(); ++i) st.vg[i] = st.vc[i] + selfenergy::lda_vxc(st.n[i]);
    }

    // Interstitial potential at an energy: V0 plus the change of the gas's
    // exchange-correlation from the Fermi level.
    const double vxc_int = selfenergy::lda_vxc(inter.density);
    auto v_int = [&](double e) { return v0 + (xc(inter.density, e - ef) - vxc_int); };
    const double gamma = s.broadening / kHartreeEv;  // full width, hartree

    Tables tab;
    tab.ntypes = ntypes;
    tab.lmax = s.lmax;
    tab.nch = s.channels();
    tab.points.resize(static_cast<std::size_t>(np));
    for (int i = 0; i < np; ++i) {
        const double e = eabs[static_cast<std::size_t>(i)];
        EnergyPoint& p = tab.points[static_cast<std::size_t>(i)];
        p.e = static_cast<double>(static_cast<float>(2.0 * (e - v0)));
        p.energy = 2.0 * (cplx(e, 0.5 * gamma) - v_int(e));
        if (!(p.energy.real() > 0.0)) {
            refuse(s, s.mesh_line, "at " + std::to_string((e - ef) * kHartreeEv) +
                                       " eV the photoelectron has no kinetic energy in the interstitial");
        }
        p.k = wave_number(p.energy);
    }
    tab.t.assign(static_cast<std::size_t>(np) * ntypes * (s.lmax + 1), cplx{});
    tab.sigma.assign(static_cast<std::size_t>(np) * tab.nch, 0.0);
    tab.factor.assign(tab.sigma.size(), cplx{});
    MuffinReport& rep = tab.muffin;
    rep.sigma_atomic.assign(tab.sigma.size(), 0.0);
    rep.step.assign(static_cast<std::size_t>(np), 0.0);
    rep.relative_ev.assign(static_cast<std::size_t>(np), 0.0);

    for (int ip = 0; ip < np; ++ip) {
        const double e = eabs[static_cast<std::size_t>(ip)];
        rep.step[static_cast<std::size_t>(ip)] = occupation_step(e - ef, gamma);
        rep.relative_ev[static_cast<std::size_t>(ip)] = (e - ef) * kHartreeEv;
    }
    const auto core_fn = [&core_p](double r) { return core_p(r); };
    const double ecore = core->energy;
    // The potential of one type at one energy (Ry, relative to V_int);
    // `shift` is a work buffer for the sampled energy-dependent part.
    auto potential_at = [&](const Site& st, double e, cplx vint, TabulatedPotential& pot, std::vector<cplx>& shift) {
        pot.r_first = kRadialFirst;
        pot.rmt = st.rmt;
        pot.steps = st.steps;
        pot.r_v0 = -2.0 * st.z;
        const int last = static_cast<int>(st.r.size()) - 1;
        pot.v.resize(st.r.size());
        if (s.xc == Settings::Xc::lda) {
            for (std::size_t i = 0; i < st.r.size(); ++i) pot.v[i] = 2.0 * (st.vg[i] - vint);
            return;
        }
        const int nodes = last / kXcStride + 1;  // at last, last - S, ...
        shift.resize(static_cast<std::size_t>(nodes));
        for (int j = 0; j < nodes; ++j) {
            const auto i = static_cast<std::size_t>(last - j * kXcStride);
            shift[static_cast<std::size_t>(j)] = xc(st.n[i], e - ef) - selfenergy::lda_vxc(st.n[i]);
        }
        for (int i = 0; i <= last; ++i) {
            const double u = static_cast<double>(last - i) / kXcStride;
            const int j0 = std::clamp(static_cast<int>(std::floor(u)) - 1, 0, std::max(nodes - 4, 0));
            const double t = u - j0;
            cplx d = 0.0;
            for (int a = 0; a < 4 && j0 + a < nodes; ++a) {
                double w = 1.0;
                for (int b = 0; b < 4 && j0 + b < nodes; ++b) {
                    if (b != a) w *= (t - b) / (a - b);
                }
                d += w * shift[static_cast<std::size_t>(j0 + a)];
            }
            pot.v[static_cast<std::size_t>(i)] = 2.0 * (st.vg[static_cast<std::size_t>(i)] + d - vint);
        }
    };
    const Site& abs_site = sites[static_cast<std::size_t>(abs_type - 1)];

    // 4. Every (energy, type) on its own: threads take them in turn.
    const int items = np * ntypes;
    auto work = [&](int first, int stride) {
        TabulatedPotential pot;
        std::vector<cplx> shift;
        std::vector<cplx> tand(static_cast<std::size_t>(s.lmax) + 1);
        for (int item = first; item < items; item += stride) {
            const int ip = item / ntypes;
            const int it = item % ntypes;
            const double e = eabs[static_cast<std::size_t>(ip)];
            const EnergyPoint& p = tab.points[static_cast<std::size_t>(ip)];
            const Site& st = sites[static_cast<std::size_t>(it)];
            potential_at(st, e, v_int(e), pot, shift);
            tan_deltas(pot, p.energy, s.lmax, tand);
            for (int l = 0; l <= s.lmax; ++l) {
                tab.t[(static_cast<std::size_t>(ip) * ntypes + it) * (s.lmax + 1) + l] = t_from_tan(tand[static_cast<std::size_t>(l)]);
            }
            if (it != abs_type - 1) continue;
            for (int ich = 1; ich <= tab.nch; ++ich) {
                const int l = s.channel_l(ich);
                const std::size_t at = static_cast<std::size_t>(ip) * tab.nch + (ich - 1);
                tab.factor[at] = s_from_tan(tand[static_cast<std::size_t>(l)]);
                const auto d = dipole_cross_section(pot, p.energy.real(), l, lcore, electrons, e - ecore, core_fn);
                rep.sigma_atomic[at] = d.sigma;
                tab.sigma[at] = d.sigma * rep.step[static_cast<std::size_t>(ip)];
            }
        }
    };
    int nthreads = s.threads > 0 ? s.threads : static_cast<int>(std::thread::hardware_concurrency());
    nthreads = std::clamp(nthreads, 1, std::min(kMaxThreads, items));
    {
        std::vector<std::thread> pool;
        for (int t = 1; t < nthreads; ++t) pool.emplace_back(work, t, nthreads);
        work(0, nthreads);
        for (auto& th : pool) th.join();
    }

    // The cross-section at the edge: at E_F, without the occupation step.
    {
        TabulatedPotential pot;
        std::vector<cplx> shift;
        potential_at(abs_site, ef, v_int(ef), pot, shift);
        const double kin = 2.0 * (ef - v_int(ef).real());
        for (int ich = 1; ich <= tab.nch; ++ich) {
            rep.sigma_edge += dipole_cross_section(pot, kin, s.channel_l(ich), lcore, electrons, ef - ecore, core_fn).sigma;
        }
    }
    for (int t = 0; t < ntypes; ++t) {
        const Site& st = sites[static_cast<std::size_t>(t)];
        rep.types.push_back({st.z, st.atom + 1, st.norman, st.rmt});
    }
    rep.v0 = v0;
    rep.fermi = ef;
    rep.fermi_gas = inter.fermi;
    rep.fermi_neutral = ef_neutral;
    rep.neutral_used = neutral_used;
    rep.rs = inter.rs;
    rep.density = inter.density;
    rep.volume = inter.volume;
    rep.core_energy = ecore;
    rep.core_level = atom::level_name(core_n, lcore);
    rep.electrons = electrons;
    return tab;
}

}  // namespace modelphase
