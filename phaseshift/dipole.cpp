/*
 * Integrates a core orbital against the continuum solution of one channel inside the sphere to get
 * its cross-section, and separately evaluates a broadened occupation step. The potential is first
 * copied without its imaginary parts. The radial solver then fills u and returns tan(delta), which
 * fixes the normalisation applied to the finished integral.
 */
#include "phaseshift/dipole.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "phaseshift/relativistic.hpp"

namespace phaseshift {

using numerics::pi;

DipoleChannel dipole_cross_section(const TabulatedPotential& pot, RealRy energy, int l, int lcore,
                                   double electrons, double omega, const std::function<double(double)>& core,
                                   bool relativistic) {
    TabulatedPotential real = pot;
    for (auto& v : real.v) v = cplx(v.real(), 0.0);
    std::vector<cplx> u(static_cast<std::size_t>(pot.steps()) + 1);
    DipoleChannel out;
    const Ry e(cplx(energy.value(), 0.0));
    if (relativistic) {
        TabulatedPotential effective;
        // The effective potential serves the radial solver only; the conversion to the large
        // component takes real.v.
        scalar_relativistic(real, e, effective);
        out.tan_delta = regular_solution(effective, e, l, u);
        // The large component P = sqrt(M) phi.
        for (std::size_t i = 0; i < u.size(); ++i) u[i] *= large_component_factor(real.v[i], e).real();
    } else {
        out.tan_delta = regular_solution(real, e, l, u);
    }
    // The cosine is formed as 1 / sqrt(1 + t^2), so its sign is lost, which does not matter
    // because m enters sigma squared.
    const double t = out.tan_delta.real();
    const double k = std::sqrt(energy.value());
    // P_El = sqrt(2k/pi) cos(delta) u with u joining j_l - tan(delta) y_l.
    const double norm = std::sqrt(2.0 * k / pi) / std::sqrt(1.0 + t * t);
    const std::vector<double>& r = pot.grid.r;
    const double h = pot.grid.h;
    // Trapezoid in x = ln r: integrand P_c r u r.
    double m = 0.0;
    for (int n = 0; n <= pot.steps(); ++n) {
        const auto i = static_cast<std::size_t>(n);
        const double w = (n == 0 || n == pot.steps()) ? 0.5 : 1.0;
        m += w * core(r[i]) * r[i] * r[i] * u[i].real();
    }
    m *= h * norm;
    // For lcore = 1 and l = 2 the angular factor lbig / (2 lcore + 1) is 2/3.
    const int lbig = std::max(l, lcore);
    out.sigma = 4.0 * pi * pi * numerics::codata::fine_structure * numerics::codata::bohr_squared_mbarn / 3.0 *
                electrons / (2.0 * lcore + 1.0) * omega * lbig * m * m;
    return out;
}

// At e = width / 2 the arctangent adds 1/4, giving 0.75; a width of zero or less takes the sharp
// step, 0.5 at e = 0.
double occupation_step(double e, double width) {
    if (width <= 0.0) return e > 0.0 ? 1.0 : (e < 0.0 ? 0.0 : 0.5);
    return 0.5 + std::atan(2.0 * e / width) / pi;
}

}  // namespace phaseshift
