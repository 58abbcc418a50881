// The comparison of two spectra: the copper foil against itself moved in
// energy (one rule, each spectrum its own E0) and stretched about its edge
// (extrema moved by known amounts: matched, in place or not, missing).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "comparison/compare.hpp"

namespace {

using comparison::Spectrum;

Spectrum copper() {
    return comparison::read_spectrum(std::string(COMPARISON_TESTDATA) + "/cu_metal_rt.xdi");
}

comparison::EdgeWindow moved(comparison::EdgeWindow w, double by) {
    w.lo += by;
    w.hi += by;
    return w;
}

class Shifted : public ::testing::TestWithParam<double> {};

TEST_P(Shifted, SameSpectrumMovedInEnergyCorrelatesFullyWithEveryExtremumInPlace) {
    const double shift = GetParam();
    const Spectrum measured = copper();
    Spectrum computed = measured;
    for (double& e : computed.energy) e += shift;
    const comparison::EdgeWindow window = comparison::measured_window(measured);

    const comparison::Comparison c = comparison::compare(measured, window, computed, moved(window, shift), 0.0);
    ASSERT_TRUE(c.e0_offset);
    EXPECT_NEAR(*c.e0_offset, shift, 1e-6);
    EXPECT_NEAR(c.correlation, 1.0, 1e-9);
    EXPECT_EQ(c.correlation_from, comparison::kCorrelationFrom);
    EXPECT_EQ(c.correlation_to, comparison::kCorrelationTo);
    ASSERT_EQ(c.matches.size(), 10u);
    EXPECT_EQ(c.in_place, 10);
    for (const comparison::Match& m : c.matches) {
        ASSERT_TRUE(m.computed);
        EXPECT_NEAR(m.difference, 0.0, 1e-6);
    }
    std::ostringstream report;
    comparison::print_comparison(report, c);
    EXPECT_NE(report.str().find("correlation     1.000 "), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("in place        10 of 10 "), std::string::npos);
    EXPECT_NE(report.str().find("E0 offset       " + std::string(shift == 0 ? "+0.00" : "+5.00") + " eV"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(By, Shifted, ::testing::Values(0.0, 5.0));

// The computed spectrum is the measured one stretched by 5 % about its E0:
// every extremum moves by 0.05 of its energy; the last maximum (152.8 eV)
// leaves the range of the extrema and is missing.
TEST(Compare, ExtremaStretchedAreMatchedAndJudgedByTheirTolerance) {
    const Spectrum measured = copper();
    const comparison::EdgeWindow window = comparison::measured_window(measured);
    const double e0 = comparison::find_e0(measured, window.lo, window.hi);
    constexpr double stretch = 1.05;
    Spectrum computed = measured;
    for (double& e : computed.energy) e = e0 + stretch * (e - e0);

    const comparison::Comparison c = comparison::compare(measured, window, computed, window, 0.0);
    EXPECT_NEAR(*c.e0_offset, 0.0, 0.05);
    EXPECT_GT(c.correlation, 0.5);
    EXPECT_LT(c.correlation, 0.99);
    ASSERT_EQ(c.matches.size(), 10u);
    int in_place = 0, missing = 0;
    for (const comparison::Match& m : c.matches) {
        const double x = m.measured.energy;
        SCOPED_TRACE(x);
        EXPECT_EQ(m.tolerance, x < 50 ? 2.0 : x <= 100 ? 3.0 : 4.0);
        if (stretch * x > comparison::kExtremaTo) {
            EXPECT_FALSE(m.computed);
            EXPECT_FALSE(m.in_place);
            ++missing;
            continue;
        }
        ASSERT_TRUE(m.computed);
        EXPECT_EQ(m.computed->kind, m.measured.kind);
        EXPECT_NEAR(m.difference, (stretch - 1) * x, 0.15);
        EXPECT_EQ(m.in_place, std::fabs(m.difference) <= m.tolerance);
        in_place += m.in_place;
    }
    EXPECT_EQ(missing, 1);
    // In place: the five below 46.2 eV and 57.3 (2.9 eV off, 3 allowed); not
    // 46.2 (2.3 off, 2 allowed), 93.0 (4.7 off, 3 allowed), 119.2 (6.0 off).
    EXPECT_EQ(in_place, 6);
    EXPECT_EQ(c.in_place, in_place);
}

TEST(PlaceTolerance, TwoThreeFourElectronvoltsByRange) {
    EXPECT_EQ(comparison::place_tolerance(3.0), 2.0);
    EXPECT_EQ(comparison::place_tolerance(49.9), 2.0);
    EXPECT_EQ(comparison::place_tolerance(50.0), 3.0);
    EXPECT_EQ(comparison::place_tolerance(100.0), 3.0);
    EXPECT_EQ(comparison::place_tolerance(100.1), 4.0);
}

}  // namespace
