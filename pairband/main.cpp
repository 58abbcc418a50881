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

}  // namespace

int main() {
    return textio::run_program("pairband", [] {
        pairband::FileUnits units(std::filesystem::current_path(), std::cout);
        pairband::RunProgress progress;
        TerminalProgress terminal;
        if (isatty(2)) progress = [&](int igr, int done, int total) { terminal(igr, done, total); };
        try {
            pairband::run_pairband(std::cin, std::cout, units, progress);
        } catch (...) {
            units.discard();  // a run that does not end normally leaves no curve files
            throw;
        }
    });
}
