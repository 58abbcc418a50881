// E0, normalisation, extrema and broadening on synthetic spectra with known
// answers, and on the measured copper and nickel foils and nickel oxide (the
// numbers of their published reading).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "comparison/compare.hpp"
#include "comparison/normalize.hpp"
#include "comparison/spectrum.hpp"
#include "textio/errors.hpp"

namespace {

using comparison::Extremum;
using comparison::ExtremumKind;
using comparison::Spectrum;

constexpr double kPi = std::numbers::pi;

Spectrum sampled(double from, double to, double step, const std::function<double(double)>& mu) {
    Spectrum s;
    s.source = "synthetic";
    for (double e = from; e <= to; e += step) {
        s.energy.push_back(e);
        s.mu.push_back(mu(e));
    }
    return s;
}

// Arctangent step of half width w at Ec on a line, the post-edge a small
// quadratic: mu = a + b x + S(x) (J + c1 x + c2 x^2), x = E - Ec.
struct Edge {
    double ec = 8979.3, w = 0.5, a = 0.3, b = -2e-4, jump = 1.5, c1 = -4e-4, c2 = 2e-7;
    double step(double x) const { return 0.5 + std::atan(x / w) / kPi; }
    double operator()(double e) const {
        const double x = e - ec;
        return a + b * x + step(x) * (jump + c1 * x + c2 * x * x);
    }
};

TEST(Normalize, RecoversE0StepAndFlatteningOfAnArctangentEdge) {
    const Edge edge;
    const Spectrum s = sampled(8700, 9700, 0.37, edge);
    const double e0 = comparison::find_e0(s, edge.ec - 20, edge.ec + 20);
    EXPECT_NEAR(e0, edge.ec, 0.03);

    const comparison::Normalized n = comparison::normalize(s, e0);
    EXPECT_EQ(n.pre_kind, comparison::PreEdge::line);
    EXPECT_NEAR(n.pre_b, edge.b, 2e-5);
    EXPECT_NEAR(n.post_c2, edge.c2, 2e-8);
    EXPECT_NEAR(n.step, edge.jump, 0.01 * edge.jump);
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        const double x = s.energy[i] - e0;
        if (x < -30) {
            EXPECT_NEAR(n.norm[i], 0.0, 0.01) << x;
        }
        if (x >= 50 && x <= 600) {
            EXPECT_NEAR(n.flat[i], 1.0, 0.01) << x;
        }
        if (x <= 0) {
            EXPECT_EQ(n.flat[i], n.norm[i]);
        }
    }
    // Without flattening the post-edge falls with c1 < 0: it is the
    // quadratic that flattening takes out.
    EXPECT_LT(n.norm.back(), 0.9);
}

struct PreEdgeCase {
    double start;  // first energy, eV from the edge
    comparison::PreEdge kind;
};

void PrintTo(const PreEdgeCase& c, std::ostream* os) { *os << "start " << c.start << " eV"; }

class ShortPreEdge : public ::testing::TestWithParam<PreEdgeCase> {};

TEST_P(ShortPreEdge, LineOrMeanBelowE0Minus2OrZero) {
    const Edge edge;
    const Spectrum s = sampled(edge.ec + GetParam().start, edge.ec + 200, 0.5, edge);
    const double e0 = comparison::find_e0(s, edge.ec - 4, edge.ec + 25);
    const comparison::Normalized n = comparison::normalize(s, e0);
    EXPECT_EQ(n.pre_kind, GetParam().kind);
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < s.energy.size() && s.energy[i] < e0 - 2; ++i) sum += s.mu[i], ++count;
    if (GetParam().kind == comparison::PreEdge::mean) {
        ASSERT_GT(count, 0);
        EXPECT_DOUBLE_EQ(n.pre_a, sum / count);
        EXPECT_EQ(n.pre_b, 0.0);
    }
    if (GetParam().kind == comparison::PreEdge::zero) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(n.pre_a, 0.0);
        EXPECT_EQ(n.pre_b, 0.0);
    }
    // The post-edge at E0 is a + J (the line's value at the edge plus the jump).
    EXPECT_NEAR(n.step, edge.a + edge.jump - n.pre_a, 0.02);
    if (GetParam().kind == comparison::PreEdge::line) {
        EXPECT_NEAR(n.pre_a, edge.a, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, ShortPreEdge,
                         ::testing::Values(PreEdgeCase{-200, comparison::PreEdge::line},
                                           PreEdgeCase{-5, comparison::PreEdge::mean},
                                           PreEdgeCase{-1.5, comparison::PreEdge::zero}));

// Two rises, the first `ratio` times the second, `apart` eV below it. Apart
// (the slope falls below half the largest between them), the first is E0 when
// its slope reaches half the largest, else the second. Close (a shoulder: the
// slope dips but stays above the half), E0 is the steepest point of the one
// rise, found here on the exact slope by a fine scan.
TEST(FindE0, SteepestPointOfTheFirstRiseReachingHalfTheLargestSlope) {
    const Edge edge;
    struct Case {
        double ratio, apart;
    };
    for (const Case c : {Case{0.6, 10}, Case{0.4, 10}, Case{0.7, 1.2}, Case{1.3, 1.2}}) {
        const auto mu = [&](double e) { return c.ratio * edge.step(e - edge.ec) + edge.step(e - edge.ec - c.apart); };
        const auto slope = [&](double x) {
            const auto lorentzian = [&](double t) { return edge.w / (kPi * (t * t + edge.w * edge.w)); };
            return c.ratio * lorentzian(x) + lorentzian(x - c.apart);
        };
        double expected = edge.ec + 10.0;
        if (c.apart < 5) {
            double top = -1;
            for (double x = -1; x <= c.apart + 1; x += 1e-4) {
                if (slope(x) > top) {
                    top = slope(x);
                    expected = edge.ec + x;
                }
            }
            ASSERT_LT(slope(c.apart / 2), slope(c.ratio < 1 ? 0 : c.apart)) << "the slope dips between the two";
            ASSERT_GT(slope(c.apart / 2), 0.5 * top) << "but stays above half the largest";
        } else if (c.ratio > 0.5) {
            expected = edge.ec;
        }
        const Spectrum s = sampled(8900, 9100, 0.25, mu);
        EXPECT_NEAR(comparison::find_e0(s, 8900, 9100), expected, c.apart < 5 ? 0.1 : 0.05) << c.ratio << " " << c.apart;
    }
}

TEST(FindE0, RefusesAWindowWithoutAnEdge) {
    const Edge edge;
    const Spectrum rising = sampled(8900, 9100, 0.25, edge);
    const Spectrum falling = sampled(8900, 9100, 0.25, [&](double e) { return -edge(e); });
    const struct {
        const Spectrum* s;
        double lo, hi;
        const char* why;
    } cases[] = {
        {&rising, 9200, 9240, "the data run from 8900.00 to 9100.00 eV"},
        {&rising, edge.ec - 10, edge.ec - 1, "no local maximum of the slope"},
        {&falling, edge.ec - 20, edge.ec + 20, "mu does not rise there"},
    };
    for (const auto& c : cases) {
        try {
            comparison::find_e0(*c.s, c.lo, c.hi);
            ADD_FAILURE() << "found an edge from " << c.lo << " to " << c.hi;
        } catch (const textio::InputError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("file 'synthetic': no edge found from ", 0), 0u) << m;
            EXPECT_NE(m.find(c.why), std::string::npos) << m;
        }
    }
}

// Flattened ripple 1 + A cos(2 pi x / 21 eV) about E0: maxima every 21 eV,
// minima between; the prominence (2 A times the smoothing's damping 0.992)
// decides whether they count.
TEST(Extrema, CosineRippleAndTheLeastProminence) {
    constexpr double period = 21.0;
    const double damping = std::exp(-0.5 * std::pow(2 * kPi / period / (2 * std::sqrt(2 * std::log(2.0))), 2));
    for (const double amplitude : {0.05, 0.0055, 0.0045}) {
        comparison::Normalized n;
        n.e0 = 8000;
        for (int k = -1000; k <= 8000; ++k) {  // on the extrema's own grid
            const double x = k * comparison::kGridStep;
            n.energy.push_back(n.e0 + x);
            n.flat.push_back(1 + amplitude * std::cos(2 * kPi * x / period));
        }
        const std::vector<Extremum> found = comparison::extrema(n);
        SCOPED_TRACE(amplitude);
        if (2 * amplitude * damping < comparison::kLeastProminence) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // Minima at 10.5, 31.5, ... 157.5; maxima at 21, 42, ... 147.
        ASSERT_EQ(found.size(), 15u);
        for (std::size_t i = 0; i < found.size(); ++i) {
            const bool minimum = i % 2 == 0;
            EXPECT_EQ(found[i].kind, minimum ? ExtremumKind::minimum : ExtremumKind::maximum);
            EXPECT_NEAR(found[i].energy, period * (0.5 + 0.5 * static_cast<double>(i)), 0.01);
            EXPECT_NEAR(found[i].height, 1 + (minimum ? -1 : 1) * amplitude * damping, 1e-5);
            EXPECT_NEAR(found[i].prominence, 2 * amplitude * damping, 1e-5);
        }
    }
}

// A Gaussian peak of 1 eV full width broadened by 2 eV is one of sqrt(5) eV,
// with its area kept.
TEST(Broaden, GaussianWidthsAddInQuadrature) {
    const double sigma = 1.0 / (2 * std::sqrt(2 * std::log(2.0)));
    const auto peak = [&](double e) { return std::exp(-0.5 * std::pow((e - 9000.0) / sigma, 2)); };
    const Spectrum s = sampled(8950, 9050, 0.3, peak);
    const Spectrum b = comparison::broaden(s, 2.0);
    EXPECT_EQ(b.energy.front(), s.energy.front());
    EXPECT_NEAR(b.energy[1] - b.energy[0], comparison::kGridStep, 1e-9);
    double top = 0, area = 0;
    for (double v : b.mu) top = std::max(top, v), area += v * comparison::kGridStep;
    EXPECT_NEAR(area, sigma * std::sqrt(2 * kPi), 2e-3);
    double lo = 0, hi = 0;  // half-maximum crossings
    for (std::size_t i = 1; i < b.mu.size(); ++i) {
        const double a = b.mu[i - 1] - top / 2, c = b.mu[i] - top / 2;
        const double at = b.energy[i - 1] + comparison::kGridStep * a / (a - c);
        if (a < 0 && c >= 0) lo = at;
        if (a >= 0 && c < 0) hi = at;
    }
    EXPECT_NEAR(hi - lo, std::sqrt(5.0), 0.02);

    EXPECT_EQ(comparison::broaden(s, 0).mu, s.mu);
    EXPECT_THROW(comparison::broaden(s, -1), textio::InputError);
}

struct Feature {
    ExtremumKind kind;
    double energy;  // eV from E0
    double height;  // 0: not given
};

constexpr ExtremumKind kMax = ExtremumKind::maximum;
constexpr ExtremumKind kMin = ExtremumKind::minimum;

struct FoilCase {
    std::string file;
    std::string mu_from;
    double e0;
    std::vector<Feature> extrema;
};

void PrintTo(const FoilCase& c, std::ostream* os) { *os << c.file; }

class MeasuredFoil : public ::testing::TestWithParam<FoilCase> {};

TEST_P(MeasuredFoil, ReproducesThePublishedReading) {
    const FoilCase& c = GetParam();
    const Spectrum s = comparison::read_spectrum(std::string(COMPARISON_TESTDATA) + "/" + c.file);
    EXPECT_EQ(s.mu_from, c.mu_from);
    const comparison::EdgeAnalysis a = comparison::analyse(s, comparison::measured_window(s));
    EXPECT_NEAR(a.normalized.e0, c.e0, 0.3);
    ASSERT_EQ(a.extrema.size(), c.extrema.size());
    for (std::size_t i = 0; i < c.extrema.size(); ++i) {
        EXPECT_EQ(a.extrema[i].kind, c.extrema[i].kind) << i;
        EXPECT_NEAR(a.extrema[i].energy, c.extrema[i].energy, 0.5) << i;
        if (c.extrema[i].height != 0) {
            EXPECT_NEAR(a.extrema[i].height, c.extrema[i].height, 0.006) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Foils, MeasuredFoil,
    ::testing::Values(FoilCase{"cu_metal_rt.xdi",
                               "ln(i0/itrans)",
                               8980.6,
                               {{kMin, 3.8, 0},
                                {kMax, 14.4, 1.04},
                                {kMin, 19.1, 0},
                                {kMax, 23.6, 1.06},
                                {kMin, 32.2, 0},
                                {kMax, 46.2, 1.07},
                                {kMin, 57.3, 0},
                                {kMax, 93.0, 1.08},
                                {kMin, 119.2, 0},
                                {kMax, 152.8, 0}}},
                      FoilCase{"ni_metal_rt.xdi",
                               "ln(i0/itrans)",
                               8331.3,
                               {{kMax, 17.2, 0.98},
                                {kMin, 20.8, 0},
                                {kMax, 25.6, 1.03},
                                {kMin, 36.9, 0},
                                {kMax, 50.0, 1.08},
                                {kMin, 70.8, 0},
                                {kMax, 99.3, 1.10},
                                {kMin, 126.7, 0}}},
                      // The slope of NiO's rise dips at 8341.5 eV (noise on a
                      // shoulder) while it stays above half its largest value:
                      // E0 is the rise's steepest point.
                      FoilCase{"nio_rt.xdi",
                               "ln(I0/Itrans)",
                               8344.7,
                               {{kMax, 5.0, 1.36},
                                {kMin, 16.2, 0},
                                {kMax, 21.6, 0},
                                {kMin, 31.9, 0},
                                {kMax, 55.1, 1.13},
                                {kMin, 76.1, 0},
                                {kMax, 105.9, 0},
                                {kMin, 122.6, 0},
                                {kMax, 136.5, 0},
                                {kMin, 146.0, 0}}}),
    [](const auto& p) { return p.param.file.substr(0, p.param.file.find('_')); });

}  // namespace
