// After the energy loop: the signal table, the absolute cross-section plot,
// experimental data and the k-space plots.
#include "vizoz/driver/tests/run_fixture.hpp"

using namespace vizoz_test;

namespace {

class SignalOutput : public RunFixture {
protected:
    const std::vector<Atom> pair_ = {{0, 0, 0, 1}, {0, 0, 2.4, 2}};

    // Lines of the "sig" file between the n-th and the next "SET SYMBOL" /
    // "PLOT" line, as (x, y) pairs.
    static std::vector<std::pair<float, float>> curve(const std::string& text, int n) {
        std::istringstream in(text);
        std::string line;
        std::vector<std::pair<float, float>> points;
        int seen = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            float x = 0, y = 0;
            if (!(fields >> x >> y)) {  // a command line
                if (line == " PLOT") ++seen;
                continue;
            }
            if (seen == n) points.emplace_back(x, y);
        }
        return points;
    }
};

TEST_F(SignalOutput, TableHasOneColumnPerChannel) {
    write_files(4, 2, 2, 1, weak_t);
    DeckOptions o;
    o.lcore = 1;
    o.mmax = 3;
    const std::string out = run(deck(pair_, o)).out;
    ASSERT_NE(out.find("   E(eV)   K (1/A)       Xtot\n  \n  20.4087     2.3152"), std::string::npos) << out;
    // Two channels: two F12.6 fields after the wave number.
    const auto at = out.find("  20.4087     2.3152");
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(line.size(), 1u + 8 + 3 + 8 + 4 + 24);

    o.lcore = 0;
    write_files(4, 2, 2, 0, weak_t);
    const std::string one = run(deck(pair_, o)).out;
    const auto at1 = one.find("  20.4087     2.3152");
    EXPECT_EQ(one.find('\n', at1) - at1, 1u + 8 + 3 + 8 + 4 + 12);
}

TEST_F(SignalOutput, NoCrossSectionPlotWhenIf1IsZero) {
    write_files(6, 2, 2, 0, weak_t);
    DeckOptions o;
    o.if1 = 0;
    o.if2 = 1;  // no question about experimental data either
    const Result r = run(deck(pair_, o));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("experimental"), std::string::npos);
    EXPECT_FALSE(fs::exists("elt_xan.sig"));
    EXPECT_TRUE(fs::exists("elt_xan.chi"));
    EXPECT_TRUE(fs::exists("elt_xan.fou"));
}

TEST_F(SignalOutput, HydrogenicShapeIsMatchedAtTheLastPoint) {
    write_files(6, 2, 2, 0, weak_t);
    DeckOptions o;
    o.if1 = 2;
    o.ene = 50.0f;
    ASSERT_EQ(run(deck(pair_, o)).status, 0);
    const auto atomic = curve(slurp("elt_xan.sig"), 1);  // second curve: the atomic cross-section
    ASSERT_EQ(atomic.size(), 6u);
    EXPECT_FLOAT_EQ(atomic[5].second, 2.0f);  // the file value at the last point
    auto h = [](double x) {
        const double sx = std::sqrt(x);
        return std::exp(-(4 / sx) * std::atan(sx)) / 0.01831564 / std::pow(1 + x, 4) / (1 - std::exp(-2 * M_PI / sx));
    };
    const double x0 = 13.6058 * 1.5 / 50.0, xn = 13.6058 * 4.0 / 50.0;
    EXPECT_NEAR(atomic[0].second, 2.0 * h(x0) / h(xn), 1e-5);
    EXPECT_GT(atomic[0].second, atomic[5].second);  // falls off above the edge

    // Without a positive edge energy the shape cannot be formed: warning, file values kept.
    o.ene = 0.0f;
    const Result r = run(deck(pair_, o));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("hydrogenic cross-section not formed"), std::string::npos);
    const auto kept = curve(slurp("elt_xan.sig"), 1);
    EXPECT_FLOAT_EQ(kept[0].second, 2.0f);
}

TEST_F(SignalOutput, ExperimentalData) {
    write_files(6, 2, 2, 0, weak_t);
    DeckOptions o;
    o.if1 = 1;
    o.if2 = 1;
    o.ene = 8979.0f;

    // Missing file: warning and no experimental section.
    o.experiment = "nothing-here.dat";
    Result r = run(deck(pair_, o));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" > INPUT FILE NAME for comparison with experimental data\n !!! WARNING experimental data file NOT FOUND\n"),
              std::string::npos);
    EXPECT_EQ(slurp("elt_xan.sig").find("6P"), std::string::npos);

    // Empty file: the section is there, without records.
    std::ofstream("empty.dat").close();
    o.experiment = "empty.dat";
    ASSERT_EQ(run(deck(pair_, o)).status, 0);
    const std::string empty = slurp("elt_xan.sig");
    EXPECT_EQ(empty.substr(empty.size() - 36), " SET SYMBOL 6P SIZE 0.8\n PLOT\n JOIN\n");

    // keV and eV place a point alike; values are shifted by the smallest one
    // and scaled; reading stops quietly at a line that is no pair.
    std::ofstream("exp.dat") << "9.0 5.0\n9000 7.5\n9000.5 6\nend of data\n9100 1\n";
    o.experiment = "exp.dat";
    ASSERT_EQ(run(deck(pair_, o)).status, 0);
    const auto points = curve(slurp("elt_xan.sig"), 2);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FLOAT_EQ(points[0].first, points[1].first);
    EXPECT_FLOAT_EQ(points[0].first, (9000.0f - 8979.0f) / 13.6058f);
    EXPECT_FLOAT_EQ(points[0].second, 0.0f);
    EXPECT_FLOAT_EQ(points[1].second, 2.5f);

    // The data set holds 2000 points; a longer file is cut with a warning.
    {
        std::ofstream big("big.dat");
        for (int i = 0; i < 2100; ++i) big << 8979 + i << ' ' << i << '\n';
    }
    o.experiment = "big.dat";
    r = run(deck(pair_, o));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("holds more than        2000  points: the rest of the file was not read"), std::string::npos) << r.out;
    EXPECT_EQ(curve(slurp("elt_xan.sig"), 2).size(), 2000u);
}

TEST_F(SignalOutput, TooFewPointsForAMeshSkipTheKSpacePlots) {
    write_files(3, 2, 2, 0, weak_t);
    DeckOptions o;
    o.if1 = 1;
    const Result r = run(deck(pair_, o));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists("elt_xan.sig"));
    EXPECT_FALSE(fs::exists("elt_xan.chi"));
    EXPECT_FALSE(fs::exists("elt_xan.fou"));
    EXPECT_NE(r.out.find("NO k MESH"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PLOT DONE"), std::string::npos);
}

}  // namespace
