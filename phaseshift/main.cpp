// phaseshift: writes a phase-shift file and a cross-section file for a
// cluster of muffin-tin atoms from a small keyword file (see README.md).
// Usage: phaseshift [input-file]   (standard input when no file is given)
#include <exception>
#include <fstream>
#include <iostream>

#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/report.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"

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
    "Exit status: 0 files written; 2 the input did not read or is out of range,\n"
    "or a file could not be opened (message on standard error).\n"};

}  // namespace

int main(int argc, char** argv) {
    try {
        const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, {}, 1, std::cout, std::cerr);
        if (cl.exit_status) return *cl.exit_status;
        phaseshift::Settings s;
        if (!cl.operands.empty()) {
            const std::string& name = cl.operands.front();
            std::ifstream in(name);
            if (!in) {
                std::cerr << "phaseshift: cannot open '" << name << "'\n";
                return 2;
            }
            s = phaseshift::read_settings(in, name);
        } else {
            s = phaseshift::read_settings(std::cin, "standard input");
        }
        phaseshift::validate(s);
        const auto tables = phaseshift::compute(s);
        std::ofstream ph(s.phase_file);
        std::ofstream xs(s.xsec_file);
        if (!ph || !xs) {
            std::cerr << "phaseshift: cannot create the output files\n";
            return 2;
        }
        phaseshift::write_phase_file(ph, s, tables);
        phaseshift::write_xsec_file(xs, s, tables);
        ph.close();
        xs.close();
        if (!ph || !xs) {
            std::cerr << "phaseshift: error while writing the output files\n";
            return 2;
        }
        phaseshift::report(std::cout, s, tables);
        return 0;
    } catch (const textio::InputError& e) {
        std::cerr << "phaseshift: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // A potential that cannot be built (an atom that does not solve, no
        // interstitial): refused, nothing written.
        std::cout << " phaseshift: " << e.what() << "\n";
        return 1;
    }
}
