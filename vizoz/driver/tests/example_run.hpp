// A whole vizoz run of a prepared example against its kept output: every
// line of the log (CPU-time fields masked) and every plot file, byte for
// byte. Used by the example runs and the golden runs.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace example_run {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*'; }

// Replaces "<blanks><number> ms " and "<blanks><number> msec " by " # ms " and
// " # msec ": the CPU times are the only values that change between runs.
inline std::string mask_cpu_times(const std::string& text) {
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
        if (start == unit || blanks == start) {  // not a time field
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

inline std::string first_difference(const std::string& want, const std::string& got) {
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
inline bool is_run_output(const fs::path& p) { return p.filename().string().find("_xan.") != std::string::npos; }

// Runs vizoz with `threads` worker threads (OMP_NUM_THREADS) in a scratch
// copy of the data files of `data` (with `deck` as deck.in when given) and
// compares with `expected`: its stdout.txt with the masked log, and each of
// its other files (those ending in `suffix`, which the made file lacks) with
// the plot file made. Four plot files are expected.
inline void expect_run_matches(const fs::path& data, const fs::path& deck, const fs::path& expected,
                               const std::string& suffix, int threads, const std::string& tag) {
    const fs::path work = fs::temp_directory_path() / ("vizoz_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.is_regular_file() && !is_run_output(entry.path()))
            fs::copy_file(entry.path(), work / entry.path().filename());
    if (!deck.empty()) fs::copy_file(deck, work / "deck.in", fs::copy_options::overwrite_existing);
    // Data files kept beside the expected output (the data it was made from,
    // when the example has moved on to other data) take the place of the
    // example's.
    for (const char* file : {"phase.dat", "xsec.dat"})
        if (fs::exists(expected / file)) fs::copy_file(expected / file, work / file, fs::copy_options::overwrite_existing);

    const std::string command = "cd '" + work.string() + "' && OMP_NUM_THREADS=" + std::to_string(threads) + " '" +
                                XAS_BIN_DIR + "/vizoz' < deck.in > stdout.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0) << slurp(work / "stdout.txt");

    const std::string want = slurp(expected / "stdout.txt");
    const std::string got = mask_cpu_times(slurp(work / "stdout.txt"));
    EXPECT_TRUE(want == got) << "standard output differs at " << first_difference(want, got);

    int plot_files = 0;
    for (const auto& entry : fs::directory_iterator(expected)) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout.txt" || !name.ends_with(suffix)) continue;
        ++plot_files;
        const fs::path made = work / name.substr(0, name.size() - suffix.size());
        ASSERT_TRUE(fs::exists(made)) << made;
        const std::string a = slurp(entry.path()), b = slurp(made);
        EXPECT_TRUE(a == b) << name << " differs at " << first_difference(a, b);
    }
    EXPECT_EQ(plot_files, 4);
    fs::remove_all(work);
}

// Test names of a (folder, threads) parameter: "cu_l_edge_3_threads".
template <class Info>
std::string case_name(const Info& info) {
    std::string n = std::get<0>(info.param);
    for (char& c : n)
        if (c == '-') c = '_';
    return n + "_" + std::to_string(std::get<1>(info.param)) + "_threads";
}

}  // namespace example_run
