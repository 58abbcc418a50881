// The scalar-relativistic equation in the Numerov solver's form: for l = 0
// it is the Dirac equation of the j = 1/2 level, so the hydrogen-like 1s
// level of the effective table is Dirac's (10% below Schroedinger's for
// Pt); in a flat potential the derivative terms vanish and only the
// relativistic mass remains.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/log_grid.hpp"
#include "phaseshift/radial.hpp"
#include "phaseshift/relativistic.hpp"

using phaseshift::cplx;
using phaseshift::RealRy;
using phaseshift::Ry;
using phaseshift::TabulatedPotential;

namespace {

constexpr double kC = numerics::speed_of_light_au;

// Sign changes of the regular l = 0 solution inside the sphere.
int nodes(const TabulatedPotential& table, double energy, bool relativistic) {
    TabulatedPotential effective;
    const Ry e(cplx(energy, 0.0));
    if (relativistic) phaseshift::scalar_relativistic(table, e, effective);
    const TabulatedPotential& pot = relativistic ? effective : table;
    std::vector<cplx> u(static_cast<std::size_t>(pot.steps()) + 1);
    phaseshift::regular_solution(pot, e, 0, u);
    int n = 0;
    for (std::size_t i = 1; i < u.size(); ++i) n += (u[i].real() < 0.0) != (u[i - 1].real() < 0.0);
    return n;
}

}  // namespace

// -Z/r (hartree) in a sphere of 12/Z bohr, tabulated in Ry above a floor
// below the 1s level; the energy where the first node enters the sphere is
// the 1s level.
TEST(ScalarRelativistic, HydrogenLikeOneSIsDirac) {
    for (double z : {29.0, 78.0}) {
        const double floor = 0.8 * z * z;  // hartree below zero
        TabulatedPotential t;
        t.grid = numerics::LogGrid::sphere(1.0e-6, 12.0 / z, 20000);
        t.r_v0 = RealRy(-2.0 * z);
        for (double r : t.grid.r) t.v.emplace_back(2.0 * (-z / r + floor), 0.0);
        const double dirac = kC * kC * (std::sqrt(1.0 - z * z / (kC * kC)) - 1.0);
        const double schroedinger = -0.5 * z * z;
        for (bool sr : {false, true}) {
            double lo = 1e-3, hi = 2.0 * floor;  // Ry above the floor
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                (nodes(t, mid, sr) == 0 ? lo : hi) = mid;
            }
            const double level = 0.5 * lo - floor;
            const double want = sr ? dirac : schroedinger;
            EXPECT_NEAR(level, want, 1e-4 * std::abs(want)) << "Z " << z << (sr ? " scalar-relativistic" : "");
        }
    }
}

// In a constant potential V: V_eff - E = M (V - E), M = 1 + (E - V)/(4 c^2)
// (Ry), at every point with a complex energy too; sqrt(M) the large
// component's factor.
TEST(ScalarRelativistic, FlatPotentialKeepsOnlyTheMass) {
    TabulatedPotential t;
    t.grid = numerics::LogGrid::sphere(1.0e-6, 2.5, 3000);
    t.v.assign(static_cast<std::size_t>(t.grid.size()), cplx(-40.0, -0.3));
    TabulatedPotential eff;
    for (cplx e : {cplx(3.0, 0.0), cplx(250.0, 0.2)}) {
        phaseshift::scalar_relativistic(t, Ry(e), eff);
        ASSERT_EQ(eff.v.size(), t.v.size());
        EXPECT_EQ(eff.steps(), t.steps());
        const cplx m = 1.0 + (e - t.v[0]) / (4.0 * kC * kC);
        for (std::size_t i = 0; i < eff.v.size(); ++i) {
            EXPECT_LT(std::abs(eff.v[i] - e - m * (t.v[i] - e)), 1e-9 * std::abs(t.v[i] - e)) << i;
        }
        EXPECT_LT(std::abs(phaseshift::large_component_factor(t.v[0], Ry(e)) - std::sqrt(m)), 1e-15);
    }
    TabulatedPotential bad = t;
    bad.v.pop_back();
    EXPECT_THROW(phaseshift::scalar_relativistic(bad, Ry(cplx(1.0, 0.0)), eff), std::invalid_argument);
}
