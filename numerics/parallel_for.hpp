// Threads for the physics rooms: how many a run uses, a group of threads
// started and joined together, and one deterministic parallel-for over
// independent items.
//
// parallel_for(items, threads, make_scratch, body) calls body(scratch, i)
// once for every item i = 0 .. items-1. A fixed number of threads (the
// caller's among them, never more than there are items) take the items in
// increasing order, one at a time, each thread with a scratch state of its
// own made by make_scratch() on that thread. The body must write its result
// by item index and read nothing another item writes: then the results never
// depend on the number of threads or on which thread took which item. When
// bodies throw, no further item is handed out, the items under way end, and
// the exception of the lowest failing item is rethrown: the one a loop in
// order would have met first, for any number of threads. A thread that
// cannot be started leaves its items to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace numerics {

// The threads of the machine (std::thread::hardware_concurrency), at least 1.
int hardware_threads();

// The threads of a run: `requested` when it is positive, else `automatic`
// (the machine's by default); at most `cap`, at least 1.
int thread_count(int requested, int cap, int automatic = hardware_threads());

// Threads started together, joined together: start(count, body) starts
// `count` threads, thread i running body(i); join(), or the destructor,
// waits for all of them. If a thread cannot be started, start throws and the
// ones already started stay in the group, to be joined like the others (so a
// caller can first tell them to stop). `body` must not throw.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { join(); }

    template <class Body>
    void start(int count, Body body) {
        threads_.reserve(threads_.size() + static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) threads_.emplace_back(body, i);
    }
    void join();

private:
    std::vector<std::thread> threads_;
};

template <class MakeScratch, class Body>
void parallel_for(int items, int threads, MakeScratch make_scratch, Body body) {
    if (items <= 0) return;
    const int count = std::min(std::max(threads, 1), items);
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    int failed_item = items;  // lowest failing item so far (items: none)
    std::exception_ptr failure;
    const auto fail = [&](int item) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (item < failed_item) {
            failed_item = item;
            failure = std::current_exception();
        }
        stop = true;
    };
    const auto worker = [&](int) {
        int item = -1;  // a scratch state that cannot be made fails before every item
        try {
            auto scratch = make_scratch();
            while (!stop) {
                item = next.fetch_add(1);
                if (item >= items) break;
                body(scratch, item);
            }
        } catch (...) {
            fail(item);
        }
    };
    {
        // A helper that cannot be started (no memory left for its stack)
        // leaves its items to the threads that run: they take items from the
        // one counter, so the results are the same.
        ThreadGroup helpers;
        try {
            helpers.start(count - 1, worker);
        } catch (const std::system_error&) {
        }
        worker(count - 1);
    }
    if (failure) std::rethrow_exception(failure);
}

// The same without a scratch state: body(i).
template <class Body>
void parallel_for(int items, int threads, Body body) {
    struct None {};
    parallel_for(items, threads, [] { return None{}; }, [&body](None&, int item) { body(item); });
}

}  // namespace numerics
