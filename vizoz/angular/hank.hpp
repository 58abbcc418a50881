// Polynomial factor of the outgoing spherical Hankel function.
#pragma once

#include <complex>

namespace vizoz {

// P_l(rho) = sum_(s=0..l) (l+s)! / (s! (l-s)!) (i / (2 rho))^s, so that
// i^(l+1) h_l^(1)(rho) = exp(i rho) / rho * P_l(rho). xl is l(l+1) formed by
// the caller. l <= 0 gives exactly 1. For l >= 1 a zero rho has no value:
// the routine throws std::domain_error rather than divide by it (the driver
// refuses coincident atoms and a zero wave number before any propagator is
// built, so this only fires on a programming error).
std::complex<float> hank(std::complex<float> rho, int l, float xl);

}  // namespace vizoz
