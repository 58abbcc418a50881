/*
 * Pins down a seeded random stream in two ways. Exact comparisons fix the raw words, uniforms and
 * normal deviates that a fresh stream yields, so a change in draw order or bit handling shows up
 * at once. Statistical checks then draw long runs and compare moments and fractions with theory.
 * Each test builds its own stream, so none depends on another's draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "pairband/random.hpp"

namespace {

using pairband::RandomStream;

TEST(RandomStream, FirstCombinedWordsAndUniformsFromTheInitialSeeds) {
    RandomStream rng;
    const std::uint32_t words[] = {0x3AB08694u, 0xC451EBD4u, 0xAEE4AD88u};
    for (std::uint32_t w : words) EXPECT_EQ(rng.advance(), w);

    // A fresh stream is needed because the first has already advanced three words. Each uniform is
    // the top 24 bits of a word: 0x3AB08694 >> 8 is 3846278. Such integers fit a float exactly, so
    // equality holds.
    RandomStream uni_rng;
    const int fields[] = {3846278, 12866027, 11461805};
    for (int f : fields) EXPECT_EQ(uni_rng.uni(), static_cast<float>(f) * 0x1p-24f);
}

TEST(RandomStream, FirstNormalDeviatesFromTheInitialSeeds) {
    RandomStream rng;
    const float expected[] = {0.543097079f, -1.27000034f, -0.805829525f,
                              -0.0220576823f, 2.13725424f, -0.564256072f};
    for (float e : expected) EXPECT_EQ(rng.norran(), e);
}

TEST(RandomStream, NorrinRestartsTheStreamAndNorrutReadsTheSeeds) {
    RandomStream rng;
    const float first = rng.norran();
    for (int i = 0; i < 1000; ++i) rng.norran();
    // These seeds must reproduce the first deviate of a default-constructed stream, even after
    // 1001 draws.
    rng.norrin(12345, 1073);
    std::int32_t a = 0, b = 0;
    rng.norrut(a, b);
    EXPECT_EQ(a, 12345);
    EXPECT_EQ(b, 1073);
    EXPECT_EQ(rng.norran(), first);

    rng.norrin(-7, 99);
    rng.norrut(a, b);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 99);
}

TEST(RandomStream, WordConversionsNeverGiveZeroOrOne) {
    // A zero field gives half the smallest step, never 0.
    EXPECT_EQ(pairband::uniform_from_word(0x000000FFu), 0.5f * 0x1p-24f);
    EXPECT_LT(pairband::uniform_from_word(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(pairband::signed_uniform_from_word(0x0000007Fu), 0.5f * 0x1p-24f);
    EXPECT_EQ(pairband::signed_uniform_from_word(0x8000007Fu), -0.5f * 0x1p-24f);
    // Top bit the sign, bits 7 to 30 the magnitude.
    EXPECT_EQ(pairband::signed_uniform_from_word(0xFFFFFFFFu), -(16777215.0f * 0x1p-24f));
    // Dropping the low 7 bits leaves 0x800000, or 8388608, and times 2^-24 that is 0.5.
    EXPECT_EQ(pairband::signed_uniform_from_word(0x40000000u), 0.5f);
}

// The normal deviates, including the slow paths beyond the tables, follow the
// standard normal distribution: moments and cumulative fractions over 10^6
// draws of the fixed stream.
TEST(RandomStream, NormalDeviatesFollowTheStandardNormalDistribution) {
    RandomStream rng;
    constexpr int COUNT = 1000000;
    const double cuts[] = {-3.0, -2.75, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 2.75, 3.0};
    int below[std::size(cuts)] = {};
    double s1 = 0.0, s2 = 0.0, s4 = 0.0;
    int tail = 0;
    for (int n = 0; n < COUNT; ++n) {
        const double x = rng.norran();
        s1 += x;
        s2 += x * x;
        s4 += x * x * x * x;
        if (std::fabs(x) > 2.75) ++tail;
        // Counts are cumulative: -2.9 misses the -3.0 cut but is counted at -2.75 and at every
        // higher one.
        for (std::size_t c = 0; c < std::size(cuts); ++c)
            if (x < cuts[c]) ++below[c];
    }
    EXPECT_NEAR(s1 / COUNT, 0.0, 0.005);
    EXPECT_NEAR(s2 / COUNT, 1.0, 0.005);
    EXPECT_NEAR(s4 / COUNT, 3.0, 0.05);
    // Both tails are counted, so the expected fraction is the two-sided erfc, about 0.006.
    EXPECT_NEAR(static_cast<double>(tail) / COUNT, std::erfc(2.75 / std::sqrt(2.0)), 0.0004);
    for (std::size_t c = 0; c < std::size(cuts); ++c) {
        const double expected = 0.5 * std::erfc(-cuts[c] / std::sqrt(2.0));
        EXPECT_NEAR(static_cast<double>(below[c]) / COUNT, expected, 0.0015) << "x < " << cuts[c];
    }
}

TEST(RandomStream, UniformsCoverTheOpenIntervals) {
    RandomStream rng;
    double su = 0.0, sv = 0.0;
    constexpr int COUNT = 200000;
    for (int n = 0; n < COUNT; ++n) {
        const float u = rng.uni();
        const float v = rng.vni();
        // ASSERT ends the test at the first bad draw instead of reporting up to 200000 failures.
        ASSERT_GT(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_GT(std::fabs(v), 0.0f);
        ASSERT_LT(std::fabs(v), 1.0f);
        su += u;
        sv += v;
    }
    EXPECT_NEAR(su / COUNT, 0.5, 0.003);
    EXPECT_NEAR(sv / COUNT, 0.0, 0.005);
}

}  // namespace
