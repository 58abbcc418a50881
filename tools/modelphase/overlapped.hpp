// Phase shifts and cross-sections of the deck's cluster in the muffin-tin
// potential of overlapped self-consistent atoms, with the photoelectron's
// energy-dependent exchange-correlation.
//
// Units: the atoms, the potential and the self-energy are in hartree atomic
// units; what goes into the tables (and the files) is in rydberg: energies
// E = 2 (E_abs - V0) above the muffin-tin zero V0, complex k^2 = 2 (E_abs +
// i Gamma/2 - V_int(E_abs)) with V_int the interstitial potential at that
// energy, potentials 2 (V - V_int). Lengths in bohr; eV = 27.2116 x hartree.
//
// Steps (see README.md for the physics):
//  1. Free atoms from the atom library: the ground state of every type's Z
//     and the absorber's final state (core hole: one electron moved from the
//     core level to the valence shell the next element fills; or Z+1; or none).
//  2. Per type, the site nearest the absorber: own atom plus the spherical
//     averages of all other atoms; Norman radius; touching muffin tins.
//  3. Interstitial of the absorber's cell from the ground-state atoms: V0,
//     mean density, r_s, the electron gas's V0 + kF^2/2; the Fermi level at
//     which the ground-state cells are neutral (fermi.hpp), used by default.
//  4. Per energy and type: V(r, E) = Vc(r) + v_xc(n) + Sigma(n, p) - Sigma(n, kF),
//     p the local momentum of the gas's quasi-particle at E - E_F; phase shifts l = 0..lmax; for the absorber the
//     channel factors exp(2 i delta_l) and the dipole cross-section.
#pragma once

#include "selfenergy/selfenergy.hpp"
#include "tools/modelphase/model.hpp"

namespace modelphase {

// Everything the two files hold, and the report's numbers (Tables::muffin).
// Throws textio::InputError naming the input line for a mesh that starts at
// or below the muffin-tin zero, and std::runtime_error when an atom does not
// solve.
Tables compute_overlapped(const Settings& s);

// Exchange-correlation of the photoelectron at `above` hartree above the
// Fermi level where the density is n: v_xc(n) + Sigma(n, p) - Sigma(n, kF)
// with the local momentum of the gas's quasi-particle,
// p^2/2 = above + kF^2/2 - Re[Sigma(n, p) - Sigma(n, kF)], so that at the
// Fermi level (above = 0) it is the ground-state v_xc(n) everywhere.
cplx photoelectron_xc(const selfenergy::Table& table, double n, double above);

// Occupation step of the edge, broadened by a Lorentzian of full width
// `width` (same unit as e): 1/2 + atan(2 e / width) / pi; a sharp step for
// width 0. `e` is the energy above the Fermi level.
double occupation_step(double e, double width);

}  // namespace modelphase
