// The correlated Debye model of the bonds' thermal disorder.
#include <gtest/gtest.h>

#include <xraylib.h>

#include <cmath>
#include <vector>

#include "xanes/disorder.hpp"

namespace {

// hbar^2 / (amu kB), angstrom^2 K, from the CODATA 2018 constants.
constexpr double kScale = 1.054571817e-34 * 1.054571817e-34 / (1.66053906660e-27 * 1.380649e-23) * 1e20;

// D1(x) = (1/x) int_0^x t / (e^t - 1) dt by Simpson's rule on a fine mesh.
double debye_d1(double x) {
    const int n = 20000;
    const double h = x / n;
    auto f = [](double t) { return t == 0.0 ? 1.0 : t / std::expm1(t); };
    double s = f(0.0) + f(x);
    for (int i = 1; i < n; ++i) s += (i % 2 == 1 ? 4.0 : 2.0) * f(i * h);
    return s * h / 3.0 / x;
}

// 2 <u_x^2> of two atoms of reduced mass mu that move independently:
// 3 hbar^2 / (2 mu kB theta) [2 (T / theta) D1(theta / T) + 1/2].
double independent_pair(double theta, double t, double mu) {
    const double thermal = t > 0.0 ? 2.0 * (t / theta) * debye_d1(theta / t) : 0.0;
    return 1.5 * kScale / (mu * theta) * (thermal + 0.5);
}

TEST(CorrelatedDebye, FarApartPairsMoveIndependently) {
    struct Case {
        double theta, t, mu;
    };
    // Zero-point motion alone, room temperature below and above theta, hot.
    for (const Case c : {Case{315.0, 0.0, 31.8}, Case{343.0, 300.0, 31.8}, Case{240.0, 300.0, 97.5},
                         Case{470.0, 77.0, 27.9}, Case{400.0, 4000.0, 11.4}}) {
        const xanes::DebyeModel m{c.theta, c.t, 0.085};
        const double far = xanes::correlated_debye_sigma2(m, 3000.0, c.mu);
        EXPECT_NEAR(far / independent_pair(c.theta, c.t, c.mu), 1.0, 1e-3) << c.theta << " K at " << c.t << " K";
    }
}

TEST(CorrelatedDebye, NeighboursMoveTogether) {
    // Copper at room temperature: the disorder grows with the distance from
    // nothing to that of independent atoms, the nearest neighbours' well
    // below it (their motion is correlated).
    const xanes::DebyeModel m{343.0, 300.0, 4.0 / (3.615 * 3.615 * 3.615)};
    const double mu = 0.5 * 63.546;
    const double far = independent_pair(343.0, 300.0, mu);
    EXPECT_EQ(xanes::correlated_debye_sigma2(m, 0.0, mu), 0.0);
    EXPECT_LT(xanes::correlated_debye_sigma2(m, 1e-3, mu), 1e-6 * far);
    double previous = 0.0;
    for (const double r : {0.5, 1.0, 2.556, 3.615, 4.43, 6.25, 10.0}) {
        const double s2 = xanes::correlated_debye_sigma2(m, r, mu);
        EXPECT_GT(s2, previous) << r << " A";
        previous = s2;
    }
    const double nearest = xanes::correlated_debye_sigma2(m, 2.556, mu);
    EXPECT_GT(nearest, 0.4 * far);
    EXPECT_LT(nearest, 0.8 * far);
}

TEST(CorrelatedDebye, EveryPairInTheDecksOrderWithItsReducedMass) {
    structure::Cluster c;
    for (const auto& [z, p] : std::vector<std::pair<int, structure::Vec3>>{
             {28, {0.0, 0.0, 0.0}}, {8, {2.088, 0.0, 0.0}}, {28, {0.0, 2.953, 0.0}}}) {
        structure::ClusterAtom a;
        a.z = z;
        a.position = p;
        c.atoms.push_back(a);
    }
    const xanes::DebyeModel m{500.0, 300.0, 0.11};
    const double ni = AtomicWeight(28, nullptr), o = AtomicWeight(8, nullptr);
    const std::vector<double> s2 = xanes::pair_disorder(m, c);
    ASSERT_EQ(s2.size(), 3u);
    EXPECT_DOUBLE_EQ(s2[0], xanes::correlated_debye_sigma2(m, 2.088, ni * o / (ni + o)));
    EXPECT_DOUBLE_EQ(s2[1], xanes::correlated_debye_sigma2(m, 2.953, 0.5 * ni));
    EXPECT_DOUBLE_EQ(s2[2], xanes::correlated_debye_sigma2(m, std::hypot(2.088, 2.953), ni * o / (ni + o)));
    EXPECT_GT(s2[0], s2[1]);  // the light oxygen moves more
}

}  // namespace
