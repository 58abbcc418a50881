// Spherical harmonics at azimuth zero, Y_l^m(theta, 0), for one cosine.
#pragma once

#include <ostream>
#include <span>

namespace vizoz {

// Fills Y[l(l+1)+m] (0-based) for l = 0..L, m = -l..l with the complex
// spherical harmonics of the Condon-Shortley convention at azimuth 0:
//   Y_l^m = (-1)^m sqrt((2l+1)/(4 pi) (l-m)!/(l+m)!) (1-z^2)^(m/2) d^m P_l/dz^m,
//   Y_l^-m = (-1)^m Y_l^m (bit for bit).
// L above LLEG_ (100): two message lines, L is lowered to 100. z outside
// [-1, 1]: a warning line and z is set to +1 or -1. Both changes reach the
// caller. At z = +-1 every entry with m != 0 is exactly zero.
// The values come from the normalised three-term recurrences in l at fixed
// m, which keep the absolute error near 1e-13 up to l = 100.
// Y shorter than (L+1)^2 entries: std::invalid_argument.
void legendre(double& z, int& L, std::span<double> Y, std::ostream& out);

}  // namespace vizoz
