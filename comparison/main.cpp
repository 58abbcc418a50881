// xascompare: a computed absorption spectrum held against a measured one
// (E0 of each, edge steps, correlation of the flattened spectra, the measured
// extrema and their computed matches, the E0 offset), or the edge analysis of
// a measured spectrum alone. Report on standard output; optional SVG picture.
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "comparison/compare.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/output_set.hpp"
#include "textio/program.hpp"
#include "textio/reader.hpp"

namespace {

constexpr textio::ProgramHelp kHelp{
    "xascompare",
    "xascompare MEASURED [--element X --edge K] [--column NAME] [--svg FILE]\n"
    "xascompare MEASURED COMPUTED [--fermi EF] [--broaden FWHM] [--element X --edge K] [--column NAME] [--svg FILE]",
    "Holds a computed X-ray absorption spectrum against a measured one. Both are\n"
    "XDI 1.0 or plain two-column files (energy in eV, mu) on the photon-energy\n"
    "scale. Each gets its own E0 (the steepest point of the first strong rise in\n"
    "its edge window), is normalised to one edge step and flattened; the report\n"
    "gives both E0 and edge steps, the correlation of the flattened spectra from\n"
    "E0 + 3 to E0 + 150 eV, the extrema of the measured spectrum with the computed\n"
    "ones that match them, how many are in place, and the offset of the two E0.\n"
    "With the measured spectrum alone: its E0, edge step and extrema.\n"
    "\n"
    "Edge windows: measured, the tabulated edge of its element +- 20 eV (element\n"
    "and edge from the XDI header or the options), else the whole data; computed,\n"
    "its Fermi level - 4 to + 25 eV (--fermi, else the header line\n"
    "'# Calculation.fermi_level: VALUE eV'), else the whole data.\n"
    "\n"
    "Options:\n"
    "  --fermi EF       Fermi level of the computed spectrum, eV on its scale\n"
    "  --broaden FWHM   Gaussian broadening of the computed spectrum, eV full\n"
    "                   width (default 1; 0 for none)\n"
    "  --element X      absorbing element of the measured spectrum, e.g. Cu\n"
    "  --edge K         its absorption edge, e.g. K or L3\n"
    "  --column NAME    the column of the measured file that holds mu: a name of\n"
    "                   its XDI header or a column number (default: ln(i0/itrans),\n"
    "                   else mu, mutrans, xmu or mu_trans, else the second column)\n"
    "  --svg FILE       draw both flattened spectra against E - E0 into FILE\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 report written; 1 the physics refuses (no positive edge step,\n"
    "no common range); 2 a file does not read (standard error names it, the line\n"
    "and what was expected), no edge in a window, wrong options; 3 internal error.\n"};

constexpr std::array<textio::OptionSpec, 6> kOptions{{{"--fermi", true},
                                                      {"--broaden", true},
                                                      {"--element", true},
                                                      {"--edge", true},
                                                      {"--svg", true},
                                                      {"--column", true}}};

int refuse(const std::string& why) {
    std::cerr << "xascompare: " << why << '\n';
    textio::print_usage(std::cerr, kHelp);
    return 2;
}

bool read_number(const std::string& text, double& v) { return textio::parse_real(text, v); }

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, kOptions, 2, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    if (cl.operands.empty()) return refuse("no measured spectrum given");
    const bool with_computed = cl.operands.size() == 2;

    std::optional<double> fermi;
    if (const auto v = cl.value("--fermi")) {
        double ef = 0;
        if (!read_number(*v, ef)) return refuse("--fermi needs a number of eV: '" + *v + "'");
        fermi = ef;
    }
    double broadening = comparison::kDefaultBroadening;
    if (const auto v = cl.value("--broaden")) {
        if (!read_number(*v, broadening) || broadening < 0)
            return refuse("--broaden needs a full width of 0 eV or more: '" + *v + "'");
    }
    if (!with_computed && (cl.has("--fermi") || cl.has("--broaden")))
        return refuse("--fermi and --broaden go with a computed spectrum");
    const std::optional<std::string> element = cl.value("--element");
    const std::optional<std::string> edge = cl.value("--edge");
    const std::optional<std::string> svg = cl.value("--svg");
    if (svg && std::filesystem::path(*svg).filename().empty())
        return refuse("--svg needs a file name: '" + *svg + "'");

    return textio::run_program("xascompare", [&] {
        comparison::Spectrum measured =
            comparison::read_spectrum(cl.operands[0], cl.value("--column").value_or(std::string()));
        if (element) measured.element = *element;
        if (edge) measured.edge = *edge;
        if ((element || edge) && (measured.element.empty() || measured.edge.empty())) {
            throw textio::InputError(std::string(element ? "--element needs --edge" : "--edge needs --element") +
                                     ": file '" + measured.source + "' does not name the " +
                                     (element ? "edge" : "element"));
        }
        const comparison::EdgeWindow measured_window = comparison::measured_window(measured);

        std::ostringstream report;
        std::ostringstream picture;
        if (with_computed) {
            const comparison::Spectrum computed = comparison::read_spectrum(cl.operands[1]);
            const comparison::EdgeWindow computed_window =
                comparison::computed_window(computed, fermi ? fermi : computed.fermi_level);
            const comparison::Comparison c =
                comparison::compare(measured, measured_window, computed, computed_window, broadening, true);
            comparison::print_comparison(report, c);
            if (svg) comparison::write_comparison_svg(picture, c);
        } else {
            const comparison::EdgeAnalysis a = comparison::analyse(measured, measured_window);
            comparison::print_analysis(report, a);
            if (svg) comparison::write_analysis_svg(picture, a);
        }

        // Everything is computed: the report, then the picture put in place.
        std::optional<textio::OutputSet> files;
        if (svg) {
            const std::filesystem::path path(*svg);
            files.emplace(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
            textio::OutputStream out = files->open(path.filename().string());
            if (!out.is_open()) throw textio::InputError("cannot write '" + *svg + "'");
            out << picture.str();
        }
        std::cout << report.str();
        textio::finish_log(std::cout);
        if (files) files->commit();
    });
}
