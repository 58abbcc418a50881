// Plain data from plot command files: the curves as whitespace-separated
// columns, and the cross-section file of vizoz as an XAS Data Interchange
// (XDI 1.0) file.
//
// Columns. Curves (and error bands) whose x values are the same form one
// block: x, then one column per curve (mean and error for a band). Each block
// starts with '#' lines naming the file, every column with its unit, and a
// last line of one-word column labels; blocks are separated by two blank
// lines (gnuplot's "index"). A value that does not read in the plot file is
// written as "nan". Numbers are written in the shortest form that reads back
// to the same value as the plot file's text.
//
// Column names and units come from the kind of file, known by its name:
// *.dat (channel signals against k), *.sig (cross-section against the
// photo-electron energy), *.chi (k-weighted signal), *.fou (modulus of its
// Fourier transform), fort.60 to fort.63 (g(r) and n(r) of the sets, mean
// curves with error). Any other file gets x and y_1, y_2, ... with its axis
// titles as description.
//
// XDI. From a *.sig file: the energy in eV on the edge's scale, to 0.1 meV:
// the edge energy E0 at the Fermi level of the run, E = E0 + (E_ph - (E_F -
// V0)), E_ph the photo-electron energy above the muffin-tin zero V0 (the
// file's x); when E_F - V0 is not known, E0 is put at the muffin-tin zero
// and the header says so. The generator records E_F - V0 on the first line
// of its cross-section file (fermi_of_xsec reads it). Then the computed
// cross-section mu (the sum over the final-state channels, in single
// precision as computed) and the atomic one mu0, in Mbarn; with two channels
// also each channel's mu. The k-weighted signal and transform files' origin
// mark (one symbol at 0, 0) is not data and is left out of the columns. The experimental curve of the file is
// not copied (it is the user's measurement).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/plot2svg/plotfile.hpp"

namespace plot2txt {

// Rydberg energy in eV, as vizoz converts its energies.
constexpr double kRydbergEv = 13.6058;

// Number of blocks write_columns writes for this plot.
int block_count(const plot2svg::PlotFile& plot, std::string_view file_name);

// Writes every block (block = 0) or block number `block` (1-based; the
// caller checks it against block_count).
void write_columns(const plot2svg::PlotFile& plot, std::string_view file_name, int block, std::ostream& out);

struct XdiOptions {
    double edge_energy = 0;  // eV
    std::string element;     // empty when not known
    std::string edge;        // empty when not known
    std::optional<double> fermi;  // E_F - V0 in eV; none: E0 at the muffin-tin zero
    std::string fermi_source;     // where it came from (a file name, or "--fermi")
};

// E_F - V0 (eV) as the generator records it on the first line of a
// cross-section file ("... | E_F - V0 = 10.6531 eV | ..."), or none.
std::optional<double> fermi_of_xsec(std::string_view first_line);

// The Fermi level of a run from the cross-section files of the generator in
// `dir` (the folder of the *.sig file): the regular files whose first line
// records E_F - V0. found: the value, when at least one file records it and
// all of them agree (source: their names); conflict: they disagree (source
// lists them); none: no file records it.
struct FermiSearch {
    enum class Result { found, conflict, none } result = Result::none;
    double fermi = 0;    // eV, E_F - V0
    std::string source;  // the file names, sorted, separated by ", "
};
FermiSearch find_fermi(const std::filesystem::path& dir);

// True for a recognised element symbol (XDI dictionary, any case).
bool valid_element(std::string_view symbol);
// True for a recognised edge name (K, L1, L2, L3, M1 ... and the generic K L M N O; any case).
bool valid_edge(std::string_view edge);

// Writes the XDI file. Returns an empty string, or the reason the plot is not
// a cross-section file of vizoz (then nothing is written).
std::string write_xdi(const plot2svg::PlotFile& plot, std::string_view file_name, const XdiOptions& options,
                      std::ostream& out);

// The shortest decimal text that reads back to v ("nan" for a NaN).
std::string shortest(double v);
std::string shortest(float v);
// v with a fixed number of decimals ("nan" when not finite).
std::string fixed(double v, int decimals);

}  // namespace plot2txt
