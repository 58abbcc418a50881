// File-level conversion used by the plot2svg program.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/plot2svg/svg.hpp"

namespace plot2svg {

// Picture options for an input file name. The error-band program's files
// carry no titles; they are known by their names fort.60 to fort.63 (g(r) of
// the sets, mean g(r) with band, n(r) of the sets, mean n(r) with band), and
// get a heading and axis labels from them. Other names get the name as the
// heading, shown only when the file has no TITLE.
RenderOptions options_for(const std::string& input);

// Reads the whole file `input` into `text`. Returns false when it cannot be
// read (missing, a directory, no permission, read error), with the reason,
// after "<program>: ", printed on `log`.
bool read_input(const std::string& input, std::string& text, std::ostream& log, std::string_view program);

// Writes `text` as the file `output` (a path from the working directory):
// under a temporary name beside it, put in place only when all of it is
// written, so that a write that fails (a full disk) leaves an earlier file
// of that name as it was (textio/output_set.hpp). A device, or a link to one
// (/dev/null, /dev/stdout), is written directly. Returns false when the
// file could not be written or put in place.
bool write_output(const std::string& output, const std::string& text);

// Reads the plot file `input` and writes its picture to `output`. Returns the
// exit status: 0 on success, 1 when the input cannot be read (missing, a
// directory, no permission) or the output cannot be written; the reason is
// printed on `log`.
int convert_file(const std::string& input, const std::string& output, std::ostream& log);

}  // namespace plot2svg
