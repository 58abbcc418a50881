// The output files of one run, written so that a run that does not end
// normally leaves the folder as it found it.
//
// Each file NAME is written under the temporary name ".NAME.tmp-PID" in the
// same folder. commit() puts all of them in place at the end of a normal run,
// each by a rename over the file of that name; until then the files of an
// earlier run stay untouched. discard() (also done by the destructor, so on
// every exception that leaves the run) removes the temporaries, and so does a
// SIGTERM, SIGINT or SIGHUP, which then ends the process as that signal does.
//
// The renames of commit() go in the order the files were opened. While they
// run, every file being replaced is kept as ".NAME.old-PID" (a second link to
// the same file); when one rename fails, the renames already done are undone
// from those, so the folder holds the earlier run's files again, and commit()
// throws textio::InputError naming the file. Signals that arrive during the
// renames are held back until they are over.
//
// A name that is a symbolic link is replaced by the new file (the link's
// target is not written). A file that replaces a regular file takes over its
// permission bits. A name may hold folders ("data/phase.dat", or an absolute
// path): its temporary then stands beside it, in its own folder. A name that
// is a device, a pipe or a socket (/dev/null, /dev/full) holds no earlier
// file to keep: it is written directly, and commit() reports a write that
// failed there as it does for a file, before any file is put in place.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

// Files of all output sets of the process that are being written at once
// (a signal removes every one of them).
constexpr int OUTPUT_FILES_ = 16;
// Longest path of a temporary file, terminating zero included.
constexpr std::size_t OUTPUT_PATH_ = 4096;

class OutputSet;

// A stream on one file of an output set. Like a std::ofstream that failed to
// open, it is false (and writes nothing) when the file could not be opened.
// It must not outlive its set.
class OutputStream : public std::ostream {
public:
    OutputStream();
    OutputStream(OutputStream&& other) noexcept;
    OutputStream& operator=(OutputStream&& other) noexcept;
    ~OutputStream() override = default;

    bool is_open() const { return open_; }
    // True when the run replaces a file of that name that stood in the folder
    // when this one was opened.
    bool replaces() const { return replaces_; }

private:
    friend class OutputSet;
    OutputStream(std::streambuf* buffer, bool replaces);

    bool open_ = false;
    bool replaces_ = false;
};

class OutputSet {
public:
    // Output files go to `dir` (made absolute now).
    explicit OutputSet(const std::filesystem::path& dir);
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Opens the file `name` (a name in the folder, or a path from it). The
    // stream is not open when the temporary cannot be created, when a folder
    // stands in the place of `name`, when `name` is a file that may not be
    // written, or when the set already has a file of that name.
    OutputStream open(std::string_view name);

    // Writes out every file and puts all of them in place; see above. Throws
    // textio::InputError naming the file when one cannot be written or put in
    // place; the folder then holds what it held before.
    void commit();

    // Removes every temporary that is not yet in place.
    void discard() noexcept;

    // The temporary name of `name` in this process: ".NAME.tmp-PID".
    static std::string temporary_name(std::string_view name);

private:
    struct Entry;
    [[noreturn]] void fail_commit(const std::vector<std::size_t>& order, std::size_t failed, const std::string& reason);

    std::filesystem::path dir_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace textio
