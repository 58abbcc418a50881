// The error vocabulary of every library and program of the project. A library
// throws only these (or lets std::bad_alloc through); the one program runner
// (textio/program.hpp) turns each into its exit status:
//
//   InputError      status 2: a value that does not read, an input that ends
//                   where a value is required, an input out of range, a file
//                   that cannot be read or written. what() names the stream or
//                   file, the line where there is one, and what was expected;
//                   printed on standard error.
//   CannotCompute   status 1: the input reads, but the physics refuses it (an
//                   atom that does not reach self-consistency, spheres that
//                   leave no interstitial, no Fermi level). what() says why;
//                   printed on standard output, as the programs' fatal
//                   messages are.
//   InternalError   status 3: a broken invariant of the program itself.
//   FatalStop       status 1: the program has already printed its own fatal
//                   message on standard output (the cluster program's
//                   capacity and consistency stops) and must end now.
//
// Out of memory (std::bad_alloc) is status 3 as well.
#pragma once

#include <stdexcept>
#include <string>

namespace textio {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CannotCompute : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct FatalStop {
    int status = 1;
};

// Ends the run after the caller has printed its fatal message.
[[noreturn]] inline void fatal_stop() { throw FatalStop{}; }

}  // namespace textio
