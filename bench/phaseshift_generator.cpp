// The whole phase-shift generator on overlapped atoms for the 79-atom copper
// cluster of examples/cu79: free atoms, overlapped sites, interstitial, 150
// energies, lmax 25, Hedin-Lundqvist self-energy, cross-sections.
//   phaseshift_bench [repeats]
// Prints the best wall time and the process CPU time per run for 1 and 2
// threads and checks that both give the same tables.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::filesystem::path dir = std::filesystem::path(XAS_SOURCE_DIR) / "examples" / "cu79";
    std::ifstream in(dir / "phaseshift.in");
    if (!in) {
        std::fprintf(stderr, "phaseshift_bench: cannot read %s\n", (dir / "phaseshift.in").c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string files[2];
    for (int threads : {1, 2}) {
        std::istringstream input(text.str() + "mesh -5 120 150\nlmax 25\nthreads " + std::to_string(threads) + "\n");
        phaseshift::Settings s = phaseshift::read_settings(input, "phaseshift.in");
        s.base = dir.string();
        phaseshift::validate(s);
        double best = 1e30, best_cpu = 1e30;
        phaseshift::Tables tab;
        for (int r = 0; r < repeats; ++r) {
            const std::clock_t c0 = std::clock();
            const auto t0 = std::chrono::steady_clock::now();
            tab = phaseshift::compute(s);
            const auto t1 = std::chrono::steady_clock::now();
            const std::clock_t c1 = std::clock();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            best_cpu = std::min(best_cpu, static_cast<double>(c1 - c0) / CLOCKS_PER_SEC);
        }
        std::ostringstream out;
        phaseshift::write_phase_file(out, s, tab);
        phaseshift::write_xsec_file(out, s, tab);
        files[threads - 1] = out.str();
        std::printf("cu79, %zu energies, lmax %d, %d atom types, %d thread(s): wall %.3f s, cpu %.3f s\n",
                    tab.points.size(), tab.lmax, tab.ntypes, threads, best, best_cpu);
    }
    std::printf("output of 1 and 2 threads %s\n", files[0] == files[1] ? "identical" : "DIFFERENT");
    return files[0] == files[1] ? 0 : 1;
}
