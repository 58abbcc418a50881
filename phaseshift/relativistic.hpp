// The scalar-relativistic radial equation of the valence and continuum
// states, in the form the Numerov solver of radial.hpp takes.
//
// The free atoms are scalar-relativistic (atom/), and so is their potential:
// solving the valence and photoelectron states in it with the
// non-relativistic equation leaves out the mass-velocity and Darwin terms,
// which for a heavy element lower the s and p states by electronvolts
// against the d states. The equation without spin-orbit coupling (Koelling
// and Harmon, J. Phys. C 10, 3107 (1977)), for P = r R in hartree units,
//   P'' = (M'/M) (P' - P/r) + [l(l+1)/r^2 + 2M (V - E)] P,
//   M(r) = 1 + (E - V(r)) / (2 c^2),
// becomes with P = sqrt(M) phi a Schroedinger equation for phi,
//   phi'' = [l(l+1)/r^2 + U] phi,
//   U = 2M (V - E) - M'/(M r) - M''/(2M) + 3 M'^2/(4 M^2),
// so that the same Numerov integration, node count and matching give its
// phase shifts. At the muffin-tin radius M differs from 1 by the kinetic
// energy over 2 c^2 (below 1e-4 for tens of eV) and M' by V'/(2 c^2): phi
// joins the free waves of the interstitial (k^2 = E, as the cluster program
// propagates them) as P does, within that. For l = 0 the equation is the
// Dirac equation of the j = 1/2 level; for l > 0 it is the j-average.
//
// Units: the tables of radial.hpp, rydberg (V and E relative to the zero of
// the interstitial), bohr; c = numerics::speed_of_light_au in hartree atomic
// units (the atoms' value). Complex V and E (self-energy, broadening) give a complex M.
#pragma once

#include "phaseshift/radial.hpp"

namespace phaseshift {

// Fills `out` with the table whose potential V_eff gives V_eff - E = U (Ry,
// at the energy E in Ry) on the grid of `pot` (every point, the one beyond
// the sphere too); `out` keeps its storage from call to call. V' and V''
// are those of the nucleus's r_v0 / r in closed form plus those of the rest,
// V - r_v0 / r, by second-order differences on the log grid (one-sided at
// the ends). Throws
// std::invalid_argument for a table whose size does not match its grid.
// When `weight` is not empty (one value per point) it receives
// -dU/dE = 1 - dV_eff/dE, the weight of phi^2 in the energy derivative of
// the logarithmic derivative at rmt: d/dE (u'/u) = -int weight u^2 dr / u^2.
// Its leading part is 1 + (E - V) / (2 c^2) (hartree), the relativistic
// normalisation.
void scalar_relativistic(const TabulatedPotential& pot, Ry energy, TabulatedPotential& out,
                         std::span<cplx> weight = {});

// The table whose Numerov equation a site's states solve at the energy E
// (Ry): `pot` itself, or with `relativistic` its scalar-relativistic form
// above, built in `scratch` (returned then; valid until its next use).
// `weight`, when not empty, receives the equation's weight above (1 for the
// potential itself).
const TabulatedPotential& radial_equation(const TabulatedPotential& pot, Ry energy, bool relativistic,
                                          TabulatedPotential& scratch, std::span<cplx> weight = {});

// sqrt(M) where the potential is v (Ry) at the energy E (Ry): the large
// component is P = sqrt(M) phi.
cplx large_component_factor(cplx v, Ry energy);

}  // namespace phaseshift
