#include "pairband/units.hpp"

#include <system_error>

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace pairband {

FileUnits::FileUnits(std::filesystem::path dir, std::ostream& log)
    : dir_(std::move(dir)), log_(log) {}

std::ostream& FileUnits::unit(int unit) {
    auto& file = files_[unit];
    if (!file) {
        const std::string name = "fort." + std::to_string(unit);
        file = std::make_unique<std::ofstream>(dir_ / name, std::ios::out | std::ios::trunc);
        if (!*file) {
            files_.erase(unit);
            textio::write_free(log_, {"*** ERROR cannot create the output file ", name});
            textio::fatal_stop();
        }
    }
    return *file;
}

void FileUnits::discard() {
    for (auto& [unit, file] : files_) {
        file->close();
        std::error_code ec;
        std::filesystem::remove(dir_ / ("fort." + std::to_string(unit)), ec);
    }
    files_.clear();
}

}  // namespace pairband
