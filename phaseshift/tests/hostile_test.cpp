// The generator as a user runs it, when the run does not end normally: every
// refusal, out of memory, a full disk, a file that cannot be put in place and
// a signal leave the phase-shift and cross-section files of an earlier run as
// they were, byte for byte; a normal run replaces both together.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"

namespace {

namespace fs = std::filesystem;

using program_test::FolderState;
using program_test::ProgramRun;
using program_test::RunOptions;
using program_test::Stage;
using program_test::slurp;
using program_test::spit;

const std::string PROGRAM_ = XAS_BIN_DIR "/phaseshift";

// A small model input: two types, three energies, l up to 3 (milliseconds).
const std::string SMALL_ = "energy 0.5 10 3\nlmax 3\n";
// A million radial steps per energy and type: a second per energy point, and
// some 30 MB for the grid of each solution.
const std::string LONG_ = "energy 0.5 10 40\nlmax 3\nsteps 1000000\n";
// Two hydrogen atoms at the copper distance; the deck names the earlier pair.
const std::string HYDROGEN_DECK_ = "phase.dat\nxsec.dat\nhyd\n2\n0 0 0 1\n1.8075 1.8075 0 2\n0\n";

// What the temporary of `name` (".NAME.tmp-PID" of the run) holds so far.
std::string temporary_text(const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("." + name + ".tmp-", 0) == 0) return slurp(e.path());
    return "";
}

class PhaseshiftHostile : public program_test::ScratchFolder {
protected:
    PhaseshiftHostile() : ScratchFolder("phaseshift_hostile") {}

    // The files of an earlier run: the phase-shift file with permissions of
    // its own, and a link to a full device in the place of the cross-section
    // file.
    void earlier_pair() const {
        for (const char* f : {"phase.dat", "xsec.dat"}) fs::remove_all(dir_ / f);
        spit(dir_ / "phase.dat", "earlier phase shifts\n");
        fs::permissions(dir_ / "phase.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_symlink("/dev/full", dir_ / "xsec.dat");
    }

    ProgramRun run(const std::string& input, const RunOptions& limits) {
        spit(dir_ / "input.mp", input);
        RunOptions options = limits;
        if (options.args.empty()) options.args = {"input.mp"};
        return program_test::run_stages(dir_, PROGRAM_, {{"", {}, {}}}, options);
    }
    ProgramRun run(const std::string& input) { return run(input, plain_); }

    // A named default, not {}: GCC 12 at -O3 takes the string of a braced
    // temporary for uninitialised (a false -Wmaybe-uninitialized).
    const RunOptions plain_;
};

struct EarlyEnd {
    const char* name;
    std::string input;
    std::function<void(const fs::path&)> setup;  // after the earlier pair
    RunOptions options;
    int status;
    std::string message;  // on standard output for status 1, standard error otherwise
};

std::vector<EarlyEnd> early_ends() {
    const auto hydrogen = [](const fs::path& d) { spit(d / "deck.in", HYDROGEN_DECK_); };
    // Named options, not {} in the table: GCC 12 at -O3 takes the string of
    // a braced temporary for uninitialised (a false -Wmaybe-uninitialized).
    const RunOptions plain;
    RunOptions missing_input;
    missing_input.args = {"missing.mp"};
    RunOptions folder_input;
    folder_input.args = {"inputs"};
    RunOptions full_disk;
    full_disk.file_size_limit = 300;  // below the size of either file
    return {
        {"unknown keyword", SMALL_ + "speed 3\n", {}, plain, 2, "phaseshift: input.mp, line 3: unknown keyword 'speed'"},
        {"value that does not read", "lmax many\n", {}, plain, 2,
         "phaseshift: input.mp, line 1: expected largest l (an integer)"},
        {"value out of range", SMALL_ + "lmax 36\n", {}, plain, 2, "phaseshift: settings: lmax must be from lcore+1 to 35"},
        {"muffin tin inside the start of the radial grid", SMALL_ + "type 1 z 29 rmt 1e-7\ntype 2 z 29\n", {}, plain, 2,
         "phaseshift: type 1: the muffin-tin radius must exceed the start of the radial grid"},
        {"first energy zero in single precision", "energy 1e-50 1 2\ndamping none\n", {}, plain, 2,
         "phaseshift: settings: the first energy is zero in single precision"},
        {"one file for both", SMALL_ + "phase both.dat\nxsec ./both.dat\n", {}, plain, 2,
         "phaseshift: input.mp: the phase-shift and cross-section files must differ"},
        {"input file missing", SMALL_, {}, missing_input, 2, "phaseshift: cannot open 'missing.mp'"},
        {"input that is a folder", SMALL_, [](const fs::path& d) { fs::create_directory(d / "inputs"); }, folder_input, 2,
         "phaseshift: cannot open 'inputs'"},
        {"deck missing", "potential overlapped\ndeck none.in\n", {}, plain, 2,
         "phaseshift: input.mp, line 2: cannot open the deck"},
        {"core level the absorber does not fill", "potential overlapped\nhole none\ncore 2s\ntype 1 z 1\ntype 2 z 1\n",
         hydrogen, plain, 1, " phaseshift: the absorber (Z = 1) has no electron in 2s\n"},
        {"core hole in a level the absorber does not fill", "potential overlapped\nhole 2s\ntype 1 z 1\ntype 2 z 1\n",
         hydrogen, plain, 1, " phaseshift: the absorber (Z = 1) has no electron in 2s to take out\n"},
        {"folder in the place of the cross-section file", SMALL_,
         [](const fs::path& d) {
             fs::remove(d / "xsec.dat");
             fs::create_directory(d / "xsec.dat");
         },
         plain, 2, "phaseshift: cannot create the output file 'xsec.dat'"},
        {"both files on a full disk", SMALL_, {}, full_disk, 2,
         "phaseshift: could not write the file 'phase.dat' (File too large): no output file was put in place"},
        {"cross-section file on a full device", SMALL_ + "xsec /dev/full\n", {}, plain, 2,
         "phaseshift: could not write the file '/dev/full' (No space left on device)"},
    };
}

TEST_F(PhaseshiftHostile, ARunThatEndsEarlyLeavesTheEarlierPairAsItWas) {
    for (const EarlyEnd& c : early_ends()) {
        SCOPED_TRACE(c.name);
        earlier_pair();
        fs::remove(dir_ / "deck.in");
        fs::remove(dir_ / "inputs");
        if (c.setup) c.setup(dir_);
        spit(dir_ / "input.mp", c.input);
        const FolderState before = program_test::folder_state(dir_);

        const ProgramRun r = run(c.input, c.options);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.out, c.message);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

// The limit: what the program needs to answer --version, and 8 MiB more; a
// million radial steps need some 30 MB, three hundred a few kB.
TEST_F(PhaseshiftHostile, OutOfMemoryIsStatusThreeAndLeavesTheEarlierPair) {
    if (program_test::kSanitizedBuild) GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for a limit";
    RunOptions version;
    version.args = {"--version"};
    const long start = program_test::address_space_needed(dir_, PROGRAM_, "", version);
    ASSERT_GT(start, 0);
    RunOptions tight;
    tight.address_space_limit = start + (8L << 20);

    earlier_pair();
    const std::string one_point = "energy 0.5 10 1\nlmax 3\nsteps 1000000\n";
    spit(dir_ / "input.mp", one_point);
    const FolderState before = program_test::folder_state(dir_);
    const ProgramRun r = run(one_point, tight);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "phaseshift: out of memory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});

    // The small run ends normally under the same limit.
    EXPECT_EQ(run(SMALL_, tight).status, 0);
}

// A normal run replaces both files of the earlier run, the link included (the
// device it pointed to is not written), keeps the permissions of the file it
// replaces, and makes the data committed with the example, byte for byte.
TEST_F(PhaseshiftHostile, ANormalRunReplacesThePair) {
    earlier_pair();
    const fs::path example = fs::path(XAS_SOURCE_DIR) / "examples/cu13-model";
    const ProgramRun r = run(slurp(example / "phaseshift.in"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(" phaseshift: Cu K edge", 0), 0u) << r.out;
    for (const char* f : {"phase.dat", "xsec.dat"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / f))) << f;
        EXPECT_EQ(slurp(dir_ / f), slurp(example / f)) << f;
    }
    EXPECT_EQ(fs::status(dir_ / "phase.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary or backup left
}

// The report follows the files: when standard output cannot take it, the run
// ends with status 2, the new pair already in place.
TEST_F(PhaseshiftHostile, AReportThatCannotBeWrittenIsStatusTwoAfterTheFiles) {
    earlier_pair();
    RunOptions full_log;
    full_log.stdout_file = "/dev/full";
    const ProgramRun r = run(SMALL_, full_log);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "phaseshift: could not write standard output\n");
    EXPECT_EQ(slurp(dir_ / "phase.dat").rfind("phaseshift phase shifts", 0), 0u);
    EXPECT_EQ(slurp(dir_ / "xsec.dat").rfind("phaseshift cross-sections", 0), 0u);
}

// A cross-section file that cannot be put in place at the end (a folder
// appeared under its name while the phase shifts were computed): status 2
// naming it, and the phase-shift file already renamed is taken back, so the
// folder holds the earlier pair.
TEST_F(PhaseshiftHostile, AFileThatCannotBePutInPlaceLeavesTheEarlierPair) {
    earlier_pair();
    spit(dir_ / "input.mp", "energy 0.5 10 2\nlmax 3\nsteps 1000000\n");
    FolderState expected;
    RunOptions options;
    options.args = {"input.mp"};
    const Stage computing{"", [&] { return program_test::has_temporary(dir_, "xsec.dat"); },
                          [&](pid_t) {
                              fs::remove(dir_ / "xsec.dat");
                              fs::create_directory(dir_ / "xsec.dat");
                              expected = program_test::folder_state(dir_);
                              std::erase_if(expected, [](const auto& e) { return e.first[0] == '.'; });
                          }};
    const ProgramRun r = program_test::run_stages(dir_, PROGRAM_, {computing}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("phaseshift: cannot put the output file 'xsec.dat' in place", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(program_test::changed_entries(expected, program_test::folder_state(dir_)), std::vector<std::string>{});
    EXPECT_EQ(slurp(dir_ / "phase.dat"), "earlier phase shifts\n");
}

// A run stopped by a signal while it computes (the temporaries are open, not
// yet written) ends as the signal ends a process and leaves the folder as it
// found it.
TEST_F(PhaseshiftHostile, ASignalDuringTheRunLeavesTheFolderAsItWas) {
    earlier_pair();
    spit(dir_ / "input.mp", LONG_);
    RunOptions options;
    options.args = {"input.mp"};
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const FolderState before = program_test::folder_state(dir_);
        bool computed = true;
        const ProgramRun r = program_test::run_stages(
            dir_, PROGRAM_,
            {{"", [&] { return program_test::has_temporary(dir_, "xsec.dat"); },
              [&](pid_t pid) {
                  computed = !temporary_text(dir_, "phase.dat").empty();
                  ::kill(pid, sig);
              }}},
            options);
        EXPECT_EQ(r.signal, sig) << r.status << r.err;
        EXPECT_FALSE(computed);
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

}  // namespace
