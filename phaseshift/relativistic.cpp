#include "phaseshift/relativistic.hpp"

#include <cmath>
#include <stdexcept>

#include "atom/bound_state.hpp"

namespace phaseshift {

namespace {

// 4 c^2 in rydberg: M = 1 + (E - V) / (4 c^2) with E, V in Ry.
constexpr double kFourC2 = 4.0 * atom::speed_of_light * atom::speed_of_light;

}  // namespace

void scalar_relativistic(const TabulatedPotential& pot, cplx energy, TabulatedPotential& out) {
    const int n = pot.steps + 2;
    if (pot.steps < 4 || pot.v.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("scalar_relativistic: grid and table do not agree");
    }
    out.r_first = pot.r_first;
    out.rmt = pot.rmt;
    out.steps = pot.steps;
    out.r_v0 = pot.r_v0;
    out.v.resize(pot.v.size());
    const double h = pot.h();
    const double x0 = std::log(pot.r_first);
    auto radius = [&](int i) { return i == pot.steps ? pot.rmt : std::exp(x0 + i * h); };
    // W = V - r_v0 / r, finite at the nucleus, differentiated in x = ln r.
    auto w = [&](int i) { return pot.v[static_cast<std::size_t>(i)] - pot.r_v0 / radius(i); };
    for (int i = 0; i < n; ++i) {
        const int c = i == 0 ? 1 : (i == n - 1 ? n - 2 : i);
        const cplx wm = w(c - 1), w0 = w(c), wp = w(c + 1);
        cplx wx = (wp - wm) / (2.0 * h);
        const cplx wxx = (wp - 2.0 * w0 + wm) / (h * h);
        if (i == 0) wx -= h * wxx;  // one point down from the centre c = 1
        if (i == n - 1) wx += h * wxx;
        const double r = radius(i);
        const cplx v = pot.v[static_cast<std::size_t>(i)];
        const cplx dv = -pot.r_v0 / (r * r) + wx / r;                                // V'
        const cplx d2v = 2.0 * pot.r_v0 / (r * r * r) + (wxx - wx) / (r * r);       // V''
        const cplx m = 1.0 + (energy - v) / kFourC2;
        const cplx dm = -dv / kFourC2;
        const cplx d2m = -d2v / kFourC2;
        const cplx u = m * (v - energy) - dm / (m * r) - d2m / (2.0 * m) + 0.75 * dm * dm / (m * m);
        out.v[static_cast<std::size_t>(i)] = u + energy;
    }
}

cplx large_component_factor(cplx v, cplx energy) { return std::sqrt(1.0 + (energy - v) / kFourC2); }

}  // namespace phaseshift
