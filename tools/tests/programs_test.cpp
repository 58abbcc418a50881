// What every program answers on its command line (--help, --version, an
// unknown option), and the install tree: the programs are there and run from it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every program declared with xas_program() in the build.
std::vector<std::string> programs() {
    std::istringstream in(XAS_PROGRAMS);
    std::vector<std::string> names;
    for (std::string n; in >> n;) names.push_back(n);
    return names;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// s in single quotes, for a shell command line (built by appending: GCC 12
// at -O3 gives a false -Wrestrict warning for "'" + std::string).
std::string quoted(const std::string& s) {
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("programs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `command` (a shell command line) in the folder work/, with the file
    // `input` of that folder on standard input.
    ToolRun run(const std::string& command, const std::string& input = "/dev/null") {
        std::string line = "cd ";
        line += quoted((dir_ / "work").string()) + " && " + command + " < " + input;
        line += " > ";
        line += quoted((dir_ / "out").string());
        line += " 2> ";
        line += quoted((dir_ / "err").string());
        const int raw = std::system(line.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    // Copies the files of an example folder (not its expected outputs) into work/.
    void copy_example(const std::string& name) {
        for (const auto& e : fs::directory_iterator(fs::path(XAS_SOURCE_DIR) / "examples" / name)) {
            if (e.is_regular_file()) fs::copy_file(e.path(), dir_ / "work" / e.path().filename());
        }
    }

    std::size_t files_in_work() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "work"), fs::directory_iterator{}));
    }

    fs::path dir_;
};

// Each program answers without touching standard input: here a complete
// input of a real run (which would print a log and write files).
TEST_F(Programs, HelpVersionAndUnknownOption) {
    copy_example("minimal");
    const std::size_t before = files_in_work();
    for (const std::string& name : programs()) {
        SCOPED_TRACE(name);
        const std::string exe = quoted((fs::path(XAS_BIN_DIR) / name).string());

        const ToolRun help = run(exe + " --help", "deck.in");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos);
        EXPECT_EQ(help.err, "");

        const ToolRun version = run(exe + " --version", "deck.in");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " + XAS_PROJECT_VERSION + "\n");
        EXPECT_EQ(version.err, "");

        const ToolRun bogus = run(exe + " --bogus", "deck.in");
        EXPECT_EQ(bogus.status, 2);
        EXPECT_EQ(bogus.out, "");
        EXPECT_EQ(bogus.err.rfind(name + ": unknown option '--bogus'\n", 0), 0u) << bogus.err;
        EXPECT_NE(bogus.err.find("usage: " + name), std::string::npos);
    }
    EXPECT_EQ(files_in_work(), before) << "no program wrote a file";
}

TEST_F(Programs, InstallTreeHoldsTheProgramsAndTheyRun) {
    const fs::path prefix = dir_ / "prefix";
    std::string install = quoted(XAS_CMAKE_COMMAND);
    install += " --install ";
    install += quoted(XAS_BUILD_DIR);
    install += " --prefix ";
    install += quoted(prefix.string());
    const ToolRun inst = run(install);
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
    const std::vector<std::string> names = programs();
    for (const char* name : {"vizoz", "pairband", "phaseshift", "plot2svg", "plot2txt"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(prefix / "bin"), fs::directory_iterator{})),
              names.size())
        << "the programs and nothing else";
    for (const std::string& name : names) {
        const fs::path exe = prefix / "bin" / name;
        ASSERT_TRUE(fs::is_regular_file(exe)) << exe;
        const ToolRun version = run(quoted(exe.string()) + " --version");
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out, name + " " + XAS_PROJECT_VERSION + "\n");
    }
    // A real run of the installed vizoz, its cross-section file exported by
    // the installed plot2txt.
    copy_example("minimal");
    const ToolRun vizoz = run(quoted((prefix / "bin/vizoz").string()), "deck.in");
    ASSERT_EQ(vizoz.status, 0) << vizoz.out.substr(vizoz.out.size() > 400 ? vizoz.out.size() - 400 : 0) << vizoz.err;
    EXPECT_EQ(slurp(dir_ / "work/min_xan.sig"),
              slurp(fs::path(XAS_SOURCE_DIR) / "examples/minimal/expected/min_xan.sig"));
    const ToolRun xdi = run(quoted((prefix / "bin/plot2txt").string()) + " --xdi --e0 8979 min_xan.sig");
    EXPECT_EQ(xdi.status, 0) << xdi.err;
    EXPECT_EQ(xdi.out.rfind("# XDI/1.0 plot2txt/", 0), 0u);
}

}  // namespace
