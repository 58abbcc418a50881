// Shared pieces of the fuzz targets: a stream that discards what it is
// given, and a private working folder for targets that create files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace fuzz {

// An ostream that accepts everything and keeps nothing.
class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buf_) {}

private:
    struct Buf : std::streambuf {
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } buf_;
};

// Makes a fresh folder under the temporary directory and moves into it, so
// that the output files of a run land there. Called once per process.
inline void enter_scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xas-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::current_path(pattern);
}

// Copies a file of the source tree into the working folder.
inline void copy_in(const std::filesystem::path& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

inline void write_file(const std::string& name, std::string_view text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
