// vizoz: near-edge X-ray absorption of an atom cluster by full multiple
// scattering. Reads its input deck on standard input; see README.md.
#include <iostream>

#include "textio/program.hpp"
#include "vizoz/driver/driver.hpp"

int main() {
    return textio::run_program("vizoz", [] { vizoz::Driver(std::cin, std::cout).run(); });
}
