/*
 * Turns a parsed plot into one SVG document written to a stream. write_svg hands the plot to a
 * Painter, which first fixes the plot area and both axes in layout and then writes axes, bands,
 * curves and titles in that order, so that later elements cover earlier ones. Data values pass
 * through to_px into pixels, are split into runs at unusable points, and are clipped to the plot
 * area before being written. make_axis and append_escaped need no painter state: the first picks
 * range, ticks and labels for one axis, the second makes any byte string fit for XML text.
 */
#include "tools/plot2svg/svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "tools/plot2svg/label.hpp"

namespace plot2svg {
namespace {

// Pixels per page unit, so the 13 by 10 page becomes a picture of 780 by 600 pixels.
constexpr double kPxPerUnit = 60.0;
constexpr double kPageWidth = 13.0;  // page units
constexpr double kPageHeight = 10.0;
constexpr double kTitlePxPerSize = 7.0;  // font height in pixels per unit of TITLE SIZE
constexpr double kSymbolPxPerSize = 4.0;
// The limit itself still counts as few: 12 drawn curves get separate colours, 13 are all drawn
// alike.
constexpr int kManyCurves = 12;  // above this many curves, all are drawn alike and light

// Colours are taken modulo the size, so a ninth curve or partial gets the first colour again.
constexpr std::array<const char*, 8> kPalette = {"#1f5fa8", "#c0392b", "#2e8b3e", "#8e44ad",
                                                 "#d68910", "#138d90", "#6d4c41", "#7f8c8d"};
// Used for curves with at most one usable point, which take no palette slot.
constexpr const char* kLoneColour = "#333333";

// A position in SVG pixels: y grows downwards, opposite to the data and page axes.
struct Px {
    double x = 0;
    double y = 0;
};

// A pixel rectangle with top smaller than bottom. The small tolerance in holds keeps points that
// lie exactly on the border, such as data at an axis limit, from being lost to rounding in to_px.
struct Rect {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool holds(Px p) const {
        constexpr double tol = 1e-6;
        return p.x >= left - tol && p.x <= right + tol && p.y >= top - tol && p.y <= bottom + tol;
    }
};

// Formats a coordinate or length with two decimals. Values that would round to zero are set to
// zero first, so -0.004 gives "0.00".
std::string num(double v) {
    if (std::fabs(v) < 0.005) v = 0;  // no "-0.00"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Rounds a raw step up to 1, 2, 5 or 10 times a power of ten. For 0.3 the power is 0.1 and the
// factor 3, which gives 0.5; for 7 the result is 10. The argument must be greater than zero
// because of the logarithm, and the small tolerances keep a factor such as 2.0000000001 from
// jumping to 5.
double nice_step(double raw) {
    const double e = std::floor(std::log10(raw));
    const double p = std::pow(10.0, e);
    const double f = raw / p;
    const double n = f <= 1.0 + 1e-9 ? 1 : f <= 2.0 + 1e-9 ? 2 : f <= 5.0 + 1e-9 ? 5 : 10;
    return n * p;
}

// Gives a label just enough digits to tell neighbouring ticks apart; maxabs is the larger
// magnitude of the two axis ends and decides the notation for the whole axis, so that its labels
// look alike.
std::string tick_label(double v, double step, double maxabs) {
    if (v == 0) return "0";
    // Decimal exponent of the step: -1 for 0.2, 1 for 20. The tolerance guards against a logarithm
    // that comes out just below a whole number, which would add a needless digit.
    const int e = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    char buf[64];
    if (maxabs >= 1e6 || step < 1e-4) {
        const int mag = static_cast<int>(std::floor(std::log10(maxabs) + 1e-9));
        // The digits after the point in exponent form span from the largest magnitude down to the
        // step. With maxabs 3e6 and step 5e5 that is 6 - 5 = 1, so 2500000 prints as 2.5e+06.
        const int digits = std::clamp(mag - e, 0, 12);
        std::snprintf(buf, sizeof buf, "%.*e", digits, v);
    } else {
        // In fixed form a step of 0.2 gives one decimal, and a step of 1 or more gives none.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, -e), v);
    }
    return buf;
}

// Segment clipping to a rectangle (parametric form); false when nothing is left.
bool clip_segment(Px& a, Px& b, const Rect& r) {
    // The visible part of the segment is a + t * (b - a) for t from t0 to t1. Each of the four
    // borders can only narrow that interval. From (0,5) to (10,5) with left 2 and right 8, the
    // left border raises t0 to 0.2 and the right one lowers t1 to 0.8, leaving (2,5) to (8,5).
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this border: it is either wholly on the outer side, or the
        // border does not limit it. The test also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const double t = q[i] / p[i];
            // A negative p means the segment enters across this border, a positive one that it
            // leaves. Entering after the earliest exit, or leaving before the latest entry, means
            // nothing is visible; a and b are then still unchanged.
            if (p[i] < 0) {
                if (t > t1) return false;
                t0 = std::max(t0, t);
            } else {
                if (t < t0) return false;
                t1 = std::min(t1, t);
            }
        }
    }
    // Both ends are computed from the original start, so it must be saved before a is overwritten.
    const Px a0 = a;
    if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
    if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
    return true;
}

// Splits a run of points into the visible pieces inside the rectangle. A run
// that lies wholly inside comes back as one piece with the same points.
std::vector<std::vector<Px>> clip_polyline(const std::vector<Px>& run, const Rect& r) {
    std::vector<std::vector<Px>> pieces;
    // A single point has no segment, so the loop below would drop it; it is kept as a piece of one
    // point, which callers drawing lines skip.
    if (run.size() == 1) {
        if (r.holds(run[0])) pieces.push_back(run);
        return pieces;
    }
    std::vector<Px> cur;
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
        Px a = run[i], b = run[i + 1];
        const bool a_in = r.holds(a), b_in = r.holds(b);
        // Two inside points skip the clipping and keep their exact coordinates. A segment may
        // still cross the rectangle when both of its ends are outside, so only clip_segment can
        // reject it.
        if (!(a_in && b_in) && !clip_segment(a, b, r)) {
            // The move leaves the vector in an unspecified state, so it is cleared before being
            // filled again.
            if (!cur.empty()) pieces.push_back(std::move(cur)), cur.clear();
            continue;
        }
        // A new piece starts with the possibly clipped start point. When the previous segment
        // ended inside, that point is already the last one in cur and must not be added twice.
        if (cur.empty() || !a_in) {
            if (!cur.empty()) pieces.push_back(std::move(cur)), cur.clear();
            cur.push_back(a);
        }
        cur.push_back(b);
        // The line left the rectangle at b, so the piece ends here; if it comes back, the next
        // entry point begins another piece.
        if (!b_in) pieces.push_back(std::move(cur)), cur.clear();
    }
    if (!cur.empty()) pieces.push_back(std::move(cur));
    return pieces;
}

// Polygon clipping to a rectangle, one edge at a time.
std::vector<Px> clip_polygon(std::vector<Px> poly, const Rect& r) {
    // The usual case returns the points untouched; the tolerance of holds lets points on the
    // border pass here too. An empty polygon also returns at once.
    const bool all_in = std::all_of(poly.begin(), poly.end(), [&](Px p) { return r.holds(p); });
    if (all_in) return poly;
    // Each pass cuts against one border and hands its result to the next (Sutherland-Hodgman). The
    // result is always a single outline: a band that leaves and returns stays joined by edges
    // running along the border, which do not show because bands are filled without a stroke.
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
        auto inside = [&](Px p) {
            switch (edge) {
                case 0: return p.x >= r.left;
                case 1: return p.x <= r.right;
                case 2: return p.y >= r.top;
                default: return p.y <= r.bottom;
            }
        };
        // Called only for two points on opposite sides of the current border, so the divisor
        // cannot be zero.
        auto cross = [&](Px a, Px b) {
            double t = 0;
            switch (edge) {
                case 0: t = (r.left - a.x) / (b.x - a.x); break;
                case 1: t = (r.right - a.x) / (b.x - a.x); break;
                case 2: t = (r.top - a.y) / (b.y - a.y); break;
                default: t = (r.bottom - a.y) / (b.y - a.y); break;
            }
            return Px{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        };
        std::vector<Px> next;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Px cur = poly[i];
            // The predecessor of the first vertex is the last one, which closes the polygon.
            const Px prev = poly[(i + poly.size() - 1) % poly.size()];
            const bool cin = inside(cur), pin = inside(prev);
            // On the way in, the crossing point must come before the current vertex to keep the
            // outline in order; on the way out, only the crossing point is kept.
            if (cin) {
                if (!pin) next.push_back(cross(prev, cur));
                next.push_back(cur);
            } else if (pin) {
                next.push_back(cross(prev, cur));
            }
        }
        poly = std::move(next);
    }
    return poly;
}

std::string points_attr(const std::vector<Px>& pts) {
    std::string s;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) s += ' ';
        s += num(pts[i].x);
        s += ',';
        s += num(pts[i].y);
    }
    return s;
}

std::string escaped(std::string_view text) {
    std::string s;
    append_escaped(s, text);
    return s;
}

// Holds the state of one drawing. It keeps references to the plot, the options and the stream, so
// all three must outlive it.
class Painter {
public:
    Painter(const PlotFile& plot, const RenderOptions& options, std::ostream& out)
        : plot_(plot), options_(options), out_(out) {}

    void paint() {
        // Must come first: the picture size, the plot area and the axes that all later steps read
        // are set there.
        layout();
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width_) << "\" height=\"" << num(height_)
             << "\" viewBox=\"0 0 " << num(width_) << ' ' << num(height_)
             << "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
        out_ << "<title>" << escaped(options_.name) << "</title>\n";
        out_ << "<rect x=\"0\" y=\"0\" width=\"" << num(width_) << "\" height=\"" << num(height_)
             << "\" fill=\"white\"/>\n";
        axes();
        bands();
        curves();
        titles();
        out_ << "</svg>\n";
    }

private:
    // Sets the picture size, the plot area in pixels and both axes from the window, the limits and
    // the usable data.
    void layout() {
        Window w = plot_.window.value_or(Window{});
        // The window must lie on the page and be at least one unit wide and high; otherwise the
        // default replaces it as a whole. A NaN fails the comparisons and so also leads to the
        // default.
        const bool usable = w.x1 >= 0 && w.x2 <= kPageWidth && w.y1 >= 0 && w.y2 <= kPageHeight &&
                            w.x2 - w.x1 >= 1 && w.y2 - w.y1 >= 1;
        if (!usable) w = Window{};
        width_ = kPageWidth * kPxPerUnit;
        height_ = kPageHeight * kPxPerUnit;
        // Page y counts up from the bottom, so the upper edge y2 gives the smaller pixel value.
        // The default window gives left 120, right 720, top 600 - 510 = 90 and bottom 600 - 120 =
        // 480.
        area_ = {w.x1 * kPxPerUnit, w.x2 * kPxPerUnit, height_ - w.y2 * kPxPerUnit, height_ - w.y1 * kPxPerUnit};

        bool have = false;
        double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
        // Widens the data range by one point. The first point sets all four ends, so the initial
        // zeros never enter the range.
        auto take = [&](double x, double y) {
            if (!have) {
                xlo = xhi = x;
                ylo = yhi = y;
                have = true;
            }
            xlo = std::min(xlo, x), xhi = std::max(xhi, x);
            ylo = std::min(ylo, y), yhi = std::max(yhi, y);
        };
        for (const Curve& c : plot_.curves)
            for (const Point& p : c.points)
                if (p.ok) take(p.x, p.y);
        // Both edges of the band count, not just the mean, so an axis chosen from the data has
        // room for the whole band.
        for (const Band& b : plot_.bands)
            for (const BandPoint& p : b.points)
                if (p.ok) take(p.x, p.mean - p.err), take(p.x, p.mean + p.err);
        have_data_ = have;
        // The data range is passed even when limits are given, because make_axis falls back to it
        // when the limits are not usable.
        xaxis_ = make_axis(plot_.xlimits, have, xlo, xhi);
        yaxis_ = make_axis(plot_.ylimits, have, ylo, yhi);
    }

    // Linear map from data to pixels, with y flipped. With an x axis from 0 to 50 and the default
    // window, x = 25 lands at 120 + 0.5 * 600 = 420. Values beyond the axis range land outside the
    // plot area, so callers drawing data must clip or test the result.
    Px to_px(double x, double y) const {
        return {area_.left + (x - xaxis_.lo) / (xaxis_.hi - xaxis_.lo) * (area_.right - area_.left),
                area_.bottom - (y - yaxis_.lo) / (yaxis_.hi - yaxis_.lo) * (area_.bottom - area_.top)};
    }

    void axes() {
        const Rect& a = area_;
        out_ << "<g id=\"axes\" font-size=\"13\" fill=\"#222222\">\n";
        // Light grid at the ticks, then the zero line, then the frame on top.
        for (double v : xaxis_.ticks) {
            // The two coordinates are mapped independently, so the 0 passed for the other one has
            // no effect.
            const double x = to_px(v, 0).x;
            out_ << "<line class=\"grid\" x1=\"" << num(x) << "\" y1=\"" << num(a.top) << "\" x2=\"" << num(x)
                 << "\" y2=\"" << num(a.bottom) << "\" stroke=\"#e4e4e4\" stroke-width=\"1\"/>\n";
        }
        for (double v : yaxis_.ticks) {
            const double y = to_px(0, v).y;
            out_ << "<line class=\"grid\" x1=\"" << num(a.left) << "\" y1=\"" << num(y) << "\" x2=\"" << num(a.right)
                 << "\" y2=\"" << num(y) << "\" stroke=\"#e4e4e4\" stroke-width=\"1\"/>\n";
        }
        // Only drawn when zero lies strictly inside the range; at either end the line would
        // coincide with the frame.
        if (yaxis_.lo < 0 && yaxis_.hi > 0) {
            const double y = to_px(0, 0).y;
            out_ << "<line class=\"zero\" x1=\"" << num(a.left) << "\" y1=\"" << num(y) << "\" x2=\"" << num(a.right)
                 << "\" y2=\"" << num(y) << "\" stroke=\"#999999\" stroke-width=\"1\" stroke-dasharray=\"4,3\"/>\n";
        }
        out_ << "<rect class=\"frame\" x=\"" << num(a.left) << "\" y=\"" << num(a.top) << "\" width=\""
             << num(a.right - a.left) << "\" height=\"" << num(a.bottom - a.top)
             << "\" fill=\"none\" stroke=\"#222222\" stroke-width=\"1.2\"/>\n";
        constexpr double tick = 7;
        for (std::size_t i = 0; i < xaxis_.ticks.size(); ++i) {
            const double x = to_px(xaxis_.ticks[i], 0).x;
            out_ << "<line x1=\"" << num(x) << "\" y1=\"" << num(a.bottom) << "\" x2=\"" << num(x) << "\" y2=\""
                 << num(a.bottom - tick) << "\" stroke=\"#222222\"/>\n";
            out_ << "<line x1=\"" << num(x) << "\" y1=\"" << num(a.top) << "\" x2=\"" << num(x) << "\" y2=\""
                 << num(a.top + tick) << "\" stroke=\"#222222\"/>\n";
            // The labels are parallel to the ticks: make_axis adds one of each per step, so the
            // same index serves both.
            out_ << "<text class=\"xtick\" x=\"" << num(x) << "\" y=\"" << num(a.bottom + 18)
                 << "\" text-anchor=\"middle\">" << escaped(xaxis_.labels[i]) << "</text>\n";
        }
        for (std::size_t i = 0; i < yaxis_.ticks.size(); ++i) {
            const double y = to_px(0, yaxis_.ticks[i]).y;
            out_ << "<line x1=\"" << num(a.left) << "\" y1=\"" << num(y) << "\" x2=\"" << num(a.left + tick)
                 << "\" y2=\"" << num(y) << "\" stroke=\"#222222\"/>\n";
            out_ << "<line x1=\"" << num(a.right) << "\" y1=\"" << num(y) << "\" x2=\"" << num(a.right - tick)
                 << "\" y2=\"" << num(y) << "\" stroke=\"#222222\"/>\n";
            // The y of SVG text is its baseline, so a shift of 4.5 pixels downwards roughly
            // centres the label on its tick.
            out_ << "<text class=\"ytick\" x=\"" << num(a.left - 8) << "\" y=\"" << num(y + 4.5)
                 << "\" text-anchor=\"end\">" << escaped(yaxis_.labels[i]) << "</text>\n";
        }
        // Set when neither a curve nor a band has a usable point. The message tells a file without
        // data lines from one whose lines gave no usable point.
        if (!have_data_) {
            out_ << "<text class=\"nodata\" x=\"" << num((a.left + a.right) / 2) << "\" y=\""
                 << num((a.top + a.bottom) / 2) << "\" text-anchor=\"middle\" font-size=\"18\" fill=\"#888888\">";
            if (plot_.data_lines == 0) {
                out_ << "no data";
            } else {
                out_ << "no usable data: " << plot_.data_lines << " data line" << (plot_.data_lines > 1 ? "s" : "")
                     << " without finite values";
            }
            out_ << "</text>\n";
        }
        out_ << "</g>\n";
    }

    // Runs of usable points, split at the unusable ones.
    template <class P, class F>
    static std::vector<std::vector<Px>> runs(const std::vector<P>& points, F map) {
        // Starts with one empty run to append to. Several unusable points in a row open only one
        // new run, and an empty run at the end is dropped, so no returned run is empty: good, bad,
        // bad, good, bad gives two runs of one point each.
        std::vector<std::vector<Px>> out(1);
        for (const P& p : points) {
            if (p.ok) {
                out.back().push_back(map(p));
            } else if (!out.back().empty()) {
                out.emplace_back();
            }
        }
        if (out.back().empty()) out.pop_back();
        return out;
    }

    void bands() {
        if (plot_.bands.empty()) return;
        out_ << "<g id=\"bands\">\n";
        std::vector<std::pair<std::string, const char*>> legend;
        for (std::size_t k = 0; k < plot_.bands.size(); ++k) {
            const Band& b = plot_.bands[k];
            // A known partial fixes the colour by its number, so it keeps the same colour whatever
            // the order of the blocks; other blocks go by their position in the file.
            const std::size_t slot = b.partial > 0 ? static_cast<std::size_t>(b.partial - 1) : k;
            const char* colour = kPalette[slot % kPalette.size()];
            const std::string name =
                b.partial > 0 ? "partial " + std::to_string(b.partial) : "block " + std::to_string(k + 1);
            // Several blocks of the same partial share one legend entry, which matches them
            // because the colour follows from the same number.
            if (std::none_of(legend.begin(), legend.end(), [&](const auto& e) { return e.first == name; }))
                legend.emplace_back(name, colour);
            out_ << "<g class=\"band-block\" data-partial=\"" << b.partial << "\">\n";
            // Where a run splits depends only on ok, not on the mapped values, so upper and lower
            // have the same number of runs with the same lengths, and upper[r] pairs with
            // lower[r].
            const auto upper = runs(b.points, [&](const BandPoint& p) { return to_px(p.x, p.mean + p.err); });
            const auto lower = runs(b.points, [&](const BandPoint& p) { return to_px(p.x, p.mean - p.err); });
            for (std::size_t r = 0; r < upper.size(); ++r) {
                std::vector<Px> poly = upper[r];
                // The lower edge is appended backwards so that the outline goes out along the top
                // and returns along the bottom; in forward order the polygon would cross itself.
                poly.insert(poly.end(), lower[r].rbegin(), lower[r].rend());
                poly = clip_polygon(std::move(poly), area_);
                // A run of a single point gives only two vertices, and a band outside the plot
                // area gives none.
                if (poly.size() < 3) continue;
                out_ << "<polygon class=\"band\" points=\"" << points_attr(poly) << "\" fill=\"" << colour
                     << "\" fill-opacity=\"0.25\" stroke=\"none\"/>\n";
            }
            // The mean is written after the filled polygons of its block and therefore lies on top
            // of them.
            for (const auto& run : runs(b.points, [&](const BandPoint& p) { return to_px(p.x, p.mean); })) {
                for (const auto& piece : clip_polyline(run, area_)) {
                    if (piece.size() < 2) continue;
                    out_ << "<polyline class=\"mean\" points=\"" << points_attr(piece) << "\" fill=\"none\" stroke=\""
                         << colour << "\" stroke-width=\"1.6\"/>\n";
                }
            }
            out_ << "</g>\n";
        }
        // Legend in the top right corner of the plot area.
        for (std::size_t i = 0; i < legend.size(); ++i) {
            // Entries are 20 pixels apart; with the default window the first box is at (600, 104)
            // and the second at (600, 124).
            const double x = area_.right - 120, y = area_.top + 14 + 20 * static_cast<double>(i);
            out_ << "<rect x=\"" << num(x) << "\" y=\"" << num(y) << "\" width=\"22\" height=\"12\" fill=\""
                 << legend[i].second << "\" fill-opacity=\"0.25\" stroke=\"" << legend[i].second << "\"/>\n";
            out_ << "<text class=\"legend\" x=\"" << num(x + 30) << "\" y=\"" << num(y + 11)
                 << "\" font-size=\"13\" fill=\"#222222\">" << escaped(legend[i].first) << "</text>\n";
        }
        out_ << "</g>\n";
    }

    void curves() {
        if (plot_.curves.empty()) return;
        auto usable = [](const Curve& c) {
            return std::count_if(c.points.begin(), c.points.end(), [](const Point& p) { return p.ok; });
        };
        int drawn = 0;
        // The number of drawn curves must be known before the first one is written, since it
        // decides the style of them all. Curves with fewer than two usable points do not count.
        for (const Curve& c : plot_.curves)
            if (usable(c) > 1) ++drawn;
        const bool many = drawn > kManyCurves;
        out_ << "<g id=\"curves\">\n";
        std::size_t slot = 0;
        for (const Curve& c : plot_.curves) {
            const char* colour = kLoneColour;
            // The slot advances only for curves that take a palette colour, so single points
            // between them do not use colours up.
            if (usable(c) > 1) colour = many ? kPalette[0] : kPalette[slot++ % kPalette.size()];
            const auto pxruns = runs(c.points, [&](const Point& p) { return to_px(p.x, p.y); });
            if (c.line) {
                for (const auto& run : pxruns) {
                    for (const auto& piece : clip_polyline(run, area_)) {
                        // A lone point cannot form a line; it shows only if the curve is also
                        // drawn with symbols.
                        if (piece.size() < 2) continue;
                        out_ << "<polyline class=\"curve\" points=\"" << points_attr(piece)
                             << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << (many ? "1" : "1.6")
                             << '"' << (many ? " stroke-opacity=\"0.35\"" : "") << "/>\n";
                    }
                }
            }
            if (c.symbols) {
                // The group sets an outline without fill; the solid symbols override the fill on
                // their own element.
                out_ << "<g class=\"symbols\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\">\n";
                for (const auto& run : pxruns)
                    for (const Px& p : run)
                        if (area_.holds(p)) symbol(c.symbol, c.symbol_size, p, colour);
                out_ << "</g>\n";
            }
        }
        out_ << "</g>\n";
    }

    // Draws one symbol centred on p. The radius is four pixels per unit of size, 3.2 for the
    // default 0.8, held between 1 and 20 pixels.
    void symbol(int number, double size, Px p, const char* colour) {
        const double r = std::clamp(size * kSymbolPxPerSize, 1.0, 20.0);
        const std::string x = num(p.x), y = num(p.y);
        auto path = [&](const std::string& d) { out_ << "<path class=\"symbol\" d=\"" << d << "\"/>\n"; };
        // A path command letter and its point, built by appending (GCC 12 at -O3
        // raises a false -Wrestrict warning for "M" + std::string).
        auto at = [&](char command, double dx, double dy) {
            std::string s(1, command);
            s += num(p.x + dx);
            s += ',';
            s += num(p.y + dy);
            return s;
        };
        // Only the last digit chooses the shape, so 12 draws as 2. The second modulo is needed
        // because the remainder of a negative number is negative in C++: -3 gives -3 + 10 = 7.
        switch (((number % 10) + 10) % 10) {
            case 0:
                out_ << "<circle class=\"symbol\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << num(r * 0.5)
                     << "\" fill=\"" << colour << "\"/>\n";
                break;
            case 1:
                out_ << "<rect class=\"symbol\" x=\"" << num(p.x - r) << "\" y=\"" << num(p.y - r) << "\" width=\""
                     << num(2 * r) << "\" height=\"" << num(2 * r) << "\"/>\n";
                break;
            // Since y grows downwards, an offset of -r is the top: this triangle points up, and
            // that of case 8 points down.
            case 3: path(at('M', 0, -r) + " " + at('L', r, r * 0.8) + " " + at('L', -r, r * 0.8) + " Z"); break;
            case 4: path(at('M', 0, -r) + " " + at('L', r, 0) + " " + at('L', 0, r) + " " + at('L', -r, 0) + " Z"); break;
            case 5: path(at('M', -r, -r) + " " + at('L', r, r) + " " + at('M', -r, r) + " " + at('L', r, -r)); break;
            case 6: path(at('M', -r, 0) + " " + at('L', r, 0) + " " + at('M', 0, -r) + " " + at('L', 0, r)); break;
            // Three strokes through the centre, 60 degrees apart; 0.5 and 0.87 are the cosine and
            // sine of 60 degrees, rounded.
            case 7:
                path(at('M', -r, 0) + " " + at('L', r, 0) + " " + at('M', -r * 0.5, -r * 0.87) + " " + at('L', r * 0.5, r * 0.87) +
                     " " + at('M', -r * 0.5, r * 0.87) + " " + at('L', r * 0.5, -r * 0.87));
                break;
            case 8: path(at('M', 0, r) + " " + at('L', r, -r * 0.8) + " " + at('L', -r, -r * 0.8) + " Z"); break;
            case 9:
                out_ << "<circle class=\"symbol\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << num(r) << "\" fill=\""
                     << colour << "\"/>\n";
                break;
            default:  // 2 and anything else: an open circle
                out_ << "<circle class=\"symbol\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << num(r) << "\"/>\n";
                break;
        }
    }

    void titles() {
        out_ << "<g id=\"titles\" fill=\"#111111\">\n";
        const double cx = (area_.left + area_.right) / 2, cy = (area_.top + area_.bottom) / 2;
        // The heading and axis labels from the options stand in only when the plot has no title of
        // its own; a single title is enough to suppress all three.
        if (plot_.titles.empty()) {
            const std::string& heading = options_.heading.empty() ? options_.name : options_.heading;
            if (!heading.empty()) text(area_.left, area_.top - 14, 0, 16, "start", heading, "heading");
            if (!options_.xlabel.empty())
                text(cx, area_.bottom + 48, 0, 17, "middle", options_.xlabel, "xlabel");
            if (!options_.ylabel.empty()) text(area_.left - 58, cy, 90, 17, "middle", options_.ylabel, "ylabel");
        }
        for (const Title& t : plot_.titles) {
            const std::string label = clean_label(t.text, t.case_text);
            const double size = std::clamp(t.size * kTitlePxPerSize, 6.0, 60.0);
            switch (t.place) {
                case Placement::at: {
                    // A position off the page is pulled to its edge, so the anchor of the text
                    // always lies within the picture.
                    const double x = std::clamp(t.x, 0.0, kPageWidth) * kPxPerUnit;
                    const double y = height_ - std::clamp(t.y, 0.0, kPageHeight) * kPxPerUnit;
                    // Full turns are removed, so 450 degrees becomes 90; the sign is kept.
                    text(x, y, std::fmod(t.angle, 360.0), size, "start", label, "title");
                    break;
                }
                // The y given is the baseline, so the font size is added to keep large text from
                // growing up into the tick labels.
                case Placement::bottom: text(cx, area_.bottom + 30 + size, 0, size, "middle", label, "title"); break;
                case Placement::top: text(cx, area_.top - 12, 0, size, "middle", label, "title"); break;
                case Placement::left: text(area_.left - 58, cy, 90, size, "middle", label, "title"); break;
                case Placement::right: text(area_.right + 24, cy, -90, size, "middle", label, "title"); break;
            }
        }
        out_ << "</g>\n";
    }

    void text(double x, double y, double angle, double size, const char* anchor, const std::string& s,
              const char* cls) {
        out_ << "<text class=\"" << cls << "\" x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\""
             << num(size) << "\" text-anchor=\"" << anchor << '"';
        // Angles here count anticlockwise while SVG rotates clockwise, hence the minus sign: 90
        // makes the text read upwards. The rotation is about the anchor point, which therefore
        // stays in place.
        if (angle != 0) out_ << " transform=\"rotate(" << num(-angle) << ' ' << num(x) << ' ' << num(y) << ")\"";
        out_ << '>' << escaped(s) << "</text>\n";
    }

    const PlotFile& plot_;
    const RenderOptions& options_;
    std::ostream& out_;
    double width_ = 0, height_ = 0;
    // In pixels, like the sizes above; filled by layout, as are the axes and the flag below.
    Rect area_;
    Axis xaxis_, yaxis_;
    bool have_data_ = false;
};

}  // namespace

// Builds one axis from the given limits if they are usable, otherwise from the data, otherwise
// from 0 to 1. Given limits are kept exactly, while a range taken from data is widened to whole
// steps: data from 3 to 47 has a raw step of 8.8, rounded to 10, and gives an axis from 0 to 50.
Axis make_axis(const std::optional<Range>& limits, bool have_data, double data_lo, double data_hi) {
    Axis a;
    bool fixed = false;
    if (limits && std::isfinite(limits->lo) && std::isfinite(limits->hi) && limits->hi > limits->lo) {
        const double maxabs = std::max(std::fabs(limits->lo), std::fabs(limits->hi));
        // Limits closer together than a billionth of their magnitude are treated as not given,
        // since ticks that close would be hard to tell apart in double precision.
        if (limits->hi - limits->lo > 1e-9 * maxabs) {
            a.lo = limits->lo;
            a.hi = limits->hi;
            fixed = true;
        }
    }
    if (!fixed) {
        double lo = 0, hi = 1;
        if (have_data) {
            lo = data_lo;
            hi = data_hi;
            // A flat or nearly flat range is opened up around its value.
            const double maxabs = std::max(std::fabs(lo), std::fabs(hi));
            const double min_span = maxabs > 0 ? 1e-6 * maxabs : 1.0;
            if (hi - lo < min_span) {
                // Halving before adding keeps the sum from overflowing. Data that is flat at 5
                // opens to 4.5 and 5.5, which rounds outwards to an axis from 4.4 to 5.6.
                const double mid = lo / 2 + hi / 2;
                const double half = maxabs > 0 ? 0.1 * maxabs : 1.0;
                lo = mid - half;
                hi = mid + half;
            }
        }
        const double step = nice_step((hi - lo) / 5);
        // The tolerance keeps an end that already lies on a step, apart from rounding, from being
        // pushed out by a whole extra step.
        a.lo = std::floor(lo / step + 1e-9) * step;
        a.hi = std::ceil(hi / step - 1e-9) * step;
        // Rounding the ends must never cut the data off.
        if (a.lo > lo) a.lo -= step;
        if (a.hi < hi) a.hi += step;
    }
    // Computed again, because rounding may have widened the range and given limits have no step
    // yet. For the axis from 4.4 to 5.6 the step becomes 0.5, with ticks at 4.5, 5 and 5.5.
    a.step = nice_step((a.hi - a.lo) / 5);
    // Ticks are whole multiples of the step inside the range, so they need not fall on the ends:
    // limits 0.5 and 10.2 give step 2 and ticks from 2 to 10.
    const double first = std::ceil(a.lo / a.step - 1e-9);
    const double last = std::floor(a.hi / a.step + 1e-9);
    const double maxabs = std::max(std::fabs(a.lo), std::fabs(a.hi));
    for (double k = first; k <= last; k += 1) {
        // Multiplying instead of adding the step repeatedly keeps rounding errors from building
        // up, and a tick at zero comes out as exactly zero, which tick_label tests for.
        const double v = k * a.step;
        a.ticks.push_back(v);
        a.labels.push_back(tick_label(v, a.step, maxabs));
    }
    return a;
}

// Appends text to out in a form valid for both XML text and quoted attributes. Bytes that cannot
// be kept become '?', so bad input never stops the output.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                // Control characters other than tab are replaced, line breaks included, so a label
                // stays on one line.
                default: out += (c >= 0x20 || c == '\t') ? static_cast<char>(c) : '?'; break;
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: keep it only when it is valid and XML allows it.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // The lead byte gives the length and the first bits of the code point. A stray
        // continuation byte matches none of these, leaves len at 0 and is rejected.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07u;
        // The length check comes before the loop, so a sequence cut off at the end of the text is
        // not read past its end.
        bool good = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; good && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) good = false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if (good) {
            // Smallest code point for each length, which rejects overlong forms: C0 AF decodes to
            // 2F, below 80 hexadecimal. Surrogates, FFFE and FFFF are excluded because XML does
            // not allow them.
            const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            good = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE &&
                   cp != 0xFFFF;
        }
        if (good) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += '?';
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still found; C0 AF thus gives two question marks.
            ++i;
        }
    }
}

// The painter lives only for this call, so its references to the arguments stay valid throughout.
void write_svg(const PlotFile& plot, const RenderOptions& options, std::ostream& out) {
    Painter(plot, options, out).paint();
}

}  // namespace plot2svg
