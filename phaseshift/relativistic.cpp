#include "phaseshift/relativistic.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/constants.hpp"

namespace phaseshift {

namespace {

// 4 c^2 in rydberg: M = 1 + (E - V) / (4 c^2) with E, V in Ry.
constexpr double kFourC2 = 4.0 * numerics::speed_of_light_au * numerics::speed_of_light_au;

}  // namespace

void scalar_relativistic(const TabulatedPotential& pot, Ry energy, TabulatedPotential& out, std::span<cplx> weight) {
    const int n = pot.grid.size();
    if (n < 6 || pot.v.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("scalar_relativistic: grid and table do not agree");
    }
    if (!weight.empty() && weight.size() != pot.v.size()) {
        throw std::invalid_argument("scalar_relativistic: one weight per point");
    }
    out.grid = pot.grid;
    out.r_v0 = pot.r_v0;
    out.v.resize(pot.v.size());
    const std::vector<double>& r = pot.grid.r;
    const double h = pot.grid.h;
    const cplx e = energy.value();
    const double rv0 = pot.r_v0.value();
    // W = V - r_v0 / r, finite at the nucleus, differentiated in x = ln r.
    auto w = [&](int i) { return pot.v[static_cast<std::size_t>(i)] - rv0 / r[static_cast<std::size_t>(i)]; };
    for (int i = 0; i < n; ++i) {
        const int c = i == 0 ? 1 : (i == n - 1 ? n - 2 : i);
        const cplx wm = w(c - 1), w0 = w(c), wp = w(c + 1);
        cplx wx = (wp - wm) / (2.0 * h);
        const cplx wxx = (wp - 2.0 * w0 + wm) / (h * h);
        if (i == 0) wx -= h * wxx;  // one point down from the centre c = 1
        if (i == n - 1) wx += h * wxx;
        const double ri = r[static_cast<std::size_t>(i)];
        const cplx v = pot.v[static_cast<std::size_t>(i)];
        const cplx dv = -rv0 / (ri * ri) + wx / ri;                              // V'
        const cplx d2v = 2.0 * rv0 / (ri * ri * ri) + (wxx - wx) / (ri * ri);   // V''
        const cplx m = 1.0 + (e - v) / kFourC2;
        const cplx dm = -dv / kFourC2;
        const cplx d2m = -d2v / kFourC2;
        const cplx u = m * (v - e) - dm / (m * ri) - d2m / (2.0 * m) + 0.75 * dm * dm / (m * m);
        out.v[static_cast<std::size_t>(i)] = u + e;
        if (!weight.empty()) {
            // dM/dE = 1 / (4 c^2); dM' and dM'' do not depend on E.
            const cplx du = (v - e) / kFourC2 - m + (dm / (m * m * ri) + d2m / (2.0 * m * m) - 1.5 * dm * dm / (m * m * m)) / kFourC2;
            weight[static_cast<std::size_t>(i)] = -du;
        }
    }
}

const TabulatedPotential& radial_equation(const TabulatedPotential& pot, Ry energy, bool relativistic,
                                          TabulatedPotential& scratch, std::span<cplx> weight) {
    if (!relativistic) {
        std::fill(weight.begin(), weight.end(), cplx(1.0));
        return pot;
    }
    scalar_relativistic(pot, energy, scratch, weight);
    return scratch;
}

cplx large_component_factor(cplx v, Ry energy) { return std::sqrt(1.0 + (energy.value() - v) / kFourC2); }

}  // namespace phaseshift
