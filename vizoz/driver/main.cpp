// vizoz: near-edge X-ray absorption of an atom cluster by full multiple
// scattering. Reads its input deck on standard input; see README.md.
#include <iostream>

#include "textio/program.hpp"
#include "vizoz/driver/driver.hpp"

int main() {
    return textio::run_program("vizoz", [] {
        // The output files are put in place only at a normal end of the run.
        vizoz::Driver driver(std::cin, std::cout);
        driver.run();
    });
}
