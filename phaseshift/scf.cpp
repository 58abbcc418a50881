#include "phaseshift/scf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/mixer.hpp"
#include "numerics/parallel_for.hpp"
#include "phaseshift/bessel.hpp"
#include "phaseshift/contour.hpp"
#include "phaseshift/green.hpp"
#include "phaseshift/relativistic.hpp"
#include "phaseshift/scattering.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {

constexpr double kPi = numerics::pi;
constexpr double kNoCoreMargin = 0.5;  // hartree below the valence when no level is frozen
constexpr double kThinnestShell = 0.1;  // of rmt: the interstitial shell when the sphere exceeds the cell's

// 1. One type's atom: grid (point `steps` is rmt), all-electron density,
// frozen core, and the packed density and potential.
struct TypeAtom {
    int z = 0;
    int site = 0;          // representative atom of the cluster
    double rmt = 0.0;
    int steps = 0;
    numerics::LogGrid grid;  // the solver's sphere grid, continued beyond rmt
    std::vector<double> rho;
    std::vector<double> core;
    double core_electrons = 0.0;
    std::vector<int> core_levels;  // per l, frozen subshells
    double core_top = -std::numeric_limits<double>::infinity();    // highest frozen level, hartree
    double valence_bottom = std::numeric_limits<double>::infinity();  // lowest valence level, hartree
    muffintin::FreeAtom packed;
};

// The log grid of a type: kRadialFirst to rmt in `steps` steps (the
// solver's), continued with the same step to at least `far`.
numerics::LogGrid atom_grid(double rmt, int steps, double far) {
    numerics::LogGrid g = numerics::LogGrid::sphere(kRadialFirst, rmt, steps);
    const double x0 = std::log(g.r_first);
    for (auto n = static_cast<double>(g.r.size()); g.r.back() < far; n += 1.0) g.r.push_back(std::exp(x0 + n * g.h));
    return g;
}

// Frozen core and valence levels of a free atom, on the type's grid. The
// core density is the atom's less its valence orbitals, so that it keeps
// what the scalar-relativistic density holds beyond the large components.
void set_core(const atom::Result& a, TypeAtom& t) {
    std::vector<double> core = a.density;
    t.core_electrons = 0.0;
    t.core_levels.assign(4, 0);
    t.core_top = -std::numeric_limits<double>::infinity();
    t.valence_bottom = std::numeric_limits<double>::infinity();
    for (const auto& o : a.orbitals) {
        if (o.energy < kCoreBelow) {
            t.core_electrons += o.occupation;
            if (o.l >= static_cast<int>(t.core_levels.size())) t.core_levels.resize(static_cast<std::size_t>(o.l) + 1, 0);
            ++t.core_levels[static_cast<std::size_t>(o.l)];
            t.core_top = std::max(t.core_top, o.energy);
            continue;
        }
        for (std::size_t i = 0; i < core.size(); ++i) {
            const double ri = a.grid.r[i];
            core[i] -= o.occupation * o.p[i] * o.p[i] / (4.0 * kPi * ri * ri);
        }
        if (o.occupation > 0.0) t.valence_bottom = std::min(t.valence_bottom, o.energy);
    }
    for (double& c : core) c = std::max(c, 0.0);
    const muffintin::RadialFunction f(a.grid, core, 0.0);
    t.core.resize(t.grid.r.size());
    for (std::size_t i = 0; i < t.grid.r.size(); ++i) t.core[i] = f(t.grid.r[i]);
}

// The free atom's density on the type's grid.
std::vector<double> free_density(const atom::Result& a, const std::vector<double>& r) {
    const muffintin::RadialFunction f(a.grid, a.density, 0.0);
    std::vector<double> out(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) out[i] = f(r[i]);
    return out;
}

// Free electrons (both spins) of channel l in a sphere of radius S up to
// the wave number kf: 2(2l+1) integral_0^kf (2k^2/pi) integral_0^S r^2
// j_l(kr)^2 dr dk, the inner integral in closed form (S^3/2)(j_l^2 -
// j_l-1 j_l+1) at kS, the outer by Gauss-Legendre; summed over l they give
// (4 pi S^3/3) kf^3 / (3 pi^2).
double free_electrons(double radius, double kf, int l) {
    constexpr int nodes = 32;
    const numerics::GaussLegendre gl = numerics::gauss_legendre(nodes);
    const std::vector<double>& x = gl.x;
    const std::vector<double>& w = gl.w;
    std::vector<cplx> j(static_cast<std::size_t>(l) + 2), y(j.size());
    double sum = 0.0;
    for (int i = 0; i < nodes; ++i) {
        const double k = 0.5 * kf * (1.0 + x[static_cast<std::size_t>(i)]);
        const double z = k * radius;
        sph_bessel(cplx(z), l + 1, j, y);
        const auto il = static_cast<std::size_t>(l);
        const double jm = l == 0 ? std::cos(z) / z : j[il - 1].real();
        const double inner = 0.5 * radius * radius * radius * (j[il].real() * j[il].real() - jm * j[il + 1].real());
        sum += 0.5 * kf * w[static_cast<std::size_t>(i)] * 2.0 * k * k / kPi * inner;
    }
    return 2.0 * (2 * l + 1) * sum;
}

// Electrons of rho on the grid between points a and b (trapezoid in ln r).
double electrons(const TypeAtom& t, const std::vector<double>& rho, std::size_t a, std::size_t b) {
    double q = 0.0;
    for (std::size_t i = a + 1; i <= b; ++i) {
        q += 0.5 * t.grid.h * 4.0 * kPi * (rho[i - 1] * t.grid.r[i - 1] * t.grid.r[i - 1] * t.grid.r[i - 1] + rho[i] * t.grid.r[i] * t.grid.r[i] * t.grid.r[i]);
    }
    return q;
}

// Poisson: V = -Z/r + Q(r)/r + integral_r^inf 4 pi rho s ds, packed with the
// density as a free atom reaching the end of the grid (a net charge keeps
// its -q/r there).
void pack(TypeAtom& t) {
    const std::size_t n = t.grid.r.size();
    std::vector<double> q(n), p(n), v(n);
    q[0] = 4.0 * kPi * t.rho[0] * t.grid.r[0] * t.grid.r[0] * t.grid.r[0] / 3.0;
    for (std::size_t i = 1; i < n; ++i) {
        q[i] = q[i - 1] + 0.5 * t.grid.h * 4.0 * kPi *
                              (t.rho[i - 1] * t.grid.r[i - 1] * t.grid.r[i - 1] * t.grid.r[i - 1] + t.rho[i] * t.grid.r[i] * t.grid.r[i] * t.grid.r[i]);
    }
    p[n - 1] = 0.0;
    for (std::size_t i = n - 1; i > 0; --i) {
        p[i - 1] = p[i] + 0.5 * t.grid.h * 4.0 * kPi * (t.rho[i - 1] * t.grid.r[i - 1] * t.grid.r[i - 1] + t.rho[i] * t.grid.r[i] * t.grid.r[i]);
    }
    for (std::size_t i = 0; i < n; ++i) v[i] = (q[i] - t.z) / t.grid.r[i] + p[i];
    t.packed.z = t.z;
    t.packed.density = muffintin::RadialFunction(t.grid, t.rho, 0.0);
    t.packed.potential = muffintin::RadialFunction(t.grid, v, -static_cast<double>(t.z));
    t.packed.range = t.grid.r.back();
}

}  // namespace

struct SelfConsistent::Impl {
    const Settings& s;
    const muffintin::Cluster& cl;
    const std::vector<double>& rmt;
    std::vector<TypeAtom> types;
    std::vector<double> weight;       // atoms of each type in the cluster
    std::vector<double> volume;       // cell volume of each type
    GreenCluster green;
    Gaunt gaunt;
    int threads = 1;
    ValenceWork valence_work;  // the contour threads' storage, kept from sum to sum

    Impl(const Settings& settings, const std::vector<double>& radii, int lmax)
        : s(settings), cl(settings.cluster), rmt(radii), gaunt(lmax) {}

    // The electrons' kT in Ry (0: the ground state's sharp Fermi edge).
    double kt() const { return 2.0 * s.scf_temperature * numerics::codata::boltzmann_ev / numerics::codata::hartree_ev; }

    // The valence contour from eb to ef (Ry above V0).
    std::vector<ContourPoint> valence_contour(double eb, double ef) const {
        const int points = s.scf_contour_points();
        if (kt() > 0.0) return fermi_contour(eb, ef, kt(), points - Settings::kScfPoles, Settings::kScfPoles);
        return semicircle(eb, ef, points);
    }

    AtomList list() const {
        AtomList a(static_cast<std::size_t>(cl.size()));
        for (int i = 0; i < cl.size(); ++i) a[static_cast<std::size_t>(i)] = &types[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].packed;
        return a;
    }

    // 2. The site potentials (Ry relative to V0) and the overlapped densities.
    void site_potentials(const AtomList& atoms, double v0, std::vector<TabulatedPotential>& pots,
                         std::vector<std::vector<double>>& overlapped) const {
        pots.resize(types.size());
        overlapped.resize(types.size());
        for (std::size_t t = 0; t < types.size(); ++t) {
            const TypeAtom& a = types[t];
            TabulatedPotential& pot = pots[t];
            pot.grid = numerics::LogGrid::sphere(kRadialFirst, a.rmt, a.steps);
            const auto prof = muffintin::overlap(cl.position, atoms, a.site, pot.grid);
            pot.r_v0 = RealRy(-2.0 * a.z);
            pot.v.resize(pot.grid.r.size());
            for (std::size_t i = 0; i < pot.v.size(); ++i) {
                pot.v[i] = 2.0 * (prof.potential[i] + selfenergy::lda_vxc(std::max(prof.density[i], 0.0)) - v0);
            }
            overlapped[t] = prof.density;
        }
    }

    // One pass: 3.-5. for the types in `relax`: their output densities,
    // and the state's charges.
    struct Pass {
        std::vector<std::vector<double>> rho_out;  // per relaxing type
    };

    // 3. The cells' counts (all electrons) and their l parts from the
    // valence sums up to E_F (Ry above V0): the free electrons of the cell,
    // the single site's Friedel sum on the real axis less its levels below
    // E_b (which must be the frozen core's), the multiple-scattering part of
    // the contour; with the slopes dN/dE from the densities of states `dos`.
    struct Counts {
        Valence val, dos;
        std::vector<double> count, slope;
        std::vector<std::vector<double>> count_l;
    };

    void count_cells(const std::vector<TabulatedPotential>& pots, double ef, double eb, double bottom, Counts& c) const {
        const std::size_t nt = types.size();
        constexpr int nls = kGreenLmax + 1;
        const double k = std::sqrt(ef);
        c.count.assign(nt, 0.0);
        c.slope.assign(nt, 0.0);
        c.count_l.assign(nt, std::vector<double>(static_cast<std::size_t>(nls), 0.0));
        // The real-axis counts filled by the Fermi function as the contour's
        // part is (contour.hpp: sommerfeld).
        const double h = kSommerfeldStep * kt();
        auto filled = [&](const auto& n) { return h > 0.0 && ef > h ? sommerfeld(n(ef), n(ef - h), n(ef + h)) : n(ef); };
        // The site's equation at a real energy: the scalar-relativistic one
        // in its Schroedinger form when the Green function solves that.
        TabulatedPotential effective;
        auto equation = [&](const TabulatedPotential& pot, double e) -> const TabulatedPotential& {
            return radial_equation(pot, Ry(cplx(e, 0.0)), green.relativistic, effective);
        };
        for (std::size_t t = 0; t < nt; ++t) {
            const TypeAtom& a = types[t];
            const double radius = std::cbrt(3.0 * volume[t] / (4.0 * kPi));
            double friedel = 0.0;
            int below = 0;
            for (int l = 0; l <= kGreenLmax; ++l) {
                const double phase = filled(
                    [&](double e) { return 2.0 / kPi * (2 * l + 1) * phase_shift(equation(pots[t], e), RealRy(e), l); });
                friedel += phase;
                const int levels = eb < 0.0 ? levels_below(equation(pots[t], eb), eb, l) : 0;
                const int frozen = l < static_cast<int>(a.core_levels.size()) ? a.core_levels[static_cast<std::size_t>(l)] : 0;
                if (levels != frozen) {
                    throw textio::CannotCompute("type " + std::to_string(t + 1) + ": " + std::to_string(levels) +
                                                " levels of l = " + std::to_string(l) + " lie below the contour's start at " +
                                                std::to_string(bottom * numerics::cluster::hartree_ev) + " eV, " +
                                                std::to_string(frozen) + " are frozen in the core");
                }
                below += 2 * (2 * l + 1) * levels;
                c.count_l[t][static_cast<std::size_t>(l)] =
                    filled([&](double e) { return free_electrons(radius, std::sqrt(e), l); }) + phase -
                    2 * (2 * l + 1) * levels + c.val.count_l[t * nls + static_cast<std::size_t>(l)];
            }
            const double free = filled([&](double e) { return volume[t] * e * std::sqrt(e) / (3.0 * kPi * kPi); });
            c.count[t] = a.core_electrons + free + friedel - below + c.val.count(static_cast<int>(t));
            double single = 0.0;
            for (int l = 0; l <= kGreenLmax; ++l) single += c.dos.single_l[t * nls + static_cast<std::size_t>(l)];
            c.slope[t] = volume[t] * k / (2.0 * kPi * kPi) + single + c.dos.count(static_cast<int>(t));
        }
    }

    // a += sign * b, term by term.
    static void add(Valence& a, const Valence& b, double sign) {
        for (std::size_t t = 0; t < a.sigma.size(); ++t) {
            for (std::size_t n = 0; n < a.sigma[t].size(); ++n) a.sigma[t][n] += sign * b.sigma[t][n];
        }
        for (std::size_t i = 0; i < a.sphere_l.size(); ++i) {
            a.sphere_l[i] += sign * b.sphere_l[i];
            a.count_l[i] += sign * b.count_l[i];
        }
    }

    Pass pass(const std::vector<int>& relax, double& fermi, double v0, double bottom, bool newton, ScfState& state) {
        const AtomList atoms = list();
        std::vector<TabulatedPotential> pots;
        std::vector<std::vector<double>> ov;
        site_potentials(atoms, v0, pots, ov);
        double ef = 2.0 * (fermi - v0);  // Ry above V0
        const double eb = 2.0 * (bottom - v0);
        // Every E_F of the pass, the first and each step of its search, must
        // lie above V0, where the states have a wave number.
        auto require_above_v0 = [](double e) {
            if (!(e > 0.0)) throw textio::CannotCompute("the Fermi level fell below the muffin-tin zero");
        };
        require_above_v0(ef);
        Counts cs;
        // At a temperature the poles' sums are kept apart: a step of E_F
        // moves them (fermi_shift).
        Valence poles;
        {
            const std::vector<ContourPoint> contour = valence_contour(eb, ef);
            const std::size_t arc = kt() > 0.0 ? contour.size() - Settings::kScfPoles : contour.size();
            cs.val = integrate_valence(green, gaunt, pots, std::span(contour).first(arc), threads, &valence_work);
            if (arc < contour.size()) {
                poles = integrate_valence(green, gaunt, pots, std::span(contour).subspan(arc), threads, &valence_work);
                add(cs.val, poles, 1.0);
            }
        }
        const std::size_t nt = types.size();
        constexpr int nls = kGreenLmax + 1;
        // 4. E_F where the cells are neutral in this potential: a Newton
        // step with the densities of states at E_F (a point on the real
        // axis), then secant steps, each extending the sums by a small
        // semicircle from the last E_F to the next (at a temperature, by
        // the line at the height of the arc's end and the poles moved to
        // the new E_F, so that the sums are those of the warm contour at
        // every E_F: the sharp edge's share of a step is not, near a level
        // of the finite cluster, and a search that took it left each
        // iteration's output depending on where its search began, which
        // kept nickel from converging). A search cut short
        // leaves an excess; the atoms take it in their shells in proportion
        // to their densities of states, so that the cluster they make is
        // neutral in every iteration.
        double rest = 0.0;  // Ry, the step not taken
        if (newton) {
            const ContourPoint at_fermi{cplx(ef, 0.0), cplx(1.0, 0.0)};
            cs.dos = integrate_valence(green, gaunt, pots, std::span<const ContourPoint>(&at_fermi, 1), threads, &valence_work);
            count_cells(pots, ef, eb, bottom, cs);
            double total = 0.0;
            for (double w : weight) total += w;
            double last_ef = 0.0, last_excess = 0.0;
            for (int tries = 0;; ++tries) {
                double excess = 0.0, d = 0.0;
                for (std::size_t t = 0; t < nt; ++t) {
                    excess += weight[t] * (types[t].z - cs.count[t]);
                    d += weight[t] * cs.slope[t];
                }
                if (tries > 0 && (last_excess - excess) / (ef - last_ef) > 0.0) d = (last_excess - excess) / (ef - last_ef);
                const double full = d > 0.0 ? excess / d : 0.0;
                if (std::abs(excess) <= kFermiExcess * total || tries == kFermiSearches) {
                    rest = full;
                    break;
                }
                const double step = std::clamp(full, -2.0 * kFermiStepLimit, 2.0 * kFermiStepLimit);
                if (kt() > 0.0) {
                    const std::vector<ContourPoint> shift = fermi_shift(ef, ef + step, kt(), kFermiLinePoints, Settings::kScfPoles);
                    const auto line = static_cast<std::size_t>(kFermiLinePoints);
                    add(cs.val, integrate_valence(green, gaunt, pots, std::span(shift).first(line), threads, &valence_work), 1.0);
                    add(cs.val, poles, -1.0);
                    poles = integrate_valence(green, gaunt, pots, std::span(shift).subspan(line), threads, &valence_work);
                    add(cs.val, poles, 1.0);
                } else {
                    const double lo = std::min(ef, ef + step), hi = std::max(ef, ef + step);
                    add(cs.val, integrate_valence(green, gaunt, pots, semicircle(lo, hi, kFermiStepPoints), threads, &valence_work), step > 0.0 ? 1.0 : -1.0);
                }
                last_ef = ef;
                last_excess = excess;
                ef += step;
                require_above_v0(ef);
                count_cells(pots, ef, eb, bottom, cs);
            }
            fermi = v0 + 0.5 * ef;
        } else {
            cs.dos = cs.val;  // no slopes needed: the counts alone
            for (auto& v : cs.dos.single_l) v = 0.0;
            for (auto& v : cs.dos.count_l) v = 0.0;
            count_cells(pots, ef, eb, bottom, cs);
        }
        const Valence& val = cs.val;
        const std::vector<double>& count = cs.count;
        const std::vector<double>& slope = cs.slope;
        const std::vector<std::vector<double>>& count_l = cs.count_l;
        // 5. New atoms of the relaxing types.
        Pass out;
        state.types.assign(nt, ScfTypeCharges{});
        for (std::size_t t = 0; t < nt; ++t) {
            ScfTypeCharges& c = state.types[t];
            c.sphere_l.assign(static_cast<std::size_t>(nls), 0.0);
            for (int l = 0; l < nls; ++l) {
                const auto i = t * nls + static_cast<std::size_t>(l);
                c.sphere_l[static_cast<std::size_t>(l)] = val.sphere_l[i];
                c.sphere += c.sphere_l[static_cast<std::size_t>(l)];
            }
            c.cell_l = count_l[t];
            c.core = types[t].core_electrons;
            c.cell = count[t];
            c.transfer = types[t].z - c.cell;
            c.volume = volume[t];
        }
        for (int t : relax) {
            const TypeAtom& a = types[static_cast<std::size_t>(t)];
            const auto ut = static_cast<std::size_t>(t);
            std::vector<double> rho = a.rho;
            const auto last = static_cast<std::size_t>(a.steps);
            for (std::size_t i = 0; i <= last; ++i) {
                const double site = val.sigma[ut][i] / (4.0 * kPi * a.grid.r[i] * a.grid.r[i]) + a.core[i];
                rho[i] += site - ov[ut][i];
            }
            // Every atom holds its cell's electrons: what the sphere does not
            // hold lies evenly between the sphere and the cell's radius. The
            // ground state's atoms take the excess of a cut search of E_F
            // there too. About the core hole the absorber's atom stays
            // neutral (the metal screens the hole completely): the screening
            // its cell does not hold goes to its neighbours, which do not
            // relax, spread evenly over the spherical shell their cells fill
            // (the nearest-neighbour distance plus and minus the cell's
            // radius).
            const double held = newton ? state.types[ut].cell + rest * slope[ut] : state.types[ut].cell;
            const double outer = std::max(std::cbrt(3.0 * volume[ut] / (4.0 * kPi)), (1.0 + kThinnestShell) * a.rmt);
            const double edge = 0.5 * a.grid.h * 4.0 * kPi * rho[last] * a.grid.r[last] * a.grid.r[last] * a.grid.r[last];
            const double inside = electrons(a, rho, 0, last) + edge;
            auto shell = [&](double from, double to) {
                std::vector<double> unit(rho.size(), 0.0);
                for (std::size_t i = last + 1; i < rho.size(); ++i) unit[i] = a.grid.r[i] > from && a.grid.r[i] <= to ? 1.0 : 0.0;
                const double q = electrons(a, unit, last, rho.size() - 1);
                for (double& u : unit) u /= q;
                return unit;
            };
            const std::vector<double> own = shell(a.rmt, outer);
            const double in_cell = std::max(0.0, held - inside);
            for (std::size_t i = last + 1; i < rho.size(); ++i) rho[i] = in_cell * own[i];
            if (!newton) {
                const double nearest = nearest_neighbour(cl);
                const std::vector<double> around = shell(std::max(a.rmt, nearest - outer), nearest + outer);
                const double screening = a.z - held;
                for (std::size_t i = last + 1; i < rho.size(); ++i) rho[i] += screening * around[i];
            }
            out.rho_out.push_back(std::move(rho));
        }
        return out;
    }

    // The iterations for the types in `relax`.
    void iterate(const std::vector<int>& relax, double& fermi, double& v0, double bottom, bool ground, ScfState& state) {
        std::vector<double> w;
        for (int t : relax) {
            const TypeAtom& a = types[static_cast<std::size_t>(t)];
            for (double r : a.grid.r) w.push_back(4.0 * kPi * r * r * r * a.grid.h);
        }
        // Anderson mixing of the densities in the norm of the charge they
        // hold: sum of w_n x_n^2, w_n the grid's weights 4 pi r^3 h.
        std::vector<double> scale(w.size());
        for (std::size_t i = 0; i < w.size(); ++i) scale[i] = 1.0 / w[i];
        numerics::AndersonMixer mixer(scale, {kScfHistory, kScfMixing, 1});
        std::vector<double> residual, next;
        for (int it = 1; it <= kScfMaxIterations; ++it) {
            for (auto& a : types) pack(a);
            if (ground) {
                // V0: the mean electrostatic potential of the interstitial
                // plus v_xc of its mean density (the interstitial of a muffin
                // tin is uniform; its density between the atoms' shells is
                // not). E_F keeps its place above V0 when V0 moves.
                const auto inter = muffintin::interstitial(cl.position, list(), rmt, {}, threads);
                if (!(inter.volume > 0.0) || !(inter.density > 0.0)) {
                    throw textio::CannotCompute("the spheres leave no interstitial in the absorber's cell");
                }
                const double v0_new = inter.potential + selfenergy::lda_vxc(inter.density);
                fermi += v0_new - v0;
                v0 = v0_new;
                state.density = inter.density;
                state.rs = inter.rs;
                state.volume = inter.volume;
            }
            Pass p = pass(relax, fermi, v0, bottom, ground, state);
            state.iterations = it;
            // The residual: the electrons the output density moves against
            // the input, the largest of the relaxing types.
            std::vector<double> in, out;
            double change = 0.0;
            for (std::size_t k = 0; k < relax.size(); ++k) {
                const TypeAtom& a = types[static_cast<std::size_t>(relax[k])];
                double moved = 0.0;
                for (std::size_t i = 0; i < a.grid.r.size(); ++i) moved += w[in.size() + i] * std::abs(p.rho_out[k][i] - a.rho[i]);
                change = std::max(change, moved);
                in.insert(in.end(), a.rho.begin(), a.rho.end());
                out.insert(out.end(), p.rho_out[k].begin(), p.rho_out[k].end());
            }
            state.change = change;
            if (change < kScfTolerance) break;
            if (it == kScfMaxIterations) {
                throw textio::CannotCompute("the cluster's potential did not reach self-consistency in " +
                                            std::to_string(kScfMaxIterations) + " iterations (last change " +
                                            std::to_string(change) + " electrons)");
            }
            residual.resize(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) residual[i] = out[i] - in[i];
            mixer.next(in, residual, next);
            std::size_t at = 0;
            for (int t : relax) {
                auto& rho = types[static_cast<std::size_t>(t)].rho;
                for (double& x : rho) x = next[at++];
            }
        }
        state.fermi = fermi;
        state.v0 = v0;
        state.bottom = bottom;
        for (auto& a : types) pack(a);
    }
};

SelfConsistent::~SelfConsistent() = default;

SelfConsistent::SelfConsistent(const Settings& s, const FreeAtoms& atoms, const std::vector<Site>& sites,
                               const std::vector<double>& rmt, double fermi_start,
                               std::span<const atom::Result* const> start)
    : impl_(std::make_unique<Impl>(s, rmt, s.scf_lmax)) {
    Impl& m = *impl_;
    const muffintin::Cluster& cl = s.cluster;
    const int ntypes = cl.ntypes;
    m.threads = numerics::thread_count(s.threads, kMaxThreads);

    // The Green function's cluster: every atom within the radius of the absorber.
    const double nearest = nearest_neighbour(cl);
    double reach = 0.0;
    for (const Site& st : sites) reach = std::max(reach, muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(st.atom)]));
    const double radius = s.scf_radius > 0.0 ? s.scf_radius / numerics::cluster::bohr_angstrom : reach + 1.2 * nearest;
    std::vector<int> index(static_cast<std::size_t>(cl.size()), -1);
    for (int i = 0; i < cl.size(); ++i) {
        if (muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(i)]) > radius + 1e-9) continue;
        index[static_cast<std::size_t>(i)] = static_cast<int>(m.green.position.size());
        m.green.position.push_back(cl.position[static_cast<std::size_t>(i)]);
        m.green.type.push_back(cl.type[static_cast<std::size_t>(i)] - 1);
    }
    m.green.lmax = s.scf_lmax;
    m.green.relativistic = s.relativistic_radial;
    m.green.symmetry = mirror_symmetry(m.green.position, m.green.type, m.green.lmax);
    for (const Site& st : sites) {
        const int g = index[static_cast<std::size_t>(st.atom)];
        if (g < 0) {
            throw textio::InputError(s.input_name + ", line " + std::to_string(s.scf_line) +
                                     ": the self-consistency radius must reach the site of every type (atom " +
                                     std::to_string(st.atom + 1) + ")");
        }
        m.green.centre.push_back(g);
    }

    // 1. The atoms, from the free atoms' ground states.
    double far = 0.0;
    for (int i = 0; i < cl.size(); ++i) {
        for (int j = 0; j < cl.size(); ++j) far = std::max(far, muffintin::distance(cl.position[static_cast<std::size_t>(i)], cl.position[static_cast<std::size_t>(j)]));
    }
    double rmax = 0.0;
    for (double r : rmt) rmax = std::max(rmax, r);
    far += 2.0 * nearest + 2.0 * rmax;
    m.types.resize(static_cast<std::size_t>(ntypes));
    m.weight.assign(static_cast<std::size_t>(ntypes), 0.0);
    for (int i = 0; i < cl.size(); ++i) m.weight[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)] += 1.0;
    const AtomList& ground_free = atoms.ground;
    for (int t = 0; t < ntypes; ++t) {
        TypeAtom& a = m.types[static_cast<std::size_t>(t)];
        const Site& st = sites[static_cast<std::size_t>(t)];
        a.z = atoms.type_z[static_cast<std::size_t>(t)];
        a.site = st.atom;
        a.rmt = st.rmt;
        a.steps = solver_steps(cl, ground_free, st, 0.0, s.steps);
        a.grid = atom_grid(a.rmt, a.steps, far);
        const atom::Result& free = atoms.ground_atom(a.z);
        a.rho = free_density(start.empty() ? free : *start[static_cast<std::size_t>(t)], a.grid.r);
        set_core(free, a);
    }

    // The cells: the absorber's Voronoi cell, the other types' scaled by
    // their ground-state Norman spheres.
    {
        std::vector<double> only(rmt.size(), 0.0);
        only[0] = rmt[0];
        const auto cell = muffintin::cell_integral(cl.position, only, [](const muffintin::Vec3&) { return 1.0; });
        const double v_abs = cell.volume + 4.0 * kPi / 3.0 * rmt[0] * rmt[0] * rmt[0];
        const auto radii = norman_grid(nearest);
        std::vector<double> norman(static_cast<std::size_t>(ntypes));
        for (int t = 0; t < ntypes; ++t) {
            const TypeAtom& a = m.types[static_cast<std::size_t>(t)];
            norman[static_cast<std::size_t>(t)] = muffintin::norman_radius(muffintin::overlap(cl.position, ground_free, a.site, radii), a.z);
            if (!(norman[static_cast<std::size_t>(t)] > 0.0)) {
                throw textio::CannotCompute("type " + std::to_string(t + 1) + ": no sphere holds the ground-state atom's electrons");
            }
        }
        const double n_abs = norman[static_cast<std::size_t>(cl.type[0] - 1)];
        m.volume.resize(static_cast<std::size_t>(ntypes));
        for (int t = 0; t < ntypes; ++t) m.volume[static_cast<std::size_t>(t)] = v_abs * std::pow(norman[static_cast<std::size_t>(t)] / n_abs, 3.0);
    }

    // 3. The contour's start, from the free atoms' levels.
    double core_top = -std::numeric_limits<double>::infinity();
    double valence_bottom = std::numeric_limits<double>::infinity();
    for (const TypeAtom& a : m.types) {
        core_top = std::max(core_top, a.core_top);
        valence_bottom = std::min(valence_bottom, a.valence_bottom);
    }
    for (auto& a : m.types) pack(a);
    const auto inter0 = interstitial(cl, m.list(), rmt);
    const double upper = std::min(valence_bottom, inter0.potential);
    const double bottom = std::isfinite(core_top) ? 0.5 * (core_top + upper) : upper - kNoCoreMargin;

    report.cluster_atoms = static_cast<int>(m.green.position.size());
    report.lmax = s.scf_lmax;
    report.points = s.scf_contour_points();
    report.temperature = s.scf_temperature;

    // 4. Ground state: every type relaxes, E_F from neutrality.
    std::vector<int> all(static_cast<std::size_t>(ntypes));
    for (int t = 0; t < ntypes; ++t) all[static_cast<std::size_t>(t)] = t;
    double fermi = fermi_start;
    double v0 = inter0.potential;
    m.iterate(all, fermi, v0, bottom, true, report.ground);
    ground_atoms_.reserve(static_cast<std::size_t>(ntypes));
    for (const TypeAtom& a : m.types) ground_atoms_.push_back(a.packed);
    ground.resize(static_cast<std::size_t>(cl.size()));
    for (int i = 0; i < cl.size(); ++i) ground[static_cast<std::size_t>(i)] = &ground_atoms_[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)];

    // 6. Final state: the absorber's type alone relaxes about its core hole.
    const atom::Result* excited = atoms.final_atom();
    if (excited != nullptr) {
        const int ta = cl.type[0] - 1;
        TypeAtom& a = m.types[static_cast<std::size_t>(ta)];
        const atom::Result& free = atoms.ground_atom(a.z);
        const auto before = free_density(free, a.grid.r);
        const auto after = free_density(*excited, a.grid.r);
        for (std::size_t i = 0; i < a.grid.r.size(); ++i) a.rho[i] += after[i] - before[i];
        a.z = excited->z;
        set_core(*excited, a);
        report.final_state = report.ground;
        m.iterate({ta}, fermi, v0, bottom, false, report.final_state);
        report.has_final = true;
    } else {
        report.final_state = report.ground;
    }
    final_atoms_.reserve(static_cast<std::size_t>(ntypes));
    for (const TypeAtom& a : m.types) final_atoms_.push_back(a.packed);
    final_state.resize(static_cast<std::size_t>(cl.size()));
    for (int i = 0; i < cl.size(); ++i) {
        final_state[static_cast<std::size_t>(i)] = &final_atoms_[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)];
    }
}

}  // namespace phaseshift
