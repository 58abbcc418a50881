#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/log_grid.hpp"
#include "textio/errors.hpp"

// The generator's grid: point `steps` is rmt exactly, the one after lies a
// step beyond, and the points are evenly spaced in ln r.
TEST(LogGrid, SpherePointAtRmtExact) {
    for (const double rmt : {2.3899999999999997, 1.0 / 3.0, 2.44, 7.1}) {
        for (const int steps : {4, 1999, 4000, 12345}) {
            const auto g = numerics::LogGrid::sphere(1e-6, rmt, steps);
            ASSERT_EQ(g.size(), steps + 2);
            EXPECT_EQ(g.r[static_cast<std::size_t>(steps)], rmt);
            EXPECT_EQ(g.r[0], 1e-6);
            EXPECT_NEAR(g.r[static_cast<std::size_t>(steps) + 1], rmt * std::exp(g.h), 1e-12 * rmt);
            EXPECT_EQ(g.h, std::log(rmt / 1e-6) / steps);
            const std::size_t mid = static_cast<std::size_t>(steps) / 2;
            EXPECT_NEAR(std::log(g.r[mid + 1] / g.r[mid]), g.h, 1e-12);
        }
    }
    EXPECT_THROW(numerics::LogGrid::sphere(1e-6, 1e-7, 100), textio::InternalError);
    EXPECT_THROW(numerics::LogGrid::sphere(1e-6, 2.0, 0), textio::InternalError);
}

// The atom's grid spans [r_first, r_last]; integrals on it:
// int_0^inf r^2 exp(-r) dr = 2, int r^4 exp(-2 r) dr = 3/4.
TEST(LogGrid, SpanningGridAndIntegrals) {
    const auto g = numerics::LogGrid::spanning(1e-7, 50.0, 4000);
    ASSERT_EQ(g.size(), 4000);
    EXPECT_EQ(g.r.front(), 1e-7);
    EXPECT_NEAR(g.r.back(), 50.0, 1e-12 * 50.0);
    EXPECT_EQ(g.r_first, 1e-7);
    std::vector<double> f(g.r.size());
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = g.r[i] * g.r[i] * std::exp(-g.r[i]);
    EXPECT_NEAR(g.integrate(f), 2.0, 1e-12);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = std::pow(g.r[i], 4) * std::exp(-2.0 * g.r[i]);
    EXPECT_NEAR(g.integrate(f), 0.75, 1e-12);
    EXPECT_THROW(numerics::LogGrid::spanning(0.0, 1.0, 100), textio::InternalError);
    EXPECT_THROW(numerics::LogGrid::spanning(1.0, 1.0, 100), textio::InternalError);
}
