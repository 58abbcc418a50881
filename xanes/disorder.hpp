// Thermal disorder of the cluster's bonds in the correlated Debye model:
// the mean-square relative displacement of two atoms along their bond,
//
//   sigma2(R) = 3 hbar^2 / (2 mu kB theta) int_0^1 x coth(x theta / 2T)
//               [1 - sin(x kD R) / (x kD R)] dx,
//
// with theta the Debye temperature, T the temperature, mu the pair's reduced
// mass, kD = (6 pi^2 n)^(1/3) the Debye wave number of the atomic density n.
// (The Debye spectrum 9 w^2 / wD^3 of a crystal's modes, each mode moving
// the two atoms with the phase of its plane wave; a monatomic crystal's
// optical branch is not in it.) Far apart the pair moves independently:
// sigma2 -> 2 <u_x^2> of the two atoms; at T >> theta, 6 kB T / (M wD^2) for
// equal masses. Near neighbours move together and have less.
//
// Units: angstrom, kelvin, atomic mass units; sigma2 in angstrom^2.
#pragma once

#include <vector>

#include "structure/cluster.hpp"

namespace xanes {

// Pieces of the Gauss-Legendre rule of the integral over x in [0, 1].
constexpr int kDebyeQuadrature = 96;

struct DebyeModel {
    double theta = 0.0;        // K, Debye temperature
    double temperature = 0.0;  // K
    double density = 0.0;      // atoms per angstrom^3 of the crystal
};

// sigma2 of a pair at distance r (angstrom) with reduced mass mu (amu).
double correlated_debye_sigma2(const DebyeModel& model, double r, double mu);

// sigma2 of every pair (i, j), i < j, of the cluster's atoms in their order
// (1-2, 1-3, ..., 2-3, ...), masses from the X-ray data library (xraylib).
std::vector<double> pair_disorder(const DebyeModel& model, const structure::Cluster& cluster);

}  // namespace xanes
