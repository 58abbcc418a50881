// How many worker threads the energy loop runs, and the clocks it reads.
#pragma once

namespace vizoz {

// Most worker threads a run ever starts.
constexpr int MAX_THREADS_ = 256;

// Threads asked for: the first value of OMP_NUM_THREADS (`omp`, may be null)
// when it is a positive integer (a list such as "4,2" gives 4), else
// `cores`; at most MAX_THREADS_, at least 1.
int threads_wanted(const char* omp, int cores);

// Processors this process may run on (its CPU affinity), at least 1.
int affinity_cores();

// Bytes of memory the system has available (MemAvailable of
// /proc/meminfo), or -1 when it does not say.
long long available_memory();

// Workers of the loop: no more than `wanted` nor than `points`, and no more
// than fit in `available` bytes at `per_worker` bytes each (available < 0:
// no limit); at least 1.
int worker_count(int wanted, int points, long long per_worker, long long available);

// CPU seconds of the calling thread.
double thread_cpu_seconds();

}  // namespace vizoz
