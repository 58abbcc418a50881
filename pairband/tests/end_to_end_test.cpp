// Runs the built program on the example dialogue of each constraint mode and
// compares its log and output files with reviewed expected files. The
// curve files fort.60 and fort.62 are checked for their structure in full
// and for their content in the first two curves of each partial.
//
// To rewrite the expected files after a deliberate change, run the test with
// XAS_UPDATE_EXPECTED=1 and review the differences.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;


// Binary mode keeps the bytes as written. A file that does not exist yields an empty string, so a
// missing output or expected file shows up as a text mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ProgramRun {
    // Stays -1 when the shell did not exit normally, which no expected status equals.
    int status = -1;
    fs::path dir;
    std::string out, err;
};

// Runs pairband in a fresh directory with `input` as standard input.
ProgramRun run_program(const std::string& name, const std::string& input) {
    ProgramRun run;
    // The process id keeps test processes that run at the same time apart; the removal below
    // clears leftovers from an earlier process with the same id.
    run.dir = fs::temp_directory_path() / ("pairband_e2e_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(run.dir);
    fs::create_directories(run.dir);
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the program starts.
    std::ofstream(run.dir / "dialogue.in") << input;
    const fs::path program = PAIRBAND_PROGRAM;
    // The cd happens in the child shell, so the fort files land in the run's folder while the test
    // keeps its own working directory. The shell hands on the program's exit status.
    const std::string command = "cd '" + run.dir.string() + "' && '" + program.string() +
                                "' < dialogue.in > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(run.dir / "stdout.txt");
    run.err = read_file(run.dir / "stderr.txt");
    return run;
}

// The first two curves of each partial (each partial writes 100 curves).
std::string leading_curves(const std::string& text) {
    std::string kept;
    int curve = 0;
    for (const std::string& line : lines_of(text)) {
        // The counter moves after the join line is kept, so that line stays with its curve. With
        // three partials, curves 0, 1, 100, 101, 200 and 201 remain.
        if (curve % 100 < 2) kept += line + "\n";
        if (line == "  join") ++curve;
    }
    return kept;
}

void check_curves(const std::string& text, int partials, std::size_t points) {
    const auto lines = lines_of(text);
    // Each curve takes its points plus one join line: one partial with 100 points gives 100 * 101
    // = 10100 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(partials) * 100 * (points + 1));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % (points + 1) == points) {
            ASSERT_EQ(lines[i], "  join") << i;
        } else {
            // Fixed width of a data line; a number that overflowed its field or a lost column
            // would change it.
            ASSERT_EQ(lines[i].size(), 34u) << i << ": " << lines[i];
        }
    }
}

// The test parameter is the constraint mode, which selects both the example dialogue and the
// folder of expected files.
class EndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(EndToEnd, ExampleDialogueGivesTheExpectedFiles) {
    const int mode = GetParam();
    const fs::path source = PAIRBAND_SOURCE_DIR;
    const fs::path example = source / "examples" / ("pairband-mode" + std::to_string(mode));
    const fs::path expected = source / "pairband" / "tests" / "expected" / ("mode" + std::to_string(mode));
    const ProgramRun run = run_program("mode" + std::to_string(mode), read_file(example / "dialogue.in"));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const int partials = mode == 4 ? 3 : 1;
    const std::string f60 = read_file(run.dir / "fort.60");
    const std::string f62 = read_file(run.dir / "fort.62");
    check_curves(f60, partials, 100);
    // fort.62 has one point fewer per curve than fort.60.
    check_curves(f62, partials, 99);

    // The order matters: entries 2 and 4 are picked by index below for the header checks.
    const std::pair<std::string, std::string> files[] = {
        {"stdout.txt", run.out},
        {"fort.60.head", leading_curves(f60)},
        {"fort.61.full", read_file(run.dir / "fort.61")},
        {"fort.62.head", leading_curves(f62)},
        {"fort.63.full", read_file(run.dir / "fort.63")},
    };
    // Writing comes before the comparison, so an update run then compares against its own output;
    // the structural checks still apply to it.
    if (std::getenv("XAS_UPDATE_EXPECTED")) {
        fs::create_directories(expected);
        for (const auto& [name, text] : files) std::ofstream(expected / name, std::ios::binary) << text;
    }
    for (const auto& [name, text] : files) EXPECT_EQ(text, read_file(expected / name)) << name;

    // Units 61 and 63: one block per partial, two header lines each.
    const auto l61 = lines_of(files[2].second);
    const auto l63 = lines_of(files[4].second);
    // Two header lines and 100 points make 102 lines per partial in fort.61; fort.63 has 99 points
    // and so 101 lines.
    ASSERT_EQ(l61.size(), static_cast<std::size_t>(partials) * 102);
    ASSERT_EQ(l63.size(), static_cast<std::size_t>(partials) * 101);
    // Blocks follow each other without a gap, so in fort.61 the second partial starts at index 102
    // and the third at 204.
    for (int p = 0; p < partials; ++p) {
        const std::string header = " # binary system: partial igr =            " + std::to_string(p + 1);
        EXPECT_EQ(l61[p * 102], "  set order x y dy ");
        EXPECT_EQ(l61[p * 102 + 1], header);
        EXPECT_EQ(l63[p * 101 + 1], header);
        EXPECT_EQ(l63[p * 101 + 2], "    1.53500     0.000000     0.000000");
    }
    // A failed ASSERT in this test body returns earlier and leaves the folder for inspection.
    fs::remove_all(run.dir);
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEnd, ::testing::Values(0, 1, 2, 3, 4));

TEST(ExitStatus, FatalConditionIsOneAndReadErrorIsTwo) {
    // 25 can be read but exceeds the capacity, so the message goes to standard output, standard
    // error stays empty and no curve file appears.
    const ProgramRun fatal = run_program("fatal", "25\n");
    EXPECT_EQ(fatal.status, 1);
    EXPECT_EQ(fatal.out, "  input number of fitting parameters\n *** ERROR increase parameter nx in gauran\n");
    EXPECT_EQ(fatal.err, "");
    EXPECT_FALSE(fs::exists(fatal.dir / "fort.60"));
    fs::remove_all(fatal.dir);

    // The prompt for the averages is already printed when reading them fails, so it is the last
    // line on standard output, and the complaint goes to standard error.
    const ProgramRun bad = run_program("bad", "2\n1.0 oops\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "  input number of fitting parameters\n  input average values\n");
    EXPECT_EQ(bad.err.rfind("pairband: ", 0), 0u) << bad.err;
    fs::remove_all(bad.dir);

    // The second covariance record is absent: running out of input counts as a read error, not as
    // a fatal condition.
    const ProgramRun early_end = run_program("end", "2\n1.0 2.0\n0.1 0\n");
    EXPECT_EQ(early_end.status, 2);
    EXPECT_EQ(early_end.err.rfind("pairband: ", 0), 0u) << early_end.err;
    fs::remove_all(early_end.dir);
}

}  // namespace
