// Photoelectron self-energy table: time to build it (1 and 2 threads) and to
// evaluate it 10^6 times, plus the local-momentum solve; the same for the
// many-pole table of fcc copper (loss function and poles included).
// selfenergy_bench [evaluations]
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "selfenergy/manypole.hpp"
#include "numerics/constants.hpp"
#include "selfenergy/selfenergy.hpp"

namespace {

// Wall time and the process's CPU time (all threads): on a shared machine the
// CPU time is the steadier measure of the work.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    double wall_s() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpu_s() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace selfenergy;
    const long evaluations = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (evaluations <= 0) {
        std::printf("usage: selfenergy_bench [evaluations > 0]\n");
        return 1;
    }
    for (int threads : {1, 2}) {
        const Stopwatch w;
        const Table t(Model::hedin_lundqvist, threads);
        std::printf("table build, %d thread%s: %.3f s wall, %.3f s cpu (%d x %d nodes)\n",
                    threads, threads == 1 ? "" : "s", w.wall_s(), w.cpu_s(), Table::rows,
                    Table::columns);
    }
    const Table t(Model::hedin_lundqvist);
    // Densities r_s 0.1 .. 10 and momenta up to 8 bohr^-1, as a radial grid
    // at many energies would ask.
    std::complex<double> sum = 0.0;
    Stopwatch w;
    for (long i = 0; i < evaluations; ++i) {
        const double rs = 0.1 * std::pow(100.0, static_cast<double>(i % 997) / 997.0);
        const double n = 3.0 / (4.0 * numerics::pi * rs * rs * rs);
        const double p = 8.0 * static_cast<double>(i % 1009) / 1009.0;
        sum += t.vxc(n, p);
    }
    double s = w.cpu_s();
    std::printf("%ld table evaluations: %.3f s wall, %.3f s cpu (%.1f ns each), checksum %.6f %.6f\n",
                evaluations, w.wall_s(), s, 1e9 * s / static_cast<double>(evaluations),
                sum.real(), sum.imag());
    sum = 0.0;
    w = Stopwatch{};
    const long solves = evaluations / 10;
    for (long i = 0; i < solves; ++i) {
        const double rs = 0.1 * std::pow(100.0, static_cast<double>(i % 997) / 997.0);
        const double n = 3.0 / (4.0 * numerics::pi * rs * rs * rs);
        const double e = 30.0 * static_cast<double>(i % 1009) / 1009.0;
        const Local l = local_momentum(t, n, e, -1.0);
        sum += l.vxc + l.p;
    }
    s = w.cpu_s();
    std::printf("%ld local-momentum solves: %.3f s cpu (%.1f ns each), checksum %.6f %.6f\n",
                solves, s, 1e9 * s / static_cast<double>(solves), sum.real(), sum.imag());
    w = Stopwatch{};
    const long direct = 2000;
    sum = 0.0;
    for (long i = 0; i < direct; ++i) {
        const double n = 0.01 + 0.001 * static_cast<double>(i % 97);
        sum += photoelectron_vxc(Model::hedin_lundqvist, n, 0.004 * static_cast<double>(i));
    }
    s = w.cpu_s();
    std::printf("%ld direct evaluations: %.3f s cpu (%.1f us each)\n", direct, s,
                1e6 * s / static_cast<double>(direct));

    // Many-pole model of fcc copper (a = 3.6150 angstrom, 4 atoms per cell),
    // poles applying at r_s = 2.12.
    const double side = 3.6150 / 0.529177210903;
    w = Stopwatch{};
    const LossFunction loss(Material{{{29, 4.0 / (side * side * side)}}});
    const std::vector<Pole> poles = pole_representation(loss);
    std::printf("copper loss function and %zu poles: %.3f s cpu\n", poles.size(), w.cpu_s());
    const PoleModel model(poles, 3.0 / (4.0 * std::numbers::pi * 2.12 * 2.12 * 2.12));
    for (int threads : {1, 2}) {
        const Stopwatch wb;
        const ManyPoleTable mt(model, threads);
        std::printf("many-pole table build, %d thread%s: %.3f s wall, %.3f s cpu (%d x %d nodes)\n",
                    threads, threads == 1 ? "" : "s", wb.wall_s(), wb.cpu_s(), ManyPoleTable::rows,
                    mt.columns());
    }
    const ManyPoleTable mt(model);
    sum = 0.0;
    w = Stopwatch{};
    for (long i = 0; i < evaluations; ++i) {
        const double rs = 0.1 * std::pow(100.0, static_cast<double>(i % 997) / 997.0);
        const double n = 3.0 / (4.0 * std::numbers::pi * rs * rs * rs);
        const double p = 8.0 * static_cast<double>(i % 1009) / 1009.0;
        sum += mt.vxc(n, p);
    }
    s = w.cpu_s();
    std::printf("%ld many-pole table evaluations: %.3f s cpu (%.1f ns each), checksum %.6f %.6f\n",
                evaluations, s, 1e9 * s / static_cast<double>(evaluations), sum.real(), sum.imag());
    sum = 0.0;
    w = Stopwatch{};
    for (long i = 0; i < solves; ++i) {
        const double rs = 0.1 * std::pow(100.0, static_cast<double>(i % 997) / 997.0);
        const double n = 3.0 / (4.0 * std::numbers::pi * rs * rs * rs);
        const double e = 30.0 * static_cast<double>(i % 1009) / 1009.0;
        const Local l = local_momentum(mt, n, e, -1.0);
        sum += l.vxc + l.p;
    }
    s = w.cpu_s();
    std::printf("%ld many-pole local-momentum solves: %.3f s cpu (%.1f ns each), checksum %.6f %.6f\n",
                solves, s, 1e9 * s / static_cast<double>(solves), sum.real(), sum.imag());
    w = Stopwatch{};
    const long direct_mp = 200;
    sum = 0.0;
    for (long i = 0; i < direct_mp; ++i) {
        const double n = 0.01 + 0.001 * static_cast<double>(i % 97);
        sum += manypole_vxc(model, n, 0.04 * static_cast<double>(i));
    }
    s = w.cpu_s();
    std::printf("%ld direct many-pole evaluations: %.3f s cpu (%.1f us each)\n", direct_mp, s,
                1e6 * s / static_cast<double>(direct_mp));
    return 0;
}
