// Progress of a long run on a terminal: one line on standard error,
// rewritten in place (carriage return) and cleared at the end, so that
// nothing of it stays on the screen nor goes to a file. The programs show it
// only when standard error is a terminal.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace textio {

class ProgressLine {
public:
    explicit ProgressLine(std::ostream& out) : out_(out) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // Replaces the line by `text` (blanks cover a longer line before it).
    void show(const std::string& text);
    // Blanks the line and puts the cursor back at its start.
    void clear();
    // Leaves the line as it stands and goes to the next.
    void keep();

private:
    std::ostream& out_;
    std::size_t width_ = 0;  // characters on the line now
};

// "<what> <done> of <total>, <time> left": the time left from the pace so
// far, from the first call on (which sets the start).
class CountProgress {
public:
    CountProgress(std::ostream& out, std::string what) : line_(out), what_(std::move(what)) {}

    // The line cleared when done reaches total.
    void operator()(int done, int total);

private:
    using Clock = std::chrono::steady_clock;
    ProgressLine line_;
    std::string what_;
    Clock::time_point start_{};
    int start_done_ = -1;
};

// A duration to the second for a person: "45 s", "3 min 05 s", "2 h 07 min".
std::string time_left(double seconds);

}  // namespace textio
