#include "vizoz/driver/threads.hpp"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

namespace vizoz {

int threads_wanted(const char* omp, int cores) {
    const int fallback = std::clamp(cores, 1, MAX_THREADS_);
    if (omp == nullptr) return fallback;
    const char* p = omp;
    while (*p == ' ' || *p == '\t') ++p;
    long value = 0;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
        value = std::min<long>(value * 10 + (*p - '0'), MAX_THREADS_);
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (p == digits || (*p != '\0' && *p != ',') || value < 1) return fallback;
    return static_cast<int>(value);
}

int affinity_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

long long available_memory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return kib * 1024;
    }
    return -1;
}

int worker_count(int wanted, int points, long long per_worker, long long available) {
    int n = std::max(std::min(wanted, points), 1);
    if (available >= 0 && per_worker > 0) n = static_cast<int>(std::min<long long>(n, available / per_worker));
    return std::max(n, 1);
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1.0e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace vizoz
