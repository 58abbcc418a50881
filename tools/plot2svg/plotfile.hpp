// Reading of plot command files into a drawing model.
//
// A plot command file holds one command or one data point per line. Data
// lines are free-format numbers (x y, or the columns named by SET ORDER);
// command lines are words (SET, TITLE, CASE, JOIN, PLOT) in either case,
// with numbers and quoted texts. Lines starting with '#' are comments, except
// that "# ... partial igr = N" names the partial of the next band block.
//
// How points become curves:
// - data lines collect points into the current set;
// - JOIN marks the current set to be drawn as a line, PLOT as symbols of the
//   symbol chosen by the last SET SYMBOL; a JOIN or PLOT that follows another
//   one with no data line in between acts on the same set (so "PLOT" then
//   "JOIN" draws symbols joined by a line);
// - the first data line after a JOIN or PLOT starts a new set;
// - points still collected at the end of the file (or before a SET ORDER)
//   are drawn as a line;
// - after "SET ORDER X Y DY" every data line is x, mean, error: the lines up
//   to the next SET ORDER, JOIN, PLOT or the end of the file form one band
//   block (mean curve with a band of mean plus or minus the error).
//
// No input makes the reader fail: unknown commands are ignored, and a data
// line whose values do not read (asterisks, NaN, text, missing column) gives
// a point marked unusable, which the picture leaves out as a gap.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plot2svg {

struct Point {
    double x = 0;
    double y = 0;
    bool ok = false;  // false: a value did not read or is not finite
};

struct Curve {
    std::vector<Point> points;
    bool line = false;     // drawn as a polyline
    bool symbols = false;  // drawn as symbols
    int symbol = 0;        // symbol number of SET SYMBOL (0 when none was set)
    double symbol_size = 0.8;
};

struct BandPoint {
    double x = 0;
    double mean = 0;
    double err = 0;  // half-width of the band, not negative
    bool ok = false;
};

struct Band {
    std::vector<BandPoint> points;
    int partial = 0;  // from the "partial igr = N" comment; 0 when none was given
};

enum class Placement { at, bottom, top, left, right };

struct Title {
    Placement place = Placement::at;
    double x = 0;  // page position (at), in the units of SET WINDOW
    double y = 0;
    double angle = 0;  // degrees, anticlockwise
    double size = 2.5;
    std::string text;       // as written between the quotes
    std::string case_text;  // from the CASE line that follows, if any
};

struct Range {
    double lo = 0;
    double hi = 1;
};

struct Window {
    double x1 = 2, x2 = 12, y1 = 2, y2 = 8.5;
};

struct PlotFile {
    std::vector<Curve> curves;
    std::vector<Band> bands;
    std::vector<Title> titles;
    std::optional<Range> xlimits;
    std::optional<Range> ylimits;
    std::optional<Window> window;
    int data_lines = 0;  // every data line, usable or not
    int bad_lines = 0;   // data lines that gave an unusable point
};

PlotFile parse_plot(std::string_view text);

// Reads one number of a data line: the free-format forms of real numbers.
// Asterisk fields, NaN and infinities, and magnitudes above 1e30 (which no
// sensible plot holds) give false.
bool read_value(std::string_view token, double& value);

// True when the token opens a data line: a number, an asterisk field, or a
// NaN or infinity as a formatted write prints them.
bool looks_numeric(std::string_view token);

}  // namespace plot2svg
