// The relativistic exchange factor of the electron gas: its published
// Coulomb and transverse terms, its limits, and the potential as the derivative of the
// energy density.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "selfenergy/relativistic.hpp"
#include "selfenergy/selfenergy.hpp"

namespace {

using namespace selfenergy;
constexpr double pi = std::numbers::pi;
constexpr double c = 137.0359895;

// The Coulomb (Dirac-Fock) and transverse terms of the factor as printed with
// the reference atoms (NIST, "Atomic reference data for electronic structure
// calculations", relativistic corrections, Eqs. 15 and 16), written out term
// by term; only their sum enters the functional.
double coulomb_plus_transverse(double beta) {
    const double eta = std::sqrt(1.0 + beta * beta);
    const double lx = std::log(beta + eta);
    const double le = std::log(eta);
    const double b2 = beta * beta;
    const double sq = std::pow((beta * eta - lx) / b2, 2);
    const double coulomb = 5.0 / 6.0 + 1.0 / (3.0 * b2) + 2.0 * eta * lx / (3.0 * beta) -
                           2.0 * std::pow(eta, 4) * le / (3.0 * b2 * b2) - 0.5 * sq;
    const double transverse = 1.0 / 6.0 - 1.0 / (3.0 * b2) - 2.0 * eta * lx / (3.0 * beta) +
                              2.0 * std::pow(eta, 4) * le / (3.0 * b2 * b2) - sq;
    return coulomb + transverse;
}

TEST(RelativisticExchange, FactorIsTheSumOfItsCoulombAndTransverseTerms) {
    for (double beta : {0.3, 0.7, 1.0, 2.0, 5.0}) {
        EXPECT_NEAR(relativistic_exchange_factor(beta), coulomb_plus_transverse(beta), 1e-12) << beta;
    }
}

TEST(RelativisticExchange, Limits) {
    // Small beta: Phi = 1 - (2/3) beta^2 + (2/5) beta^4, potential factor
    // 1 - beta^2 + (4/5) beta^4; both exactly 1 in the gas at rest.
    EXPECT_EQ(relativistic_exchange_factor(0.0), 1.0);
    EXPECT_EQ(relativistic_exchange_potential_factor(0.0), 1.0);
    // (The next terms are below beta^4; 1 - Phi keeps about 1e-16/beta^2.)
    for (double beta : {1e-3, 0.02, 0.05}) {
        const double b2 = beta * beta;
        const double tol = b2 * b2 + 1e-15 / b2;
        EXPECT_NEAR((1.0 - relativistic_exchange_factor(beta)) / b2, 2.0 / 3.0 - 0.4 * b2, tol)
            << beta;
        EXPECT_NEAR((1.0 - relativistic_exchange_potential_factor(beta)) / b2, 1.0 - 0.8 * b2,
                    tol)
            << beta;
    }
    // Ultra-relativistic gas: both tend to -1/2, as ln(2 beta)/beta.
    for (double beta : {1e3, 1e6}) {
        const double tail = 3.0 * std::log(2.0 * beta) / beta;
        EXPECT_NEAR(relativistic_exchange_factor(beta), -0.5, tail) << beta;
        EXPECT_NEAR(relativistic_exchange_potential_factor(beta), -0.5, tail) << beta;
    }
}

// The series used at small beta joins the closed form: evaluated in closed
// form on both sides of the switch, the factor agrees to its rounding.
TEST(RelativisticExchange, SeriesJoinsTheClosedForm) {
    for (double beta : {0.03, 0.0999999, 0.1, 0.1000001}) {
        const double eta = std::sqrt(1.0 + beta * beta);
        const double a = (beta * eta - std::asinh(beta)) / (beta * beta);
        EXPECT_NEAR(1.0 - relativistic_exchange_factor(beta), 1.5 * a * a, 1e-12 * a * a) << beta;
        EXPECT_NEAR(1.0 - relativistic_exchange_potential_factor(beta), 1.5 * beta * a / eta,
                    1e-12 * beta * a)
            << beta;
    }
}

// v = d(n eps)/dn, with beta = kF/c growing as n^(1/3): a central difference
// of n eps_xc over densities from the valence region (beta 0.003) to the
// innermost core of the heaviest atoms (beta near 4).
TEST(RelativisticExchange, PotentialIsTheDerivativeOfTheEnergyDensity) {
    for (double beta : {0.003, 0.05, 0.0999, 0.1001, 0.3, 1.0, 4.0}) {
        const double kf = beta * c;
        const double n = kf * kf * kf / (3.0 * pi * pi);
        const double h = 1e-4 * n;
        const auto e = [](double d) { return d * relativistic_lda_exc(d, c); };
        const double d = (e(n + h) - e(n - h)) / (2.0 * h);
        EXPECT_NEAR(relativistic_lda_vxc(n, c), d, 1e-8 * std::abs(d)) << beta;
        // The correction alone, against the same difference of its energy.
        const auto ex = [](double dn) {
            return dn * (relativistic_lda_exc(dn, c) - lda_exc(dn));
        };
        const double dx = (ex(n + h) - ex(n - h)) / (2.0 * h);
        EXPECT_NEAR(relativistic_lda_vxc(n, c) - lda_vxc(n), dx, 1e-7 * std::abs(dx)) << beta;
    }
}

// Exchange alone is corrected: the difference from the non-relativistic LDA
// is the Slater exchange times Phi - 1 (energy) and times the potential
// factor minus 1 (potential); no density, no correction.
TEST(RelativisticExchange, CorrectsTheSlaterExchangeOnly) {
    for (double n : {1e-3, 1.0, 1e3, 1e7}) {
        const double kf = fermi_momentum(n);
        const double beta = kf / c;
        const double eps_x = -0.75 * kf / pi;
        EXPECT_NEAR(relativistic_lda_exc(n, c) - lda_exc(n),
                    eps_x * (relativistic_exchange_factor(beta) - 1.0), 1e-12 * kf)
            << n;
        EXPECT_NEAR(relativistic_lda_vxc(n, c) - lda_vxc(n),
                    4.0 / 3.0 * eps_x * (relativistic_exchange_potential_factor(beta) - 1.0),
                    1e-12 * kf)
            << n;
    }
    EXPECT_EQ(relativistic_lda_exc(0.0, c), 0.0);
    EXPECT_EQ(relativistic_lda_vxc(-1.0, c), 0.0);
}

}  // namespace
