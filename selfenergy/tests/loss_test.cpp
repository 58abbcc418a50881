// Loss function from the photoabsorption tables: sum rules for a metal
// (copper) and an insulator (silicon), the Kramers-Kronig pair, the pole
// representation, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "selfenergy/loss.hpp"
#include "textio/errors.hpp"

namespace {

using namespace selfenergy;
constexpr double pi = std::numbers::pi;
constexpr double bohr_angstrom = 0.529177210903;
constexpr double hartree_ev = 27.211386245988;

// Atoms per bohr^3 of a cubic cell of side a (angstrom) holding `atoms`.
double cell_density(double a, int atoms) {
    const double side = a / bohr_angstrom;
    return atoms / (side * side * side);
}

Material copper() { return {{{29, cell_density(3.6150, 4)}}}; }
Material silicon() { return {{{14, cell_density(5.431, 8)}}, 11.7}; }

const LossFunction& copper_loss() {
    static const LossFunction l(copper());
    return l;
}

TEST(LossFunction, CopperSatisfiesBothSumRules) {
    const LossFunction& l = copper_loss();
    const double n_atoms = cell_density(3.6150, 4);
    EXPECT_TRUE(l.metal());
    EXPECT_DOUBLE_EQ(l.electron_density(), 29.0 * n_atoms);
    const LossFunction::Moments m = l.total_moments();
    // f-sum: electrons per atom counted by the loss function (29 to 1e-8).
    const double electrons = 2.0 / pi * m.first / (4.0 * pi * n_atoms);
    EXPECT_NEAR(electrons, 29.0, 29.0 * 1e-8);
    // Static: pi/2 for a metal.
    EXPECT_NEAR(m.inverse, 0.5 * pi, 1e-8);
    // The tables above 10 eV hold all but 1-2 electrons per atom (4s and part
    // of 3d); those make one sharp line, their plasmon screened by the rest,
    // just below 10 eV.
    const double restored = l.restored_density() / n_atoms;
    EXPECT_GT(restored, 1.0);
    EXPECT_LT(restored, 2.0);
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_GT(l.lines()[0].energy * hartree_ev, 5.0);
    EXPECT_LT(l.lines()[0].energy * hartree_ev, loss_table_min_ev);
    EXPECT_EQ(l.loss(5.0 / hartree_ev), 0.0);
    EXPECT_GT(l.loss(20.0 / hartree_ev), 0.0);
}

TEST(LossFunction, InsulatorSatisfiesBothSumRules) {
    const LossFunction l(silicon());
    EXPECT_FALSE(l.metal());
    const LossFunction::Moments m = l.total_moments();
    EXPECT_NEAR(m.first / (0.5 * pi * l.plasma_frequency_squared()), 1.0, 1e-8);
    EXPECT_NEAR(m.inverse, 0.5 * pi * (1.0 - 1.0 / 11.7), 1e-8);
    // The restored electrons sit in a Lorentz oscillator of a few eV.
    EXPECT_GT(l.lorentz_frequency() * hartree_ev, 1.0);
    EXPECT_LT(l.lorentz_frequency() * hartree_ev, loss_table_min_ev);
}

// eps1 - 1 - (low-energy term) by a plain numerical principal value of the
// tables' eps2: (2/pi) int [w' e(w') - w e(w)] / (w'^2 - w^2) dw' plus the
// subtracted part in closed form, midpoint rule on each node segment.
double numerical_transform(const LossFunction& l, double w) {
    const double a = l.node_energy(0);
    const double b = l.node_energy(l.nodes() - 1);
    const double ew = w * l.eps2(w);
    const int sub = 64;
    double sum = 0.0;
    for (int k = 0; k + 1 < l.nodes(); ++k) {
        const double lo = l.node_energy(k);
        const double hi = l.node_energy(k + 1);
        for (int j = 0; j < sub; ++j) {
            const double x = lo + (hi - lo) * (j + 0.5) / sub;
            sum += (x * l.eps2(x) - ew) / ((x - w) * (x + w)) * (hi - lo) / sub;
        }
    }
    sum += ew / (2.0 * w) * std::log(std::abs((b - w) * (a + w) / ((b + w) * (a - w))));
    return 2.0 / pi * sum;
}

TEST(LossFunction, DielectricFunctionIsItsKramersKronigPair) {
    for (const Material& mat : {copper(), silicon()}) {
        const LossFunction l(mat);
        const double wm2 = 4.0 * pi * l.restored_density();
        for (double ev : {3.0, 15.0, 52.0, 300.0, 9000.0}) {
            const double w = ev / hartree_ev;
            const double w0 = l.lorentz_frequency();
            const double low = l.metal() ? -wm2 / (w * w) : wm2 / ((w0 - w) * (w0 + w));
            const double closed = l.epsilon(w).real() - 1.0 - low;
            EXPECT_NEAR(closed, numerical_transform(l, w), 1e-6) << ev << " eV";
        }
    }
    // Static limit of the insulator: eps0, from the Lorentz term and the
    // transform of the tables together.
    const LossFunction si(silicon());
    EXPECT_NEAR(si.epsilon(1e-7).real(), 11.7, 1e-9);
    // The metal's eps1 diverges to -inf at w -> 0 (Drude).
    EXPECT_LT(copper_loss().epsilon(1e-4).real(), -1e4);
}

TEST(PoleRepresentation, KeepsBothSumRules) {
    for (const Material& mat : {copper(), silicon()}) {
        const LossFunction l(mat);
        const std::vector<Pole> poles = pole_representation(l);
        ASSERT_GE(poles.size(), 30u);
        double g = 0.0;
        double f = 0.0;
        for (std::size_t i = 0; i < poles.size(); ++i) {
            EXPECT_GT(poles[i].weight, 0.0);
            if (i > 0) {
                EXPECT_GT(poles[i].energy, poles[i - 1].energy);
            }
            g += poles[i].weight;
            f += poles[i].weight * poles[i].energy * poles[i].energy;
        }
        EXPECT_NEAR(g, 1.0 - 1.0 / mat.eps0, 1e-8);
        EXPECT_NEAR(f / l.plasma_frequency_squared(), 1.0, 1e-8);
        // A single sharp line is a pole of its own, at the line.
        EXPECT_DOUBLE_EQ(poles[0].energy, l.lines()[0].energy);
        // Windows of a decade give fewer poles, with the same sums.
        const std::vector<Pole> coarse = pole_representation(l, 1);
        double gc = 0.0;
        for (const Pole& p : coarse) gc += p.weight;
        EXPECT_LT(coarse.size(), 10u);
        EXPECT_NEAR(gc, g, 1e-12);
    }
    EXPECT_THROW(pole_representation(copper_loss(), 3), textio::InputError);
    EXPECT_THROW(pole_representation(copper_loss(), 0), textio::InputError);
}

TEST(LossFunction, Refusals) {
    const double n = cell_density(3.6150, 4);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Material m;
    };
    for (const Case& c :
         {Case{"no constituents", {{}, inf}}, Case{"no electrons", {{{29, 0.0}}, inf}},
          Case{"negative density", {{{29, n}, {8, -1e-3}}, inf}},
          Case{"density not a number", {{{29, nan}}, inf}},
          Case{"infinite density", {{{29, inf}}, inf}}, Case{"atomic number 0", {{{0, n}}, inf}},
          Case{"atomic number 150", {{{150, n}}, inf}}, Case{"eps0 = 1", {{{29, n}}, 1.0}},
          Case{"eps0 < 1", {{{29, n}}, 0.5}}, Case{"eps0 not a number", {{{29, n}}, nan}}}) {
        EXPECT_THROW(LossFunction{c.m}, textio::InputError) << c.what;
    }
    // Physics refusals: helium's tables hold both electrons above 10 eV,
    // leaving none for a metal's Drude term; silicon's tables above 10 eV
    // alone give eps(0) above 1.2.
    EXPECT_THROW(LossFunction(Material{{{2, n}}, inf}), textio::CannotCompute);
    EXPECT_THROW(LossFunction(Material{{{14, cell_density(5.431, 8)}}, 1.2}),
                 textio::CannotCompute);
}

}  // namespace
