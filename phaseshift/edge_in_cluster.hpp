// The photon energy of the edge for the absorber in the cluster: the core
// electron taken to the Fermi level, the final state screened by the cluster.
//
// By Janak's theorem the energy of moving x electrons from the core level c
// to the Fermi level grows as dE/dx = eps_F(x) - eps_c(x), so the excitation
// is the integral of that gap over x from 0 to 1. For the free absorber the
// same holds with its valence level v (where the hole configuration puts the
// electron) in place of eps_F, and there the integral is known exactly: the
// difference of the two atoms' total energies (FreeAtoms::excitation). The
// edge in the cluster is that plus the difference of the two integrals, both
// by the trapezoid of the initial (x = 0) and the final (x = 1) state:
//   free absorber: the ground-state atom and the atom with the whole hole;
//   cluster: the initial state the potential was built with (overlapped
//     atoms, or the self-consistent ground state) and, when the potential
//     takes the whole hole, its final state (with `scf yes`, screened by the
//     cluster); else the initial state with the absorber's own atom changed
//     as the free atom changes with the whole hole (the screening of the
//     atom's own valence shell).
// The rule's own error, the curvature of the gap in x, is mostly the
// intra-atomic relaxation of the absorber and drops out of the difference;
// what stays is the core level's shift in the cluster's potential (the
// neighbours, the charge transfer) and the screening by the cluster rather
// than by the atom's own valence shell.
//
// The levels are eigenvalues in one potential form for atom and cluster, the
// free atoms' own: the electrostatic potential of the density (free, or
// overlapped about the absorber, which in the self-consistent cluster
// reproduces its site density) plus the LDA v_xc of the density (with the
// relativistic electron gas's exchange for scalar-relativistic atoms), with
// the atoms' equation, on the free absorber's grid. In a free atom these are
// its own eigenvalues.
// No spin-orbit term: it moves a level alike in atom and cluster.
//
// Units: hartree atomic units.
#pragma once

#include <span>
#include <vector>

#include "atom/atom.hpp"
#include "muffintin/muffintin.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/settings.hpp"

namespace phaseshift {

struct EdgeInCluster {
    double atom_gap = 0.0;     // hartree: the free absorber's integral of eps_v - eps_c by the rule
    double cluster_gap = 0.0;  // hartree: the cluster's integral of eps_F - eps_c by the same rule
    double excitation = 0.0;   // hartree: FreeAtoms::excitation + cluster_gap - atom_gap
};

// Eigenvalue (hartree) of level n l in the potential of density `n` and
// electrostatic potential `vc` (nucleus -z/r included) on `grid`: vc plus the
// LDA v_xc(n) of the atoms of `kind`. Throws textio::CannotCompute when it is not bound.
double level_in(const numerics::LogGrid& grid, atom::Kind kind, int z, std::span<const double> vc,
                std::span<const double> n, int nq, int l, double guess);

// The edge of the cluster of s with its absorber (atom 1) in the atoms
// `ground` (initial state) and `final_state` (the potential's final state),
// at the Fermi level `fermi` (hartree, the potentials' scale); NaN in every
// field when the free absorber with the whole hole was not solved or a level
// is not bound.
EdgeInCluster edge_in_cluster(const Settings& s, const FreeAtoms& atoms, const AtomList& ground,
                              const AtomList& final_state, double fermi);

}  // namespace phaseshift
