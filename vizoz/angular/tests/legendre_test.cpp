// Spherical harmonics at zero azimuth: accuracy up to l = 100 and the
// behaviour at the edges of the domain.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "textio/writer.hpp"
#include "vizoz/angular/legendre.hpp"
#include "vizoz/angular/tests/exact_3j.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::size_t idx(int l, int m) { return static_cast<std::size_t>(l * (l + 1) + m); }

std::vector<double> table(double z, int L, std::ostream& out) {
    std::vector<double> y(static_cast<std::size_t>((L + 2) * (L + 2)), -99.0);  // one row spare
    vizoz::legendre(z, L, y, out);
    return y;
}

// Exact reference at z = a/c, sqrt(1 - z^2) = b/c for a Pythagorean triple:
//   d^m P_l(z) = N / (2^l c^(l-m)), N = sum_k (-1)^k C(l,k) C(2l-2k,l)
//                (l-2k)!/(l-2k-m)! a^(l-2k-m) c^(2k),
// so Y_l^m = (-1)^m norm b^m N / (2^l c^l), with N added exactly.
class ExactHarmonic {
public:
    ExactHarmonic() : binom_(201) {
        for (int n = 0; n <= 200; ++n) {
            binom_[static_cast<std::size_t>(n)].resize(static_cast<std::size_t>(n + 1));
            for (int k = 0; k <= n; ++k) {
                exact::Big v = exact::Big::of(1);
                if (k > 0 && k < n)
                    v = exact::Big::add(binom_[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k - 1)],
                                        binom_[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k)]);
                binom_[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)] = v;
            }
        }
    }
    double operator()(int a, int b, int c, int l, int m) const {
        exact::Signed n;
        for (int k = 0; 2 * k <= l - m; ++k) {
            exact::Big t = binom_[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)].times(
                binom_[static_cast<std::size_t>(2 * l - 2 * k)][static_cast<std::size_t>(l)]);
            for (int i = l - 2 * k - m + 1; i <= l - 2 * k; ++i) t.times(static_cast<std::uint32_t>(i));
            for (int i = 0; i < l - 2 * k - m; ++i) t.times(static_cast<std::uint32_t>(std::abs(a)));
            for (int i = 0; i < 2 * k; ++i) t.times(static_cast<std::uint32_t>(c));
            const bool neg = ((k % 2) != 0) != (a < 0 && (l - 2 * k - m) % 2 != 0);
            n.add(t, neg);
        }
        if (n.mag.zero()) return 0.0;
        exact::Big top = n.mag;
        for (int i = 0; i < m; ++i) top.times(static_cast<std::uint32_t>(b));
        exact::Big bottom = exact::Big::of(1);
        for (int i = 0; i < l; ++i) bottom.times(static_cast<std::uint32_t>(2 * c));
        double mt = 0, mb = 0;
        int et = 0, eb = 0;
        top.split(mt, et);
        bottom.split(mb, eb);
        // (l-m)!/(l+m)! underflows a double for large m: keep its binary
        // exponent apart.
        double norm2 = (2.0 * l + 1.0) / (4.0 * kPi);
        int e2 = 0;
        for (int i = l - m + 1; i <= l + m; ++i) {
            int e = 0;
            norm2 = std::frexp(norm2 / i, &e);
            e2 += e;
        }
        if (e2 % 2 != 0) {
            norm2 *= 2.0;
            e2 -= 1;
        }
        // Apply the powers of ten and two in steps that keep the value in range.
        double v = mt / mb * std::sqrt(norm2);
        int d = et - eb;
        int e = e2 / 2;
        while (d != 0 || e != 0) {
            if (d > 0 && (v < 1e150 || e >= 0)) {
                const int s = std::min(d, 100);
                v *= std::pow(10.0, s);
                d -= s;
            } else if (d < 0 && (v > 1e-150 || e <= 0)) {
                const int s = std::max(d, -100);
                v *= std::pow(10.0, s);
                d -= s;
            } else {
                const int s = e > 0 ? std::min(e, 300) : std::max(e, -300);
                v = std::ldexp(v, s);
                e -= s;
            }
        }
        if (n.neg) v = -v;
        return (m % 2 == 0) ? v : -v;
    }

private:
    std::vector<std::vector<exact::Big>> binom_;
};

TEST(Legendre, ExactValuesUpToL100) {
    const ExactHarmonic exact_y;
    const int triples[][3] = {{3, 4, 5}, {-4, 3, 5}, {7, 24, 25}, {-20, 21, 29}};
    double worst = 0.0;
    for (const auto& t : triples) {
        std::ostringstream out;
        const auto y = table(static_cast<double>(t[0]) / t[2], 100, out);
        EXPECT_EQ(out.str(), "");
        for (int l : {0, 1, 2, 3, 5, 8, 13, 21, 34, 40, 55, 89, 100}) {
            for (int m = 0; m <= l; ++m) {
                const double ref = exact_y(t[0], t[1], t[2], l, m);
                const double err = std::fabs(y[idx(l, m)] - ref);
                worst = std::max(worst, err);
                EXPECT_LE(err, 1e-12) << "z=" << t[0] << "/" << t[2] << " l=" << l << " m=" << m;
            }
        }
    }
    std::printf("legendre vs exact rational evaluation: worst absolute error %.2e\n", worst);
}

TEST(Legendre, AgreesWithTheLibraryHarmonicsEverywhere) {
    // std::sph_legendre includes the Condon-Shortley phase; compare every
    // l <= 100 and m >= 0, and the sum rule sum_m Y^2 = (2l+1)/(4 pi).
    double worst = 0.0;
    for (double z : {-1.0, -0.999999, -0.95, -0.3, 0.0, 0.1234, 0.5, 0.95, 0.999999, 1.0}) {
        std::ostringstream out;
        const auto y = table(z, 100, out);
        const double theta = std::acos(z);
        for (int l = 0; l <= 100; ++l) {
            double sum = 0.0;
            for (int m = -l; m <= l; ++m) sum += y[idx(l, m)] * y[idx(l, m)];
            EXPECT_NEAR(sum, (2.0 * l + 1.0) / (4.0 * kPi), 1e-12 * (2.0 * l + 1.0)) << z << " " << l;
            for (int m = 0; m <= l; ++m) {
                const double ref = std::sph_legendre(static_cast<unsigned>(l), static_cast<unsigned>(m), theta);
                const double err = std::fabs(y[idx(l, m)] - ref);
                worst = std::max(worst, err);
                EXPECT_LE(err, 1e-12) << "z=" << z << " l=" << l << " m=" << m;
            }
        }
    }
    std::printf("legendre vs std::sph_legendre: worst absolute error %.2e\n", worst);
}

TEST(Legendre, NegativeOrdersAreTheMirrorBitForBit) {
    for (double z : {-1.0, -0.7, 0.0, 0.3, 0.999, 1.0}) {
        std::ostringstream out;
        const auto y = table(z, 60, out);
        for (int l = 0; l <= 60; ++l)
            for (int m = 1; m <= l; ++m) {
                const double mirrored = (m % 2 == 0 ? 1.0 : -1.0) * y[idx(l, m)];
                EXPECT_EQ(std::bit_cast<std::uint64_t>(y[idx(l, -m)]), std::bit_cast<std::uint64_t>(mirrored))
                    << z << " " << l << " " << m;
            }
    }
}

TEST(Legendre, PolesAndSmallCases) {
    std::ostringstream out;
    {
        const auto y = table(0.3, 0, out);
        EXPECT_DOUBLE_EQ(y[0], 1.0 / std::sqrt(4.0 * kPi));
        EXPECT_EQ(y[1], -99.0);  // only one entry written
    }
    for (double z : {1.0, -1.0}) {
        const auto y = table(z, 100, out);
        for (int l = 0; l <= 100; ++l) {
            const double expect = (z < 0 && l % 2 != 0 ? -1.0 : 1.0) * std::sqrt((2.0 * l + 1.0) / (4.0 * kPi));
            EXPECT_NEAR(y[idx(l, 0)], expect, 1e-13) << z << " " << l;
            for (int m = 1; m <= l; ++m) {
                EXPECT_EQ(y[idx(l, m)], 0.0);
                EXPECT_EQ(y[idx(l, -m)], 0.0);
            }
        }
    }
    {
        const auto y = table(0.0, 1, out);
        const double a = std::sqrt(3.0 / (8.0 * kPi));
        EXPECT_NEAR(y[1], a, 1e-16);   // Y_1^-1
        EXPECT_EQ(y[2], 0.0);          // Y_1^0
        EXPECT_NEAR(y[3], -a, 1e-16);  // Y_1^1
    }
    EXPECT_EQ(out.str(), "");
}

TEST(Legendre, CosineOutsideTheRangeIsClampedWithAWarning) {
    for (double z0 : {1.5, -1.5}) {
        std::ostringstream out;
        double z = z0;
        int L = 6;
        std::vector<double> y(49);
        vizoz::legendre(z, L, y, out);
        const double pole = z0 > 0 ? 1.0 : -1.0;
        EXPECT_EQ(z, pole);
        EXPECT_EQ(out.str(), textio::free_line({" WARNING ORIGINAL VALUE OF Z =", z0,
                                                z0 > 0 ? " CHANGED INTO 1.D0" : " CHANGED INTO -1.D0"}) + "\n");
        std::ostringstream quiet;
        const auto ref = table(pole, 6, quiet);
        for (std::size_t i = 0; i < y.size(); ++i) EXPECT_EQ(y[i], ref[i]) << i;
    }
}

TEST(Legendre, OrderAboveTheCapacityIsLimitedTo100) {
    std::ostringstream out;
    double z = 0.4;
    int L = 150;
    std::vector<double> y(151 * 151, -99.0);
    vizoz::legendre(z, L, y, out);
    EXPECT_EQ(L, 100);
    EXPECT_EQ(out.str(),
              textio::free_line({" DIMENSION ERROR IN SUBROUTINE \"LEGENDRE\" SET LMAX_ TO ", 150}) + "\n" +
                  textio::free_line({" CALCULATION LIMITED TO ANGULAR MOMENTUM ", 100}) + "\n");
    EXPECT_NE(y[101 * 101 - 1], -99.0);
    EXPECT_EQ(y[101 * 101], -99.0);
    std::vector<double> small(10);
    int l3 = 3;
    EXPECT_THROW(vizoz::legendre(z, l3, small, out), std::invalid_argument);
}

}  // namespace
