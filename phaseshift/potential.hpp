// Steps 2 and 3 of the overlapped potential: sites, muffin tins and the
// interstitial.
//
// Per atom type, the atom of that type nearest the absorber stands for the
// type: its own free atom plus the spherical averages of every other atom of
// the cluster (muffintin::overlap). Its Norman radius holds its nuclear
// charge; the muffin-tin radii are the Norman radii scaled by the one factor
// that makes the closest spheres touch, times the overlap factor. The
// interstitial of the absorber's cell, from the ground-state atoms, gives the
// muffin-tin zero V0 and the mean density.
//
// Units: hartree atomic units (bohr, hartree).
#pragma once

#include <vector>

#include "muffintin/muffintin.hpp"
#include "numerics/log_grid.hpp"
#include "phaseshift/radial.hpp"

namespace phaseshift {

constexpr double kRadialFirst = 1.0e-6;  // bohr, first point of the solver's grid
constexpr int kNormanPoints = 1500;      // log grid of the site profile for the Norman radius

using AtomList = std::vector<const muffintin::FreeAtom*>;  // one free atom per atom of the cluster

// One type's site: the solver grid and the overlapped profile on it.
struct Site {
    int z = 0;
    int atom = 0;  // index in the cluster
    double norman = 0.0;
    double rmt = 0.0;
    numerics::LogGrid grid;        // LogGrid::sphere(kRadialFirst, rmt, steps): steps + 2 points
    std::vector<double> vc, n;     // on the grid
    std::vector<double> vg;        // ground-state potential Vc + v_xc(n)
};

// Distance from the absorber (atom 1) to its nearest neighbour, bohr.
double nearest_neighbour(const muffintin::Cluster& cl);

// The grid on which a site's profile is searched for its Norman radius:
// kNormanPoints points from 1e-5 bohr to `nearest`.
numerics::LogGrid norman_grid(double nearest);

// Per type, its site nearest the absorber with its Norman radius in the
// overlapped atoms `atoms`, and the touching muffin-tin radii of every atom
// (times `overlap`) in Site::rmt. Throws textio::CannotCompute when no sphere
// within the nearest-neighbour distance holds a site's nuclear charge.
std::vector<Site> muffin_tin_sites(const muffintin::Cluster& cl, const AtomList& atoms, double overlap,
                                   std::vector<double>& rmt);

// Steps of the solver's log grid for a site up to the absolute energy emax
// (hartree): at least `minimum`, and enough that h sqrt(r^2 |V - E|) stays
// below kMaxPhaseStep (with 10% to spare), sampled on 2000 points.
int solver_steps(const muffintin::Cluster& cl, const AtomList& atoms, const Site& st, double emax, int minimum);

// The site's profile on its solver grid (steps from solver_steps): r, the
// electrostatic potential, the density (negative values cut to 0) and the
// ground-state potential Vc + v_xc(n).
void tabulate_site(const muffintin::Cluster& cl, const AtomList& atoms, double emax, int minimum_steps, Site& st);

// The interstitial of the absorber's cell with the atoms `atoms` and the
// muffin-tin radii. Throws textio::CannotCompute when the spheres leave none.
muffintin::Interstitial interstitial(const muffintin::Cluster& cl, const AtomList& atoms,
                                     const std::vector<double>& rmt);

}  // namespace phaseshift
