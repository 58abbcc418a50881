// The charge-self-consistent muffin-tin potential of the cluster's centre,
// in the ground state and in the final state with the absorber's core hole.
//
// Units: hartree atomic units (bohr, hartree) for the atoms, the potentials
// and the Fermi level; the Green function inside (green.hpp, contour.hpp)
// works in rydberg relative to the muffin-tin zero.
//
// The recipe, each step in scf.cpp:
//  1. One spherical "atom" per type, density rho_t(r) on a log grid through
//     the type's muffin-tin radius out past the cluster, with its
//     electrostatic potential from Poisson's equation (nucleus Z_t; a net
//     charge q_t = Z_t - integral rho_t leaves its -q_t/r tail, so the
//     charge transfer's Madelung terms come with the superposition). The
//     free atoms start it.
//  2. Potential: the atoms overlapped about each type's site nearest the
//     absorber exactly as the free atoms are (muffintin::overlap); V0 and the
//     interstitial density from the absorber's cell (muffintin::interstitial);
//     site potential Vc + v_xc(n) on the site's grid, relative to V0.
//  3. Valence states by the Green function of the cluster within `radius` of
//     the absorber (every atom with its type's t-matrix), on a semicircle
//     from E_b to E_F: E_b halfway between the highest frozen core level of
//     the free atoms (levels below kCoreBelow) and the lower of the lowest
//     valence level and V0. The sites' valence densities in the spheres and
//     the cells' counts (Lloyd's formula split by site: the free electrons
//     of the cell's volume, the single site's Friedel sum on the real axis
//     less its levels below E_b, which must be the frozen core's, and the
//     multiple-scattering part on the contour).
//  4. Ground state: E_F where the cells, weighted by the atoms of each type
//     in the cluster, hold their nuclear charges: one Newton step per
//     iteration with the densities of states at E_F (from a point on the real
//     axis), densities and counts corrected to first order. The cells'
//     volumes: the absorber's Voronoi cell, scaled for the other types by
//     their ground-state Norman spheres (in a crystal of one element every
//     cell is the absorber's).
//  5. New atoms: inside the sphere of type t, rho_t gets the difference
//     between the Green function's density (plus the frozen core) and the
//     overlapped density, so that the overlap reproduces the site density;
//     outside, the tail of rho_t is scaled so that rho_t holds the cell's
//     electrons. Mixed with the atoms of the iteration before (Anderson, on
//     the charges 4 pi r^3 rho dx of the grid) until no site's sphere or cell
//     changes by more than kScfTolerance electrons.
//  6. Final state: the absorber's type starts from its final-state free atom
//     (core hole) and relaxes alone, the other types keep their ground-state
//     atoms, and E_F and V0 stay those of the ground state (the screening
//     charge comes from the metal's Fermi sea).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

constexpr double kCoreBelow = -1.5;       // hartree: free-atom levels below are frozen core
constexpr double kScfTolerance = 1.0e-3;  // electrons, largest change of a sphere's or cell's charge
constexpr int kScfMaxIterations = 60;
constexpr int kScfHistory = 6;            // iterations the Anderson mixer remembers
constexpr double kScfMixing = 0.1;        // share of the new density in a simple step
constexpr double kFermiStepLimit = 0.05;  // hartree, largest Newton step of E_F per iteration

// The self-consistent atoms of every type, ground and final state, for the
// rest of the generator as free atoms are (AtomList: one per atom of the
// cluster). Neither copied nor moved (the lists point into it).
class SelfConsistent {
public:
    // `sites`: per type its representative site with its muffin-tin radius;
    // `rmt`: every atom's; `fermi_start`: the first trial E_F (hartree).
    // Throws textio::CannotCompute when the iterations do not converge, the
    // contour's start does not separate the frozen core from the valence
    // states, or the cluster matrix is singular; textio::InputError (naming
    // the input's `scf` line) when the radius leaves out a type's site.
    SelfConsistent(const Settings& s, const FreeAtoms& atoms, const std::vector<Site>& sites,
                   const std::vector<double>& rmt, double fermi_start);
    ~SelfConsistent();
    SelfConsistent(const SelfConsistent&) = delete;
    SelfConsistent& operator=(const SelfConsistent&) = delete;

    AtomList ground;
    AtomList final_state;
    ScfReport report;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<muffintin::FreeAtom> ground_atoms_, final_atoms_;  // one per type
};

}  // namespace phaseshift
