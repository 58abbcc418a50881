#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phaseshift/bessel.hpp"
#include "textio/errors.hpp"

using phaseshift::cplx;

namespace {

void bessel(cplx z, int lmax, std::vector<cplx>& j, std::vector<cplx>& y) {
    j.assign(static_cast<std::size_t>(lmax) + 1, cplx{});
    y.assign(static_cast<std::size_t>(lmax) + 1, cplx{});
    phaseshift::sph_bessel(z, lmax, j, y);
}

}  // namespace

// The first three orders against their closed forms, on and off the real axis.
TEST(SphBessel, ClosedFormsLowOrders) {
    for (cplx z : {cplx(0.7, 0.0), cplx(2.5, 0.4), cplx(14.0, -0.3), cplx(0.2, 1.5)}) {
        std::vector<cplx> j, y;
        bessel(z, 2, j, y);
        const cplx s = std::sin(z), c = std::cos(z);
        const cplx j0 = s / z, j1 = s / (z * z) - c / z;
        const cplx j2 = (3.0 / (z * z) - 1.0) * s / z - 3.0 * c / (z * z);
        const cplx y0 = -c / z, y1 = -c / (z * z) - s / z;
        const cplx y2 = (-3.0 / (z * z) + 1.0) * c / z - 3.0 * s / (z * z);
        const cplx want[] = {j0, j1, j2, y0, y1, y2};
        const cplx got[] = {j[0], j[1], j[2], y[0], y[1], y[2]};
        for (int i = 0; i < 6; ++i) {
            EXPECT_LT(std::abs(got[i] - want[i]), 1e-12 * (1.0 + std::abs(want[i])))
                << "z=" << z << " item " << i;
        }
    }
}

// j_l y_l' - j_l' y_l = 1/z^2 at every order: checks both recurrences up to high l,
// where j is tiny and y huge.
TEST(SphBessel, WronskianUpToHighOrder) {
    const int lmax = 45;
    for (cplx z : {cplx(0.3, 0.0), cplx(2.5, 0.4), cplx(15.0, 1.0), cplx(0.6, 0.05),
                   cplx(40.0, 0.2)}) {
        std::vector<cplx> j, y;
        bessel(z, lmax + 1, j, y);
        for (int l = 0; l <= lmax; ++l) {
            const cplx dj = phaseshift::sph_derivative(z, l, j[l], j[l + 1]);
            const cplx dy = phaseshift::sph_derivative(z, l, y[l], y[l + 1]);
            const cplx w = j[l] * dy - dj * y[l];
            const cplx want = 1.0 / (z * z);
            EXPECT_LT(std::abs(w - want), 1e-9 * std::abs(want)) << "z=" << z << " l=" << l;
        }
    }
}

// Small argument, high order: j_l(z) = z^l/(2l+1)!! (1 - z^2/(2(2l+3)) + ...).
TEST(SphBessel, SmallArgumentSeries) {
    const cplx z(0.05, 0.01);
    std::vector<cplx> j, y;
    bessel(z, 30, j, y);
    for (int l : {0, 5, 30}) {
        double dfact = 1.0;
        for (int n = 2 * l + 1; n > 1; n -= 2) dfact *= n;
        const cplx z2 = z * z;
        const cplx series = std::pow(z, l) / dfact *
                            (1.0 - z2 / (2.0 * (2 * l + 3)) + z2 * z2 / (8.0 * (2 * l + 3) * (2 * l + 5)));
        EXPECT_LT(std::abs(j[l] - series), 1e-9 * std::abs(series)) << "l=" << l;
    }
}

TEST(SphBessel, RejectsZeroArgumentAndShortSpans) {
    std::vector<cplx> j(3), y(3);
    EXPECT_THROW(phaseshift::sph_bessel(cplx(0.0, 0.0), 2, j, y), textio::InternalError);
    EXPECT_THROW(phaseshift::sph_bessel(cplx(1.0, 0.0), 3, j, y), textio::InternalError);
}
