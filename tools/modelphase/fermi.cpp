/*
 * Finds the energy above the muffin-tin zero at which the ground-state cells are neutral. A scan
 * upward from kFermiScanFirst brackets the first change of sign of the excess charge, and
 * bisection narrows it.
 */
#include "tools/modelphase/fermi.hpp"

#include <cmath>
#include <stdexcept>

namespace modelphase {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double excess_electrons(std::span<const NeutralCell> cells, double energy) {
    const double k = std::sqrt(energy);
    double n = 0.0;
    for (const auto& c : cells) {
        double cell = c.volume * k * k * k / (3.0 * kPi * kPi);
        // Friedel sum: a shift of pi/2 at l = 1 adds 2/pi * 3 * pi/2 = 3 electrons.
        for (int l = 0; l <= kFermiLmax; ++l) cell += 2.0 / kPi * (2.0 * l + 1.0) * phase_shift(c.potential, energy, l);
        n += c.weight * (cell - c.charge);
    }
    return n;
}

double neutral_fermi_level(std::span<const NeutralCell> cells) {
    double lo = kFermiScanFirst;
    if (excess_electrons(cells, lo) >= 0.0) {
        throw std::runtime_error("the ground-state cells hold their electrons below the muffin-tin zero");
    }
    double hi = lo;
    for (int i = 1;; ++i) {
        hi = std::min(kFermiScanFirst + i * kFermiScanStep, kFermiScanLast);
        if (excess_electrons(cells, hi) >= 0.0) break;
        if (hi >= kFermiScanLast) {
            throw std::runtime_error("the ground-state cells are not yet neutral 4 Ry above the muffin-tin zero");
        }
        lo = hi;
    }
    // The excess is negative at lo and not at hi, and each halving keeps that.
    while (hi - lo > 1e-12) {
        const double mid = 0.5 * (lo + hi);
        (excess_electrons(cells, mid) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace modelphase
