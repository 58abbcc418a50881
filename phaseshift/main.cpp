// phaseshift: writes a phase-shift file and a cross-section file for a
// cluster of muffin-tin atoms from a small keyword file (see README.md).
// Usage: phaseshift [input-file]   (standard input when no file is given)
//
// The two files are opened under temporary names as soon as their names are
// known (a folder that cannot take them is reported before the computation)
// and put in place together at the end (textio/output_set.hpp): a run that
// does not end normally leaves the pair of an earlier run as it was. The
// report follows on standard output once both are in place.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/report.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/output_set.hpp"
#include "textio/program.hpp"

namespace {

constexpr textio::ProgramHelp kHelp{
    "phaseshift", "phaseshift [INPUT]",
    "Writes a phase-shift file and a cross-section file for vizoz from a small\n"
    "keyword file INPUT (standard input when no file is given), modelling each\n"
    "atom by a muffin-tin potential; a short report goes to standard output.\n"
    "See phaseshift/README.md for the keywords.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 files written; 1 the physics refuses the input (an atom that\n"
    "does not reach self-consistency, no interstitial; reason on standard\n"
    "output); 2 the input did not read or is out of range, or a file could not\n"
    "be read or written (message on standard error); 3 out of memory or an\n"
    "internal error. Files of an earlier run stay as they were unless both new\n"
    "files are written.\n"};

textio::OutputStream open_output(textio::OutputSet& files, const std::string& name) {
    textio::OutputStream out = files.open(name);
    if (!out.is_open()) throw textio::InputError("cannot create the output file '" + name + "'");
    return out;
}

void run(const textio::CommandLine& cl) {
    phaseshift::Settings s;
    if (!cl.operands.empty()) {
        const std::string& name = cl.operands.front();
        std::ifstream in(name);
        if (!in || std::filesystem::is_directory(name)) throw textio::InputError("cannot open '" + name + "'");
        s = phaseshift::read_settings(in, name);
    } else {
        s = phaseshift::read_settings(std::cin, "standard input");
    }
    phaseshift::validate(s);

    textio::OutputSet files(std::filesystem::current_path());
    textio::OutputStream ph = open_output(files, s.phase_file);
    textio::OutputStream xs = open_output(files, s.xsec_file);
    const auto tables = phaseshift::compute(s);
    phaseshift::write_phase_file(ph, s, tables);
    phaseshift::write_xsec_file(xs, s, tables);
    files.commit();
    phaseshift::report(std::cout, s, tables);
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, {}, 1, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("phaseshift", [&] { run(cl); });
}
