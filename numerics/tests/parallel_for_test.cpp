#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "numerics/parallel_for.hpp"

namespace {

// A result of item i that needs a scratch buffer, as the physics items do.
double item_value(std::vector<double>& scratch, int i) {
    scratch.assign(64, 0.0);
    double s = 0.0;
    for (std::size_t k = 0; k < scratch.size(); ++k) {
        scratch[k] = std::sin(0.1 * i + 0.01 * static_cast<double>(k));
        s += scratch[k] * scratch[k];
    }
    return s;
}

}  // namespace

// For 1, 2, 3 and 8 threads: every item is visited once, each scratch state
// stays with the thread that made it, and the results are the same to the bit.
TEST(ParallelFor, SameResultsForEveryThreadCountEachItemOnce) {
    constexpr int items = 257;
    std::vector<double> reference;
    for (int threads : {1, 2, 3, 8}) {
        std::vector<double> result(items, 0.0);
        std::vector<std::atomic<int>> visits(items);
        std::atomic<int> scratches{0};
        struct Scratch {
            std::thread::id owner;
            std::vector<double> buffer;
        };
        numerics::parallel_for(
            items, threads,
            [&] {
                ++scratches;
                return Scratch{std::this_thread::get_id(), {}};
            },
            [&](Scratch& s, int i) {
                EXPECT_EQ(s.owner, std::this_thread::get_id());
                ++visits[static_cast<std::size_t>(i)];
                result[static_cast<std::size_t>(i)] = item_value(s.buffer, i);
            });
        for (int i = 0; i < items; ++i) EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << threads << " " << i;
        EXPECT_EQ(scratches, threads);
        if (reference.empty()) reference = result;
        EXPECT_EQ(result, reference) << threads << " threads";
    }
    // Never more threads than items; no item, no call.
    std::atomic<int> scratches{0};
    numerics::parallel_for(2, 8, [&] { return ++scratches; }, [](int&, int) {});
    EXPECT_EQ(scratches, 2);
    numerics::parallel_for(0, 4, [](int) { ADD_FAILURE() << "called without items"; });
}

// Failing items: the exception of the lowest one comes out, whatever the
// thread count, and no item is visited twice.
TEST(ParallelFor, LowestFailingItemIsRethrown) {
    for (int threads : {1, 2, 3, 8}) {
        std::vector<std::atomic<int>> visits(100);
        try {
            numerics::parallel_for(100, threads, [&](int i) {
                ++visits[static_cast<std::size_t>(i)];
                if (i == 37 || i == 38 || i == 90) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "37") << threads << " threads";
        }
        for (int i = 0; i <= 37; ++i) EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << i;
        for (int i = 38; i < 100; ++i) EXPECT_LE(visits[static_cast<std::size_t>(i)], 1) << i;
    }
}

// 0 asks for the automatic count; a request or the automatic count is capped.
TEST(ThreadCountRule, RequestAutomaticAndCap) {
    struct Case {
        int requested, cap, automatic, want;
    };
    for (const Case& c : {Case{0, 8, 2, 2}, Case{0, 8, 32, 8}, Case{3, 8, 2, 3}, Case{12, 8, 2, 8}, Case{-1, 8, 0, 1},
                          Case{0, 0, 4, 1}, Case{5, 256, 1, 5}}) {
        EXPECT_EQ(numerics::thread_count(c.requested, c.cap, c.automatic), c.want)
            << c.requested << " " << c.cap << " " << c.automatic;
    }
    EXPECT_GE(numerics::hardware_threads(), 1);
    EXPECT_EQ(numerics::thread_count(0, 1000), numerics::hardware_threads());
}

// Threads started together run their own index and are all joined.
TEST(ThreadGroup, RunsEachIndexAndJoins) {
    std::vector<int> seen(5, 0);
    {
        numerics::ThreadGroup group;
        group.start(5, [&](int i) { seen[static_cast<std::size_t>(i)] = i + 1; });
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}
