// Test support shared by the programs' tests: a scratch folder of its own for
// each test, and a run of a built program inside it with a prepared file on
// standard input, giving the exit status and both output streams as a user
// sees them.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace program_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// A fixture with the folder `dir_`, named after the program and the test,
// made empty before the test and removed after it (write permission first
// given back, for tests that take it away).
class ScratchFolder : public ::testing::Test {
protected:
    explicit ScratchFolder(const std::string& prefix)
        : dir_(fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    // Runs `program` inside the folder with `input` (written to the file
    // `input_name` there) on standard input.
    ProgramRun run_program(const std::string& program, const std::string& input_name, const std::string& input) {
        spit(dir_ / input_name, input);
        const std::string command = "cd '" + dir_.string() + "' && '" + program + "' < " + input_name +
                                    " > out.txt 2> err.txt";
        const int raw = std::system(command.c_str());
        ProgramRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir_ / "out.txt");
        r.err = slurp(dir_ / "err.txt");
        return r;
    }

    fs::path dir_;
};

}  // namespace program_test
