// Throughput of the sampling stage for a 6-parameter fit (two asymmetric
// peaks, mode 0 with both coordination numbers sampled). Reports sets per
// second for each count given on the command line (default 1e5 and 1e6).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "pairband/gauran.hpp"
#include "pairband/random.hpp"
#include "pairband/sampling.hpp"

namespace {

pairband::RunRecord six_parameter_run(int ngr) {
    pairband::RunRecord run;
    run.npar = 6;
    const float avg[6] = {2.5f, 0.01f, 4.0f, 3.6f, 0.02f, 6.0f};
    const float sd[6] = {0.02f, 0.001f, 0.3f, 0.05f, 0.002f, 0.5f};
    for (int i = 0; i < 6; ++i) {
        run.pav[i] = avg[i];
        for (int j = 0; j < 6; ++j) {
            const float rho = i == j ? 1.0f : 0.2f;
            run.cov[i + pairband::NX_ * j] = rho * sd[i] * sd[j];
        }
    }
    run.icon = 0;
    run.ipar = {{{1, 2, 0, 3}, {4, 5, 0, 6}}};
    run.par[0][2] = 0.3f;
    run.par[1][2] = 0.5f;
    run.rho = 0.05f;
    run.ngr = ngr;
    run.rmin = 1.5f;
    run.rmax = 5.0f;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100000, 1000000};
    for (int ngr : counts) {
        pairband::RunRecord run = six_parameter_run(ngr);
        pairband::RandomStream rng;
        pairband::Gauran gauran;
        pairband::StringUnits units;
        std::ostringstream log;
        const auto start = std::chrono::steady_clock::now();
        const auto summary = pairband::sample_partial(run, gauran, rng, units, log);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::cout << "sets " << ngr << "  kept " << summary.kept << "  seconds " << elapsed.count()
                  << "  sets per second " << static_cast<double>(ngr) / elapsed.count() << '\n';
    }
    return 0;
}
