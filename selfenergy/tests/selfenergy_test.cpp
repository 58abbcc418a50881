// Direct evaluation: electron-gas quantities, LDA, Dirac-Hara limits and the
// plasmon-pole self-energy.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

#include "numerics/constants.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace {

using namespace selfenergy;
using numerics::pi;
using numerics::codata::bohr_angstrom;
using numerics::codata::hartree_ev;

double density(double rs) { return 3.0 / (4.0 * pi * rs * rs * rs); }

TEST(Gas, QuantitiesOfTheDensity) {
    for (double rs : {0.05, 1.0, 2.7, 40.0}) {
        const double n = density(rs);
        EXPECT_NEAR(wigner_seitz_radius(n), rs, 1e-13 * rs);
        EXPECT_NEAR(fermi_momentum(n), 1.919158292677513 / rs, 1e-13 / rs);
        EXPECT_NEAR(plasma_frequency(n), std::sqrt(3.0 / (rs * rs * rs)), 1e-13 / rs);
    }
}

TEST(Lda, PotentialIsTheDerivativeOfTheEnergyDensity) {
    for (double rs : {0.01, 0.3, 1.0, 2.0, 5.0, 30.0}) {
        const double n = density(rs);
        const double h = 1e-4 * n;
        const double d = ((n + h) * lda_exc(n + h) - (n - h) * lda_exc(n - h)) / (2.0 * h);
        EXPECT_NEAR(lda_vxc(n), d, 1e-8 * std::abs(d)) << "rs " << rs;
    }
}

TEST(Lda, CorrelationEnergyOfTheGas) {
    // Electron-gas correlation energies per electron (hartree), to which the
    // VWN form is fitted; the exchange part is -0.458165 / r_s.
    struct Case {
        double rs, ec;
    };
    for (const Case c : {Case{1.0, -0.0600}, Case{2.0, -0.0448}, Case{5.0, -0.0281},
                         Case{10.0, -0.0185}}) {
        const double n = density(c.rs);
        EXPECT_NEAR(lda_exc(n) + 0.4581652932831429 / c.rs, c.ec, 2e-4) << "rs " << c.rs;
    }
    // The closed form of the parametrisation itself, evaluated on its own.
    for (const Case c : {Case{2.0, -0.0447828}, Case{5.0, -0.0281338}}) {
        EXPECT_NEAR(lda_exc(density(c.rs)) + 0.4581652932831429 / c.rs, c.ec, 2e-7) << "rs " << c.rs;
    }
    EXPECT_EQ(lda_vxc(0.0), 0.0);
    EXPECT_EQ(lda_exc(-1.0), 0.0);
}

TEST(DiracHara, ClosedFormLimits) {
    for (double rs : {0.1, 2.0, 20.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        EXPECT_DOUBLE_EQ(dirac_hara(n, kf), -kf / pi);
        EXPECT_DOUBLE_EQ(dirac_hara(n, 0.0), -2.0 * kf / pi);
        // Small x: -(kF/pi) (2 - 2x^2/3 + ...)
        EXPECT_NEAR(dirac_hara(n, 1e-3 * kf), -kf / pi * (2.0 - 2e-6 / 3.0), 1e-12 * kf);
        for (double x : {1e2, 1e4}) {
            const double p = x * kf;
            const double large = -2.0 * kf * kf * kf / (3.0 * pi * p * p);
            EXPECT_NEAR(dirac_hara(n, p) / large, 1.0, 0.3 / (x * x)) << "x " << x;
        }
        // Continuous across x = 1 and across the switch to the series (x = 4).
        for (double x : {1.0, 4.0}) {
            const double lo = dirac_hara(n, (x - 1e-9) * kf);
            const double hi = dirac_hara(n, (x + 1e-9) * kf);
            EXPECT_NEAR(lo, hi, 1e-7 * kf) << "x " << x;
        }
    }
    EXPECT_THROW(dirac_hara(0.01, -1.0), textio::InternalError);
}

TEST(Sigma, ModelsAndVacuum) {
    const double n = density(2.0);
    const double p = 1.7;
    EXPECT_EQ(sigma(Model::ground_state, n, p), std::complex<double>(0.0));
    EXPECT_EQ(sigma(Model::dirac_hara, n, p), std::complex<double>(dirac_hara(n, p)));
    EXPECT_EQ(sigma(Model::hedin_lundqvist, n, p),
              dirac_hara(n, p) + hedin_lundqvist_correlation(n, p));
    EXPECT_EQ(sigma(Model::hedin_lundqvist, 0.0, p), std::complex<double>(0.0));
    EXPECT_EQ(photoelectron_vxc(Model::hedin_lundqvist, -1e-9, p), std::complex<double>(0.0));
    EXPECT_THROW(sigma(Model::hedin_lundqvist, n, -0.1), textio::InternalError);
    EXPECT_THROW(sigma(Model::hedin_lundqvist, n, std::nan("")), textio::InternalError);
}

TEST(PhotoelectronVxc, EqualsTheGroundStatePotentialAtTheFermiLevel) {
    for (double rs : {0.05, 1.0, 2.7, 10.0, 50.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        for (Model m : {Model::hedin_lundqvist, Model::dirac_hara, Model::ground_state})
            EXPECT_EQ(photoelectron_vxc(m, n, kf), std::complex<double>(lda_vxc(n)))
                << "rs " << rs;
        // Dirac-Hara: the shift is Sigma_x(p) + kF/pi.
        EXPECT_NEAR(photoelectron_vxc(Model::dirac_hara, n, 0.0).real(),
                    lda_vxc(n) - kf / pi, 1e-14 * kf);
    }
}

// Independent evaluation of Sigma_c: the angular integral as complex logs with
// a small finite i eta (retarded, both terms), the q integral by the midpoint
// rule on q = Q t / (1 - t). Slow; only for a few points.
std::complex<double> brute_correlation(double n, double k) {
    const double kf = fermi_momentum(n);
    const double wp2 = 4.0 * pi * n;
    const double eta = 1e-9 * kf * kf;
    const int steps = 400000;
    const double big_q = k + kf;
    std::complex<double> sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) / steps;
        const double q = big_q * t / (1.0 - t);
        const double dq = big_q / ((1.0 - t) * (1.0 - t)) / steps;
        const double w = std::sqrt(wp2 + kf * kf / 3.0 * q * q + 0.25 * q * q * q * q);
        const double s = 0.5 * q * q;
        const double mu_f = std::clamp((k * k + q * q - kf * kf) / (2.0 * k * q), -1.0, 1.0);
        auto segment = [&](double c, double lo, double hi) -> std::complex<double> {
            if (hi <= lo) return 0.0;
            return (std::log(std::complex<double>(k * q * hi + c, eta)) -
                    std::log(std::complex<double>(k * q * lo + c, eta))) /
                   (k * q);
        };
        // E - e_{k-q} = k q mu - q^2/2: particle outside the Fermi sphere
        // (mu < mu_F), hole inside.
        sum += wp2 / (2.0 * w) * (segment(-s - w, -1.0, mu_f) + segment(-s + w, mu_f, 1.0)) * dq /
               pi;
    }
    return sum;
}

TEST(HedinLundqvist, AgreesWithAnIndependentBruteForceIntegral) {
    // Below kF, between kF and the plasmon threshold, and above it.
    for (double rs : {0.5, 4.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        for (double x : {0.4, 1.2, 2.5, 6.0}) {
            const std::complex<double> d = hedin_lundqvist_correlation(n, x * kf);
            const std::complex<double> b = brute_correlation(n, x * kf);
            EXPECT_NEAR(d.real(), b.real(), 2e-5 * kf) << "rs " << rs << " x " << x;
            // The brute force has the hole decay in its imaginary part; it is
            // zero at these points (rs > 0.2).
            EXPECT_NEAR(d.imag(), b.imag(), 2e-5 * kf) << "rs " << rs << " x " << x;
        }
    }
}

TEST(HedinLundqvist, LossOnlyAbovethePlasmonThreshold) {
    for (double rs : {0.02, 0.1, 0.5, 1.0, 2.0, 2.7, 4.0, 10.0, 50.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        const double wp = plasma_frequency(n);
        const double pth = plasmon_threshold(n);
        // Emission needs E - E_F >= w_q > w_p; with the dispersion it starts a
        // little above w_p.
        const double above = 0.5 * (pth * pth - kf * kf) / wp;
        EXPECT_GT(above, 1.0) << "rs " << rs;
        EXPECT_LT(above, 1.3) << "rs " << rs;
        for (double x : {0.0, 0.3, 0.9, 1.0, 1.05}) {
            EXPECT_EQ(hedin_lundqvist_correlation(n, x * kf).imag(), 0.0)
                << "rs " << rs << " x " << x;
        }
        for (double f : {0.5, 0.9, 0.999999}) {
            const double p = kf + f * (pth - kf);
            EXPECT_EQ(hedin_lundqvist_correlation(n, p).imag(), 0.0) << "rs " << rs << " f " << f;
        }
        for (double f : {1.000001, 1.01, 1.5, 3.0, 30.0}) {
            EXPECT_LT(hedin_lundqvist_correlation(n, f * pth).imag(), 0.0)
                << "rs " << rs << " f " << f;
        }
    }
}

TEST(HedinLundqvist, FermiLevelValueAndHighEnergyLimit) {
    for (double rs : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        // At kF: real, negative, of the size of the LDA correlation potential
        // (the plasmon pole overestimates it by 15-65 % over this range).
        const std::complex<double> sf = hedin_lundqvist_correlation(n, kf);
        const double vc = lda_vxc(n) + kf / pi;
        EXPECT_EQ(sf.imag(), 0.0);
        EXPECT_GT(sf.real() / vc, 1.0) << "rs " << rs;
        EXPECT_LT(sf.real() / vc, 2.0) << "rs " << rs;
        // Large k: Re Sigma_c -> -pi w_p / (4k) (the small-q plasmon region),
        // Im Sigma_c -> -(w_p / (2k)) (ln k + const): both vanish.
        const double wp = plasma_frequency(n);
        const double k1 = 1000.0 * kf;
        const double k2 = 10000.0 * kf;
        const std::complex<double> s1 = hedin_lundqvist_correlation(n, k1);
        const std::complex<double> s2 = hedin_lundqvist_correlation(n, k2);
        EXPECT_NEAR(s1.real() * k1 / wp, -pi / 4.0, 2e-3) << "rs " << rs;
        EXPECT_NEAR(s2.real() * k2 / wp, -pi / 4.0, 2e-4) << "rs " << rs;
        EXPECT_NEAR((s2.imag() * k2 - s1.imag() * k1) / wp, -0.5 * std::log(10.0), 1e-4)
            << "rs " << rs;
        EXPECT_LT(std::abs(s2), 0.2 * std::abs(s1));
    }
}

TEST(HedinLundqvist, MeanFreePathOfACopperLikeGas) {
    // r_s = 2.7: lambda = p / (2 |Im Sigma|) is 3.7 angstrom at 50 eV above E_F
    // (near the minimum of the universal curve, a few angstrom), infinite below
    // the plasmon threshold, and rising steadily at high energy.
    const double n = density(2.7);
    const double kf = fermi_momentum(n);
    auto lambda = [&](double ev) {
        return mean_free_path(n, std::sqrt(kf * kf + 2.0 * ev / hartree_ev)) * bohr_angstrom;
    };
    EXPECT_GT(lambda(50.0), 3.0);
    EXPECT_LT(lambda(50.0), 5.0);
    EXPECT_EQ(lambda(8.0), std::numeric_limits<double>::infinity());
    EXPECT_LT(lambda(30.0), 5.0);
    EXPECT_GT(lambda(200.0), 1.5 * lambda(50.0));
    EXPECT_GT(lambda(1000.0), 3.0 * lambda(200.0));
    EXPECT_LT(lambda(1000.0), 100.0);
}

}  // namespace
