/*
 * Runs the transform writer into string streams, then checks the text layout and the numbers
 * parsed back from it. The helper transform finds the data lines by the length of the output,
 * since the header appears on the first call of a FouPlot object alone; most tests therefore build
 * a new object to start with a header. The numeric tests choose points in the flat part of the
 * window, or on its edge, so that the expected sums can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "textio/writer.hpp"
#include "vizoz/plots/fouplot.hpp"

namespace vizoz {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct Curve {
    std::vector<std::string> lines;
    std::vector<double> r, modulus;  // the 201 data lines
};

Curve transform(FouPlot& plot, const std::vector<float>& k, const std::vector<float>& chi, float ka, float kb,
                float esp) {
    std::ostringstream out;
    plot(static_cast<int>(k.size()), k, chi, ka, kb, esp, "abc_xan.fou", out);
    Curve c;
    c.lines = split_lines(out.str());
    // A first call gives 3 header, 201 data and 7 closing lines, 211 in all, and a later call 208.
    // The total thus tells where the data starts.
    const std::size_t first = c.lines.size() == 211 ? 3 : 0;
    for (std::size_t i = first; i < first + 201 && i < c.lines.size(); ++i) {
        std::istringstream in(c.lines[i]);
        double r = 0, m = 0;
        in >> r >> m;
        c.r.push_back(r);
        c.modulus.push_back(m);
    }
    return c;
}

std::vector<float> mesh(float from, float step, int n) {
    std::vector<float> k;
    // Each point is computed from its index and not by adding steps, so rounding does not build up
    // along the mesh.
    for (int i = 0; i < n; ++i) k.push_back(step * static_cast<float>(i) + from);
    return k;
}

TEST(Fouplot, HeaderOnFirstCallOnlyAndFixedTail) {
    FouPlot plot;
    // 181 points at 0.05 span 3 to 12, the same interval as the window limits used below.
    const auto k = mesh(3.0f, 0.05f, 181);
    const std::vector<float> chi(k.size(), 0.1f);
    const Curve first = transform(plot, k, chi, 3.0f, 12.0f, 2.0f);
    ASSERT_EQ(first.lines.size(), 211u);
    EXPECT_EQ(first.lines[0], " SET MODE VECTOR");
    EXPECT_EQ(first.lines[1], " SET WINDOW X 2 12 Y 2 8.5");
    EXPECT_EQ(first.lines[2], " SET LIMITS X 0 8.0 ");
    for (int i = 0; i <= 200; ++i) {
        // The distance column is 0.04 * i in single precision, whatever the mesh.
        EXPECT_EQ(first.lines[static_cast<std::size_t>(3 + i)].substr(0, 17),
                  std::string(" ").append(textio::free_real(0.04f * static_cast<float>(i))));
    }
    EXPECT_EQ(first.lines[203], "   8.00000000    " + first.lines[203].substr(17));
    const std::vector<std::string> tail = {
        " JOIN",
        " 0. 0.",
        " TITLE 3. 9.2 SIZE 3 \"abc_xan.fou\"",
        " TITLE 7 8. SIZE 2 \"Fourier Transform\"",
        " TITLE BOTTOM SIZE 2.5 \"R1(4A515O2)\"",
        " CASE                  \" U C CVUSV \"",
        " PLOT",
    };
    EXPECT_EQ(std::vector<std::string>(first.lines.begin() + 204, first.lines.end()), tail);

    const Curve second = transform(plot, k, chi, 3.0f, 12.0f, 2.0f);
    ASSERT_EQ(second.lines.size(), 208u);
    EXPECT_EQ(std::vector<std::string>(second.lines.begin(), second.lines.begin() + 201),
              std::vector<std::string>(first.lines.begin() + 3, first.lines.begin() + 204));

    // The run-long function has one flag too: a second call has no header.
    std::ostringstream a, b;
    // The first output is not measured, because the flag of the free function lasts for the whole
    // process and an earlier call may already have used up the header. The second output has none
    // in either case.
    fouplot(static_cast<int>(k.size()), k, chi, 3.0f, 12.0f, 2.0f, "abc_xan.fou", a);
    fouplot(static_cast<int>(k.size()), k, chi, 3.0f, 12.0f, 2.0f, "abc_xan.fou", b);
    EXPECT_EQ(split_lines(b.str()).size(), 208u);
    EXPECT_EQ(split_lines(b.str())[0], second.lines[0]);
}

TEST(Fouplot, ShellAtTwoAngstromPeaksAtRTwo) {
    for (float esp : {0.0f, 1.0f, 2.0f}) {
        FouPlot plot;
        const auto k = mesh(3.0f, 0.05f, 181);  // 3 .. 12
        std::vector<float> chi;
        // The signal sin(2 k R) with R = 2 matches the sine kernel of the transform at r = 2,
        // where the terms add in step.
        for (float x : k) chi.push_back(std::sin(2.0f * x * 2.0f));
        const Curve c = transform(plot, k, chi, 3.0f, 12.0f, esp);
        ASSERT_EQ(c.modulus.size(), 201u);
        std::size_t best = 0;
        for (std::size_t i = 1; i < c.modulus.size(); ++i)
            if (c.modulus[i] > c.modulus[best]) best = i;
        // 2 / 0.04 = 50, so the peak must fall exactly on this grid index for each weighting.
        EXPECT_EQ(best, 50u) << "ESP " << esp;
        EXPECT_DOUBLE_EQ(c.r[best], 2.0);
    }
}

TEST(Fouplot, WindowValues) {
    // 2.25 / 0.32 = 7.03125, which leaves about 0.00088 of the signal at the window limits.
    const double taper = std::exp(-7.03125);  // (1.5^2/0.32) at either end
    struct Case {
        float k, ka, kb;
        double w;
    };
    // The limits themselves lie inside the window and get the taper value, while 2.99 and 12.01
    // give 0. At 4.5 and 10.5 the strict comparisons leave the flat 1. In 3..5 the point 4.25
    // meets both tapers: the lower would give exp(-0.0625 / 0.32), about 0.82, but the upper one
    // replaces it.
    for (const Case c : {Case{2.99f, 3.0f, 12.0f, 0.0}, Case{3.0f, 3.0f, 12.0f, taper},
                         Case{3.75f, 3.0f, 12.0f, std::exp(-0.5625 / 0.32)}, Case{4.5f, 3.0f, 12.0f, 1.0},
                         Case{7.0f, 3.0f, 12.0f, 1.0}, Case{10.5f, 3.0f, 12.0f, 1.0},
                         Case{11.25f, 3.0f, 12.0f, std::exp(-0.5625 / 0.32)}, Case{12.0f, 3.0f, 12.0f, taper},
                         Case{12.01f, 3.0f, 12.0f, 0.0},
                         // Overlapping tapers (kb - ka < 3): the upper one holds.
                         Case{4.25f, 3.0f, 5.0f, std::exp(-0.5625 / 0.32)}, Case{3.0f, 3.0f, 5.0f, taper}}) {
        EXPECT_NEAR(fou_window(c.k, c.ka, c.kb), c.w, 2e-7) << c.k << " in " << c.ka << ".." << c.kb;
    }
    EXPECT_NEAR(taper, 0.00088, 5e-6);
}

TEST(Fouplot, WeightsWindowAndSums) {
    // A single point at the lower window end contributes with the taper at
    // every distance.
    {
        FouPlot plot;
        // For a lone point the sine and cosine parts square and add to the weight squared, so the
        // modulus does not depend on R. ESP must be 0 here, as a positive one would give the first
        // point weight 0.
        const Curve c = transform(plot, {3.0f}, {1.0f}, 3.0f, 12.0f, 0.0f);
        for (double m : c.modulus) EXPECT_NEAR(m, std::exp(-7.03125), 1e-9);
    }
    // Points outside the window contribute nothing.
    {
        FouPlot plot;
        // The amplitude 100 at k = 2 and k = 13 would swamp the result if it leaked through; k = 5
        // lies in the flat part, from 4.5 to 10.5.
        const Curve c = transform(plot, {2.0f, 5.0f, 13.0f}, {100.0f, 1.0f, 100.0f}, 3.0f, 12.0f, 0.0f);
        EXPECT_EQ(c.lines[3], textio::free_line({0.0f, 1.0f}));
        for (double m : c.modulus) EXPECT_NEAR(m, 1.0, 1e-6);
    }
    // ESP = 0 (or below): weight 1 at every point, the first included.
    for (float esp : {0.0f, -1.0f}) {
        FouPlot plot;
        const Curve c = transform(plot, {5.0f, 5.1f}, {1.0f, 1.0f}, 2.0f, 12.0f, esp);
        // At R = 0 the cosines are 1 and the sines 0, so two points of weight 1 add up to 2.
        EXPECT_EQ(c.lines[3], textio::free_line({0.0f, 2.0f})) << esp;
    }
    // ESP = 1: weight k * (k - k'), 0 at the first point; at R = 0 the line
    // holds |sum|, elsewhere the modulus of the sine and cosine sums.
    {
        FouPlot plot;
        const std::vector<float> k = {5.0f, 5.1f, 5.2f};
        const std::vector<float> chi = {1.0f, -0.5f, 2.0f};
        const Curve c = transform(plot, k, chi, 2.0f, 12.0f, 1.0f);
        for (std::size_t i : {0u, 10u, 25u, 137u}) {
            const double r = 0.04 * static_cast<double>(i);
            double s = 0, co = 0;
            // Starts at 1 because the first point has step 0. The window is left out of the
            // reference sum, as 5 to 5.2 lies in its flat part for limits 2 and 12. At R = 0 the
            // sum is -0.5 * 0.51 + 2 * 0.52, about 0.785.
            for (std::size_t j = 1; j < k.size(); ++j) {
                const double w = static_cast<double>(k[j]) * (static_cast<double>(k[j]) - static_cast<double>(k[j - 1]));
                s += std::sin(2 * r * k[j]) * chi[j] * w;
                co += std::cos(2 * r * k[j]) * chi[j] * w;
            }
            EXPECT_NEAR(c.modulus[i], std::sqrt(s * s + co * co), 2e-6) << "R " << r;
        }
    }
}

}  // namespace
}  // namespace vizoz
