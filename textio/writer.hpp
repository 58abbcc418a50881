// Free-format lines and fixed layouts, written exactly as the programs' log
// and plot files expect them.
//
// Free format: the line begins with one blank; a text item stands as written
// and two adjacent text items are joined; every number, and every text item
// that follows a number, is preceded by one blank; an integer is
// right-aligned in 11 columns; a single-precision real takes 16 columns with
// 9 significant digits and a double 25 columns with 17, in fixed notation
// (followed by 4 or 5 blanks) when 0.1 <= |x| < 10^d, otherwise in exponent
// notation.
//
// Layouts: a format text such as "(1X,' BOND ',I4,'   ATOMS',2I4,F10.5)"
// with nX, Iw, Fw.d, Ew.d, Aw, A, quoted text, repeat counts, parenthesised
// groups and slashes. Values too wide for Iw, Fw.d or Ew.d are written as
// asterisks; a list longer than the layout goes on on further lines, starting
// again at the last top-level group (or at the start when there is none).
#pragma once

#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace textio {

using Item = std::variant<int, float, double, std::string_view>;

// One free-format line, without its line end.
std::string free_line(std::initializer_list<Item> items);
std::string free_line(std::span<const Item> items);

// Writes one free-format line followed by a line end.
void write_free(std::ostream& out, std::initializer_list<Item> items);
void write_free(std::ostream& out, std::span<const Item> items);

// A parsed layout; parse once, use many times.
class Layout {
public:
    explicit Layout(std::string_view format);  // throws std::invalid_argument

    // Every line that the layout produces for `items`, each ending in '\n'.
    std::string format(std::span<const Item> items) const;
    std::string format(std::initializer_list<Item> items) const;

    void write(std::ostream& out, std::span<const Item> items) const;
    void write(std::ostream& out, std::initializer_list<Item> items) const;

    // One edit descriptor of the flattened layout (repeat counts expanded).
    struct Node {
        enum class Kind { text, blanks, slash, integer, fixed, exponent, alpha };
        Kind kind;
        int width = 0;     // Iw, Fw.d, Ew.d, Aw (0 for A without width); nX
        int decimals = 0;  // d of Fw.d and Ew.d
        std::string text;  // quoted text
    };

private:
    std::vector<Node> nodes_;
    std::size_t reversion_ = 0;  // index of the node where reversion starts
};

// Single-field helpers (also used by the free format).
std::string format_int(int value, int width);                     // Iw
std::string format_fixed(double value, int width, int decimals);  // Fw.d
std::string format_exp(double value, int width, int digits);      // Ew.d
std::string free_real(float value);   // the 16-column field of a single
std::string free_real(double value);  // the 25-column field of a double

}  // namespace textio
