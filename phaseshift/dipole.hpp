// Atomic photoabsorption cross-section of one final-state channel from the
// dipole matrix element between a core orbital and the regular solution of
// the radial equation in a tabulated muffin-tin potential.
//
// sigma_l = (4 pi^2 alpha a0^2 / 3) * N / (2 lc + 1) * omega * l_> * |M_l|^2,
// M_l = integral P_c(r) r P_El(r) dr, l_> = max(l, lc), omega the photon
// energy (hartree), N the electrons of the core level, P_El = r R_l the
// continuum function normalised per hartree: outside the sphere
// R_l = sqrt(2k/pi) (cos delta_l j_l(kr) - sin delta_l y_l(kr)).
// The matrix element is taken inside the sphere (the core orbital must be
// negligible beyond it).
#pragma once

#include <functional>

#include "phaseshift/radial.hpp"

namespace phaseshift {

// alpha and a0^2 (Mbarn) of the formula: numerics::codata (CODATA 2014).

struct DipoleChannel {
    double sigma = 0.0;  // Mbarn
    cplx tan_delta;      // of the potential used
};

// `pot` must be real (the imaginary parts are ignored); `energy` (above the
// muffin-tin zero, real) gives k^2. `core(r)` is P_c(r), normalised.
// `relativistic`: the continuum function solves the scalar-relativistic
// equation (relativistic.hpp) and P_El is its large component.
DipoleChannel dipole_cross_section(const TabulatedPotential& pot, RealRy energy, int l, int lcore,
                                   double electrons, double omega, const std::function<double(double)>& core,
                                   bool relativistic = false);

// Occupation step of the edge, broadened by a Lorentzian of full width
// `width` (same unit as e): 1/2 + atan(2 e / width) / pi; a sharp step for
// width 0. `e` is the energy above the Fermi level.
double occupation_step(double e, double width);

}  // namespace phaseshift
