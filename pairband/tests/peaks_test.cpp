#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "pairband/peaks.hpp"

namespace {

using pairband::gammas;
using pairband::log_gamma_p;

// g at one radius.
float peak_at(float r, float rho, float N, float R, float sigma, float beta) {
    const std::array<float, 1> rs = {r};
    std::array<float, 1> g = {-1.0f};
    gammas(1, 1, 1, rs, g, rho, N, R, sigma, beta);
    return g[0];
}

// 4 pi rho r^2 g = N f, f the Gaussian or the gamma density (mean R,
// standard deviation sigma, skewness beta), in double precision.
double closed_form(double r, double rho, double N, double R, double sigma, double beta) {
    const double pi = 3.14159265358979;
    double f = 0.0;
    if (beta <= 0.001) {
        const double t = (r - R) / sigma;
        f = std::exp(-0.5 * t * t) / (std::sqrt(2.0 * pi) * sigma);
    } else {
        const double p = 4.0 / (beta * beta);
        const double y = p + std::sqrt(p) * (r - R) / sigma;
        if (y <= 0.0) return 0.0;
        f = std::sqrt(p) / sigma * std::exp((p - 1.0) * std::log(y) - y - std::lgamma(p));
    }
    return N * f / (4.0 * pi * rho * r * r);
}

TEST(Gammas, ReferenceValuesAtThePeakPosition) {
    EXPECT_NEAR(peak_at(2.5f, 0.05f, 4.0f, 2.5f, 0.1f, 0.0f), 4.0636, 0.00005);
    EXPECT_NEAR(peak_at(2.5f, 0.05f, 4.0f, 2.5f, 0.1f, 0.001f), 4.0636, 0.00005);
    EXPECT_NEAR(peak_at(2.5f, 0.05f, 4.0f, 2.5f, 0.1f, 0.5f), 4.0425, 0.00005);
}

TEST(Gammas, LogGammaBranches) {
    struct Case {
        float beta;
        double p;
        double tolerance;
    };
    // Stirling range, whole numbers below 400, p = 1, fractional p above and below 1.
    const Case cases[] = {{0.0625f, 1024.0, 0.02}, {0.125f, 256.0, 1e-3}, {0.5f, 16.0, 1e-5},
                          {2.0f, 1.0, 1e-7},       {1.5f, 16.0 / 9.0, 1e-6}, {3.0f, 4.0 / 9.0, 1e-6}};
    for (const Case& c : cases) {
        const float p = 4.0f / (c.beta * c.beta);
        EXPECT_NEAR(p, c.p, 1e-5 * c.p) << c.beta;
        EXPECT_NEAR(log_gamma_p(p), std::lgamma(c.p), c.tolerance) << c.beta;
    }
    EXPECT_EQ(log_gamma_p(1.0f), 0.0f);
    EXPECT_NEAR(log_gamma_p(16.0f), std::lgamma(16.0), 1e-5);  // ln 15!
    // beta = 0.1 gives p just below 400 in single precision: the sum of
    // logarithms and the gamma function of the fraction, not Stirling.
    const float p01 = 4.0f / (0.1f * 0.1f);
    EXPECT_LT(p01, 400.0f);
    EXPECT_NEAR(log_gamma_p(p01), std::lgamma(double(p01)), 2e-3);
    // Just above beta = 0.001, p is just below 4 000 000, inside the Stirling range.
    const float p_high = 4.0f / (0.0010001f * 0.0010001f);
    EXPECT_LT(p_high, 4000010.0f);
    EXPECT_NEAR(log_gamma_p(p_high) / std::lgamma(double(p_high)), 1.0, 1e-6);
}

TEST(Gammas, ShapeMatchesTheClosedForm) {
    const float betas[] = {0.0f, 0.0625f, 0.125f, 0.5f, 1.5f, 2.0f, 3.0f};
    for (float beta : betas) {
        for (float r = 1.9f; r < 3.4f; r += 0.05f) {
            const double expected = closed_form(r, 0.05, 4.0, 2.5, 0.1, beta);
            const float g = peak_at(r, 0.05f, 4.0f, 2.5f, 0.1f, beta);
            if (expected * 4.0 * 3.14159265 * 0.05 * r * r < 2e-6 || std::fabs(r - 2.5f) >= 0.59f) continue;
            EXPECT_NEAR(g, expected, 2e-3 * expected + 1e-6) << "beta " << beta << " r " << r;
        }
    }
}

TEST(Gammas, CutsAtSixStandardDeviations) {
    // sigma = 0.25 and R = 2.5 make r = 4.0 exactly six standard deviations above.
    EXPECT_EQ(peak_at(4.0f, 0.05f, 4.0f, 2.5f, 0.25f, 0.0f), 0.0f);
    EXPECT_GT(peak_at(3.99f, 0.05f, 4.0f, 2.5f, 0.25f, 0.0f), 0.0f);
    EXPECT_GT(peak_at(4.0f, 0.05f, 4.0f, 2.5f, 0.25f, 0.5f), 0.0f);  // still evaluated
    EXPECT_EQ(peak_at(4.01f, 0.05f, 4.0f, 2.5f, 0.25f, 0.5f), 0.0f);
}

TEST(Gammas, AsymmetricPeakStartsAtRMinusTwoSigmaOverBeta) {
    // beta = 1, sigma = 0.25: the distribution starts at R - 0.5 = 2.0.
    EXPECT_EQ(peak_at(2.0f, 0.05f, 4.0f, 2.5f, 0.25f, 1.0f), 0.0f);
    EXPECT_EQ(peak_at(1.9f, 0.05f, 4.0f, 2.5f, 0.25f, 1.0f), 0.0f);
    EXPECT_GT(peak_at(2.1f, 0.05f, 4.0f, 2.5f, 0.25f, 1.0f), 0.0f);
}

TEST(Gammas, WritesOnlyTheRequestedRangeAndPositiveRadii) {
    std::array<float, 5> r = {-1.0f, 0.0f, 2.4f, 2.5f, 2.6f};
    std::array<float, 5> g = {7.0f, 7.0f, 7.0f, 7.0f, 7.0f};
    gammas(5, 1, 4, r, g, 0.05f, 4.0f, 2.5f, 0.1f, 0.0f);
    EXPECT_EQ(g[0], 7.0f);
    EXPECT_EQ(g[1], 7.0f);
    EXPECT_GT(g[2], 0.0f);
    EXPECT_NEAR(g[3], 4.0636f, 0.00005f);
    EXPECT_EQ(g[4], 7.0f);
}

}  // namespace
