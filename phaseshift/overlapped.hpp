// Phase shifts and cross-sections of the deck's cluster in the muffin-tin
// potential of overlapped self-consistent atoms, with the photoelectron's
// energy-dependent exchange-correlation.
//
// Units: the atoms, the potential and the self-energy are in hartree atomic
// units; what goes into the tables (and the files) is in rydberg: energies
// E = 2 (E_abs - V0) above the muffin-tin zero V0, complex k^2 = 2 (E_abs +
// i Gamma/2 - V_int(E_abs)) with V_int the interstitial potential at that
// energy, potentials 2 (V - V_int): numerics::rydberg_from_hartree makes
// each. Lengths in bohr; eV = 27.2116 x hartree, the cluster program's
// conversion (numerics::cluster::hartree_ev).
//
// The recipe (README.md has the physics), one file per step:
//  1. free atoms (atoms.hpp): every type's ground state, the absorber's final
//     state, the core orbital of the edge;
//  2. sites and muffin tins (potential.hpp): per type the site nearest the
//     absorber, overlapped; Norman radii; touching spheres;
//  3. interstitial and Fermi level (potential.hpp, fermi.hpp): V0 and the
//     mean density from the ground-state atoms; E_F where the ground-state
//     cells are neutral, or of the interstitial electron gas;
//  3a. with `scf yes`, the charge-self-consistent atoms (scf.hpp) in the same
//     muffin tins: V0, E_F and the interstitial of their ground state, the
//     sites of their final state;
//  4. photoelectron potential (photoelectron.hpp): V(r, E) with the local
//     self-energy at the quasi-particle's momentum;
//  5. scattering (scattering.hpp): phase shifts of every (energy, type), the
//     absorber's channel factors and dipole cross-section (dipole.hpp) with
//     the occupation step.
#pragma once

#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

// Everything the two files hold, and the report's numbers (Tables::muffin).
// Throws textio::InputError naming the input line for a mesh that starts at
// or below the muffin-tin zero (or an `scf` radius that leaves out a type's
// site), and textio::CannotCompute when an atom does not solve, the spheres
// leave no interstitial or the self-consistency does not converge.
Tables compute_overlapped(const Settings& s);

}  // namespace phaseshift
