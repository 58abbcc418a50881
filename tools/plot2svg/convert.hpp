// File-level conversion used by the plot2svg program.
#pragma once

#include <ostream>
#include <string>

namespace plot2svg {

// Reads the plot file `input` and writes its picture to `output`. Returns the
// exit status: 0 on success, 1 when the input cannot be read (missing, a
// directory, no permission) or the output cannot be written; the reason is
// printed on `log`.
int convert_file(const std::string& input, const std::string& output, std::ostream& log);

}  // namespace plot2svg
