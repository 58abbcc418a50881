// Electron-gas quantities, the ground-state LDA, Dirac-Hara exchange and the
// plasmon-pole correlation self-energy by direct quadrature.
#include "selfenergy/selfenergy.hpp"
#include "selfenergy/detail.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include "textio/errors.hpp"

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"

namespace selfenergy {

namespace {

using numerics::pi;

void check_momentum(double p) {
    if (!(p >= 0.0) || !std::isfinite(p))
        throw textio::InternalError("selfenergy: momentum must be finite and >= 0");
}

// ---- quadrature -----------------------------------------------------------

// Tanh-sinh rule on [-1, 1] with step h = 1/8, |t| <= 3: one half is kept,
// as the distance of each node from its end (1 - x, computed without
// cancellation) and its weight.
constexpr int ts_nodes = 25;  // t = 0, h, ..., 24 h

struct TanhSinh {
    std::array<double, ts_nodes> gap{};     // 1 - x_j
    std::array<double, ts_nodes> weight{};  // w_j
    TanhSinh() {
        const double h = 0.125;
        for (int j = 0; j < ts_nodes; ++j) {
            const double t = h * j;
            const double u = 0.5 * pi * std::sinh(t);
            const double e = std::exp(-2.0 * u);
            gap[j] = 2.0 * e / (1.0 + e);
            const double ch = std::cosh(u);
            weight[j] = h * 0.5 * pi * std::cosh(t) / (ch * ch);
        }
    }
};

const TanhSinh& tanh_sinh() {
    static const TanhSinh rule;
    return rule;
}

// Integral of f over [a, b]; f may have integrable (log) singularities or
// kinks at the ends. Nodes that round onto an end are skipped.
template <class F>
double integrate_ends(F&& f, double a, double b) {
    if (!(b > a)) return 0.0;
    const TanhSinh& r = tanh_sinh();
    const double half = 0.5 * (b - a);
    double sum = r.weight[0] * f(a + half);
    for (int j = 1; j < ts_nodes; ++j) {
        const double d = half * r.gap[j];
        const double lo = a + d;
        const double hi = b - d;
        if (lo > a) sum += r.weight[j] * f(lo);
        if (hi < b) sum += r.weight[j] * f(hi);
    }
    return sum * half;
}

// As integrate_ends, with [a, b] (a > 0) cut into pieces of ratio <= 8 so
// that an integrand varying on the scale of q itself is resolved everywhere.
template <class F>
double integrate_wide(F&& f, double a, double b) {
    if (!(a > 0.0)) return integrate_ends(f, a, b);
    double sum = 0.0;
    while (b > 8.0 * a) {
        sum += integrate_ends(f, a, 8.0 * a);
        a *= 8.0;
    }
    return sum + integrate_ends(f, a, b);
}

// 16-point Gauss-Legendre on [a, b], the nodes symmetric about the middle
// taken in pairs, innermost first.
constexpr int gauss_points = 16;

template <class F>
double gauss16(F&& f, double a, double b) {
    static const numerics::GaussLegendre rule = numerics::gauss_legendre(gauss_points);
    const double mid = 0.5 * (a + b);
    const double half = 0.5 * (b - a);
    double sum = 0.0;
    for (std::size_t j = gauss_points / 2; j-- > 0;)  // x_j > 0, from the smallest
        sum += rule.w[j] * (f(mid - half * rule.x[j]) + f(mid + half * rule.x[j]));
    return sum * half;
}

// Bisection to full precision of a sign change of f in [a, b].
template <class F>
double bisect(F&& f, double a, double b) {
    double fa = f(a);
    for (int it = 0; it < 200; ++it) {
        const double m = 0.5 * (a + b);
        if (m <= a || m >= b) break;
        const double fm = f(m);
        if ((fm < 0.0) == (fa < 0.0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return 0.5 * (a + b);
}

// Roots of f on [a, b]: sign changes on a sampling grid, plus pairs of roots
// about a sampled local maximum that is negative but rises above zero between
// the samples (tangency). At most max_roots are kept (in increasing order).
constexpr int scan_points = 96;
constexpr int max_roots = 8;

struct Roots {
    std::array<double, max_roots> r{};
    int count = 0;
    // Local maxima that stay below zero (near-tangencies: log|f| peaks there).
    std::array<double, max_roots> peak{};
    int peaks = 0;
    void add(double x) {
        if (count < max_roots) r[count++] = x;
    }
};

template <class F>
Roots find_roots(F&& f, double a, double b) {
    Roots out;
    if (!(b > a)) return out;
    std::array<double, scan_points + 1> fs{};
    const double step = (b - a) / scan_points;
    for (int i = 0; i <= scan_points; ++i) fs[i] = f(i == scan_points ? b : a + step * i);
    for (int i = 0; i < scan_points; ++i) {
        const double x0 = a + step * i;
        const double x1 = i + 1 == scan_points ? b : a + step * (i + 1);
        if ((fs[i] < 0.0) != (fs[i + 1] < 0.0)) {
            out.add(bisect(f, x0, x1));
            continue;
        }
        // Local maximum below zero at sample i (interior): look between the
        // neighbours for a positive maximum by golden-section search.
        if (i > 0 && fs[i] < 0.0 && fs[i] >= fs[i - 1] && fs[i] >= fs[i + 1]) {
            double lo = a + step * (i - 1);
            double hi = x1;
            const double g = 0.5 * (std::sqrt(5.0) - 1.0);
            double c = hi - g * (hi - lo);
            double d = lo + g * (hi - lo);
            double fc = f(c);
            double fd = f(d);
            for (int it = 0; it < 100 && hi - lo > 1e-15 * (std::abs(lo) + std::abs(hi)); ++it) {
                if (fc > fd) {
                    hi = d;
                    d = c;
                    fd = fc;
                    c = hi - g * (hi - lo);
                    fc = f(c);
                } else {
                    lo = c;
                    c = d;
                    fc = fd;
                    d = lo + g * (hi - lo);
                    fd = f(d);
                }
                if (std::max(fc, fd) >= 0.0) break;
            }
            const double xm = fc > fd ? c : d;
            if (f(xm) >= 0.0) {
                out.add(bisect(f, a + step * (i - 1), xm));
                out.add(bisect(f, xm, x1));
            } else if (out.peaks < max_roots) {
                out.peak[out.peaks++] = xm;
            }
        }
    }
    std::sort(out.r.begin(), out.r.begin() + out.count);
    return out;
}

// ---- the plasmon-pole model ----------------------------------------------

// The single-plasmon-pole dielectric function of the electron gas, with the
// dispersion w_q^2 = w_p^2 + (kF^2/3) q^2 + q^4/4, in the form of the
// Hedin-Lundqvist local self-energy (L. Hedin and B. I. Lundqvist, J. Phys. C
// 4, 2064 (1971)).
// The pole's squared frequency wp2 is w_p^2 = 4 pi n for the gas's own
// plasmon; the many-pole model puts other poles on the same Fermi sea.
struct Gas {
    double kf;
    double wp2;  // w_p^2 (the pole's w_0^2)
    double a;    // kF^2 / 3
    Gas(double fermi, double w0_squared) : kf(fermi), wp2(w0_squared), a(kf * kf / 3.0) {}
    double omega(double q) const {
        const double q2 = q * q;
        return std::sqrt(wp2 + a * q2 + 0.25 * q2 * q2);
    }
    // q >= 0 with omega(q) = w (w >= w_p).
    double q_of_omega(double w) const {
        const double d = w * w - wp2;
        if (d <= 0.0) return 0.0;
        return std::sqrt(2.0 * d / (std::sqrt(a * a + d) + a));
    }
};

// Momentum transfers where the energy-shell integrand of Sigma_c has kinks or
// log singularities, for momentum k: the Fermi-sphere boundaries |k - kF| and
// k + kF, the zeros of k q - q^2/2 - w_q (plasmon emission, collinear) and of
// k q + q^2/2 - w_q (its hole counterpart), and w_q = |E - E_F|.
struct Breaks {
    std::array<double, 4 * max_roots + 4> q{};
    int count = 0;
    void add(double x) {
        if (x > 0.0 && count < static_cast<int>(q.size())) q[count++] = x;
    }
};

}  // namespace

double wigner_seitz_radius(double n) { return std::cbrt(3.0 / (4.0 * pi * n)); }
double fermi_momentum(double n) { return std::cbrt(3.0 * pi * pi * n); }
double plasma_frequency(double n) { return std::sqrt(4.0 * pi * n); }

// ---- ground state ----------------------------------------------------------

namespace {
// Vosko-Wilk-Nusair correlation of the paramagnetic gas (S. H. Vosko, L. Wilk
// and M. Nusair, Can. J. Phys. 58, 1200 (1980)): their interpolation of the
// Ceperley-Alder energies, x = sqrt(r_s).
constexpr double vwn_a = 0.0310907;
constexpr double vwn_x0 = -0.10498;
constexpr double vwn_b = 3.72744;
constexpr double vwn_c = 12.9352;
// (3/4) (3/(2 pi))^(2/3): Slater exchange energy per electron times r_s.
const double slater = 0.75 * std::cbrt(9.0 / (4.0 * pi * pi));

double vwn_eps(double x) {
    const double q = std::sqrt(4.0 * vwn_c - vwn_b * vwn_b);
    const double big_x = x * x + vwn_b * x + vwn_c;
    const double big_x0 = vwn_x0 * vwn_x0 + vwn_b * vwn_x0 + vwn_c;
    const double at = std::atan(q / (2.0 * x + vwn_b));
    return vwn_a * (std::log(x * x / big_x) + 2.0 * vwn_b / q * at -
                    vwn_b * vwn_x0 / big_x0 *
                        (std::log((x - vwn_x0) * (x - vwn_x0) / big_x) +
                         2.0 * (vwn_b + 2.0 * vwn_x0) / q * at));
}

// d eps_c / dx.
double vwn_deps(double x) {
    const double big_x = x * x + vwn_b * x + vwn_c;
    const double big_x0 = vwn_x0 * vwn_x0 + vwn_b * vwn_x0 + vwn_c;
    const double dlx = (2.0 * x + vwn_b) / big_x;
    return vwn_a * (2.0 / x - dlx - vwn_b / big_x -
                    vwn_b * vwn_x0 / big_x0 *
                        (2.0 / (x - vwn_x0) - dlx - (vwn_b + 2.0 * vwn_x0) / big_x));
}
}  // namespace

double lda_exc(double n) {
    if (!(n > 0.0)) return 0.0;
    const double rs = wigner_seitz_radius(n);
    return -slater / rs + vwn_eps(std::sqrt(rs));
}

double lda_vxc(double n) {
    if (!(n > 0.0)) return 0.0;
    return detail::lda_vxc_rs(wigner_seitz_radius(n));
}

double detail::lda_vxc_rs(double rs) {
    const double x = std::sqrt(rs);
    // v = eps - (r_s/3) d eps/dr_s; exchange: (4/3) eps_x = -kF/pi.
    return -4.0 / 3.0 * slater / rs + vwn_eps(x) - x / 6.0 * vwn_deps(x);
}

// ---- Dirac-Hara ------------------------------------------------------------

double dirac_hara(double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    const double kf = fermi_momentum(n);
    const double x = p / kf;
    double f;
    if (x == 1.0) {
        f = 1.0;
    } else if (x < 1.0) {
        f = x == 0.0 ? 2.0 : 1.0 + (1.0 - x * x) * std::atanh(x) / x;
    } else if (x < 4.0) {
        f = 1.0 + (1.0 - x * x) * std::atanh(1.0 / x) / x;
    } else {
        // sum over m >= 1 of 2 y^(2m) / (4 m^2 - 1), y = 1/x (no cancellation)
        const double y2 = 1.0 / (x * x);
        double term = 1.0;
        f = 0.0;
        for (int m = 1; m <= 30; ++m) {
            term *= y2;
            f += 2.0 * term / (4.0 * m * m - 1.0);
        }
    }
    return -kf / pi * f;
}

// ---- plasmon-pole correlation ---------------------------------------------
// Hedin and Lundqvist, J. Phys. C 4, 2064 (1971): the correlation part of
// the GW self-energy of the plasmon-pole gas on the energy shell.

double plasmon_threshold(double n) {
    if (!(n > 0.0)) return 0.0;
    return detail::pole_threshold(fermi_momentum(n), 4.0 * pi * n);
}

double detail::pole_threshold(double kf, double w0_squared) {
    const Gas g(kf, w0_squared);
    // Emission is possible at k when some q has w_q <= min(kq - q^2/2, E - E_F);
    // the largest margin grows with k, so bisect on k.
    auto possible = [&](double k) {
        const double delta = 0.5 * (k * k - g.kf * g.kf);
        if (delta < std::sqrt(g.wp2)) return false;
        const double qmax = std::min(2.0 * k, g.q_of_omega(delta));
        auto phi = [&](double q) { return k * q - 0.5 * q * q - g.omega(q); };
        const Roots r = find_roots(phi, 0.0, qmax);
        if (r.count > 0) return true;
        return phi(qmax) >= 0.0;
    };
    double lo = g.kf;
    double hi = 2.0 * g.kf;
    while (!possible(hi)) {
        lo = hi;
        hi *= 2.0;
    }
    for (int it = 0; it < 100 && hi - lo > 1e-15 * hi; ++it) {
        const double m = 0.5 * (lo + hi);
        if (possible(m))
            hi = m;
        else
            lo = m;
    }
    return hi;
}

std::complex<double> hedin_lundqvist_correlation(double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    return detail::pole_correlation(fermi_momentum(n), 4.0 * pi * n, p);
}

std::complex<double> detail::pole_correlation(double fermi, double w0_squared, double p) {
    const Gas g(fermi, w0_squared);
    const double kf = g.kf;
    // Sigma_c is even in k; a tiny momentum stands in for k = 0 (error O(k^2)).
    const double k = std::max(p, 1e-7 * kf);
    const double delta = 0.5 * (k * k - kf * kf);
    const double lower = std::abs(k - kf);
    const double upper = k + kf;

    auto phi_p = [&](double q) { return k * q - 0.5 * q * q - g.omega(q); };
    auto phi_h = [&](double q) { return k * q + 0.5 * q * q - g.omega(q); };

    // Real part: after the angular integral,
    //   Re Sigma_c = w_p^2 / (2 pi k) * int_0^inf dq [L_p(q) + L_h(q)] / (q w_q),
    // L the logs of the particle (outside the Fermi sphere) and hole terms.
    auto integrand = [&](double q) {
        const double w = g.omega(q);
        const double s = 0.5 * q * q;
        const double kq = k * q;
        double l = 0.0;
        if (q < kf - k) {
            // k - q entirely inside the Fermi sphere: hole term only.
            const double den = w - s - kq;
            l = den > 0.0 ? std::log1p(2.0 * kq / den) : std::log((w - s + kq) / -den);
        } else if (q < lower || q > upper) {
            // entirely outside: particle term only
            const double z = 2.0 * kq / (s + w + kq);
            l = z < 1.0 ? std::log1p(-z) : std::log(std::abs(kq - s - w) / (kq + s + w));
        } else {
            l = std::log(std::abs(delta - w) / (kq + s + w)) +
                std::log((kq - s + w) / std::abs(delta + w));
        }
        // A node that rounds onto a log singularity carries no weight.
        if (!std::isfinite(l)) return 0.0;
        return l / (q * w);
    };

    Breaks b;
    b.add(lower);
    b.add(upper);
    const Roots rp = find_roots(phi_p, 0.0, 2.0 * k);
    for (int i = 0; i < rp.count; ++i) b.add(rp.r[i]);
    for (int i = 0; i < rp.peaks; ++i) b.add(rp.peak[i]);
    Roots rh;
    if (k < kf) {
        rh = find_roots(phi_h, 0.0, kf - k);
        for (int i = 0; i < rh.count; ++i) b.add(rh.r[i]);
        for (int i = 0; i < rh.peaks; ++i) b.add(rh.peak[i]);
    }
    const double wp = std::sqrt(g.wp2);
    const double q_delta = std::abs(delta) > wp ? g.q_of_omega(std::abs(delta)) : 0.0;
    b.add(q_delta);
    // Beyond q_far the integrand is smooth and falls like q^-4: q = q_far / t.
    const double q_far = 2.0 * (k + kf) + 4.0 * std::sqrt(wp);
    std::sort(b.q.begin(), b.q.begin() + b.count);
    double re = 0.0;
    double start = 0.0;
    for (int i = 0; i < b.count; ++i) {
        if (b.q[i] > start) {
            re += integrate_wide(integrand, start, b.q[i]);
            start = b.q[i];
        }
    }
    if (q_far > start) re += integrate_wide(integrand, start, q_far);
    const double qf = std::max(q_far, start);
    re += integrate_ends([&](double t) { return integrand(qf / t) * qf / (t * t); }, 0.0, 1.0);
    re *= g.wp2 / (2.0 * pi * k);

    // Imaginary part: -(w_p^2 / (2k)) int dq / (q w_q) over the q where the
    // electron can emit a plasmon (phi_p >= 0 and w_q <= E - E_F); smooth
    // integrand in ln q. The hole term contributes to the real part only: the
    // decay of a hole deep in the Fermi sea is no loss channel of a
    // photoelectron, which is an added electron above the Fermi level.
    double im = 0.0;
    if (delta > wp) {
        // phi_p < 0 at q = 0 and its roots alternate in sign.
        std::array<double, max_roots + 2> edge{};
        int m = 0;
        edge[m++] = 0.0;
        for (int i = 0; i < rp.count; ++i) edge[m++] = rp.r[i];
        edge[m++] = std::numeric_limits<double>::infinity();
        for (int i = 0; i + 1 < m; ++i) {
            const double lo = edge[i];
            const double hi = std::min(edge[i + 1], q_delta);
            if (!(hi > lo) || lo <= 0.0 || phi_p(0.5 * (lo + hi)) < 0.0) continue;
            // Pieces of at most one unit of ln q: the integrand turns from
            // 1/w_p to 2/q^2 over about one unit.
            const double y0 = std::log(lo);
            const double y1 = std::log(hi);
            const int pieces = 1 + static_cast<int>(y1 - y0);
            for (int j = 0; j < pieces; ++j)
                im += gauss16([&](double y) { return 1.0 / g.omega(std::exp(y)); },
                              y0 + (y1 - y0) * j / pieces, y0 + (y1 - y0) * (j + 1) / pieces);
        }
    }
    im *= -g.wp2 / (2.0 * k);
    return {re, im};
}

std::complex<double> sigma(Model m, double n, double p) {
    check_momentum(p);
    if (!(n > 0.0) || m == Model::ground_state) return 0.0;
    const double x = dirac_hara(n, p);
    if (m == Model::dirac_hara) return x;
    return x + hedin_lundqvist_correlation(n, p);
}

std::complex<double> photoelectron_vxc(Model m, double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    if (m == Model::ground_state) return lda_vxc(n);
    return lda_vxc(n) + (sigma(m, n, p) - sigma(m, n, fermi_momentum(n)));
}

double mean_free_path(double n, double p) {
    const double im = sigma(Model::hedin_lundqvist, n, p).imag();
    if (im >= 0.0) return std::numeric_limits<double>::infinity();
    return p / (2.0 * -im);
}

}  // namespace selfenergy
