// The column and XDI exports read back: for every kind of plot file (the
// examples' expected outputs and the plot2svg fixtures), the numbers equal the
// plot file's, the headers parse, and the XDI required fields are present.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "textio/tests/program_run.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2txt/export.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> fixtures() {
    const fs::path root = XAS_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const char* example : {"cu13", "cu-l-edge", "minimal"}) {
        for (const auto& e : fs::directory_iterator(root / "examples" / example / "expected")) {
            if (e.path().filename() != "stdout.txt") files.push_back(e.path());
        }
    }
    for (const auto& e : fs::directory_iterator(root / "tools/plot2svg/tests/data")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Reads a number as a data line of a plot file holds it; NaN when it does not
// read completely (asterisks, text) or is beyond what a plot holds.
double file_value(const std::string& token) {
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(v) || std::fabs(v) > 1e30) return NAN;
    return v;
}

// A block as read back the way numpy.loadtxt reads a file: '#' lines skipped,
// every other line a row of the same number of numbers.
struct ReadBlock {
    std::vector<std::string> labels;  // from the last header line
    int described = 0;                // "# column N:" lines
    std::vector<std::vector<double>> rows;
};

std::vector<ReadBlock> read_back(const std::string& text) {
    std::vector<ReadBlock> blocks;
    bool in_header = false;
    int blank = 0;
    for (const std::string& line : lines_of(text)) {
        if (line.empty()) {
            ++blank;
            continue;
        }
        if (line[0] == '#') {
            if (!in_header) {
                EXPECT_TRUE(blocks.empty() || blank == 2) << "blocks are separated by two blank lines";
                blocks.emplace_back();
                in_header = true;
            }
            if (line.rfind("# column ", 0) == 0) ++blocks.back().described;
            blocks.back().labels = split_words(line.substr(1));
            blank = 0;
            continue;
        }
        EXPECT_EQ(blank, 0) << "no blank line inside a block";
        in_header = false;
        std::vector<double> row;
        for (const std::string& w : split_words(line)) {
            char* end = nullptr;
            row.push_back(std::strtod(w.c_str(), &end));
            EXPECT_EQ(*end, '\0') << "not a number: " << w;
        }
        EXPECT_FALSE(blocks.empty());
        if (!blocks.empty()) blocks.back().rows.push_back(row);
    }
    return blocks;
}

TEST(Plot2txtColumns, EveryPlotFileReadsBackWithTheFileNumbers) {
    const auto files = fixtures();
    ASSERT_GE(files.size(), 15u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string text = slurp(file);
        const plot2svg::PlotFile plot = plot2svg::parse_plot(text);
        std::ostringstream out;
        plot2txt::write_columns(plot, file.string(), 0, out);
        const std::vector<ReadBlock> blocks = read_back(out.str());
        EXPECT_EQ(static_cast<int>(blocks.size()), std::max(1, plot2txt::block_count(plot, file.string())));

        // Every data line of the plot file, in file order, as numbers; the
        // origin mark of the k-space files (a lone "0. 0." drawn as a symbol,
        // first or last) is not data.
        std::vector<std::vector<double>> data_lines;
        for (const std::string& line : lines_of(text)) {
            const auto words = split_words(line);
            if (words.empty() || !plot2svg::looks_numeric(words[0])) continue;
            std::vector<double> v;
            for (const auto& w : words) v.push_back(file_value(w));
            data_lines.push_back(v);
        }
        if (file.extension() == ".chi" || file.extension() == ".fou" || file.extension() == ".dat") {
            EXPECT_EQ(blocks.size(), 1u) << "one mesh: one block";
        }
        if (file.extension() == ".chi" || file.extension() == ".fou") {
            const std::vector<double> mark{0.0, 0.0};
            ASSERT_FALSE(data_lines.empty());
            if (data_lines.front() == mark) {
                data_lines.erase(data_lines.begin());
            } else {
                EXPECT_EQ(data_lines.back(), mark);
                data_lines.pop_back();
            }
        }

        // The export, walked series by series (a curve is one column, a band
        // two), gives the data lines back in the same order.
        std::vector<std::vector<double>> exported;
        for (const ReadBlock& b : blocks) {
            if (b.rows.empty()) continue;
            const std::size_t ncol = b.rows[0].size();
            EXPECT_EQ(b.labels.size(), ncol) << "one label per column";
            EXPECT_EQ(static_cast<std::size_t>(b.described), ncol) << "each column described";
            for (const auto& row : b.rows) ASSERT_EQ(row.size(), ncol);
            // Split the columns after x into series: the widths follow the plot.
            std::size_t col = 1;
            while (col < ncol) {
                const bool band = b.labels[col].find("mean") != std::string::npos;
                const std::size_t width = band ? 2 : 1;
                for (const auto& row : b.rows) {
                    std::vector<double> v{row[0]};
                    for (std::size_t k = 0; k < width; ++k) v.push_back(row[col + k]);
                    exported.push_back(v);
                }
                col += width;
            }
        }
        ASSERT_EQ(exported.size(), data_lines.size());
        for (std::size_t i = 0; i < data_lines.size(); ++i) {
            const auto& want = data_lines[i];
            const auto& got = exported[i];
            ASSERT_EQ(got.size(), want.size()) << "data line " << i + 1;
            const bool usable = std::none_of(want.begin(), want.end(), [](double v) { return std::isnan(v); });
            for (std::size_t k = 0; k < want.size(); ++k) {
                if (usable) {
                    EXPECT_EQ(got[k], want[k]) << "data line " << i + 1 << " value " << k + 1;
                } else if (k > 0) {
                    EXPECT_TRUE(std::isnan(got[k])) << "an unusable line is written as nan";
                }
            }
        }
    }
}

TEST(Plot2txtColumns, NamesAndUnitsOfTheKnownFiles) {
    const fs::path root = XAS_SOURCE_DIR;
    struct Case {
        fs::path file;
        std::vector<std::string> header;  // lines that must be in the first block's header
    };
    const Case cases[] = {
        {root / "examples/cu-l-edge/expected/cl3_xan.dat",
         {"# column 1: photo-electron wave number (1/angstrom)", "# k chi_1 chi_2"}},
        {root / "examples/minimal/expected/min_xan.sig",
         {"# column 1: photo-electron energy above the muffin-tin zero (Ry)", "# column 2: total cross-section, channel 1 (Mbarn)",
          "# E sigma_1 sigma0_1", "# block 1 of 2 (gnuplot: index 0)"}},
        {root / "examples/cu13/expected/c13_xan.fou", {"# R ft_1"}},
        {root / "examples/cu13/expected/c13_xan.chi", {"# k kchi_1"}},
        {root / "tools/plot2svg/tests/data/fort.61", {"# column 1: distance (angstrom)"}},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        plot2txt::write_columns(plot2svg::parse_plot(slurp(c.file)), c.file.string(), 0, out);
        for (const std::string& h : c.header) EXPECT_NE(out.str().find(h + "\n"), std::string::npos) << c.file << ": " << h;
    }
    // One block of a two-block file: its own header, nothing of the other.
    const fs::path sig = root / "examples/minimal/expected/min_xan.sig";
    std::ostringstream second;
    plot2txt::write_columns(plot2svg::parse_plot(slurp(sig)), sig.string(), 2, second);
    const auto blocks = read_back(second.str());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].labels, (std::vector<std::string>{"E", "exp_3"}));
}

// An XDI file as a reader sees it: version line, "Namespace.tag: value"
// fields, the header-end line, the label line, then rows of numbers.
struct Xdi {
    std::string version_line;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> rows;
    std::string field(const std::string& name) const {
        for (const auto& [n, v] : fields)
            if (n == name) return v;
        return "<missing>";
    }
};

Xdi read_xdi(const std::string& text) {
    Xdi x;
    const auto lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return x;
    x.version_line = lines[0];
    std::size_t i = 1;
    for (; i < lines.size() && lines[i].rfind("# ---", 0) != 0; ++i) {
        const std::string& l = lines[i];
        EXPECT_EQ(l.rfind("# ", 0), 0u) << l;
        const std::size_t colon = l.find(':');
        EXPECT_NE(colon, std::string::npos) << l;
        const std::string name = l.substr(2, colon - 2);
        const std::size_t dot = name.find('.');
        EXPECT_TRUE(dot != std::string::npos && dot > 0 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                    name.find(' ') == std::string::npos)
            << "field name: " << name;
        x.fields.emplace_back(name, l.size() > colon + 2 ? l.substr(colon + 2) : "");
    }
    EXPECT_LT(i + 1, lines.size()) << "header-end line and label line";
    if (i + 1 >= lines.size()) return x;
    EXPECT_EQ(lines[i + 1].rfind("# ", 0), 0u);
    x.labels = split_words(lines[i + 1].substr(1));
    for (std::size_t k = i + 2; k < lines.size(); ++k) {
        EXPECT_NE(lines[k][0], '#');
        std::vector<double> row;
        for (const auto& w : split_words(lines[k])) row.push_back(file_value(w));
        x.rows.push_back(row);
    }
    return x;
}

TEST(Plot2txtXdi, CrossSectionFilesGiveRequiredFieldsAndTheFileNumbers) {
    const auto files = fixtures();
    int sig_files = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const plot2svg::PlotFile plot = plot2svg::parse_plot(slurp(file));
        std::ostringstream out;
        const std::string why = plot2txt::write_xdi(plot, file.string(), {8979.0, "cu", "k", std::nullopt, ""}, out);
        if (file.extension() != ".sig") {
            EXPECT_NE(why, "");
            EXPECT_EQ(out.str(), "") << "nothing written for a file that is not a cross-section file";
            continue;
        }
        ++sig_files;
        ASSERT_EQ(why, "");
        const Xdi x = read_xdi(out.str());
        EXPECT_EQ(x.version_line.rfind("# XDI/1.0 plot2txt/", 0), 0u);
        EXPECT_EQ(x.field("Column.1"), "energy eV");
        EXPECT_EQ(x.field("Column.2"), "mu Mbarn");
        EXPECT_EQ(x.field("Element.symbol"), "Cu");
        EXPECT_EQ(x.field("Element.edge"), "K");
        EXPECT_EQ(x.field("Scan.edge_energy"), "8979 eV");

        // Channels: symbol 2 curves, and symbol 3 curves for a second channel.
        std::vector<const plot2svg::Curve*> ch1, ch2;
        for (const auto& c : plot.curves) {
            if (c.symbol == 2) ch1.push_back(&c);
            if (c.symbol == 3) ch2.push_back(&c);
        }
        ASSERT_EQ(ch1.size(), 2u);
        const std::size_t ncol = ch2.empty() ? 3 : 5;
        ASSERT_EQ(x.labels.size(), ncol);
        for (std::size_t c = 0; c < ncol; ++c) {
            EXPECT_EQ(x.field("Column." + std::to_string(c + 1)).substr(0, x.labels[c].size()), x.labels[c]);
        }
        ASSERT_EQ(x.rows.size(), ch1[0]->points.size());
        for (std::size_t i = 0; i < x.rows.size(); ++i) {
            const auto& r = x.rows[i];
            ASSERT_EQ(r.size(), ncol);
            EXPECT_NEAR(r[0], 8979.0 + plot2txt::kRydbergEv * ch1[0]->points[i].x, 0.5e-4);
            if (ch2.empty()) {
                EXPECT_EQ(r[1], ch1[0]->points[i].y);
                EXPECT_EQ(r[2], ch1[1]->points[i].y);
            } else {  // the channels' sum, in single precision
                auto f = [](double v) { return static_cast<float>(v); };
                EXPECT_EQ(f(r[1]), f(ch1[0]->points[i].y) + f(ch2[0]->points[i].y));
                EXPECT_EQ(f(r[2]), f(ch1[1]->points[i].y) + f(ch2[1]->points[i].y));
                EXPECT_EQ(r[3], ch1[0]->points[i].y);
                EXPECT_EQ(r[4], ch2[0]->points[i].y);
            }
        }
    }
    EXPECT_EQ(sig_files, 4);
}

TEST(Plot2txtXdi, UnknownElementAndEdgeAreSaidInTheHeader) {
    const fs::path sig = fs::path(XAS_SOURCE_DIR) / "examples/cu13/expected/c13_xan.sig";
    std::ostringstream out;
    ASSERT_EQ(plot2txt::write_xdi(plot2svg::parse_plot(slurp(sig)), sig.string(), {8979.0, "", "", std::nullopt, ""}, out), "");
    const Xdi x = read_xdi(out.str());
    EXPECT_EQ(x.field("Element.symbol"), "");
    EXPECT_EQ(x.field("Element.edge"), "");
    EXPECT_NE(x.field("Plot2txt.unknown").find("element and edge"), std::string::npos);

    for (const char* good : {"Cu", "fe", "Og"}) EXPECT_TRUE(plot2txt::valid_element(good)) << good;
    for (const char* bad : {"", "Xx", "Cuu"}) EXPECT_FALSE(plot2txt::valid_element(bad)) << bad;
    for (const char* good : {"K", "l3", "M5", "O7"}) EXPECT_TRUE(plot2txt::valid_edge(good)) << good;
    for (const char* bad : {"", "L4", "K1"}) EXPECT_FALSE(plot2txt::valid_edge(bad)) << bad;
}

// With the Fermi level of the run, the edge energy lies there: every energy
// moves down by E_F - V0, and the header says where the origin is.
TEST(Plot2txtXdi, EdgeEnergyAtTheFermiLevel) {
    const fs::path sig = fs::path(XAS_SOURCE_DIR) / "examples/cu13/expected/c13_xan.sig";
    const plot2svg::PlotFile plot = plot2svg::parse_plot(slurp(sig));
    std::ostringstream at_v0, at_ef;
    ASSERT_EQ(plot2txt::write_xdi(plot, sig.string(), {8979.0, "Cu", "K", std::nullopt, ""}, at_v0), "");
    ASSERT_EQ(plot2txt::write_xdi(plot, sig.string(), {8979.0, "Cu", "K", 10.75, "xsec.dat"}, at_ef), "");
    const Xdi a = read_xdi(at_v0.str());
    const Xdi b = read_xdi(at_ef.str());
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) EXPECT_NEAR(a.rows[i][0] - b.rows[i][0], 10.75, 0.5e-4);
    EXPECT_NE(a.field("Plot2txt.energy").find("muffin-tin zero, not at the Fermi level"), std::string::npos);
    EXPECT_NE(b.field("Plot2txt.energy").find("lies at the Fermi level"), std::string::npos);
    EXPECT_EQ(b.field("Plot2txt.fermi_level"), "E_F - V0 = 10.75 eV (xsec.dat)");

    struct Line {
        const char* text;
        std::optional<double> fermi;
    };
    const Line lines[] = {
        {"phaseshift cross-sections, Cu | E_F - V0 = 10.6526 eV | records: E(Ry)", 10.6526},
        {"phaseshift cross-sections, model | records: E(Ry)", std::nullopt},
        {"phaseshift cross-sections, x | E_F - V0 = ten eV | records", std::nullopt},
        {"phaseshift cross-sections, x | E_F - V0 = 10.6", std::nullopt},
    };
    for (const Line& l : lines) EXPECT_EQ(plot2txt::fermi_of_xsec(l.text), l.fermi) << l.text;
}

TEST(Plot2txtXdi, FermiLevelFoundBesideTheCrossSectionPlot) {
    const fs::path dir = fs::temp_directory_path() / ("plot2txt_fermi_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(plot2txt::find_fermi(dir).result, plot2txt::FermiSearch::Result::none);
    std::ofstream(dir / "xsec.dat") << "phaseshift cross-sections, a | E_F - V0 = 10.5 eV | records\n1 2 3\n";
    std::ofstream(dir / "notes.txt") << "E_F - V0 = 3 eV\n";
    std::ofstream(dir / ".xsec.dat.tmp-1") << "phaseshift cross-sections, a | E_F - V0 = 9 eV | records\n";
    auto f = plot2txt::find_fermi(dir);
    EXPECT_EQ(f.result, plot2txt::FermiSearch::Result::found);
    EXPECT_EQ(f.fermi, 10.5);
    EXPECT_EQ(f.source, "xsec.dat");
    std::ofstream(dir / "xsec2.dat") << "phaseshift cross-sections, b | E_F - V0 = 10.5 eV | records\n";
    EXPECT_EQ(plot2txt::find_fermi(dir).source, "xsec.dat, xsec2.dat");
    std::ofstream(dir / "xsec3.dat") << "phaseshift cross-sections, c | E_F - V0 = 11 eV | records\n";
    EXPECT_EQ(plot2txt::find_fermi(dir).result, plot2txt::FermiSearch::Result::conflict);
    fs::remove_all(dir);
}

TEST(Plot2txtColumns, ShortestTextReadsBackToTheSameNumber) {
    for (const char* text : {"0.300000012", "3.19347754E-02", "-1.5", "8979", "1e-300"}) {
        const double v = std::strtod(text, nullptr);
        EXPECT_EQ(std::strtod(plot2txt::shortest(v).c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(plot2txt::shortest(0.300000012), "0.300000012");
    EXPECT_EQ(plot2txt::shortest(NAN), "nan");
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

ToolRun run(const std::string& args) {
    const fs::path dir = fs::temp_directory_path() / ("plot2txt_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string cmd = quoted(PLOT2TXT_EXE) + " " + args;
    cmd += " > ";
    cmd += quoted((dir / "out").string());
    cmd += " 2> ";
    cmd += quoted((dir / "err").string());
    cmd += " < /dev/null";
    const int raw = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

TEST(Plot2txtProgram, StatusesAndOutputs) {
    const std::string sig = quoted((fs::path(XAS_SOURCE_DIR) / "examples/cu13/expected/c13_xan.sig").string());
    const std::string chi = quoted((fs::path(XAS_SOURCE_DIR) / "examples/cu13/expected/c13_xan.chi").string());
    struct Case {
        std::string args;
        int status;
        std::string in_out, in_err;
    };
    const Case cases[] = {
        {sig, 0, "# E sigma_1 sigma0_1\n", ""},
        {"--block 1 " + sig, 0, "# E sigma_1 sigma0_1\n", ""},
        {"--xdi --e0 8979 --element Cu --edge K " + sig, 0, "# XDI/1.0 plot2txt/", ""},
        {"--xdi --e0=8979 " + chi, 1, "", "not a cross-section file"},
        {"--block 2 " + sig, 1, "", "has 1 block, not 2"},
        {"/no/such/file.sig", 1, "", "cannot read '/no/such/file.sig': no such file"},
        {"", 2, "", "no input file given"},
        {"--xdi " + sig, 2, "", "--e0 EV"},
        {"--xdi --e0 x " + sig, 2, "", "--e0 needs a number"},
        {"--xdi --e0 8979 --element Xx " + sig, 2, "", "unknown element symbol 'Xx'"},
        {"--xdi --e0 8979 --edge L9 " + sig, 2, "", "unknown edge 'L9'"},
        {"--e0 8979 " + sig, 2, "", "go with --xdi"},
        {"--fermi 10 " + sig, 2, "", "go with --xdi"},
        {"--xdi --e0 8979 --fermi 10 --xsec x.dat " + sig, 2, "", "not both"},
        {"--xdi --e0 8979 --fermi ten " + sig, 2, "", "--fermi needs"},
        {"--xdi --e0 8979 --fermi 10.5 " + sig, 0, "E_F - V0 = 10.5 eV (--fermi)", ""},
        {"--xdi --e0 8979 --xsec /no/such.dat " + sig, 1, "", "cannot read '/no/such.dat'"},
        {"--xdi --e0 8979 --xsec " + chi + " " + sig, 1, "", "line 1: expected 'E_F - V0 = ... eV'"},
        {"--block 0 " + sig, 2, "", "--block needs"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: plot2txt"), std::string::npos) << c.args;
        }
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
    // -o writes what standard output would get.
    const fs::path file = fs::temp_directory_path() / ("plot2txt_o_" + std::to_string(::getpid()) + ".txt");
    const ToolRun to_file = run(std::string("-o ").append(quoted(file.string())).append(" ").append(sig));
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(slurp(file), run(sig).out);
    fs::remove(file);
}

// -o puts the file in place only once it is written in full: on a full disk
// or a full device the run ends with status 1 and an earlier file of that
// name stays as it was. A device, or a link to one, is written where it
// stands.
class Plot2txtOutput : public program_test::ScratchFolder {
protected:
    Plot2txtOutput() : ScratchFolder("plot2txt_output") {}

    program_test::ProgramRun run(const std::vector<std::string>& args, const program_test::RunOptions& limits) {
        program_test::RunOptions options = limits;
        options.args = args;
        return program_test::run_stages(dir_, PLOT2TXT_EXE, {{"", {}, {}}}, options);
    }
    program_test::ProgramRun run(const std::vector<std::string>& args) { return run(args, plain_); }

    // A named default, not {}: GCC 12 at -O3 takes the string of a braced
    // temporary for uninitialised (a false -Wmaybe-uninitialized).
    const program_test::RunOptions plain_;
};

TEST_F(Plot2txtOutput, AFailedWriteLeavesTheEarlierFile) {
    fs::copy_file(fs::path(XAS_SOURCE_DIR) / "examples/cu13/expected/c13_xan.chi", dir_ / "c13_xan.chi");
    program_test::spit(dir_ / "chi.txt", "earlier columns\n");
    const program_test::FolderState before = program_test::folder_state(dir_);
    // Named options, not {} in the list: GCC 12 at -O3 takes the string of
    // a braced temporary for uninitialised (a false -Wmaybe-uninitialized).
    const program_test::RunOptions plain_options;
    program_test::RunOptions full_disk;
    full_disk.file_size_limit = 100;  // below the size of the columns
    const std::vector<std::pair<std::string, program_test::RunOptions>> targets = {{"chi.txt", full_disk},
                                                                                   {"/dev/full", plain_options}};
    for (const auto& [target, options] : targets) {
        SCOPED_TRACE(target);
        const program_test::ProgramRun r = run({"c13_xan.chi", "-o", target}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "plot2txt: cannot write '" + target + "'\n");
        EXPECT_EQ(program_test::changed_entries(before, program_test::folder_state(dir_)), std::vector<std::string>{});
    }
    const program_test::ProgramRun plain = run({"c13_xan.chi"});
    ASSERT_EQ(plain.status, 0);
    const program_test::ProgramRun through_link = run({"c13_xan.chi", "-o", "/dev/stdout"});
    EXPECT_EQ(through_link.status, 0) << through_link.err;
    EXPECT_EQ(through_link.out, plain.out);
    EXPECT_EQ(run({"c13_xan.chi", "-o", "chi.txt"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "chi.txt"), plain.out);
}

}  // namespace
