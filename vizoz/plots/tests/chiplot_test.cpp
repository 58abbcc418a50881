/*
 * Runs chiplot into a string stream and compares the resulting lines as exact text. The nine lines
 * before the data are fixed in number, so the tests reach the limits line as index 2, the exponent
 * title as index 6 and the data from index 9 on. Expected numbers go through textio::free_line,
 * which keeps the comparison independent of the number format; WholeFile pins that format
 * literally.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "textio/writer.hpp"
#include "vizoz/plots/chiplot.hpp"

namespace vizoz {
namespace {

std::vector<std::string> plot(const std::vector<float>& k, const std::vector<float>& chi, float esp) {
    std::ostringstream out;
    chiplot(static_cast<int>(k.size()), k, chi, esp, "abc_xan.chi", out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(Chiplot, WholeFile) {
    // Weighted by k^2 the values are 2, -2.25 and 1.6. The range looks at k = 3 and 4, finds 2.25
    // and so takes the step 5.
    const auto lines = plot({2.0f, 3.0f, 4.0f}, {0.5f, -0.25f, 0.1f}, 2.0f);
    const std::vector<std::string> expected = {
        " SET MODE VECTOR",
        " SET WINDOW X 2 12 Y 2 8.5",
        " SET LIMITS X 0 12 Y   -5.00000000       5.00000000    ",
        "  0.  0. ",
        "  PLOT ",
        " TITLE 3. 9.2 SIZE 3 \"abc_xan.chi\"",
        "TITLE 9.5 8. SIZE 2 \"k**2.0\"",
        " TITLE BOTTOM SIZE 2.5 \"k1(4A515O20-11)\"",
        " CASE                  \" U C CVUSVC  C \"",
        "   2.00000000       2.00000000    ",
        "   3.00000000      -2.25000000    ",
        "   4.00000000       1.60000002    ",
        " JOIN",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Chiplot, ScaleSteps) {
    struct Case {
        float ymax, s;
    };
    // The pairs sit on and just below the bounds, because the tests in chi_scale are strict: 5
    // gives 10 while 4.99 gives 5. The negative entry checks that the file path takes the
    // magnitude.
    for (const Case c : {Case{3.0f, 5.0f}, Case{0.1f, 0.2f}, Case{12.0f, 20.0f}, Case{10.0f, 20.0f},
                         Case{9.99f, 10.0f}, Case{5.0f, 10.0f}, Case{4.99f, 5.0f}, Case{2.0f, 5.0f},
                         Case{1.999f, 2.0f}, Case{1.0f, 2.0f}, Case{0.999f, 1.0f}, Case{0.5f, 1.0f},
                         Case{0.2f, 0.5f}, Case{0.19f, 0.2f}, Case{0.0f, 0.2f}, Case{-3.0f, 5.0f}}) {
        EXPECT_EQ(chi_scale(std::fabs(c.ymax)), c.s) << c.ymax;
        // Through the file: one point above 2.5, unweighted (3^0 = 1).
        const auto lines = plot({3.0f}, {c.ymax}, 0.0f);
        EXPECT_EQ(lines[2], textio::free_line({"SET LIMITS X 0 12 Y ", -c.s, c.s})) << c.ymax;
    }
}

TEST(Chiplot, RangeComesFromPointsAbove2p5Only) {
    // Points at or below 2.5 are plotted but do not set the range; a value
    // that is not a number is passed over.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The 100 at k = 2.5 would force the frame to 20 if the bound were inclusive; 0.15 at k = 3.5
    // is the one value left to set it, giving 0.2.
    auto lines = plot({2.0f, 2.5f, 3.0f, 3.5f}, {50.0f, 100.0f, nan, 0.15f}, 0.0f);
    EXPECT_EQ(lines[2], textio::free_line({"SET LIMITS X 0 12 Y ", -0.2f, 0.2f}));
    // Index 10 is the second data line, which shows that the point at 2.5 is still written.
    EXPECT_EQ(lines[10], textio::free_line({2.5f, 100.0f}));
    lines = plot({1.0f, 2.5f}, {3.0f, 3.0f}, 2.0f);  // nothing above 2.5
    EXPECT_EQ(lines[2], textio::free_line({"SET LIMITS X 0 12 Y ", -0.2f, 0.2f}));
    // The range uses the weighted value: 3^2 * 1.5 = 13.5.
    lines = plot({3.0f}, {1.5f}, 2.0f);
    EXPECT_EQ(lines[2], textio::free_line({"SET LIMITS X 0 12 Y ", -20.0f, 20.0f}));
}

TEST(Chiplot, ExponentFieldAndWeighting) {
    struct Case {
        float esp;
        const char* title;
        bool weighted;
    };
    const std::vector<float> k = {3.0f, 4.5f};
    const std::vector<float> chi = {0.1f, -0.2f};
    // The exponent field is three characters wide with one decimal. 10.0 and -1.0 need four, so
    // the field fills with asterisks, which follow the two of the title text.
    for (const Case c : {Case{2.0f, "TITLE 9.5 8. SIZE 2 \"k**2.0\"", true},
                         Case{0.0f, "TITLE 9.5 8. SIZE 2 \"k**0.0\"", false},
                         Case{0.5f, "TITLE 9.5 8. SIZE 2 \"k**0.5\"", true},
                         Case{9.9f, "TITLE 9.5 8. SIZE 2 \"k**9.9\"", true},
                         Case{10.0f, "TITLE 9.5 8. SIZE 2 \"k*****\"", true},
                         Case{-1.0f, "TITLE 9.5 8. SIZE 2 \"k*****\"", false}}) {
        const auto lines = plot(k, chi, c.esp);
        // Nine fixed lines, two points and JOIN.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[6], c.title) << c.esp;
        for (std::size_t i = 0; i < k.size(); ++i) {
            // Same single-precision operations as in chiplot, so the text can be compared exactly
            // and not within a tolerance.
            const float y = c.weighted ? chi[i] * std::pow(k[i], c.esp) : chi[i];
            EXPECT_EQ(lines[9 + i], textio::free_line({k[i], y})) << c.esp;
        }
        EXPECT_EQ(lines[11], " JOIN");
    }
}

TEST(Chiplot, EmptyMeshWritesTheFrame) {
    // An empty mesh is accepted: both loops are skipped, ymax stays 0 and JOIN follows the nine
    // fixed lines directly.
    const auto lines = plot({}, {}, 2.0f);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], textio::free_line({"SET LIMITS X 0 12 Y ", -0.2f, 0.2f}));
    EXPECT_EQ(lines[9], " JOIN");
}

}  // namespace
}  // namespace vizoz
