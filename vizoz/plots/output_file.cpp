/*
 * Opens one named output in the run's set, after cutting trailing blanks from the name, and logs
 * whether an existing file will be replaced.
 */
#include "vizoz/plots/output_file.hpp"

#include <string>

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace vizoz {

textio::OutputStream open_output(textio::OutputSet& files, std::string_view name, std::ostream& log) {
    std::string file(name);
    while (!file.empty() && file.back() == ' ') file.pop_back();

    textio::OutputStream out = files.open(file);
    // Tested before the log line, so a failed open logs nothing.
    if (!out.is_open()) throw textio::InputError("cannot create or open output file '" + file + "'");
    textio::write_free(log, {out.replaces() ? " ... warning! overwriting previous version ..." : " ... creating new file ..."});
    return out;
}

}  // namespace vizoz
