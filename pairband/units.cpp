#include "pairband/units.hpp"

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace pairband {

FileUnits::FileUnits(const std::filesystem::path& dir, std::ostream& log) : log_(log), files_(dir) {}

std::ostream& FileUnits::unit(int unit) {
    auto it = streams_.find(unit);
    if (it == streams_.end()) {
        const std::string name = "fort." + std::to_string(unit);
        textio::OutputStream file = files_.open(name);
        if (!file.is_open()) {
            textio::write_free(log_, {"*** ERROR cannot create the output file ", name});
            textio::fatal_stop();
        }
        it = streams_.emplace(unit, std::move(file)).first;
    }
    return it->second;
}

}  // namespace pairband
