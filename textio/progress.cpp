/*
 * Redraws one status line in place by returning the cursor to its start. Wiping relies on the
 * remembered width of the text last shown, and the counter feeds that line text with a time
 * estimate.
 */
#include "textio/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace textio {

void ProgressLine::show(const std::string& text) {
    out_ << '\r' << text;
    // The second write of the text leaves the cursor right after it, not after the blanks.
    if (text.size() < width_) out_ << std::string(width_ - text.size(), ' ') << '\r' << text;
    out_ << std::flush;
    width_ = text.size();
}

void ProgressLine::clear() {
    if (width_ == 0) return;
    out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
}

void CountProgress::operator()(int done, int total) {
    const auto now = Clock::now();
    if (start_done_ < 0) {
        start_ = now;
        start_done_ = done;
    }
    if (done >= total) {
        line_.clear();
        return;
    }
    std::string text = what_ + " " + std::to_string(done) + " of " + std::to_string(total);
    // No estimate until the count has moved since the first call, which also rules out a division
    // by zero. From 10 to 30 of 100 in 40 s: 40 / 20 * 70 = 140 s.
    if (done > start_done_) {
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        text += ", " + time_left(elapsed / (done - start_done_) * (total - done)) + " left";
    }
    line_.show(text);
}

void ProgressLine::keep() {
    if (width_ == 0) return;
    out_ << '\n' << std::flush;
    width_ = 0;
}

std::string time_left(double seconds) {
    // Rounding comes before the choice of unit, so 59.7 gives "1 min 00 s", not "60 s".
    const long s = std::lround(std::max(seconds, 0.0));
    char buf[48];
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "%ld s", s);
    } else if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, s % 3600 / 60);
    }
    return buf;
}

}  // namespace textio
