// Internal helpers of the selfenergy library shared by its sources.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "selfenergy/selfenergy.hpp"

namespace selfenergy::detail {

// k_F r_s = (9 pi / 4)^(1/3).
inline constexpr double kf_times_rs = 1.9191582926775128;

// lda_vxc of the density with Wigner-Seitz radius rs (rs > 0).
double lda_vxc_rs(double rs);

// One plasmon-like pole of squared frequency w0^2 on the Fermi sea of
// momentum kf: the correlation self-energy on the energy shell at momentum p
// (the hedin_lundqvist_correlation integrals with w_p^2 replaced by w0^2 in
// the weight and in w_q^2 = w0^2 + (kF^2/3) q^2 + q^4/4), and the momentum
// above which the electron can emit the pole's excitation. With
// w0^2 = 4 pi n these are hedin_lundqvist_correlation(n, p) and
// plasmon_threshold(n), bit for bit. kf > 0, w0^2 > 0, p >= 0.
std::complex<double> pole_correlation(double kf, double w0_squared, double p);
double pole_threshold(double kf, double w0_squared);

// The local momentum on any table T with vxc(n, p): the solve behind both
// local_momentum overloads (selfenergy.hpp, manypole.hpp).
template <class T>
Local solve_local_momentum(const T& t, double n, double energy, double vc) {
    constexpr int max_secant_steps = 60;
    const double avail = energy - vc;  // kinetic energy plus exchange-correlation
    const std::complex<double> v0 = t.vxc(n, 0.0);
    if (avail - v0.real() <= 0.0) return {0.0, v0};
    // F(p) = p^2/2 + Re vxc(n, p) - (E - Vc): F(0) < 0 here. Secant steps from
    // the guess with the Fermi-level potential (exact at E_F) and one
    // fixed-point step, kept inside the bracket of known signs (bisection
    // when a step leaves it).
    std::complex<double> v;
    auto f = [&](double p) {
        v = t.vxc(n, p);
        return 0.5 * p * p + v.real() - avail;
    };
    double lo = 0.0;
    double hi = std::numeric_limits<double>::infinity();
    auto narrow = [&](double p, double fp) {
        if (fp < 0.0)
            lo = std::max(lo, p);
        else
            hi = std::min(hi, p);
    };
    double pa = std::sqrt(2.0 * std::max(avail - lda_vxc(n), avail - v0.real()));
    double fa = f(pa);
    narrow(pa, fa);
    if (fa == 0.0) return {pa, v};
    double pb = std::sqrt(2.0 * std::max(avail - v.real(), 0.0));
    if (pb == pa) pb = pa * (1.0 + 1e-6) + 1e-12;
    double fb = f(pb);
    narrow(pb, fb);
    for (int it = 0; it < max_secant_steps && fb != 0.0; ++it) {
        double pc = pb - fb * (pb - pa) / (fb - fa);
        if (!(pc > lo && pc < hi)) {
            // Outside the bracket: bisect, or step outwards while unbounded.
            pc = std::isfinite(hi) ? 0.5 * (lo + hi) : 2.0 * std::max(pb, pa) + 1.0;
        }
        if (std::abs(pc - pb) <= 1e-14 * pc) break;
        pa = pb;
        fa = fb;
        pb = pc;
        fb = f(pb);
        narrow(pb, fb);
    }
    return {pb, v};  // v was evaluated at pb
}

}  // namespace selfenergy::detail
