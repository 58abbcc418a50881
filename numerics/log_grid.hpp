// The radial logarithmic grid of every physics room: r_n = r_first exp(n h),
// n = 0 .. size-1, evenly spaced in x = ln r with step h.
//
// Lengths in bohr. Each room's grid is one named constructor:
//   spanning(r_first, r_last, points)  points from r_first to r_last, the
//       last at r_last up to rounding (the free atom; the muffin-tin
//       profiles searched for Norman radii);
//   sphere(r_first, rmt, steps)  `steps` steps from r_first to the
//       muffin-tin radius, point `steps` at rmt exactly, and one point beyond
//       it, steps + 2 in all (the phase-shift generator: its Numerov
//       derivative at rmt uses the point beyond).
// A function tabulated on a grid is read between the points at the
// fractional index u = (ln r - ln r_first) / h.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace numerics {

struct LogGrid {
    double r_first = 0.0;   // bohr
    double h = 0.0;         // step in ln r
    std::vector<double> r;  // the points, bohr

    static LogGrid spanning(double r_first, double r_last, int points);
    static LogGrid sphere(double r_first, double rmt, int steps);

    int size() const { return static_cast<int>(r.size()); }
    // Integral over r of f(r) dr, f sampled at the points: the integral of
    // f r over x = ln r by the alternative extended Simpson rule, fourth
    // order, end weights 17/48, 59/48, 43/48, 49/48 (Press et al., Numerical
    // Recipes, 2nd ed., section 4.1). Needs at least 8 points.
    double integrate(std::span<const double> f) const;
    // The same rule for a complex f over the first f.size() points only
    // (8 to size()), from r_first to the point f.size() - 1: the inside of
    // a sphere grid, say, without its point beyond rmt.
    std::complex<double> integrate(std::span<const std::complex<double>> f) const;
};

}  // namespace numerics
