// An absorption spectrum as read from a file: energies in eV and the
// absorption mu at each, with what the file's header says of the absorber.
//
// Two layouts are read:
// - XDI 1.0: first line "# XDI/1.0 ..."; header lines start with '#';
//   "# Column.N: name [unit]" names column N (1 = first), "# Element.symbol"
//   and "# Element.edge" give the absorber and its edge, and a computed
//   spectrum may give its Fermi level as "# Calculation.fermi_level: VALUE eV".
//   Field names are read without regard to case.
// - plain text: two (or more) columns of numbers, energy in eV then mu; lines
//   starting with '#' are comments.
// In both, data lines are numbers separated by blanks or tabs; a '#' ends a
// data line.
//
// mu is, in this order of preference: the column named by the caller (a name
// of the XDI header, or a column number 1, 2, ...); ln(i0/itrans) when columns
// named i0 and itrans (or I1) exist; the column named mu, mutrans, xmu or
// mu_trans; the second column. Names are compared without regard to case. The
// energy is the column named "energy" (unit eV, or keV, which is converted),
// else the first column.
//
// Refusals (textio::InputError, naming the file, and the line where there is
// one): a file that cannot be read, a value that does not read, a data line
// with fewer columns than the chosen ones need, counts that are not positive
// for the logarithm, energies that decrease (a line at the same energy as the
// line before is a repeated reading: averaged into that point), a value beyond 1e30 in
// magnitude, data spanning more than kMaxSpan eV, fewer than kMinPoints data
// points, a column name that the header does not hold.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comparison {

// Fewest data points of a spectrum that is analysed.
constexpr std::size_t kMinPoints = 20;
// Widest energy range of one spectrum (eV): the analysis samples it on a
// 0.05 eV grid, so this bounds its work and memory (400 000 points). Several
// edges of one element fit in it.
constexpr double kMaxSpan = 20000.0;
// Largest magnitude of a value read (energies, counts, mu).
constexpr double kLargestValue = 1e30;

struct Spectrum {
    std::vector<double> energy;  // eV, strictly increasing
    std::vector<double> mu;      // absorption, in the file's unit (or ln(i0/itrans))
    std::string source;          // the file as named by the caller (diagnostics and headings)
    std::string mu_from;         // how mu was taken: "ln(i0/itrans)", "column mutrans", "column 2"
    std::string element;         // absorber symbol of the header ("" when not given)
    std::string edge;            // edge of the header, "K", "L3", ... ("" when not given)
    std::optional<double> fermi_level;  // eV, from "# Calculation.fermi_level"
    std::size_t merged = 0;      // data lines at the energy of the line before, averaged into its point
};

// Reads a spectrum file. `column` chooses mu (see above); empty: the default rule.
Spectrum read_spectrum(const std::filesystem::path& path, std::string_view column = {});

// The same from a stream; `source` names it in diagnostics ("file 'x.xdi'" is
// written as "x.xdi").
Spectrum read_spectrum(std::istream& in, const std::string& source, std::string_view column = {});

// Throws InputError naming the spectrum when it has fewer than kMinPoints
// points, energies that do not increase, non-finite values or a span beyond
// kMaxSpan (for spectra built in memory; read_spectrum checks as it reads).
void check_spectrum(const Spectrum& s);

// The tabulated edge energy (eV) of an element and edge, from the X-ray data
// library (xraylib). Symbol and edge are read without regard to case ("cu",
// "l3"). Throws InputError for an unknown symbol or edge, or an edge that the
// table does not hold for that element.
double tabulated_edge_energy(std::string_view element, std::string_view edge);

}  // namespace comparison
