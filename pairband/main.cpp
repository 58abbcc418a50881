// pairband: error bands for g(r) and n(r) from the averages and covariance
// matrix of a structural fit. The dialogue is on standard input and output;
// the curves go to fort.60 to fort.63 in the working directory.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "pairband/dialogue.hpp"
#include "pairband/units.hpp"
#include "textio/cli.hpp"
#include "textio/program.hpp"
#include "textio/progress.hpp"

namespace {

// Shows the progress of a partial on standard error once it has taken more
// than a second, and only when standard error is a terminal.
class TerminalProgress {
public:
    void operator()(int igr, int done, int total) {
        using clock = std::chrono::steady_clock;
        if (done == 0) {
            start_ = clock::now();
            shown_ = false;
            return;
        }
        if (!shown_ && clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = true;
        line_.show("pairband: partial " + std::to_string(igr) + ": " + std::to_string(done) + " of " +
                   std::to_string(total) + " random sets");
        if (done == total) line_.keep();
    }

private:
    textio::ProgressLine line_{std::cerr};
    std::chrono::steady_clock::time_point start_{};
    bool shown_ = false;
};

constexpr textio::ProgramHelp kHelp{
    "pairband", "pairband < DIALOGUE > LOG",
    "Turns a structural fit of a pair distribution function (the averages and\n"
    "covariance of its parameters) into error bands for g(r) and n(r). The answers\n"
    "are read on standard input; the curves go to fort.60 to fort.63 in the working\n"
    "directory (see README.md). On a terminal, progress is shown on standard error.\n"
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
    return textio::run_program("pairband", [] {
        pairband::FileUnits units(std::filesystem::current_path(), std::cout);
        pairband::RunProgress progress;
        TerminalProgress terminal;
        if (isatty(2)) progress = [&](int igr, int done, int total) { terminal(igr, done, total); };
        pairband::run_pairband(std::cin, std::cout, units, progress);
        // The log complete, the curve files replace those of an earlier run;
        // a run that ends otherwise leaves the folder as it was.
        textio::finish_log(std::cout);
        units.commit();
    });
}
