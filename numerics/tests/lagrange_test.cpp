#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "numerics/lagrange.hpp"
#include "textio/errors.hpp"

namespace {

double cubic(double u) { return 0.3 - 1.7 * u + 0.45 * u * u - 0.061 * u * u * u; }

}  // namespace

// The cubic through four nodes is every cubic: exact between the nodes, at
// them, near the ends of the table and beyond them (extrapolated), and the
// stencil is the four nodes about u, kept inside the table.
TEST(Lagrange, ExactOnCubicsEverywhere) {
    constexpr int nodes = 12;
    std::vector<double> table(nodes);
    for (int i = 0; i < nodes; ++i) table[static_cast<std::size_t>(i)] = cubic(i);
    const auto at = [&](int i) { return table[static_cast<std::size_t>(i)]; };
    for (double u = -1.5; u <= nodes + 0.5; u += 0.037) {
        const numerics::Lagrange4 s = numerics::lagrange4(u, 0, nodes - 1);
        EXPECT_NEAR(s(at), cubic(u), 1e-11 * (1.0 + std::abs(cubic(u)))) << u;
        double sum = 0.0;
        for (double w : s.w) sum += w;
        EXPECT_NEAR(sum, 1.0, 1e-13) << u;
    }
    struct Case {
        double u;
        int first;
    };
    for (const Case& c : {Case{0.2, 0}, Case{1.0, 0}, Case{2.0, 1}, Case{5.5, 4}, Case{9.9, 8}, Case{10.5, 8},
                          Case{14.0, 8}, Case{-3.0, 0}}) {
        EXPECT_EQ(numerics::lagrange4(c.u, 0, nodes - 1).first, c.first) << c.u;
    }
    // A part of a table: nodes 4..9 only.
    EXPECT_EQ(numerics::lagrange4(4.3, 4, 9).first, 4);
    EXPECT_EQ(numerics::lagrange4(9.0, 4, 9).first, 6);
    // At a node the weights pick that node alone.
    const numerics::Lagrange4 on = numerics::lagrange4(6.0, 0, nodes - 1);
    EXPECT_EQ(on.w[0], 0.0);
    EXPECT_EQ(on.w[1], 1.0);
    EXPECT_EQ(on.w[2], 0.0);
    EXPECT_EQ(on.w[3], 0.0);
    EXPECT_THROW(numerics::lagrange4(1.0, 0, 2), textio::InternalError);
}

// Complex tables read through any index rule (here a column of a row-major
// table).
TEST(Lagrange, ComplexValuesThroughAnIndexRule) {
    constexpr int rows = 7;
    constexpr int columns = 3;
    std::vector<std::complex<double>> table(rows * columns);
    for (int i = 0; i < rows; ++i) table[static_cast<std::size_t>(i * columns + 1)] = {cubic(i), -2.0 * cubic(i)};
    const numerics::Lagrange4 s = numerics::lagrange4(3.4, 0, rows - 1);
    const std::complex<double> v = s([&](int i) { return table[static_cast<std::size_t>(i * columns + 1)]; });
    EXPECT_NEAR(v.real(), cubic(3.4), 1e-12);
    EXPECT_NEAR(v.imag(), -2.0 * cubic(3.4), 1e-12);
}
