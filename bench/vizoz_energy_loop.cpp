// Speed of the vizoz energy loop, with one thread and with all the threads
// the process may use, against two yardsticks measured in the same run on
// the same machine:
//   (a) a dense LU solve (cgesv, as many threads) of a matrix of the same size
//       for the same right-hand sides (the unit vectors of the starting states);
//   (b) the streaming bound: the bytes of the non-zero matrix entries times
//       the passes the recursion needs (one per recursion step), over the
//       bandwidth of a plain copy;
// and, to tell memory from arithmetic, the arithmetic bound: the same passes
// at the rate the joint pass reaches on a matrix held in cache.
// The large case is the 79-atom copper cluster of examples/cu79 with Mmax and
// TOLL_lmax chosen so that the matrix has 3000 to 4000 rows, on the last
// energy points of its data files; then the 13- and 43-atom examples as they
// stand. Each run reports its peak resident memory (the high-water mark,
// reset before the run).
//
//   vizoz_bench [--examples DIR] [--points K] [--mmax M] [--toll T]
//               [--repeat R] [--threads N] [--write DIR] [--skip-small]
//               [--disorder S2]
// --disorder S2 also runs the 79-atom case on one thread with every pair's
// propagator damped by exp(-S2 k^2) (S2 in angstrom^2, the bonds' thermal
// disorder that xanes --debye sets), against the same case at rest.
// --threads N: the "all threads" case (default: the CPU affinity, or
// OMP_NUM_THREADS when set).
// --write DIR writes the 79-atom inputs (deck.in, phase.dat, xsec.dat) into
// DIR and stops, so that the run can be repeated under /usr/bin/time -v.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "textio/errors.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/threads.hpp"
#include "vizoz/recursion/hayxan.hpp"

#ifdef XAS_HAVE_CGESV
extern "C" {
void cgesv_(const int* n, const int* nrhs, std::complex<float>* a, const int* lda, int* ipiv,
            std::complex<float>* b, const int* ldb, int* info);
void openblas_set_num_threads(int);
}
#endif

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Spread {
    std::vector<double> v;
    double best() const { return *std::min_element(v.begin(), v.end()); }
    double worst() const { return *std::max_element(v.begin(), v.end()); }
    std::string text() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.4g (min %.4g, max %.4g over %zu)", median(), best(), worst(), v.size());
        return buf;
    }
    double median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

double first_number(const std::string& line) { return std::strtod(line.c_str(), nullptr); }

// Copy bandwidth: bytes read plus bytes written per second by memcpy of a
// buffer far larger than the caches; best of several copies.
Spread copy_bandwidth(int repeat) {
    const std::size_t bytes = std::size_t{256} << 20;
    std::vector<char> a(bytes, 1), b(bytes, 2);
    Spread s;
    for (int r = 0; r < std::max(repeat, 3); ++r) {
        const auto t = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        const double dt = since(t);
        s.v.push_back(2.0 * static_cast<double>(bytes) / dt * 1e-9);
        a[static_cast<std::size_t>(r)] = b[static_cast<std::size_t>(r) + 1];
    }
    return s;
}

// The same with `threads` threads copying buffers of their own at once: the
// bandwidth they get together (the energy points of a run share it).
Spread copy_bandwidth_together(int repeat, int threads) {
    const std::size_t bytes = std::size_t{128} << 20;
    std::vector<std::vector<char>> a, b;
    for (int k = 0; k < threads; ++k) {
        a.emplace_back(bytes, 1);
        b.emplace_back(bytes, 2);
    }
    Spread s;
    for (int r = 0; r < std::max(repeat, 3); ++r) {
        std::vector<std::thread> workers;
        const auto t = Clock::now();
        for (int k = 0; k < threads; ++k)
            workers.emplace_back([&, k] {
                const auto x = static_cast<std::size_t>(k);
                std::memcpy(b[x].data(), a[x].data(), bytes);
            });
        for (std::thread& w : workers) w.join();
        const double dt = since(t);
        s.v.push_back(2.0 * static_cast<double>(bytes) * threads / dt * 1e-9);
    }
    return s;
}

// The 79-atom inputs: the deck of examples/cu79 with other settings, and the
// data files cut to their last `points` energies.
void write_cu79(const fs::path& examples, const fs::path& dir, int points, int mmax, const std::string& toll) {
    const fs::path src = examples / "cu79";
    const auto phase = lines_of(src / "phase.dat");
    const auto xsec = lines_of(src / "xsec.dat");
    std::vector<double> energies;
    for (std::size_t i = 1; i < xsec.size(); ++i) energies.push_back(first_number(xsec[i]));
    const std::vector<double> keep(energies.end() - std::min<std::ptrdiff_t>(points, std::ssize(energies)),
                                   energies.end());
    auto kept = [&](const std::string& line) {
        const double e = first_number(line);
        return std::any_of(keep.begin(), keep.end(), [&](double k) { return k == e; });
    };
    std::ofstream p(dir / "phase.dat"), x(dir / "xsec.dat");
    p << phase[0] << '\n';
    x << xsec[0] << '\n';
    for (std::size_t i = 1; i < phase.size(); ++i)
        if (kept(phase[i])) p << phase[i] << '\n';
    for (std::size_t i = 1; i < xsec.size(); ++i)
        if (kept(xsec[i])) x << xsec[i] << '\n';

    // Record 7 gets the chosen TOLL_lmax and Mmax, IOUT = 0, no signal plot,
    // and a k mesh inside the kept energies.
    const auto deck = lines_of(src / "deck.in");
    const double k1 = std::sqrt(keep.front()) / 0.529, k2 = std::sqrt(keep.back()) / 0.529;
    std::ofstream d(dir / "deck.in");
    const int nat = std::atoi(deck[3].c_str());
    for (int i = 0; i < 4 + nat; ++i) d << deck[static_cast<std::size_t>(i)] << '\n';
    d << "0\n" << toll << ' ' << mmax << " 1.0E-4 " << points << '\n';
    d << "0 0 0 8979.0 1.0\n2.0\n";
    char mesh[64];
    std::snprintf(mesh, sizeof mesh, "%.3f %.3f 0.02\n0.0\n", k1 + 0.001, std::max(k2 - 0.001, k1 + 0.03));
    d << mesh;
}

// Resident memory of the process (kB): the peak since the last reset, and
// now. Writing 5 to clear_refs resets the peak to the current size.
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string l; std::getline(in, l);)
        if (l.rfind(key, 0) == 0) return std::atol(l.c_str() + std::strlen(key));
    return -1;
}
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5\n";
    out.flush();
    return static_cast<bool>(out);
}

struct Run {
    std::unique_ptr<vizoz::Driver> driver;
    double peak_mb = -1;          // peak resident memory during the run, above the resident size before it
    std::string log;
    double wall = 0;
    double cpu_ms_per_point = 0;  // from the per-point time lines (all channels)
    double cpu_ms_first = 0;      // the first point (new matrix shape, first touch of its memory)
    double cpu_ms_later = 0;      // mean of the other points
    long needed_passes = 0;       // sum over points of (Ni - 1)
    int points = 0;
};

// The arithmetic yardstick: single-precision operations per second of one
// core doing separate multiplies and adds (the solver uses no fused
// multiply-add), 16 independent chains, on the widest vectors the processor
// offers. The joint pass needs 16 such operations per matrix entry and
// starting state (a complex product and a complex sum for each of its two
// products).
// (A macro, as vector types of a width given by a template argument are not
// portable.)
#define XAS_PEAK_RATE(NAME, WIDTH, ATTRIBUTE)                                                  \
    ATTRIBUTE double NAME(int repeat) {                                                        \
        typedef float vec __attribute__((vector_size(4 * (WIDTH))));                           \
        vec acc[16], mul, add;                                                                 \
        for (int l = 0; l < (WIDTH); ++l) {                                                    \
            mul[l] = 0.999999f;                                                                \
            add[l] = 1e-7f;                                                                    \
        }                                                                                      \
        for (int k = 0; k < 16; ++k) acc[k] = mul * static_cast<float>(k + 1);                 \
        double best = 0;                                                                       \
        constexpr long steps = 20000000;                                                       \
        for (int r = 0; r < std::max(repeat, 3); ++r) {                                        \
            const auto t = Clock::now();                                                       \
            for (long i = 0; i < steps; ++i)                                                   \
                for (int k = 0; k < 16; ++k) acc[k] = acc[k] * mul + add;                      \
            best = std::max(best, 2.0 * 16 * (WIDTH) * static_cast<double>(steps) / since(t)); \
        }                                                                                      \
        float sink = 0;                                                                        \
        for (int k = 0; k < 16; ++k) sink += acc[k][0];                                        \
        if (sink == 12345.0f) std::cout << ' ';                                                \
        return best;                                                                           \
    }

XAS_PEAK_RATE(peak_plain, 4, )
#if defined(__x86_64__) && defined(__GNUC__)
XAS_PEAK_RATE(peak_avx2, 8, __attribute__((target("avx2"))))
XAS_PEAK_RATE(peak_avx512, 16, __attribute__((target("avx512f"))))
#endif

double peak_operations(int repeat) {
#if defined(__x86_64__) && defined(__GNUC__)
    double best = 0;
    if (__builtin_cpu_supports("avx2")) best = std::max(best, peak_avx2(repeat));
    if (__builtin_cpu_supports("avx512f")) best = std::max(best, peak_avx512(repeat));
    if (best > 0) return best;
#endif
    return peak_plain(repeat);
}

// One run of vizoz in-process inside `dir` on `threads` threads (0: the
// environment's), with the log kept for parsing.
Run run_in(const fs::path& dir, int threads = 0, double disorder = 0.0) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    std::ifstream deck("deck.in");
    std::stringstream text;
    text << deck.rdbuf();
    std::istringstream in(text.str());
    std::ostringstream out;
    Run r;
    r.driver = std::make_unique<vizoz::Driver>(in, out);
    r.driver->set_threads(threads);
    if (disorder > 0.0) {
        // Every pair of the deck's atoms (record 4 holds their number).
        std::istringstream head(text.str());
        std::string line;
        for (int k = 0; k < 4; ++k) std::getline(head, line);
        const long nat = std::atol(line.c_str());
        r.driver->set_pair_disorder(std::vector<double>(static_cast<std::size_t>(nat * (nat - 1) / 2), disorder));
    }
    const long before = status_kb("VmRSS:");
    const bool peak = reset_peak();
    const auto t = Clock::now();
    try {
        r.driver->run();
    } catch (const textio::FatalStop&) {
        std::cerr << out.str();
        throw;
    }
    r.wall = since(t);
    if (peak) r.peak_mb = static_cast<double>(status_kb("VmHWM:") - before) / 1024.0;
    fs::current_path(previous);
    r.log = out.str();
    std::istringstream lines(r.log);
    double ms = 0;
    int channel_points = 0;
    for (std::string l; std::getline(lines, l);) {
        const auto p = l.find("msec CPU time");
        const auto n = l.find("Ni=");
        if (p == std::string::npos || n == std::string::npos || l.find("Lm=") == std::string::npos) continue;
        const auto start = l.find_last_not_of(' ', p - 1);
        const auto begin = l.find_last_of(' ', start);
        const double point_ms = std::strtod(l.c_str() + begin + 1, nullptr);
        ms += point_ms;
        if (channel_points < r.driver->channels()) r.cpu_ms_first += point_ms;
        r.needed_passes += std::atol(l.c_str() + n + 3) - 1;
        ++channel_points;
    }
    r.points = channel_points / r.driver->channels();
    r.cpu_ms_per_point = ms / r.points;
    if (r.points > 1) r.cpu_ms_later = (ms - r.cpu_ms_first) / (r.points - 1);
    return r;
}

fs::path scratch(const std::string& name) {
    const fs::path p = fs::temp_directory_path() / ("vizoz_bench_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

void copy_example(const fs::path& examples, const std::string& name, const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(examples / name))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
}

}  // namespace

int main(int argc, char** argv) {
    fs::path examples = fs::path(XAS_SOURCE_DIR) / "examples";
    int points = 24, mmax = 2, repeat = 3;
    int all = vizoz::threads_wanted(std::getenv("OMP_NUM_THREADS"), vizoz::affinity_cores());
    std::string toll = "0.01";
    std::string write_dir;
    bool small = true;
    double disorder = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value after " << a << '\n';
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--examples") examples = next();
        else if (a == "--points") points = std::atoi(next().c_str());
        else if (a == "--mmax") mmax = std::atoi(next().c_str());
        else if (a == "--toll") toll = next();
        else if (a == "--repeat") repeat = std::atoi(next().c_str());
        else if (a == "--threads") all = std::max(1, std::atoi(next().c_str()));
        else if (a == "--write") write_dir = next();
        else if (a == "--skip-small") small = false;
        else if (a == "--disorder") disorder = std::atof(next().c_str());
        else {
            std::cerr << "usage: vizoz_bench [--examples DIR] [--points K] [--mmax M] [--toll T] [--repeat R]"
                         " [--threads N] [--write DIR] [--skip-small] [--disorder S2]\n";
            return 2;
        }
    }
    if (!write_dir.empty()) {
        fs::create_directories(write_dir);
        write_cu79(examples, write_dir, points, mmax, toll);
        std::cout << "79-atom inputs written to " << write_dir << '\n';
        return 0;
    }

    std::cout.setf(std::ios::fixed);
    std::cout.precision(4);
    const Spread bw = copy_bandwidth(repeat);
    std::cout << "copy bandwidth (read+write)   GB/s " << bw.text() << '\n' << std::flush;
    if (all > 1) {
        const Spread together = copy_bandwidth_together(repeat, all);
        std::cout << "  " << all << " threads copying at once GB/s " << together.text() << "  (ratio to one "
                  << together.median() / bw.median() << ")\n" << std::flush;
    }

    // The 79-atom cluster: repeated runs with one thread and with all,
    // spread of the per-point times.
    const fs::path dir79 = scratch("cu79");
    write_cu79(examples, dir79, points, mmax, toll);
    struct Case {
        int threads;
        Spread per_point, recursion, assembly, cpu_point, cpu_recursion, cpu_assembly, peak;
        Run last;
    };
    std::vector<Case> cases;
    cases.push_back(Case{1, {}, {}, {}, {}, {}, {}, {}, {}});
    if (all > 1) cases.push_back(Case{all, {}, {}, {}, {}, {}, {}, {}, {}});
    for (int r = 0; r < repeat; ++r) {
        for (Case& c : cases) {
            c.last = Run{};  // the previous run's memory goes first
            c.last = run_in(dir79, c.threads);
            const auto& t = c.last.driver->loop_times();
            const auto pts = static_cast<double>(t.points);
            c.per_point.v.push_back(t.loop / pts);
            c.recursion.v.push_back(t.recursion / pts);
            c.assembly.v.push_back(t.assembly / pts);
            c.cpu_point.v.push_back(t.cpu_loop / pts);
            c.cpu_recursion.v.push_back(t.cpu_recursion / pts);
            c.cpu_assembly.v.push_back(t.cpu_assembly / pts);
            c.peak.v.push_back(c.last.peak_mb);
        }
    }
    const Run& big = cases.front().last;
    const vizoz::MatrixArea& m = big.driver->matrix();
    const int nmat = big.driver->nmat();
    long nnz = 0;
    for (int p = 1; p <= nmat; ++p) nnz += m.nzrow(p, 0);
    const auto& lt = big.driver->loop_times();
    const double needed = static_cast<double>(big.needed_passes) / big.points;
    std::cout << "79 atoms, Mmax " << mmax << ", TOLL_lmax " << toll << ", " << big.points << " energy points\n";
    std::cout << "  nmat                        " << nmat << '\n';
    std::cout << "  non-zero entries            " << nnz << "  (" << static_cast<double>(nnz) * 8e-6 << " MB)\n";
    for (const Case& c : cases) {
        const auto& t = c.last.driver->loop_times();
        std::cout << "  " << t.threads << (t.threads == 1 ? " thread" : " threads") << '\n';
        std::cout << "    seconds per energy point  " << c.per_point.text() << '\n';
        std::cout << "    CPU seconds per point     " << c.cpu_point.text() << "  (all threads)\n";
        std::cout << "      assembly                " << c.cpu_assembly.text() << "  (thread clocks)\n";
        std::cout << "      recursion               " << c.cpu_recursion.text() << '\n';
        std::cout << "    CPU ms per point (log)    " << c.last.cpu_ms_per_point << "  (first point "
                  << c.last.cpu_ms_first << ", later points " << c.last.cpu_ms_later << ", ratio "
                  << (c.last.cpu_ms_later > 0 ? c.last.cpu_ms_first / c.last.cpu_ms_later : 0.0) << ")\n";
        std::cout << "    peak memory MB            " << c.peak.text() << "  (matrix areas: " << t.threads << ")\n";
    }
    std::cout << "  passes needed per point     " << needed << "  (made: "
              << static_cast<double>(lt.passes) / static_cast<double>(lt.points) << ")\n";
    // The highest bandwidth measured gives the lowest (safest) bound.
    const double stream = static_cast<double>(nnz) * 8.0 * needed / (bw.worst() * 1e9);
    std::cout << "  streaming bound s/point     " << stream << "  (one thread)\n" << std::flush;
    // The same passes at the machine's arithmetic rate: 16 operations per
    // entry of the padded matrix and starting state (3 at the K edge with
    // azimuths, as here).
    const double peak = peak_operations(repeat);
    const double padded = static_cast<double>(vizoz::MatrixArea::padded(nmat));
    const double arithmetic = padded * padded * 16.0 * 3.0 * needed / peak;
    std::cout << "  one core, multiply+add      Gop/s " << peak * 1e-9 << '\n';
    std::cout << "  arithmetic bound s/point    " << arithmetic << "  (one thread)\n" << std::flush;

    double lu = 0;
#ifdef XAS_HAVE_CGESV
    {
        // The same matrix (last point), column-major, and the unit vectors of
        // the starting states of the channel (l = 1, m0 = -1..1: rows 2..4).
        const int cores = all;
        openblas_set_num_threads(cores);
        const int nrhs = 3;
        std::vector<std::complex<float>> a(static_cast<std::size_t>(nmat) * nmat), b;
        std::vector<int> ipiv(static_cast<std::size_t>(nmat));
        Spread s;
        for (int r = 0; r < repeat; ++r) {
            for (int q = 1; q <= nmat; ++q)
                for (int p = 1; p <= nmat; ++p)
                    a[static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(q - 1) * nmat] = m.gt(p, q);
            b.assign(static_cast<std::size_t>(nmat) * nrhs, {});
            for (int c = 0; c < nrhs; ++c) b[static_cast<std::size_t>(c) * nmat + 1 + c] = 1.0f;
            int info = 0;
            const auto t = Clock::now();
            cgesv_(&nmat, &nrhs, a.data(), &nmat, ipiv.data(), b.data(), &nmat, &info);
            s.v.push_back(since(t));
            if (info != 0) std::cout << "  cgesv info " << info << '\n';
        }
        lu = s.best();
        std::cout << "  dense LU (cgesv, " << cores << " threads, " << nrhs << " rhs) s " << s.text() << '\n';
        std::cout << "    element (2,2) of the inverse by LU " << b[1] << '\n';
    }
#else
    std::cout << "  dense LU: not built (no OpenBLAS found)\n";
#endif
    if (disorder > 0.0) {
        // The same case on one thread, damped; the recursion may take
        // other step counts, the assembly does the same work plus the
        // damping.
        Spread cpu, assembly, recursion;
        double passes = 0;
        for (int r = 0; r < repeat; ++r) {
            const Run d = run_in(dir79, 1, disorder);
            const auto& t = d.driver->loop_times();
            const auto pts = static_cast<double>(t.points);
            cpu.v.push_back(t.cpu_loop / pts);
            assembly.v.push_back(t.cpu_assembly / pts);
            recursion.v.push_back(t.cpu_recursion / pts);
            passes = static_cast<double>(d.needed_passes) / d.points;
        }
        std::cout << "  with sigma^2 " << disorder << " A^2 on every pair, 1 thread\n";
        std::cout << "    CPU seconds per point     " << cpu.text() << "  (at rest " << cases.front().cpu_point.median() << ")\n";
        std::cout << "      assembly                " << assembly.text() << "  (at rest "
                  << cases.front().cpu_assembly.median() << ")\n";
        std::cout << "      recursion               " << recursion.text() << "  (passes needed per point " << passes
                  << ", at rest " << needed << ")\n" << std::flush;
    }
    fs::remove_all(dir79);

    if (small) {
        for (const char* name : {"cu13", "cu43"}) {
            const fs::path d = scratch(name);
            copy_example(examples, name, d);
            Spread s, c;
            int nm = 0, pts = 0;
            for (int r = 0; r < std::max(1, repeat - 1); ++r) {
                Run run = run_in(d);
                const auto& t = run.driver->loop_times();
                s.v.push_back(t.loop / static_cast<double>(t.points));
                c.v.push_back(t.cpu_loop / static_cast<double>(t.points));
                nm = run.driver->nmat();
                pts = run.points;
            }
            std::cout << name << " (" << pts << " points, last nmat " << nm << ")  seconds per point " << s.text()
                      << "  CPU " << c.text() << '\n' << std::flush;
            fs::remove_all(d);
        }
    }

    const Case& one = cases.front();
    const Case& every = cases.back();
    std::cout << "threads                                 " << every.threads << '\n';
    std::cout << "ratio dense LU / energy point, " << every.threads << " threads on both sides: "
              << (lu > 0 ? lu / every.per_point.median() : 0.0) << "  (1 thread for the loop: "
              << (lu > 0 ? lu / one.per_point.median() : 0.0) << ")\n";
    std::cout << "ratio 1 thread / " << every.threads << " threads per point       "
              << one.per_point.median() / every.per_point.median() << "  (best runs: "
              << one.per_point.best() / every.per_point.best() << ")\n";
    std::cout << "ratio recursion / streaming bound       " << one.recursion.median() / stream
              << "  (with CPU seconds: " << one.cpu_recursion.median() / stream << ")\n";
    std::cout << "ratio arithmetic bound / streaming bound " << arithmetic / stream << '\n';
    return 0;
}
