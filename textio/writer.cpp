/*
 * Turns integers, reals and texts into fixed-width fields and joins the fields into lines. Free
 * format walks the items once and lets the kinds of neighbouring items decide the blanks between
 * them. A layout works in two stages: LayoutParser flattens the format text into a list of nodes
 * and an index to restart from, then Layout::format walks that list and the items side by side.
 * Real fields in exponent form, free or laid out, take their digits and exponent from
 * round_significant, so rounding happens in one place. A malformed layout throws
 * std::invalid_argument while parsing; an item of the wrong kind throws std::logic_error while
 * formatting.
 */
#include "textio/writer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace textio {

namespace {

// Pads on the left and never cuts: text longer than width comes back unchanged, so a caller that
// must keep to the width checks it first.
std::string right(std::string s, int width) {
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

// Puts one character in front of s. (Written with an iterator: GCC 12 at -O3
// raises a false -Wrestrict warning inside the library for insert(0, "-").)
void prepend(std::string& s, char c) { s.insert(s.begin(), c); }

std::string stars(int width) { return std::string(static_cast<std::size_t>(width > 0 ? width : 0), '*'); }

// Decimal digits of |value| rounded to `digits` significant digits (correctly
// rounded from the exact binary value), and the decimal exponent of the
// leading digit.
struct Decimal {
    // The digits stand without a decimal point; 0.05 at three digits is "500" with exponent -2.
    std::string digits;
    int exponent = 0;
};

// printf of one double with a precision, into a buffer as long as it needs
// (a wide field with many decimals can take thousands of characters).
std::string print_double(const char* format, int precision, double value) {
    // The first call writes nothing and only measures. The buffer gets one extra character for the
    // terminating null, which pop_back removes again.
    const int n = std::snprintf(nullptr, 0, format, precision, value);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, precision, value);
    s.pop_back();
    return s;
}

// Reads both parts back from the printed text, so a carry from rounding is already in the
// exponent: 9.96 at two digits prints as 1.0e+01 and gives "10" with exponent 1, not 0. The sign
// is dropped here; callers add it themselves.
Decimal round_significant(double value, int digits) {
    const std::string text = print_double("%.*e", std::max(digits - 1, 0), std::fabs(value));
    Decimal d;
    const std::size_t e = text.find('e');
    for (std::size_t i = 0; i < e && i < text.size(); ++i) {
        if (text[i] != '.') d.digits.push_back(text[i]);
    }
    d.exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    return d;
}

// Picks the longest spelling that fits: -infinity is "-Infinity" from 9 columns, "-Inf" from 4 and
// asterisks below that.
std::string non_finite(double value, int width) {
    if (std::isnan(value)) return width >= 3 ? right("NaN", width) : stars(width);
    const bool negative = value < 0;
    if (width >= (negative ? 9 : 8)) return right(negative ? "-Infinity" : "Infinity", width);
    if (width >= (negative ? 4 : 3)) return right(negative ? "-Inf" : "Inf", width);
    return stars(width);
}

// List-directed real: width w, d significant digits, e exponent digits.
std::string list_real(double value, int w, int d, int e) {
    if (!std::isfinite(value)) return non_finite(value, w);
    const bool negative = std::signbit(value);
    // Columns that E, the sign and e digits would take. Fixed notation leaves them blank at the
    // right, so its digits end where the mantissa of an exponent field ends.
    const int trailing = e + 2;
    if (value == 0.0) {
        std::string s = "0." + std::string(static_cast<std::size_t>(d - 1), '0');
        if (negative) prepend(s, '-');
        return right(s, w - trailing) + std::string(static_cast<std::size_t>(trailing), ' ');
    }
    const Decimal r = round_significant(value, d);
    // The choice uses the exponent after rounding, so a value just below 10^d that rounds up to it
    // goes to exponent notation. With d = 9, 0.001f has exponent -3 and becomes 1.00000005E-03.
    if (r.exponent >= -1 && r.exponent < d) {
        // Fixed notation with d significant digits.
        std::string s;
        if (r.exponent < 0) {
            s = "0." + r.digits;
        } else {
            // The point goes after exponent + 1 digits: "123500000" with exponent 2 becomes
            // 123.500000. At exponent d - 1 no digits are left and the text ends in the point.
            s = r.digits.substr(0, static_cast<std::size_t>(r.exponent) + 1) + "." +
                r.digits.substr(static_cast<std::size_t>(r.exponent) + 1);
        }
        if (negative) prepend(s, '-');
        return right(s, w - trailing) + std::string(static_cast<std::size_t>(trailing), ' ');
    }
    std::string s = r.digits.substr(0, 1) + "." + r.digits.substr(1) + "E";
    s += r.exponent < 0 ? '-' : '+';
    std::string ex = std::to_string(std::abs(r.exponent));
    if (static_cast<int>(ex.size()) < e) ex.insert(0, static_cast<std::size_t>(e) - ex.size(), '0');
    s += ex;
    if (negative) prepend(s, '-');
    return right(s, w);
}

bool is_text(const Item& item) { return std::holds_alternative<std::string_view>(item); }

// A float widens to double without change. An int is refused rather than converted, so a whole
// number meant for F or E must be passed as a real.
double real_value(const Item& item) {
    if (const float* f = std::get_if<float>(&item)) return *f;
    if (const double* v = std::get_if<double>(&item)) return *v;
    throw std::logic_error("layout: a real edit descriptor met a value that is not real");
}

}  // namespace

std::string free_real(float value) { return list_real(value, 16, 9, 2); }
std::string free_real(double value) { return list_real(value, 25, 17, 3); }

// The minus sign counts towards the width: -123 needs four columns and gives *** in three.
std::string format_int(int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > width) return stars(width);
    return right(s, width);
}

std::string format_fixed(double value, int width, int decimals) {
    if (!std::isfinite(value)) return non_finite(value, width);
    std::string s = print_double("%.*f", decimals, std::fabs(value));
    // printf writes no point when there are no decimals, but the field needs one: 7 becomes "7.".
    if (decimals == 0) s += '.';
    // The sign comes from the value, not from the rounded digits, so -0.001 with two decimals is
    // written as -0.00.
    const bool negative = std::signbit(value);
    const int sign = negative ? 1 : 0;
    // The zero before the point is given up only when the field is too narrow: 0.5 with two
    // decimals is 0.50 in four columns and .50 in three. Without decimals it stays, since the
    // point alone would show no digit.
    if (static_cast<int>(s.size()) + sign > width && decimals > 0 && s[0] == '0') s.erase(0, 1);
    if (static_cast<int>(s.size()) + sign > width) return stars(width);
    if (negative) prepend(s, '-');
    return right(s, width);
}

std::string format_exp(double value, int width, int digits) {
    if (digits < 1) throw std::invalid_argument("Ew.d needs at least one digit (d >= 1)");
    if (!std::isfinite(value)) return non_finite(value, width);
    std::string mantissa;
    int exponent = 0;
    // Zero is handled apart because the exponent shift below would turn it into E+01 instead of
    // E+00.
    if (value == 0.0) {
        mantissa = std::string(static_cast<std::size_t>(digits), '0');
    } else {
        const Decimal r = round_significant(value, digits);
        mantissa = r.digits;
        // The mantissa is written as 0.ddd, not d.dd, so the exponent is one higher than that of
        // the leading digit: 1.5 has digits "15" and exponent 0, and is written as 0.15E+01.
        exponent = r.exponent + 1;
    }
    std::string ex = std::to_string(std::abs(exponent));
    std::string field;
    if (std::abs(exponent) <= 99) {
        if (ex.size() < 2) prepend(ex, '0');
        field = std::string("E") + (exponent < 0 ? '-' : '+') + ex;
    } else if (std::abs(exponent) <= 999) {
        // A three-digit exponent drops the letter E, which keeps the exponent part at four
        // characters: +151 beside E+01.
        field = std::string(1, exponent < 0 ? '-' : '+') + ex;
    } else {
        return stars(width);
    }
    std::string s = "0." + mantissa + field;
    const bool negative = std::signbit(value);
    const int sign = negative ? 1 : 0;
    if (static_cast<int>(s.size()) + sign > width) s.erase(0, 1);
    if (static_cast<int>(s.size()) + sign > width) return stars(width);
    if (negative) prepend(s, '-');
    return right(s, width);
}

std::string free_line(std::span<const Item> items) {
    if (items.empty()) return {};  // a line without items is empty
    std::string line = " ";
    bool previous_text = false;
    bool first = true;
    for (const Item& item : items) {
        const bool text = is_text(item);
        // The line already starts with a blank, so the first item adds none. After that only a
        // text directly behind another text goes without one.
        if (!first && !(text && previous_text)) line += ' ';
        first = false;
        previous_text = text;
        if (const int* i = std::get_if<int>(&item)) {
            line += format_int(*i, 11);
        } else if (const float* f = std::get_if<float>(&item)) {
            line += free_real(*f);
        } else if (const double* d = std::get_if<double>(&item)) {
            line += free_real(*d);
        } else {
            line += std::get<std::string_view>(item);
        }
    }
    return line;
}

std::string free_line(std::initializer_list<Item> items) {
    return free_line(std::span<const Item>(items.begin(), items.size()));
}

void write_free(std::ostream& out, std::span<const Item> items) { out << free_line(items) << '\n'; }

void write_free(std::ostream& out, std::initializer_list<Item> items) { out << free_line(items) << '\n'; }

// ---------------------------------------------------------------------------
// Layouts

namespace {

// Limits that keep a layout written by mistake (or by an attacker) from
// overflowing a count or flattening into millions of descriptors.
constexpr int MAX_LAYOUT_NUMBER_ = 9999;          // repeat counts, widths, decimals
// Each nX counts as one descriptor whatever its n, while a repeated I, F, E, A or quoted text
// counts once per repeat.
constexpr std::size_t MAX_LAYOUT_NODES_ = 4096;   // descriptors after expansion

// Recursive descent in a single pass over the text, appending nodes straight to the caller's
// vector. It keeps only a view of the text and a reference to the vector, so both must outlive it.
class LayoutParser {
public:
    LayoutParser(std::string_view text, std::vector<Layout::Node>& out) : text_(text), out_(out) {}

    // Returns the index of the node where further lines start, which stays 0 when the layout has
    // no inner group.
    std::size_t parse() {
        skip_blanks();
        expect('(');
        std::size_t reversion = 0;
        parse_list(/*top=*/true, reversion);
        expect(')');
        skip_blanks();
        if (pos_ != text_.size()) fail("text after the closing parenthesis");
        return reversion;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("layout \"" + std::string(text_) + "\": " + what + " at position " +
                                    std::to_string(pos_));
    }

    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    // Moves past blanks before looking, so blanks between descriptors do not matter. The null
    // character stands for the end of the text.
    char peek() {
        skip_blanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }
    // Blanks between digits are skipped too, so "1 2" reads as 12.
    int number() {
        skip_blanks();
        int value = 0;
        bool any = false;
        while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ' ')) {
            if (text_[pos_] != ' ') {
                value = value * 10 + (text_[pos_] - '0');
                any = true;
                // Checked after each digit, so value never passes 99999 and the multiplication
                // cannot overflow.
                if (value > MAX_LAYOUT_NUMBER_) fail("number above " + std::to_string(MAX_LAYOUT_NUMBER_));
            }
            ++pos_;
        }
        if (!any) fail("expected a number");
        return value;
    }
    // Refuses a layout that would flatten into too many descriptors.
    void make_room(std::size_t more) {
        // Must run before the nodes are added. Inner groups are expanded first, so nested repeats
        // are stopped at the level that passes the limit, before outer counts multiply it.
        if (out_.size() + more > MAX_LAYOUT_NODES_)
            fail("more than " + std::to_string(MAX_LAYOUT_NODES_) + " edit descriptors once repeated");
    }
    bool at_digit() {
        const char c = peek();
        return c >= '0' && c <= '9';
    }

    // Parses items up to (not including) the closing parenthesis.
    void parse_list(bool top, std::size_t& reversion) {
        for (;;) {
            const char c = peek();
            if (c == ')') return;
            if (c == '\0') fail("missing ')'");
            // Commas are simply skipped, so descriptors may also follow each other without one.
            if (c == ',') {
                ++pos_;
                continue;
            }
            // Handled before the repeat count is read, so a slash takes no count: "2/" is refused
            // as an unknown descriptor.
            if (c == '/') {
                ++pos_;
                make_room(1);
                out_.push_back({Layout::Node::Kind::slash, 0, 0, {}});
                continue;
            }
            int repeat = 1;
            bool has_repeat = false;
            if (at_digit()) {
                repeat = number();
                has_repeat = true;
            }
            // Descriptor letters are accepted in either case.
            const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
            if (d == '(') {
                ++pos_;
                const std::size_t start = out_.size();
                std::size_t inner_reversion = 0;
                parse_list(false, inner_reversion);
                expect(')');
                // The body is copied first because inserting a vector's own elements into it is
                // not allowed. One pass of the group already stands in out_, so only repeat - 1
                // copies follow.
                const std::vector<Layout::Node> body(out_.begin() + static_cast<std::ptrdiff_t>(start), out_.end());
                make_room(static_cast<std::size_t>(std::max(repeat - 1, 0)) * body.size());
                for (int k = 1; k < repeat; ++k) out_.insert(out_.end(), body.begin(), body.end());
                // Each top-level group overwrites the index, so the last one wins. It points at
                // the first copy: "(1X,2(I4))" flattens to three nodes and restarts at node 1,
                // using both I4 again.
                if (top) reversion = start;
            } else if (d == '\'' || d == '"') {
                const std::string s = quoted(d);
                make_room(static_cast<std::size_t>(repeat));
                for (int k = 0; k < repeat; ++k) out_.push_back({Layout::Node::Kind::text, 0, 0, s});
            } else if (d == 'X') {
                ++pos_;
                make_room(1);
                out_.push_back({Layout::Node::Kind::blanks, has_repeat ? repeat : 1, 0, {}});
            } else if (d == 'I' || d == 'F' || d == 'E' || d == 'A') {
                ++pos_;
                Layout::Node node{};
                node.kind = d == 'I'   ? Layout::Node::Kind::integer
                            : d == 'F' ? Layout::Node::Kind::fixed
                            : d == 'E' ? Layout::Node::Kind::exponent
                                       : Layout::Node::Kind::alpha;
                if (d == 'A') {
                    // Width 0 marks an A without a number, which takes the text at its own length.
                    node.width = at_digit() ? number() : 0;
                } else {
                    node.width = number();
                    if (d != 'I') {
                        expect('.');
                        node.decimals = number();
                        if (d == 'E' && node.decimals < 1) fail("Ew.d needs d of 1 or more");
                    }
                }
                make_room(static_cast<std::size_t>(repeat));
                for (int k = 0; k < repeat; ++k) out_.push_back(node);
            } else {
                fail(std::string("unknown edit descriptor '") + d + "'");
            }
        }
    }

    std::string quoted(char delimiter) {
        ++pos_;
        std::string s;
        for (;;) {
            if (pos_ >= text_.size()) fail("unterminated text");
            const char c = text_[pos_++];
            if (c == delimiter) {
                // A doubled delimiter stands for one character of the text: 'don''t' gives don't.
                // Blanks are kept, because this loop reads text_ directly and not through peek.
                if (pos_ < text_.size() && text_[pos_] == delimiter) {
                    s.push_back(c);
                    ++pos_;
                    continue;
                }
                return s;
            }
            s.push_back(c);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Layout::Node>& out_;
};

// True for the kinds that use up an item. Layout::format relies on this both to stop when the
// items run out and to see whether restarting can make progress.
bool is_data(const Layout::Node& node) {
    using K = Layout::Node::Kind;
    return node.kind == K::integer || node.kind == K::fixed || node.kind == K::exponent || node.kind == K::alpha;
}

}  // namespace

Layout::Layout(std::string_view format) {
    reversion_ = LayoutParser(format, nodes_).parse();
}

// Walks the nodes with pos and the items with next. It ends when the items are used up and the
// walk reaches either a data descriptor or the end of the layout, so text behind the last value is
// still written.
std::string Layout::format(std::span<const Item> items) const {
    std::string out;
    std::string line;
    // Blanks from nX wait here until something is put after them; end_line discards them, which is
    // why a line never ends in blanks from nX.
    int pending = 0;
    std::size_t next = 0;
    std::size_t pos = 0;
    auto put = [&](const std::string& s) {
        line.append(static_cast<std::size_t>(pending), ' ');
        pending = 0;
        line += s;
    };
    auto end_line = [&] {
        out += line;
        out += '\n';
        line.clear();
        pending = 0;
    };
    for (;;) {
        if (pos == nodes_.size()) {
            if (next == items.size()) break;
            bool data_left = false;
            // Without a data descriptor from reversion_ onwards no further item would ever be used
            // and the loop would not end.
            for (std::size_t k = reversion_; k < nodes_.size(); ++k) data_left = data_left || is_data(nodes_[k]);
            if (!data_left) throw std::logic_error("layout has no edit descriptor for the remaining values");
            // With "(I2,(I3))" and the values 1, 2, 3 the first line holds 1 and 2, and the second
            // starts at the inner group and holds 3 in three columns.
            end_line();
            pos = reversion_;
            continue;
        }
        const Node& node = nodes_[pos];
        if (is_data(node)) {
            if (next == items.size()) break;
            const Item& item = items[next++];
            switch (node.kind) {
                case Node::Kind::integer: {
                    const int* v = std::get_if<int>(&item);
                    if (!v) throw std::logic_error("layout: I edit descriptor met a value that is not an integer");
                    put(format_int(*v, node.width));
                    break;
                }
                case Node::Kind::fixed:
                    put(format_fixed(real_value(item), node.width, node.decimals));
                    break;
                case Node::Kind::exponent:
                    put(format_exp(real_value(item), node.width, node.decimals));
                    break;
                default: {
                    const auto* s = std::get_if<std::string_view>(&item);
                    if (!s) throw std::logic_error("layout: A edit descriptor met a value that is not text");
                    std::string text(*s);
                    if (node.width > 0) {
                        const auto w = static_cast<std::size_t>(node.width);
                        // Long text keeps its first w characters and short text is right-aligned:
                        // A3 writes "ABCD" as "ABC" and "AB" as " AB".
                        text = text.size() >= w ? text.substr(0, w) : std::string(w - text.size(), ' ') + text;
                    }
                    put(text);
                    break;
                }
            }
        } else if (node.kind == Node::Kind::text) {
            put(node.text);
        } else if (node.kind == Node::Kind::blanks) {
            pending += node.width;
        } else {
            end_line();
        }
        ++pos;
    }
    // Runs even when the current line is empty, so a layout without items still gives one line,
    // and a slash at the very end gives an extra empty one.
    end_line();
    return out;
}

std::string Layout::format(std::initializer_list<Item> items) const {
    return format(std::span<const Item>(items.begin(), items.size()));
}

// The whole text is built before anything is sent, so a formatting error leaves the stream without
// a partial record.
void Layout::write(std::ostream& out, std::span<const Item> items) const { out << format(items); }

void Layout::write(std::ostream& out, std::initializer_list<Item> items) const { out << format(items); }

}  // namespace textio
