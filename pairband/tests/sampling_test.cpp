#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pairband/gauran.hpp"
#include "pairband/random.hpp"
#include "pairband/sampling.hpp"
#include "textio/errors.hpp"

namespace {

using namespace pairband;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Curves of a unit 60 or 62: each a list of (r, value), ended by "  join".
std::vector<std::vector<std::pair<double, double>>> curves_of(const std::string& text) {
    std::vector<std::vector<std::pair<double, double>>> curves(1);
    for (const std::string& line : lines_of(text)) {
        if (line == "  join") {
            curves.emplace_back();
            continue;
        }
        std::istringstream in(line);
        double r = 0.0, v = 0.0;
        in >> r >> v;
        EXPECT_TRUE(in) << line;
        curves.back().emplace_back(r, v);
    }
    EXPECT_TRUE(curves.back().empty()) << "last curve not joined";
    curves.pop_back();
    return curves;
}

struct Band {
    double r, mean, err;
};
// Data lines of unit 61 or 63 after the two header lines.
std::vector<Band> bands_of(const std::string& text, int igr = 1) {
    const auto lines = lines_of(text);
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "  set order x y dy ");
    EXPECT_EQ(lines[1], " # binary system: partial igr =            " + std::to_string(igr));
    std::vector<Band> bands;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 37u) << lines[i];
        std::istringstream in(lines[i]);
        Band b{};
        in >> b.r >> b.mean >> b.err;
        bands.push_back(b);
    }
    return bands;
}

// One Gaussian peak (position sampled) plus an empty second peak; R with
// standard deviation sd.
RunRecord single_peak_run(int ngr, float sd) {
    RunRecord run;
    run.npar = 1;
    run.pav[0] = 5.0f;
    run.cov[0] = sd * sd;
    run.icon = 0;
    run.ipar = {{{1, 0, 0, 0}, {0, 0, 0, 0}}};
    run.par = {{{0.0f, 0.01f, 0.0f, 4.0f}, {5.0f, 0.01f, 0.0f, 0.0f}}};
    run.rho = 0.05f;
    run.ngr = ngr;
    run.rmin = 0.0f;
    run.rmax = 10.0f;
    return run;
}

TEST(Sampling, FileLayoutsAndFirstHundredSets) {
    const RunRecord run = single_peak_run(150, 0.05f);
    RandomStream rng;
    Gauran gauran;
    StringUnits units;
    std::ostringstream log;
    const PartialSummary sum = sample_partial(run, gauran, rng, units, log);
    EXPECT_EQ(sum.kept, 150);
    EXPECT_EQ(sum.left_out(), 0);

    const auto g_curves = curves_of(units.text(60));
    const auto n_curves = curves_of(units.text(62));
    ASSERT_EQ(g_curves.size(), 100u);
    ASSERT_EQ(n_curves.size(), 100u);
    for (std::size_t s = 0; s < 100; ++s) {
        ASSERT_EQ(g_curves[s].size(), 100u);
        ASSERT_EQ(n_curves[s].size(), 99u);
        EXPECT_NEAR(n_curves[s].back().second, 4.0, 4e-3);  // n(rmax) tends to N
    }
    EXPECT_EQ(lines_of(units.text(60))[0], "  0.100000001       0.00000000    ");
    EXPECT_DOUBLE_EQ(g_curves[0][0].first, 0.100000001);
    EXPECT_DOUBLE_EQ(g_curves[0][99].first, 10.0);
    EXPECT_DOUBLE_EQ(n_curves[0][0].first, 0.200000003);

    const auto g_band = bands_of(units.text(61));
    const auto n_band = bands_of(units.text(63));
    ASSERT_EQ(g_band.size(), 100u);
    ASSERT_EQ(n_band.size(), 99u);
    EXPECT_EQ(lines_of(units.text(63))[2], "    0.10000     0.000000     0.000000");
    EXPECT_NEAR(n_band.back().mean, 4.0, 4e-3);
    // The log holds the ierr and eigenvalue report, then one message per
    // point where rounding made the variance of n(r) negative (beyond the
    // peak every set has nearly the same n); the error there is 0.
    const auto log_lines = lines_of(log.str());
    ASSERT_GE(log_lines.size(), 2u);
    EXPECT_EQ(log_lines[0], " ierr=           0");
    EXPECT_EQ(log_lines[1], "   2.50000018E-03");
    for (std::size_t k = 2; k < log_lines.size(); ++k) {
        const std::string& line = log_lines[k];
        ASSERT_EQ(line.rfind("  err on deviations n(r) r=", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 5), " e=0 ");
        const double r = std::stod(line.substr(27, 16));
        const std::size_t i = static_cast<std::size_t>(std::lround(r * 10.0)) - 1;
        EXPECT_GT(r, 5.4);
        EXPECT_EQ(n_band[i].err, 0.0);
    }
}

TEST(Sampling, MeansAndErrorsAreThoseOfTheWrittenSets) {
    // 60 sets, all written: unit 61 and 63 must be their mean and twice the
    // standard deviation (divisor the number of sets).
    const RunRecord run = single_peak_run(60, 0.1f);
    RandomStream rng;
    Gauran gauran;
    StringUnits units;
    std::ostringstream log;
    sample_partial(run, gauran, rng, units, log);
    for (const auto& [unit, band_unit] : {std::pair{60, 61}, std::pair{62, 63}}) {
        const auto curves = curves_of(units.text(unit));
        const auto band = bands_of(units.text(band_unit));
        ASSERT_EQ(curves.size(), 60u);
        const std::size_t first = unit == 60 ? 0 : 1;  // unit 63 starts at r(1) with 0
        for (std::size_t i = first; i < band.size(); ++i) {
            double s1 = 0.0, s2 = 0.0;
            for (const auto& c : curves) {
                const double v = c[unit == 60 ? i : i - 1].second;
                s1 += v;
                s2 += v * v;
            }
            const double mean = s1 / 60.0;
            const double err = 2.0 * std::sqrt(std::fmax(s2 / 60.0 - mean * mean, 0.0));
            EXPECT_NEAR(band[i].mean, mean, 2e-6 + 1e-6 * std::fabs(mean)) << unit << " i " << i;
            // Twice the deviation, up to the rounding of the single-precision
            // squares (relative 2^-23 of mean^2 per set) and of the F12.6 field.
            EXPECT_NEAR(band[i].err * band[i].err, err * err, 3e-6 * mean * mean + 2e-6 * err + 1e-11)
                << unit << " i " << i;
        }
    }
    // Error largest on the flanks, where the position spread shows.
    const auto band = bands_of(units.text(61));
    EXPECT_GT(band[48].err, 0.2 * band[48].mean);
}

TEST(Sampling, SetsWithoutRealSolutionAreLeftOutAndReported) {
    // Mode 2 with a wide spread of x: some sets have no real R2.
    RunRecord run;
    run.npar = 2;
    run.pav = {2.5f, 0.3f};
    run.cov[0] = 0.0004f;
    run.cov[1 + NX_] = 0.04f;
    run.icon = 2;
    run.ipar = {{{1, 0, 0, -1}, {2, 0, 0, -1}}};
    run.par = {{{0.0f, 0.01f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.0f, 0.0f}}};
    run.n_tot = 10.0f;
    run.m2 = 75.0f;
    run.rho = 0.05f;
    run.ngr = 80;
    run.rmin = 1.0f;
    run.rmax = 6.0f;
    RandomStream rng;
    Gauran gauran;
    StringUnits units;
    std::ostringstream log;
    const PartialSummary sum = sample_partial(run, gauran, rng, units, log);
    ASSERT_GT(sum.no_solution, 0);
    ASSERT_GT(sum.kept, 0);
    EXPECT_EQ(sum.kept + sum.no_solution, 80);
    const auto lines = lines_of(log.str());
    ASSERT_EQ(lines.size(), 3u);
    const auto i11 = [](int v) {
        const std::string t = std::to_string(v);
        return " " + std::string(11 - t.size(), ' ') + t + " ";
    };
    EXPECT_EQ(lines[2], " sets left out:" + i11(sum.no_solution) + " of" + i11(80) +
                            " constraint without real solution:" + i11(sum.no_solution).substr(0, 12));
    const auto curves = curves_of(units.text(60));
    EXPECT_EQ(curves.size(), static_cast<std::size_t>(sum.kept));
    for (const auto& c : curves)
        for (const auto& [r, g] : c) ASSERT_TRUE(std::isfinite(g));
    // Means divide by the sets kept.
    const auto band = bands_of(units.text(61));
    for (std::size_t i = 0; i < band.size(); ++i) {
        double s1 = 0.0;
        for (const auto& c : curves) s1 += c[i].second;
        EXPECT_NEAR(band[i].mean, s1 / sum.kept, 2e-6 + 1e-6 * std::fabs(band[i].mean));
    }
}

TEST(Sampling, NoSetKeptStopsTheRun) {
    // Mode 3 with both peaks at the same R and variance: b = a in every set.
    RunRecord run;
    run.npar = 1;
    run.pav[0] = 0.2f;
    run.cov[0] = 0.01f;
    run.icon = 3;
    run.ipar = {{{0, 0, 1, -1}, {0, 0, 0, -1}}};
    run.par = {{{2.5f, 0.01f, 0.0f, 0.0f}, {2.5f, 0.01f, 0.1f, 0.0f}}};
    run.n_tot = 10.0f;
    run.m2 = 60.0f;
    run.rho = 0.05f;
    run.ngr = 5;
    run.rmin = 1.0f;
    run.rmax = 4.0f;
    RandomStream rng;
    Gauran gauran;
    StringUnits units;
    std::ostringstream log;
    EXPECT_THROW(sample_partial(run, gauran, rng, units, log), textio::FatalStop);
    const auto lines = lines_of(log.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("sets left out:"), std::string::npos);
    EXPECT_EQ(lines[3], " *** ERROR no random set kept: no mean g(r) to write");
    EXPECT_FALSE(units.opened(60));
    EXPECT_FALSE(units.opened(61));
}

}  // namespace
