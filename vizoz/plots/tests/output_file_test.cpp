/*
 * Checks open_output against real files in a directory made for each test. The tests follow a file
 * through its states: created, left alone until commit, then replaced. They also cover names with
 * inner blanks and two ways for an open to fail.
 */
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
        // Process number and test name keep runs side by side apart; removing the directory first
        // clears what an interrupted run may have left under the same name.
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
        // The inner blocks end the life of set and stream before the file is read back, and give
        // the second round a new set that finds the file in place.
        textio::OutputSet files(dir_);
        std::ostringstream log;
        textio::OutputStream out = open_output(files, "abc_xan.chi", log);
        // Two blanks lead the line: one from the list-directed writer and one from the message
        // itself.
        EXPECT_EQ(log.str(), "  ... creating new file ...\n");
        out << "first old line\nsecond old line\n";
        files.commit();
    }
    EXPECT_EQ(content(file), "first old line\nsecond old line\n");
    {
        textio::OutputSet files(dir_);
        std::ostringstream log;
        textio::OutputStream out = open_output(files, "abc_xan.chi", log);
        EXPECT_EQ(log.str(), "  ... warning! overwriting previous version ...\n");
        out << "new\n";
        EXPECT_EQ(content(file), "first old line\nsecond old line\n");  // until the set is committed
        files.commit();
    }
    EXPECT_EQ(content(file), "new\n");  // only the new lines remain
}

TEST_F(OpenOutput, KeepsBlanksOfAShortCommonString) {
    std::ostringstream log;
    {
        textio::OutputSet files(dir_);
        textio::OutputStream out = open_output(files, "ab _xan.fou", log);
        out << "x\n";
        files.commit();
    }
    // Just trailing blanks are cut, so the blank before the underscore survives in the file name.
    EXPECT_TRUE(fs::exists(dir_ / "ab _xan.fou"));
    EXPECT_EQ(content(path("ab _xan.fou")), "x\n");
}

TEST_F(OpenOutput, FailureNamesTheFileAndPrintsNothing) {
    // A directory occupying the output name makes the open fail even though the folder exists.
    fs::create_directory(dir_ / "abc_xan.dat");
    // Three failing combinations remain: both names in a missing folder, and the occupied name in
    // the existing one.
    for (const fs::path& folder : {dir_ / "no/such/dir", dir_}) {
        for (const char* name : {"abc_xan.chi", "abc_xan.dat"}) {
            if (folder == dir_ && std::string(name) == "abc_xan.chi") continue;  // that one opens
            textio::OutputSet files(folder);
            std::ostringstream log;
            try {
                (void)open_output(files, name, log);
                ADD_FAILURE() << "no error for " << name << " in " << folder;
            } catch (const textio::InputError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("'") + name + "'"), std::string::npos) << e.what();
            }
            // The error must come before the message about creating or overwriting.
            EXPECT_EQ(log.str(), "");
        }
    }
}

}  // namespace
}  // namespace vizoz
