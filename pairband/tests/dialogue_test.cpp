/*
 * Types whole dialogues as strings into read_setup and run_pairband and checks what comes back:
 * the questions asked, the stored run record, and the exception with its last log line when input
 * is refused. The setup tests go through setup_from, which keeps the record and the log together,
 * and value_prompts then picks the questions for fixed values out of that log. Most inputs start
 * with the same two-parameter block and differ in the mode and maps after it. Expected log lines
 * are compared character by character, so column widths count.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pairband/dialogue.hpp"
#include "textio/errors.hpp"

namespace {

using namespace pairband;

struct Answers {
    RunRecord run;
    std::string out;
};

// An exception from read_setup passes straight through, so a returned Answers means that the whole
// setup was read.
Answers setup_from(const std::string& input) {
    std::istringstream in(input);
    textio::Reader reader(in, "standard input");
    std::ostringstream out;
    Answers s;
    s.run = read_setup(reader, out);
    s.out = out.str();
    return s;
}

// Keeps the order in which the questions appeared, so comparing the result also catches a missing,
// extra or reordered question.
std::vector<std::string> value_prompts(const std::string& out) {
    std::vector<std::string> prompts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  give actual value for", 0) == 0) prompts.push_back(line);
    return prompts;
}

// Parameter count, averages 1.0 and 2.0, then one covariance record per parameter. As a plain
// pointer it needs a std::string on one side of each +.
constexpr const char* TWO_PARAMETERS = "2\n1.0 2.0\n0.1 0.0\n0.0 0.2\n";

TEST(Dialogue, FixedValuesAreAskedOnlyForNumberZero) {
    struct Case {
        std::string maps;  // mode and maps, after the covariance matrix
        std::vector<std::string> prompts;
    };
    // Numbers are right-aligned in the prompt, so this prefix already holds the blanks before a
    // one-digit peak number.
    const std::string p = "  give actual value for            ";
    // In mode 0 each map row has four parameter numbers for one peak. Without a 0 no question
    // follows; with eight zeros there are eight questions, peak 1 first.
    const Case cases[] = {
        {"0\n1 2 1 2\n2 1 2 1\n", {}},
        {"0\n0 0 0 0\n0 0 0 0\n1\n2\n3\n4\n5\n6\n7\n8\n",
         {p + "1           1  parameter: ", p + "1           2  parameter: ",
          p + "1           3  parameter: ", p + "1           4  parameter: ",
          p + "2           1  parameter: ", p + "2           2  parameter: ",
          p + "2           3  parameter: ", p + "2           4  parameter: "}},
        // Mode 1: x with number 0 is asked as quantity 4 of peak 1; N2 never.
        {"1\n1 2 1\n2 1 2\n0\n12\n0.25\n", {p + "1           4  parameter: "}},
        // Modes 2 and 3 never ask N.
        {"2\n1 2 1\n2 1 0\n12 100\n0.3\n", {p + "2           3  parameter: "}},
        {"3\n1 2 0\n2 1 2\n12 100\n0.3\n", {p + "1           3  parameter: "}},
    };
    for (const Case& c : cases) {
        const Answers s = setup_from(TWO_PARAMETERS + c.maps);
        EXPECT_EQ(value_prompts(s.out), c.prompts) << c.maps;
    }
}

TEST(Dialogue, ModeOneAndTwoMaps) {
    // The 0 after the two maps is the number for x, then 12 is N_tot. The fixed values follow as
    // 0.1 for quantity 3 of peak 1, 0.25 for x as its quantity 4, and 0.2 for quantity 3 of peak
    // 2. The -1 in the second row marks a quantity that is not asked.
    Answers s = setup_from(std::string(TWO_PARAMETERS) + "1\n1 2 0\n2 1 0\n0\n12\n0.1\n0.25\n0.2\n");
    EXPECT_EQ(s.run.ipar, (ParamMap{{{1, 2, 0, 0}, {2, 1, 0, -1}}}));
    EXPECT_EQ(s.run.n_tot, 12.0f);
    EXPECT_EQ(s.run.par[0][2], 0.1f);
    EXPECT_EQ(s.run.par[1][2], 0.2f);
    EXPECT_EQ(s.run.par[0][3], 0.25f);

    // Mode 2 has no N in its maps, so the fourth number is -1 for both peaks, and the pair 12 100
    // is read as one record.
    s = setup_from(std::string(TWO_PARAMETERS) + "2\n1 2 1\n2 1 2\n12 100\n");
    EXPECT_EQ(s.run.ipar, (ParamMap{{{1, 2, 1, -1}, {2, 1, 2, -1}}}));
    EXPECT_NE(s.out.find("  x, sig**2, beta  ... peak n.            2\n"), std::string::npos);
    EXPECT_NE(s.out.find("   12.0000000       100.000000    \n"), std::string::npos);
}

TEST(Dialogue, RecordsMaySpreadOverLinesAndIgnoreTrailingValues) {
    const Answers a = setup_from("3\n1 2 3\n1 0 0\n0 2 0\n0 0 3\n0\n1 2 3 3\n3 2 1 1\n");
    // Same values as above, but the averages and the first covariance record run over two lines, a
    // comma separates two values, and 99, 7 and 8 trail behind complete records.
    const Answers b = setup_from("3 99\n1\n2, 3 7\n1\n0 0\n9 2 0 8\n7 7 3\n0\n1 2 3 3\n3 2 1 1\n");
    EXPECT_EQ(a.run.pav, b.run.pav);
    // Record i fills column i, so the 9 of record 2 and the two 7s of record 3 land above the
    // diagonal, where the dialogues may differ.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= i; ++j)  // the part that is used: a >= i of record i
            EXPECT_EQ(a.run.cov[(i - 1) + NX_ * (j - 1)], b.run.cov[(i - 1) + NX_ * (j - 1)]);
    EXPECT_EQ(a.run.ipar, b.run.ipar);
}

TEST(Dialogue, AlloyModeSlotsAndFixedValues) {
    const std::string input = "14\n1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
    std::string cov;
    for (int i = 0; i < 14; ++i) cov += "1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
    // The first record numbers slots 1 to 13 and the second slots 20 to 25; the third gives slots
    // 14 to 19 their values directly. The records hold eleven zeros, answered by the eleven values
    // that follow, so the last 0.2 goes to slot 24.
    const std::string maps =
        "4\n0 1 2 0 0 3 4 0 0 5 6 0 0\n0 0 7 0 0 14\n1 2 3 4 5 6\n"
        "0.3\n3.3\n0.03\n3.7\n0.04\n3.5\n0.035\n0.2\n0.5\n0.6\n0.2\n";
    const Answers s = setup_from(input + cov + maps);
    // More than 13 parameters: the warning only, the run goes on.
    EXPECT_NE(s.out.find("  error this version allow only max 13 par. (binary alloys)!!\n"), std::string::npos);
    std::vector<std::string> asked;
    // The slot number ends at column 35 of the prompt, right-aligned, so these 11 characters hold
    // it with its leading blanks.
    for (const std::string& line : value_prompts(s.out)) asked.push_back(line.substr(25, 11));
    const std::vector<std::string> expected = {"          1", "          4", "          5",
                                               "          8", "          9", "         12",
                                               "         13", "         20", "         21",
                                               "         23", "         24"};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(s.run.valloy[13], 1.0);
    EXPECT_EQ(s.run.valloy[18], 6.0);
    // Compared with the double 0.2, which a value stored in single precision would not equal; the
    // par values above are compared with float literals instead.
    EXPECT_EQ(s.run.valloy[23], 0.2);
    EXPECT_EQ(s.run.ialloy[21], 7);
    for (int slot = 1; slot <= 25; ++slot) EXPECT_EQ(s.run.islot[slot - 1], slot);
    EXPECT_NE(s.out.find("  >>> Intern. par.:           14          15          16          17          18          19\n"),
              std::string::npos);
}

TEST(Dialogue, RefusedInputNamesTheValueAndStops) {
    struct Case {
        std::string input;
        std::string last_line;
    };
    const std::string two = TWO_PARAMETERS;
    const std::string partial = "0\n1 2 0 0\n0 0 0 0\n";
    // Several inputs stop right after the bad record. They still give FatalStop and not an
    // end-of-input error because a map record is checked before the next one is read: 1 3 0 0 is
    // refused without a second row.
    const Case cases[] = {
        {"21\n", " *** ERROR increase parameter nx in gauran"},
        {"0\n", " *** ERROR the number of fitting parameters must be at least 1:           0"},
        {two + "5\n", " *** ERROR constraint mode           5  is not one of 0 to 4"},
        {two + "-1\n", " *** ERROR constraint mode          -1  is not one of 0 to 4"},
        {two + "0\n1 3 0 0\n", " *** ERROR parameter number           3  is outside 0 to           2"},
        {two + "1\n1 2 0\n2 1 0\n-1\n", " *** ERROR parameter number          -1  is outside 0 to           2"},
        {two + "4\n0 1 2 0 0 0 0 0 0 0 9 0 0\n",
         " *** ERROR parameter number           9  is outside 0 to           2"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        textio::Reader reader(in, "standard input");
        std::ostringstream out;
        EXPECT_THROW(read_setup(reader, out), textio::FatalStop) << c.input;
        const std::string text = out.str();
        // The search starts before the closing newline and so finds the end of the line before the
        // last. In a one-line log it finds nothing, and npos + 1 wraps to 0, which takes the whole
        // text.
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(last, c.last_line + "\n") << c.input;
    }
}

TEST(Dialogue, RefusedPartialValues) {
    const std::string setup = std::string(TWO_PARAMETERS) + "0\n1 2 0 0\n2 1 0 0\n";
    // Answers for the four zeros in the maps: quantities 3 and 4 of peak 1, then those of peak 2.
    // What follows is density, number of sets and r range.
    const std::string fixed = "0\n0\n4\n4\n";
    struct Case {
        std::string partial;
        std::string last_line;
    };
    const Case cases[] = {
        {"0.05\n0\n", " *** ERROR the number of random g(r) must be at least 1:           0"},
        {"0.05\n10\n-0.5 5\n", " *** ERROR the initial r must not be negative: -0.500000000    "},
        {"0.05\n10\n2 2\n", " *** ERROR the final r must be above the initial r:   2.00000000    "},
        {"0.05\n10\n3 1\n", " *** ERROR the final r must be above the initial r:   1.00000000    "},
    };
    for (const Case& c : cases) {
        std::istringstream in(setup + fixed + c.partial);
        std::ostringstream out;
        StringUnits units;
        EXPECT_THROW(run_pairband(in, out, units), textio::FatalStop) << c.partial;
        const std::string text = out.str();
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(last, c.last_line + "\n") << c.partial;
        // The refusal must come before the first curve file is opened.
        EXPECT_FALSE(units.opened(60));
    }
}

TEST(Dialogue, ValueThatDoesNotReadIsAnInputError) {
    // A word for a count, a word inside a covariance record, a real number for the integer mode,
    // and an input that ends before the second average. These must raise InputError, not the
    // FatalStop used for readable values out of range.
    const std::string inputs[] = {"two\n", "2\n1.0 2.0\n0.1 x\n", "2\n1.0 2.0\n0.1 0\n0 0.2\n1.5\n",
                                  "2\n1.0\n"};
    for (const std::string& input : inputs) {
        std::istringstream in(input);
        std::ostringstream out;
        StringUnits units;
        EXPECT_THROW(run_pairband(in, out, units), textio::InputError) << input;
    }
}

}  // namespace
