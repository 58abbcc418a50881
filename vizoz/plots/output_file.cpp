#include "vizoz/plots/output_file.hpp"

#include <cstdio>
#include <string>

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace vizoz {

std::ofstream open_output(std::string_view name, std::ostream& log) {
    std::string file(name);
    while (!file.empty() && file.back() == ' ') file.pop_back();

    // Exclusive creation tells a new file from an existing one.
    bool created = false;
    if (std::FILE* f = std::fopen(file.c_str(), "wx")) {
        created = true;
        std::fclose(f);
    }
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw textio::InputError("cannot create or open output file '" + file + "'");
    textio::write_free(log, {created ? " ... creating new file ..." : " ... warning! overwriting previous version ..."});
    return out;
}

}  // namespace vizoz
