// What the program writes of a spectrum on the photon-energy scale: an XAS
// Data Interchange file (XDI 1.0: energy in eV, mu and mu0 in Mbarn, the
// element, edge and E0, and the calculation's settings as header fields), the
// same numbers as plain columns, and an SVG picture of mu and mu0.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace xanes {

struct Spectrum {
    std::vector<double> energy;  // eV, photon energy
    std::vector<double> mu;      // Mbarn
    std::vector<double> mu0;     // Mbarn
};

struct Header {
    std::string element;     // "Cu"
    std::string edge;        // "K"
    // eV, the computed edge (first strong rise); none when the spectrum
    // starts above it.
    std::optional<double> e0;
    double fermi_level = 0;  // eV, where the calculation's Fermi level lies (the tabulated edge)
    // Further "# Name.field: value" lines, in order.
    std::vector<std::pair<std::string, std::string>> fields;
};

void write_xdi(std::ostream& out, const Spectrum& s, const Header& h);
void write_columns(std::ostream& out, const Spectrum& s, const Header& h);
void write_svg(std::ostream& out, const Spectrum& s, const Header& h, const std::string& name);

}  // namespace xanes
