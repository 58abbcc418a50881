/*
 * These tests cover the linear solver, the alloy constraint system built on it, and the mapping
 * from a sampled vector to two peaks in modes 0 to 4. Most expected values are found backwards:
 * coordination numbers or a solution vector are chosen first, the right-hand side is computed from
 * them, and the code has to recover them. Other cases check that singular systems and unphysical
 * peaks come back as a status. Two helpers build the alloy slots and a slot map, and a third
 * prepares the record for the other modes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "pairband/constraints.hpp"

namespace {

using pairband::map_set;
using pairband::PeakTable;
using pairband::RunRecord;
using pairband::SetStatus;

TEST(Simq, IdentityLeavesTheRightHandSide) {
    // Column-by-column storage puts the diagonal at i + 6 * i. With unit pivots no rounding
    // occurs, so the result is compared exactly, and ks starts at -1 to show that it is written.
    std::array<double, 36> a{};
    for (int i = 0; i < 6; ++i) a[i + 6 * i] = 1.0;
    std::array<double, 6> b = {1.5, -2.0, 3.25, 0.0, 7.0, -0.125};
    const auto original = b;
    int ks = -1;
    pairband::simq(6, a, b, 6, ks);
    EXPECT_EQ(ks, 0);
    EXPECT_EQ(b, original);
}

TEST(Simq, ZeroFirstColumnIsSingularAndLeavesB) {
    std::array<double, 36> a{};
    // Starting at entry 6 leaves the whole first column zero, so no row can supply a pivot.
    for (int i = 6; i < 36; ++i) a[i] = double(i % 7) + 1.0;
    std::array<double, 6> b = {1, 2, 3, 4, 5, 6};
    const auto original = b;
    int ks = -1;
    pairband::simq(6, a, b, 6, ks);
    EXPECT_EQ(ks, 1);
    EXPECT_EQ(b, original);
}

TEST(Simq, SolvesASystemThatNeedsPivoting) {
    // Column by column: a(1,1) = 0 forces a row exchange.
    const double m[3][3] = {{0.0, 2.0, 1.0}, {1.0, 1.0, 1.0}, {4.0, -1.0, 3.0}};  // m[row][col]
    // The chosen solution y gives b = (0, -0.5, 0.5); the determinant of m is -3, so the system is
    // regular although its first pivot is 0.
    const double y[3] = {1.0, -2.0, 0.5};
    std::array<double, 9> a{};
    std::array<double, 3> b{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i + 3 * j] = m[i][j];
            b[i] += m[i][j] * y[j];
        }
    int ks = -1;
    pairband::simq(3, a, b, 3, ks);
    EXPECT_EQ(ks, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], y[i], 1e-14);
}

// Slot values of an alloy with concentration c and known coordination
// numbers; the constraint values are built from the six equations.
std::array<double, 25> alloy_slots(double c, const double N[6]) {
    // Indices here are one less than the slot numbers. N is ordered by pair 11, 22, 12, with two
    // shells each, which is why j / 2 selects the pair.
    std::array<double, 25> v{};
    v[0] = c;
    const double R[6] = {2.5, 3.4, 2.8, 3.9, 2.6, 3.6};
    const double s2[6] = {0.010, 0.030, 0.015, 0.040, 0.012, 0.035};
    for (int j = 0; j < 6; ++j) {
        v[1 + 2 * j] = R[j];   // R slots 2, 4, ..., 12
        v[2 + 2 * j] = s2[j];  // sigma^2 slots 3, 5, ..., 13
    }
    const float cf = float(c), d = 1.0f - cf;
    // The outer index is the pair, the inner one the row. For c = 0.3 they are about (0.3, 0.147,
    // 0.21) for 11, (0.7, 0.063, -0.21) for 22 and (0.6, -0.126, -0.12) for 12.
    const double w[3][3] = {{cf, cf * d * d, d * cf}, {d, cf * cf * d, -(cf * d)},
                            {cf + cf, -((cf * cf + cf * cf) * d), -((1.0f - (cf + cf)) * cf)}};
    for (int row = 0; row < 3; ++row) {
        double m0 = 0.0, m2 = 0.0;
        for (int j = 0; j < 6; ++j) {
            // The second moment of a shell is sigma^2 + R^2, for the first shell 0.01 + 6.25 =
            // 6.26. Rows 1 to 3 weight N alone, rows 4 to 6 weight N times this moment.
            const double m = s2[j] + R[j] * R[j];
            m0 += w[j / 2][row] * N[j];
            m2 += w[j / 2][row] * m * N[j];
        }
        v[13 + row] = m0;  // slots 14..16
        v[16 + row] = m2;  // slots 17..19
    }
    return v;
}

// Slot numbers are 1-based, so entry i holds i + 1 and each quantity is taken from its own slot.
std::array<int, 25> identity_slots() {
    std::array<int, 25> s{};
    for (int i = 0; i < 25; ++i) s[i] = i + 1;
    return s;
}

TEST(Constrbin, SolvesTheSixIntegralConstraints) {
    const double N[6] = {6.0, 2.5, 7.0, 3.0, 5.5, 1.5};
    for (double c : {0.5, 0.3, 0.8}) {
        const auto v = alloy_slots(c, N);
        std::array<float, 6> nout{};
        EXPECT_EQ(pairband::constrbin(identity_slots(), nout, v), 0);
        // The results are floats recovered from a six by six system, hence a tolerance instead of
        // equality.
        for (int j = 0; j < 6; ++j) EXPECT_NEAR(nout[j], N[j], 2e-4) << "c " << c << " j " << j;
    }
}

TEST(Constrbin, WeightsAtHalfConcentration) {
    // With c = 0.5 the rows are (0.5, 0.125, 0.25) for 11, (0.5, 0.125,
    // -0.25) for 22 and (1, -0.25, 0) for 12: the third M0 row is
    // 0.25 (N11 - N22); check it through a solution with N11 = N22.
    const double N[6] = {4.0, 2.0, 4.0, 2.0, 3.0, 1.0};
    // 0.5 is exact in float, so the weights are exact too and the sums come out as 0, 10 and 0.5.
    auto v = alloy_slots(0.5, N);
    EXPECT_DOUBLE_EQ(v[15], 0.0);                          // M0_C
    EXPECT_DOUBLE_EQ(v[13], 0.5 * 6 + 0.5 * 6 + 1.0 * 4);  // M0_A
    EXPECT_DOUBLE_EQ(v[14], 0.125 * 6 + 0.125 * 6 - 0.25 * 4);
    std::array<float, 6> nout{};
    EXPECT_EQ(pairband::constrbin(identity_slots(), nout, v), 0);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(nout[j], N[j], 1e-4);
}

TEST(Constrbin, PureSpeciesIsSingular) {
    const double N[6] = {6.0, 2.5, 7.0, 3.0, 5.5, 1.5};
    // At c = 0 the weights of pair 11 are all zero, at c = 1 those of pair 22. Those coordination
    // numbers drop out of the equations, so they cannot be determined.
    for (double c : {0.0, 1.0}) {
        std::array<float, 6> nout{};
        EXPECT_EQ(pairband::constrbin(identity_slots(), nout, alloy_slots(c, N)), 1) << c;
    }
}

// Fills in only what the two-peak modes share; the maps and fixed values stay zero until a test
// sets them.
RunRecord run_with(int icon) {
    RunRecord run;
    run.npar = 8;
    run.icon = icon;
    run.n_tot = 12.0f;
    run.m2 = 100.0f;
    return run;
}

TEST(MapSet, ModeZeroTakesSampledAndFixedValues) {
    RunRecord run = run_with(0);
    // Parameter numbers count from 1, so 4 means q[3], and 0 takes the entry of run.par. Values
    // are only copied, which allows exact comparison.
    run.ipar = {{{1, 2, 0, 3}, {4, 0, 5, 6}}};
    run.par[0][2] = 0.25f;
    run.par[1][1] = 0.02f;
    const std::vector<float> q = {2.5f, 0.01f, 4.0f, 3.5f, 0.3f, 6.0f};
    PeakTable par{};
    EXPECT_EQ(map_set(run, q, par), SetStatus::kept);
    EXPECT_EQ(par, (PeakTable{{{2.5f, 0.01f, 0.25f, 4.0f}, {3.5f, 0.02f, 0.3f, 6.0f}}}));
}

TEST(MapSet, ModeOneSplitsNtotByX) {
    RunRecord run = run_with(1);
    // Quantity 4 of peak 1 holds the fraction x here: q[2] = 0.25 gives N2 = 12 * 0.25 = 3 and N1
    // = 9.
    run.ipar = {{{1, 2, 0, 3}, {4, 5, 0, -1}}};
    const std::vector<float> q = {2.5f, 0.01f, 0.25f, 3.5f, 0.02f};
    PeakTable par{};
    EXPECT_EQ(map_set(run, q, par), SetStatus::kept);
    EXPECT_EQ(par[0][3], 9.0f);
    EXPECT_EQ(par[1][3], 3.0f);

    // x with parameter number 0 is the fixed value of quantity 4 of peak 1.
    run.ipar[0][3] = 0;
    run.par[0][3] = 0.5f;
    EXPECT_EQ(map_set(run, q, par), SetStatus::kept);
    EXPECT_EQ(par[0][3], 6.0f);
    EXPECT_EQ(par[1][3], 6.0f);
}

TEST(MapSet, ModeTwoDerivesR2FromTheSecondMoment) {
    RunRecord run = run_with(2);
    // The R entry of peak 2 carries x, not a distance. With N1 = 9 and N2 = 3, peak 1 uses 56.34
    // of the moment 100; the other 43.66 gives R2^2 = 14.523, so R2 is about 3.81.
    run.ipar = {{{1, 2, 3, -1}, {4, 5, 6, -1}}};
    const std::vector<float> q = {2.5f, 0.01f, 0.1f, 0.25f, 0.03f, 0.2f};
    PeakTable par{};
    EXPECT_EQ(map_set(run, q, par), SetStatus::kept);
    const double n1 = par[0][3], n2 = par[1][3];
    EXPECT_FLOAT_EQ(par[0][3], 9.0f);
    EXPECT_FLOAT_EQ(par[1][3], 3.0f);
    const double m2 = n1 * (2.5 * 2.5 + 0.01) + n2 * (double(par[1][0]) * par[1][0] + 0.03);
    EXPECT_NEAR(m2, 100.0, 1e-4);
    EXPECT_EQ(par[1][2], 0.2f);

    // Fixed x (parameter number 0) gives the same peaks as sampled x.
    RunRecord fixed = run;
    fixed.ipar[1][0] = 0;
    fixed.par[1][0] = 0.25f;
    PeakTable par_fixed{};
    EXPECT_EQ(map_set(fixed, q, par_fixed), SetStatus::kept);
    EXPECT_EQ(par_fixed, par);
    // The fixed value is kept for the next set.
    EXPECT_EQ(map_set(fixed, q, par_fixed), SetStatus::kept);
    EXPECT_EQ(par_fixed, par);

    // No real R2: the set is left out.
    run.m2 = 10.0f;
    // Peak 1 alone has the moment 56.34, more than 10, so R2^2 would be negative.
    EXPECT_EQ(map_set(run, q, par), SetStatus::no_solution);
}

TEST(MapSet, ModeThreeSolvesBothConstraints) {
    RunRecord run = run_with(3);
    // Here parameter 4 is a real R2, and both coordination numbers follow from N1 + N2 = 12 and
    // 6.26 N1 + 12.99 N2 = 110, about 6.82 and 5.18.
    run.ipar = {{{1, 2, 3, -1}, {4, 5, 6, -1}}};
    run.m2 = 110.0f;
    const std::vector<float> q = {2.5f, 0.01f, 0.1f, 3.6f, 0.03f, 0.2f};
    PeakTable par{};
    EXPECT_EQ(map_set(run, q, par), SetStatus::kept);
    const double a = 2.5 * 2.5 + 0.01, b = double(3.6f) * 3.6f + 0.03;
    EXPECT_NEAR(double(par[0][3]) + par[1][3], 12.0, 1e-5);
    EXPECT_NEAR(par[0][3] * a + par[1][3] * b, 110.0, 1e-3);

    // Both peaks at the same second moment: no solution.
    const std::vector<float> same = {2.5f, 0.01f, 0.1f, 2.5f, 0.01f, 0.2f};
    // Equal moments of 6.26 fix the total at 12 * 6.26 = 75.12 however N is split, so 110 cannot
    // be reached.
    EXPECT_EQ(map_set(run, same, par), SetStatus::no_solution);
}

TEST(MapSet, VarianceNotAboveZeroOrNonFiniteLeavesTheSetOut) {
    RunRecord run = run_with(0);
    run.ipar = {{{1, 2, 0, 3}, {4, 5, 0, 6}}};
    PeakTable par{};
    // A variance of exactly 0 already counts as bad; the second case has a negative one in peak 2,
    // and the third an infinite coordination number in peak 1.
    EXPECT_EQ(map_set(run, std::vector<float>{2.5f, 0.0f, 4.0f, 3.5f, 0.02f, 6.0f}, par),
              SetStatus::bad_variance);
    EXPECT_EQ(map_set(run, std::vector<float>{2.5f, 0.01f, 4.0f, 3.5f, -0.02f, 6.0f}, par),
              SetStatus::bad_variance);
    EXPECT_EQ(map_set(run, std::vector<float>{2.5f, 0.01f, INFINITY, 3.5f, 0.02f, 6.0f}, par),
              SetStatus::not_finite);
}

TEST(MapSet, AlloyModeTakesThePairOfThePartial) {
    const double N[6] = {6.0, 2.5, 7.0, 3.0, 5.5, 1.5};
    RunRecord run = run_with(4);
    run.npar = 3;
    run.valloy = alloy_slots(0.4, N);
    run.islot = identity_slots();
    // Sample R11(I) (slot 2), sig22(I) (slot 7) and bet12(II) (slot 25);
    // the sampled values equal the fixed ones so the solution is known.
    run.ialloy[1] = 1;
    run.ialloy[6] = 2;
    run.ialloy[24] = 3;
    run.valloy[19] = 0.1;   // bet11(I)
    run.valloy[24] = 0.7;   // bet12(II), replaced by the sample
    const std::vector<float> q = {2.5f, 0.015f, 0.3f};
    // Partials 1, 2 and 3 select pairs 11, 22 and 12. For igr = 2 the expected numbers are N[2]
    // and N[3], and the first-shell R is entry 5.
    for (int igr = 1; igr <= 3; ++igr) {
        run.igr = igr;
        PeakTable par{};
        ASSERT_EQ(map_set(run, q, par), SetStatus::kept);
        EXPECT_NEAR(par[0][3], N[2 * igr - 2], 2e-4) << igr;
        EXPECT_NEAR(par[1][3], N[2 * igr - 1], 2e-4) << igr;
        EXPECT_FLOAT_EQ(par[0][0], float(run.valloy[4 * igr - 3]));
    }
    PeakTable par{};
    run.igr = 1;
    map_set(run, q, par);
    // The first shell of pair 11 keeps its fixed beta, since slot 20 has no parameter number; slot
    // 25 has number 3 and takes q[2].
    EXPECT_EQ(par[0][2], 0.1f);
    run.igr = 3;
    map_set(run, q, par);
    EXPECT_EQ(par[1][2], 0.3f);
    EXPECT_EQ(par[1][1], float(run.valloy[12]));

    // Concentration 1 makes the system singular: the set is left out.
    run.valloy[0] = 1.0;
    // The slots still hold sums made for c = 0.4, but the weights of pair 22 vanish at c = 1
    // whatever the right-hand side is.
    EXPECT_EQ(map_set(run, q, par), SetStatus::no_solution);
}

}  // namespace
