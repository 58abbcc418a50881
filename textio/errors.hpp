// Error outcomes shared by both programs.
//
// InputError: a value that does not read, or an input that ends where a value
// is required. The program's main prints what() on standard error and exits
// with status 2.
//
// FatalStop: the program has printed its own fatal message on standard output
// and must end now with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace textio {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FatalStop {
    int status = 1;
};

// Ends the run after the caller has printed its fatal message.
[[noreturn]] inline void fatal_stop() { throw FatalStop{}; }

}  // namespace textio
