// Hostile input for the pairband program: every bad answer ends with its
// message and status 1 (the program's own refusal, on standard output) or 2
// (a value that does not read, on standard error), and a refused run leaves
// none of the curve files fort.60 to fort.63 behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"

namespace {

namespace fs = std::filesystem;

using program_test::ProgramRun;
using program_test::slurp;

std::vector<std::string> example_lines(const char* mode) {
    std::istringstream in(slurp(fs::path(PAIRBAND_SOURCE_DIR) / "examples" / mode / "dialogue.in"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Answers {
    const char* mode = "pairband-mode1";
    std::vector<std::pair<int, std::string>> lines;  // replaced answers, lines from 0
    int keep = -1;                                     // lines kept, all when negative
};

std::string dialogue(const Answers& a) {
    std::vector<std::string> lines = example_lines(a.mode);
    for (const auto& [index, text] : a.lines) lines.at(static_cast<std::size_t>(index)) = text;
    if (a.keep >= 0) lines.resize(static_cast<std::size_t>(a.keep));
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

class PairbandHostile : public program_test::ScratchFolder {
protected:
    PairbandHostile() : ScratchFolder("pairband_hostile") {}

    ProgramRun run(const std::string& input) { return run_program(PAIRBAND_PROGRAM, "dialogue.in", input); }

    std::vector<std::string> curve_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.is_regular_file() && e.path().filename().string().rfind("fort.", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
};

struct HostileCase {
    const char* name;
    Answers answers;
    std::function<void(const fs::path&)> setup;
    int status;
    std::string message;
};

// Answer lines of the mode-1 example: 0 number of parameters, 1 averages,
// 2-6 covariance, 7 mode, 8-9 maps, 10 N_tot, 11-13 fixed values, 14 density,
// 15 number of sets, 16 r range.
constexpr int NPAR_ = 0, AVERAGES_ = 1, COVARIANCE_ = 2, MODE_ = 7, MAP_ = 8, DENSITY_ = 14, SETS_ = 15, RANGE_ = 16;

const std::string MEGABYTE_NUMBER_(1 << 20, '7');

std::vector<HostileCase> hostile_cases() {
    const std::pair<int, std::string> few_sets{SETS_, "100"};
    return {
        {"dialogue ends after the averages", {"pairband-mode1", {}, 2}, {}, 2, "the input ended before line 3"},
        {"dialogue ends before the r range", {"pairband-mode1", {few_sets}, 16}, {}, 2, "the input ended before line 17"},
        {"text for the number of parameters", {"pairband-mode1", {{NPAR_, "five"}}}, {}, 2, "found 'five'"},
        {"number of parameters written as a real", {"pairband-mode1", {{NPAR_, "5.0"}}}, {}, 2, "expected an integer (value 1 of 1), found '5.0'"},
        {"huge number of parameters", {"pairband-mode1", {{NPAR_, "100000"}}}, {}, 1, "*** ERROR increase parameter nx in gauran"},
        {"number of parameters beyond any integer", {"pairband-mode1", {{NPAR_, "99999999999"}}}, {}, 2, "found '99999999999'"},
        {"negative number of parameters", {"pairband-mode1", {{NPAR_, "-1"}}}, {}, 1, "must be at least 1:          -1"},
        {"negative number of random sets", {"pairband-mode1", {{SETS_, "-100"}}}, {}, 1, "the number of random g(r) must be at least 1:        -100"},
        {"NaN average", {"pairband-mode1", {{AVERAGES_, "2.62 NaN 3.05 0.045 0.2"}}}, {}, 2, "found 'NaN'"},
        {"Infinity in the covariance matrix", {"pairband-mode1", {{COVARIANCE_, "Infinity 4e-06 0 0 0"}}}, {}, 2, "found 'Infinity'"},
        {"megabyte number for the density", {"pairband-mode1", {{DENSITY_, MEGABYTE_NUMBER_}}}, {}, 2, "expected a real number (value 1 of 1), found '7777"},
        {"binary bytes for the mode", {"pairband-mode1", {{MODE_, "\x01\xff\xfe\x80"}}}, {}, 2, "expected an integer"},
        {"unknown constraint mode", {"pairband-mode1", {{MODE_, "7"}}}, {}, 1, "*** ERROR constraint mode           7  is not one of 0 to 4"},
        {"parameter number outside the set", {"pairband-mode1", {{MAP_, "1 9 0"}}}, {}, 1, "parameter number           9  is outside 0 to           5"},
        {"covariance matrix with a negative variance",
         {"pairband-mode1", {{COVARIANCE_, "-0.0001 4e-06 0 0 0"}, few_sets}},
         {},
         1,
         "it is no covariance matrix"},
        {"density that overflows n(r)", {"pairband-mode1", {{DENSITY_, "3e38"}, few_sets}}, {}, 1, "no random set kept"},
        {"r range that overflows n(r)", {"pairband-mode1", {{RANGE_, "0 3e38"}, few_sets}}, {}, 1, "no random set kept"},
        {"final r below the initial r", {"pairband-mode1", {{RANGE_, "5.0 1.5"}}}, {}, 1, "the final r must be above the initial r"},
        {"folder in the place of the first curve file",
         {"pairband-mode1", {few_sets}},
         [](const fs::path& d) { fs::create_directory(d / "fort.60"); },
         1,
         "*** ERROR cannot create the output file fort.60"},
        {"output folder that cannot be written",
         {"pairband-mode1", {few_sets}},
         [](const fs::path& d) {
             // Permissions do not stop root: then a folder stands in the place
             // of the mean-curve file, which is opened after two curve files
             // have been written.
             if (::geteuid() == 0) {
                 fs::create_directory(d / "fort.61");
             } else {
                 fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                 fs::perm_options::remove);
             }
         },
         1,
         "*** ERROR cannot create the output file fort.6"},
        // Mode 4 asks the questions of the second partial after the first one
        // has written its curves.
        {"text for the density of the second partial",
         {"pairband-mode4", {{28, "x"}, {26, "100"}}},
         {},
         2,
         "found 'x'"},
    };
}

TEST_F(PairbandHostile, EveryCaseGivesItsMessageAndStatusAndLeavesNoCurveFile) {
    // The second-partial case relies on the layout of the mode-4 example.
    const auto mode4 = example_lines("pairband-mode4");
    ASSERT_EQ(mode4.at(25), "0.0585");
    ASSERT_EQ(mode4.at(28), "0.0585");

    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("fort.", 0) == 0) fs::remove_all(e.path());
        if (c.setup) c.setup(dir_);

        const ProgramRun r = run(dialogue(c.answers));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("pairband: ", 0), 0u) << r.err.substr(0, 300);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
        }
        EXPECT_EQ(curve_files(), std::vector<std::string>{});
    }
}

// The unchanged dialogue (with fewer sets) ends normally and keeps its four
// files, so the table fails for the input and not for the folder.
TEST_F(PairbandHostile, TheUnchangedDialogueKeepsItsFiles) {
    const ProgramRun r = run(dialogue({"pairband-mode1", {{SETS_, "100"}}}));
    EXPECT_EQ(r.status, 0) << r.err;
    auto files = curve_files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"fort.60", "fort.61", "fort.62", "fort.63"}));
}

// ---------------------------------------------------------------------------
// A run that ends early leaves the folder as it found it: the curve files of
// an earlier run stay byte for byte, and no temporary file is left. A normal
// run replaces every file.

using program_test::FolderState;
using program_test::RunOptions;
using program_test::Stage;

// The earlier run's files: three curve files and, in the place of the
// fourth, a link to a full device.
void earlier_run(const fs::path& d) {
    for (const std::string unit : {"60", "61", "62"}) program_test::spit(d / ("fort." + unit), "earlier run, " + unit + "\n");
    fs::create_symlink("/dev/full", d / "fort.63");
}

struct EarlyEnd {
    const char* name;
    Answers answers;
    std::function<void(const fs::path&)> setup;  // after the earlier run's files
    RunOptions options;
    int status;
    std::string message;  // on standard output for status 1, standard error for 2
    bool needs_unprivileged = false;  // permissions do not stop root
};

std::vector<EarlyEnd> early_ends() {
    const std::pair<int, std::string> few_sets{SETS_, "100"};
    // Named options, not {} in the table: GCC 12 at -O3 takes the string of
    // a braced temporary for uninitialised (a false -Wmaybe-uninitialized).
    const RunOptions plain;
    RunOptions full_disk;
    full_disk.file_size_limit = 300;  // far below the size of the curves of the first sets
    RunOptions full_log;
    full_log.stdout_file = "/dev/full";
    return {
        {"fatal condition before the sampling", {"pairband-mode1", {{COVARIANCE_, "-0.0001 4e-06 0 0 0"}}}, {}, plain, 1,
         "it is no covariance matrix"},
        {"fatal condition after the sampling", {"pairband-mode1", {{DENSITY_, "3e38"}, few_sets}}, {}, plain, 1,
         "no random set kept"},
        {"dialogue ends before the r range", {"pairband-mode1", {few_sets}, 16}, {}, plain, 2, "the input ended before line 17"},
        {"text in the second partial, after the first one's curves", {"pairband-mode4", {{28, "x"}, {26, "100"}}}, {}, plain,
         2, "found 'x'"},
        {"folder in the place of the mean-curve file",
         {"pairband-mode1", {few_sets}},
         [](const fs::path& d) {
             fs::remove(d / "fort.61");
             fs::create_directory(d / "fort.61");
         },
         plain,
         1,
         "*** ERROR cannot create the output file fort.61"},
        {"curve files on a full disk", {"pairband-mode1", {few_sets}}, {}, full_disk, 2, "could not write the file 'fort.60'"},
        {"log on a full device", {"pairband-mode1", {few_sets}}, {}, full_log, 2, "could not write standard output"},
        {"folder without write permission",
         {"pairband-mode1", {few_sets}},
         [](const fs::path& d) {
             fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         plain,
         1,
         "*** ERROR cannot create the output file fort.60",
         true},
    };
}

TEST_F(PairbandHostile, ARunThatEndsEarlyLeavesTheFolderAsItFoundIt) {
    for (const EarlyEnd& c : early_ends()) {
        if (c.needs_unprivileged && ::geteuid() == 0) continue;
        SCOPED_TRACE(c.name);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find("fort.") != std::string::npos) fs::remove_all(e.path());
        earlier_run(dir_);
        if (c.setup) c.setup(dir_);
        const FolderState before = program_test::folder_state(dir_);

        const ProgramRun r = program_test::run_stages(dir_, PAIRBAND_PROGRAM, {{dialogue(c.answers), {}, {}}}, c.options);
        EXPECT_EQ(r.status, c.status);
        const std::string& where = c.status == 1 ? r.out : r.err;
        EXPECT_NE(where.find(c.message), std::string::npos) << where.substr(where.size() > 600 ? where.size() - 600 : 0);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

// A normal run replaces every file of the earlier run, the link included (the
// device it pointed to is not written).
TEST_F(PairbandHostile, ANormalRunReplacesEveryFile) {
    earlier_run(dir_);
    const ProgramRun r = program_test::run_stages(dir_, PAIRBAND_PROGRAM, {{dialogue({}), {}, {}}});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path expected = fs::path(PAIRBAND_SOURCE_DIR) / "pairband/tests/expected/mode1";
    for (const std::string unit : {"60", "61", "62", "63"}) {
        const fs::path file = dir_ / ("fort." + unit);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << unit;
        if (unit == "61" || unit == "63") {
            EXPECT_EQ(slurp(file), slurp(expected / ("fort." + unit + ".full"))) << unit;
        } else {
            const std::string head = slurp(expected / ("fort." + unit + ".head"));
            EXPECT_EQ(slurp(file).substr(0, head.size()), head) << unit;
        }
    }
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary or backup left
}

// A file that cannot be put in place at the end (a folder appeared in its
// place while the second partial was asked for): status 2 naming it, and the
// file renamed before it is taken back, so the folder holds the earlier files.
TEST_F(PairbandHostile, AFileThatCannotBePutInPlaceLeavesTheEarlierFiles) {
    earlier_run(dir_);
    const std::string all = dialogue({"pairband-mode4", {{26, "100"}, {29, "100"}, {32, "100"}}});
    std::size_t second = 0;  // the start of the second partial's answers (line 28)
    for (int line = 0; line < 28; ++line) second = all.find('\n', second) + 1;
    FolderState expected;
    const Stage first_partial{all.substr(0, second), [&] { return program_test::has_temporary(dir_, "fort.63"); },
                              [&](pid_t) {
                                  fs::remove(dir_ / "fort.62");
                                  fs::create_directory(dir_ / "fort.62");
                                  expected = program_test::folder_state(dir_);
                                  std::erase_if(expected, [](const auto& e) { return e.first[0] == '.'; });
                              }};
    const ProgramRun r = program_test::run_stages(dir_, PAIRBAND_PROGRAM, {first_partial, {all.substr(second), {}, {}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("pairband: cannot put the output file 'fort.62' in place", 0), 0u) << r.err;
    EXPECT_EQ(program_test::changed_entries(expected, program_test::folder_state(dir_)), std::vector<std::string>{});
    EXPECT_EQ(slurp(dir_ / "fort.60"), "earlier run, 60\n");
}

// A run stopped by a signal in the middle of its sampling (two million sets,
// stopped as soon as the first curve file is begun) ends as the signal ends a
// process, and leaves the folder as it found it.
TEST_F(PairbandHostile, ASignalDuringTheSamplingLeavesTheFolderAsItFoundIt) {
    earlier_run(dir_);
    const std::string input = dialogue({"pairband-mode1", {{SETS_, "2000000"}}});
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const FolderState before = program_test::folder_state(dir_);
        bool sampling_over = true;
        const ProgramRun r = program_test::run_stages(
            dir_, PAIRBAND_PROGRAM,
            {{input, [&] { return program_test::has_temporary(dir_, "fort.60"); },
              [&](pid_t pid) {
                  sampling_over = program_test::has_temporary(dir_, "fort.61");
                  ::kill(pid, sig);
              }}});
        EXPECT_EQ(r.signal, sig) << r.status << r.err;
        EXPECT_FALSE(sampling_over);
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The parameter capacity: 20 fit parameters run, 21 are refused.

namespace {

// A mode-0 dialogue with n parameters: the first six are those of the mode-0
// example (two peaks), the others are extra parameters of small variance
// that no peak quantity uses.
std::string parameters_dialogue(int n) {
    std::ostringstream d;
    d << n << '\n';
    const double averages[6] = {2.62, 0.018, 9.8, 3.05, 0.045, 2.4};
    const double variances[6] = {0.0001, 4e-06, 0.16, 0.0016, 6.4e-05, 0.25};
    for (int i = 0; i < n; ++i) d << (i < 6 ? averages[i] : 1.0 + i) << (i + 1 < n ? ' ' : '\n');
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) d << (i == j ? (i < 6 ? variances[i] : 1e-4) : 0.0) << (j + 1 < n ? ' ' : '\n');
    d << "0\n1 2 0 3\n4 5 0 6\n0.3\n0.6\n0.0527\n50\n1.5 5.0\n";
    return d.str();
}

TEST_F(PairbandHostile, TwentyParametersRunTwentyOneAreRefused) {
    const ProgramRun ok = run(parameters_dialogue(20));
    EXPECT_EQ(ok.status, 0) << ok.out.substr(ok.out.size() > 600 ? ok.out.size() - 600 : 0) << ok.err;
    EXPECT_EQ(curve_files().size(), 4u);
    // The 20 x 20 matrix was read in full: the answers after it landed on
    // their questions (50 sets drawn between 1.5 and 5).
    EXPECT_NE(ok.out.find("          50\n"), std::string::npos);
    EXPECT_NE(ok.out.find("   1.50000000       5.00000000    \n"), std::string::npos);

    const ProgramRun beyond = run(parameters_dialogue(21));
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.out.find("*** ERROR increase parameter nx in gauran"), std::string::npos) << beyond.out;
    EXPECT_EQ(curve_files().size(), 4u);  // the files of the first run were not touched
}

}  // namespace
