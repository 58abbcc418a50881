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
// XDI. From a *.sig file: the energy in eV on the edge's scale (the edge
// energy plus the photo-electron energy, to 0.1 meV), the computed
// cross-section mu (the sum over the final-state channels, in single
// precision as computed) and the atomic one mu0, in Mbarn; with two channels
// also each channel's mu. The k-weighted signal and transform files' origin
// mark (one symbol at 0, 0) is not data and is left out of the columns. The experimental curve of the file is
// not copied (it is the user's measurement).
#pragma once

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
};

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
