// Test support shared by the programs' tests: a scratch folder of its own for
// each test, a run of a built program inside it with prepared input on
// standard input, giving the exit status and both output streams as a user
// sees them, and the state of a folder, to tell whether a run left it as it
// found it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {

namespace fs = std::filesystem;

// A build with AddressSanitizer or ThreadSanitizer reserves far more address
// space than any limit that makes a run fail for want of memory: the
// out-of-memory runs are skipped there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct ProgramRun {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;   // the signal that ended the run
    std::string out, err;
};

// One stage of a run: `input` goes to standard input, then the run goes on
// until `until` holds (checked every few milliseconds; at once when empty),
// then `then` is done with the program's process id.
struct Stage {
    std::string input;
    std::function<bool()> until;
    std::function<void(pid_t)> then;
};

struct RunOptions {
    long file_size_limit = -1;      // RLIMIT_FSIZE of the program (bytes), SIGXFSZ ignored: writes fail as on a full disk
    long address_space_limit = -1;  // RLIMIT_AS of the program (bytes): allocations beyond it fail
    std::string stdout_file;        // standard output goes to this file instead of being collected
    std::vector<std::string> args;  // the program's arguments
};

// Runs `program` in `dir` through the stages; standard input ends after the
// last one. Standard output and error come back through pipes, so that they
// are neither files in the folder nor bound by the file size limit.
inline ProgramRun run_stages(const fs::path& dir, const std::string& program, const std::vector<Stage>& stages,
                             const RunOptions& options = {}) {
    ProgramRun r;
    // The argument list is made before the fork: the child only calls exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    const std::string where = dir.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        ::dup2(in[0], 0);
        ::dup2(err[1], 2);
        if (options.stdout_file.empty()) {
            ::dup2(out[1], 1);
        } else {
            const int fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) ::_exit(126);
            ::dup2(fd, 1);
        }
        ::signal(SIGPIPE, SIG_DFL);
        if (options.file_size_limit >= 0) {
            const rlim_t limit = static_cast<rlim_t>(options.file_size_limit);
            const struct rlimit rl {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        if (options.address_space_limit >= 0) {
            const rlim_t limit = static_cast<rlim_t>(options.address_space_limit);
            const struct rlimit rl {limit, limit};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);  // the program may end before it read its input
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    int fds[3] = {in[1], out[0], err[0]};
    std::string* sinks[3] = {nullptr, &r.out, &r.err};
    // Moves data until the input is written and `done` holds, or the program
    // has closed its output (it ended).
    const auto pump = [&](const std::string& input, const std::function<bool()>& done) {
        std::size_t written = 0;
        const auto start = std::chrono::steady_clock::now();
        while (fds[1] >= 0 || fds[2] >= 0) {
            if (written == input.size() && (!done || done())) return;
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
                ADD_FAILURE() << "the run did not reach its stage";
                return;
            }
            pollfd p[3];
            for (int k = 0; k < 3; ++k) p[k] = {fds[k], static_cast<short>(k == 0 ? POLLOUT : POLLIN), 0};
            if (written == input.size()) p[0].fd = -1;
            if (::poll(p, 3, 2) < 0 && errno != EINTR) return;
            if (p[0].fd >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = ::write(fds[0], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // nobody reads
            }
            for (int k = 1; k < 3; ++k) {
                if (fds[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t n = ::read(fds[k], buffer, sizeof buffer);
                if (n > 0) {
                    sinks[k]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[k]);
                    fds[k] = -1;
                }
            }
        }
    };
    for (const Stage& stage : stages) {
        pump(stage.input, stage.until);
        if (stage.then) stage.then(pid);
    }
    ::close(fds[0]);
    fds[0] = -1;
    pump("", [] { return false; });
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ::signal(SIGPIPE, old_pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return r;
}

// The smallest address-space limit (to 256 KiB, at most 256 MiB) under which
// `program` with `options.args` and `input` ends with status 0 in `dir`:
// what it needs to start and get that far, measured on this machine so that
// a limit above it fails only for what a run needs beyond it. -1 when even
// 256 MiB is not enough.
inline long address_space_needed(const fs::path& dir, const std::string& program, const std::string& input,
                                 RunOptions options) {
    constexpr long step = 256 * 1024;
    long low = 4, high = 1024;  // in steps: low fails (assumed), high passes (checked)
    const auto passes = [&](long steps) {
        options.address_space_limit = steps * step;
        return run_stages(dir, program, {{input, {}, {}}}, options).status == 0;
    };
    if (!passes(high)) return -1;
    while (high - low > 1) {
        const long mid = (low + high) / 2;
        (passes(mid) ? high : low) = mid;
    }
    return high * step;
}

// What a folder holds, entry by entry (sub-folders included): the kind, the
// permission bits and the bytes of a file, the target of a link.
using FolderState = std::map<std::string, std::string>;

inline FolderState folder_state(const fs::path& dir) {
    FolderState state;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const fs::path rel = e.path().lexically_relative(dir);
        const auto st = e.symlink_status();
        const std::string perms = std::to_string(static_cast<unsigned>(st.permissions()));
        if (fs::is_symlink(st)) {
            state[rel.string()] = "link " + fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(st)) {
            state[rel.string()] = "folder " + perms;
        } else {
            state[rel.string()] = "file " + perms + " " + slurp(e.path());
        }
    }
    return state;
}

// The names whose entries differ between two states (or stand in one only).
inline std::vector<std::string> changed_entries(const FolderState& before, const FolderState& after) {
    std::vector<std::string> names;
    for (const auto& [name, what] : before) {
        const auto it = after.find(name);
        if (it == after.end() || it->second != what) names.push_back(name);
    }
    for (const auto& [name, what] : after)
        if (before.find(name) == before.end()) names.push_back(name);
    return names;
}

// True when a temporary output file (".NAME.tmp-PID") of NAME stands in `dir`.
inline bool has_temporary(const fs::path& dir, const std::string& name) {
    const std::string prefix = "." + name + ".tmp-";
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

// A fixture with the folder `dir_`, named after the program and the test,
// made empty before the test and removed after it (write permission first
// given back, for tests that take it away).
class ScratchFolder : public ::testing::Test {
protected:
    explicit ScratchFolder(const std::string& prefix)
        : dir_(fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    // Runs `program` inside the folder with `input` (also written to the
    // file `input_name` there) on standard input.
    ProgramRun run_program(const std::string& program, const std::string& input_name, const std::string& input) {
        spit(dir_ / input_name, input);
        return run_stages(dir_, program, {{input, {}, {}}});
    }

    fs::path dir_;
};

}  // namespace program_test
