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
//
// At an electronic temperature T the states are filled by the Fermi
// function f(E) = 1/(exp((E - mu)/kT) + 1) instead, and the integral of f q
// over the real axis from the bottom needs no point near the real axis:
// closed above by the line Im E = Gamma = 2 N pi kT (where f(x + i Gamma)
// = f(x)), it encloses the N Matsubara poles z_n = mu + i (2n - 1) pi kT of
// f, each of residue -kT, so that
//   integral f q dE = integral_C q dz + (pi^2/6) (kT)^2 q'(mu + i Gamma)
//                     - 2 pi i kT sum_n q(z_n),
// C any path from the bottom to mu + i Gamma in the upper half plane (f = 1
// there up to exp(-(mu - bottom)/kT)), and the line from mu + i Gamma on by
// Sommerfeld's expansion (its next term, (7 pi^4/360) (kT)^4 times the third
// derivative, is of relative order (kT/Gamma)^2 to the first: q is smooth on
// the line, its singularities lie on or below the real axis). C is the arc
// of the circle through both ends centred on the real axis, Gauss-Legendre
// in its angle; q' comes from the polynomial through the arc's values.
#pragma once

#include <memory>
#include <span>
#include <utility>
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

// The contour at temperature kT > 0 (Ry) for the Fermi level mu > bottom:
// `arc` points on C, then the `poles` Matsubara points, the lowest first.
std::vector<ContourPoint> fermi_contour(double bottom, double mu, double kt, int arc, int poles);

// What moving the Fermi level of that contour from `from` to `to` adds to
// its sums, when the poles at `from` are taken away apart (the caller holds
// their sums): the line Im E = Gamma from from + i Gamma to to + i Gamma
// (`line` Gauss-Legendre points; C then ends at to + i Gamma), the change of
// the Sommerfeld term (q' at both ends from the polynomial through the
// line's values), and the `poles` Matsubara points of `to` (the lowest
// first, after the line's points). The sums are those of fermi_contour(bottom,
// to, ...) up to the quadrature of the line, where q is smooth.
std::vector<ContourPoint> fermi_shift(double from, double to, double kt, int line, int poles);

// The real-axis counterpart: the integral of f(E) N'(E) from far below mu,
// for a count N(E) smooth on the scale of kT, is N(mu) + (pi^2/6) (kT)^2
// N''(mu) to the same order; the second derivative by the central
// difference of the counts at mu -+ kSommerfeldStep kT.
constexpr double kSommerfeldStep = 2.0;
double sommerfeld(double at_mu, double below, double above);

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
// `work`, when given, keeps the threads' storage from one call to the next
// (a pass of the self-consistency sums several contours and lines), for one
// Gaunt table (its propagators hold it); it holds no result, so the sums do
// not depend on it.
struct ValenceWork {
    std::vector<std::unique_ptr<std::pair<Propagator, EnergyWork>>> threads;
    std::vector<EnergyTerms> terms;  // per point
};
Valence integrate_valence(const GreenCluster& cl, const Gaunt& gaunt, std::span<const TabulatedPotential> pots,
                          std::span<const ContourPoint> points, int threads, ValenceWork* work = nullptr);

}  // namespace phaseshift
