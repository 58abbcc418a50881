/*
 * Each node is refined on its own by Newton steps on P_n, with one recurrence pass giving both the
 * value and the slope that the step divides by; the slope at the final node then sets the weight.
 */
#include "numerics/gauss_legendre.hpp"

#include <cmath>
#include <cstddef>

#include "numerics/constants.hpp"
#include "textio/errors.hpp"

namespace numerics {

namespace {

constexpr int max_newton = 100;
constexpr double node_tolerance = 1e-15;

// P_n(z) and P_n'(z) = n (z P_n - P_{n-1}) / (z^2 - 1), |z| < 1.
void legendre(int n, double z, double& p, double& dp) {
    double p0 = 1.0;
    double p1 = z;
    for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
    }
    p = p1;
    // p0 now holds P_{n-1}. For n = 1 the loop above does not run, and p0 = 1, p1 = z give dp = 1.
    dp = n * (z * p1 - p0) / (z * z - 1.0);
}

}  // namespace

GaussLegendre gauss_legendre(int n) {
    if (n < 1) throw textio::InternalError("gauss_legendre: a rule needs at least one node");
    GaussLegendre rule;
    rule.x.assign(static_cast<std::size_t>(n), 0.0);
    rule.w.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(pi * (i + 0.75) / (n + 0.5));
        double p = 0.0;
        double dp = 1.0;
        // The cap ends the search if rounding keeps the step at or above the tolerance; the last z
        // then stands.
        for (int it = 0; it < max_newton; ++it) {
            legendre(n, z, p, dp);
            const double dz = p / dp;
            z -= dz;
            if (std::abs(dz) < node_tolerance) break;
        }
        legendre(n, z, p, dp);  // the weight takes P_n' at the node itself
        rule.x[static_cast<std::size_t>(i)] = z;
        rule.w[static_cast<std::size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
    return rule;
}

}  // namespace numerics
