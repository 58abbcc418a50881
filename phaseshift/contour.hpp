// The complex-energy contour of the valence states and what it integrates:
// the spherical valence density of each type's sphere, its share of each l,
// and the states each type's cell holds relative to free space (Lloyd).
//
// Units: rydberg above the muffin-tin zero; densities are electrons (both
// spins) per bohr of radius, sigma(r) = 4 pi r^2 n(r).
//
// The Green function is analytic in the upper half plane, so the integral of
// the valence states from a real energy below the band (above the frozen
// core levels) to the Fermi level runs along a semicircle above the real
// axis, where it is smooth:
//   E(theta) = c + rho exp(i theta), c and rho the centre and radius of
//   [bottom, top], theta from pi to 0;
//   integral f dE = sum_p w_p f(E_p), Gauss-Legendre nodes in theta (they
//   crowd towards both ends, where the contour meets the real axis).
// Each quantity Q is -(2/pi) Im sum_p w_p q(E_p) (green.hpp gives q).
#pragma once

#include <span>
#include <vector>

#include "phaseshift/green.hpp"

namespace phaseshift {

struct ContourPoint {
    cplx energy;  // Ry
    cplx weight;  // dE times the quadrature weight
};

// `points` Gauss-Legendre points on the upper semicircle from `bottom` to
// `top` (real, bottom < top).
std::vector<ContourPoint> semicircle(double bottom, double top, int points);

// Sums of -(2/pi) Im w q over the points, for every type of the cluster.
struct Valence {
    std::vector<std::vector<double>> sigma;  // [type][n], electrons per bohr on the site's grid
    std::vector<double> sphere_l;            // [type * (kGreenLmax+1) + l], electrons in the sphere
    std::vector<double> count_l;             // [type * (kGreenLmax+1) + l], multiple-scattering part of the cell's count
    std::vector<double> single_l;            // [type * (kGreenLmax+1) + l], single site's (real energies only)

    double sphere(int type) const;  // summed over l
    double count(int type) const;   // multiple-scattering part, summed over l
};

// The contour sums for the types' site potentials `pots` (rydberg relative
// to the muffin-tin zero). Points are shared among `threads` threads (at
// least 1); every point is computed on its own and the sums run in the
// order of the points, so the result does not depend on the thread count.
// A single point of weight 1 at a real energy gives the densities of
// states there (per rydberg).
Valence integrate_valence(const GreenCluster& cl, const Gaunt& gaunt, std::span<const TabulatedPotential> pots,
                          std::span<const ContourPoint> points, int threads);

}  // namespace phaseshift
