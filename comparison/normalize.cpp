#include "comparison/normalize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "comparison/format.hpp"
#include "textio/errors.hpp"

namespace comparison {
namespace {

// Half width of the edge window of a measured spectrum about the tabulated
// edge, and the edge window of a computed one about its Fermi level (eV).
constexpr double kMeasuredHalfWindow = 20.0;
constexpr double kComputedBelowFermi = -4.0;
constexpr double kComputedAboveFermi = 25.0;
// Gaussian kernels reach this many standard deviations.
constexpr double kKernelReach = 4.0;
// The extrema's grid covers E0 + kExtremaGridFrom to E0 + kExtremaGridTo (or
// the data's ends): the prominences are measured within it.
constexpr double kExtremaGridFrom = -200.0;
constexpr double kExtremaGridTo = 1000.0;
// Largest broadening a comparison takes (eV, full width).
constexpr double kMaxBroadening = 20.0;

// Full width at half maximum of a Gaussian over its standard deviation.
const double kFwhmPerSigma = 2.0 * std::sqrt(2.0 * std::log(2.0));

std::string where(const Spectrum& s) { return "file '" + s.source + "'"; }

// Points of the uniform grid x0 + k h for k = k_begin .. k_begin + n - 1.
void sample_into(std::span<const double> x, std::span<const double> y, double x0, double h, std::ptrdiff_t k_begin,
                 std::span<double> out) {
    std::size_t j = 0;
    const std::size_t last = x.size() - 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double t = x0 + static_cast<double>(k_begin + static_cast<std::ptrdiff_t>(k)) * h;
        if (t <= x[0]) {
            out[k] = y[0];
            continue;
        }
        if (t >= x[last]) {
            out[k] = y[last];
            continue;
        }
        while (x[j + 1] <= t) ++j;
        out[k] = y[j] + (y[j + 1] - y[j]) * ((t - x[j]) / (x[j + 1] - x[j]));
    }
}

// Index of the last grid point k with first + k h <= value (value >= first).
std::ptrdiff_t floor_index(double value, double first, double h) {
    return static_cast<std::ptrdiff_t>(std::floor((value - first) / h + 1e-9));
}
std::ptrdiff_t ceil_index(double value, double first, double h) {
    return static_cast<std::ptrdiff_t>(std::ceil((value - first) / h - 1e-9));
}

// End of the run of values equal to v[i] that starts at i.
std::size_t plateau_end(std::span<const double> v, std::size_t i) {
    std::size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[i]) ++j;
    return j;
}

// Offset (in grid steps, within +-0.5) of the vertex of the parabola through
// v[i-1], v[i], v[i+1] from i, and the value there.
std::pair<double, double> vertex(std::span<const double> v, std::size_t i) {
    const double a = v[i - 1], b = v[i], c = v[i + 1];
    const double curvature = a - 2.0 * b + c;
    if (curvature == 0) return {0.0, b};
    const double delta = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    return {delta, b - 0.25 * (a - c) * delta};
}

// Prominence of the local maximum at p: its height above the higher of the
// lowest values on either side before the curve rises above it.
double prominence(std::span<const double> f, std::size_t p) {
    const double top = f[p];
    double left = top;
    for (std::size_t i = p; i-- > 0 && f[i] <= top;) left = std::min(left, f[i]);
    double right = top;
    for (std::size_t i = p + 1; i < f.size() && f[i] <= top; ++i) right = std::min(right, f[i]);
    return top - std::max(left, right);
}

// Least-squares polynomial of degree `degree` (0, 1 or 2) in x = E - E0 through
// the points i of [begin, end): coefficients c0, c1, c2 of c0 + c1 x + c2 x^2.
// The fit runs in u = (x - centre) / half for a well-conditioned system.
std::array<double, 3> fit_polynomial(const Spectrum& s, double e0, std::size_t begin, std::size_t end, int degree) {
    const double x_lo = s.energy[begin] - e0, x_hi = s.energy[end - 1] - e0;
    const double centre = 0.5 * (x_lo + x_hi);
    const double half = std::max(0.5 * (x_hi - x_lo), 1e-12);
    const std::size_t m = static_cast<std::size_t>(degree) + 1;
    std::array<std::array<double, 4>, 3> a{};  // normal equations, right side in column 3
    for (std::size_t i = begin; i < end; ++i) {
        const double u = (s.energy[i] - e0 - centre) / half;
        const std::array<double, 3> p{1.0, u, u * u};
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t c = 0; c < m; ++c) a[r][c] += p[r] * p[c];
            a[r][3] += p[r] * s.mu[i];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t piv = col;
        for (std::size_t r = col + 1; r < m; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        std::swap(a[col], a[piv]);
        if (a[col][col] == 0) throw textio::CannotCompute(where(s) + ": the fit about E0 is singular");
        for (std::size_t r = col + 1; r < m; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
        }
    }
    std::array<double, 3> q{};
    for (std::size_t r = m; r-- > 0;) {
        double v = a[r][3];
        for (std::size_t c = r + 1; c < m; ++c) v -= a[r][c] * q[c];
        q[r] = v / a[r][r];
    }
    // q0 + q1 u + q2 u^2 with u = (x - centre) / half, expanded in x.
    const double b1 = q[1] / half, b2 = q[2] / (half * half);
    return {q[0] - b1 * centre + b2 * centre * centre, b1 - 2.0 * b2 * centre, b2};
}

}  // namespace

std::vector<double> resample(std::span<const double> x, std::span<const double> y, double x0, double h,
                             std::size_t n) {
    std::vector<double> out(n);
    if (!x.empty()) sample_into(x, y, x0, h, 0, out);
    return out;
}

double interpolate(std::span<const double> x, std::span<const double> y, double t) {
    if (t <= x.front()) return y.front();
    if (t >= x.back()) return y.back();
    const std::size_t j = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin()) - 1;
    return y[j] + (y[j + 1] - y[j]) * ((t - x[j]) / (x[j + 1] - x[j]));
}

std::vector<double> gaussian_smooth(std::span<const double> y, double h, double fwhm) {
    std::vector<double> out(y.begin(), y.end());
    if (!(fwhm > 0) || y.empty()) return out;
    const double sigma = fwhm / kFwhmPerSigma;
    const std::size_t half = static_cast<std::size_t>(std::ceil(kKernelReach * sigma / h));
    if (half == 0) return out;
    std::vector<double> w(half + 1);
    double total = 0;
    for (std::size_t j = 0; j <= half; ++j) {
        const double t = static_cast<double>(j) * h / sigma;
        w[j] = std::exp(-0.5 * t * t);
        total += j == 0 ? w[j] : 2.0 * w[j];
    }
    for (double& v : w) v /= total;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(y.size());
    const std::ptrdiff_t reach = static_cast<std::ptrdiff_t>(half);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double sum = w[0] * y[static_cast<std::size_t>(i)];
        for (std::ptrdiff_t j = 1; j <= reach; ++j) {
            const std::ptrdiff_t below = std::max<std::ptrdiff_t>(i - j, 0);
            const std::ptrdiff_t above = std::min<std::ptrdiff_t>(i + j, n - 1);
            sum += w[static_cast<std::size_t>(j)] * (y[static_cast<std::size_t>(below)] + y[static_cast<std::size_t>(above)]);
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

EdgeWindow whole_window(const Spectrum& s) {
    return {s.energy.front(), s.energy.back(), "the whole data"};
}

EdgeWindow measured_window(const Spectrum& s) {
    check_spectrum(s);
    if (s.element.empty() || s.edge.empty()) {
        EdgeWindow w = whole_window(s);
        w.basis += s.element.empty() && s.edge.empty() ? " (no element and edge known)"
                   : s.element.empty()                 ? " (no element known)"
                                                       : " (no edge known)";
        return w;
    }
    double edge = 0;
    try {
        edge = tabulated_edge_energy(s.element, s.edge);
    } catch (const textio::InputError& e) {
        throw textio::InputError(where(s) + ": " + e.what());
    }
    return {edge - kMeasuredHalfWindow, edge + kMeasuredHalfWindow,
            s.element + " " + s.edge + " edge " + fixed(edge, 1) + " eV (tabulated) +- " + fixed(kMeasuredHalfWindow, 0) +
                " eV"};
}

EdgeWindow computed_window(const Spectrum& s, std::optional<double> fermi_level) {
    check_spectrum(s);
    if (!fermi_level) return whole_window(s);
    return {*fermi_level + kComputedBelowFermi, *fermi_level + kComputedAboveFermi,
            "Fermi level " + fixed(*fermi_level, 2) + " eV " + fixed(kComputedBelowFermi, 0, true) + " to " +
                fixed(kComputedAboveFermi, 0, true) + " eV"};
}

double find_e0(const Spectrum& s, double lo, double hi) {
    check_spectrum(s);
    const double h = kGridStep;
    const double first = s.energy.front(), last = s.energy.back();
    const auto no_edge = [&](const std::string& why) {
        return textio::InputError(where(s) + ": no edge found from " + fixed(lo, 2) + " to " + fixed(hi, 2) +
                                  " eV (" + why + ")");
    };
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) throw no_edge("not a window");
    if (lo > last || hi < first) throw no_edge("the data run from " + fixed(first, 2) + " to " + fixed(last, 2) + " eV");

    const std::ptrdiff_t k_end = floor_index(last, first, h);  // last grid point
    const std::ptrdiff_t k_lo = std::max<std::ptrdiff_t>(ceil_index(std::max(lo, first), first, h), 0);
    const std::ptrdiff_t k_hi = std::min(floor_index(std::min(hi, last), first, h), k_end);
    if (k_hi - k_lo < 2) throw no_edge("the window holds too little of the data");

    // The grid from a margin below k_lo to a margin above k_hi (within the
    // data), so that smoothing and slope in the window are those of the whole.
    const std::ptrdiff_t margin =
        static_cast<std::ptrdiff_t>(std::ceil(kKernelReach * kEdgeSmoothing / kFwhmPerSigma / h)) + 2;
    const std::ptrdiff_t g_lo = std::max<std::ptrdiff_t>(k_lo - margin, 0);
    const std::ptrdiff_t g_hi = std::min(k_hi + margin, k_end);
    std::vector<double> values(static_cast<std::size_t>(g_hi - g_lo + 1));
    sample_into(s.energy, s.mu, first, h, g_lo, values);
    const std::vector<double> smooth = gaussian_smooth(values, h, kEdgeSmoothing);

    // Slope at the interior points of the grid (index i = k - g_lo).
    const std::size_t n = smooth.size();
    std::vector<double> slope(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) slope[i] = (smooth[i + 1] - smooth[i - 1]) / (2.0 * h);

    const auto index = [&](std::ptrdiff_t k) { return static_cast<std::size_t>(k - g_lo); };
    double largest = -HUGE_VAL;
    for (std::ptrdiff_t k = k_lo; k <= k_hi; ++k) {
        const std::size_t i = index(k);
        if (i >= 1 && i + 1 < n) largest = std::max(largest, slope[i]);
    }
    if (!(largest > 0)) throw no_edge("mu does not rise there");

    // A local maximum of the slope at grid point k that reaches half the
    // largest slope: its place in grid steps from k (between grid points by the
    // parabola, or the middle of a flat top).
    const double strong = 0.5 * largest;
    const auto strong_maximum = [&](std::ptrdiff_t k) -> std::optional<double> {
        const std::size_t i = index(k);
        if (i < 2 || i + 2 >= n) return std::nullopt;  // both neighbours' slopes are needed
        if (!(slope[i] > slope[i - 1]) || slope[i] < strong) return std::nullopt;
        const std::size_t j = plateau_end(std::span<const double>(slope).first(n - 1), i);
        if (j + 2 >= n || !(slope[j + 1] < slope[i])) return std::nullopt;
        return j == i ? vertex(slope, i).first : 0.5 * static_cast<double>(j - i);
    };
    for (std::ptrdiff_t k = k_lo; k <= k_hi; ++k) {
        const auto offset = strong_maximum(k);
        if (!offset) continue;
        // The rise goes on while the slope stays at or above half the largest:
        // a dip of the slope within it (a shoulder, or noise on a measured
        // edge) does not start a new rise. E0 is the rise's largest maximum.
        std::ptrdiff_t best = k;
        double best_offset = *offset;
        for (std::ptrdiff_t m = k + 1; m <= k_hi && slope[index(m)] >= strong; ++m) {
            const auto o = strong_maximum(m);
            if (o && slope[index(m)] > slope[index(best)]) {
                best = m;
                best_offset = *o;
            }
        }
        return first + (static_cast<double>(best) + best_offset) * h;
    }
    throw no_edge("no local maximum of the slope reaches half its largest value there");
}

Normalized normalize(const Spectrum& s, double e0) {
    check_spectrum(s);
    const std::vector<double>& e = s.energy;
    Normalized out;
    out.source = s.source;
    out.e0 = e0;

    // Pre-edge.
    const std::size_t pre_end =
        static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), e0 + kPreEdgeEnd) - e.begin());
    if (pre_end >= 3) {
        const auto c = fit_polynomial(s, e0, 0, pre_end, 1);
        out.pre_kind = PreEdge::line;
        out.pre_a = c[0];
        out.pre_b = c[1];
        out.pre_points = pre_end;
        out.pre_from = e.front();
        out.pre_to = e[pre_end - 1];
    } else {
        const std::size_t below =
            static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), e0 + kPreEdgeFallback) - e.begin());
        if (below > 0) {
            double sum = 0;
            for (std::size_t i = 0; i < below; ++i) sum += s.mu[i];
            out.pre_kind = PreEdge::mean;
            out.pre_a = sum / static_cast<double>(below);
            out.pre_points = below;
            out.pre_from = e.front();
            out.pre_to = e[below - 1];
        } else {
            out.pre_kind = PreEdge::zero;
        }
    }

    // Post-edge.
    const std::size_t post_begin =
        static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), e0 + kPostEdgeStart) - e.begin());
    const std::size_t post_end =
        static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), e0 + kPostEdgeEnd) - e.begin());
    if (post_end < post_begin + 3) {
        throw textio::InputError(where(s) + ": fewer than 3 points from E0 + " + fixed(kPostEdgeStart, 0) +
                                 " eV to E0 + " + fixed(kPostEdgeEnd, 0) + " eV (E0 " + fixed(e0, 2) +
                                 " eV, the data end at " + fixed(e.back(), 2) +
                                 " eV): the edge step needs the post-edge");
    }
    const double span = e[post_end - 1] - e[post_begin];
    out.post_degree = span >= kQuadraticSpan ? 2 : span >= kLineSpan ? 1 : 0;
    const auto c = fit_polynomial(s, e0, post_begin, post_end, out.post_degree);
    out.post_c0 = c[0];
    out.post_c1 = c[1];
    out.post_c2 = c[2];
    out.post_points = post_end - post_begin;
    out.post_from = e[post_begin];
    out.post_to = e[post_end - 1];

    out.step = out.post(e0) - out.pre(e0);
    if (!(out.step > 0) || !std::isfinite(out.step)) {
        throw textio::CannotCompute(where(s) + ": the edge step at E0 = " + fixed(e0, 2) +
                                    " eV (post-edge minus pre-edge) is " + general(out.step, 6) +
                                    ", not positive: no edge to normalise");
    }

    const std::size_t n = e.size();
    out.energy = e;
    out.norm.resize(n);
    out.flat.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double pre = out.pre(e[i]);
        out.norm[i] = (s.mu[i] - pre) / out.step;
        out.flat[i] = e[i] > e0 ? out.norm[i] - (out.post(e[i]) - pre - out.step) / out.step : out.norm[i];
        if (!std::isfinite(out.flat[i])) {
            throw textio::CannotCompute(where(s) + ": the normalised spectrum is out of range at " + fixed(e[i], 2) +
                                        " eV");
        }
    }
    return out;
}

std::vector<Extremum> extrema(const Normalized& n) {
    std::vector<Extremum> found;
    if (n.energy.size() < 2) return found;
    const double h = kGridStep;
    std::vector<double> rel(n.energy.size());
    for (std::size_t i = 0; i < rel.size(); ++i) rel[i] = n.energy[i] - n.e0;
    const std::ptrdiff_t k_first = ceil_index(std::max(rel.front(), kExtremaGridFrom), 0.0, h);
    const std::ptrdiff_t k_last = floor_index(std::min(rel.back(), kExtremaGridTo), 0.0, h);
    if (k_last - k_first < 2) return found;
    std::vector<double> values(static_cast<std::size_t>(k_last - k_first + 1));
    sample_into(rel, n.flat, 0.0, h, k_first, values);
    const std::vector<double> f = gaussian_smooth(values, h, kExtremaSmoothing);
    std::vector<double> reversed(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) reversed[i] = -f[i];

    const auto x_of = [&](std::size_t i) { return static_cast<double>(k_first + static_cast<std::ptrdiff_t>(i)) * h; };
    for (const ExtremumKind kind : {ExtremumKind::maximum, ExtremumKind::minimum}) {
        const std::vector<double>& v = kind == ExtremumKind::maximum ? f : reversed;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            if (!(v[i] > v[i - 1])) continue;
            const std::size_t j = plateau_end(v, i);
            if (j + 1 >= v.size() || !(v[j + 1] < v[i])) {
                i = j;
                continue;
            }
            const double x = 0.5 * (x_of(i) + x_of(j));
            if (x >= kExtremaFrom && x <= kExtremaTo) {
                const double p = prominence(v, i);
                if (p >= kLeastProminence) {
                    Extremum ex;
                    ex.kind = kind;
                    ex.prominence = p;
                    if (j == i) {
                        const auto [delta, top] = vertex(v, i);
                        ex.energy = x + delta * h;
                        ex.height = kind == ExtremumKind::maximum ? top : -top;
                    } else {
                        ex.energy = x;
                        ex.height = f[i];
                    }
                    found.push_back(ex);
                }
            }
            i = j;
        }
    }
    std::sort(found.begin(), found.end(), [](const Extremum& a, const Extremum& b) { return a.energy < b.energy; });
    return found;
}

Spectrum broaden(const Spectrum& s, double fwhm) {
    if (!(fwhm >= 0) || fwhm > kMaxBroadening) {
        throw textio::InputError("broadening of " + general(fwhm, 6) + " eV: expected a full width from 0 to " +
                                 fixed(kMaxBroadening, 0) + " eV");
    }
    check_spectrum(s);
    if (fwhm == 0) return s;
    const double h = kGridStep;
    const double first = s.energy.front();
    const std::size_t n = static_cast<std::size_t>(floor_index(s.energy.back(), first, h)) + 1;
    Spectrum out;
    out.source = s.source;
    out.mu_from = s.mu_from;
    out.element = s.element;
    out.edge = s.edge;
    out.fermi_level = s.fermi_level;
    out.energy.resize(n);
    for (std::size_t k = 0; k < n; ++k) out.energy[k] = first + static_cast<double>(k) * h;
    out.mu = gaussian_smooth(resample(s.energy, s.mu, first, h, n), h, fwhm);
    return out;
}

}  // namespace comparison
