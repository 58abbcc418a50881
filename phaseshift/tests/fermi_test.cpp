// The phase shift on its counting branch, the Fermi level of neutral cells
// and the photoelectron's exchange-correlation relative to the Fermi level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "selfenergy/selfenergy.hpp"
#include "phaseshift/fermi.hpp"
#include "phaseshift/dipole.hpp"
#include "phaseshift/overlapped.hpp"
#include "phaseshift/photoelectron.hpp"
#include "phaseshift/radial.hpp"
#include "textio/errors.hpp"

using phaseshift::cplx;
using phaseshift::RealRy;
using phaseshift::TabulatedPotential;

namespace {

using numerics::pi;

TabulatedPotential flat(double v, double rmt, int steps) {
    TabulatedPotential p;
    p.grid = numerics::LogGrid::sphere(1.0e-6, rmt, steps);
    p.v.assign(static_cast<std::size_t>(steps) + 2, cplx(v, 0.0));
    return p;
}

}  // namespace

// Levinson: just above zero energy delta_l / pi is the number of bound
// levels of the channel. A well of depth V and radius a with sqrt(V) a = 5
// binds two s levels (thresholds at pi/2, 3 pi/2), one p (pi), one d (the
// first zero of j_1, 4.493) and no f (5.763). Above it the branch is
// continuous: no step of pi between close energies (tan delta passes
// through infinity on the way), and l = 0 follows the closed form
// delta = atan(k tan(K a) / K) - k a on the branch of the node count.
TEST(PhaseShift, CountsBoundLevelsAndIsContinuous) {
    const double a = 2.0;
    const double depth = 6.25;  // Ry: sqrt(depth) a = 5
    const auto well = flat(-depth, a, 20000);
    const int bound[] = {2, 1, 1, 0};
    for (int l = 0; l <= 3; ++l) {
        EXPECT_NEAR(phaseshift::phase_shift(well, RealRy(1e-6), l) / pi, bound[l], 2e-3) << "l " << l;
    }
    for (int l = 0; l <= 3; ++l) {
        double last = phaseshift::phase_shift(well, RealRy(0.001), l);
        for (double e = 0.02; e < 12.0; e += 0.02) {
            const double d = phaseshift::phase_shift(well, RealRy(e), l);
            EXPECT_LT(std::abs(d - last), 1.0) << "l " << l << " E " << e;  // a wrong branch jumps by pi
            last = d;
        }
    }
    for (double e : {0.05, 0.9, 3.0, 7.5}) {
        const double k = std::sqrt(e);
        const double kk = std::sqrt(e + depth);
        const double phi = std::atan(k * std::tan(kk * a) / kk);  // k a + delta modulo pi
        const double nodes = std::floor(kk * a / pi);            // of sin(K r) in (0, a]
        const double want = nodes * pi + (phi < 0.0 ? phi + pi : phi) - k * a;
        EXPECT_NEAR(phaseshift::phase_shift(well, RealRy(e), 0), want, 1e-6) << "E " << e;
    }
    const auto zero = flat(0.0, a, 4000);
    for (int l = 0; l <= 3; ++l) EXPECT_NEAR(phaseshift::phase_shift(zero, RealRy(2.0), l), 0.0, 1e-7);
    EXPECT_THROW(phaseshift::phase_shift(zero, RealRy(0.0), 0), textio::InternalError);
}

// Without a potential the cells hold free electrons only: E_F = k^2 with
// k^3 = 3 pi^2 (sum of weight x charge) / (sum of weight x volume), the
// electron gas of the mean density. Cells that bind more electrons than
// their charge below the muffin-tin zero have no Fermi level above it.
TEST(NeutralFermiLevel, UniformLimitAndRefusal) {
    std::vector<phaseshift::NeutralCell> cells(2);
    cells[0].potential = flat(0.0, 2.4, 2000);
    cells[0].volume = 80.0;
    cells[0].charge = 1.0;
    cells[0].weight = 1.0;
    cells[1].potential = flat(0.0, 2.0, 2000);
    cells[1].volume = 50.0;
    cells[1].charge = 3.0;
    cells[1].weight = 3.0;
    const double k3 = 3.0 * pi * pi * (1.0 + 9.0) / (80.0 + 150.0);
    EXPECT_NEAR(phaseshift::neutral_fermi_level(cells).value(), std::pow(k3, 2.0 / 3.0), 1e-9);
    EXPECT_NEAR(phaseshift::excess_electrons(cells, RealRy(std::pow(k3, 2.0 / 3.0))), 0.0, 1e-8);

    // The well binds two s, one p and one d level: 20 electrons. A charge of
    // 19 is neutral below V0; one of 21 above it, where the count is 21.
    std::vector<phaseshift::NeutralCell> deep(1);
    deep[0].potential = flat(-6.25, 2.0, 20000);
    deep[0].volume = 40.0;
    deep[0].charge = 19.0;
    EXPECT_THROW(phaseshift::neutral_fermi_level(deep), textio::CannotCompute);
    deep[0].charge = 21.0;
    const RealRy ef = phaseshift::neutral_fermi_level(deep);
    EXPECT_GT(ef.value(), 0.0);
    EXPECT_NEAR(phaseshift::excess_electrons(deep, ef), 0.0, 1e-8);
}

// The photoelectron's exchange-correlation at E - E_F above the Fermi level:
// the ground-state v_xc(n) at E_F for any density, and above it
// v_xc + Sigma(p) - Sigma(kF) at the quasi-particle's momentum
// p^2/2 = (E - E_F) + kF^2/2 - Re[Sigma(p) - Sigma(kF)].
TEST(PhotoelectronXc, GroundStateAtTheFermiLevelQuasiParticleAbove) {
    for (auto model : {selfenergy::Model::hedin_lundqvist, selfenergy::Model::dirac_hara}) {
        const selfenergy::Table table(model, 1);
        for (double rs : {0.05, 0.5, 2.1, 6.0}) {
            const double n = 3.0 / (4.0 * pi * rs * rs * rs);
            const double kf = selfenergy::fermi_momentum(n);
            EXPECT_NEAR(std::abs(phaseshift::photoelectron_xc(table, n, 0.0) - selfenergy::lda_vxc(n)), 0.0,
                        1e-12 * kf);
            for (double above : {0.1, 0.7, 3.0}) {
                const cplx shift = phaseshift::photoelectron_xc(table, n, above) - selfenergy::lda_vxc(n);
                const double p = std::sqrt(2.0 * above + kf * kf - 2.0 * shift.real());
                const cplx direct = selfenergy::sigma(model, n, p) - selfenergy::sigma(model, n, kf);
                EXPECT_LT(std::abs(shift - direct), 1e-3 * kf) << "rs " << rs << " above " << above;
            }
        }
    }
}
