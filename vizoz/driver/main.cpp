// vizoz: near-edge X-ray absorption of an atom cluster by full multiple
// scattering. Reads its input deck on standard input; see README.md.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "textio/program.hpp"
#include "textio/progress.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/output_guard.hpp"

int main() {
    return textio::run_program("vizoz", [] {
        // A run that does not end normally leaves none of its output files.
        const vizoz::OutputGuard guard(std::filesystem::current_path());
        vizoz::Driver driver(std::cin, std::cout);
        // On a terminal, the energy point reached and the time left.
        textio::CountProgress progress(std::cerr, "vizoz: energy point");
        if (isatty(2)) driver.set_progress([&](int done, int total) { progress(done, total); });
        try {
            driver.run();
        } catch (...) {
            guard.discard(driver.deck().common);
            throw;
        }
    });
}
