// Fixed-point text of numbers for the reports and headings of the
// comparison: the same bytes on every machine for the same value, never
// "-0.0".
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace comparison {

// v with `decimals` digits after the point; with a sign when `sign` is set.
inline std::string fixed(double v, int decimals, bool sign = false) {
    char buf[64];
    std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, v);
    std::string s = buf;
    // A value that rounds to zero is written without a minus sign.
    const bool all_zero = s.find_first_of("123456789") == std::string::npos;
    if (all_zero && !s.empty() && s[0] == '-') s[0] = sign ? '+' : ' ';
    if (!sign && !s.empty() && s[0] == ' ') s.erase(0, 1);
    return s;
}

// v with `digits` significant digits (%g form).
inline std::string general(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

}  // namespace comparison
