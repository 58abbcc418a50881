#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phaseshift/bessel.hpp"
#include "phaseshift/radial.hpp"

using phaseshift::cplx;
using phaseshift::Potential;
using phaseshift::Ry;

namespace {

// Closed-form tan(delta_l) of a square well of depth V0 (negative: barrier)
// and radius a: inside j_l(K r) with K^2 = E + V0, outside j_l, y_l of k r.
std::vector<cplx> square_well_exact(double depth, double a, cplx energy, int lmax) {
    const cplx k = phaseshift::wave_number(Ry(energy));
    const cplx kin = std::sqrt(energy + depth);
    std::vector<cplx> ji(lmax + 2), yi(lmax + 2), jo(lmax + 2), yo(lmax + 2);
    phaseshift::sph_bessel(kin * a, lmax + 1, ji, yi);
    phaseshift::sph_bessel(k * a, lmax + 1, jo, yo);
    std::vector<cplx> out(lmax + 1);
    for (int l = 0; l <= lmax; ++l) {
        const cplx f = ji[l];
        const cplx g = kin * phaseshift::sph_derivative(kin * a, l, ji[l], ji[l + 1]);
        out[l] = phaseshift::tan_delta_from_boundary(
            k, f, g, jo[l], yo[l], phaseshift::sph_derivative(k * a, l, jo[l], jo[l + 1]),
            phaseshift::sph_derivative(k * a, l, yo[l], yo[l + 1]));
    }
    return out;
}

Potential copper(bool corehole) {
    Potential p;
    p.kind = Potential::Kind::coulomb;
    p.z = corehole ? 30.0 : 29.0;
    p.screening = phaseshift::thomas_fermi_length(p.z);
    p.rmt = 1.278 / 0.529;
    return p;
}

}  // namespace

// Hard sphere: a regular function that vanishes at the sphere gives
// tan delta_l = j_l(ka)/y_l(ka); for l = 0 that is delta_0 = -ka exactly.
TEST(Radial, HardSphereMatching) {
    for (cplx k : {cplx(0.8, 0.0), cplx(2.0, 0.15)}) {
        const double a = 2.0;
        const cplx z = k * a;
        std::vector<cplx> j(12), y(12);
        phaseshift::sph_bessel(z, 11, j, y);
        for (int l = 0; l <= 10; ++l) {
            const cplx tan_d = phaseshift::tan_delta_from_boundary(
                k, cplx(0.0), cplx(1.0), j[l], y[l],
                phaseshift::sph_derivative(z, l, j[l], j[l + 1]),
                phaseshift::sph_derivative(z, l, y[l], y[l + 1]));
            EXPECT_LT(std::abs(tan_d - j[l] / y[l]), 1e-12 * (1.0 + std::abs(tan_d))) << l;
        }
        const cplx delta0 = -z;
        const cplx t0 = std::exp(cplx(0.0, 1.0) * delta0) * std::sin(delta0);
        const cplx t0_got = phaseshift::t_from_tan(j[0] / y[0]);
        EXPECT_LT(std::abs(t0_got - t0), 1e-12) << k;
        EXPECT_LT(std::abs(phaseshift::s_from_tan(j[0] / y[0]) - std::exp(2.0 * cplx(0.0, 1.0) * delta0)),
                  1e-12);
    }
}

// The Numerov solver against the closed form of square wells and barriers,
// real and complex energies, l = 0..25.
TEST(Radial, SquareWellAgainstClosedForm) {
    struct Case {
        double depth, a;
        cplx energy;
    };
    const Case cases[] = {
        {1.5, 2.4, cplx(0.5, 0.0)},     // attractive, low energy
        {1.5, 2.4, cplx(0.5, 0.1)},     // with damping
        {3.0, 2.4, cplx(25.0, 0.2)},    // high energy, many l
        {-2.0, 2.0, cplx(0.8, 0.05)},   // barrier above the energy: decaying inside
        {-400.0, 2.0, cplx(1.2, 0.0)},  // near hard sphere
    };
    const int lmax = 25;
    for (const Case& c : cases) {
        Potential p;
        p.kind = Potential::Kind::well;
        p.depth = c.depth;
        p.rmt = c.a;
        std::vector<cplx> got(lmax + 1);
        phaseshift::tan_deltas(p, Ry(c.energy), lmax, got);
        const auto want = square_well_exact(c.depth, c.a, c.energy, lmax);
        for (int l = 0; l <= lmax; ++l) {
            const cplx tg = phaseshift::t_from_tan(got[l]);
            const cplx tw = phaseshift::t_from_tan(want[l]);
            EXPECT_LT(std::abs(tg - tw), 1e-7 + 1e-4 * std::abs(tw))
                << "depth " << c.depth << " E " << c.energy << " l " << l;
        }
    }
}

// A very high barrier is a hard sphere of nearly the same radius.
TEST(Radial, HighBarrierTendsToHardSphere) {
    Potential p;
    p.kind = Potential::Kind::well;
    p.depth = -1.0e4;  // decay length 1e-2 bohr
    p.rmt = 2.0;
    const cplx energy(1.5, 0.1);
    std::vector<cplx> got(6);
    phaseshift::RadialGrid grid;
    grid.steps = 40000;
    phaseshift::tan_deltas(p, Ry(energy), 5, got, grid);
    const cplx k = phaseshift::wave_number(Ry(energy));
    const double a_eff = p.rmt - 1.0e-2;  // the wave function vanishes one decay length inside
    std::vector<cplx> j(6), y(6);
    phaseshift::sph_bessel(k * a_eff, 5, j, y);
    for (int l = 0; l <= 5; ++l) {
        const cplx tw = phaseshift::t_from_tan(j[l] / y[l]);
        EXPECT_LT(std::abs(phaseshift::t_from_tan(got[l]) - tw), 1e-3 * std::max(std::abs(tw), 1e-3))
            << l;
    }
}

// Screened Coulomb: no charge, no scattering; grid-converged; unitary at real
// energy; the scattering dies out beyond l ~ k rmt.
TEST(Radial, ScreenedCoulombProperties) {
    Potential none = copper(false);
    none.z = 0.0;
    std::vector<cplx> t(26);
    phaseshift::tan_deltas(none, Ry(cplx(2.0, 0.1)), 25, t);
    for (int l = 0; l <= 25; ++l) EXPECT_LT(std::abs(t[l]), 1e-8) << l;

    const Potential cu = copper(true);
    for (cplx e : {cplx(0.3, 0.1), cplx(30.0, 0.1)}) {
        std::vector<cplx> coarse(26), fine(26);
        phaseshift::RadialGrid g1, g2;
        g1.steps = 4000;
        g2.steps = 16000;
        phaseshift::tan_deltas(cu, Ry(e), 25, coarse, g1);
        phaseshift::tan_deltas(cu, Ry(e), 25, fine, g2);
        for (int l = 0; l <= 25; ++l) {
            EXPECT_LT(std::abs(phaseshift::t_from_tan(coarse[l]) - phaseshift::t_from_tan(fine[l])), 1e-6)
                << "E " << e << " l " << l;
        }
        const double kr = phaseshift::wave_number(Ry(e)).real() * cu.rmt;
        for (int l = static_cast<int>(kr) + 10; l <= 25; ++l) {
            EXPECT_LT(std::abs(phaseshift::t_from_tan(fine[l])), 1e-4) << "E " << e << " l " << l;
        }
    }
    std::vector<cplx> real_e(26);
    phaseshift::tan_deltas(cu, Ry(cplx(5.0, 0.0)), 25, real_e);
    for (int l = 0; l <= 25; ++l) {
        EXPECT_NEAR(std::abs(phaseshift::s_from_tan(real_e[l])), 1.0, 1e-9) << l;
        // t = (S - 1) / 2i
        const cplx s = phaseshift::s_from_tan(real_e[l]);
        EXPECT_LT(std::abs(phaseshift::t_from_tan(real_e[l]) - (s - 1.0) / cplx(0.0, 2.0)), 1e-12);
    }
    // Attraction: the weakly scattered high partial waves have positive phase shifts.
    EXPECT_GT(phaseshift::t_from_tan(real_e[12]).real(), 0.0);
}

TEST(Radial, WaveNumberHasPositiveImaginaryPart) {
    for (cplx e : {cplx(1.0, 0.2), cplx(0.01, 0.5), cplx(4.0, 0.0)}) {
        const cplx k = phaseshift::wave_number(Ry(e));
        EXPECT_GE(k.imag(), 0.0);
        EXPECT_GT(k.real(), 0.0);
        EXPECT_LT(std::abs(k * k - e), 1e-12 * std::abs(e));
    }
}

// The model potential: continuous and zero at the sphere (muffin-tin zero),
// attractive inside, Coulombic -2Z/r at the nucleus, and Z+1 with a core hole.
TEST(Radial, ScreenedCoulombShape) {
    const Potential cu = copper(false);
    EXPECT_EQ(cu.inside(cu.rmt), 0.0);
    double prev = -1e300;
    for (double r = 1e-4; r < cu.rmt; r *= 1.5) {
        const double v = cu.inside(r);
        EXPECT_LT(v, 0.0) << r;
        EXPECT_GT(v, prev) << "must rise monotonically towards the sphere, r=" << r;
        prev = v;
    }
    EXPECT_NEAR(1e-7 * cu.inside(1e-7) / (-2.0 * 29.0), 1.0, 1e-5);
    EXPECT_EQ(cu.r_v0(), -58.0);
    EXPECT_NEAR(phaseshift::thomas_fermi_length(29.0), 0.8853 / std::cbrt(29.0), 1e-15);
}
