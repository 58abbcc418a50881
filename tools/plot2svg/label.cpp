/*
 * Builds a readable UTF-8 label by walking a title and its CASE text side by side, position by
 * position. Each step handles either a whole run of control characters, an exponent following such
 * a run, or one shown character. What was shown last and whether a run has just ended are carried
 * from step to step, since the angstrom, gap and exponent rules depend on them.
 */
#include "tools/plot2svg/label.hpp"

#include <cstddef>

namespace plot2svg {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Greek letters in the usual keyboard assignment, lower case.
const char* greek(char c) {
    // Indexed by key, not by the Greek alphabet: C is entry 2 (chi) and S entry 18 (sigma).
    static const char* const table[26] = {"α", "β", "χ", "δ", "ε", "φ", "γ", "η", "ι", "ϑ", "κ", "λ", "μ",
                                          "ν", "ο", "π", "θ", "ρ", "σ", "τ", "υ", "ϖ", "ω", "ξ", "ψ", "ζ"};
    const char u = upper(c);
    // For a non-letter the null result makes the caller show the character as written, even under
    // a G.
    if (u < 'A' || u > 'Z') return nullptr;
    return table[u - 'A'];
}

const char* superscript(char c) {
    static const char* const digits[10] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    if (is_digit(c)) return digits[c - '0'];
    if (c == '-') return "⁻";
    if (c == '+') return "⁺";
    return nullptr;
}

}  // namespace

std::string clean_label(std::string_view text, std::string_view case_text) {
    // Positions past the end of a short CASE text, or with no CASE line, read as blank, so those
    // characters are shown.
    auto mark = [&](std::size_t i) { return i < case_text.size() ? upper(case_text[i]) : ' '; };
    auto is_control = [&](std::size_t i) {
        const char m = mark(i);
        return m != ' ' && m != 'G' && m != 'L';
    };

    // A digit, or a sign followed by a digit, not marked as control.
    auto exponent_starts = [&](std::size_t k) {
        if (is_digit(text[k])) return true;
        return (text[k] == '-' || text[k] == '+') && k + 1 < text.size() && !is_control(k + 1) && is_digit(text[k + 1]);
    };

    std::string out;
    char last_shown = '\0';  // last character shown as written (ASCII), for the rules above
    bool after_control = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_control(i)) {
            std::size_t j = i;
            bool has_o = false;
            // Takes the longest possible run, so the character at j is either shown or the end of
            // the text.
            while (j < text.size() && is_control(j)) {
                if (upper(text[j]) == 'O') has_o = true;
                ++j;
            }
            // In "4A515O2" the run 5, 1, 5, O, 2 follows a shown A, which is replaced by the sign.
            // An alpha cannot match, because Greek letters reset last_shown.
            if (has_o && last_shown == 'A' && !out.empty() && out.back() == 'A') {
                out.pop_back();
                out += "Å";
                last_shown = '\0';
            }
            if (j < text.size() && text[j] == '(' && is_alnum(last_shown)) out += ' ';
            after_control = true;
            i = j;
            continue;
        }
        if (after_control && exponent_starts(i)) {
            // At least one character is consumed here, because exponent_starts accepted the first;
            // the loop therefore always advances. In "0-11" with the outer digits marked as
            // control, only "-1" is raised.
            while (i < text.size() && !is_control(i) && superscript(text[i])) {
                out += superscript(text[i]);
                ++i;
            }
            last_shown = '\0';
            after_control = false;
            continue;
        }
        after_control = false;
        const char c = text[i];
        const char m = mark(i);
        if (m == 'G' && greek(c)) {
            out += greek(c);
            last_shown = '\0';
        } else if (m == 'L') {
            out += lower(c);
            last_shown = lower(c);
        } else {
            out += c;
            last_shown = c;
        }
        ++i;
    }
    return out;
}

}  // namespace plot2svg
