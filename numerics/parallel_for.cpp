#include "numerics/parallel_for.hpp"

#include <algorithm>

namespace numerics {

int hardware_threads() { return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1); }

int thread_count(int requested, int cap, int automatic) {
    return std::clamp(requested > 0 ? requested : automatic, 1, std::max(cap, 1));
}

void ThreadGroup::join() {
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

}  // namespace numerics
