// vizoz: near-edge X-ray absorption of an atom cluster by full multiple
// scattering. Reads its input deck on standard input; see README.md.
#include <unistd.h>

#include <iostream>

#include "textio/cli.hpp"
#include "textio/program.hpp"
#include "textio/progress.hpp"
#include "vizoz/driver/driver.hpp"

namespace {

constexpr textio::ProgramHelp kHelp{
    "vizoz", "vizoz < DECK > LOG",
    "Computes the near-edge X-ray absorption signal of a cluster of atoms by full\n"
    "multiple scattering. The input deck is read on standard input, the log is\n"
    "written on standard output, and four plot files named from the deck's common\n"
    "string are written in the working directory (see README.md).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 normal end; 1 input refused (reason on the last line of the\n"
    "log); 2 a value did not read or the input ended early (standard error).\n"};

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, {}, 0, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("vizoz", [] {
        // The output files are put in place only at a normal end of the run.
        vizoz::Driver driver(std::cin, std::cout);
        // On a terminal, the energy point reached and the time left.
        textio::CountProgress progress(std::cerr, "vizoz: energy point");
        if (isatty(2)) driver.set_progress([&](int done, int total) { progress(done, total); });
        driver.run();
    });
}
