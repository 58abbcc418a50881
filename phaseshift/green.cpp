#include "phaseshift/green.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "numerics/lu.hpp"
#include "numerics/constants.hpp"
#include "phaseshift/bessel.hpp"
#include "phaseshift/relativistic.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {

const cplx kI(0.0, 1.0);

cplx tinv_of(cplx k, cplx tan_delta) { return -k * (1.0 / tan_delta - kI); }

// d t_l^-1 / dE (per Ry) of t^-1 = -k (k y' - L y) / (k j' - L j) + i k,
// L = R'/R at rmt = a, the Bessel functions and their z-derivatives at
// z = k a, k^2 = E. With the regular solution u = r R that joins
// f = j - T y (so R' = g = k (j' - T y')), W = j y' - j' y and
// `norm` = int_0^a weight u^2 dr (dL/dE = -norm / (a f)^2, relativistic.hpp),
//   dt^-1/dE = -1/(2kT) + i/(2k) + norm / (a^2 T^2 W) - (T A - B) / (T^2 W),
// A = f y'/(2k) + f a y''/2 - g a y'/(2k) and B the same with j: the terms
// of k's own change at fixed L, with no division by f (R may vanish at rmt).
cplx tinv_derivative(cplx k, double a, int l, cplx t, cplx norm, std::span<const cplx> j, std::span<const cplx> y) {
    const auto il = static_cast<std::size_t>(l);
    const cplx z = k * a;
    const cplx dj = sph_derivative(z, l, j[il], j[il + 1]);
    const cplx dy = sph_derivative(z, l, y[il], y[il + 1]);
    const double ll = l * (l + 1.0);
    const cplx d2j = -2.0 / z * dj - (1.0 - ll / (z * z)) * j[il];
    const cplx d2y = -2.0 / z * dy - (1.0 - ll / (z * z)) * y[il];
    const cplx f = j[il] - t * y[il];
    const cplx g = k * (dj - t * dy);
    const cplx w = j[il] * dy - dj * y[il];
    const cplx a_k = f * dy / (2.0 * k) + 0.5 * a * f * d2y - g * a * dy / (2.0 * k);
    const cplx b_k = f * dj / (2.0 * k) + 0.5 * a * f * d2j - g * a * dj / (2.0 * k);
    const cplx t2w = t * t * w;
    return -1.0 / (2.0 * k * t) + kI / (2.0 * k) + norm / (a * a * t2w) - (t * a_k - b_k) / t2w;
}

// The scalar-relativistic components of a solution phi of the Schroedinger
// form on points 0..steps of the grid of `pot` (the potential itself, not
// the effective one), channel l at `energy` (Ry), in hartree units (c the
// atoms'): the large component P = sqrt(M) phi and the small one
// Q = (dP/dr - P/r) / (2 M c), dP/dx by five-point differences in x = ln r
// (one-sided at the ends). The density of the equation, the one that its
// phase shifts count (the energy derivative of its Wronskian), is
//   P^2 (1 + l(l+1) / (2 M c r)^2) + Q^2,
// the small components of the j = l -+ 1/2 Dirac solutions averaged with
// their weights l and l + 1; `big` gets P sqrt(1 + l(l+1) / (2 M c r)^2),
// `small` Q, so that products of two solutions are big big' + small small'.
void components(const TabulatedPotential& pot, cplx energy, int l, std::span<const cplx> phi, std::span<cplx> big,
                std::span<cplx> small) {
    const std::size_t np = phi.size();
    const std::vector<double>& r = pot.grid.r;
    const double h = pot.grid.h;
    for (std::size_t n = 0; n < np; ++n) big[n] = large_component_factor(pot.v[n], Ry(energy)) * phi[n];
    // One-sided five-point differences for the two points at either end:
    // the rows for the end point and for the one next to it, taken over
    // points 0..4 at the start and np-1..np-5 (with the opposite sign) at the end.
    static constexpr double kEnd[2][5] = {{-25.0, 48.0, -36.0, 16.0, -3.0}, {-3.0, -10.0, 18.0, -6.0, 1.0}};
    auto dx = [&](std::size_t n) -> cplx {
        if (n >= 2 && n + 2 < np) return (big[n - 2] - 8.0 * big[n - 1] + 8.0 * big[n + 1] - big[n + 2]) / (12.0 * h);
        const bool start = n < 2;
        const std::size_t row = start ? n : np - 1 - n;
        cplx d = 0.0;
        for (std::size_t j = 0; j < 5; ++j) d += kEnd[row][j] * big[start ? j : np - 1 - j];
        return (start ? d : -d) / (12.0 * h);
    };
    const double two_c = 2.0 * numerics::speed_of_light_au;
    for (std::size_t n = 0; n < np; ++n) {
        const cplx sqrt_m = large_component_factor(pot.v[n], Ry(energy));
        small[n] = (dx(n) / r[n] - big[n] / r[n]) / (two_c * sqrt_m * sqrt_m);
    }
    // Only now: the differences above take P itself.
    const double ll = l * (l + 1.0);
    for (std::size_t n = 0; n < np; ++n) {
        const cplx sqrt_m = large_component_factor(pot.v[n], Ry(energy));
        const cplx two_mcr = two_c * r[n] * sqrt_m * sqrt_m;
        big[n] *= std::sqrt(1.0 + ll / (two_mcr * two_mcr));
    }
}

}  // namespace

void irregular_solution(const TabulatedPotential& pot, cplx energy, int l, std::span<cplx> u) {
    const int steps = pot.steps();
    if (u.size() < static_cast<std::size_t>(steps) + 1 || pot.v.size() != static_cast<std::size_t>(steps) + 2 ||
        steps < 4) {
        throw textio::InternalError("irregular_solution: grid and spans do not agree");
    }
    const std::vector<double>& r = pot.grid.r;
    const double h = pot.grid.h;
    const double h12 = h * h / 12.0;
    const double l2 = (l + 0.5) * (l + 0.5);
    auto f = [&](int n) {
        const auto i = static_cast<std::size_t>(n);
        return l2 + r[i] * r[i] * (pot.v[i] - energy);
    };
    const cplx k = wave_number(Ry(energy));
    std::vector<cplx> hk(static_cast<std::size_t>(l) + 2);
    const cplx z = k * pot.rmt();
    sph_hankel(z, l + 1, hk);
    const auto il = static_cast<std::size_t>(l);
    const double sr = std::sqrt(pot.rmt());
    // w = sqrt(r) h_l(kr) and dw/dx = sqrt(r) (h/2 + z h') at rmt; one step
    // beyond it by the Taylor series of w'' = F w to fourth order.
    const cplx w0 = sr * hk[il];
    const cplx dw0 = sr * (0.5 * hk[il] + z * sph_derivative(z, l, hk[il], hk[il + 1]));
    const cplx fm = f(steps - 1), fc = f(steps), fp = f(steps + 1);
    const cplx df = (fp - fm) / (2.0 * h);
    const cplx ddf = (fp - 2.0 * fc + fm) / (h * h);
    const cplx w3 = df * w0 + fc * dw0;
    const cplx w4 = (ddf + fc * fc) * w0 + 2.0 * df * dw0;
    cplx wp = w0 + h * dw0 + 0.5 * h * h * fc * w0 + h * h * h / 6.0 * w3 + h * h * h * h / 24.0 * w4;
    cplx w = w0;
    cplx fnext = fp;
    cplx fcur = fc;
    u[static_cast<std::size_t>(steps)] = sr * w0;
    for (int n = steps; n >= 1; --n) {
        const cplx fprev = f(n - 1);
        const cplx wm = (2.0 * w * (1.0 + 5.0 * h12 * fcur) - wp * (1.0 - h12 * fnext)) / (1.0 - h12 * fprev);
        u[static_cast<std::size_t>(n) - 1] = std::sqrt(r[static_cast<std::size_t>(n) - 1]) * wm;
        wp = w;
        w = wm;
        fnext = fcur;
        fcur = fprev;
    }
}

void solve_site(const TabulatedPotential& pot, cplx energy, int lmax, SiteSolution& out, bool relativistic) {
    const int points = pot.steps() + 1;
    const auto np = static_cast<std::size_t>(points);
    const auto nl = static_cast<std::size_t>(lmax) + 1;
    out.lmax = lmax;
    out.points = points;
    out.k = wave_number(Ry(energy));
    out.tan_delta.resize(nl);
    out.tinv.resize(nl);
    out.dtinv.resize(nl);
    out.single.resize(nl * np);
    out.regular2.resize(nl * np);
    const cplx k = out.k;
    // The scalar-relativistic equation is solved in its Schroedinger form,
    // whose effective potential depends on the energy.
    SiteSolution::Scratch& w = out.scratch;
    w.weight.resize(pot.v.size());
    const TabulatedPotential& eq = radial_equation(pot, Ry(energy), relativistic, w.effective, w.weight);
    radial_table(eq, Ry(energy), w.q);
    for (auto* v : {&w.ureg, &w.uirr, &w.norm}) v->resize(np);
    for (auto* v : {&w.qreg, &w.qirr, &w.phi}) v->resize(relativistic ? np : 0);
    std::vector<cplx>& ureg = w.ureg;
    std::vector<cplx>& uirr = w.uirr;
    std::vector<cplx>& qreg = w.qreg;
    std::vector<cplx>& qirr = w.qirr;
    std::vector<cplx>& phi = w.phi;
    std::vector<cplx>& norm = w.norm;
    const std::vector<cplx>& weight = w.weight;
    const double rmt = pot.rmt();
    w.j.resize(nl + 1);
    w.y.resize(nl + 1);
    sph_bessel(k * rmt, lmax + 1, w.j, w.y);
    for (int l = 0; l <= lmax; ++l) {
        const auto il = static_cast<std::size_t>(l);
        const cplx t = regular_solution(eq, Ry(energy), l, ureg, w.q);
        for (std::size_t n = 0; n < np; ++n) norm[n] = weight[n] * ureg[n] * ureg[n];
        // Below the first point u ~ r^(l+1).
        const cplx inside = pot.grid.integrate(norm) + norm[0] * pot.grid.r[0] / (2.0 * l + 3.0);
        out.dtinv[il] = tinv_derivative(k, rmt, l, t, inside, w.j, w.y);
        irregular_solution(eq, energy, l, uirr);
        if (relativistic) {
            phi = ureg;
            components(pot, energy, l, phi, ureg, qreg);
            phi = uirr;
            components(pot, energy, l, phi, uirr, qirr);
        }
        out.tan_delta[il] = t;
        out.tinv[il] = tinv_of(k, t);
        const cplx phi_scale = 1.0 / (1.0 - kI * t);
        const cplx z_scale = k / t;
        if (!relativistic) {
            for (std::size_t n = 0; n < np; ++n) {
                out.single[il * np + n] = -kI * k * (ureg[n] * phi_scale) * uirr[n];
                const cplx zn = z_scale * ureg[n];
                out.regular2[il * np + n] = zn * zn;
            }
        } else {
            for (std::size_t n = 0; n < np; ++n) {
                out.single[il * np + n] = -kI * k * phi_scale * (ureg[n] * uirr[n] + qreg[n] * qirr[n]);
                out.regular2[il * np + n] = z_scale * z_scale * (ureg[n] * ureg[n] + qreg[n] * qreg[n]);
            }
        }
    }
}

namespace {

[[noreturn]] void singular(cplx k) {
    throw textio::CannotCompute("the cluster's multiple-scattering matrix is singular at E = (" +
                                std::to_string((k * k).real()) + ", " + std::to_string((k * k).imag()) + ") Ry");
}

std::size_t l_of(int lm) { return static_cast<std::size_t>(std::sqrt(static_cast<double>(lm)) + 1e-9); }

// centre_blocks in the basis of the cluster's mirror symmetry
// (symmetry.hpp). The rows of M and dM/dE at each orbit's representative
// give every block: for functions a, b of one character,
//   M_x[a, b] = sqrt(|o_a| / |o_b|) sum_{j in o_b} s_b(j) M[(r_a, L_a), (j, L_b)],
// since M q_b lies in the character's span and only q_a is non-zero at
// (r_a, L_a). A centre c in orbit o_c has tau_(cL, cL) = sum_x M_x^-1[a, a] / |o_c|
// and S_cL = sum_x (M_x^-1 dM_x)[a, a] / |o_c|, a its function (o_c, L).
void symmetric_blocks(const GreenCluster& cl, Propagator& prop, cplx k, std::span<const SiteSolution> sites,
                      CentreBlocks& out, GreenWork& work) {
    const MirrorSymmetry& sym = cl.symmetry;
    const int natoms = static_cast<int>(cl.position.size());
    const int nl = lm_count(cl.lmax);
    const auto unl = static_cast<std::size_t>(nl);
    const auto nb = unl * unl;
    const std::size_t norb = sym.orbit.size();
    const auto una = static_cast<std::size_t>(natoms);
    // Energy derivatives are needed in the columns of the centres' orbits only.
    const int ntypes = cl.ntypes();
    // slot[j]: atom j's place among them, or -1.
    std::vector<int>& slot = work.slots;
    slot.assign(una, -1);
    std::size_t nslots = 0;
    for (int c = 0; c < ntypes; ++c) {
        const int oc = sym.orbit_of[static_cast<std::size_t>(cl.centre[static_cast<std::size_t>(c)])];
        for (int j : sym.orbit[static_cast<std::size_t>(oc)]) {
            if (slot[static_cast<std::size_t>(j)] < 0) slot[static_cast<std::size_t>(j)] = static_cast<int>(nslots++);
        }
    }
    work.rows.resize(norb * una * nb);
    work.drows.resize(norb * nslots * nb);
    // Pairs whose displacements differ only in the signs of their
    // components share one propagator, G_LL'(S R) = p_L(S) p_L'(S) G_LL'(R)
    // for S = diag(+-1, +-1, +-1) (the symmetry's shapes): their blocks,
    // with the derivative where a derivative row needs it, then the rows.
    work.shape_deriv.assign(sym.shapes.size(), 0);
    for (std::size_t o = 0; o < norb; ++o) {
        for (std::size_t j = 0; j < una; ++j) {
            const int sh = sym.pair_shape[o * una + j];
            if (sh >= 0 && slot[j] >= 0) work.shape_deriv[static_cast<std::size_t>(sh)] = 1;
        }
    }
    work.shape_block.resize(sym.shapes.size() * nb);
    work.shape_dblock.resize(sym.shapes.size() * nb);
    for (std::size_t sh = 0; sh < sym.shapes.size(); ++sh) {
        prop(k, sym.shapes[sh], std::span<cplx>(&work.shape_block[sh * nb], nb),
             work.shape_deriv[sh] != 0 ? std::span<cplx>(&work.shape_dblock[sh * nb], nb) : std::span<cplx>());
    }
    for (std::size_t o = 0; o < norb; ++o) {
        const int r = sym.orbit[o][0];
        const auto ur = static_cast<std::size_t>(r);
        for (std::size_t j = 0; j < una; ++j) {
            cplx* row = &work.rows[(o * una + j) * nb];
            const int js = slot[j];
            cplx* drow = js >= 0 ? &work.drows[(o * nslots + static_cast<std::size_t>(js)) * nb] : nullptr;
            if (j == ur) {
                const SiteSolution& s = sites[static_cast<std::size_t>(cl.type[ur])];
                std::fill(row, row + nb, cplx{});
                for (std::size_t a = 0; a < unl; ++a) row[a * unl + a] = s.tinv[l_of(static_cast<int>(a))];
                if (drow != nullptr) {
                    std::fill(drow, drow + nb, cplx{});
                    for (std::size_t a = 0; a < unl; ++a) drow[a * unl + a] = s.dtinv[l_of(static_cast<int>(a))];
                }
                continue;
            }
            const auto sh = static_cast<std::size_t>(sym.pair_shape[o * una + j]);
            const std::vector<int>& p = sym.flips[static_cast<std::size_t>(sym.pair_flip[o * una + j])];
            const cplx* block = &work.shape_block[sh * nb];
            const cplx* dblock = &work.shape_dblock[sh * nb];
            for (std::size_t a = 0; a < unl; ++a) {
                for (std::size_t b = 0; b < unl; ++b) {
                    const std::size_t q = a * unl + b;
                    const bool same = p[a] == p[b];
                    row[q] = same ? -block[q] : block[q];
                    if (drow != nullptr) drow[q] = same ? -dblock[q] : dblock[q];
                }
            }
        }
    }
    work.tau.assign(static_cast<std::size_t>(ntypes) * unl, cplx{});
    out.lloyd.assign(static_cast<std::size_t>(ntypes) * unl, cplx{});
    auto size_of = [&](int o) { return static_cast<double>(sym.orbit[static_cast<std::size_t>(o)].size()); };
    for (std::size_t x = 0; x < sym.basis.size(); ++x) {
        const auto& basis = sym.basis[x];
        const auto m = basis.size();
        if (m == 0) continue;
        const int xi = static_cast<int>(x);
        // Column f of a block from a table of representative rows (`rows`
        // or `drows`, `per_orbit` atoms' blocks per orbit, atom j at
        // place_of(j)): f's signs on its orbit's members (at most 8, the
        // group's order) and where their entries lie, then every row a.
        auto column = [&](const std::vector<cplx>& table, std::size_t per_orbit, const MirrorSymmetry::Function& f,
                          auto place_of, cplx* into) {
            std::array<double, 8> sign{};
            std::array<std::size_t, 8> place{};
            const auto& members = sym.orbit[static_cast<std::size_t>(f.orbit)];
            const std::size_t nt = members.size();
            for (std::size_t t = 0; t < nt; ++t) {
                sign[t] = static_cast<double>(sym.sign(xi, f.orbit, static_cast<int>(t), f.lm));
                place[t] = place_of(members[t]) * nb + static_cast<std::size_t>(f.lm);
            }
            const double root_f = std::sqrt(size_of(f.orbit));
            for (std::size_t a = 0; a < m; ++a) {
                const auto& fa = basis[a];
                const cplx* base = &table[static_cast<std::size_t>(fa.orbit) * per_orbit * nb + static_cast<std::size_t>(fa.lm) * unl];
                cplx sum = 0.0;
                for (std::size_t t = 0; t < nt; ++t) sum += sign[t] * base[place[t]];
                into[a] = std::sqrt(size_of(fa.orbit)) / root_f * sum;
            }
        };
        work.m.resize(m * m);
        for (std::size_t b = 0; b < m; ++b) {
            column(work.rows, una, basis[b], [](int j) { return static_cast<std::size_t>(j); }, &work.m[b * m]);
        }
        // The centres' functions: unit right-hand sides and dM_x's columns.
        auto& cols = work.columns;
        cols.clear();
        for (int c = 0; c < ntypes; ++c) {
            const int oc = sym.orbit_of[static_cast<std::size_t>(cl.centre[static_cast<std::size_t>(c)])];
            for (std::size_t a = 0; a < m; ++a) {
                if (basis[a].orbit == oc) cols.push_back({c, basis[a].lm, a});
            }
        }
        if (cols.empty()) continue;
        work.rhs.assign(m * cols.size(), cplx{});
        work.dm.assign(m * cols.size(), cplx{});
        for (std::size_t col = 0; col < cols.size(); ++col) {
            work.rhs[cols[col].a + col * m] = 1.0;
            column(work.drows, nslots, basis[cols[col].a],
                   [&](int j) { return static_cast<std::size_t>(slot[static_cast<std::size_t>(j)]); }, &work.dm[col * m]);
        }
        if (!numerics::lu_solve(static_cast<int>(m), static_cast<int>(cols.size()), work.m, work.rhs, work.pivots)) singular(k);
        for (std::size_t col = 0; col < cols.size(); ++col) {
            const auto& c = cols[col];
            const cplx* xcol = &work.rhs[col * m];
            const cplx* dcol = &work.dm[col * m];
            cplx sum = 0.0;
            for (std::size_t b = 0; b < m; ++b) sum += xcol[b] * dcol[b];
            const double share = 1.0 / size_of(basis[c.a].orbit);
            const auto at = static_cast<std::size_t>(c.centre) * unl + static_cast<std::size_t>(c.lm);
            work.tau[at] += share * xcol[c.a];
            out.lloyd[at] += share * sum;
        }
    }
    out.tau_minus_t.assign(static_cast<std::size_t>(ntypes) * unl, cplx{});
    for (int c = 0; c < ntypes; ++c) {
        const SiteSolution& s = sites[static_cast<std::size_t>(c)];
        for (int a = 0; a < nl; ++a) {
            const auto at = static_cast<std::size_t>(c * nl + a);
            out.tau_minus_t[at] = work.tau[at] - 1.0 / s.tinv[l_of(a)];
        }
    }
}

}  // namespace

void centre_blocks(const GreenCluster& cl, Propagator& prop, cplx k, std::span<const SiteSolution> sites,
                   CentreBlocks& out, GreenWork& work) {
    const int lmax = cl.lmax;
    if (prop.lmax() != lmax) throw textio::InternalError("centre_blocks: propagator and cluster differ in lmax");
    if (cl.symmetry.order() > 1) {
        if (cl.symmetry.orbit_of.size() != cl.position.size() || cl.symmetry.flips[0].size() != static_cast<std::size_t>(lm_count(lmax))) {
            throw textio::InternalError("centre_blocks: the symmetry is not the cluster's");
        }
        symmetric_blocks(cl, prop, k, sites, out, work);
        return;
    }
    const int natoms = static_cast<int>(cl.position.size());
    const int nl = lm_count(lmax);
    const int n = natoms * nl;
    const int ntypes = cl.ntypes();
    const int nrhs = ntypes * nl;
    const auto un = static_cast<std::size_t>(n);
    const auto unl = static_cast<std::size_t>(nl);
    work.m.assign(un * un, cplx{});
    work.rhs.assign(un * static_cast<std::size_t>(nrhs), cplx{});
    work.dm.assign(un * static_cast<std::size_t>(nrhs), cplx{});
    work.block.resize(unl * unl);
    work.dblock.resize(unl * unl);
    work.pivots.resize(un);
    std::vector<int> centre_of(static_cast<std::size_t>(natoms), -1);
    for (int c = 0; c < ntypes; ++c) centre_of[static_cast<std::size_t>(cl.centre[static_cast<std::size_t>(c)])] = c;
    auto lof = [](int lm) { return static_cast<std::size_t>(std::sqrt(static_cast<double>(lm)) + 1e-9); };
    // Diagonal blocks: t^-1, and dt^-1/dE in the centres' columns.
    for (int i = 0; i < natoms; ++i) {
        const SiteSolution& s = sites[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)])];
        for (int a = 0; a < nl; ++a) {
            const auto row = static_cast<std::size_t>(i * nl + a);
            work.m[row + row * un] = s.tinv[lof(a)];
            const int c = centre_of[static_cast<std::size_t>(i)];
            if (c >= 0) {
                const auto col = static_cast<std::size_t>(c * nl + a);
                work.dm[row + col * un] = s.dtinv[lof(a)];
                work.rhs[row + col * un] = 1.0;
            }
        }
    }
    // Off-diagonal blocks: -G(R_i - R_j) (rows i, columns j) and its
    // transpose; energy derivatives where a centre is one of the two.
    for (int i = 0; i < natoms; ++i) {
        for (int j = i + 1; j < natoms; ++j) {
            const auto& pi = cl.position[static_cast<std::size_t>(i)];
            const auto& pj = cl.position[static_cast<std::size_t>(j)];
            const Vec3 rij{pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
            const int ci = centre_of[static_cast<std::size_t>(i)];
            const int cj = centre_of[static_cast<std::size_t>(j)];
            const bool deriv = ci >= 0 || cj >= 0;
            prop(k, rij, work.block, deriv ? std::span<cplx>(work.dblock) : std::span<cplx>());
            for (int a = 0; a < nl; ++a) {
                const auto row = static_cast<std::size_t>(i * nl + a);
                for (int b = 0; b < nl; ++b) {
                    const auto col = static_cast<std::size_t>(j * nl + b);
                    const cplx g = work.block[static_cast<std::size_t>(a) * unl + static_cast<std::size_t>(b)];
                    work.m[row + col * un] = -g;
                    work.m[col + row * un] = -g;
                    if (!deriv) continue;
                    const cplx dg = work.dblock[static_cast<std::size_t>(a) * unl + static_cast<std::size_t>(b)];
                    if (cj >= 0) work.dm[row + static_cast<std::size_t>(cj * nl + b) * un] = -dg;
                    if (ci >= 0) work.dm[col + static_cast<std::size_t>(ci * nl + a) * un] = -dg;
                }
            }
        }
    }
    if (!numerics::lu_solve(n, nrhs, work.m, work.rhs, work.pivots)) {
        throw textio::CannotCompute("the cluster's multiple-scattering matrix is singular at E = (" +
                                    std::to_string((k * k).real()) + ", " + std::to_string((k * k).imag()) + ") Ry");
    }
    out.tau_minus_t.assign(static_cast<std::size_t>(nrhs), cplx{});
    out.lloyd.assign(static_cast<std::size_t>(nrhs), cplx{});
    for (int c = 0; c < ntypes; ++c) {
        const int atom = cl.centre[static_cast<std::size_t>(c)];
        const SiteSolution& s = sites[static_cast<std::size_t>(c)];
        for (int a = 0; a < nl; ++a) {
            const auto col = static_cast<std::size_t>(c * nl + a);
            const cplx* x = &work.rhs[col * un];
            const cplx* d = &work.dm[col * un];
            cplx sum = 0.0;
            for (std::size_t row = 0; row < un; ++row) sum += x[row] * d[row];
            out.lloyd[col] = sum;
            out.tau_minus_t[col] = x[static_cast<std::size_t>(atom * nl + a)] - 1.0 / s.tinv[lof(a)];
        }
    }
}

int levels_below(const TabulatedPotential& pot, double energy, int l) {
    if (!(energy < 0.0)) throw textio::InternalError("levels_below: needs an energy below zero");
    TabulatedPotential real = pot;
    for (auto& v : real.v) v = v.real();
    const auto np = static_cast<std::size_t>(pot.steps()) + 1;
    std::vector<cplx> u(np);
    regular_solution(real, Ry(cplx(energy)), l, u);
    // At a real energy the solution is real up to one constant factor.
    const cplx phase = u[np - 1] != cplx(0.0) ? u[np - 1] : u[np - 2];
    int nodes = 0;
    for (std::size_t n = 1; n < np; ++n) {
        if (((u[n] / phase).real() < 0.0) != ((u[n - 1] / phase).real() < 0.0)) ++nodes;
    }
    // Log derivative of u = r R at rmt (five-point backward differences in
    // x = ln r), against that of r k_l(kappa r), k_l the decaying modified
    // spherical Bessel function (k_0 = exp(-x)/x, k_1 = k_0 (1 + 1/x),
    // k_l+1 = k_l-1 + (2l+1)/x k_l, k_l' = -k_l-1 - (l+1)/x k_l).
    const double h = pot.grid.h;
    const double r = pot.rmt();
    auto v = [&](std::size_t back) { return (u[np - 1 - back] / phase).real(); };
    const double du = (25.0 * v(0) - 48.0 * v(1) + 36.0 * v(2) - 16.0 * v(3) + 3.0 * v(4)) / (12.0 * h * r);
    const double kappa = std::sqrt(-energy);
    const double x = kappa * r;
    std::vector<double> kl(static_cast<std::size_t>(l) + 2);
    kl[0] = std::exp(-x) / x;
    kl[1] = kl[0] * (1.0 + 1.0 / x);
    for (int n = 1; n <= l; ++n) kl[static_cast<std::size_t>(n) + 1] = kl[static_cast<std::size_t>(n) - 1] + (2.0 * n + 1.0) / x * kl[static_cast<std::size_t>(n)];
    const double km = l == 0 ? kl[0] : kl[static_cast<std::size_t>(l) - 1];
    const double dk = -km - (l + 1.0) / x * kl[static_cast<std::size_t>(l)];
    const double log_u = du / v(0);
    const double log_k = 1.0 / r + kappa * dk / kl[static_cast<std::size_t>(l)];
    return nodes + (log_u < log_k ? 1 : 0);
}

cplx sphere_integral(std::span<const double> r, double h, std::span<const cplx> f) {
    const std::size_t n = f.size();
    if (n < 4 || r.size() < n) throw textio::InternalError("sphere_integral: too few points");
    auto g = [&](std::size_t i) { return f[i] * r[i]; };
    cplx sum = 0.5 * (g(0) + g(n - 1));
    for (std::size_t i = 1; i + 1 < n; ++i) sum += g(i);
    const cplx d0 = (-3.0 * g(0) + 4.0 * g(1) - g(2)) / (2.0 * h);
    const cplx d1 = (3.0 * g(n - 1) - 4.0 * g(n - 2) + g(n - 3)) / (2.0 * h);
    return h * sum - h * h / 12.0 * (d1 - d0);
}

void energy_terms(const GreenCluster& cl, Propagator& prop, std::span<const TabulatedPotential> pots, cplx energy,
                  EnergyTerms& out, EnergyWork& work) {
    const int ntypes = cl.ntypes();
    if (static_cast<int>(pots.size()) != ntypes) throw textio::InternalError("energy_terms: one potential per type");
    work.sites.resize(static_cast<std::size_t>(ntypes));
    for (int t = 0; t < ntypes; ++t) {
        solve_site(pots[static_cast<std::size_t>(t)], energy, kGreenLmax, work.sites[static_cast<std::size_t>(t)],
                   cl.relativistic);
    }
    const cplx k = work.sites[0].k;
    centre_blocks(cl, prop, k, work.sites, work.blocks, work.green);
    const int nl = lm_count(cl.lmax);
    constexpr auto nls = static_cast<std::size_t>(kGreenLmax) + 1;
    out.radial.resize(static_cast<std::size_t>(ntypes));
    out.sphere_l.assign(static_cast<std::size_t>(ntypes) * nls, cplx{});
    out.count_l.assign(out.sphere_l.size(), cplx{});
    out.single_l.assign(out.sphere_l.size(), cplx{});
    for (int t = 0; t < ntypes; ++t) {
        const auto ut = static_cast<std::size_t>(t);
        const SiteSolution& s = work.sites[ut];
        const TabulatedPotential& pot = pots[ut];
        const auto np = static_cast<std::size_t>(s.points);
        const std::vector<double>& r = pot.grid.r;
        auto& radial = out.radial[ut];
        radial.assign(np, cplx{});
        work.line.resize(np);
        for (int l = 0; l <= kGreenLmax; ++l) {
            const auto il = static_cast<std::size_t>(l);
            cplx trace = 0.0;  // sum over m of tau - t
            const cplx single = (2.0 * l + 1.0) * s.dtinv[il] / s.tinv[il];
            cplx count = 0.0;
            if (l <= cl.lmax) {
                for (int m = -l; m <= l; ++m) {
                    const auto at = ut * static_cast<std::size_t>(nl) + static_cast<std::size_t>(l * l + l + m);
                    trace += work.blocks.tau_minus_t[at];
                    count += work.blocks.lloyd[at];
                }
                count -= single;
            }
            const cplx* gs = &s.single[il * np];
            const cplx* reg2 = &s.regular2[il * np];
            for (std::size_t n = 0; n < np; ++n) work.line[n] = (2.0 * l + 1.0) * gs[n] + trace * reg2[n];
            for (std::size_t n = 0; n < np; ++n) radial[n] += work.line[n];
            out.sphere_l[ut * nls + il] = sphere_integral(r, pot.grid.h, work.line);
            out.count_l[ut * nls + il] = count;
            out.single_l[ut * nls + il] = single;
        }
    }
}

}  // namespace phaseshift
