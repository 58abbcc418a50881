#include <gtest/gtest.h>

#include <cmath>

#include "numerics/gauss_legendre.hpp"
#include "textio/errors.hpp"

// The n-point rule integrates x^d over [-1, 1] exactly for d <= 2n - 1 (2/(d+1)
// for even d, 0 for odd), and not for d = 2n; nodes decrease and are
// symmetric about 0.
TEST(GaussLegendre, ExactToDegreeTwoNMinusOne) {
    for (int n : {1, 2, 3, 5, 12, 16, 32}) {
        const numerics::GaussLegendre rule = numerics::gauss_legendre(n);
        ASSERT_EQ(rule.x.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(rule.w.size(), static_cast<std::size_t>(n));
        const auto integral = [&](int d) {
            double s = 0.0;
            for (std::size_t i = 0; i < rule.x.size(); ++i) s += rule.w[i] * std::pow(rule.x[i], d);
            return s;
        };
        for (int d = 0; d <= 2 * n - 1; ++d) {
            const double exact = d % 2 == 0 ? 2.0 / (d + 1) : 0.0;
            EXPECT_NEAR(integral(d), exact, 1e-14) << "n " << n << " degree " << d;
        }
        if (n <= 5) {
            const double exact = 2.0 / (2 * n + 1);
            EXPECT_GT(std::abs(integral(2 * n) - exact), 1e-4 * exact) << "n " << n;
        }
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (i > 0) {
                EXPECT_LT(rule.x[k], rule.x[k - 1]);
            }
            EXPECT_NEAR(rule.x[k], -rule.x[static_cast<std::size_t>(n - 1 - i)], 1e-15);
            EXPECT_GT(rule.w[k], 0.0);
        }
    }
    // The 16-point rule against its tabulated weights (Abramowitz and Stegun,
    // table 25.4): the outermost and the innermost.
    const numerics::GaussLegendre g16 = numerics::gauss_legendre(16);
    EXPECT_NEAR(g16.x[0], 0.989400934991649932596, 1e-15);
    EXPECT_NEAR(g16.w[0], 0.027152459411754094852, 1e-15);
    EXPECT_NEAR(g16.x[7], 0.095012509837637440185, 1e-15);
    EXPECT_NEAR(g16.w[7], 0.189450610455068496285, 1e-15);
    EXPECT_THROW(numerics::gauss_legendre(0), textio::InternalError);
}
