// xascompare end to end: the report of a comparison and of a measured
// spectrum alone (the latter byte for byte against its reviewed copy), the
// picture put in place, and the runs that must fail without writing anything.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comparison/spectrum.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

struct ToolRun {
    int status = -1;
    std::string out, err;
};

class Xascompare : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a '/': one folder, not a parent
        // that TearDown would leave behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("xascompare_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::copy_file(fs::path(COMPARISON_TESTDATA) / "cu_metal_rt.xdi", dir_ / "work/cu_metal_rt.xdi");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs xascompare with `args` (shell words) inside work/.
    ToolRun run(const std::string& args) {
        const std::string line = "cd '" + (dir_ / "work").string() + "' && '" + XASCOMPARE_EXE + "' " + args +
                                 " > '" + (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "' < /dev/null";
        const int raw = std::system(line.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    // The copper spectrum moved up by `shift` eV, written as a computed XDI
    // file (energy, mu) with its Fermi level at the moved tabulated edge.
    void write_computed(const std::string& name, double shift) {
        const comparison::Spectrum cu = comparison::read_spectrum(dir_ / "work/cu_metal_rt.xdi");
        std::string text = "# XDI/1.0 test/1\n# Column.1: energy eV\n# Column.2: mu\n";
        char line[96];
        std::snprintf(line, sizeof line, "# Calculation.fermi_level: %.1f eV\n#----\n", 8978.9 + shift);
        text += line;
        for (std::size_t i = 0; i < cu.energy.size(); ++i) {
            std::snprintf(line, sizeof line, "%.6f %.17g\n", cu.energy[i] + shift, cu.mu[i]);
            text += line;
        }
        spit(dir_ / "work" / name, text);
    }

    std::vector<std::string> work_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "work")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(Xascompare, ComparesAndDrawsTheTwoFlattenedSpectra) {
    write_computed("computed.xdi", 3.0);
    const ToolRun r = run("cu_metal_rt.xdi computed.xdi --broaden 0 --svg pic.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"measured  cu_metal_rt.xdi\n", "computed  computed.xdi\n",
                             "  E0 window     8977.90 to 9006.90 eV: Fermi level 8981.90 eV -4 to +25 eV\n",
                             "  E0            8980.64 eV\n", "  E0            8983.64 eV\n",
                             "correlation     1.000 (flattened spectra, E0 + 3.00 to E0 + 150.00 eV, 0.25 eV grid)\n",
                             "  maximum       +93.0    1.077      +93.0    1.077         +0.0   in place\n",
                             "in place        10 of 10 ", "E0 offset       +3.00 eV (computed - measured)\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
    }
    const std::string svg = slurp(dir_ / "work/pic.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("measured (circles): cu_metal_rt.xdi, E0 8980.64 eV"), std::string::npos);
    EXPECT_NE(svg.find("computed (line): computed.xdi, E0 8983.64 eV; correlation 1.000"), std::string::npos);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"computed.xdi", "cu_metal_rt.xdi", "pic.svg"}));

    // The same run again: the same bytes.
    const ToolRun again = run("cu_metal_rt.xdi computed.xdi --broaden 0 --svg pic.svg");
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(slurp(dir_ / "work/pic.svg"), svg);
}

TEST_F(Xascompare, MeasuredAloneGivesTheReviewedReport) {
    const ToolRun r = run("cu_metal_rt.xdi");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, slurp(fs::path(COMPARISON_TESTDATA) / "cu_metal_rt.report"));
    EXPECT_EQ(r.err, "");
}

struct FailingRun {
    const char* name;
    const char* args;
    const char* file;  // written into work/ when set: its name, then `text`
    const char* text;
    const char* says;  // in standard error
};

void PrintTo(const FailingRun& c, std::ostream* os) { *os << c.name; }

class Refused : public Xascompare, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(Refused, StatusTwoAndTheFolderLeftAsItWas) {
    const FailingRun& c = GetParam();
    write_computed("computed.xdi", 0.0);
    if (c.file) spit(dir_ / "work" / c.file, c.text);
    spit(dir_ / "work/pic.svg", "an earlier picture");
    const std::vector<std::string> before = work_files();

    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(work_files(), before);
    EXPECT_EQ(slurp(dir_ / "work/pic.svg"), "an earlier picture");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Refused,
    ::testing::Values(
        FailingRun{"UnreadableValue", "bad.xdi computed.xdi --svg pic.svg", "bad.xdi",
                   "# XDI/1.0\n# Column.1: energy eV\n# Column.2: mu\n8900 1\n8901 1,5\n",
                   "xascompare: file 'bad.xdi', line 5: expected a real number in column 2 (mu), found '1,5'\n"},
        FailingRun{"ComputedEnergiesDecrease", "cu_metal_rt.xdi bad.dat --svg pic.svg", "bad.dat",
                   "# energy mu\n8900 1\n8902 1\n8901 1\n", "file 'bad.dat', line 4: expected an energy above 8902 eV"},
        FailingRun{"NoEdgeInTheWindow", "cu_metal_rt.xdi --element Fe --edge K --svg pic.svg", nullptr, nullptr,
                   "file 'cu_metal_rt.xdi': no edge found from 7092.00 to 7132.00 eV"},
        FailingRun{"MissingFile", "cu_metal_rt.xdi none.xdi --svg pic.svg", nullptr, nullptr,
                   "file 'none.xdi': no such file"},
        FailingRun{"NoOperand", "--svg pic.svg", nullptr, nullptr, "no measured spectrum given"},
        FailingRun{"FermiWithoutComputed", "cu_metal_rt.xdi --fermi 8979", nullptr, nullptr,
                   "--fermi and --broaden go with a computed spectrum"},
        FailingRun{"NegativeBroadening", "cu_metal_rt.xdi computed.xdi --broaden -1", nullptr, nullptr,
                   "--broaden needs a full width of 0 eV or more"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
