/*
 * Checks Gauran, which draws sets of correlated normal values from averages and a covariance
 * matrix. Default-constructed RandomStream objects deliver the same sequence, so a second stream
 * can predict a draw exactly or show how many deviates were used. The matrix is decomposed and
 * reported to the log at the first draw of an object and kept from then on, which is why each test
 * or case makes a new Gauran. Bad matrices and oversized sets must stop with FatalStop.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "pairband/gauran.hpp"
#include "textio/errors.hpp"

namespace {

using pairband::Gauran;
using pairband::NX_;
using pairband::RandomStream;
using Matrix = std::array<float, NX_ * NX_>;

// Column by column with indices from 1; in these tests the elements with i >= j are the ones that
// count.
float& at(Matrix& m, int i, int j) { return m[(i - 1) + NX_ * (j - 1)]; }

TEST(Gauran, OneParameterIsAverageplusRootVarianceTimesDeviate) {
    Matrix a{};
    at(a, 1, 1) = 0.04f;
    const std::array<float, 1> avg = {2.5f};
    std::array<float, 1> x{};
    RandomStream rng, reference;
    Gauran gauran;
    std::ostringstream log;
    for (int draw = 0; draw < 5; ++draw) {
        gauran.draw(1, avg, a, x, rng, log);
        // Compared exactly, so the order of the operations matters. The factor 1.0f stands for the
        // single eigenvector component; a deviate of 1 would give 0.2 + 2.5 = 2.7.
        EXPECT_EQ(x[0], reference.norran() * std::sqrt(0.04f) * 1.0f + 2.5f);
    }
    // The decomposition is reported once: ierr and the eigenvalues.
    EXPECT_EQ(log.str(), " ierr=           0\n   3.99999991E-02\n");
}

TEST(Gauran, SampleCovarianceApproachesTheMatrix) {
    // 3 parameters with correlations of both signs; 200000 draws of the
    // fixed stream.
    const float cov[3][3] = {{0.04f, 0.012f, -0.006f}, {0.012f, 0.09f, 0.0f}, {-0.006f, 0.0f, 0.01f}};
    Matrix a{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) at(a, i, j) = cov[i - 1][j - 1];
    const std::array<float, 3> avg = {1.0f, -2.0f, 0.5f};
    std::array<float, 3> x{};
    RandomStream rng;
    Gauran gauran;
    std::ostringstream log;
    constexpr int COUNT = 200000;
    // Double sums, since 200000 single-precision additions would lose digits that the narrow
    // tolerances need.
    double s1[3] = {}, s2[3][3] = {};
    for (int n = 0; n < COUNT; ++n) {
        gauran.draw(3, avg, a, x, rng, log);
        for (int i = 0; i < 3; ++i) {
            s1[i] += x[i];
            for (int j = 0; j < 3; ++j) s2[i][j] += double(x[i]) * x[j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        const double mean = s1[i] / COUNT;
        // Three standard errors of the mean: for variance 0.04 that is 3 * sqrt(0.04 / 200000),
        // about 0.0013. The stream is fixed, so the outcome does not vary between runs.
        EXPECT_NEAR(mean, avg[i], 3.0 * std::sqrt(cov[i][i] / COUNT));
        for (int j = 0; j < 3; ++j) {
            const double c = s2[i][j] / COUNT - mean * (s1[j] / COUNT);
            // One percent of the product of the standard deviations, so a covariance of 0 gets a
            // usable tolerance too: for elements 1 and 3 it is 0.01 * 0.2 * 0.1 = 0.0002.
            EXPECT_NEAR(c, cov[i][j], 0.01 * std::sqrt(cov[i][i] * cov[j][j])) << i << ',' << j;
        }
    }
}

TEST(Gauran, DecompositionIsMadeOnceAndMirrorEntriesAreIgnored) {
    Matrix a{};
    at(a, 1, 1) = 1.0f;
    at(a, 2, 1) = 0.5f;
    at(a, 2, 2) = 2.0f;
    at(a, 1, 2) = -7.0f;  // value 1 of record 2: ignored
    Matrix symmetric = a;
    at(symmetric, 1, 2) = 0.5f;

    const std::array<float, 2> avg = {0.0f, 0.0f};
    std::array<float, 2> x1{}, x2{};
    // One stream for each object; sharing one would give the two objects different deviates and
    // the sets could not match.
    RandomStream rng1, rng2;
    Gauran g1, g2;
    std::ostringstream log;
    for (int n = 0; n < 10; ++n) {
        g1.draw(2, avg, a, x1, rng1, log);
        g2.draw(2, avg, symmetric, x2, rng2, log);
        EXPECT_EQ(x1, x2);
        // Changes one of the two matrices only, so the nine later comparisons would fail if draw
        // decomposed its matrix again.
        at(a, 2, 2) = 100.0f;  // changes after the first call have no effect
    }
}

TEST(Gauran, ZeroEigenvalueStillConsumesADeviate) {
    // Rank one: x(2) = x(1) always, and two deviates per draw.
    Matrix a{};
    at(a, 1, 1) = 1.0f;
    at(a, 2, 1) = 1.0f;
    at(a, 2, 2) = 1.0f;
    const std::array<float, 2> avg = {0.0f, 0.0f};
    std::array<float, 2> x{};
    RandomStream rng;
    Gauran gauran;
    std::ostringstream log;
    gauran.draw(2, avg, a, x, rng, log);
    EXPECT_TRUE(std::isfinite(x[0]));
    // The eigenvalues are 0 and 2; the zero one adds no spread, which leaves both values moving
    // together along (1,1).
    EXPECT_NEAR(x[0], x[1], 1e-6);
    RandomStream reference;
    // Skips the two deviates the draw must have used. Had the zero eigenvalue consumed none, rng
    // would lag one behind and the next values would differ.
    for (int k = 0; k < 2; ++k) reference.norran();
    EXPECT_EQ(rng.norran(), reference.norran());
}

TEST(Gauran, EigenvalueNegativeByRoundingCountsAsZero) {
    // Eigenvalues 1 and -1e-8: the negative one lies within 2 * 2^-23 of the
    // largest magnitude, so it counts as 0 and the set stays finite; -1e-6
    // lies beyond and stops the run.
    const std::array<float, 2> avg = {0.5f, 3.0f};
    std::array<float, 2> x{};
    // The limit 2 * 2^-23 is about 2.4e-7, so the two values fall on either side of it.
    for (const float tiny : {-1e-8f, -1e-6f}) {
        Matrix a{};
        at(a, 1, 1) = 1.0f;
        at(a, 2, 2) = tiny;
        RandomStream rng;
        Gauran gauran;
        std::ostringstream log;
        if (tiny == -1e-8f) {
            for (int n = 0; n < 100; ++n) {
                gauran.draw(2, avg, a, x, rng, log);
                ASSERT_TRUE(std::isfinite(x[0]));
                // The matrix is diagonal, so the second value has no spread at all once its
                // eigenvalue counts as 0 and equals its average exactly.
                ASSERT_EQ(x[1], 3.0f);
            }
            // Eigenvalues are in ascending order, and the stored one has been replaced by 0, not
            // merely treated as such.
            EXPECT_EQ(gauran.eigenvalues()[0], 0.0f);
        } else {
            EXPECT_THROW(gauran.draw(2, avg, a, x, rng, log), textio::FatalStop);
        }
    }
}

TEST(Gauran, ClearlyNegativeEigenvalueStopsAfterTheReport) {
    Matrix a{};
    at(a, 1, 1) = 1.0f;
    at(a, 2, 1) = 2.0f;  // [[1,2],[2,1]]: eigenvalues -1 and 3
    at(a, 2, 2) = 1.0f;
    const std::array<float, 2> avg = {0.0f, 0.0f};
    std::array<float, 2> x{};
    RandomStream rng;
    Gauran gauran;
    std::ostringstream log;
    EXPECT_THROW(gauran.draw(2, avg, a, x, rng, log), textio::FatalStop);
    const std::string text = log.str();
    // The ierr line must come first: the decomposition is reported before its eigenvalues are
    // judged, so the log shows them even for a refused matrix.
    EXPECT_EQ(text.rfind(" ierr=           0\n", 0), 0u) << text;
    EXPECT_NE(text.find("*** ERROR the covariance matrix has the negative eigenvalue"), std::string::npos);
    EXPECT_NE(text.find("no covariance matrix"), std::string::npos);
}

TEST(Gauran, MoreThanTwentyParametersStopAtTheFirstDraw) {
    Matrix a{};
    std::array<float, 21> avg{}, x{};
    RandomStream rng;
    Gauran gauran;
    std::ostringstream log;
    EXPECT_THROW(gauran.draw(21, avg, a, x, rng, log), textio::FatalStop);
    // The log holds the error alone, without an ierr line, so the size is checked before the
    // decomposition. It has to be, as the matrix has room for 20 x 20 elements.
    EXPECT_EQ(log.str(), " *** ERROR increase parameter nx in gauran\n");
}

}  // namespace
