#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "atom/atom.hpp"

namespace {

// The potential is the derivative of the energy density n eps(n).
TEST(Lda, PotentialIsTheDerivativeOfTheEnergyDensity) {
    for (double n : {1e-6, 1e-3, 0.05, 1.0, 30.0, 1e4}) {
        const double dn = 1e-5 * n;
        const double numeric =
            ((n + dn) * atom::lda_exc(n + dn) - (n - dn) * atom::lda_exc(n - dn)) / (2.0 * dn);
        EXPECT_NEAR(atom::lda_vxc(n), numeric, 1e-8 * std::abs(numeric)) << "n = " << n;
    }
}

TEST(Lda, HighDensityIsExchangeAndEmptySpaceIsZero) {
    // At r_s = 1e-3 correlation is a few per mille of Slater exchange.
    const double rs = 1e-3;
    const double n = 3.0 / (4.0 * std::numbers::pi * rs * rs * rs);
    const double slater = -0.4581652932831429 / rs;
    EXPECT_NEAR(atom::lda_exc(n), slater, 0.005 * std::abs(slater));
    EXPECT_LT(atom::lda_exc(n), slater);  // correlation lowers the energy
    EXPECT_EQ(atom::lda_exc(0.0), 0.0);
    EXPECT_EQ(atom::lda_vxc(0.0), 0.0);
    EXPECT_EQ(atom::lda_vxc(-1.0), 0.0);
}

// Correlation energy per electron of the paramagnetic gas at r_s = 2 and 5,
// the closed form of the parametrisation evaluated on its own (and close to the
// quantum Monte Carlo values it was fitted to, -0.0448 and -0.0281).
TEST(Lda, CorrelationAtMetallicDensities) {
    struct Case { double rs; double eps_c; };
    for (const Case c : {Case{2.0, -0.0447828}, Case{5.0, -0.0281338}}) {
        const double n = 3.0 / (4.0 * std::numbers::pi * c.rs * c.rs * c.rs);
        EXPECT_NEAR(atom::lda_exc(n) + 0.4581652932831429 / c.rs, c.eps_c, 2e-7) << c.rs;
    }
}

}  // namespace
