// Time to self-consistency of free atoms: atom_bench [Z ...] (default: O, Cu,
// Ag, Au, U), each solved a few times, non-relativistic and
// scalar-relativistic; prints the best wall time, the iterations and the
// total energy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "atom/atom.hpp"

int main(int argc, char** argv) {
    std::vector<int> zs;
    for (int i = 1; i < argc; ++i) zs.push_back(std::atoi(argv[i]));
    if (zs.empty()) zs = {8, 29, 47, 79, 92};
    constexpr int repeats = 3;
    std::printf("%4s %-22s %10s %6s %18s\n", "Z", "kind", "seconds", "iter", "Etot (hartree)");
    for (const int z : zs) {
        for (const atom::Kind kind : {atom::Kind::nonrelativistic, atom::Kind::scalar_relativistic}) {
            atom::Options options;
            options.kind = kind;
            double best = 1e30;
            atom::Result r;
            for (int k = 0; k < repeats; ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                r = atom::solve(z, atom::ground_state(z), options);
                const auto t1 = std::chrono::steady_clock::now();
                best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            }
            std::printf("%4d %-22s %10.3f %6d %18.6f\n", z,
                        kind == atom::Kind::nonrelativistic ? "non-relativistic" : "scalar-relativistic",
                        best, r.iterations, r.total_energy);
        }
    }
    return 0;
}
