#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "numerics/constants.hpp"
#include "numerics/log_grid.hpp"
#include "textio/errors.hpp"

using muffintin::FreeAtom;
using muffintin::RadialFunction;
using muffintin::Vec3;

namespace {

using numerics::pi;
using numerics::LogGrid;

template <class F>
RadialFunction tabulate(F f, double r_f0 = 0.0, double r1 = 40.0, int n = 3000) {
    const auto grid = LogGrid::spanning(1e-6, r1, n);
    std::vector<double> v(grid.r.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = f(grid.r[i]);
    return RadialFunction(grid, v, r_f0);
}

// Direct average of f(|x - R z|) over the sphere |x| = r: (1/2) integral of
// f(sqrt(r^2 + R^2 - 2 r R mu)) over mu in [-1, 1], composite Simpson.
template <class F>
double direct_average(F f, double r, double big_r) {
    const int n = 20000;
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double mu = -1.0 + 2.0 * i / n;
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        s += w * f(std::sqrt(r * r + big_r * big_r - 2.0 * r * big_r * mu));
    }
    return s * (2.0 / n) / 3.0 / 2.0;
}

std::vector<Vec3> fcc(double a, double radius) {
    std::vector<Vec3> out{{0.0, 0.0, 0.0}};
    const int m = static_cast<int>(radius / a) + 2;
    for (int i = -2 * m; i <= 2 * m; ++i)
        for (int j = -2 * m; j <= 2 * m; ++j)
            for (int k = -2 * m; k <= 2 * m; ++k) {
                if ((i + j + k) % 2 != 0 || (i == 0 && j == 0 && k == 0)) continue;
                const Vec3 p{0.5 * a * i, 0.5 * a * j, 0.5 * a * k};
                if (muffintin::distance(p, out[0]) <= radius) out.push_back(p);
            }
    return out;
}

}  // namespace

// The superposition formula against a closed form (hydrogen 1s density) and
// against a direct numerical average over the sphere (a potential with a
// nucleus and a screened tail), inside, across and beyond the neighbour.
TEST(Superposition, AgainstClosedFormAndDirectAverage) {
    const auto n1s = [](double t) { return std::exp(-2.0 * t) / pi; };
    const auto prim = [](double t) { return -(t / 2.0 + 0.25) * std::exp(-2.0 * t) / pi; };
    const RadialFunction dens = tabulate(n1s);
    const double big_r = 2.5;
    for (double r : {1e-4, 0.3, 1.0, 2.4, 2.6, 4.0, 9.0}) {
        const double exact = (prim(big_r + r) - prim(std::abs(big_r - r))) / (2.0 * r * big_r);
        EXPECT_NEAR(dens.spherical_average(r, big_r), exact, 1e-8 * exact + 1e-12) << r;
    }
    const double z = 29.0;
    const auto vpot = [z](double t) { return -z / t * std::exp(-1.3 * t) * (1.0 + 0.4 * t); };
    const RadialFunction pot = tabulate(vpot, -z);
    for (double r : {0.05, 0.7, 1.9, 3.3, 6.0}) {
        const double want = direct_average(vpot, r, big_r);
        EXPECT_NEAR(pot.spherical_average(r, big_r), want, 1e-7 * std::abs(want) + 1e-12) << r;
    }
    // Interpolated values at and below the first point keep the nucleus.
    EXPECT_NEAR(pot(1e-7) * 1e-7, -z, 1e-5);
    EXPECT_NEAR(pot(0.777), vpot(0.777), 1e-8 * std::abs(vpot(0.777)));
}

// A lone atom's Norman radius is where its own density holds the charge
// (hydrogen 1s: 1 - exp(-2r)(1 + 2r + 2r^2) = q).
// A density and a potential read together give each one's value to the
// bit: on one grid (one interpolation for both), on grids that differ (read
// apart), below the first point (the 1/r limit), beyond the last (zero).
TEST(RadialFunction, ReadTogetherAsApart) {
    const auto n = [](double r) { return std::exp(-2.0 * r) / pi; };
    const auto v = [](double r) { return -29.0 * std::exp(-r) / r; };
    const RadialFunction dens = tabulate(n);
    const RadialFunction pot = tabulate(v, -29.0);
    const RadialFunction other_grid = tabulate(v, -29.0, 30.0, 2000);
    for (const double r : {1e-7, 1e-6, 3.3e-4, 0.5, 1.7, 12.0, 35.0, 40.0, 41.0}) {
        const auto both = dens.with(pot, r);
        EXPECT_EQ(both[0], dens(r)) << r;
        EXPECT_EQ(both[1], pot(r)) << r;
        const auto apart = dens.with(other_grid, r);
        EXPECT_EQ(apart[0], dens(r)) << r;
        EXPECT_EQ(apart[1], other_grid(r)) << r;
    }
    EXPECT_EQ(dens.with(pot, 41.0)[1], 0.0);
}

TEST(Norman, LoneAtomHoldsItsCharge) {
    FreeAtom h;
    h.z = 1.0;
    h.density = tabulate([](double t) { return std::exp(-2.0 * t) / pi; });
    h.potential = tabulate([](double t) { return -(1.0 + 1.0 / t) * std::exp(-2.0 * t); }, -1.0);
    h.range = 40.0;
    const std::vector<Vec3> pos{{0.0, 0.0, 0.0}};
    const FreeAtom* atoms[] = {&h};
    const auto prof = muffintin::overlap(pos, atoms, 0, LogGrid::spanning(1e-5, 12.0, 2000));
    for (double q : {0.5, 0.9, 0.999}) {
        double lo = 0.0, hi = 12.0;
        for (int i = 0; i < 100; ++i) {
            const double m = 0.5 * (lo + hi);
            (1.0 - std::exp(-2.0 * m) * (1.0 + 2.0 * m + 2.0 * m * m) < q ? lo : hi) = m;
        }
        EXPECT_NEAR(muffintin::norman_radius(prof, q), lo, 1e-6) << q;
    }
    EXPECT_EQ(muffintin::norman_radius(prof, 1.0001), 0.0);  // never reached on the profile
}

// Wide Gaussian atoms on an fcc lattice overlap to a uniform density q/Omega
// and potential: the Norman radius is the Wigner-Seitz radius, the touching
// spheres have radius d/2, and V0, r_s and E_F are those of the uniform gas.
TEST(Interstitial, UniformDensityLimit) {
    const double a = 6.8;
    const double omega = a * a * a / 4.0;
    const double sigma = 0.6 * a;
    const double q = 11.0;
    const double v0 = -0.2;
    FreeAtom g;
    g.z = q;
    g.density = tabulate([&](double t) { return q / (std::pow(pi, 1.5) * sigma * sigma * sigma) *
                                                std::exp(-t * t / (sigma * sigma)); });
    g.potential = tabulate([&](double t) { return v0 * std::exp(-t * t / (sigma * sigma)); });
    g.range = 4.8 * sigma;
    const auto pos = fcc(a, g.range + a);
    std::vector<const FreeAtom*> atoms(pos.size(), &g);

    const double nbar = q / omega;
    const double vbar = v0 * std::pow(pi, 1.5) * sigma * sigma * sigma / omega;
    const auto prof = muffintin::overlap(pos, atoms, 0, LogGrid::spanning(1e-4, 5.0, 1500));
    for (std::size_t i = 0; i < prof.grid.r.size(); i += 100) {
        EXPECT_NEAR(prof.density[i], nbar, 1e-3 * nbar);
        EXPECT_NEAR(prof.potential[i], vbar, 1e-3 * std::abs(vbar));
    }
    const double rws = std::cbrt(3.0 * omega / (4.0 * pi));
    const double rn = muffintin::norman_radius(prof, q);
    EXPECT_NEAR(rn, rws, 1e-3 * rws);

    const std::vector<double> norman(pos.size(), rn);
    const auto rmt = muffintin::touching_radii(pos, norman, 1.0);
    EXPECT_NEAR(rmt[0], a / std::sqrt(8.0), 1e-12);
    const auto lda = [](double n) { return -std::cbrt(3.0 * n / pi); };  // exchange only
    const auto in = muffintin::interstitial(pos, atoms, rmt, lda);
    const double rs = std::cbrt(3.0 / (4.0 * pi * nbar));
    const double kf = std::cbrt(3.0 * pi * pi * nbar);
    EXPECT_NEAR(in.volume, omega - 4.0 * pi / 3.0 * std::pow(rmt[0], 3), 2e-3 * omega);
    EXPECT_NEAR(in.density, nbar, 1e-3 * nbar);
    EXPECT_NEAR(in.rs, rs, 1e-3 * rs);
    EXPECT_NEAR(in.potential, vbar + lda(nbar), 2e-3 * std::abs(vbar + lda(nbar)));
    EXPECT_NEAR(in.fermi - in.potential, 0.5 * kf * kf, 2e-3 * kf * kf);
    // The quadrature's rows on three threads: the same sums, bit for bit.
    const auto threaded = muffintin::interstitial(pos, atoms, rmt, lda, 3);
    EXPECT_EQ(threaded.volume, in.volume);
    EXPECT_EQ(threaded.density, in.density);
    EXPECT_EQ(threaded.potential, in.potential);
}

// The deck of the 79-atom example: positions in bohr, types, lcore, names.
TEST(Deck, ReadsTheClusterOfTheExample) {
    std::ifstream f(std::filesystem::path(XAS_SOURCE_DIR) / "examples" / "cu79" / "deck.in");
    ASSERT_TRUE(f);
    const auto c = muffintin::read_deck(f, "deck.in");
    ASSERT_EQ(c.size(), 79);
    EXPECT_EQ(c.ntypes, 2);
    EXPECT_EQ(c.lcore, 0);
    EXPECT_EQ(c.type[0], 1);
    EXPECT_EQ(c.type[78], 2);
    EXPECT_EQ(c.phase_file, "phase.dat");
    EXPECT_EQ(c.xsec_file, "xsec.dat");
    EXPECT_NEAR(muffintin::distance(c.position[0], c.position[1]), 2.556 / 0.529, 1e-3);
}

// Decks the cluster program would refuse are refused here too, naming the line.
TEST(Deck, Refusals) {
    struct Case {
        const char* atoms;  // records 4 and 5 and 6
        const char* line;   // expected in the message
    };
    const Case cases[] = {
        {"1\n0 0 0 1\n0\n", "line 4"},                  // one atom
        {"2\n0 0 0 1\n1 1 1 7\n0\n", "line 6"},         // type 7
        {"2\n0 0 0 1\n1 1 1 3\n0\n", "line 6"},         // type 2 missing
        {"2\n0 0 0 1\n1 1 1 2\n-1\n", "line 7"},        // negative lcore
        {"2\n0 0 0 1\n1 1 x 2\n0\n", "line 6"},         // not a number
        {"2\n0 0 0 1\n0 0 0.1 2\n0\n", "line 6"},       // atoms on top of each other
        {"3\n0 0 0 1\n1 1 1 2\n", "ended"},             // early end
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string("p.dat\nx.dat\nabc\n") + c.atoms);
        try {
            muffintin::read_deck(in, "deck");
            ADD_FAILURE() << "accepted: " << c.atoms;
        } catch (const textio::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("deck"), std::string::npos) << e.what();
        }
    }
}
