// Four-point Lagrange interpolation on equally spaced nodes.
//
// A value between the nodes of a table with constant spacing is the cubic
// through the four nearest nodes (Abramowitz and Stegun, Handbook of
// Mathematical Functions, 25.2.13). Positions are fractional node indices
// u (node i at u = i, whatever the table's own variable); at t = u - first,
// with the nodes at t = 0, 1, 2, 3, the weights are
//   w0 = -(t-1)(t-2)(t-3)/6,  w1 = t(t-2)(t-3)/2,
//   w2 = -t(t-1)(t-3)/2,      w3 = t(t-1)(t-2)/6,
// exact for every cubic. The stencil is centred on u (first = floor(u) - 1,
// so that u lies between the middle two nodes) and kept inside the table;
// within one node of either end, or beyond it, the end stencil's cubic is
// used (extrapolated outside).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "textio/errors.hpp"

namespace numerics {

struct Lagrange4 {
    int first = 0;              // index of the first of the four nodes
    std::array<double, 4> w{};  // weights of nodes first .. first + 3

    // The interpolated value, sum of w[a] value_at(first + a) for a = 0..3 in
    // this order, from value_at's type zero (a real or complex table, read
    // through any index rule the caller's table has).
    template <class ValueAt>
    auto operator()(ValueAt&& value_at) const {
        decltype(value_at(0)) sum{};
        for (int a = 0; a < 4; ++a) sum += w[static_cast<std::size_t>(a)] * value_at(first + a);
        return sum;
    }
};

// The stencil at the fractional index u of the table of nodes lo..hi
// (hi - lo >= 3).
inline Lagrange4 lagrange4(double u, int lo, int hi) {
    if (hi - lo < 3) throw textio::InternalError("lagrange4: an interpolation table needs four nodes");
    Lagrange4 s;
    s.first = std::clamp(static_cast<int>(std::floor(u)) - 1, lo, hi - 3);
    const double t = u - s.first;
    const double d1 = t - 1.0;
    const double d2 = t - 2.0;
    const double d3 = t - 3.0;
    s.w[0] = -d1 * d2 * d3 / 6.0;
    s.w[1] = t * d2 * d3 / 2.0;
    s.w[2] = -t * d1 * d3 / 2.0;
    s.w[3] = t * d1 * d2 / 6.0;
    return s;
}

}  // namespace numerics
