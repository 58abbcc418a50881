// The edge of an absorption spectrum: its energy E0, the normalisation to
// one edge step, the flattened spectrum and its extrema. One rule for
// measured and computed spectra, so that the two compare on equal terms.
// Energies in eV; normalised values in edge steps.
//
// E0: mu is interpolated (linearly) to a uniform 0.05 eV grid that starts at
// the first data point, smoothed by a Gaussian of 0.5 eV full width at half
// maximum (the end values continued beyond the data) and differentiated by
// central differences. In the window [lo, hi], E0 lies on the first strong
// rise: scanning up from lo, the first local maximum of the slope that reaches
// half the largest slope in the window starts it, and the rise goes on while
// the slope stays at or above that half. E0 is the largest local maximum of
// the slope in the rise (the first of equals), so that a shoulder or the noise
// of a measured edge, a dip of the slope within one rise, does not move E0
// below the rise's steepest point; a pre-edge feature whose slope falls below
// the half before the edge is a rise of its own. A parabola through the slope
// at that grid point and its two neighbours places E0 between grid points.
//
// Normalisation about E0:
// - pre-edge: a straight line fitted by least squares to the points from the
//   start of the data to E0 - 30 eV. When fewer than 3 points lie there (a
//   computed spectrum starting a few eV below its edge), the pre-edge is the
//   constant mean of mu over the points below E0 - 2 eV, or zero when no point
//   lies there (a computed cross-section has no absorption below its edge but
//   its broadened onset).
// - post-edge: a quadratic in E - E0 fitted by least squares from E0 + 50 eV
//   to E0 + 600 eV (or the end of the data); it needs 3 points there. A
//   quadratic follows the oscillations of a short post-edge and extrapolates
//   them to E0 (a computed spectrum ending at E0 + 120 eV gets a step of the
//   wrong sign), so the degree falls with the span of the points in that
//   range: a quadratic for at least 300 eV, a line for at least 150 eV, else a
//   constant (their mean).
// - edge step = post(E0) - pre(E0), which must be positive;
//   norm = (mu - pre) / step;
//   flat = norm - (post(E) - pre(E) - step) / step above E0 (the post-edge's
//   curvature taken out, so that the spectrum oscillates about 1), norm at and
//   below E0.
//
// Extrema: the flattened spectrum, interpolated to a uniform 0.05 eV grid of
// E - E0 and smoothed by a Gaussian of 1 eV full width, has local maxima and
// minima; those from E0 + 3 to E0 + 160 eV whose prominence is at least 0.01
// edge step are kept. Prominence of a maximum: its height above the higher of
// the two lowest values met on either side before the curve rises above it
// (or the data end); of a minimum, the same of the reversed curve.
//
// Refusals: textio::InputError (status 2) naming the spectrum, without a
// line, when it has too few points or no edge in the window, or too few
// points for the post-edge; textio::CannotCompute (status 1) when the edge
// step is not positive.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comparison/spectrum.hpp"

namespace comparison {

// Step of the uniform grids of the edge search and of the extrema (eV).
constexpr double kGridStep = 0.05;
// Full widths (eV) of the smoothing before the slope and before the extrema.
constexpr double kEdgeSmoothing = 0.5;
constexpr double kExtremaSmoothing = 1.0;
// Fits about E0 (eV): the pre-edge ends at E0 + kPreEdgeEnd; below kPreEdgeFallback
// the constant pre-edge of a short spectrum is averaged; the post-edge runs from
// E0 + kPostEdgeStart to E0 + kPostEdgeEnd.
constexpr double kPreEdgeEnd = -30.0;
constexpr double kPreEdgeFallback = -2.0;
constexpr double kPostEdgeStart = 50.0;
constexpr double kPostEdgeEnd = 600.0;
// Least spans (eV) of the post-edge points for a quadratic and for a line.
constexpr double kQuadraticSpan = 300.0;
constexpr double kLineSpan = 150.0;
// Range of the extrema (eV from E0) and their least prominence (edge steps).
constexpr double kExtremaFrom = 3.0;
constexpr double kExtremaTo = 160.0;
constexpr double kLeastProminence = 0.01;

// Where E0 is searched (eV, absolute), and why there.
struct EdgeWindow {
    double lo = 0;
    double hi = 0;
    std::string basis;  // "Cu K edge 8978.9 eV (tabulated) +- 20 eV", "the whole data", ...
};

// Measured spectrum: the tabulated edge of its element +- 20 eV, or the whole
// data when element or edge is not known. Throws InputError naming the
// spectrum when its element or edge is not in the table.
EdgeWindow measured_window(const Spectrum& s);
// Computed spectrum: E_F - 4 eV to E_F + 25 eV (E_F on the spectrum's own
// scale), or the whole data when no Fermi level is known.
EdgeWindow computed_window(const Spectrum& s, std::optional<double> fermi_level);
// The whole data of a spectrum.
EdgeWindow whole_window(const Spectrum& s);

// E0 in eV (see above). Throws InputError naming the spectrum when it has too
// few points or no edge in [lo, hi].
double find_e0(const Spectrum& s, double lo, double hi);

enum class PreEdge { line, mean, zero };

struct Normalized {
    std::string source;
    std::vector<double> energy;  // eV, as the spectrum
    std::vector<double> norm;    // edge steps
    std::vector<double> flat;    // edge steps, oscillating about 1 above E0
    double e0 = 0;               // eV
    double step = 0;             // edge step, in the unit of mu
    PreEdge pre_kind = PreEdge::line;
    double pre_a = 0, pre_b = 0;                // pre(E) = pre_a + pre_b (E - E0)
    int post_degree = 2;                        // 2 quadratic, 1 line, 0 constant
    double post_c0 = 0, post_c1 = 0, post_c2 = 0;  // post(E) = c0 + c1 x + c2 x^2, x = E - E0
    double pre_from = 0, pre_to = 0;            // data range of the pre-edge fit (eV; empty for zero)
    double post_from = 0, post_to = 0;          // data range of the post-edge fit (eV)
    std::size_t pre_points = 0, post_points = 0;

    double pre(double e) const { return pre_a + pre_b * (e - e0); }
    double post(double e) const {
        const double x = e - e0;
        return post_c0 + (post_c1 + post_c2 * x) * x;
    }
};

Normalized normalize(const Spectrum& s, double e0);

enum class ExtremumKind { maximum, minimum };

struct Extremum {
    ExtremumKind kind = ExtremumKind::maximum;
    double energy = 0;      // eV from E0
    double height = 0;      // smoothed flattened value, edge steps
    double prominence = 0;  // edge steps
};

// In order of energy.
std::vector<Extremum> extrema(const Normalized& n);

// The spectrum convolved with a Gaussian of full width `fwhm` eV: sampled on
// the uniform 0.05 eV grid from its first point (the end values continued
// beyond the data). fwhm = 0 returns the spectrum as it is. Throws InputError
// for a negative or non-finite width, or one above 100 eV.
Spectrum broaden(const Spectrum& s, double fwhm);

// Tools of the rules above, exposed for tests.
// The values of (x, y) at x0 + k h, k = 0 .. n-1, by linear interpolation
// (the end values continued beyond the data); x increasing.
std::vector<double> resample(std::span<const double> x, std::span<const double> y, double x0, double h,
                             std::size_t n);
// Convolution of values on a uniform grid of step h with a normalised
// Gaussian of full width fwhm (the end values continued beyond the data).
std::vector<double> gaussian_smooth(std::span<const double> y, double h, double fwhm);
// Linear interpolation of (x, y) at t (end values beyond the data).
double interpolate(std::span<const double> x, std::span<const double> y, double t);

}  // namespace comparison
