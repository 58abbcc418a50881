// Whole runs of vizoz with IOUT = 3 (point headers, matrix dimensions, every
// A and B coefficient, one line per starting state) against output kept from
// the energy loop before it was reworked for speed: every line of the log
// (CPU-time fields masked) and every plot file, byte for byte. Each folder
// under golden/ holds deck.in, the name of the example whose data files it
// uses (or the data files phase.dat and xsec.dat themselves, when the example
// has moved on to other data), the masked log stdout.txt and the plot files
// with a .txt suffix.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path golden_root = fs::path(XAS_SOURCE_DIR) / "vizoz" / "recursion" / "tests" / "golden";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*'; }

// "<blanks><number> ms " and "<blanks><number> msec " become " # ms " and
// " # msec ", as tests/golden/make-golden stores them.
std::string mask_cpu_times(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t unit = std::string::npos;
        for (const char* u : {" ms ", " msec "}) {
            const auto p = text.find(u, i);
            if (p != std::string::npos && p < unit) unit = p;
        }
        if (unit == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        std::size_t start = unit;
        while (start > i && is_number_char(text[start - 1])) --start;
        std::size_t blanks = start;
        while (blanks > i && text[blanks - 1] == ' ') --blanks;
        if (start == unit || blanks == start) {
            out.append(text, i, unit + 1 - i);
            i = unit + 1;
            continue;
        }
        out.append(text, i, blanks - i);
        out += " # ";
        i = unit + 1;
    }
    return out;
}

std::string first_difference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) return "same lines, different line ends";
        if (la != lb || ha != hb) {
            return "line " + std::to_string(line) + "\n want |" + (ha ? la : "<end>") + "|\n got  |" +
                   (hb ? lb : "<end>") + "|";
        }
    }
}

// Files a run of the example left in its folder (the README's first command
// makes them): not copied, so that the test run starts as a first run does.
bool is_run_output(const fs::path& p) { return p.filename().string().find("_xan.") != std::string::npos; }

TEST(GoldenMask, MasksOnlyTimeFields) {
    EXPECT_EQ(mask_cpu_times(" >>>>  initial CPU time            6.73 ms  <<<<\n"), " >>>>  initial CPU time # ms  <<<<\n");
    EXPECT_EQ(mask_cpu_times("  Ni= 5        12.12 msec CPU time  Signal= 0.25 ms\n"),
              "  Ni= 5 # msec CPU time  Signal= 0.25 ms\n");
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesTheKeptOutput) {
    const fs::path golden = golden_root / GetParam();
    std::string example = slurp(golden / "example");
    while (!example.empty() && (example.back() == '\n' || example.back() == ' ')) example.pop_back();
    const fs::path work = fs::temp_directory_path() / ("vizoz_golden_" + GetParam() + "_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(fs::path(XAS_SOURCE_DIR) / "examples" / example))
        if (entry.is_regular_file() && !is_run_output(entry.path()))
            fs::copy_file(entry.path(), work / entry.path().filename());
    fs::copy_file(golden / "deck.in", work / "deck.in", fs::copy_options::overwrite_existing);
    // Data files kept beside the output (the model data it was made from)
    // take the place of the example's.
    for (const char* data : {"phase.dat", "xsec.dat"})
        if (fs::exists(golden / data)) fs::copy_file(golden / data, work / data, fs::copy_options::overwrite_existing);

    const std::string command = "cd '" + work.string() + "' && '" + XAS_BIN_DIR + "/vizoz' < deck.in > stdout.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0) << slurp(work / "stdout.txt");

    const std::string want = slurp(golden / "stdout.txt");
    const std::string got = mask_cpu_times(slurp(work / "stdout.txt"));
    EXPECT_TRUE(want == got) << "standard output differs at " << first_difference(want, got);

    int plot_files = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout.txt" || entry.path().extension() != ".txt") continue;
        ++plot_files;
        const fs::path made = work / entry.path().stem();  // without ".txt"
        ASSERT_TRUE(fs::exists(made)) << made;
        const std::string a = slurp(entry.path()), b = slurp(made);
        EXPECT_TRUE(a == b) << name << " differs at " << first_difference(a, b);
    }
    EXPECT_EQ(plot_files, 4);
    fs::remove_all(work);
}

// cu-l-edge has two channels (their lines come from one assembly per point),
// minimal only zero-azimuth bonds (m0 and -m0 folded), cu13 and cu43 shape
// changes as the cut-offs grow; cu43 has a 1333-row matrix at its last point.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenRun, ::testing::Values("minimal", "cu13", "cu-l-edge", "cu43"),
                         [](const auto& param_info) {
                             std::string n = param_info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
