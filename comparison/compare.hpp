// A computed absorption spectrum held against a measured one.
//
// Each spectrum is analysed by the rules of comparison/normalize.hpp with its
// own E0 (no shift is ever applied by hand); the computed one is first
// broadened by a Gaussian of the given full width (0: as it is). Then:
// - correlation: the Pearson correlation of the two flattened spectra on a
//   common grid of E - E0 (0.25 eV steps from E0 + 3 to E0 + 150 eV, where
//   both spectra have data; linear interpolation);
// - extrema: each extremum of the measured spectrum is matched with the
//   computed extremum of the same kind (maximum or minimum) nearest in E - E0,
//   if one lies within 10 eV ("missing" otherwise); it is in place when the
//   difference (computed - measured) is at most 2 eV below E0 + 50 eV, 3 eV up
//   to E0 + 100 eV and 4 eV beyond (by the measured energy);
// - the offset of the two E0 in absolute energy (computed - measured), when
//   the computed spectrum is on the photon-energy scale.
// Energies in eV; heights in edge steps.
//
// The report is a fixed layout of fixed-point numbers, the same bytes on every
// machine; the picture shows both flattened spectra against E - E0.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comparison/normalize.hpp"
#include "comparison/spectrum.hpp"

namespace comparison {

constexpr double kDefaultBroadening = 1.0;  // eV, full width
constexpr double kCorrelationFrom = 3.0;    // eV from E0
constexpr double kCorrelationTo = 150.0;
constexpr double kCorrelationStep = 0.25;
// Fewest points of the common grid for a correlation (5 eV).
constexpr std::size_t kCorrelationPoints = 21;
constexpr double kMatchReach = 10.0;  // eV
// Range of the picture (eV from E0).
constexpr double kPictureFrom = -20.0;
constexpr double kPictureTo = 160.0;

// Largest |computed - measured| (eV) of an extremum in place, at `energy` eV
// from the measured E0.
double place_tolerance(double energy);

// One spectrum through the rules: its window, E0, normalisation and extrema.
struct EdgeAnalysis {
    EdgeWindow window;
    Normalized normalized;
    std::vector<Extremum> extrema;
    std::string mu_from;  // as Spectrum::mu_from
    std::size_t points = 0;
    double first = 0, last = 0;  // energy range of the data (eV)
};

EdgeAnalysis analyse(const Spectrum& s, const EdgeWindow& window);

struct Match {
    Extremum measured;
    std::optional<Extremum> computed;  // none: missing
    double difference = 0;             // computed - measured (eV), when matched
    double tolerance = 0;              // eV
    bool in_place = false;
};

struct Comparison {
    EdgeAnalysis measured;
    EdgeAnalysis computed;  // after broadening
    double broadening = 0;  // eV, full width
    double correlation = 0;
    double correlation_from = 0, correlation_to = 0;  // eV from E0, the range used
    std::vector<Match> matches;
    int in_place = 0;
    std::optional<double> e0_offset;  // eV, computed - measured
};

// Throws as the rules do (InputError, CannotCompute), and CannotCompute when
// the two flattened spectra share less than 5 eV of the correlation range or
// one of them is constant there.
Comparison compare(const Spectrum& measured, const EdgeWindow& measured_window, const Spectrum& computed,
                   const EdgeWindow& computed_window, double broadening = kDefaultBroadening,
                   bool photon_scale = true);

// The report of one spectrum alone: its block and its extrema.
void print_analysis(std::ostream& out, const EdgeAnalysis& a);
// The report of a comparison: both blocks, correlation, extrema table, count
// in place and E0 offset.
void print_comparison(std::ostream& out, const Comparison& c);

// SVG pictures of the flattened spectra against E - E0 (kPictureFrom to
// kPictureTo): the measured one as symbols, the computed one as a line, under
// a heading naming the files and their E0.
void write_comparison_svg(std::ostream& out, const Comparison& c);
void write_analysis_svg(std::ostream& out, const EdgeAnalysis& a);

}  // namespace comparison
