// vizoz: near-edge X-ray absorption of an atom cluster by full multiple
// scattering. Reads its input deck on standard input; see README.md.
#include <filesystem>
#include <iostream>

#include "textio/program.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/output_guard.hpp"

int main() {
    return textio::run_program("vizoz", [] {
        // A run that does not end normally leaves none of its output files.
        const vizoz::OutputGuard guard(std::filesystem::current_path());
        vizoz::Driver driver(std::cin, std::cout);
        try {
            driver.run();
        } catch (...) {
            guard.discard(driver.deck().common);
            throw;
        }
    });
}
