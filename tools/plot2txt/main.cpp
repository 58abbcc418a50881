// plot2txt: plain data from a plot command file (whitespace columns with '#'
// headers), or the cross-section file of vizoz as an XDI 1.0 file.
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/program.hpp"
#include "tools/plot2svg/convert.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2txt/export.hpp"

namespace {

constexpr textio::ProgramHelp kHelp{
    "plot2txt",
    "plot2txt [--block N] [-o OUTPUT] FILE\n"
    "plot2txt --xdi --e0 EV [--fermi EV | --xsec FILE] [--element SYMBOL] [--edge EDGE] [-o OUTPUT] FILE.sig",
    "Writes the numbers of a plot command file of vizoz or pairband as plain\n"
    "columns: x, then one column per curve (mean and error for a band), with '#'\n"
    "header lines naming each column and its unit, readable as they stand by\n"
    "numpy.loadtxt, gnuplot and spreadsheet programs. Curves with other x values\n"
    "form further blocks, separated by two blank lines (gnuplot: index N-1).\n"
    "\n"
    "With --xdi, the cross-section file of vizoz (*_xan.sig) is written as an XAS\n"
    "Data Interchange (XDI 1.0) file: energy in eV on the edge's scale, the edge\n"
    "energy --e0 at the Fermi level of the run, the computed cross-section mu and\n"
    "the atomic one mu0 (Mbarn), so that it opens beside a measured spectrum. The\n"
    "Fermi level (E_F - V0) is read from the cross-section file of the generator\n"
    "in the folder of FILE.sig, which records it, or from --xsec or --fermi; when\n"
    "none is found, --e0 is put at the muffin-tin zero and the header says so.\n"
    "\n"
    "Options:\n"
    "  -o OUTPUT         write to OUTPUT instead of standard output\n"
    "  --block N         write only block N (1 = first)\n"
    "  --xdi             write XDI 1.0 (FILE must be a *_xan.sig file)\n"
    "  --e0 EV           edge energy in eV, placed at the Fermi level; required\n"
    "                    with --xdi\n"
    "  --fermi EV        E_F - V0 of the run in eV (as the generator reports it)\n"
    "  --xsec FILE       the generator's cross-section file that records E_F - V0\n"
    "  --element SYMBOL  absorbing element, e.g. Cu (XDI Element.symbol)\n"
    "  --edge EDGE       absorption edge, e.g. K or L3 (XDI Element.edge)\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 the file cannot be read, is not a cross-section\n"
    "file (--xdi), has no such block, or the output cannot be written (an\n"
    "earlier OUTPUT then stays as it was); 2 wrong options (usage on standard\n"
    "error); 3 out of memory.\n"};

constexpr std::array<textio::OptionSpec, 8> kOptions{{{"-o", true},
                                                      {"--fermi", true},
                                                      {"--xsec", true},
                                                      {"--block", true},
                                                      {"--xdi", false},
                                                      {"--e0", true},
                                                      {"--element", true},
                                                      {"--edge", true}}};

// Wrong options: the problem and the usage on standard error, status 2.
[[noreturn]] void refuse(const std::string& why) {
    std::cerr << "plot2txt: " << why << '\n';
    textio::print_usage(std::cerr, kHelp);
    throw textio::FatalStop{2};
}

// The file cannot be read or used, or the output cannot be written: the
// reason on standard error, status 1.
[[noreturn]] void fail(const std::string& why) {
    std::cerr << "plot2txt: " << why << '\n';
    throw textio::FatalStop{1};
}

bool read_number(const std::string& text, double& v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

bool read_count(const std::string& text, int& v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && v >= 1;
}

void run(const textio::CommandLine& cl) {
    if (cl.operands.empty()) refuse("no input file given");
    const std::string& input = cl.operands.front();
    const bool xdi = cl.has("--xdi");

    int block = 0;
    if (const auto b = cl.value("--block")) {
        if (xdi) refuse("--block does not go with --xdi");
        if (!read_count(*b, block)) refuse("--block needs a block number 1, 2, ...: '" + *b + "'");
    }
    plot2txt::XdiOptions xo;
    if (xdi) {
        const auto e0 = cl.value("--e0");
        if (!e0) refuse("--xdi needs the edge energy in eV: --e0 EV (the deck's ENE)");
        if (!read_number(*e0, xo.edge_energy)) refuse("--e0 needs a number of eV: '" + *e0 + "'");
        xo.element = cl.value("--element").value_or("");
        xo.edge = cl.value("--edge").value_or("");
        if (!xo.element.empty() && !plot2txt::valid_element(xo.element))
            refuse("unknown element symbol '" + xo.element + "'");
        if (!xo.edge.empty() && !plot2txt::valid_edge(xo.edge))
            refuse("unknown edge '" + xo.edge + "' (K, L1, L2, L3, M1 ... M5, N1 ... N7, O1 ... O7)");
        if (cl.has("--fermi") && cl.has("--xsec")) refuse("give --fermi or --xsec, not both");
        if (const auto f = cl.value("--fermi")) {
            double v = 0;
            if (!read_number(*f, v)) refuse("--fermi needs E_F - V0 in eV: '" + *f + "'");
            xo.fermi = v;
            xo.fermi_source = "--fermi";
        }
    } else if (cl.has("--e0") || cl.has("--element") || cl.has("--edge") || cl.has("--fermi") || cl.has("--xsec")) {
        refuse("--e0, --fermi, --xsec, --element and --edge go with --xdi");
    }

    std::string text;
    if (!plot2svg::read_input(input, text, std::cerr, "plot2txt")) throw textio::FatalStop{1};
    const plot2svg::PlotFile plot = plot2svg::parse_plot(text);

    if (xdi && !xo.fermi) {
        if (const auto x = cl.value("--xsec")) {
            std::ifstream in(*x, std::ios::binary);
            std::string line;
            if (!in || !std::getline(in, line)) fail("cannot read '" + *x + "'");
            xo.fermi = plot2txt::fermi_of_xsec(line);
            if (!xo.fermi) {
                fail(*x + ", line 1: expected 'E_F - V0 = ... eV' (a cross-section file of the"
                          " phase-shift generator on overlapped atoms)");
            }
            xo.fermi_source = std::filesystem::path(*x).filename().string();
        } else {
            const auto found = plot2txt::find_fermi(std::filesystem::path(input).parent_path());
            if (found.result == plot2txt::FermiSearch::Result::conflict) {
                fail("the cross-section files beside " + input + " record different Fermi levels (" + found.source +
                     "): give --xsec or --fermi");
            }
            if (found.result == plot2txt::FermiSearch::Result::found) {
                xo.fermi = found.fermi;
                xo.fermi_source = found.source;
            } else {
                std::cerr << "plot2txt: warning: no cross-section file beside " << input
                          << " records E_F - V0: the edge energy is put at the muffin-tin zero (give --fermi or --xsec)\n";
            }
        }
    }

    std::ostringstream result;
    if (xdi) {
        const std::string why = plot2txt::write_xdi(plot, input, xo, result);
        if (!why.empty()) fail(input + ": " + why);
    } else {
        const int count = plot2txt::block_count(plot, input);
        if (block > count) {
            fail(input + " has " + std::to_string(count) + " block" + (count == 1 ? "" : "s") + ", not " +
                 std::to_string(block));
        }
        plot2txt::write_columns(plot, input, block, result);
    }

    // A file of an earlier run stays as it was unless the new one is written
    // in full.
    if (const auto output = cl.value("-o")) {
        if (!plot2svg::write_output(*output, result.str())) fail("cannot write '" + *output + "'");
        return;
    }
    // Standard output is the output here: one that could not be written is
    // status 1 (the runner names it).
    std::cout << result.str() << std::flush;
    if (!std::cout) throw textio::FatalStop{1};
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, kOptions, 1, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("plot2txt", [&] { run(cl); });
}
