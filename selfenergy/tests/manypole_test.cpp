// Many-pole self-energy: the one-pole limit (Hedin-Lundqvist), where the
// loss sets in, smoothness at kF, the table against direct evaluation, thread
// independence, local momentum, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "selfenergy/detail.hpp"
#include "selfenergy/manypole.hpp"
#include "textio/errors.hpp"

namespace {

using namespace selfenergy;
constexpr double pi = std::numbers::pi;
constexpr double bohr_angstrom = 0.529177210903;

double density(double rs) { return 3.0 / (4.0 * pi * rs * rs * rs); }

double cell_density(double a, int atoms) {
    const double side = a / bohr_angstrom;
    return atoms / (side * side * side);
}

// fcc copper, poles applying at the interstitial density (r_s 2.12).
const PoleModel& copper() {
    static const PoleModel m(
        pole_representation(LossFunction(Material{{{29, cell_density(3.6150, 4)}}})),
        density(2.12));
    return m;
}

// Silicon (eps0 11.7): weights sum to 1 - 1/11.7.
const PoleModel& silicon() {
    static const PoleModel m(
        pole_representation(LossFunction(Material{{{14, cell_density(5.431, 8)}}, 11.7})),
        density(2.0));
    return m;
}

const ManyPoleTable& copper_table() {
    static const ManyPoleTable t(copper());
    return t;
}

const ManyPoleTable& silicon_table() {
    static const ManyPoleTable t(silicon());
    return t;
}

TEST(ManyPole, OnePoleOfUnitWeightIsHedinLundqvist) {
    // One pole at the plasma frequency of n_ref, weight 1: at any density its
    // energy is the plasma frequency there, and the self-energy is the
    // plasmon-pole one (to rounding of w_p^2).
    const double n_ref = density(2.7);
    const PoleModel one({{plasma_frequency(n_ref), 1.0}}, n_ref);
    for (double rs : {0.3, 2.7, 9.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        EXPECT_NEAR(loss_threshold(one, n), plasmon_threshold(n), 1e-12 * kf) << "rs " << rs;
        for (double x : {0.0, 0.4, 1.0, 1.3, 2.5, 40.0}) {
            const std::complex<double> hl = hedin_lundqvist_correlation(n, x * kf);
            const std::complex<double> mp = manypole_correlation(one, n, x * kf);
            EXPECT_NEAR(mp.real(), hl.real(), 1e-12 * kf) << "rs " << rs << " x " << x;
            EXPECT_NEAR(mp.imag(), hl.imag(), 1e-12 * kf) << "rs " << rs << " x " << x;
            EXPECT_NEAR(
                std::abs(manypole_sigma(one, n, x * kf) - sigma(Model::hedin_lundqvist, n, x * kf)),
                0.0, 1e-12 * kf);
        }
        // Bit for bit with the pole's squared frequency 4 pi n itself.
        EXPECT_EQ(detail::pole_correlation(kf, 4.0 * pi * n, 1.7 * kf),
                  hedin_lundqvist_correlation(n, 1.7 * kf));
    }
}

TEST(ManyPole, LossOnlyAboveTheLowestOnset) {
    for (const PoleModel* m : {&copper(), &silicon()}) {
        for (double rs : {0.05, 0.7, 2.12, 6.0, 40.0}) {
            const double n = density(rs);
            const double kf = fermi_momentum(n);
            const double onset = loss_threshold(*m, n);
            ASSERT_GT(onset, kf);
            // The lowest pole's own onset: E - E_F a little above its energy.
            const double above =
                0.5 * (onset * onset - kf * kf) / std::sqrt(m->energy_squared(0, n));
            EXPECT_GT(above, 1.0) << "rs " << rs;
            EXPECT_LT(above, 1.4) << "rs " << rs;
            for (double p :
                 {0.0, 0.5 * kf, kf, kf + 0.5 * (onset - kf), kf + 0.999999 * (onset - kf)})
                EXPECT_EQ(manypole_correlation(*m, n, p).imag(), 0.0) << "rs " << rs << " p " << p;
            for (double f : {1.000001, 1.01, 1.5, 3.0, 30.0})
                EXPECT_LT(manypole_correlation(*m, n, f * onset).imag(), 0.0)
                    << "rs " << rs << " f " << f;
        }
    }
}

TEST(ManyPole, MetalIsSmoothAtTheFermiLevelInsulatorIsNot) {
    // The weights of a metal screen the whole exchange: the logarithmic
    // slopes of exchange and correlation cancel at kF. An insulator keeps
    // 1/eps0 of the exchange's ln|x - 1| slope.
    const double n = density(2.12);
    const double kf = fermi_momentum(n);
    auto slope = [&](const PoleModel& m, double h) {
        return (manypole_sigma(m, n, (1.0 + h) * kf).real() -
                manypole_sigma(m, n, (1.0 - h) * kf).real()) /
               (2.0 * h * kf);
    };
    EXPECT_NEAR(slope(copper(), 1e-6), slope(copper(), 1e-4), 1e-3);
    // Exchange alone: slope -(1/pi)(ln(2/h) + 1) + ..., a change of
    // ln(100)/pi between the two steps; 1/11.7 of it remains.
    const double change = slope(silicon(), 1e-6) - slope(silicon(), 1e-4);
    EXPECT_NEAR(change, std::log(100.0) / pi / 11.7, 0.02 * std::log(100.0) / pi / 11.7);
}

// Momenta x = p/kF probing every part of a row: below kF, up to the lowest
// onset, both sides of the onsets of the poles of weight >= 1e-3 up to
// x = 30, above up to x = 300, past the last column.
std::vector<double> probe_x(const PoleModel& m, double n) {
    const double kf = fermi_momentum(n);
    std::vector<double> xs;
    for (int i = 0; i <= 10; ++i) xs.push_back(0.1 * i);
    const double first = loss_threshold(m, n) / kf;
    for (int i = 1; i < 6; ++i) xs.push_back(1.0 + (first - 1.0) * i / 6.0);
    for (std::size_t i = 0; i < m.poles().size(); ++i) {
        const double onset = detail::pole_threshold(kf, m.energy_squared(i, n)) / kf;
        if (onset > 30.0) break;
        if (m.poles()[i].weight < 1e-3) continue;
        for (double d : {-1e-3, 1e-5, 1e-2}) xs.push_back(onset * (1.0 + d));
    }
    for (int i = 0; i <= 16; ++i) xs.push_back(first * std::pow(300.0 / first, i / 16.0));
    xs.push_back(5e3);
    return xs;
}

TEST(ManyPoleTable, AgreesWithDirectEvaluation) {
    // Documented accuracy (README): |table - direct| / kF <= 5e-4 for
    // 0.2 <= r_s <= 20 and <= 2e-3 over the rest of the range (the onsets at
    // r_s > 20, below kF at r_s < 0.2). The insulator's pole of weight 0.6
    // makes it the harder case.
    for (const PoleModel* m : {&copper(), &silicon()}) {
        const ManyPoleTable& t = m == &copper() ? copper_table() : silicon_table();
        double worst_mid = 0.0;
        double worst_all = 0.0;
        // Densities between the rows (their worst case).
        for (double rs : {0.0135, 0.19, 0.61, 2.83, 9.7, 58.0, 160.0}) {
            const double n = density(rs);
            const double kf = fermi_momentum(n);
            const double first = loss_threshold(*m, n) / kf;
            for (double x : probe_x(*m, n)) {
                const std::complex<double> a = t.vxc(n, x * kf);
                const double err = std::abs(a - manypole_vxc(*m, n, x * kf)) / kf;
                worst_all = std::max(worst_all, err);
                EXPECT_LE(err, 2e-3) << "rs " << rs << " x " << x;
                if (rs >= 0.2 && rs <= 20.0) {
                    worst_mid = std::max(worst_mid, err);
                    EXPECT_LE(err, 5e-4) << "rs " << rs << " x " << x;
                }
                if (x < first * (1.0 - 5e-5)) {
                    EXPECT_EQ(a.imag(), 0.0) << "rs " << rs << " x " << x;
                }
                EXPECT_LE(a.imag(), 0.0);
            }
        }
        // Outside the r_s range: evaluated directly.
        for (double rs : {0.003, 240.0}) {
            const double kf = fermi_momentum(density(rs));
            for (double x : {0.5, 2.0, 40.0})
                EXPECT_EQ(t.vxc(density(rs), x * kf), manypole_vxc(*m, density(rs), x * kf))
                    << "rs " << rs;
        }
        std::printf(
            "many-pole table vs direct (%s): max |error| / kF = %.2e (0.2 <= r_s <= 20), %.2e "
            "(all)\n",
            m == &copper() ? "copper" : "silicon", worst_mid, worst_all);
    }
}

TEST(ManyPoleTable, ExactAtTheFermiLevel) {
    const ManyPoleTable& t = copper_table();
    for (double rs : {0.03, 0.7, 2.7, 12.0, 55.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        EXPECT_NEAR(t.vxc(n, kf).real(), lda_vxc(n), 1e-13 * kf) << "rs " << rs;
        EXPECT_EQ(t.vxc(n, kf).imag(), 0.0);
        EXPECT_EQ(manypole_vxc(copper(), n, kf), std::complex<double>(lda_vxc(n)));
    }
    EXPECT_EQ(t.vxc(0.0, 1.0), std::complex<double>(0.0));
    EXPECT_EQ(manypole_sigma(copper(), -1.0, 1.0), std::complex<double>(0.0));
    EXPECT_THROW(t.vxc(0.1, -1.0), textio::InputError);
    EXPECT_THROW(manypole_sigma(copper(), 0.1, std::nan("")), textio::InputError);
}

TEST(ManyPoleTable, SameResultForAnyThreadCount) {
    // A small pole set keeps the builds quick.
    const PoleModel m({{0.3, 0.5}, {1.1, 0.3}, {4.0, 0.2}}, density(2.0));
    const ManyPoleTable one(m, 1);
    const ManyPoleTable three(m, 3);
    for (double rs = 0.021; rs < 60.0; rs *= 1.37) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        for (double x = 0.0; x < 250.0; x = 1.19 * x + 0.031) {
            const std::complex<double> v = one.vxc(n, x * kf);
            EXPECT_EQ(v, three.vxc(n, x * kf));
        }
    }
}

TEST(ManyPoleTable, LocalMomentumSolvesItsEquation) {
    const ManyPoleTable& t = copper_table();
    for (double rs : {0.1, 2.12, 8.0}) {
        const double n = density(rs);
        const double kf = fermi_momentum(n);
        const double vc = -1.3;
        const Local f = local_momentum(t, n, vc + 0.5 * kf * kf + lda_vxc(n), vc);
        EXPECT_NEAR(f.p, kf, 1e-9 * kf) << "rs " << rs;
        for (double e : {-0.5, 0.4, 2.0, 15.0, 300.0}) {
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
}

TEST(PoleModel, MergesSortsAndRefuses) {
    const PoleModel m({{2.0, 0.25}, {0.5, 0.0}, {1.0, 0.25}, {2.0, 0.5}}, 0.01);
    ASSERT_EQ(m.poles().size(), 2u);  // weight 0 dropped, equal energies merged
    EXPECT_EQ(m.poles()[0].energy, 1.0);
    EXPECT_EQ(m.poles()[1].weight, 0.75);
    EXPECT_EQ(m.screening(), 1.0);
    EXPECT_DOUBLE_EQ(m.energy_squared(1, 0.04), 16.0);  // w_i^2 n / n_ref
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<Pole> poles;
        double n_ref;
    };
    for (const Case& c :
         {Case{"no pole", {}, 0.01}, Case{"all weights 0", {{1.0, 0.0}}, 0.01},
          Case{"energy 0", {{0.0, 0.5}}, 0.01}, Case{"negative energy", {{-1.0, 0.5}}, 0.01},
          Case{"negative weight", {{1.0, -0.1}, {2.0, 0.5}}, 0.01},
          Case{"weights above 1", {{1.0, 0.6}, {2.0, 0.5}}, 0.01},
          Case{"weight not a number", {{1.0, nan}}, 0.01},
          Case{"reference density 0", {{1.0, 1.0}}, 0.0},
          Case{"negative reference density", {{1.0, 1.0}}, -0.01},
          Case{"reference density not a number", {{1.0, 1.0}}, nan}}) {
        EXPECT_THROW(PoleModel(c.poles, c.n_ref), textio::InputError) << c.what;
    }
}

}  // namespace
