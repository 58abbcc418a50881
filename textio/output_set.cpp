#include "textio/output_set.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <streambuf>

#include "textio/errors.hpp"

namespace textio {

namespace {

constexpr std::array<int, 3> CLEANUP_SIGNALS_ = {SIGTERM, SIGINT, SIGHUP};

// The temporaries being written, for the signal handler: a slot is free (0),
// being filled (1) or holds a path (2). Only async-signal-safe work touches
// them in the handler.
struct Slot {
    std::atomic<int> state{0};
    std::array<char, OUTPUT_PATH_> path{};
};
std::array<Slot, OUTPUT_FILES_> slots_;

// While commit() renames, a signal is held back: the handler notes it and
// commit() raises it again when the folder is in order.
std::atomic<int> committing_{0};
std::atomic<int> held_signal_{0};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_temporaries_and_end(int sig) {
    if (committing_.load() != 0) {
        held_signal_.store(sig);
        return;
    }
    for (Slot& slot : slots_)
        if (slot.state.load() == 2) ::unlink(slot.path.data());
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Installs the handler once, for each signal that is not ignored (a run
// started with a signal ignored, as under nohup, keeps it so).
void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : CLEANUP_SIGNALS_) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction act {};
            act.sa_handler = remove_temporaries_and_end;
            sigemptyset(&act.sa_mask);
            for (int other : CLEANUP_SIGNALS_) sigaddset(&act.sa_mask, other);
            act.sa_flags = SA_RESTART;
            sigaction(sig, &act, nullptr);
        }
    });
}

// Takes a slot for `path`; -1 when every slot is taken or the path is too long.
int take_slot(const std::string& path) {
    if (path.size() >= OUTPUT_PATH_) return -1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        int expected = 0;
        if (!slots_[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots_[i].path.data(), path.c_str(), path.size() + 1);
        slots_[i].state.store(2);
        return static_cast<int>(i);
    }
    return -1;
}

void free_slot(int slot) {
    if (slot >= 0) slots_[static_cast<std::size_t>(slot)].state.store(0);
}

// Holds back the cleanup signals for the scope: blocked in this thread, and
// noted by the handler in any other.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CLEANUP_SIGNALS_) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
        committing_.store(1);
    }
    ~SignalsHeld() {
        committing_.store(0);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        if (const int sig = held_signal_.exchange(0); sig != 0) raise(sig);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

std::string error_text(int error) { return std::strerror(error); }

bool exists(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// The buffer of one temporary: writes go to the file descriptor; the first
// failure is kept, and every later write fails too.
class FileBuffer final : public std::streambuf {
public:
    static constexpr std::size_t SIZE_ = std::size_t{1} << 16;

    explicit FileBuffer(int fd) : fd_(fd), buffer_(SIZE_) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() override { close_fd(); }

    // Writes out the buffer, makes the file durable and closes it. Returns
    // 0 or the error of the first failure.
    int finish() {
        if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
        if (write_out() && ::fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
        if (::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
        return error_;
    }
    void close_fd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

protected:
    int_type overflow(int_type c) override {
        if (!write_out()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return write_out() ? 0 : -1; }

private:
    bool write_out() {
        if (error_ == 0 && fd_ < 0) error_ = EBADF;
        const char* p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        while (error_ == 0 && left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno != EINTR) error_ = errno;
                continue;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return error_ == 0;
    }

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

}  // namespace

struct OutputSet::Entry {
    enum class State { writing, closed, in_place, discarded };
    enum class Backup { none, linked, moved };

    std::string name, final_path, temporary, backup_path;
    std::unique_ptr<FileBuffer> buffer;
    int slot = -1;
    bool direct = false;  // a device written in place: no temporary
    State state = State::writing;
    Backup backup = Backup::none;

    void remove_temporary() {
        buffer->close_fd();
        if (!direct) ::unlink(temporary.c_str());
        free_slot(slot);
        slot = -1;
        state = State::discarded;
    }
};

// ---------------------------------------------------------------------------

OutputStream::OutputStream() : std::ostream(nullptr) {}

OutputStream::OutputStream(std::streambuf* buffer, bool replaces)
    : std::ostream(buffer), open_(true), replaces_(replaces) {}

// A moved stream takes the buffer and the state of the other one, whose
// buffer goes (it then fails, as a stream that never opened).
OutputStream::OutputStream(OutputStream&& other) noexcept
    : std::ostream(other.rdbuf()), open_(other.open_), replaces_(other.replaces_) {
    clear(other.rdstate());
    other.rdbuf(nullptr);
    other.open_ = false;
}

OutputStream& OutputStream::operator=(OutputStream&& other) noexcept {
    if (this == &other) return *this;
    rdbuf(other.rdbuf());
    clear(other.rdstate());
    open_ = other.open_;
    replaces_ = other.replaces_;
    other.rdbuf(nullptr);
    other.open_ = false;
    return *this;
}

// ---------------------------------------------------------------------------

OutputSet::OutputSet(const std::filesystem::path& dir) : dir_(std::filesystem::absolute(dir)) { install_handlers(); }

OutputSet::~OutputSet() { discard(); }

std::string OutputSet::temporary_name(std::string_view name) {
    std::string temporary = ".";
    temporary += name;
    temporary += ".tmp-";
    temporary += std::to_string(::getpid());
    return temporary;
}

OutputStream OutputSet::open(std::string_view name) {
    const std::filesystem::path path = dir_ / std::filesystem::path(name);
    const std::string file = path.filename().string();
    if (file.empty() || file == "." || file == "..") return OutputStream();
    for (const auto& e : entries_)
        if (e->state != Entry::State::discarded &&
            std::filesystem::path(e->final_path).lexically_normal() == path.lexically_normal())
            return OutputStream();

    auto e = std::make_unique<Entry>();
    e->name = std::string(name);
    e->final_path = path.string();
    e->temporary = (path.parent_path() / temporary_name(file)).string();
    e->backup_path = (path.parent_path() / ("." + file + ".old-" + std::to_string(::getpid()))).string();

    struct stat before {};
    const bool replaces = exists(e->final_path, before);
    if (replaces && S_ISDIR(before.st_mode)) return OutputStream();
    if (replaces && !S_ISREG(before.st_mode) && !S_ISLNK(before.st_mode)) {
        // A device, a pipe or a socket: written where it stands.
        const int fd = ::open(e->final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return OutputStream();
        e->direct = true;
        e->buffer = std::make_unique<FileBuffer>(fd);
        OutputStream stream(e->buffer.get(), false);
        entries_.push_back(std::move(e));
        return stream;
    }
    // A file that may not be written is not replaced either.
    if (replaces && S_ISREG(before.st_mode) && ::access(e->final_path.c_str(), W_OK) != 0) return OutputStream();

    // The slot is taken before the file exists, so that a signal never
    // misses it.
    e->slot = take_slot(e->temporary);
    if (e->slot < 0) return OutputStream();
    int fd = ::open(e->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier process of the same number that was killed: no
        // set of this process holds it (names are unique within a set, and
        // other sets' live files are in the slots, this one included once).
        int holders = 0;
        for (const Slot& slot : slots_)
            if (slot.state.load() == 2 && e->temporary == slot.path.data()) ++holders;
        if (holders == 1) {
            ::unlink(e->temporary.c_str());
            fd = ::open(e->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
    }
    if (fd < 0) {
        free_slot(e->slot);
        return OutputStream();
    }
    if (replaces && S_ISREG(before.st_mode)) (void)::fchmod(fd, before.st_mode & 07777);
    e->buffer = std::make_unique<FileBuffer>(fd);
    OutputStream stream(e->buffer.get(), replaces);
    entries_.push_back(std::move(e));
    return stream;
}

void OutputSet::discard() noexcept {
    for (auto& e : entries_)
        if (e->state == Entry::State::writing || e->state == Entry::State::closed) e->remove_temporary();
}

void OutputSet::fail_commit(const std::vector<std::size_t>& order, std::size_t failed, const std::string& reason) {
    // Undo the renames already done, last first: a file that was replaced
    // comes back from its backup, a file that was new goes.
    std::string lost;
    const auto keep_note = [&](const Entry& e) {
        lost += "; the earlier '" + e.name + "' is kept as '" + std::filesystem::path(e.backup_path).filename().string() +
                "'";
    };
    Entry& stopped = *entries_[order[failed]];
    if (stopped.backup == Entry::Backup::linked) ::unlink(stopped.backup_path.c_str());
    if (stopped.backup == Entry::Backup::moved && ::rename(stopped.backup_path.c_str(), stopped.final_path.c_str()) != 0)
        keep_note(stopped);
    stopped.backup = Entry::Backup::none;
    for (std::size_t k = failed; k-- > 0;) {
        Entry& e = *entries_[order[k]];
        if (e.backup == Entry::Backup::none) {
            ::unlink(e.final_path.c_str());
        } else if (::rename(e.backup_path.c_str(), e.final_path.c_str()) != 0) {
            keep_note(e);
        }
        e.backup = Entry::Backup::none;
        e.state = Entry::State::discarded;
    }
    discard();  // the temporaries of the failed file and of those after it
    throw InputError(reason + lost);
}

void OutputSet::commit() {
    const SignalsHeld held;

    // Every file written out in full, before any of them replaces a file.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = *entries_[i];
        if (e.state != Entry::State::writing) continue;
        if (const int error = e.buffer->finish(); error != 0) {
            discard();
            throw InputError("could not write the file '" + e.name + "' (" + error_text(error) +
                             "): no output file was put in place");
        }
        e.state = e.direct ? Entry::State::in_place : Entry::State::closed;
        if (!e.direct) order.push_back(i);
    }

    for (std::size_t k = 0; k < order.size(); ++k) {
        Entry& e = *entries_[order[k]];
        const auto fail = [&](int error) {
            fail_commit(order, k,
                        "cannot put the output file '" + e.name + "' in place (" + error_text(error) +
                            "): the folder keeps its earlier files");
        };
        struct stat st {};
        if (exists(e.final_path, st)) {
            if (S_ISDIR(st.st_mode)) fail(EISDIR);
            ::unlink(e.backup_path.c_str());  // left by a killed process of the same number
            if (::link(e.final_path.c_str(), e.backup_path.c_str()) == 0) {
                e.backup = Entry::Backup::linked;
            } else if (::rename(e.final_path.c_str(), e.backup_path.c_str()) == 0) {
                e.backup = Entry::Backup::moved;
            } else {
                fail(errno);
            }
        }
        if (::rename(e.temporary.c_str(), e.final_path.c_str()) != 0) fail(errno);
        e.state = Entry::State::in_place;
        free_slot(e.slot);
        e.slot = -1;
    }

    // All in place: the backups go, and the folders that hold the new names
    // are made durable.
    std::vector<std::string> folders;
    for (std::size_t i : order) {
        Entry& e = *entries_[i];
        if (e.backup != Entry::Backup::none) ::unlink(e.backup_path.c_str());
        e.backup = Entry::Backup::none;
        const std::string folder = std::filesystem::path(e.final_path).parent_path().string();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
}

}  // namespace textio
