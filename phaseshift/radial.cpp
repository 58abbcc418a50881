#include "phaseshift/radial.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "phaseshift/bessel.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

using numerics::pi;

namespace {
constexpr double kTietz = 0.53625;  // (1 + a x)^-2 fit of the Thomas-Fermi function
}
// kMaxPhaseStep keeps the Numerov error of oscillating or steeply decaying
// solutions near 1e-8.

double thomas_fermi_length(double z) { return numerics::thomas_fermi_length / std::cbrt(z); }

double Potential::coulomb(double r) const {
    if (z == 0.0) {
        return 0.0;
    }
    const double s = 1.0 + kTietz * r / screening;
    return numerics::rydberg_from_hartree(-z / (r * s * s)).value();
}

double Potential::inside(double r) const {
    switch (kind) {
        case Kind::coulomb:
            return coulomb(r) - coulomb(rmt);
        case Kind::well:
            return -depth;
    }
    return 0.0;
}

double Potential::r_v0() const { return kind == Kind::coulomb ? numerics::rydberg_from_hartree(-z).value() : 0.0; }

cplx wave_number(Ry energy) {
    cplx k = std::sqrt(energy.value());  // principal branch: Re k >= 0
    if (k.imag() < 0.0) {
        k = -k;
    }
    return k;
}

cplx tan_delta_from_boundary(cplx k, cplx f, cplx g, cplx jl, cplx yl, cplx djl, cplx dyl) {
    return (k * djl * f - g * jl) / (k * dyl * f - g * yl);
}

cplx t_from_tan(cplx tan_delta) {
    const cplx i(0.0, 1.0);
    return tan_delta / (1.0 - i * tan_delta);
}

cplx s_from_tan(cplx tan_delta) {
    const cplx i(0.0, 1.0);
    return (1.0 + i * tan_delta) / (1.0 - i * tan_delta);
}

int radial_steps(const Potential& pot, Ry energy, const RadialGrid& grid) {
    if (pot.rmt <= grid.r_first || grid.steps < 4) {
        throw textio::InternalError("radial grid does not fit inside the sphere");
    }
    const double x0 = std::log(grid.r_first);
    const double xr = std::log(pot.rmt);
    double fmax = 0.0;
    constexpr int samples = 400;
    for (int n = 0; n <= samples; ++n) {
        const double r = std::exp(x0 + (xr - x0) * n / samples);
        fmax = std::max(fmax, std::abs(r * r * (pot.inside(r) - energy.value())));
    }
    const double needed = std::ceil((xr - x0) * std::sqrt(fmax) / kMaxPhaseStep);
    return std::max(grid.steps, static_cast<int>(std::min(needed, 2.0e6)));
}

namespace {

// The log grid of one potential and energy (a sphere grid: point `steps` is
// rmt, the last one lies beyond it) with r_n^2 (V(r_n) - E) at its points.
struct PreparedGrid {
    numerics::LogGrid grid;
    double r_v0 = 0.0;
    std::vector<cplx> q;
};

PreparedGrid prepare(const Potential& pot, Ry energy, const RadialGrid& grid) {
    PreparedGrid pg;
    pg.grid = numerics::LogGrid::sphere(grid.r_first, pot.rmt, radial_steps(pot, energy, grid));
    pg.r_v0 = pot.r_v0();
    pg.q.resize(pg.grid.r.size());
    for (std::size_t n = 0; n < pg.q.size(); ++n) {
        const double r = pg.grid.r[n];
        pg.q[n] = r * r * (pot.inside(r) - energy.value());
    }
    return pg;
}

PreparedGrid prepare(const TabulatedPotential& pot, Ry energy) {
    if (pot.grid.size() < 6 || pot.v.size() != pot.grid.r.size()) {
        throw textio::InternalError("tabulated potential: grid and table do not agree");
    }
    PreparedGrid pg;
    pg.grid = pot.grid;
    pg.r_v0 = pot.r_v0.value();
    pg.q.resize(pg.grid.r.size());
    for (std::size_t n = 0; n < pg.q.size(); ++n) {
        pg.q[n] = pg.grid.r[n] * pg.grid.r[n] * (pot.v[n] - energy.value());
    }
    return pg;
}

// f = R_l(rmt), g = R_l'(rmt) of the regular solution (arbitrary scale). When
// `w_out` is not empty it receives w_n = u(r_n) / sqrt(r_n), n = 0..steps, on
// the same scale.
// The grid, r V at the nucleus and the table q of r^2 (V - E) are given
// apart, so that a caller may keep q's storage.
void boundary_values(const numerics::LogGrid& grid, double r_v0, std::span<const cplx> q, int l, cplx& f, cplx& g,
                     std::span<cplx> w_out = {}) {
    const std::vector<double>& radius = grid.r;
    const int steps = static_cast<int>(radius.size()) - 2;
    const double h = grid.h;
    const double h2 = h * h / 12.0;
    const double lh = l + 0.5;
    const double l2 = lh * lh;
    const double a = r_v0 / (2.0 * (l + 1));

    // Start: w = r^(l+1/2) (1 + a r), scaled to 1 at the first point.
    cplx wm = 1.0;
    cplx w = std::exp(lh * h) * (1.0 + a * radius[1]) / (1.0 + a * radius[0]);
    cplx fm = l2 + q[0];
    cplx fc = l2 + q[1];
    const bool record = !w_out.empty();
    if (record) {
        w_out[0] = wm;
        w_out[1] = w;
    }
    for (int n = 1;; ++n) {
        const cplx fp = l2 + q[static_cast<std::size_t>(n) + 1];
        const cplx wp = (2.0 * w * (1.0 + 5.0 * h2 * fc) - wm * (1.0 - h2 * fm)) / (1.0 - h2 * fp);
        if (n == steps) {
            // w is at rmt, wm one point inside, wp one point beyond.
            const cplx dw = (wp * (1.0 - 2.0 * h2 * fp) - wm * (1.0 - 2.0 * h2 * fm)) / (2.0 * h);
            const double r = radius[static_cast<std::size_t>(steps)];
            const double sr = std::sqrt(r);
            const cplx u = sr * w;
            const cplx du = (0.5 * w + dw) / sr;
            f = u / r;
            g = du / r - u / (r * r);
            return;
        }
        wm = w;
        fm = fc;
        w = wp;
        fc = fp;
        if (record) {
            w_out[static_cast<std::size_t>(n) + 1] = w;
        }
        if (std::abs(w.real()) + std::abs(w.imag()) > 1.0e150) {
            w *= 1.0e-150;
            wm *= 1.0e-150;
            if (record) {
                for (int m = 0; m <= n + 1; ++m) {
                    w_out[static_cast<std::size_t>(m)] *= 1.0e-150;
                }
            }
        }
    }
}

// tan(delta_l) from the boundary values, with the Bessel functions at k rmt.
cplx match(cplx k, double rmt, int l, cplx f, cplx g, std::span<const cplx> j, std::span<const cplx> y) {
    const cplx z = k * rmt;
    const cplx dj = sph_derivative(z, l, j[l], j[l + 1]);
    const cplx dy = sph_derivative(z, l, y[l], y[l + 1]);
    return tan_delta_from_boundary(k, f, g, j[l], y[l], dj, dy);
}

// tan(delta_l), l = 0..lmax, of a prepared grid at the energy E.
void tan_deltas(const PreparedGrid& pg, Ry energy, int lmax, std::span<cplx> out) {
    if (out.size() < static_cast<std::size_t>(lmax) + 1) {
        throw textio::InternalError("tan_deltas: output span too short");
    }
    const double rmt = pg.grid.r[pg.grid.r.size() - 2];
    const cplx k = wave_number(energy);
    std::vector<cplx> j(static_cast<std::size_t>(lmax) + 2);
    std::vector<cplx> y(static_cast<std::size_t>(lmax) + 2);
    sph_bessel(k * rmt, lmax + 1, j, y);
    for (int l = 0; l <= lmax; ++l) {
        cplx f;
        cplx g;
        boundary_values(pg.grid, pg.r_v0, pg.q, l, f, g);
        out[l] = match(k, rmt, l, f, g, j, y);
    }
}

}  // namespace

void tan_deltas(const TabulatedPotential& pot, Ry energy, int lmax, std::span<cplx> out) {
    tan_deltas(prepare(pot, energy), energy, lmax, out);
}

void tan_deltas(const Potential& pot, Ry energy, int lmax, std::span<cplx> out, const RadialGrid& grid) {
    tan_deltas(prepare(pot, energy, grid), energy, lmax, out);
}

void radial_table(const TabulatedPotential& pot, Ry energy, std::vector<cplx>& q) {
    if (pot.grid.size() < 6 || pot.v.size() != pot.grid.r.size()) {
        throw textio::InternalError("tabulated potential: grid and table do not agree");
    }
    q.resize(pot.v.size());
    for (std::size_t n = 0; n < q.size(); ++n) {
        q[n] = pot.grid.r[n] * pot.grid.r[n] * (pot.v[n] - energy.value());
    }
}

cplx regular_solution(const TabulatedPotential& pot, Ry energy, int l, std::span<cplx> u) {
    std::vector<cplx> q;
    radial_table(pot, energy, q);
    return regular_solution(pot, energy, l, u, q);
}

cplx regular_solution(const TabulatedPotential& pot, Ry energy, int l, std::span<cplx> u, std::span<const cplx> q) {
    if (u.size() < static_cast<std::size_t>(pot.steps()) + 1) {
        throw textio::InternalError("regular_solution: output span too short");
    }
    if (q.size() != pot.v.size()) {
        throw textio::InternalError("regular_solution: the table r^2 (V - E) does not fit the grid");
    }
    const cplx k = wave_number(energy);
    std::vector<cplx> j(static_cast<std::size_t>(l) + 2);
    std::vector<cplx> y(static_cast<std::size_t>(l) + 2);
    sph_bessel(k * pot.rmt(), l + 1, j, y);
    cplx f;
    cplx g;
    boundary_values(pot.grid, pot.r_v0.value(), q, l, f, g, u);
    const cplx tan_d = match(k, pot.rmt(), l, f, g, j, y);
    // R_l(rmt) = f on the integration scale; outside it is j_l - T y_l.
    const cplx scale = (j[l] - tan_d * y[l]) / f;
    for (int n = 0; n <= pot.steps(); ++n) {
        const auto i = static_cast<std::size_t>(n);
        u[i] *= scale * std::sqrt(pot.grid.r[i]);
    }
    return tan_d;
}

double phase_shift(const TabulatedPotential& pot, RealRy energy, int l) {
    if (!(energy.value() > 0.0) || l < 0) {
        throw textio::InternalError("phase_shift: needs a positive energy and l >= 0");
    }
    TabulatedPotential real = pot;
    for (auto& v : real.v) v = v.real();
    // In a real potential at a real energy the regular solution is real; its
    // scale does not change its nodes.
    std::vector<cplx> u(static_cast<std::size_t>(pot.steps()) + 1);
    const double tan_d = regular_solution(real, Ry(energy.value()), l, u).real();
    const double k = std::sqrt(energy.value());
    std::vector<cplx> j(static_cast<std::size_t>(l) + 2);
    std::vector<cplx> y(static_cast<std::size_t>(l) + 2);
    // Nodes of the regular solution in (0, rmt] on the grid, of j_l(x) in
    // (0, k rmt] on steps of pi/16 (its zeros lie about pi apart).
    int nodes_u = 0;
    for (int n = 1; n <= pot.steps(); ++n) {
        const auto i = static_cast<std::size_t>(n);
        if ((u[i].real() < 0.0) != (u[i - 1].real() < 0.0)) ++nodes_u;
    }
    int nodes_j = 0;
    const double xmax = k * pot.rmt();
    const int samples = 1 + static_cast<int>(std::ceil(xmax * 16.0 / pi));
    bool negative = false;  // j_l > 0 near the origin
    for (int n = 1; n <= samples; ++n) {
        sph_bessel(cplx(xmax * n / samples), l + 1, j, y);
        const bool neg = j[static_cast<std::size_t>(l)].real() < 0.0;
        if (neg != negative) ++nodes_j;
        negative = neg;
    }
    sph_bessel(cplx(k * pot.rmt()), l + 1, j, y);
    // Outside, R = M sin(psi + delta) with M sin(psi) = j_l, M cos(psi) = -y_l:
    // the remainders of psi and psi + delta modulo pi fix delta's fraction.
    double frac_j = std::atan2(j[static_cast<std::size_t>(l)].real(), -y[static_cast<std::size_t>(l)].real());
    if (frac_j < 0.0) frac_j += pi;
    double frac_u = std::fmod(frac_j + std::atan(tan_d), pi);
    if (frac_u < 0.0) frac_u += pi;
    return pi * (nodes_u - nodes_j) + frac_u - frac_j;
}

}  // namespace phaseshift
