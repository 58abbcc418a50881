// Free-format and fixed-text reading of standard input and of data files.
//
// A free-format read starts on a new line, takes its values from as many
// lines as it needs (separated by blanks, tabs, commas or line ends) and
// ignores whatever is left on its last line. Integers must be written as
// integers; reals may be written as 1, 1., .5, -2.5e-3, 1.0D+00, 1d0 or
// 1.0+05. Repeat counts, empty values between commas, a slash that ends a
// read, and NaN or Infinity are not accepted.
#pragma once

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "textio/errors.hpp"

namespace textio {

enum class ReadStatus {
    ok,         // every value was read
    bad_value,  // a value did not read as the number asked for
    end,        // the input ended before every value was read
};

// One target of a free-format read.
using ValueRef = std::variant<int*, float*, double*>;

class Reader {
public:
    // Reads from a stream that the caller owns. `name` is used in
    // diagnostics, e.g. "standard input" or "file 'phase.dat'".
    Reader(std::istream& in, std::string name);

    // Opens an existing regular file for reading; nothing when it cannot be
    // opened (missing, a directory, no permission). Trailing blanks of the
    // name are ignored.
    static std::optional<Reader> open_existing(std::string_view filename);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // Free-format read of the given values. On bad_value or end the values
    // read before the failure keep what they got; the others are unchanged.
    template <class... T>
    ReadStatus try_read(T&... values) {
        ValueRef refs[] = {ValueRef{&values}...};
        return try_read_values(refs, sizeof...(T));
    }

    // As try_read, but any failure throws InputError with a diagnostic that
    // names the stream, the line and what was expected. `what` describes the
    // record, e.g. "x, y, z, iph of atom 3".
    template <class... T>
    void read(std::string_view what, T&... values) {
        ValueRef refs[] = {ValueRef{&values}...};
        read_values(what, refs, sizeof...(T));
    }

    ReadStatus try_read_values(const ValueRef* refs, std::size_t count);
    void read_values(std::string_view what, const ValueRef* refs, std::size_t count);

    // Fixed-text read: the whole next line, padded with blanks or cut to
    // `width` characters. Throws InputError at the end of the input.
    std::string read_text(std::size_t width, std::string_view what);
    // The same, without throwing: nothing at the end of the input.
    std::optional<std::string> try_read_text(std::size_t width);

    // Skips the next line; false at the end of the input.
    bool skip_line();

    // Goes back to the start (files only).
    void rewind();

    // Number of the last line taken from the input (0 before the first).
    int line() const { return line_; }
    const std::string& name() const { return name_; }

    // Diagnostic for the last failed try_read: stream, line, expected value.
    const std::string& last_error() const { return last_error_; }

private:
    bool next_line(std::string& out);

    std::unique_ptr<std::ifstream> owned_;
    std::istream* in_ = nullptr;
    std::string name_;
    int line_ = 0;
    std::string last_error_;
};

// Token parsers, exposed for tests and for callers that split text themselves.
bool parse_int(std::string_view token, int& value);
bool parse_real(std::string_view token, float& value);
bool parse_real(std::string_view token, double& value);

}  // namespace textio
