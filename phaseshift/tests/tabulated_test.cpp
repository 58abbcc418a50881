#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "phaseshift/dipole.hpp"
#include "phaseshift/radial.hpp"

using phaseshift::cplx;
using phaseshift::RealRy;
using phaseshift::Ry;
using phaseshift::TabulatedPotential;

namespace {

using numerics::pi;

template <class F>
TabulatedPotential tabulate(F v, double rmt, int steps, double r_v0) {
    TabulatedPotential p;
    p.grid = numerics::LogGrid::sphere(1.0e-6, rmt, steps);
    p.r_v0 = RealRy(r_v0);
    for (double r : p.grid.r) p.v.push_back(v(r));
    return p;
}

}  // namespace

// A potential that vanishes scatters nothing, at real and complex energies.
TEST(Tabulated, VanishingPotentialHasNoPhaseShifts) {
    const auto zero = tabulate([](double) { return cplx(0.0, 0.0); }, 2.4, 4000, 0.0);
    std::vector<cplx> tan_d(26);
    for (cplx e : {cplx(0.05, 0.0), cplx(2.0, 0.1), cplx(25.0, 0.4)}) {
        phaseshift::tan_deltas(zero, Ry(e), 25, tan_d);
        for (int l = 0; l <= 25; ++l) EXPECT_LT(std::abs(tan_d[l]), 1e-6) << e << " l " << l;
    }
}

// The tabulated form of the square well gives what the analytic form gives.
TEST(Tabulated, SameAsAnalyticWell) {
    phaseshift::Potential well;
    well.kind = phaseshift::Potential::Kind::well;
    well.depth = 1.5;
    well.rmt = 2.4;
    const cplx e(0.7, 0.1);
    phaseshift::RadialGrid grid;
    const int steps = phaseshift::radial_steps(well, Ry(e), grid);
    const auto tab = tabulate([](double) { return cplx(-1.5, 0.0); }, 2.4, steps, 0.0);
    std::vector<cplx> a(11), b(11);
    phaseshift::tan_deltas(well, Ry(e), 10, a, grid);
    phaseshift::tan_deltas(tab, Ry(e), 10, b);
    for (int l = 0; l <= 10; ++l) EXPECT_LT(std::abs(a[l] - b[l]), 1e-13 * (1.0 + std::abs(a[l]))) << l;
}

// Hydrogen-like ion Z: the 1s -> ep cross-section against its closed form
//   sigma = (2^9 pi^2 / 3) alpha a0^2 / Z^2 (I/omega)^4 exp(-4 nu acot nu) / (1 - exp(-2 pi nu)),
// I = Z^2/2, nu = Z/k, omega = I + k^2/2 (hartree). Inside the sphere the
// Coulomb potential is shifted to zero at rmt, and the energy with it, so the
// radial equation is the Coulomb one; outside, the free waves carry the
// local wave number, whose amplitude is that of the Coulomb wave.
TEST(Dipole, HydrogenLikeAgainstClosedForm) {
    const double z = 2.0;
    const double rmt = 30.0;
    const auto pot = [&](double r) { return cplx(2.0 * (-z / r + z / rmt), 0.0); };  // Ry
    const auto core = [&](double r) { return 2.0 * std::pow(z, 1.5) * r * std::exp(-z * r); };
    for (double k : {1.0, 2.0, 3.0, 5.0}) {
        const double shifted = k * k + 2.0 * z / rmt;  // Ry above the muffin-tin zero
        const int steps = static_cast<int>(std::ceil(std::log(rmt / 1e-6) * rmt * std::sqrt(shifted + 4.0 * z / rmt) /
                                                     phaseshift::kMaxPhaseStep));
        const auto tab = tabulate(pot, rmt, steps, -2.0 * z);
        const double i_z = z * z / 2.0;
        const double omega = i_z + k * k / 2.0;
        const auto got = phaseshift::dipole_cross_section(tab, RealRy(shifted), 1, 0, 1.0, omega, core);
        const double nu = z / k;
        const double want = std::pow(2.0, 9) * pi * pi / 3.0 * numerics::codata::fine_structure *
                            numerics::codata::bohr_squared_mbarn / (z * z) * std::pow(i_z / omega, 4) *
                            std::exp(-4.0 * nu * std::atan(1.0 / nu)) / (1.0 - std::exp(-2.0 * pi * nu));
        EXPECT_NEAR(got.sigma, want, 5e-3 * want) << "k " << k;
    }
}
