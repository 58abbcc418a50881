// Keeps a refused run from leaving output files behind.
//
// A run that ends with a fatal condition or an input error has not written
// its whole set of files: some may be half written, others may hold values
// from a run whose later input was refused. Such a run removes every output
// file ("???_xan.dat", ".sig", ".chi", ".fou") that it created or rewrote;
// files of earlier runs that it did not touch stay as they were.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vizoz {

class OutputGuard {
public:
    // Notes the output files that already stand in `dir` before the run.
    explicit OutputGuard(std::filesystem::path dir);

    // Removes the output files of common string `common` that were created
    // or changed since the guard was made.
    void discard(std::string_view common) const;

private:
    struct Stamp {
        ino_t inode = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    static bool stamp_of(const std::filesystem::path& file, Stamp& stamp);

    std::filesystem::path dir_;
    std::map<std::string, Stamp> before_;
};

}  // namespace vizoz
