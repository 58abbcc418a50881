// The whole phase-shift generator on overlapped atoms for the 79-atom copper
// cluster of examples/cu79: free atoms, overlapped sites, interstitial, 150
// energies, lmax 25, Hedin-Lundqvist self-energy, cross-sections; then the
// same with the charge-self-consistent potential ('scf yes': the Green
// function of the atoms about the absorber, ground and final state).
//   phaseshift_bench [repeats]
// Prints the best wall time and the process CPU time per run for 1 and 2
// threads and checks that both give the same tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"

namespace {

// Runs the generator `repeats` times on `input`; prints the best times and
// returns both files as one text.
std::string run(const std::filesystem::path& dir, const std::string& input, const char* what, int threads, int repeats) {
    std::istringstream in(input + "threads " + std::to_string(threads) + "\n");
    phaseshift::Settings s = phaseshift::read_settings(in, "phaseshift.in");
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
    std::printf("cu79%s, %zu energies, lmax %d, %d atom types, %d thread(s): wall %.3f s, cpu %.3f s", what,
                tab.points.size(), tab.lmax, tab.ntypes, threads, best, best_cpu);
    if (tab.muffin.self_consistent) {
        const auto& c = tab.muffin.scf;
        std::printf(" (%d atoms, lmax %d, %d points; %d + %d iterations)", c.cluster_atoms, c.lmax, c.points,
                    c.ground.iterations, c.final_state.iterations);
    }
    std::printf("\n");
    return out.str();
}

}  // namespace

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
    const std::string plain = text.str() + "mesh -5 120 150\nlmax 25\n";
    bool same = true;
    for (const auto& [input, what, times] : {std::tuple{plain, "", repeats}, std::tuple{plain + "scf yes\n", " scf", 1}}) {
        const std::string one = run(dir, input, what, 1, times);
        const std::string two = run(dir, input, what, 2, times);
        std::printf("output of 1 and 2 threads %s\n", one == two ? "identical" : "DIFFERENT");
        same = same && one == two;
    }
    return same ? 0 : 1;
}
