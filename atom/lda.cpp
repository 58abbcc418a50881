// Exchange-correlation of the homogeneous electron gas: Slater exchange and
// the Vosko-Wilk-Nusair correlation (paramagnetic parametrisation), hartree.
#include <cmath>
#include <numbers>

#include "atom/atom.hpp"

namespace atom {

namespace {

constexpr double vwn_a = 0.0310907;
constexpr double vwn_x0 = -0.10498;
constexpr double vwn_b = 3.72744;
constexpr double vwn_c = 12.9352;

// Below this density the gas is taken as empty: exchange-correlation 0.
constexpr double smallest_density = 1e-30;

double wigner_seitz(double n) { return std::cbrt(3.0 / (4.0 * std::numbers::pi * n)); }

struct Vwn {
    double eps;       // correlation energy per electron
    double deps_dx;   // its derivative with respect to x = sqrt(r_s)
};

Vwn vwn(double x) {
    const double q = std::sqrt(4.0 * vwn_c - vwn_b * vwn_b);
    const double big_x = x * x + vwn_b * x + vwn_c;
    const double big_x0 = vwn_x0 * vwn_x0 + vwn_b * vwn_x0 + vwn_c;
    const double t = 2.0 * x + vwn_b;
    const double at = std::atan(q / t);
    const double f = vwn_b * vwn_x0 / big_x0;
    const double eps = vwn_a * (std::log(x * x / big_x) + 2.0 * vwn_b / q * at -
                                f * (std::log((x - vwn_x0) * (x - vwn_x0) / big_x) +
                                     2.0 * (vwn_b + 2.0 * vwn_x0) / q * at));
    const double datan = -4.0 / (t * t + q * q);  // d/dx of (2/q) atan(q/t), over b
    const double deps = vwn_a * (2.0 / x - t / big_x + vwn_b * datan -
                                 f * (2.0 / (x - vwn_x0) - t / big_x + (vwn_b + 2.0 * vwn_x0) * datan));
    return {eps, deps};
}

constexpr double slater = 0.4581652932831429;  // (3/4) (9/(4 pi^2))^(1/3)

}  // namespace

double lda_exc(double n) {
    if (!(n > smallest_density)) return 0.0;
    const double rs = wigner_seitz(n);
    return -slater / rs + vwn(std::sqrt(rs)).eps;
}

double lda_vxc(double n) {
    if (!(n > smallest_density)) return 0.0;
    const double rs = wigner_seitz(n);
    const double x = std::sqrt(rs);
    const Vwn c = vwn(x);
    return -4.0 / 3.0 * slater / rs + c.eps - x / 6.0 * c.deps_dx;
}

}  // namespace atom
