// The frame of a program's main: runs the program and turns its outcome into
// the exit status (the vocabulary of textio/errors.hpp). 0: normal end; 1: the
// program's own fatal condition (FatalStop: its message is already on standard
// output; CannotCompute: the runner prints " PROGRAM: reason" there); 2: a
// value that did not read, an input that ended early or out of range, a file
// that could not be read or written (diagnostic on standard error); 3: out of
// memory or an internal error.
// The program's body puts its output files in place only after finish_log()
// (textio/output_set.hpp).
#pragma once

#include <exception>
#include <iostream>
#include <new>

#include "textio/errors.hpp"

namespace textio {

// Writes out the log of a run that is about to end normally. A log that
// could not be written (a full disk behind standard output) makes the run an
// error with status 2, before any output file is put in place.
inline void finish_log(std::ostream& log) {
    log.flush();
    if (!log) throw InputError("could not write standard output");
}

template <class Body>
int run_program(const char* program, Body&& body) {
    int status = 0;
    try {
        std::ios::sync_with_stdio(false);  // allocates the streams' buffers: out of memory is status 3 here too
        body();
    } catch (const FatalStop& stop) {
        status = stop.status;
    } catch (const CannotCompute& e) {
        std::cout << ' ' << program << ": " << e.what() << '\n';
        status = 1;
    } catch (const InputError& e) {
        std::cout.flush();
        std::cerr << program << ": " << e.what() << '\n';
        status = 2;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << program << ": out of memory\n";
        status = 3;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << program << ": internal error: " << e.what() << '\n';
        status = 3;
    }
    std::cout.flush();
    if (!std::cout && status != 2) {  // status 2: already reported, by finish_log or a read error
        std::cerr << program << ": could not write standard output\n";
        if (status == 0) status = 2;
    }
    return status;
}

}  // namespace textio
