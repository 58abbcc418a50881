/*
 * Both constructors fill their points through one helper and differ in how many steps span the
 * range and whether a point lies beyond it. Both integrals share one weighted sum, where dr = r dx
 * puts a factor r on each sample and h on the total.
 */
#include "numerics/log_grid.hpp"

#include <cmath>
#include <cstddef>

#include "textio/errors.hpp"

namespace numerics {

namespace {

// `points` points r_first exp(n h).
LogGrid make(double r_first, double h, std::size_t points) {
    LogGrid g;
    g.r_first = r_first;
    g.h = h;
    g.r.resize(points);
    for (std::size_t n = 0; n < points; ++n) g.r[n] = r_first * std::exp(static_cast<double>(n) * h);
    return g;
}

// The alternative extended Simpson rule of f r over x = ln r, points 0..n-1.
template <class T>
T simpson(const LogGrid& g, std::span<const T> f, std::size_t n) {
    constexpr double ends[4] = {17.0 / 48.0, 59.0 / 48.0, 43.0 / 48.0, 49.0 / 48.0};
    T s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double w = 1.0;
        // At n = 8 the two end runs just meet, points 0..3 and 4..7, and no weight is 1.
        if (i < 4) w = ends[i];
        else if (n - 1 - i < 4) w = ends[n - 1 - i];
        s += w * f[i] * g.r[i];
    }
    return s * g.h;
}

}  // namespace

LogGrid LogGrid::spanning(double r_first, double r_last, int points) {
    // The negated comparisons also refuse a NaN radius.
    if (!(r_first > 0.0) || !(r_last > r_first) || points < 2) {
        throw textio::InternalError("LogGrid::spanning: needs 0 < r_first < r_last and two points");
    }
    return make(r_first, std::log(r_last / r_first) / (points - 1), static_cast<std::size_t>(points));
}

LogGrid LogGrid::sphere(double r_first, double rmt, int steps) {
    if (!(r_first > 0.0) || !(rmt > r_first) || steps < 1) {
        throw textio::InternalError("LogGrid::sphere: needs 0 < r_first < rmt and a step");
    }
    // With r_first = 1, rmt = 4 and steps = 2, h = ln 2 and the points are 1, 2, 4, 8.
    LogGrid g = make(r_first, std::log(rmt / r_first) / steps, static_cast<std::size_t>(steps) + 2);
    // Overwrites the exp(log) result, which may miss rmt by rounding.
    g.r[static_cast<std::size_t>(steps)] = rmt;
    return g;
}

double LogGrid::integrate(std::span<const double> f) const { return simpson(*this, f, r.size()); }

std::complex<double> LogGrid::integrate(std::span<const std::complex<double>> f) const {
    if (f.size() < 8 || f.size() > r.size()) {
        throw textio::InternalError("LogGrid::integrate: needs 8 to size() points");
    }
    return simpson(*this, f, f.size());
}

}  // namespace numerics
