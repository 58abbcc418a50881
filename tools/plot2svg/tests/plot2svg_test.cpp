/*
 * Checks the converter at three depths: parse results, axis ranges and cleaned labels are compared
 * directly, pictures are rendered in memory and measured through their text, and the built program
 * is run for its exit status, messages and files. For the pictures, text passes through parse_plot
 * and write_svg, and search helpers pull tags, attributes and point lists back out of the string,
 * so the class names and the place of the class attribute are part of what is tested. Expected
 * pixels follow from 60 pixels per unit: the default plot area is 120..720 by 90..480, with y
 * growing downwards.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"
#include "tools/plot2svg/convert.hpp"
#include "tools/plot2svg/label.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2svg/svg.hpp"
#include "tools/plot2svg/tests/xml_check.hpp"

namespace {

using namespace plot2svg;

// The folder comes from a macro that the build has to define as a string.
std::string fixture_path(const std::string& name) { return std::string(PLOT2SVG_TESTDATA) + "/" + name; }

// Reads in binary mode so that the bytes reach the parser unchanged. A file that cannot be opened
// is recorded as a failure, but the caller goes on with an empty string; the fatal ASSERT form
// cannot be used in a function that returns a value.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name matters as well as the text: options_for turns it into the title and, for names such as
// fort.61, into the heading and axis labels used when the file has no TITLE.
std::string render(const std::string& text, const std::string& name = "test") {
    std::ostringstream out;
    write_svg(parse_plot(text), options_for(name), out);
    return out.str();
}

// Passes the fixture's own name on, so that the labels that depend on the file name appear as they
// would for the real file.
std::string render_fixture(const std::string& name) { return render(read_file(fixture_path(name)), name); }

// A position in SVG pixels as read back from a points list; a smaller y is higher on the page.
struct Px {
    double x, y;
};

// The value of attribute `name` in the tag that starts at `tag_start`.
std::string attribute(const std::string& svg, std::size_t tag_start, const std::string& name) {
    // The tag is taken to end at the first '>', so a match beyond it belongs to a later tag and
    // gives an empty string.
    const std::size_t end = svg.find('>', tag_start);
    // The leading space keeps a search for x from matching the end of a longer name such as cx.
    const std::size_t at = svg.find(" " + name + "=\"", tag_start);
    if (at == std::string::npos || at > end) return {};
    // The 3 covers the space, the equals sign and the opening quote around the name.
    const std::size_t from = at + name.size() + 3;
    return svg.substr(from, svg.find('"', from) - from);
}

// Start offsets of every tag <tag class="cls" ...>, in order.
std::vector<std::size_t> tags(const std::string& svg, const std::string& tag, const std::string& cls) {
    std::vector<std::size_t> at;
    // Matches only when class is the first attribute, directly after the tag name and one space; a
    // change of attribute order in the writer would make these tests find nothing.
    const std::string head = "<" + tag + " class=\"" + cls + "\"";
    for (auto pos = svg.find(head); pos != std::string::npos; pos = svg.find(head, pos + 1)) at.push_back(pos);
    return at;
}

// The point lists of every element <tag class="cls" points="...">, in order.
std::vector<std::vector<Px>> point_lists(const std::string& svg, const std::string& tag, const std::string& cls) {
    std::vector<std::vector<Px>> lists;
    for (std::size_t at : tags(svg, tag, cls)) {
        std::vector<Px> pts;
        std::istringstream in(attribute(svg, at, "points"));
        std::string pair;
        // Pairs are split at white space and then at the comma: "120.00,480.00 130.00,470.00"
        // gives two points. Text that is not a number makes std::stod throw, which fails the
        // running test.
        while (in >> pair) {
            const auto comma = pair.find(',');
            pts.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
        }
        lists.push_back(std::move(pts));
    }
    return lists;
}

// The search resumes one byte after a match, so overlapping matches would be counted too. Patterns
// such as ">no data<" include the tag borders to match a whole text and not a part of one.
int count(const std::string& svg, const std::string& what) {
    int n = 0;
    for (auto pos = svg.find(what); pos != std::string::npos; pos = svg.find(what, pos + 1)) ++n;
    return n;
}

// The texts of every <text class="cls" ...>...</text>, in order.
std::vector<std::string> tick_labels(const std::string& svg, const std::string& cls) {
    std::vector<std::string> labels;
    for (std::size_t at : tags(svg, "text", cls)) {
        const std::size_t from = svg.find('>', at) + 1;
        // The text is returned as written, with escapes such as &amp; left in place.
        labels.push_back(svg.substr(from, svg.find("</text>", from) - from));
    }
    return labels;
}

// Also the source of lines for NoInputBreaksIt: adding or reordering names changes the texts that
// its fixed seed produces.
const char* const kFixtures[] = {"abc_xan.dat", "abc_xan.sig", "abc_xan.chi", "abc_xan.fou", "empty_xan.dat",
                                 "fort.60",     "fort.61",     "fort63_nosets.63"};

TEST(XmlCheck, CatchesTheFaultsItIsFor) {
    // The accepted document shows that the checker does not refuse everything; without it the loop
    // below would pass for a checker that returns an error for any input.
    EXPECT_EQ(xmlcheck::check("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; &#963;</a>\n"), "");
    for (const char* bad : {"<a><b></a></b>", "<a>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>&nbsp;</a>",
                            "<a>x < y</a>", "<a/><b/>", "<a>\xff</a>", "text<a/>", "<a x=\"<\"/>"}) {
        EXPECT_NE(xmlcheck::check(bad), "") << bad;
    }
}

TEST(Svg, EveryFixtureGivesWellFormedSvgWithFiniteNumbers) {
    for (const char* name : kFixtures) {
        const std::string svg = render_fixture(name);
        EXPECT_EQ(xmlcheck::check(svg), "") << name;
        // The search covers the whole picture, titles and messages included, so a fixture name
        // containing these letters would fail here as well.
        EXPECT_EQ(svg.find("nan"), std::string::npos) << name;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << name;
        // Renders a second time to hold the promise that the same file gives the same bytes.
        EXPECT_EQ(svg, render_fixture(name)) << name;
    }
}

TEST(Svg, CurvePolylineHasOnePointPerDataLine) {
    // Channel file: 6 records per channel, each drawn by PLOT then JOIN.
    const std::string dat = render_fixture("abc_xan.dat");
    const auto curves = point_lists(dat, "polyline", "curve");
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].size(), 6u);
    EXPECT_EQ(curves[1].size(), 6u);
    // Two channels of 6 records give 12 symbols next to the two polylines: JOIN after PLOT adds a
    // line to the same points and does not start a new set.
    EXPECT_EQ(count(dat, "class=\"symbol\""), 12);  // PLOT drew the same points as symbols
    // The second channel came after SET SYMBOL 3P: another symbol shape.
    EXPECT_EQ(count(dat, "<circle class=\"symbol\""), 6);
    EXPECT_EQ(count(dat, "<path class=\"symbol\""), 6);

    const auto fou = point_lists(render_fixture("abc_xan.fou"), "polyline", "curve");
    ASSERT_EQ(fou.size(), 1u);  // the lone "0. 0." point is a symbol, not a line
    EXPECT_EQ(fou[0].size(), 201u);

    const auto sets = point_lists(render_fixture("fort.60"), "polyline", "curve");
    ASSERT_EQ(sets.size(), 3u);
    for (const auto& s : sets) EXPECT_EQ(s.size(), 100u);
}

TEST(Svg, XValuesIncreaseAlongTheCurveAsInTheFile) {
    const auto curves = point_lists(render_fixture("abc_xan.fou"), "polyline", "curve");
    ASSERT_EQ(curves.size(), 1u);
    // Strictly greater, so two neighbours that print as the same x would also fail.
    for (std::size_t i = 1; i < curves[0].size(); ++i) EXPECT_GT(curves[0][i].x, curves[0][i - 1].x);
    // Plot area X 2..12 units at 60 px: 0 Å at 120 px, 8 Å at 720 px.
    EXPECT_DOUBLE_EQ(curves[0].front().x, 120.0);
    EXPECT_DOUBLE_EQ(curves[0].back().x, 720.0);
}

TEST(Parse, CommandsGroupPointsIntoCurves) {
    // Trailing points without JOIN are drawn as a line; a data line after a
    // command starts a new set; an unusable line is a gap.
    const PlotFile p = parse_plot(
        " 1. 1.\n 2. 2.\n JOIN\n 3. 3.\n 4. ********\n NaN 5.\n 6. 6.\n 7. 7.\n PLOT\n 8 8\n 9 9\n");
    ASSERT_EQ(p.curves.size(), 3u);
    EXPECT_TRUE(p.curves[0].line);
    EXPECT_FALSE(p.curves[0].symbols);
    EXPECT_EQ(p.curves[1].points.size(), 5u);
    EXPECT_TRUE(p.curves[1].symbols);
    EXPECT_FALSE(p.curves[1].line);
    // Unusable lines keep their place in the set with ok false, here the asterisks at index 1 and
    // the NaN at index 2. This is what lets the drawing code see where a line has to break.
    EXPECT_FALSE(p.curves[1].points[1].ok);
    EXPECT_FALSE(p.curves[1].points[2].ok);
    EXPECT_TRUE(p.curves[2].line);
    // Counts all data lines, 2 + 5 + 2, so the two bad lines are included here and counted again
    // in bad_lines.
    EXPECT_EQ(p.data_lines, 9);
    EXPECT_EQ(p.bad_lines, 2);

    // The gap splits the line into two polylines, still one point per usable line.
    const std::string svg = render(" 1 1\n 2 2\n 3 ***\n 4 4\n 5 5\n 6 6\n JOIN\n");
    const auto lines = point_lists(svg, "polyline", "curve");
    // The third line is the gap: points 1 and 2 form the first polyline, points 4 to 6 the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1].size(), 3u);
}

TEST(Parse, LimitsWindowAndTitles) {
    const PlotFile chi = parse_plot(read_file(fixture_path("abc_xan.chi")));
    ASSERT_TRUE(chi.xlimits && chi.ylimits);
    EXPECT_EQ(chi.xlimits->lo, 0);
    EXPECT_EQ(chi.xlimits->hi, 12);
    EXPECT_EQ(chi.ylimits->lo, -5);
    EXPECT_EQ(chi.ylimits->hi, 5);
    ASSERT_EQ(chi.titles.size(), 3u);
    EXPECT_EQ(chi.titles[0].text, "abc_xan.chi");
    EXPECT_EQ(chi.titles[0].size, 3);
    EXPECT_EQ(chi.titles[1].text, "k**2.0");
    EXPECT_EQ(chi.titles[2].place, Placement::bottom);
    // Leading, inner and trailing spaces must survive parsing, because the CASE string is matched
    // to the title column by column; a trimmed string would shift the control letters.
    EXPECT_EQ(chi.titles[2].case_text, " U C CVUSVC  C ");

    const PlotFile sig = parse_plot(read_file(fixture_path("abc_xan.sig")));
    EXPECT_FALSE(sig.xlimits);
    ASSERT_TRUE(sig.ylimits);
    EXPECT_EQ(sig.ylimits->lo, 0);
    // Compared at float precision, which allows for the last digits of the decimal value in the
    // file.
    EXPECT_FLOAT_EQ(static_cast<float>(sig.ylimits->hi), 2.29900002f);
    ASSERT_TRUE(sig.window);
    EXPECT_EQ(sig.window->y1, 2);
    EXPECT_EQ(sig.window->y2, 8.5);
    ASSERT_EQ(sig.titles.size(), 3u);
    EXPECT_EQ(sig.titles[2].angle, 90);
    EXPECT_EQ(sig.titles[2].case_text, "G        ");
    ASSERT_EQ(sig.curves.size(), 3u);
    EXPECT_EQ(sig.curves[0].symbol, 2);
    EXPECT_EQ(sig.curves[2].symbol, 6);
}

TEST(Parse, EmptyLimitsFallBackToTheDataRange) {
    // A total-signal plot whose largest cross-section is not positive gets
    // the limits 0 to 0: the y axis then follows the data.
    const std::string text = " SET LIMITS Y 0.    0.00000000    \n  0.5 -2.0\n  1.0 -1.0\n PLOT\n JOIN\n";
    const PlotFile p = parse_plot(text);
    // Limits of equal ends count as absent, not as a range of zero width, which would leave
    // nothing to scale by.
    EXPECT_FALSE(p.ylimits);
    const auto labels = tick_labels(render(text), "ytick");
    ASSERT_FALSE(labels.empty());
    // The data ends -2 and -1 already fall on whole tick steps, so the axis is not widened and its
    // outer labels are the data ends.
    EXPECT_EQ(labels.front(), "-2.0");
    EXPECT_EQ(labels.back(), "-1.0");
}

TEST(Svg, AxesFollowTheLimits) {
    const std::string chi = render_fixture("abc_xan.chi");
    // Ticks sit on whole steps inside the limits, not on the limits themselves: with step 5 the
    // end 12 gets no tick, and with step 2 neither do -5 and 5.
    EXPECT_EQ(tick_labels(chi, "xtick"), (std::vector<std::string>{"0", "5", "10"}));
    EXPECT_EQ(tick_labels(chi, "ytick"), (std::vector<std::string>{"-4", "-2", "0", "2", "4"}));
    // First point (2, 0.118722990) in X 0..12 over 120..720 px, Y -5..5 over 480..90 px.
    const auto curves = point_lists(chi, "polyline", "curve");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_NEAR(curves[0][0].x, 120 + 2.0 / 12 * 600, 0.005);
    // 285 is the middle of 90 and 480, where y = 0 falls, and 390 px span the 10 units of Y. The
    // point lands near (220, 280.37); the tolerance allows for rounding to two decimals.
    EXPECT_NEAR(curves[0][0].y, 285 - 0.118722990 / 10 * 390, 0.005);
}

// One call of make_axis with the ends and labels it must give. When have_data is false, lo and hi
// carry no meaning and the axis is 0 to 1.
struct AxisCase {
    std::optional<Range> limits;
    bool have_data;
    double lo, hi;  // data range
    double want_lo, want_hi;
    std::vector<std::string> labels;
};

TEST(Axis, RangesHoldTheDataOrFollowTheLimits) {
    // The cases cover widening to whole steps (0.1 to 2.0 becomes 0 to 2), a tiny excess that
    // needs one more step (2.0000000001 ends at 2.5), a single value (3 becomes 2.6 to 3.4, 0
    // becomes -1 to 1), exponent labels for large values, and limits, which win even when the data
    // run past them (2 to 30 under 0 to 12).
    const std::vector<AxisCase> cases = {
        {std::nullopt, true, 0.1, 2.0, 0, 2, {"0", "0.5", "1.0", "1.5", "2.0"}},
        {std::nullopt, true, 1.5, 4.0, 1.5, 4.0, {"1.5", "2.0", "2.5", "3.0", "3.5", "4.0"}},
        {std::nullopt, true, -0.0118, 0.0247, -0.02, 0.03, {"-0.02", "-0.01", "0", "0.01", "0.02", "0.03"}},
        {std::nullopt, true, 0, 2.0000000001, 0, 2.5, {"0", "0.5", "1.0", "1.5", "2.0", "2.5"}},
        {std::nullopt, true, 3, 3, 2.6, 3.4, {"2.6", "2.8", "3.0", "3.2", "3.4"}},
        {std::nullopt, true, 0, 0, -1, 1, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
        {std::nullopt, false, 0, 0, 0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {std::nullopt, true, 0, 2.5e7, 0, 2.5e7, {"0", "5.0e+06", "1.0e+07", "1.5e+07", "2.0e+07", "2.5e+07"}},
        {Range{0, 12}, true, 2, 30, 0, 12, {"0", "5", "10"}},
        {Range{0, 2.299}, true, 0.3, 2.1, 0, 2.299, {"0", "0.5", "1.0", "1.5", "2.0"}},
    };
    for (const AxisCase& c : cases) {
        const Axis a = make_axis(c.limits, c.have_data, c.lo, c.hi);
        SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi));
        // The tolerance is relative for large ends and stays at 1e-9 for ends below 1, where a
        // relative one would shrink to nothing at 0.
        EXPECT_NEAR(a.lo, c.want_lo, 1e-9 * std::max(1.0, std::fabs(c.want_lo)));
        EXPECT_NEAR(a.hi, c.want_hi, 1e-9 * std::max(1.0, std::fabs(c.want_hi)));
        EXPECT_EQ(a.labels, c.labels);
        if (c.have_data && !c.limits) {
            // No tolerance here: an axis end that rounding moved inside the data, however
            // slightly, would put a point outside the frame.
            EXPECT_LE(a.lo, c.lo);
            EXPECT_GE(a.hi, c.hi);
        }
    }
}

TEST(Svg, DataRangeAxesHoldEveryPoint) {
    // Without limits every drawn point lies inside the plot area 120..720 x 90..480.
    for (const char* name : {"abc_xan.dat", "abc_xan.fou", "fort.60", "fort.61"}) {
        const std::string svg = render_fixture(name);
        for (const char* tag : {"polyline", "polygon"}) {
            // Combinations of tag and class that a picture lacks give an empty list and check
            // nothing, so one loop serves both curve files and band files.
            for (const char* cls : {"curve", "mean", "band"}) {
                for (const auto& list : point_lists(svg, tag, cls)) {
                    for (const Px& p : list) {
                        EXPECT_GE(p.x, 120) << name;
                        EXPECT_LE(p.x, 720) << name;
                        EXPECT_GE(p.y, 90) << name;
                        EXPECT_LE(p.y, 480) << name;
                    }
                }
            }
        }
    }
}

TEST(Svg, LinesLeavingTheLimitsAreCutAtTheFrame) {
    const std::string svg = render(" SET LIMITS X 0 10 Y 0 10\n 1 1\n 5 20\n 9 1\n JOIN\n");
    const auto lines = point_lists(svg, "polyline", "curve");
    // The middle point (5, 20) is above the limit, so the line leaves the frame and comes back:
    // one piece from (1, 1) to the edge and one from the edge to (9, 1).
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 2u);
    ASSERT_EQ(lines[1].size(), 2u);
    EXPECT_NEAR(lines[0][1].y, 90, 1e-9);  // cut at the top edge (y = 10)
    // From y = 1 to y = 20 the edge y = 10 is reached after 9/19 of the way, at x = 1 + 4 * 9/19,
    // about 2.895, which is about 293.7 px.
    EXPECT_NEAR(lines[0][1].x, 120 + 600 * (1 + 4 * 9.0 / 19) / 10, 0.01);
    EXPECT_NEAR(lines[1][0].y, 90, 1e-9);
}

TEST(Svg, BandEnclosesItsMeanCurveOneColourPerPartial) {
    const PlotFile p = parse_plot(read_file(fixture_path("fort.61")));
    ASSERT_EQ(p.bands.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // The numbers come from the header lines in the file and start at 1, while the vector
        // index starts at 0.
        EXPECT_EQ(p.bands[k].partial, k + 1);
        EXPECT_EQ(p.bands[k].points.size(), 100u);
    }

    const std::string svg = render_fixture("fort.61");
    const auto bands = point_lists(svg, "polygon", "band");
    const auto means = point_lists(svg, "polyline", "mean");
    ASSERT_EQ(bands.size(), 3u);
    ASSERT_EQ(means.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& band = bands[k];
        const auto& mean = means[k];
        ASSERT_EQ(mean.size(), 100u);
        ASSERT_EQ(band.size(), 200u);  // upper edge forwards, lower edge backwards
        for (std::size_t i = 0; i < mean.size(); ++i) {
            // The outline runs there and back, so the two edges of point i are band[i] and
            // band[199 - i]; the first point pairs index 0 with 199. Equal x at all three shows
            // that the outline and the mean line stay in step.
            const Px upper = band[i], lower = band[band.size() - 1 - i];
            EXPECT_EQ(upper.x, mean[i].x);
            EXPECT_EQ(lower.x, mean[i].x);
            EXPECT_LE(upper.y, mean[i].y);  // SVG y grows downwards
            EXPECT_GE(lower.y, mean[i].y);
        }
        // Some points have a real width, so the band is not just the mean line.
        double widest = 0;
        // The lower edge has the larger y, so this difference is the height of the band in pixels.
        for (std::size_t i = 0; i < mean.size(); ++i) widest = std::max(widest, band[band.size() - 1 - i].y - band[i].y);
        EXPECT_GT(widest, 10);
    }
    // One fill colour per partial, and the legend names them.
    std::vector<std::string> colours;
    for (std::size_t at : tags(svg, "polygon", "band")) colours.push_back(attribute(svg, at, "fill"));
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_NE(colours[0], colours[1]);
    EXPECT_NE(colours[1], colours[2]);
    EXPECT_NE(colours[0], colours[2]);
    // The tag borders in the pattern make sure that the legend entry is the whole text, and the
    // count of 1 that no partial is listed twice.
    for (const char* name : {">partial 1<", ">partial 2<", ">partial 3<"}) EXPECT_EQ(count(svg, name), 1);
}

TEST(Svg, BandBlockEndsAtTheNextHeaderAndSkipsUnusableLines) {
    const PlotFile p = parse_plot(
        " set order x y dy \n # binary system: partial igr =            2\n"
        "    0.10000     1.000000     0.500000\n    0.20000          NaN     0.000000\n"
        "    0.30000     2.000000 ************\n    0.40000     1.500000     0.250000\n"
        "    0.50000     1.000000    -0.250000\n"
        " set order x y dy \n    0.10000     3.000000     0.100000\n");
    // The second "set order" line closes the first block, so the same x of 0.1 can start again in
    // a new band.
    ASSERT_EQ(p.bands.size(), 2u);
    EXPECT_EQ(p.bands[0].partial, 2);
    EXPECT_EQ(p.bands[1].partial, 0);  // no header line: coloured by its place
    // All five lines keep their place: the NaN mean at index 1 and the asterisks in the error
    // column at index 2 are marked unusable, since a band needs both numbers.
    ASSERT_EQ(p.bands[0].points.size(), 5u);
    EXPECT_FALSE(p.bands[0].points[1].ok);
    EXPECT_FALSE(p.bands[0].points[2].ok);
    // The file has -0.25; the size of the error is stored, so the upper edge cannot fall below the
    // lower one.
    EXPECT_EQ(p.bands[0].points[4].err, 0.25);  // a negative error still gives a band
}

TEST(Svg, FileWithoutDataStillGivesAxesAndTitles) {
    const std::string svg = render_fixture("empty_xan.dat");
    EXPECT_EQ(xmlcheck::check(svg), "");
    EXPECT_EQ(count(svg, "<polyline"), 0);
    EXPECT_EQ(count(svg, ">no data<"), 1);
    EXPECT_EQ(count(svg, ">χ<"), 1);
    // Without data or limits the axis falls back to 0 to 1, so its first label is "0".
    EXPECT_EQ(tick_labels(svg, "xtick").front(), "0");

    const std::string nan = render_fixture("fort63_nosets.63");
    // A file with data lines that are all unusable gets a message of its own with their count,
    // unlike a file with no data lines at all.
    EXPECT_EQ(count(nan, ">no usable data: 99 data lines without finite values<"), 1);
    EXPECT_EQ(count(nan, "<polygon"), 0);

    // The shortest input, an empty text, must still give a complete document.
    EXPECT_EQ(xmlcheck::check(render("")), "");
}

// The characters of case_text belong to those of text in the same column; an empty case_text
// leaves the text as it is.
struct LabelCase {
    const char* text;
    const char* case_text;
    const char* want;
};

TEST(Label, ControlLettersAreDroppedFromTheVisibleText) {
    // In the first case the kept characters are k ( A - 1 ): the control run after k leaves one
    // space, A becomes Å and -1 is raised, giving "k (Å⁻¹)". G turns S into σ and C into χ, and L
    // lowers the letter above it, so "ABC" with "L L" becomes "aBc".
    const LabelCase cases[] = {
        {"k1(4A515O20-11)", " U C CVUSVC  C ", "k (Å⁻¹)"},
        {"R1(4A515O2)", " U C CVUSV ", "R (Å)"},
        {"S (Mbarn)", "G        ", "σ (Mbarn)"},
        {"C", "G", "χ"},
        {"k (A)", "", "k (A)"},
        {"ABC", "L L", "aBc"},
        {"X1Y", " C ", "XY"},      // a control run between two letters leaves nothing
        {"abc", "CCC", ""},        // all control
        {"k**2.0", "", "k**2.0"},  // no CASE line: as written
    };
    for (const LabelCase& c : cases) EXPECT_EQ(clean_label(c.text, c.case_text), c.want) << c.text;
}

TEST(Svg, TitlesAreShownCleanedAndEscaped) {
    const std::string chi = render_fixture("abc_xan.chi");
    EXPECT_EQ(count(chi, ">k (Å⁻¹)<"), 1);
    EXPECT_EQ(count(chi, ">abc_xan.chi<"), 2);  // SVG title and the plot title
    const std::string sig = render_fixture("abc_xan.sig");
    EXPECT_EQ(count(sig, ">σ (Mbarn)<"), 1);
    // The title position becomes the pivot in pixels: x = 0.5 * 60 = 30 and y = 600 - 4.5 * 60 =
    // 330. The angle changes sign because y grows downwards in SVG, where a positive rotation
    // turns clockwise.
    EXPECT_EQ(count(sig, "transform=\"rotate(-90.00 30.00 330.00)\""), 1);  // ANGLE 90 at .5 4.5

    // The title holds quotes of its own, so its text has to run to the last quote of the line,
    // followed by a control character and a byte that is not UTF-8.
    const std::string odd = render(" TITLE 1 1 SIZE 2 \"a<b & \"c\" \x01\xff\"\n");
    EXPECT_EQ(xmlcheck::check(odd), "");
    EXPECT_EQ(count(odd, ">a&lt;b &amp; &quot;c&quot; ?" "?<"), 1);
}

TEST(Svg, ErrorBandFilesAreNamedAndLabelled) {
    const std::string svg = render_fixture("fort.61");
    EXPECT_EQ(count(svg, ">fort.61: mean g(r) with its error band<"), 1);
    EXPECT_EQ(count(svg, ">r (Å)<"), 1);
    EXPECT_EQ(count(svg, ">g(r)<"), 1);
    // The folder in front of the file name must not matter: fort.63 is recognised behind a path,
    // and a name without labels of its own gives an empty one.
    EXPECT_EQ(options_for("/x/fort.63").ylabel, "n(r)");
    EXPECT_EQ(options_for("/x/abc_xan.dat").xlabel, "");
}

TEST(Svg, NoInputBreaksIt) {
    // Random bytes, and fixture lines cut and shuffled with random bytes mixed in.
    std::vector<std::string> lines;
    // At least one fixture line must be read, because the picks below take a remainder by
    // lines.size().
    for (const char* name : kFixtures) {
        std::istringstream in(read_file(fixture_path(name)));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    // Made of separators, number characters and the letters of commands, so that runs of picks
    // come closer to real lines than random bytes do.
    const std::string alphabet = " \t\n,.-+*\"#0123456789eEdDJOINPLTSCAXYjoinplotsetorderxyd";
    // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
    // instead of library distributions, whose results may differ between implementations; a
    // reported round can therefore be repeated.
    std::mt19937 gen(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Between 0 and 59 pieces, so empty texts occur too.
        const auto n = gen() % 60;
        for (std::uint_fast32_t k = 0; k < n; ++k) {
            switch (gen() % 4) {
                case 0: text += lines[gen() % lines.size()] + "\n"; break;
                case 1: {
                    std::string l = lines[gen() % lines.size()];
                    // The test for an empty line avoids a remainder by zero; one byte of the line
                    // is replaced by any value from 0 to 255.
                    if (!l.empty()) l[gen() % l.size()] = static_cast<char>(gen() % 256);
                    // The + 1 lets the cut keep from nothing up to the whole line, and also keeps
                    // the divisor above zero for an empty line.
                    text += l.substr(0, gen() % (l.size() + 1)) + "\n";
                    break;
                }
                // No line break is added after a single character, so such pieces run together and
                // join onto the line that follows.
                case 2: text += alphabet[gen() % alphabet.size()]; break;
                default: text += static_cast<char>(gen() % 256); break;
            }
        }
        const std::string svg = render(text);
        ASSERT_EQ(xmlcheck::check(svg), "") << "round " << round;
        ASSERT_EQ(svg.find("nan"), std::string::npos) << "round " << round;
    }
}

// The program itself: exit status and messages.
struct ToolRun {
    // The exit status, or -1 when the program could not be started through popen or did not end by
    // a normal exit.
    int status;
    std::string out;
};

ToolRun run_tool(const std::string& args) {
    // The command goes through the shell, which splits args into separate arguments; 2>&1 merges
    // the error messages into the one stream that popen reads.
    const std::string cmd = std::string(PLOT2SVG_EXE) + " " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int w = pclose(p);
    // pclose returns a wait status, not an exit status, so a run ended by a signal has to be told
    // apart before the code is taken out.
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

TEST(Program, UnreadableInputGivesStatusOneAndAMessage) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("plot2svg_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const ToolRun missing = run_tool((dir / "nothing.dat").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("no such file"), std::string::npos) << missing.out;

    const ToolRun directory = run_tool(dir.string());
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.out.find("it is a directory"), std::string::npos) << directory.out;

    const ToolRun usage = run_tool("");
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.out.find("usage: plot2svg INPUT [OUTPUT.svg]"), std::string::npos);

    // A good file: default output name is INPUT.svg; an explicit name is used as given.
    fs::copy_file(fixture_path("abc_xan.sig"), dir / "abc_xan.sig");
    const ToolRun good = run_tool((dir / "abc_xan.sig").string());
    EXPECT_EQ(good.status, 0) << good.out;
    // The ending is added to the full input name, so abc_xan.sig gives abc_xan.sig.svg and inputs
    // that differ in their ending do not share a picture.
    EXPECT_EQ(xmlcheck::check(read_file((dir / "abc_xan.sig.svg").string())), "");
    const ToolRun named = run_tool((dir / "abc_xan.sig").string() + " " + (dir / "pic.svg").string());
    EXPECT_EQ(named.status, 0) << named.out;
    // Equal bytes under two output names show that the picture depends on the input and not on
    // where it is written.
    EXPECT_EQ(read_file((dir / "pic.svg").string()), read_file((dir / "abc_xan.sig.svg").string()));

    // Missing parent folders are not created; the run has to stop with a message.
    const ToolRun unwritable = run_tool((dir / "abc_xan.sig").string() + " " + (dir / "no" / "such" / "dir.svg").string());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.out.find("cannot write"), std::string::npos) << unwritable.out;

    fs::remove_all(dir);
}

// The picture is put in place only once it is written in full: on a full
// disk the run ends with status 1 and an earlier picture of that name stays
// as it was, with no temporary left beside it.
TEST(Program, AFailedWriteLeavesTheEarlierPicture) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("plot2svg_full_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since copy_file fails
    // when its target exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fixture_path("abc_xan.sig"), dir / "abc_xan.sig");
    program_test::spit(dir / "abc_xan.sig.svg", "<svg>earlier</svg>\n");
    // Taken after the earlier picture is in place and before the run, so the comparison at the end
    // covers that picture too.
    const program_test::FolderState before = program_test::folder_state(dir);
    program_test::RunOptions full_disk;
    full_disk.file_size_limit = 300;  // below the size of the picture
    // A bare file name, relative to the folder of the run, which is why the expected message names
    // the picture without a path.
    full_disk.args = {"abc_xan.sig"};
    const program_test::ProgramRun r = program_test::run_stages(dir, PLOT2SVG_EXE, {{"", {}, {}}}, full_disk);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "plot2svg: cannot write 'abc_xan.sig.svg'\n");
    // An empty list of changes covers both promises at once: the earlier picture is untouched and
    // no new entry has appeared.
    EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir)), std::vector<std::string>{});
    fs::remove_all(dir);
}

}  // namespace
