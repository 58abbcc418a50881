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

// Reads the plot file `input` and writes its picture to `output`. Returns the
// exit status: 0 on success, 1 when the input cannot be read (missing, a
// directory, no permission) or the output cannot be written; the reason is
// printed on `log`.
int convert_file(const std::string& input, const std::string& output, std::ostream& log);

}  // namespace plot2svg
