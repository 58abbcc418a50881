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
//     absorber exactly as the free atoms are (muffintin::overlap); the site
//     potential Vc + v_xc(n) on the site's grid, relative to V0; V0 the mean
//     electrostatic potential of the absorber's cell outside the spheres
//     plus v_xc of the mean density there (muffintin::interstitial).
//  3. Valence states by the Green function of the cluster within `radius` of
//     the absorber (every atom with its type's t-matrix; the scalar-
//     relativistic equation with `radial sr`, green.hpp), on a semicircle
//     from E_b to E_F: E_b halfway between the highest frozen core level of
//     the free atoms (levels below kCoreBelow) and the lower of the lowest
//     valence level and V0. The sites' valence densities in the spheres and
//     the cells' counts (Lloyd's formula split by site: the free electrons
//     of the cell's volume, the single site's Friedel sum on the real axis
//     less its levels below E_b, which must be the frozen core's, and the
//     multiple-scattering part on the contour).
//  4. Ground state: E_F where the cells, weighted by the atoms of each type
//     in the cluster, hold their nuclear charges, searched in every
//     iteration for the potential at hand: a Newton step with the densities
//     of states at E_F (a point on the real axis), then secant steps, each
//     extending the contour by a small semicircle (at a temperature, moving
//     the warm contour to the new E_F: contour.hpp, fermi_shift). The
//     cells' volumes: the absorber's Voronoi cell, scaled for the other
//     types by their ground-state Norman spheres (in a crystal of one
//     element every cell is the absorber's).
//  5. New atoms: inside the sphere of type t, rho_t gets the difference
//     between the Green function's density (plus the frozen core) and the
//     overlapped density, so that the overlap reproduces the site density;
//     what the cell holds beyond its sphere lies evenly in a shell from rmt
//     to the radius of the cell's volume (the uniform interstitial of a
//     muffin tin; nothing of the starting atoms survives). Mixed with the
//     atoms of the iterations before (Anderson, on the densities with the
//     grid's charge weights 4 pi r^3 dx) until the output density of no type
//     moves more than kScfTolerance electrons against its input (the
//     integral of |rho_out - rho_in|, so that no sphere's or cell's charge
//     changes by more).
//  6. Final state: the absorber's type starts from its ground-state atom
//     plus the free atoms' change with the core hole and relaxes alone, the
//     other types keep their ground-state atoms, E_F and V0 stay those of
//     the ground state (the screening charge comes from the metal's Fermi
//     sea), and the absorber's atom stays neutral (the metal screens the
//     hole completely): the screening its cell does not hold goes to the
//     neighbours, spread evenly over the spherical shell their cells fill.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

constexpr double kScfTolerance = 1.0e-3;  // electrons the output density moves against the input
constexpr int kScfMaxIterations = 120;
constexpr int kScfHistory = 8;            // iterations the Anderson mixer remembers
constexpr double kScfMixing = 0.05;       // share of the new density in a simple step
constexpr double kFermiStepLimit = 0.05;  // hartree, largest Newton step of E_F
constexpr double kFermiExcess = 1.0e-5;   // electrons per atom: the cells are neutral
constexpr int kFermiSearches = 8;         // steps of E_F per iteration, at most
constexpr int kFermiStepPoints = 6;       // points of the semicircle of one step (0 K)
constexpr int kFermiLinePoints = 4;       // points of the line of one step at a temperature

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
    // `start`, when not empty, gives per type the free atom whose density
    // starts the ground state instead of the type's ground-state atom (the
    // frozen core stays the ground state's).
    SelfConsistent(const Settings& s, const FreeAtoms& atoms, const std::vector<Site>& sites,
                   const std::vector<double>& rmt, double fermi_start,
                   std::span<const atom::Result* const> start = {});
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
