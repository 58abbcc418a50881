// Fixed-point text of a number for reports, headers and messages: printf's
// "%.*f", the same bytes on every machine for the same value.
#pragma once

#include <cstdio>
#include <string>

namespace textio {

// v with `decimals` digits after the point ("nan", "inf" when not finite).
inline std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace textio
