// Internal helpers of the selfenergy library shared by its sources.
#pragma once

#include <complex>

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

}  // namespace selfenergy::detail
