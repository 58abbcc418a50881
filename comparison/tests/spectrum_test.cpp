// Reading of spectrum files: which column gives mu, what the header gives,
// and the refusals with the file, the line and what was expected.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "comparison/spectrum.hpp"
#include "textio/errors.hpp"

namespace {

using comparison::read_spectrum;

// n data lines "E v2 v3 ..." with E = 9000 + i and column c (1-based, c >= 2)
// holding c * 10 + i / 100.
std::string rows(int n, int columns) {
    std::ostringstream s;
    for (int i = 0; i < n; ++i) {
        s << 9000 + i;
        for (int c = 2; c <= columns; ++c) s << ' ' << c * 10 + i / 100.0;
        s << '\n';
    }
    return s.str();
}

std::string xdi(const std::vector<std::string>& names, const std::string& extra = {}) {
    std::string s = "# XDI/1.0 test/1\n";
    for (std::size_t i = 0; i < names.size(); ++i) s += "# Column." + std::to_string(i + 1) + ": " + names[i] + "\n";
    return s + extra + "#----\n";
}

std::string refusal(const std::string& text, const std::string& column = {}) {
    std::istringstream in(text);
    try {
        read_spectrum(in, "t.xdi", column);
    } catch (const textio::InputError& e) {
        return e.what();
    }
    return "(read without complaint)";
}

struct ColumnCase {
    std::string name;
    std::string header;  // empty: plain text
    std::string column;  // the caller's choice
    std::string mu_from;
    double first_mu;  // mu of the first and the last data line
    double last_mu;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

class ColumnChoice : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnChoice, TakesMuFromTheRightColumn) {
    const ColumnCase& c = GetParam();
    std::istringstream in(c.header + rows(25, 4));
    const comparison::Spectrum s = read_spectrum(in, "t.xdi", c.column);
    EXPECT_EQ(s.mu_from, c.mu_from);
    ASSERT_EQ(s.energy.size(), 25u);
    EXPECT_EQ(s.energy[0], 9000.0);
    EXPECT_NEAR(s.mu[0], c.first_mu, 1e-12);
    EXPECT_NEAR(s.mu[24], c.last_mu, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ColumnChoice,
    ::testing::Values(
        ColumnCase{"CountsGiveTheLogRatio", xdi({"energy eV", "i0", "itrans", "mutrans"}), "", "ln(i0/itrans)",
                   std::log(20.0 / 30.0), std::log(20.24 / 30.24)},
        ColumnCase{"I1IsTheTransmittedCount", xdi({"Energy", "I0", "I1", "x"}), "", "ln(I0/I1)", std::log(20.0 / 30.0),
                   std::log(20.24 / 30.24)},
        ColumnCase{"MuColumnWithoutCounts", xdi({"energy", "i0", "time", "xmu"}), "", "column xmu", 40.0, 40.24},
        ColumnCase{"SecondColumnOtherwise", xdi({"energy", "a", "b", "c"}), "", "column a", 20.0, 20.24},
        ColumnCase{"NamedByTheCaller", xdi({"energy", "i0", "itrans", "mutrans"}), "MUTRANS", "column mutrans", 40.0,
                   40.24},
        ColumnCase{"NumberedByTheCaller", xdi({"energy", "i0", "itrans", "mutrans"}), "3", "column itrans", 30.0,
                   30.24},
        ColumnCase{"PlainTextSecondColumn", "# energy mu\n", "", "column 2", 20.0, 20.24}),
    [](const auto& p) { return p.param.name; });

TEST(ReadSpectrum, HeaderGivesAbsorberFermiLevelAndEnergyUnit) {
    std::string text = xdi({"energy keV", "mu"}, "# element.SYMBOL: Cu\n# Element.edge: K\n"
                                                 "# Calculation.fermi_level: 8979.5 eV\n") +
                       "8.9 1.0\n8.9005 1.1 # a comment\n\n";
    for (int i = 2; i < 22; ++i) text += std::to_string(8.9 + 0.0005 * i) + " 2\n";
    std::istringstream in(text);
    const comparison::Spectrum s = read_spectrum(in, "t.xdi");
    EXPECT_EQ(s.element, "Cu");
    EXPECT_EQ(s.edge, "K");
    ASSERT_TRUE(s.fermi_level);
    EXPECT_EQ(*s.fermi_level, 8979.5);
    ASSERT_EQ(s.energy.size(), 22u);
    EXPECT_NEAR(s.energy[0], 8900.0, 1e-9);
    EXPECT_NEAR(s.energy[1], 8900.5, 1e-9);
    EXPECT_EQ(s.mu[1], 1.1);
}

struct RefusalCase {
    std::string name;
    std::string text;
    std::string column;
    std::vector<std::string> says;  // all of these in the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesFileLineAndWhatWasExpected) {
    const RefusalCase& c = GetParam();
    const std::string message = refusal(c.text, c.column);
    EXPECT_EQ(message.rfind("file 't.xdi'", 0), 0u) << message;
    for (const std::string& s : c.says) EXPECT_NE(message.find(s), std::string::npos) << s << " in: " << message;
}

const std::string kCounts = xdi({"energy", "i0", "itrans"});  // 5 header lines

INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    ::testing::Values(
        RefusalCase{"ValueDoesNotRead", kCounts + rows(3, 3) + "9003 12 x5\n", "",
                    {"line 9:", "expected a real number in column 3 (itrans), found 'x5'"}},
        RefusalCase{"EnergyDecreases", kCounts + "9000 1 2\n9001 1 2\n9000.5 1 2\n" + rows(30, 3), "",
                    {"line 8:", "expected an energy above 9001 eV (line 7), found 9000.5 eV", "must increase"}},
        RefusalCase{"TooFewColumns", kCounts + "9000 1\n", "", {"line 6:", "expected 3 numbers", "found 2"}},
        RefusalCase{"CountNotPositive", kCounts + "9000 0 2\n", "", {"line 6:", "positive counts for ln(i0/itrans)"}},
        RefusalCase{"ValueOutOfRange", "9000 1e31\n", "", {"line 1:", "out of range"}},
        RefusalCase{"TooFewPoints", rows(19, 2), "", {"19 data points; at least 20"}},
        RefusalCase{"SpanTooWide", rows(19, 2) + "40000 1\n", "", {"span 31000 eV"}},
        RefusalCase{"NoSuchColumn", kCounts + rows(30, 3), "mu", {"no column named 'mu'", "energy, i0, itrans"}},
        RefusalCase{"BadFermiLevel", xdi({"energy", "mu"}, "# Calculation.fermi_level: 12 Ry\n") + rows(30, 2), "",
                    {"line 4:", "unit eV of the Fermi level, found 'Ry'"}},
        RefusalCase{"EnergyUnitUnknown", xdi({"energy deg", "mu"}) + rows(30, 2), "",
                    {"line 2:", "energy unit eV or keV, found 'deg'"}}),
    [](const auto& p) { return p.param.name; });

TEST(ReadSpectrum, RefusesMissingFileAndAveragesARepeatedEnergy) {
    const std::string dir = COMPARISON_TESTDATA;
    try {
        read_spectrum(dir + "/no-such.xdi");
        ADD_FAILURE() << "read a missing file";
    } catch (const textio::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such.xdi': no such file"), std::string::npos) << e.what();
    }
    // The published NiO file measures 8373 eV twice (lines 189 and 190): one
    // point, the mean of both readings.
    const comparison::Spectrum nio = read_spectrum(dir + "/nio_rt.xdi");
    EXPECT_EQ(nio.merged, 1u);
    for (std::size_t i = 1; i < nio.energy.size(); ++i) ASSERT_GT(nio.energy[i], nio.energy[i - 1]);
    std::istringstream twice("# two readings at 2 eV\n1 10\n2 20\n2 40\n2 60\n3 30\n" + std::string(80, '#') + "\n" +
                             [] {
                                 std::string rest;
                                 for (int e = 4; e < 24; ++e) rest += std::to_string(e) + " 1\n";
                                 return rest;
                             }());
    const comparison::Spectrum t = read_spectrum(twice, "twice");
    EXPECT_EQ(t.merged, 2u);
    EXPECT_EQ(t.energy[1], 2.0);
    EXPECT_DOUBLE_EQ(t.mu[1], 40.0);
    EXPECT_EQ(t.energy[2], 3.0);
    std::istringstream back("1 1\n3 1\n2 1\n");
    EXPECT_THROW(read_spectrum(back, "back"), textio::InputError);
}

TEST(TabulatedEdge, FromTheLibraryWithoutRegardToCase) {
    EXPECT_NEAR(comparison::tabulated_edge_energy("Cu", "K"), 8978.9, 0.05);
    EXPECT_NEAR(comparison::tabulated_edge_energy("pt", "l3"), 11563.8, 0.05);
    EXPECT_THROW(comparison::tabulated_edge_energy("Qq", "K"), textio::InputError);
    EXPECT_THROW(comparison::tabulated_edge_energy("Cu", "K4"), textio::InputError);
    EXPECT_THROW(comparison::tabulated_edge_energy("H", "L3"), textio::InputError);
}

}  // namespace
