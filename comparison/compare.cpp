#include "comparison/compare.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "comparison/format.hpp"
#include "textio/errors.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2svg/svg.hpp"

namespace comparison {
namespace {

// Tolerances of "in place" (eV) below E0 + 50 eV, up to E0 + 100 eV, beyond.
constexpr double kNearLimit = 50.0;
constexpr double kMiddleLimit = 100.0;
constexpr double kNearTolerance = 2.0;
constexpr double kMiddleTolerance = 3.0;
constexpr double kFarTolerance = 4.0;

// Step of the computed curve in the picture (eV).
constexpr double kPictureStep = 0.25;

const char* kind_name(ExtremumKind k) { return k == ExtremumKind::maximum ? "maximum" : "minimum"; }

std::string base_name(const std::string& source) {
    const std::string name = std::filesystem::path(source).filename().string();
    return name.empty() ? source : name;
}

// Pads text on the left (right-aligned) or the right to `width` characters.
std::string right(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string left(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

double lookup(const Normalized& n, double x) { return interpolate(n.energy, n.flat, n.e0 + x); }

void print_block(std::ostream& out, const char* role, const EdgeAnalysis& a, std::optional<double> broadening) {
    const Normalized& n = a.normalized;
    out << role << "  " << n.source << '\n';
    out << "  mu            " << a.mu_from << ", " << a.points << " points from " << fixed(a.first, 2) << " to "
        << fixed(a.last, 2) << " eV\n";
    if (broadening) {
        out << "  broadening    "
            << (*broadening > 0 ? fixed(*broadening, 2) + " eV full width (Gaussian; the fits below count the points "
                                                           "of its " + fixed(kGridStep, 2) + " eV grid)"
                                : "none")
            << '\n';
    }
    out << "  E0 window     " << fixed(a.window.lo, 2) << " to " << fixed(a.window.hi, 2) << " eV: " << a.window.basis
        << '\n';
    out << "  E0            " << fixed(n.e0, 2) << " eV\n";
    out << "  pre-edge      ";
    switch (n.pre_kind) {
        case PreEdge::line:
            out << "line fitted from " << fixed(n.pre_from, 2) << " to " << fixed(n.pre_to, 2) << " eV (" << n.pre_points
                << " points)\n";
            break;
        case PreEdge::mean:
            out << "constant, the mean from " << fixed(n.pre_from, 2) << " to " << fixed(n.pre_to, 2) << " eV ("
                << n.pre_points << " points; fewer than 3 below E0 - 30 eV)\n";
            break;
        case PreEdge::zero: out << "zero (no data below E0 - 2 eV)\n"; break;
    }
    static constexpr const char* kDegree[3] = {"constant, the mean", "line fitted", "quadratic fitted"};
    out << "  post-edge     " << kDegree[n.post_degree] << " from " << fixed(n.post_from, 2) << " to " << fixed(n.post_to, 2) << " eV ("
        << n.post_points << " points)\n";
    out << "  edge step     " << general(n.step, 6) << " (unit of mu)\n";
}

plot2svg::Title title_at(double x, double y, double size, std::string text) {
    plot2svg::Title t;
    t.place = plot2svg::Placement::at;
    t.x = x;
    t.y = y;
    t.size = size;
    t.text = std::move(text);
    return t;
}

plot2svg::Title title_beside(plot2svg::Placement place, std::string text) {
    plot2svg::Title t;
    t.place = place;
    t.size = 2.4;
    t.text = std::move(text);
    return t;
}

// The flattened measured spectrum as symbols, at its own points in range.
plot2svg::Curve measured_curve(const Normalized& n) {
    plot2svg::Curve c;
    c.symbols = true;
    c.symbol = 2;  // open circle
    c.symbol_size = 0.6;
    for (std::size_t i = 0; i < n.energy.size(); ++i) {
        const double x = n.energy[i] - n.e0;
        if (x >= kPictureFrom && x <= kPictureTo) c.points.push_back({x, n.flat[i], true});
    }
    return c;
}

// The flattened computed spectrum as a line, every kPictureStep eV in range.
plot2svg::Curve computed_curve(const Normalized& n) {
    plot2svg::Curve c;
    c.line = true;
    const double from = std::max(kPictureFrom, n.energy.front() - n.e0);
    const double to = std::min(kPictureTo, n.energy.back() - n.e0);
    const auto k_from = static_cast<long>(std::ceil(from / kPictureStep - 1e-9));
    const auto k_to = static_cast<long>(std::floor(to / kPictureStep + 1e-9));
    for (long k = k_from; k <= k_to; ++k) {
        const double x = static_cast<double>(k) * kPictureStep;
        c.points.push_back({x, lookup(n, x), true});
    }
    return c;
}

void draw(std::ostream& out, plot2svg::PlotFile& plot, const std::string& name) {
    plot.xlimits = plot2svg::Range{kPictureFrom, kPictureTo};
    plot.titles.push_back(title_beside(plot2svg::Placement::bottom, "E - E0 (eV)"));
    plot.titles.push_back(title_beside(plot2svg::Placement::left, "flattened absorption (edge steps)"));
    plot2svg::RenderOptions options;
    options.name = name;
    plot2svg::write_svg(plot, options, out);
}

}  // namespace

double place_tolerance(double energy) {
    if (energy < kNearLimit) return kNearTolerance;
    if (energy <= kMiddleLimit) return kMiddleTolerance;
    return kFarTolerance;
}

EdgeAnalysis analyse(const Spectrum& s, const EdgeWindow& window) {
    EdgeAnalysis a;
    a.window = window;
    a.normalized = normalize(s, find_e0(s, window.lo, window.hi));
    a.extrema = extrema(a.normalized);
    a.mu_from = s.mu_from;
    a.points = s.energy.size();
    a.first = s.energy.front();
    a.last = s.energy.back();
    return a;
}

Comparison compare(const Spectrum& measured, const EdgeWindow& measured_window, const Spectrum& computed,
                   const EdgeWindow& computed_window, double broadening, bool photon_scale) {
    Comparison c;
    c.broadening = broadening;
    c.measured = analyse(measured, measured_window);
    const Spectrum broadened = broaden(computed, broadening);
    c.computed = analyse(broadened, computed_window);
    // The data range of the computed spectrum as read (the broadened one is
    // its resampling).
    c.computed.points = computed.energy.size();
    c.computed.first = computed.energy.front();
    c.computed.last = computed.energy.back();

    // Correlation on the common grid of E - E0.
    const Normalized& m = c.measured.normalized;
    const Normalized& k = c.computed.normalized;
    const double from = std::max({kCorrelationFrom, m.energy.front() - m.e0, k.energy.front() - k.e0});
    const double to = std::min({kCorrelationTo, m.energy.back() - m.e0, k.energy.back() - k.e0});
    const auto j_from = static_cast<long>(std::ceil((from - kCorrelationFrom) / kCorrelationStep - 1e-9));
    const auto j_to = static_cast<long>(std::floor((to - kCorrelationFrom) / kCorrelationStep + 1e-9));
    if (j_to - j_from + 1 < static_cast<long>(kCorrelationPoints)) {
        throw textio::CannotCompute("the flattened spectra of '" + m.source + "' and '" + k.source +
                                    "' share less than 5 eV from E0 + " + fixed(kCorrelationFrom, 0) + " to E0 + " +
                                    fixed(kCorrelationTo, 0) + " eV: no correlation");
    }
    const std::size_t count = static_cast<std::size_t>(j_to - j_from + 1);
    std::vector<double> a(count), b(count);
    double mean_a = 0, mean_b = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const double x = kCorrelationFrom + static_cast<double>(j_from + static_cast<long>(j)) * kCorrelationStep;
        a[j] = lookup(m, x);
        b[j] = lookup(k, x);
        mean_a += a[j];
        mean_b += b[j];
    }
    mean_a /= static_cast<double>(count);
    mean_b /= static_cast<double>(count);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const double da = a[j] - mean_a, db = b[j] - mean_b;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    if (!(saa > 0 && sbb > 0)) {
        throw textio::CannotCompute("a flattened spectrum is constant from E0 + " + fixed(from, 2) + " to E0 + " +
                                    fixed(to, 2) + " eV: no correlation");
    }
    c.correlation = sab / std::sqrt(saa * sbb);
    c.correlation_from = kCorrelationFrom + static_cast<double>(j_from) * kCorrelationStep;
    c.correlation_to = kCorrelationFrom + static_cast<double>(j_to) * kCorrelationStep;

    // Extrema of the measured spectrum, each with its nearest computed match.
    for (const Extremum& e : c.measured.extrema) {
        Match match;
        match.measured = e;
        match.tolerance = place_tolerance(e.energy);
        for (const Extremum& f : c.computed.extrema) {
            if (f.kind != e.kind || std::fabs(f.energy - e.energy) > kMatchReach) continue;
            if (!match.computed || std::fabs(f.energy - e.energy) < std::fabs(match.computed->energy - e.energy))
                match.computed = f;
        }
        if (match.computed) {
            match.difference = match.computed->energy - e.energy;
            match.in_place = std::fabs(match.difference) <= match.tolerance;
        }
        if (match.in_place) ++c.in_place;
        c.matches.push_back(match);
    }
    if (photon_scale) c.e0_offset = k.e0 - m.e0;
    return c;
}

void print_analysis(std::ostream& out, const EdgeAnalysis& a) {
    print_block(out, "spectrum", a, std::nullopt);
    out << "extrema of the flattened spectrum (smoothed, " << fixed(kExtremaSmoothing, 1) << " eV), E0 + "
        << fixed(kExtremaFrom, 0) << " to E0 + " << fixed(kExtremaTo, 0) << " eV, prominence at least "
        << fixed(kLeastProminence, 2) << " edge step:\n";
    out << "  kind      E - E0 (eV)   height  prominence\n";
    for (const Extremum& e : a.extrema) {
        out << "  " << left(kind_name(e.kind), 8) << right(fixed(e.energy, 1, true), 13) << right(fixed(e.height, 3), 9)
            << right(fixed(e.prominence, 3), 12) << '\n';
    }
    if (a.extrema.empty()) out << "  none\n";
}

void print_comparison(std::ostream& out, const Comparison& c) {
    print_block(out, "measured", c.measured, std::nullopt);
    print_block(out, "computed", c.computed, c.broadening);
    out << "correlation     " << fixed(c.correlation, 3) << " (flattened spectra, E0 + " << fixed(c.correlation_from, 2)
        << " to E0 + " << fixed(c.correlation_to, 2) << " eV, " << fixed(kCorrelationStep, 2) << " eV grid)\n";
    out << "extrema of the measured spectrum and their computed matches (eV from each E0; heights in edge steps):\n";
    out << "  kind       measured   height   computed   height   difference\n";
    for (const Match& m : c.matches) {
        out << "  " << left(kind_name(m.measured.kind), 8) << right(fixed(m.measured.energy, 1, true), 11)
            << right(fixed(m.measured.height, 3), 9);
        if (m.computed) {
            out << right(fixed(m.computed->energy, 1, true), 11) << right(fixed(m.computed->height, 3), 9)
                << right(fixed(m.difference, 1, true), 13) << (m.in_place ? "   in place" : "") << '\n';
        } else {
            out << "    missing\n";
        }
    }
    if (c.matches.empty()) out << "  none\n";
    out << "in place        " << c.in_place << " of " << c.matches.size() << " (within " << fixed(kNearTolerance, 0)
        << " eV below E0 + " << fixed(kNearLimit, 0) << " eV, " << fixed(kMiddleTolerance, 0) << " eV to E0 + "
        << fixed(kMiddleLimit, 0) << " eV, " << fixed(kFarTolerance, 0) << " eV beyond)\n";
    if (c.e0_offset) out << "E0 offset       " << fixed(*c.e0_offset, 2, true) << " eV (computed - measured)\n";
}

void write_comparison_svg(std::ostream& out, const Comparison& c) {
    const Normalized& m = c.measured.normalized;
    const Normalized& k = c.computed.normalized;
    plot2svg::PlotFile plot;
    plot.curves.push_back(measured_curve(m));
    plot.curves.push_back(computed_curve(k));
    plot.titles.push_back(
        title_at(2.0, 9.55, 2.0, "measured (circles): " + base_name(m.source) + ", E0 " + fixed(m.e0, 2) + " eV"));
    std::string second = "computed (line): " + base_name(k.source) + ", E0 " + fixed(k.e0, 2) + " eV";
    if (c.broadening > 0) second += ", broadened " + fixed(c.broadening, 2) + " eV";
    second += "; correlation " + fixed(c.correlation, 3);
    plot.titles.push_back(title_at(2.0, 9.1, 2.0, second));
    draw(out, plot, "flattened spectra: " + base_name(m.source) + " and " + base_name(k.source));
}

void write_analysis_svg(std::ostream& out, const EdgeAnalysis& a) {
    const Normalized& n = a.normalized;
    plot2svg::PlotFile plot;
    plot.curves.push_back(measured_curve(n));
    plot.titles.push_back(title_at(2.0, 9.1, 2.0, base_name(n.source) + ", E0 " + fixed(n.e0, 2) + " eV"));
    draw(out, plot, "flattened spectrum: " + base_name(n.source));
}

}  // namespace comparison
