// Clebsch-Gordan coefficients and 3j symbols against exact values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "vizoz/angular/cgc.hpp"
#include "vizoz/angular/tests/exact_3j.hpp"

namespace {

using vizoz::c3j;
using vizoz::c3j_double;
using vizoz::cgc;
using vizoz::cgc_double;

struct Args {
    int j1, j2, j, m1, m2;
};

// Largest relative error of cgc_double over the cases; exact zeros must be
// exactly zero and the single result must be the double one rounded.
double check_cases(const std::vector<Args>& cases) {
    double worst = 0.0;
    for (const Args& a : cases) {
        const double ref = exact::cgc(a.j1, a.j2, a.j, a.m1, a.m2);
        const double got = cgc_double(a.j1, a.j2, a.j, a.m1, a.m2);
        SCOPED_TRACE(testing::Message() << "cgc(" << a.j1 << "," << a.j2 << "," << a.j << ","
                                        << a.m1 << "," << a.m2 << ")");
        if (ref == 0.0) {
            EXPECT_EQ(got, 0.0);
            EXPECT_EQ(cgc(a.j1, a.j2, a.j, a.m1, a.m2), 0.0f);
            continue;
        }
        const double rel = std::fabs(got - ref) / std::fabs(ref);
        EXPECT_LE(rel, 1e-12) << "ref " << ref << " got " << got;
        worst = std::max(worst, rel);
        EXPECT_EQ(cgc(a.j1, a.j2, a.j, a.m1, a.m2), static_cast<float>(got));
    }
    return worst;
}

TEST(Cgc, SmallValuesOfTheDesign) {
    EXPECT_FLOAT_EQ(cgc(0, 0, 0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(cgc(1, 1, 0, 1, -1), static_cast<float>(1.0 / std::sqrt(3.0)));
    EXPECT_FLOAT_EQ(cgc(1, 1, 2, 1, 0), static_cast<float>(1.0 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(c3j(1, 1, 2, 0, 0, 0), static_cast<float>(std::sqrt(2.0 / 15.0)));
    EXPECT_FLOAT_EQ(c3j(1, 1, 0, 1, -1, 0), static_cast<float>(1.0 / std::sqrt(3.0)));
    // A known value with a sign: (2 2 2; 0 0 0) = -sqrt(2/35).
    EXPECT_FLOAT_EQ(c3j(2, 2, 2, 0, 0, 0), static_cast<float>(-std::sqrt(2.0 / 35.0)));
}

TEST(Cgc, ForbiddenArgumentsGiveExactZero) {
    EXPECT_EQ(cgc(1, 1, 3, 0, 0), 0.0f);    // triangle
    EXPECT_EQ(cgc(1, 1, 2, 2, 0), 0.0f);    // |m1| > j1
    EXPECT_EQ(cgc(1, 1, 2, 0, -2), 0.0f);   // |m2| > j2
    EXPECT_EQ(cgc(2, 1, 1, 2, 0), 0.0f);    // |m| > j
    EXPECT_EQ(c3j(1, 1, 2, 1, 0, 0), 0.0f); // m1 + m2 + m3 != 0
    EXPECT_EQ(c3j(40, 40, 40, 1, 1, 1), 0.0f);
    // All m zero and odd j1 + j2 + j3: the sum cancels exactly, at any size.
    EXPECT_EQ(cgc(1, 1, 1, 0, 0), 0.0f);
    EXPECT_EQ(c3j(20, 20, 39, 0, 0, 0), 0.0f);
    EXPECT_EQ(c3j_double(40, 39, 40, 0, 0, 0), 0.0);
}

TEST(Cgc, StretchedCouplingUpTo40) {
    // (l l 2l; 0 0 0): the case whose alternating sum cancels worst.
    std::vector<Args> cases;
    for (int l = 0; l <= 20; ++l) cases.push_back({l, l, 2 * l, 0, 0});
    for (int l = 0; l <= 40; ++l) cases.push_back({l, l, l + (l % 2), 0, 0});
    for (int l = 0; l <= 40; l += 4) cases.push_back({40, l, 40, 0, 0});
    const double worst = check_cases(cases);
    EXPECT_LE(worst, 1e-13);
    std::printf("stretched couplings: worst relative error %.2e\n", worst);
}

TEST(Cgc, PropagatorFamilyAgainstExactValues) {
    // The symbols that the propagator tables need, for l <= 20 (every l'
    // up to l = 8, then every fourth) with |m|, |m'| <= 2, and (l l' l1; 0 0 0),
    // l1 up to 40.
    std::vector<Args> cases;
    for (int l = 0; l <= 20; ++l)
        for (int lp = 0; lp <= l; lp += (l > 8 ? 4 : 1))
            for (int l1 = l - lp; l1 <= l + lp; ++l1) {
                cases.push_back({l, lp, l1, 0, 0});
                for (int m = 0; m <= std::min(l, 2); ++m)
                    for (int mp = -std::min(lp, 2); mp <= std::min(lp, 2); ++mp)
                        if (std::abs(mp - m) <= l1) cases.push_back({l, lp, l1, m, -mp});
            }
    const double worst = check_cases(cases);
    EXPECT_LE(worst, 1e-13);
    std::printf("propagator family: %zu symbols, worst relative error %.2e\n", cases.size(), worst);
}

TEST(Cgc, RandomArgumentsUpTo40) {
    // A fixed pseudo-random sample over the whole range, including arguments
    // that break a rule (those must give exact zeros).
    std::uint32_t state = 12345u;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
    };
    std::vector<Args> cases;
    for (int c = 0; c < 1500; ++c) {
        const int j1 = next(41), j2 = next(41);
        const int lo = std::abs(j1 - j2), hi = std::min(j1 + j2, 40);
        const int j = lo + next(hi - lo + 1);
        const int m1 = next(2 * j1 + 1) - j1;
        const int m2 = next(2 * j2 + 1) - j2;
        cases.push_back({j1, j2, j, m1, m2});
    }
    for (int c = 0; c < 200; ++c) cases.push_back({next(41), next(41), next(45), next(9) - 4, next(9) - 4});
    const double worst = check_cases(cases);
    EXPECT_LE(worst, 1e-13);
    std::printf("random sample: %zu cases, worst relative error %.2e\n", cases.size(), worst);
}

TEST(Cgc, ThreeJIsTheCoefficientWithItsPhaseAndWeight) {
    const int cases[][6] = {{2, 3, 4, 1, -2, 1}, {20, 20, 40, 5, -5, 0}, {17, 23, 30, -3, 7, -4},
                            {40, 40, 40, 0, 0, 0}, {9, 31, 40, 9, -31, 22}, {5, 5, 1, 0, 1, -1}};
    for (const auto& a : cases) {
        const double ref = exact::c3j(a[0], a[1], a[2], a[3], a[4], a[5]);
        const double got = c3j_double(a[0], a[1], a[2], a[3], a[4], a[5]);
        EXPECT_NEAR(got, ref, 1e-12 * std::fabs(ref)) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(c3j(a[0], a[1], a[2], a[3], a[4], a[5]), static_cast<float>(got));
    }
    // Orthogonality: sum over m1, m2 of (j1 j2 j3; m1 m2 m3)^2 = 1/(2 j3 + 1).
    for (int j3 : {0, 7, 40}) {
        double s = 0.0;
        const int m3 = j3 / 2;
        for (int m1 = -20; m1 <= 20; ++m1) {
            const double v = c3j_double(20, 20, j3, m1, -m1 - m3, m3);
            s += v * v;
        }
        EXPECT_NEAR(s, 1.0 / (2 * j3 + 1), 1e-14) << j3;
    }
}

}  // namespace
