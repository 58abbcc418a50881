// Spherical Bessel functions j_l and y_l of a complex argument.
//
// The model phase shifts are matched at the muffin-tin sphere to free
// solutions j_l(kr), y_l(kr) with a complex wave number k (damping), so the
// functions are needed off the real axis and up to high l.
#pragma once

#include <complex>
#include <span>

namespace phaseshift {

using cplx = std::complex<double>;

// Fills j[0..lmax] and y[0..lmax] with j_l(z) and y_l(z) (y_0(z) = -cos z / z).
// j is obtained by downward recurrence normalised to j_0 or j_1 (stable for
// every l), y by upward recurrence from y_0, y_1 (stable for y). z must be
// non-zero and both spans must hold lmax+1 values (textio::InternalError
// otherwise).
void sph_bessel(cplx z, int lmax, std::span<cplx> j, std::span<cplx> y);

// Derivatives with respect to z from the values up to l+1:
// f_l'(z) = (l/z) f_l(z) - f_{l+1}(z), valid for j and y alike.
inline cplx sph_derivative(cplx z, int l, cplx f_l, cplx f_lp1) {
    return (static_cast<double>(l) / z) * f_l - f_lp1;
}

}  // namespace phaseshift
