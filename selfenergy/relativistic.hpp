// Relativistic correction to the local-density exchange: the exchange energy
// of the homogeneous gas of Dirac electrons with the Coulomb and the
// transverse (magnetic and retarded) interaction, to first order in the
// interaction (A. H. MacDonald and S. H. Vosko, J. Phys. C 12, 2977 (1979)).
// Correlation keeps its non-relativistic form.
//
// With beta = kF / c (the Fermi momentum over the speed of light, kF =
// (3 pi^2 n)^(1/3)), eta = sqrt(1 + beta^2) and A = (beta eta - asinh beta) /
// beta^2, the exchange energy per electron is the Slater one times
//   Phi(beta) = 1 - (3/2) A^2
// (1 - (2/3) beta^2 for small beta, -1/2 for large: exchange weakens and at
// last changes sign). The potential d(n eps_x Phi)/dn, where beta grows with
// the density as n^(1/3) (d beta/dn = beta/(3n)), is the Slater potential
// (4/3) eps_x times
//   Phi + (beta/4) dPhi/dbeta = -1/2 + (3/2) asinh(beta) / (beta eta)
//                             = 1 - (3/2) beta A / eta
// (dA/dbeta = 2/eta - 2A/beta makes the A^2 terms cancel); 1 - beta^2 for
// small beta.
//
// Units: hartree atomic units (densities in electrons per bohr^3, energies in
// hartree); c is the speed of light in the same units (about 137.036).
#pragma once

namespace selfenergy {

// Phi(beta) and the potential factor Phi + (beta/4) dPhi/dbeta, for
// beta >= 0; accurate to rounding for small beta as well (both are computed
// as 1 minus a term of order beta^2 that is formed without cancellation).
double relativistic_exchange_factor(double beta);
double relativistic_exchange_potential_factor(double beta);

// lda_exc and lda_vxc (Slater + VWN) with the Slater exchange multiplied by
// Phi and by the potential factor above, for the speed of light c > 0.
// Both 0 for n <= 0.
double relativistic_lda_exc(double n, double c);
double relativistic_lda_vxc(double n, double c);

}  // namespace selfenergy
