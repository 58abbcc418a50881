/*
 * Turns lines of text into numbers or fixed-width strings and reports failures with the stream's
 * name and, for values, the line. Every read takes whole lines through next_line(), which also
 * keeps the line count used in the diagnostics. A free-format read cuts the line into tokens and
 * hands each to the integer or real parser, which writes its target only on success. The try_
 * functions leave their message in last_error_, and the throwing ones add the caller's description
 * to it.
 */
#include "textio/reader.hpp"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace textio {

namespace {

// No '\n' here, since getline() has already removed it.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the written form of a real and rewrites it for from_chars:
// [sign] (digits [. [digits]] | . digits) [exponent], where the exponent is a
// letter E, D or Q with an optional sign and digits, or a bare sign and digits.
bool normalise_real(std::string_view t, std::string& out) {
    // Examples: "+1.0D+00" becomes "1.0e+00" and "1.0+05" becomes "1.0e+05". A leading plus is
    // dropped because from_chars does not accept one.
    out.clear();
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') out.push_back('-');
        ++i;
    }
    std::size_t mantissa_digits = 0;
    while (i < t.size() && is_digit(t[i])) {
        out.push_back(t[i++]);
        ++mantissa_digits;
    }
    if (i < t.size() && t[i] == '.') {
        out.push_back('.');
        ++i;
        while (i < t.size() && is_digit(t[i])) {
            out.push_back(t[i++]);
            ++mantissa_digits;
        }
    }
    // Refuses ".", a lone sign and "e5", and also "nan" and "inf", which from_chars itself would
    // take.
    if (mantissa_digits == 0) return false;
    if (i == t.size()) return true;
    const char c = t[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
        ++i;
    } else if (c != '+' && c != '-') {
        return false;
    }
    // One 'e' stands for every exponent letter and for a bare sign. In the bare case i still
    // points at the sign, so the next line copies it.
    out.push_back('e');
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
    std::size_t exponent_digits = 0;
    while (i < t.size() && is_digit(t[i])) {
        out.push_back(t[i++]);
        ++exponent_digits;
    }
    // An exponent without digits ("1e") or with anything after it ("1e5x") is refused.
    return exponent_digits > 0 && i == t.size();
}

// Works on a local v, so that value is unchanged on every failure.
template <class Real>
bool parse_real_impl(std::string_view token, Real& value) {
    std::string text;
    if (!normalise_real(token, text)) return false;
    Real v{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ptr != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero (with its sign), overflow is no number.
        bool nonzero_digit = false;
        // Looks at the mantissa only, because the digits of the exponent say nothing about whether
        // the number is zero.
        for (char c : text) {
            if (c == 'e') break;
            if (c >= '1' && c <= '9') nonzero_digit = true;
        }
        const std::size_t epos = text.find('e');
        const bool negative_exponent = epos != std::string::npos && epos + 1 < text.size() && text[epos + 1] == '-';
        // from_chars gives the same error for too large and too small, so the sign of the exponent
        // tells them apart: "1e400" is refused, while "-1d-400" becomes -0.
        if (nonzero_digit && !negative_exponent) return false;
        v = text[0] == '-' ? -Real(0) : Real(0);
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

const char* kind_name(const ValueRef& ref) {
    if (std::holds_alternative<int*>(ref)) return "an integer";
    return "a real number";
}

// At most 40 characters of the token are shown, followed by "..." when it is longer. Unprintable
// bytes appear in hexadecimal, so byte 7 gives \x07.
std::string quote_token(std::string_view token) {
    std::string out = "'";
    const std::size_t shown = token.size() > 40 ? 40 : token.size();
    for (std::size_t i = 0; i < shown; ++i) {
        // isprint() is undefined for negative values, which a plain char may hold.
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (std::isprint(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (shown < token.size()) out += "...";
    out += "'";
    return out;
}

}  // namespace

// Takes an optional sign and then decimal digits only, so "1.0" and "1e3" are refused. value is
// set only on success.
bool parse_int(std::string_view token, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i == token.size()) return false;
    long long v = 0;
    for (; i < token.size(); ++i) {
        if (!is_digit(token[i])) return false;
        v = v * 10 + (token[i] - '0');
        // Stopping here keeps v from overflowing on long digit strings. The limit is one above
        // INT_MAX so that the digits of INT_MIN pass; the sign is settled in the range check
        // below.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_real(std::string_view token, float& value) { return parse_real_impl(token, value); }
bool parse_real(std::string_view token, double& value) { return parse_real_impl(token, value); }

Reader::Reader(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::optional<Reader> Reader::open_existing(std::string_view filename) {
    std::string name(filename);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    // A directory is turned away here because on some systems opening one as a stream succeeds and
    // only the reading fails.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    auto file = std::make_unique<std::ifstream>(name, std::ios::in | std::ios::binary);
    if (!file->is_open()) return std::nullopt;
    Reader reader(*file, "file '" + name + "'");
    // The stream lives on the heap, so the pointer the reader holds to it stays valid when
    // ownership moves here and when the reader itself is moved.
    reader.owned_ = std::move(file);
    return reader;
}

bool Reader::next_line(std::string& out) {
    // line_ grows only when a line was really taken, so at the end of the input it still names the
    // last one.
    if (!in_ || !std::getline(*in_, out)) return false;
    ++line_;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

// A line is taken even when count is 0. Targets are filled in order, so those before a failure
// keep their new values.
ReadStatus Reader::try_read_values(const ValueRef* refs, std::size_t count) {
    last_error_.clear();
    std::string text;
    if (!next_line(text)) {
        last_error_ = name_ + ": the input ended before line " + std::to_string(line_ + 1) + "; expected " +
                      (count ? kind_name(refs[0]) : "a line");
        return ReadStatus::end;
    }
    std::size_t pos = 0;
    bool comma_pending = true;  // a comma here would leave an empty value
    for (std::size_t k = 0; k < count; ++k) {
        // Find the start of the next value, taking further lines as needed.
        for (;;) {
            while (pos < text.size() && is_separator(text[pos])) {
                if (text[pos] == ',') {
                    // In "1,,2" the first comma sets the flag and the second one finds it set,
                    // which is the empty value. A comma that opens the first line fails in the
                    // same way.
                    if (comma_pending) {
                        last_error_ = name_ + ", line " + std::to_string(line_) + ": expected " +
                                      kind_name(refs[k]) + " (value " + std::to_string(k + 1) + " of " +
                                      std::to_string(count) + "), found an empty value between commas";
                        return ReadStatus::bad_value;
                    }
                    comma_pending = true;
                }
                ++pos;
            }
            if (pos < text.size()) break;
            if (!next_line(text)) {
                last_error_ = name_ + ": the input ended at line " + std::to_string(line_) + "; expected " +
                              kind_name(refs[k]) + " (value " + std::to_string(k + 1) + " of " +
                              std::to_string(count) + ")";
                return ReadStatus::end;
            }
            pos = 0;
            // The line end already separates the values, so a continuation line may begin with a
            // comma: "1" followed by ",2" reads 1 and 2.
            comma_pending = false;
        }
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string_view token(text.data() + pos, end - pos);
        pos = end;
        comma_pending = false;
        // The pointer type held in the variant picks the parser, so "2.5" fails for an int target
        // and reads for a float or double.
        const bool good = std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, int>) {
                    return parse_int(token, *target);
                } else {
                    return parse_real(token, *target);
                }
            },
            refs[k]);
        if (!good) {
            last_error_ = name_ + ", line " + std::to_string(line_) + ": expected " + kind_name(refs[k]) +
                          " (value " + std::to_string(k + 1) + " of " + std::to_string(count) + "), found " +
                          quote_token(token);
            return ReadStatus::bad_value;
        }
    }
    // The rest of the current line is dropped with the local text, so the next read starts on a
    // fresh line.
    return ReadStatus::ok;
}

void Reader::read_values(std::string_view what, const ValueRef* refs, std::size_t count) {
    if (try_read_values(refs, count) != ReadStatus::ok) {
        std::string message = last_error_;
        if (!what.empty()) message += " [reading " + std::string(what) + "]";
        throw InputError(message);
    }
}

std::optional<std::string> Reader::try_read_text(std::size_t width) {
    last_error_.clear();
    std::string text;
    if (!next_line(text)) {
        last_error_ = name_ + ": the input ended before line " + std::to_string(line_ + 1) + "; expected a line of text";
        return std::nullopt;
    }
    // Pads a short line with blanks and cuts a long one; the part cut off is not kept for a later
    // read.
    text.resize(width, ' ');
    return text;
}

std::string Reader::read_text(std::size_t width, std::string_view what) {
    auto text = try_read_text(width);
    if (!text) {
        std::string message = last_error_;
        if (!what.empty()) message += " [reading " + std::string(what) + "]";
        throw InputError(message);
    }
    return *text;
}

// Leaves last_error_ as it was, unlike the try_ functions.
bool Reader::skip_line() {
    std::string text;
    return next_line(text);
}

void Reader::rewind() {
    if (!in_) return;
    // Reaching the end sets the fail state, and seekg() does nothing on a failed stream, so the
    // state must be cleared first.
    in_->clear();
    in_->seekg(0);
    line_ = 0;
}

}  // namespace textio
