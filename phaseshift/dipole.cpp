#include "phaseshift/dipole.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "phaseshift/relativistic.hpp"

namespace phaseshift {

DipoleChannel dipole_cross_section(const TabulatedPotential& pot, double energy, int l, int lcore,
                                   double electrons, double omega, const std::function<double(double)>& core,
                                   bool relativistic) {
    constexpr double pi = 3.14159265358979323846;
    TabulatedPotential real = pot;
    for (auto& v : real.v) v = cplx(v.real(), 0.0);
    std::vector<cplx> u(static_cast<std::size_t>(pot.steps) + 1);
    DipoleChannel out;
    if (relativistic) {
        TabulatedPotential effective;
        scalar_relativistic(real, cplx(energy, 0.0), effective);
        out.tan_delta = regular_solution(effective, cplx(energy, 0.0), l, u);
        // The large component P = sqrt(M) phi.
        for (std::size_t i = 0; i < u.size(); ++i) u[i] *= large_component_factor(real.v[i], cplx(energy, 0.0)).real();
    } else {
        out.tan_delta = regular_solution(real, cplx(energy, 0.0), l, u);
    }
    const double t = out.tan_delta.real();
    const double k = std::sqrt(energy);
    // P_El = sqrt(2k/pi) cos(delta) u with u joining j_l - tan(delta) y_l.
    const double norm = std::sqrt(2.0 * k / pi) / std::sqrt(1.0 + t * t);
    const auto r = log_grid(pot.r_first, pot.rmt, pot.steps);
    const double h = pot.h();
    // Trapezoid in x = ln r: integrand P_c r u r.
    double m = 0.0;
    for (int n = 0; n <= pot.steps; ++n) {
        const auto i = static_cast<std::size_t>(n);
        const double w = (n == 0 || n == pot.steps) ? 0.5 : 1.0;
        m += w * core(r[i]) * r[i] * r[i] * u[i].real();
    }
    m *= h * norm;
    const int lbig = std::max(l, lcore);
    out.sigma = 4.0 * pi * pi * kFineStructure * kBohrSquaredMbarn / 3.0 * electrons / (2.0 * lcore + 1.0) *
                omega * lbig * m * m;
    return out;
}

double occupation_step(double e, double width) {
    constexpr double pi = 3.14159265358979323846;
    if (width <= 0.0) return e > 0.0 ? 1.0 : (e < 0.0 ? 0.0 : 0.5);
    return 0.5 + std::atan(2.0 * e / width) / pi;
}

}  // namespace phaseshift
