// The lifetime convolution of the spectrum of the unoccupied states: closed
// forms (a flat continuum gives the arctangent step, wherever E_F falls
// between points), a brute-force integral for a sloped spectrum, the sharp
// limit, and the fault it removes: a resonance of occupied states does not
// reach the region below the edge, where the broadened step lets it in.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "xanes/lifetime.hpp"

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> mesh(double first, double last, int n) {
    std::vector<double> e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) e[static_cast<std::size_t>(i)] = first + (last - first) * i / (n - 1);
    return e;
}

double lorentzian_step(double e, double fermi, double width) { return 0.5 + std::atan(2.0 * (e - fermi) / width) / kPi; }

}  // namespace

// A flat spectrum above E_F, held beyond the mesh, convolves to the
// broadened step exactly; what lies below E_F does not count.
TEST(LifetimeConvolution, FlatContinuumGivesTheArctangentStep) {
    struct Case {
        double fermi, width;
    };
    const Case cases[] = {{0.0, 5.4}, {0.37, 5.4}, {-2.11, 1.5}, {3.05, 0.3}};
    const auto e = mesh(-10.0, 40.0, 61);  // 0.83 eV apart
    for (const Case& c : cases) {
        std::vector<double> mu(e.size());
        for (std::size_t i = 0; i < e.size(); ++i) mu[i] = e[i] < c.fermi - 1.0 ? 7.0 * (1.0 + e[i] * e[i]) : 2.5;
        const auto out = xanes::convolve_unoccupied(e, mu, c.fermi, c.width);
        for (std::size_t i = 0; i < e.size(); ++i) {
            EXPECT_NEAR(out[i], 2.5 * lorentzian_step(e[i], c.fermi, c.width), 1e-12)
                << "E_F " << c.fermi << " width " << c.width << " E " << e[i];
        }
    }
}

// A sloped, curved spectrum on a coarse mesh against the integral of its
// piecewise-linear interpolant by a fine midpoint rule (the tail beyond the
// mesh, at the last value, in closed form).
TEST(LifetimeConvolution, AgreesWithBruteForceIntegral) {
    const auto e = mesh(-5.0, 30.0, 15);  // 2.5 eV apart, wider than half the width
    std::vector<double> mu(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) mu[i] = 1.0 + 0.5 * std::sin(0.4 * e[i]) + 0.02 * e[i];
    const double fermi = 1.3, width = 4.0, g = 0.5 * width;
    const auto out = xanes::convolve_unoccupied(e, mu, fermi, width);
    auto interp = [&](double x) {
        std::size_t j = 1;
        while (j + 1 < e.size() && e[j] < x) ++j;
        return mu[j - 1] + (x - e[j - 1]) / (e[j] - e[j - 1]) * (mu[j] - mu[j - 1]);
    };
    for (std::size_t i = 0; i < e.size(); i += 2) {
        const int n = 200000;
        const double dx = (e.back() - fermi) / n;
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double x = fermi + (k + 0.5) * dx;
            const double u = x - e[i];
            sum += interp(x) * g / kPi / (u * u + g * g) * dx;
        }
        sum += mu.back() * (0.5 - std::atan((e.back() - e[i]) / g) / kPi);
        EXPECT_NEAR(out[i], sum, 1e-8) << "E " << e[i];
    }
}

// Width 0: the spectrum itself above E_F, nothing below, half at E_F.
TEST(LifetimeConvolution, SharpLimitAndRefusals) {
    const std::vector<double> e{-2.0, -1.0, 0.0, 1.0, 2.0};
    const std::vector<double> mu{5.0, 5.0, 4.0, 3.0, 2.0};
    const auto out = xanes::convolve_unoccupied(e, mu, 0.0, 0.0);
    const std::vector<double> want{0.0, 0.0, 2.0, 3.0, 2.0};
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_DOUBLE_EQ(out[i], want[i]) << i;
    // E_F below the mesh: all of it counts.
    EXPECT_DOUBLE_EQ(xanes::convolve_unoccupied(e, mu, -3.0, 0.0).front(), 5.0);
    EXPECT_THROW(xanes::convolve_unoccupied(e, mu, 0.0, -1.0), std::invalid_argument);
    EXPECT_THROW(xanes::convolve_unoccupied(std::vector<double>{1.0}, std::vector<double>{1.0}, 0.0, 1.0),
                 std::invalid_argument);
    EXPECT_THROW(xanes::convolve_unoccupied(e, std::vector<double>{1.0, 2.0}, 0.0, 1.0), std::invalid_argument);
}

// A narrow resonance of occupied states 5 eV below E_F, ten times the
// continuum, with the core-hole width of a 5d L3 edge. The broadened step
// times the spectrum lets 16% of it through below the edge, higher than the
// continuum itself: no edge step. The convolution of the unoccupied states
// gives the edge as if the resonance were not there (its own tail above E_F
// adds at most 0.003).
TEST(LifetimeConvolution, OccupiedResonanceStaysOutOfTheEdge) {
    const auto e = mesh(-12.0, 40.0, 209);  // 0.25 eV apart
    const double width = 5.4, fermi = 0.0;
    std::vector<double> continuum(e.size(), 1.0), with(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        const double u = e[i] + 5.0;
        with[i] = 1.0 + 10.0 * 0.01 / (u * u + 0.01);  // half width 0.1 eV
    }
    const std::size_t below = 28;  // E_F - 5 eV
    ASSERT_DOUBLE_EQ(e[below], -5.0);
    const double product = with[below] * lorentzian_step(e[below], fermi, width);
    EXPECT_GT(product, 1.0);  // the fault: above the continuum, below the edge

    const auto a = xanes::convolve_unoccupied(e, with, fermi, width);
    const auto b = xanes::convolve_unoccupied(e, continuum, fermi, width);
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(a[i], b[i], 3e-3) << "E " << e[i];
    EXPECT_LT(a[below], 0.2);
    EXPECT_GT(a.back(), 0.95);
}
