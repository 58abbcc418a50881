// The table against direct evaluation, thread independence, local momentum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

#include "numerics/constants.hpp"
#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace {

using namespace selfenergy;
using numerics::pi;

double density(double rs) { return 3.0 / (4.0 * pi * rs * rs * rs); }

const Table& hl_table() {
    static const Table t(Model::hedin_lundqvist);
    return t;
}

// Momenta x = p/kF probing every part of a row: below kF, up to the plasmon
// threshold (and close to it on both sides), above it, and past x_max.
std::vector<double> probe_x(double x_th) {
    std::vector<double> xs;
    for (int i = 0; i <= 40; ++i) xs.push_back(0.025 * i);
    for (int i = 1; i < 30; ++i) xs.push_back(1.0 + (x_th - 1.0) * i / 30.0);
    for (double d : {-1e-3, -1e-4, 1e-5, 1e-4, 1e-3, 1e-2}) xs.push_back(x_th * (1.0 + d));
    for (int i = 0; i <= 40; ++i) xs.push_back(x_th * std::pow(300.0 / x_th, i / 40.0));
    xs.push_back(5e3);
    return xs;
}

TEST(Table, AgreesWithDirectEvaluation) {
    // Documented accuracy (README): |table - direct| <= 5e-4 kF for
    // 0.2 <= r_s <= 20, <= 5e-3 kF over the rest of the range (the
    // kinks of the hole term below kF at r_s < 0.2, the threshold at r_s > 20).
    const Table& t = hl_table();
    double worst_mid = 0.0;
    double worst_all = 0.0;
    // Densities between the table's rows (its worst case) and outside its range.
    for (double rs : {0.003, 0.0072, 0.0135, 0.031, 0.088, 0.19, 0.23, 0.61, 1.37, 2.0, 2.83, 4.4,
                      9.7, 19.0, 33.0, 58.0, 90.0, 160.0, 240.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        const double x_th = plasmon_threshold(n) / kf;
        for (double x : probe_x(x_th)) {
            const std::complex<double> d = photoelectron_vxc(Model::hedin_lundqvist, n, x * kf);
            const std::complex<double> a = t.vxc(n, x * kf);
            const double err = std::abs(a - d) / kf;
            if (rs >= table_rs_min && rs <= table_rs_max) {
                worst_all = std::max(worst_all, err);
                if (rs >= 0.2 && rs <= 20.0) worst_mid = std::max(worst_mid, err);
                EXPECT_LE(err, 5e-3) << "rs " << rs << " x " << x;
                if (rs >= 0.2 && rs <= 20.0) {
                    EXPECT_LE(err, 5e-4) << "rs " << rs << " x " << x;
                }
            } else {
                EXPECT_EQ(a, d) << "rs " << rs << " x " << x;  // evaluated directly
            }
            if (x < x_th * (1.0 - 5e-5)) {
                EXPECT_EQ(a.imag(), 0.0) << "rs " << rs << " x " << x;
            }
            EXPECT_LE(a.imag(), 0.0);
        }
    }
    std::printf("table vs direct: max |error| / kF = %.2e (0.2 <= r_s <= 20), %.2e (all)\n",
                worst_mid, worst_all);
}

TEST(Table, ExactAtTheFermiLevelAndForTheClosedFormModels) {
    const Table& t = hl_table();
    const Table dh(Model::dirac_hara);
    const Table gs(Model::ground_state);
    for (double rs : {0.03, 0.7, 2.7, 12.0, 55.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        EXPECT_NEAR(t.vxc(n, kf).real(), lda_vxc(n), 1e-13 * kf);
        EXPECT_EQ(t.vxc(n, kf).imag(), 0.0);
        for (double x : {0.0, 0.6, 1.0, 2.2, 40.0}) {
            EXPECT_EQ(dh.vxc(n, x * kf), photoelectron_vxc(Model::dirac_hara, n, x * kf));
            EXPECT_EQ(gs.vxc(n, x * kf), std::complex<double>(lda_vxc(n)));
        }
    }
    EXPECT_EQ(t.vxc(0.0, 1.0), std::complex<double>(0.0));
    EXPECT_THROW(t.vxc(0.1, -1.0), textio::InternalError);
}

TEST(Table, SameResultForAnyThreadCount) {
    const Table one(Model::hedin_lundqvist, 1);
    const Table& many = hl_table();
    const Table three(Model::hedin_lundqvist, 3);
    for (double rs = 0.021; rs < 60.0; rs *= 1.37) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        for (double x = 0.0; x < 250.0; x = 1.19 * x + 0.031) {
            const std::complex<double> v = one.vxc(n, x * kf);
            EXPECT_EQ(v, many.vxc(n, x * kf));
            EXPECT_EQ(v, three.vxc(n, x * kf));
        }
    }
}

TEST(LocalMomentum, SolvesItsEquation) {
    const Table& t = hl_table();
    for (double rs : {0.1, 1.0, 2.7, 8.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        const double vc = -1.3;
        // At the Fermi level E = Vc + kF^2/2 + v_xc(n) the momentum is kF.
        const Local f = local_momentum(t, n, vc + 0.5 * kf * kf + lda_vxc(n), vc);
        EXPECT_NEAR(f.p, kf, 1e-9 * kf) << "rs " << rs;
        for (double e : {-0.5, 0.0, 0.4, 2.0, 15.0, 300.0}) {
            const Local l = local_momentum(t, n, e, vc);
            const std::complex<double> v = t.vxc(n, l.p);
            if (l.p == 0.0) {
                EXPECT_LE(e - vc - v.real(), 0.0) << "rs " << rs << " E " << e;
            } else {
                EXPECT_NEAR(0.5 * l.p * l.p, e - vc - v.real(), 1e-12 * (1.0 + std::abs(e - vc)))
                    << "rs " << rs << " E " << e;
            }
            EXPECT_EQ(l.vxc, v);
        }
    }
    // Classically forbidden: p = 0 with the potential at p = 0.
    const double n = density(2.0);
    const Local l = local_momentum(t, n, -5.0, 0.0);
    EXPECT_EQ(l.p, 0.0);
    EXPECT_EQ(l.vxc, t.vxc(n, 0.0));
}

}  // namespace
