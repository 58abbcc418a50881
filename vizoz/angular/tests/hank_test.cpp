// Polynomial factor of the outgoing spherical Hankel function.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

#include "vizoz/angular/hank.hpp"

namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

float xl_of(int l) { return static_cast<float>(l * (l + 1)); }

TEST(Hank, OrderZeroAndBelowIsExactlyOne) {
    for (int l : {0, -1, -7}) {
        EXPECT_EQ(vizoz::hank(cf(2.5f, 0.3f), l, xl_of(l)), cf(1.0f, 0.0f));
        EXPECT_EQ(vizoz::hank(cf(0.0f, 0.0f), l, xl_of(l)), cf(1.0f, 0.0f));
    }
}

TEST(Hank, ClosedFormsOfOrdersOneAndTwo) {
    for (cf rho : {cf(0.7f, 0.0f), cf(3.0f, 0.25f), cf(-2.0f, 1.5f), cf(12.0f, -0.1f)}) {
        const cd r(rho);
        const cd i(0.0, 1.0);
        const cd p1 = 1.0 + i / r;
        const cd p2 = 1.0 + 3.0 * i / r - 3.0 / (r * r);
        const cf g1 = vizoz::hank(rho, 1, xl_of(1));
        const cf g2 = vizoz::hank(rho, 2, xl_of(2));
        EXPECT_LE(std::abs(cd(g1) - p1), 2e-7 * std::abs(p1) + 1e-7) << rho;
        EXPECT_LE(std::abs(cd(g2) - p2), 4e-7 * (1.0 + 3.0 / std::abs(r) + 3.0 / std::norm(r))) << rho;
    }
}

TEST(Hank, RealArgumentGivesTheSphericalBesselFunctions) {
    // exp(ix)/x * P_l(x) = i^(l+1) (j_l(x) + i y_l(x)).
    for (double x : {0.5, 1.0, 3.0, 7.5, 10.0, 25.0}) {
        for (int l = 0; l <= 20; ++l) {
            const cf p = vizoz::hank(cf(static_cast<float>(x), 0.0f), l, xl_of(l));
            const cd got = std::exp(cd(0.0, x)) / x * cd(p);
            const cd il1 = std::pow(cd(0.0, 1.0), l + 1);
            const cd ref = il1 * cd(std::sph_bessel(static_cast<unsigned>(l), x),
                                    std::sph_neumann(static_cast<unsigned>(l), x));
            // Scale of the sum: the sum of the moduli of its terms.
            double scale = 0.0, term = 1.0;
            for (int s = 0; s <= l; ++s) {
                scale += term;
                term *= (l + s + 1.0) * (l - s) / (s + 1.0) / (2.0 * x);
            }
            EXPECT_LE(std::abs(got - ref), 1e-6 * scale / x) << "x=" << x << " l=" << l;
        }
    }
}

TEST(Hank, ComplexArgumentAgainstTheSumInDouble) {
    for (cd rho : {cd(4.0, 0.3), cd(8.0, 1.0), cd(15.0, 0.05)}) {
        for (int l = 0; l <= 40; l += 5) {
            cd sum = 0.0, term = 1.0;
            double scale = 0.0;
            const cd w = cd(0.0, 1.0) / (2.0 * rho);
            for (int s = 0; s <= l; ++s) {
                sum += term;
                scale += std::abs(term);
                term *= w * ((l + s + 1.0) * (l - s) / (s + 1.0));
            }
            const cf got = vizoz::hank(cf(rho), l, xl_of(l));
            EXPECT_LE(std::abs(cd(got) - sum), 2e-6 * scale) << rho << " l=" << l;
        }
    }
}

TEST(Hank, ZeroArgumentIsRefused) {
    EXPECT_THROW(vizoz::hank(cf(0.0f, 0.0f), 1, xl_of(1)), std::domain_error);
    EXPECT_THROW(vizoz::hank(cf(0.0f, 0.0f), 5, xl_of(5)), std::domain_error);
}

}  // namespace
