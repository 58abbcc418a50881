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
        {"29 30", "one atomic number only"},
        {"29 --config '[Ar] 3d10 4s2'", "holds 30 electrons"},
        {"29 --config '[Ar] 3d10 4q1'", "'4q1' is not a level"},
        {"29 --config", "--config needs a value"},
        {"29 --hole 4f", "no electron in level 4f"},
        {"29 --hole 2d", "no level 2d"},
        {"29 --hole", "--hole needs a value"},
        {"29 --relativistic", "unknown option --relativistic"},
    };
    for (const Case& c : cases) {
        const AtomRun r = run_atom(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: atom"), std::string::npos) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace
