#include "vizoz/driver/output_guard.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>

namespace vizoz {

namespace {

constexpr std::array<std::string_view, 4> EXTENSIONS_ = {"dat", "sig", "chi", "fou"};

// True for a name of the form "???_xan.ext" with one of the output extensions.
bool is_output_name(std::string_view name) {
    if (name.size() != 11 || name.substr(3, 5) != "_xan.") return false;
    for (std::string_view ext : EXTENSIONS_)
        if (name.substr(8) == ext) return true;
    return false;
}

}  // namespace

bool OutputGuard::stamp_of(const std::filesystem::path& file, Stamp& stamp) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.inode = st.st_ino;
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.size = static_cast<std::int64_t>(st.st_size);
    return true;
}

OutputGuard::OutputGuard(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        Stamp stamp;
        if (is_output_name(name) && stamp_of(entry.path(), stamp)) before_[name] = stamp;
    }
}

void OutputGuard::discard(std::string_view common) const {
    if (common.size() != 3) return;  // the run stopped before it had any output name
    for (std::string_view ext : EXTENSIONS_) {
        std::string name = std::string(common) + "_xan." + std::string(ext);
        Stamp now;
        if (!stamp_of(dir_ / name, now)) continue;
        const auto it = before_.find(name);
        if (it != before_.end() && it->second == now) continue;
        std::error_code ec;
        std::filesystem::remove(dir_ / name, ec);
    }
}

}  // namespace vizoz
