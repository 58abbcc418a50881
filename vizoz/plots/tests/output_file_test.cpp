#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "textio/errors.hpp"
#include "vizoz/plots/output_file.hpp"

namespace vizoz {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class OpenOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vizoz_plots_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string content(const std::string& file) {
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(OpenOutput, CreatesThenOverwrites) {
    const std::string file = path("abc_xan.chi");
    {
        std::ostringstream log;
        std::ofstream out = open_output(file, log);
        EXPECT_EQ(log.str(), "  ... creating new file ...\n");
        out << "first old line\nsecond old line\n";
    }
    EXPECT_EQ(content(file), "first old line\nsecond old line\n");
    {
        std::ostringstream log;
        std::ofstream out = open_output(file, log);
        EXPECT_EQ(log.str(), "  ... warning! overwriting previous version ...\n");
        out << "new\n";
    }
    EXPECT_EQ(content(file), "new\n");  // only the new lines remain
}

TEST_F(OpenOutput, KeepsBlanksOfAShortCommonString) {
    std::ostringstream log;
    {
        std::ofstream out = open_output(path("ab _xan.fou"), log);
        out << "x\n";
    }
    EXPECT_TRUE(fs::exists(dir_ / "ab _xan.fou"));
    EXPECT_EQ(content(path("ab _xan.fou")), "x\n");
}

TEST_F(OpenOutput, FailureNamesTheFileAndPrintsNothing) {
    for (const std::string& file : {path("no/such/dir/abc_xan.chi"), dir_.string()}) {
        std::ostringstream log;
        try {
            (void)open_output(file, log);
            ADD_FAILURE() << "no error for " << file;
        } catch (const textio::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        EXPECT_EQ(log.str(), "");
    }
}

}  // namespace
}  // namespace vizoz
