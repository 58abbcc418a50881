// The energy loop on several threads: the log and every plot file byte for
// byte those of one thread (CPU times aside), whatever the number of threads
// against the number of points, through shape changes, two channels, the
// bonds' thermal disorder and a fatal condition in the middle of the loop;
// the thread count and the progress line.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>

#include "vizoz/driver/tests/example_run.hpp"
#include "vizoz/driver/tests/run_fixture.hpp"
#include "vizoz/driver/threads.hpp"

using namespace vizoz_test;

namespace {

TEST(ThreadCount, ComesFromOmpNumThreadsElseTheCores) {
    struct Case {
        const char* omp;
        int cores, want;
    };
    const Case cases[] = {
        {nullptr, 4, 4}, {"2", 4, 2},     {" 3 ", 1, 3},  {"8,4", 2, 8},   {"0", 2, 2},
        {"-1", 2, 2},    {"two", 2, 2},   {"", 2, 2},     {"2x", 2, 2},    {"99999999999", 2, vizoz::MAX_THREADS_},
        {nullptr, 0, 1}, {nullptr, 1000, vizoz::MAX_THREADS_},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vizoz::threads_wanted(c.omp, c.cores), c.want) << (c.omp ? c.omp : "unset") << ' ' << c.cores;
    EXPECT_GE(vizoz::affinity_cores(), 1);
}

TEST(ThreadCount, NoMoreWorkersThanPointsNorThanMemoryHolds) {
    struct Case {
        int wanted, points;
        long long per_worker, available;
        int want;
    };
    const Case cases[] = {
        {8, 3, 100, -1, 3},   // more threads than points
        {8, 1, 100, -1, 1},   // one point
        {4, 100, 100, -1, 4}, // memory unknown: no limit
        {4, 100, 100, 250, 2},
        {4, 100, 100, 50, 1}, // not even one fits: one still runs
        {2, 100, 100, 1000, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vizoz::worker_count(c.wanted, c.points, c.per_worker, c.available), c.want)
            << c.wanted << ' ' << c.points << ' ' << c.available;
}

class EnergyLoopThreads : public RunFixture {
protected:
    struct Outcome {
        Result result;
        std::string dat;  // the channel plot file, "" when none is left
    };
    Outcome run_with(const std::string& deck, int threads) {
        for (const char* ext : {"dat", "sig", "chi", "fou"}) std::filesystem::remove(std::string("elt_xan.") + ext);
        Outcome o;
        o.result = run(deck, threads);
        o.result.out = example_run::mask_cpu_times(o.result.out);
        o.dat = slurp("elt_xan.dat");
        return o;
    }
    static std::string shape_changing_run();
    // Runs with 1, 2, 3 and 8 threads; all give what one thread gives.
    Outcome expect_same_for_every_thread_count(const std::string& deck) {
        const Outcome one = run_with(deck, 1);
        for (const int threads : {2, 3, 8}) {
            const Outcome many = run_with(deck, threads);
            EXPECT_EQ(many.result.status, one.result.status) << threads << " threads";
            EXPECT_TRUE(many.result.out == one.result.out)
                << threads << " threads, log differs at "
                << example_run::first_difference(one.result.out, many.result.out);
            EXPECT_TRUE(many.dat == one.dat) << threads << " threads, plot differs at "
                                             << example_run::first_difference(one.dat, many.dat);
        }
        return one;
    }
};

// Cut-offs that change at points 3 and 6 of 7 (type 2's l = 3 wave is off
// before point 3 and after point 5, type 1's from point 6 on), so the matrix
// shape changes twice and workers take up runs begun by others.
std::complex<double> changing_t(int ken, int type, int l) {
    if (type == 2 && l == 3 && (ken < 3 || ken > 5)) return 0.0;
    if (type == 1 && l == 3 && ken < 6) return 0.0;
    return weak_t(ken, type, l);
}

// Four atoms, two channels, seven points with those cut-offs; writes the
// data files and returns the deck.
std::string EnergyLoopThreads::shape_changing_run() {
    write_files(7, 2, 3, 1, changing_t);
    DeckOptions o;
    o.lcore = 1;
    o.mmax = 2;
    o.iout = 3;
    o.toll = 1e-3f;
    return deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.2, 0.4, 0.3, 2}, {-0.7, 2.3, -0.2, 1}}, o);
}

TEST_F(EnergyLoopThreads, ShapeChangesAndTwoChannelsGiveTheOutputOfOneThread) {
    const Outcome one = expect_same_for_every_thread_count(shape_changing_run());
    ASSERT_EQ(one.result.status, 0) << one.result.out;
    const vizoz::PhaseTables& t = driver_->tables();
    EXPECT_NE(t.lmxe(2, 2), t.lmxe(2, 3));
    EXPECT_NE(t.lmxe(2, 5), t.lmxe(2, 6));
    EXPECT_NE(one.result.out.find("CALCULATING ENERGY POINT    7"), std::string::npos);
}

TEST_F(EnergyLoopThreads, ThermalDisorderGivesTheOutputOfOneThread) {
    const std::string deck = shape_changing_run();
    const Outcome rest = run_with(deck, 1);
    disorder_ = {0.004, 0.006, 0.008, 0.010, 0.012, 0.014};
    const Outcome one = expect_same_for_every_thread_count(deck);
    ASSERT_EQ(one.result.status, 0) << one.result.out;
    EXPECT_NE(one.dat, rest.dat);  // the damping is there
}

TEST_F(EnergyLoopThreads, OnePointWithMoreThreadsThanPoints) {
    write_files(1, 2, 2, 0, weak_t);
    DeckOptions o;
    o.iout = 3;
    const Outcome one = expect_same_for_every_thread_count(deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}, {1.9, 0.3, 1.1, 2}}, o));
    ASSERT_EQ(one.result.status, 0) << one.result.out;
}

// k^ESP times the signal overflows from a point in the middle of the loop on.
DeckOptions overflowing_deck() {
    DeckOptions o;
    o.iout = 3;
    o.esp = 70.0f;
    o.mesh = "0.0 0.0 0.05\n0.0\n";
    return o;
}

TEST_F(EnergyLoopThreads, AFatalConditionInTheLoopStopsAsWithOneThread) {
    write_files(8, 2, 2, 0, weak_t);
    const Outcome one = expect_same_for_every_thread_count(deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}}, overflowing_deck()));
    EXPECT_EQ(one.result.status, 1);
    const std::string& out = one.result.out;
    EXPECT_TRUE(out.ends_with("THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS, ESP =   70.0000000      ***\n"))
        << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // Points before the one that overflows were written, the last was not.
    EXPECT_NE(out.find("CALCULATING ENERGY POINT    2"), std::string::npos);
    EXPECT_EQ(out.find("CALCULATING ENERGY POINT    8"), std::string::npos);
}

// The program itself: the same stop with several threads leaves no output
// file, and standard error, not a terminal, gets no progress line.
TEST_F(EnergyLoopThreads, TheProgramStoppedInTheLoopLeavesNoOutput) {
    write_files(8, 2, 2, 0, weak_t);
    std::ofstream("deck.in") << deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}}, overflowing_deck());
    for (const int threads : {1, 3}) {
        const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) + " '" + XAS_BIN_DIR +
                                    "/vizoz' < deck.in > out.txt 2> err.txt";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1) << threads;
        EXPECT_NE(slurp("out.txt").find("OVERFLOWS THE PLOTS"), std::string::npos) << threads;
        EXPECT_EQ(slurp("err.txt"), "") << threads;
        for (const auto& entry : fs::directory_iterator("."))
            EXPECT_EQ(entry.path().filename().string().find("_xan."), std::string::npos) << entry.path();
    }
}

// Standard error on a terminal (a pseudo-terminal here): the energy point
// reached, out of how many, on one line rewritten in place and blanked at
// the end; standard output (a file) is the same as without it.
TEST_F(EnergyLoopThreads, OnATerminalTheProgressLineIsShownAndCleared) {
    write_files(4, 2, 2, 0, weak_t);
    std::ofstream("deck.in") << deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}}, DeckOptions{});
    const std::string program = std::string(XAS_BIN_DIR) + "/vizoz";
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int in = open("deck.in", O_RDONLY);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string terminal;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0) {
            terminal.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of the child's terminal (EIO on Linux)
        }
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal;
    EXPECT_NE(terminal.find("\rvizoz: energy point 0 of 4"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\rvizoz: energy point 3 of 4, "), std::string::npos) << terminal;
    // Blanked at the end: after the last line only blanks between two
    // carriage returns.
    const std::string tail = terminal.substr(terminal.rfind("left") + 4);
    EXPECT_EQ(tail.find_first_not_of(" \r"), std::string::npos) << tail;
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\r'), 2) << tail;
    EXPECT_GT(tail.size(), std::string("vizoz: energy point 3 of 4, 0 s left").size());
    EXPECT_NE(slurp("out.txt").find("msec CPU time"), std::string::npos);
}

}  // namespace
