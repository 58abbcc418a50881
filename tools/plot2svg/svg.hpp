// Drawing of a plot model as a standalone SVG picture.
//
// The page is 13 x 10 units (the units of SET WINDOW and of TITLE positions)
// at 60 pixels per unit; the plot area is the SET WINDOW rectangle (X 2 12,
// Y 2 8.5 when the file sets none). Axes run over SET LIMITS when given and
// otherwise over the data range widened to whole tick steps, so that every
// usable point, and every band edge, lies inside. Everything written is a
// function of the file alone: the same file gives the same bytes.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plot2svg/plotfile.hpp"

namespace plot2svg {

struct RenderOptions {
    std::string name;     // the SVG title; also the heading when `heading` is empty
    // Used only when the file has no TITLE of its own:
    std::string heading;  // line above the plot area
    std::string xlabel;   // below the x axis
    std::string ylabel;   // left of the y axis, turned upwards
};

struct Axis {
    double lo = 0;
    double hi = 1;
    double step = 0.2;
    std::vector<double> ticks;
    std::vector<std::string> labels;
};

// Axis over the limits when they are usable, else over [data_lo, data_hi]
// widened to whole steps (when have_data), else over 0 to 1.
Axis make_axis(const std::optional<Range>& limits, bool have_data, double data_lo, double data_hi);

// Appends the text escaped for XML character data and attribute values;
// bytes that are not valid UTF-8, and characters XML does not allow, become '?'.
void append_escaped(std::string& out, std::string_view text);

void write_svg(const PlotFile& plot, const RenderOptions& options, std::ostream& out);

}  // namespace plot2svg
