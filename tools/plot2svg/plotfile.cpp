/*
 * Parses plot commands line by line into curves, bands, titles, limits and a window. Data lines
 * collect points in an open curve or band, which JOIN, PLOT, SET ORDER or the end of the text then
 * closes. SET lines change state that applies to what follows, so the order of the lines matters.
 * Unusable data values do not stop the parsing: the point is kept, marked as not ok, and counted.
 */
#include "tools/plot2svg/plotfile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

#include "textio/reader.hpp"

namespace plot2svg {
namespace {

// Values beyond this magnitude are taken as unusable: no plot of these
// programs holds them, and they would only squash the rest of the picture.
constexpr double kLargestValue = 1e30;
// Partial numbers outside 1 to this limit are ignored, leaving the previous one in force.
constexpr int kLargestPartial = 1000000;

// Counting the carriage return as a separator keeps it out of the last token of files with CRLF
// line ends.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of separators count as one, so "1,,2" gives two tokens, not an empty column between them.
// The tokens are views into the line and are valid only as long as its text.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores the case of the token only; the word must be given in capitals. Abbreviations do not
// match.
bool same_word(std::string_view token, std::string_view word) {
    if (token.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(token[i]) != word[i]) return false;
    }
    return true;
}

bool is_nan_or_inf(std::string_view token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
    return same_word(token, "NAN") || same_word(token, "INF") || same_word(token, "INFINITY");
}

// Fortran fills a field with asterisks when a number does not fit its width; such a token still
// marks a data line.
bool is_asterisks(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c == '*'; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text between the first and the last double quote of the line (the rest
// of the line when there is a single quote), and the part before it.
std::pair<std::string_view, std::string_view> split_quoted(std::string_view line) {
    // Searching from both ends keeps quotes inside a title as part of its text. Nothing is
    // trimmed, so the characters of a TITLE and its CASE line keep matching positions.
    const std::size_t first = line.find('"');
    if (first == std::string_view::npos) return {line, {}};
    const std::size_t last = line.rfind('"');
    const std::string_view head = line.substr(0, first);
    if (last == first) return {head, line.substr(first + 1)};
    return {head, line.substr(first + 1, last - first - 1)};
}

// Leaves the range untouched on failure. A reversed pair is put in order, 10 0 becoming 0 to 10,
// and an equal pair is refused because it spans no length.
bool read_pair(const std::vector<std::string_view>& tokens, std::size_t at, Range& range) {
    if (at + 1 >= tokens.size()) return false;
    double a = 0, b = 0;
    if (!read_value(tokens[at], a) || !read_value(tokens[at + 1], b)) return false;
    if (a == b) return false;
    if (a > b) std::swap(a, b);
    range = {a, b};
    return true;
}

// State machine over the lines of one plot. Points go to set_ or, while the column order includes
// DY, to band_; finished ones move to out_. One object serves one run, since the result is moved
// out at the end.
class Parser {
public:
    PlotFile run(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            line(text.substr(pos, end - pos));
            pos = end + 1;
        }
        // The last curve or band may have no command after it, so it is closed here or it would be
        // lost.
        finish_set();
        finish_band();
        return std::move(out_);
    }

private:
    // The first token decides the kind of line. Comments and titles get the raw line, because
    // splitting would lose the spacing inside quotes.
    void line(std::string_view raw) {
        const auto tokens = split(raw);
        if (tokens.empty()) return;
        const std::string_view first = tokens[0];
        if (first[0] == '#' || first[0] == '!') {
            comment(raw);
        } else if (looks_numeric(first)) {
            data(tokens);
        } else if (same_word(first, "JOIN") || same_word(first, "PLOT")) {
            draw(same_word(first, "JOIN"));
        } else if (same_word(first, "SET") && tokens.size() > 1) {
            set(tokens);
        } else if (same_word(first, "TITLE")) {
            title(raw);
        } else if (same_word(first, "CASE")) {
            // Belongs to the latest title; a second CASE line replaces the first, and one before
            // any title is ignored.
            if (!out_.titles.empty()) out_.titles.back().case_text = std::string(split_quoted(raw).second);
        }
        // Anything else (SET FONT, SET MODE, NEWFRAME, unknown words) does
        // not change the picture.
    }

    // Remembers the partial number for bands opened later. It must come after SET ORDER, which
    // resets it to 0.
    void comment(std::string_view raw) {
        // "# binary system: partial igr = N"
        const std::size_t key = raw.find("igr");
        if (key == std::string_view::npos) return;
        const std::size_t eq = raw.find('=', key);
        if (eq == std::string_view::npos) return;
        const auto tokens = split(raw.substr(eq + 1));
        if (tokens.empty()) return;
        int value = 0;
        const auto [ptr, ec] = std::from_chars(tokens[0].data(), tokens[0].data() + tokens[0].size(), value);
        // The number must fill the token, so "3a" is refused instead of being read as 3.
        if (ec != std::errc() || ptr != tokens[0].data() + tokens[0].size()) return;
        if (value < 1 || value > kLargestPartial) return;
        pending_partial_ = value;
        if (band_open_ && band_.points.empty()) band_.partial = value;
    }

    // Adds one point, picking its values by the current columns. With the order X Y DY, "1.5 0.98
    // -0.02" gives x 1.5, mean 0.98 and error 0.02; with asterisks for the mean, the point is
    // stored as not ok and bad_lines goes up by one.
    void data(const std::vector<std::string_view>& tokens) {
        ++out_.data_lines;
        if (band_mode_) {
            if (!band_open_) {
                band_ = Band{};
                band_.partial = pending_partial_;
                band_open_ = true;
            }
            BandPoint p;
            double dy = 0;
            p.ok = value_at(tokens, xcol_, p.x) && value_at(tokens, ycol_, p.mean) && value_at(tokens, dycol_, dy);
            p.err = std::fabs(dy);
            if (!p.ok) ++out_.bad_lines;
            band_.points.push_back(p);
            return;
        }
        // A drawn curve is closed only when the next point arrives, so that JOIN followed by PLOT
        // gives one curve with both line and symbols.
        if (set_drawn_) finish_set();
        Point p;
        p.ok = value_at(tokens, xcol_, p.x) && value_at(tokens, ycol_, p.y);
        if (!p.ok) ++out_.bad_lines;
        set_.points.push_back(p);
    }

    static bool value_at(const std::vector<std::string_view>& tokens, std::size_t col, double& v) {
        return col < tokens.size() && read_value(tokens[col], v);
    }

    // For a band either command just ends it, and the next data line opens a new one. For a curve
    // the symbol and its size are copied now, so a later SET SYMBOL does not alter it.
    void draw(bool join) {
        if (band_mode_) {
            finish_band();
            return;
        }
        if (join) {
            set_.line = true;
        } else {
            set_.symbols = true;
            set_.symbol = symbol_;
            set_.symbol_size = symbol_size_;
        }
        set_drawn_ = true;
    }

    void set(const std::vector<std::string_view>& tokens) {
        const std::string_view what = tokens[1];
        if (same_word(what, "LIMITS")) {
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                Range r;
                if (same_word(tokens[i], "X") && read_pair(tokens, i + 1, r)) out_.xlimits = r;
                if (same_word(tokens[i], "Y") && read_pair(tokens, i + 1, r)) out_.ylimits = r;
            }
        } else if (same_word(what, "WINDOW")) {
            // Starts from the window set earlier, if there is one, so that a line giving only X
            // keeps the Y range.
            Window w = out_.window.value_or(Window{});
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                Range r;
                if (same_word(tokens[i], "X") && read_pair(tokens, i + 1, r)) w.x1 = r.lo, w.x2 = r.hi;
                if (same_word(tokens[i], "Y") && read_pair(tokens, i + 1, r)) w.y1 = r.lo, w.y2 = r.hi;
            }
            out_.window = w;
        } else if (same_word(what, "SYMBOL")) {
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                double v = 0;
                if (same_word(tokens[i], "SIZE")) {
                    if (i + 1 < tokens.size() && read_value(tokens[i + 1], v) && v > 0) symbol_size_ = v;
                    // Steps over the size value even when it is unusable.
                    ++i;
                } else if (i == 2 && is_digit(tokens[i][0])) {
                    int n = 0;
                    // Reads the leading digits only, so "9O" selects symbol 9.
                    std::from_chars(tokens[i].data(), tokens[i].data() + tokens[i].size(), n);
                    symbol_ = n;
                }
            }
        } else if (same_word(what, "ORDER")) {
            // Points collected so far were read with the old columns, so they are closed before
            // the order changes.
            finish_set();
            finish_band();
            pending_partial_ = 0;
            std::size_t x = 99, y = 99, dy = 99;
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                // The place of a word after ORDER is the column it names: in "SET ORDER X DUMMY
                // Y", X is column 0 and Y column 2. The value 99 stands for a column not named.
                if (same_word(tokens[i], "X")) x = i - 2;
                if (same_word(tokens[i], "Y")) y = i - 2;
                if (same_word(tokens[i], "DY")) dy = i - 2;
            }
            // Without both X and Y the order falls back to columns 0 and 1, and a DY is dropped,
            // which ends band mode.
            if (x == 99 || y == 99) {
                x = 0;
                y = 1;
                dy = 99;
            }
            xcol_ = x;
            ycol_ = y;
            dycol_ = dy;
            band_mode_ = dy != 99;
        }
    }

    // Reads the placement and style from the words before the quoted text. A side word takes
    // precedence over a pair of numbers, and the last side word wins; with neither, the title goes
    // to the top.
    void title(std::string_view raw) {
        const auto [head, text] = split_quoted(raw);
        const auto tokens = split(head);
        Title t;
        t.text = std::string(text);
        double pos[2] = {0, 0};
        int npos = 0;
        bool placed = false;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            double v = 0;
            if (same_word(tokens[i], "SIZE") || same_word(tokens[i], "ANGLE")) {
                if (i + 1 < tokens.size() && read_value(tokens[i + 1], v)) {
                    if (same_word(tokens[i], "SIZE")) {
                        if (v > 0) t.size = v;
                    } else {
                        t.angle = v;
                    }
                }
                // Skips the argument, which would otherwise be taken for a coordinate of the
                // position.
                ++i;
            } else if (same_word(tokens[i], "BOTTOM")) {
                t.place = Placement::bottom, placed = true;
            } else if (same_word(tokens[i], "TOP")) {
                t.place = Placement::top, placed = true;
            } else if (same_word(tokens[i], "LEFT")) {
                t.place = Placement::left, placed = true;
            } else if (same_word(tokens[i], "RIGHT")) {
                t.place = Placement::right, placed = true;
            } else if (npos < 2 && read_value(tokens[i], v)) {
                pos[npos++] = v;
            }
        }
        if (!placed) {
            // A single number is no position, so such a title goes to the top as well.
            if (npos == 2) {
                t.place = Placement::at;
                t.x = pos[0];
                t.y = pos[1];
            } else {
                t.place = Placement::top;
            }
        }
        out_.titles.push_back(std::move(t));
    }

    // A set that was never drawn gets a line, so its points still show. An empty set is dropped
    // with its flags, so a JOIN before any data has no effect on the next curve.
    void finish_set() {
        if (!set_.points.empty()) {
            if (!set_.line && !set_.symbols) set_.line = true;
            out_.curves.push_back(std::move(set_));
        }
        set_ = Curve{};
        set_drawn_ = false;
    }

    void finish_band() {
        if (band_open_ && !band_.points.empty()) out_.bands.push_back(std::move(band_));
        band_ = Band{};
        band_open_ = false;
    }

    PlotFile out_;
    Curve set_;
    bool set_drawn_ = false;  // a JOIN or PLOT acted on set_
    // Symbol and size stay in force from one curve to the next until another SET SYMBOL.
    int symbol_ = 0;
    double symbol_size_ = 0.8;
    bool band_mode_ = false;
    std::size_t xcol_ = 0, ycol_ = 1, dycol_ = 99;
    Band band_;
    bool band_open_ = false;
    // Used by each band opened until another comment or SET ORDER changes it; 0 when none was
    // named.
    int pending_partial_ = 0;
};

}  // namespace

// The value is written only on success, so callers keep their default or earlier setting
// otherwise.
bool read_value(std::string_view token, double& value) {
    double v = 0;
    if (!textio::parse_real(token, v)) return false;
    if (!std::isfinite(v) || std::fabs(v) > kLargestValue) return false;
    value = v;
    return true;
}

// Tells data lines from commands by the first token, accepting more than read_value does: "NaN",
// "****" or "1e999" must count as an unusable point, not vanish as an unknown word.
bool looks_numeric(std::string_view token) {
    if (token.empty()) return false;
    double v = 0;
    if (textio::parse_real(token, v) || is_asterisks(token) || is_nan_or_inf(token)) return true;
    // A number too large to read is still a data value.
    std::size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
    if (i < token.size() && token[i] == '.') ++i;
    return i < token.size() && is_digit(token[i]);
}

// Each call uses a fresh Parser, so no symbol, column order or partial number carries over between
// files.
PlotFile parse_plot(std::string_view text) { return Parser{}.run(text); }

}  // namespace plot2svg
