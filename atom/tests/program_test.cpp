// The atom program as a user runs it: its output, its answers to bad
// arguments and its exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct AtomRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs build/bin/atom with `args` (shell words) and nothing on standard input.
AtomRun run_atom(const std::string& args) {
    const fs::path dir = fs::temp_directory_path() / ("atom_program_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command = std::string("'") + XAS_BIN_DIR + "/atom' " + args + " < /dev/null > '" +
                                (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    AtomRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    fs::remove_all(dir);
    return r;
}

TEST(AtomProgram, PrintsOrbitalsAndTotalEnergy) {
    const AtomRun r = run_atom("29");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "1s  2.000000  -320.788520\n"
              "2s  2.000000  -38.141310\n"
              "2p  6.000000  -33.481247\n"
              "3s  2.000000  -4.057453\n"
              "3p  6.000000  -2.609244\n"
              "3d  10.000000  -0.202272\n"
              "4s  1.000000  -0.172056\n"
              "Etot  -1637.785861\n");
    EXPECT_EQ(r.err, "");
}

TEST(AtomProgram, ConfigurationHoleAndRelativity) {
    const AtomRun hole = run_atom("29 --hole 1s");
    EXPECT_EQ(hole.status, 0);
    EXPECT_EQ(hole.out.substr(0, 12), "1s  1.000000");
    const AtomRun config = run_atom("29 --config '[Ar] 3d9 4s2' --scalar-relativistic");
    EXPECT_EQ(config.status, 0);
    EXPECT_NE(config.out.find("3d  9.000000  "), std::string::npos);
    EXPECT_NE(config.out.find("4s  2.000000  "), std::string::npos);
}

TEST(AtomProgram, HelpAndVersion) {
    const AtomRun help = run_atom("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: atom Z"), std::string::npos);
    EXPECT_NE(help.out.find("--hole"), std::string::npos);
    const AtomRun version = run_atom("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("atom ", 0), 0u);
}

TEST(AtomProgram, BadArgumentsExitTwoWithTheProblemNamed) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "atomic number Z is missing"},
        {"0", "from 1 to 92, not 0"},
        {"93", "from 1 to 92, not 93"},
        {"2x", "not 2x"},
        {"29 30", "unexpected argument '30'"},
        {"29 --config '[Ar] 3d10 4s2'", "holds 30 electrons"},
        {"29 --config '[Ar] 3d10 4q1'", "'4q1' is not a level"},
        {"29 --config", "'--config' needs a value"},
        {"29 --hole 4f", "no electron in level 4f"},
        {"29 --hole 2d", "no level 2d"},
        {"29 --hole", "'--hole' needs a value"},
        {"29 --relativistic", "unknown option '--relativistic'"},
    };
    for (const Case& c : cases) {
        const AtomRun r = run_atom(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: atom"), std::string::npos) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// ---------------------------------------------------------------------------
// Runs that do not end normally, through the one runner: a refusal of the
// physics is status 1 with the reason on standard output, a configuration the
// library refuses is status 2 with the usage, out of memory is status 3, and
// a standard output that cannot take the orbitals is status 2. The program
// writes no file: the folder stays as it was.

using program_test::ProgramRun;
using program_test::RunOptions;

class AtomHostile : public program_test::ScratchFolder {
protected:
    AtomHostile() : ScratchFolder("atom_hostile") {}

    ProgramRun run(const std::vector<std::string>& args, const RunOptions& limits) {
        RunOptions options = limits;
        options.args = args;
        return program_test::run_stages(dir_, XAS_BIN_DIR "/atom", {{"", {}, {}}}, options);
    }
    ProgramRun run(const std::vector<std::string>& args) { return run(args, plain_); }

    // A named default, not {}: GCC 12 at -O3 takes the string of a braced
    // temporary for uninitialised (a false -Wmaybe-uninitialized).
    const RunOptions plain_;
};

TEST_F(AtomHostile, RefusalsGiveTheirStatusAndMessageAndWriteNothing) {
    program_test::spit(dir_ / "earlier.txt", "kept\n");
    const program_test::FolderState before = program_test::folder_state(dir_);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;  // the whole of standard output for status 1, in standard error for 2
    };
    const Case cases[] = {
        {"a level beyond the grid", {"1", "--config", "20s1"}, 1, "atom: level 20s is not bound\n"},
        {"the second level beyond the grid", {"2", "--config", "1s1 12p1"}, 1, "atom: level 12p is not bound\n"},
        {"an occupation above the level's capacity", {"29", "--config", "[Ar] 3d11 4s1"}, 2,
         "atom: level 3d holds 0 to 10 electrons, not 11\n"},
        {"a hole in a level that is no level", {"29", "--hole", "1x"}, 2, "atom: '1x' is not a level such as 1s or 2p\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.out, c.message);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.message + "usage: atom Z", 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
}

// The limit: what the program needs to answer --version, and one MiB more;
// the orbitals of uranium need more than that.
TEST_F(AtomHostile, OutOfMemoryIsStatusThree) {
    if (program_test::kSanitizedBuild) GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for a limit";
    RunOptions version;
    version.args = {"--version"};
    const long start = program_test::address_space_needed(dir_, XAS_BIN_DIR "/atom", "", version);
    ASSERT_GT(start, 0);
    RunOptions tight;
    tight.address_space_limit = start + (1L << 20);
    const ProgramRun r = run({"92"}, tight);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "atom: out of memory\n");
    EXPECT_EQ(r.out, "");
    RunOptions room;
    room.address_space_limit = start + (64L << 20);
    EXPECT_EQ(run({"92"}, room).status, 0);
}

TEST_F(AtomHostile, AFullStandardOutputIsStatusTwo) {
    RunOptions full;
    full.stdout_file = "/dev/full";
    const ProgramRun r = run({"29"}, full);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "atom: could not write standard output\n");
}

}  // namespace
