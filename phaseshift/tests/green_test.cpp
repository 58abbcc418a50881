// The cluster's Green function: free propagation between two sites against
// the closed form, the irregular solution's Wronskian, the valence charge of
// one muffin tin by the complex contour against its bound levels and the
// Friedel sum, and Lloyd's count against the determinant of the cluster
// matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/log_grid.hpp"
#include "phaseshift/bessel.hpp"
#include "phaseshift/contour.hpp"
#include "phaseshift/green.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/radial.hpp"
#include "phaseshift/relativistic.hpp"
#include "phaseshift/structure_constants.hpp"

using phaseshift::cplx;
using phaseshift::TabulatedPotential;
using phaseshift::Vec3;

namespace {

constexpr double kPi = numerics::pi;

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TabulatedPotential square_well(double depth, double a, int steps) {
    TabulatedPotential p;
    p.grid = numerics::LogGrid::sphere(phaseshift::kRadialFirst, a, steps);
    p.v.assign(static_cast<std::size_t>(steps) + 2, cplx(-depth, 0.0));
    return p;
}

// A screened copper-like Coulomb potential tabulated for the solver.
TabulatedPotential screened_coulomb(double z, double rmt, int steps) {
    phaseshift::Potential model;
    model.z = z;
    model.screening = phaseshift::thomas_fermi_length(z);
    model.rmt = rmt;
    TabulatedPotential p;
    p.grid = numerics::LogGrid::sphere(phaseshift::kRadialFirst, rmt, steps);
    p.r_v0 = phaseshift::RealRy(model.r_v0());
    for (double r : p.grid.r) p.v.emplace_back(model.inside(r));
    return p;
}

// Bound levels of channel l of a square well below E (< 0): zeros of the
// mismatch u_in' u_out - u_in u_out' at the wall (continuous in E), u_in =
// r j_l(K r), u_out = r k_l(kappa r) with the decaying modified spherical
// Bessel function k_l, counted on a fine scan up from the well's bottom.
int well_levels_below(double depth, double a, int l, double e_top) {
    auto mismatch = [&](double e) {
        const double kk = std::sqrt(e + depth);
        const double kappa = std::sqrt(-e);
        std::vector<cplx> j(static_cast<std::size_t>(l) + 2), y(j.size());
        phaseshift::sph_bessel(cplx(kk * a), l + 1, j, y);
        const double jl = j[static_cast<std::size_t>(l)].real();
        const double djl = phaseshift::sph_derivative(cplx(kk * a), l, j[static_cast<std::size_t>(l)], j[static_cast<std::size_t>(l) + 1]).real();
        const double x = kappa * a;
        std::vector<double> kl(static_cast<std::size_t>(l) + 2);
        kl[0] = std::exp(-x) / x;
        kl[1] = std::exp(-x) * (1.0 + 1.0 / x) / x;
        for (int n = 1; n <= l; ++n) kl[static_cast<std::size_t>(n) + 1] = kl[static_cast<std::size_t>(n) - 1] + (2.0 * n + 1.0) / x * kl[static_cast<std::size_t>(n)];
        const double kv = kl[static_cast<std::size_t>(l)];
        const double dk = l / x * kv - kl[static_cast<std::size_t>(l) + 1];
        const double u_in = a * jl, du_in = jl + a * kk * djl;
        const double u_out = a * kv, du_out = kv + a * kappa * dk;
        return du_in * u_out - u_in * du_out;
    };
    int count = 0;
    double last = mismatch(-depth + 1e-9);
    for (double e = -depth + 1e-3; e < std::min(e_top, -1e-6); e += 1e-3) {
        const double now = mismatch(e);
        if ((now < 0.0) != (last < 0.0)) ++count;
        last = now;
    }
    return count;
}

// One site alone as a cluster.
phaseshift::GreenCluster lone_site(int lmax) {
    phaseshift::GreenCluster cl;
    cl.position = {Vec3{0.0, 0.0, 0.0}};
    cl.type = {0};
    cl.centre = {0};
    cl.lmax = lmax;
    return cl;
}

// The complex determinant's logarithm by Gaussian elimination with partial
// pivoting (column-major n x n), written apart from the solver under test.
cplx log_det(std::vector<cplx> a, int n) {
    cplx sum = 0.0;
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t c = 0; c < un; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < un; ++r) {
            if (std::abs(a[r + c * un]) > std::abs(a[p + c * un])) p = r;
        }
        if (p != c) {
            for (std::size_t k = 0; k < un; ++k) std::swap(a[c + k * un], a[p + k * un]);
            sum += cplx(0.0, kPi);
        }
        const cplx d = a[c + c * un];
        sum += std::log(d);
        for (std::size_t r = c + 1; r < un; ++r) {
            const cplx f = a[r + c * un] / d;
            for (std::size_t k = c; k < un; ++k) a[r + k * un] -= f * a[c + k * un];
        }
    }
    return sum;
}

}  // namespace

// Two-centre expansion: sum_LL' j_L(x) G_LL'(R) j_L'(x') (l <= 6) reproduces
// -exp(ik d)/(4 pi d), d = |R + x - x'|, for a real and a damped wave; the
// energy derivative agrees with differences of the block, and G(-R) is the
// transpose of G(R).
TEST(StructureConstants, ExpandTheFreeGreenFunctionAboutTwoSites) {
    const int lmax = 6;
    const phaseshift::Gaunt gaunt(lmax);
    phaseshift::Propagator prop(gaunt);
    const int n = phaseshift::lm_count(lmax);
    const Vec3 big_r{2.1, -3.3, 1.7};
    const Vec3 x{0.3, -0.2, 0.25};
    const Vec3 xp{-0.1, 0.35, 0.2};
    for (cplx k : {cplx(1.1, 0.0), cplx(0.9, 0.4)}) {
        std::vector<cplx> g(static_cast<std::size_t>(n * n)), dg(g.size()), gm(g.size());
        prop(k, big_r, g, dg);
        std::vector<double> yx(static_cast<std::size_t>(n)), yxp(yx.size());
        phaseshift::real_harmonics(x, lmax, yx);
        phaseshift::real_harmonics(xp, lmax, yxp);
        std::vector<cplx> jx(static_cast<std::size_t>(lmax) + 1), jxp(jx.size()), y(jx.size());
        phaseshift::sph_bessel(k * norm(x), lmax, jx, y);
        phaseshift::sph_bessel(k * norm(xp), lmax, jxp, y);
        cplx sum = 0.0;
        for (int a = 0; a < n; ++a) {
            const int la = static_cast<int>(std::sqrt(a + 0.5));
            for (int b = 0; b < n; ++b) {
                const int lb = static_cast<int>(std::sqrt(b + 0.5));
                sum += jx[static_cast<std::size_t>(la)] * yx[static_cast<std::size_t>(a)] * g[static_cast<std::size_t>(a * n + b)] *
                       jxp[static_cast<std::size_t>(lb)] * yxp[static_cast<std::size_t>(b)];
            }
        }
        const Vec3 d{big_r[0] + x[0] - xp[0], big_r[1] + x[1] - xp[1], big_r[2] + x[2] - xp[2]};
        const cplx exact = -std::exp(cplx(0.0, 1.0) * k * norm(d)) / (4.0 * kPi * norm(d));
        EXPECT_LT(std::abs(sum - exact), 1e-5 * std::abs(exact)) << k;  // l cut at 6

        const double step = 1e-4;
        std::vector<cplx> gp(g.size()), gn(g.size());
        prop(std::sqrt(k * k + step), big_r, gp);
        prop(std::sqrt(k * k - step), big_r, gn);
        prop(k, Vec3{-big_r[0], -big_r[1], -big_r[2]}, gm);
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                const auto ab = static_cast<std::size_t>(a * n + b);
                const cplx fd = (gp[ab] - gn[ab]) / (2.0 * step);
                EXPECT_LT(std::abs(dg[ab] - fd), 1e-6 * (1.0 + std::abs(fd))) << a << " " << b;
                EXPECT_LT(std::abs(gm[static_cast<std::size_t>(b * n + a)] - g[ab]), 1e-13 * (1.0 + std::abs(g[ab])));
            }
        }
    }
}

// The regular solution (joined to j_l + i tbar h_l) and the irregular one
// (joined to h_l) have the Wronskian u_phi u_psi' - u_phi' u_psi = i/k at
// every radius inside the sphere.
TEST(Green, IrregularSolutionWronskian) {
    const auto pot = screened_coulomb(29.0, 2.4, 4000);
    const std::vector<double>& r = pot.grid.r;
    const double h = pot.grid.h;
    for (cplx e : {cplx(0.6, 0.0), cplx(-0.4, 0.7)}) {
        const cplx k = phaseshift::wave_number(phaseshift::Ry(e));
        for (int l = 0; l <= 3; ++l) {
            std::vector<cplx> ureg(static_cast<std::size_t>(pot.steps()) + 1), uirr(ureg.size());
            const cplx t = phaseshift::regular_solution(pot, phaseshift::Ry(e), l, ureg);
            phaseshift::irregular_solution(pot, e, l, uirr);
            for (cplx& u : ureg) u /= (1.0 - cplx(0.0, 1.0) * t);
            for (int n : {400, 1500, 2500, 3400, 3980}) {
                const auto i = static_cast<std::size_t>(n);
                auto deriv = [&](const std::vector<cplx>& u) {
                    return (-u[i + 2] + 8.0 * u[i + 1] - 8.0 * u[i - 1] + u[i - 2]) / (12.0 * h * r[i]);
                };
                const cplx w = ureg[i] * deriv(uirr) - deriv(ureg) * uirr[i];
                EXPECT_LT(std::abs(w - cplx(0.0, 1.0) / k), 1e-6 * std::abs(1.0 / k)) << "E " << e << " l " << l << " n " << n;
            }
        }
    }
}

// The bound levels of one site below an energy, by the nodes of its regular
// solution, against the closed form of a square well (sqrt(V) a = 5: two s
// levels, one p, one d).
TEST(Green, LevelsBelowAnEnergy) {
    const double depth = 6.25;
    const double a = 2.0;
    const auto pot = square_well(depth, a, 6000);
    for (double e : {-6.0, -4.0, -3.0, -1.5, -0.05}) {
        for (int l = 0; l <= 3; ++l) {
            EXPECT_EQ(phaseshift::levels_below(pot, e, l), well_levels_below(depth, a, l, e)) << "E " << e << " l " << l;
        }
    }
    const int bound[] = {2, 1, 1, 0};  // all of them, just below zero
    for (int l = 0; l <= 3; ++l) EXPECT_EQ(phaseshift::levels_below(pot, -0.05, l), bound[l]) << "l " << l;
}

// The electrons of one muffin tin alone by the contour from E_b to E_F: the
// density in the sphere plus the excess the site adds outside it (closed
// form). The count they must give, the Friedel sum (2/pi) sum_l (2l+1)
// delta_l(E_F) on the branch that counts bound levels, less the levels
// below E_b, plus the free electrons of the sphere, Omega k_F^3 / (3 pi^2),
// is `friedel` - 2 sum_l (2l+1) levels_l + free here.
struct LoneCount {
    double sphere = 0.0;   // the contour's density in the sphere, plus its excess outside
    double friedel = 0.0;  // (2/pi) sum_l (2l+1) delta_l(E_F)
    double free = 0.0;     // free electrons of the sphere
    double lloyd = 0.0;    // Lloyd's multiple-scattering part
};
LoneCount lone_count(const TabulatedPotential& pot, double bottom, double fermi, int points, bool relativistic) {
    const phaseshift::Gaunt gaunt(2);
    auto cl = lone_site(2);
    cl.relativistic = relativistic;
    TabulatedPotential effective;
    auto equation = [&](cplx e) -> const TabulatedPotential& {
        return phaseshift::radial_equation(pot, phaseshift::Ry(e), relativistic, effective);
    };
    const auto contour = phaseshift::semicircle(bottom, fermi, points);
    const std::vector<TabulatedPotential> pots{pot};
    const auto v = phaseshift::integrate_valence(cl, gaunt, pots, contour, 2);
    LoneCount c;
    c.lloyd = v.count(0);
    for (int l = 0; l <= phaseshift::kGreenLmax; ++l) {
        c.friedel += 2.0 / kPi * (2 * l + 1) * phaseshift::phase_shift(equation(fermi), phaseshift::RealRy(fermi), l);
    }
    // Outside the sphere the site adds k tbar_l r^2 h_l(kr)^2 to r^2 G
    // per (l, m); integral_a^inf z^2 h_l^2 dz = -(z^3/2)(h_l^2 - h_l-1 h_l+1) at z = ka.
    const double a = pot.rmt();
    double outside = 0.0;
    for (const auto& p : contour) {
        const cplx k = phaseshift::wave_number(phaseshift::Ry(p.energy));
        std::vector<cplx> tan_d(phaseshift::kGreenLmax + 1), hk(phaseshift::kGreenLmax + 3);
        phaseshift::tan_deltas(equation(p.energy), phaseshift::Ry(p.energy), phaseshift::kGreenLmax, tan_d);
        const cplx z = k * a;
        phaseshift::sph_hankel(z, phaseshift::kGreenLmax + 1, hk);
        for (int l = 0; l <= phaseshift::kGreenLmax; ++l) {
            const auto il = static_cast<std::size_t>(l);
            const cplx hm = l == 0 ? hk[0] / z - hk[1] : hk[il - 1];
            const cplx tail = -(z * z * z / 2.0) * (hk[il] * hk[il] - hm * hk[il + 1]) / (k * k * k);
            outside += -2.0 / kPi * (p.weight * (2.0 * l + 1.0) * k * phaseshift::t_from_tan(tan_d[il]) * tail).imag();
        }
    }
    c.sphere = v.sphere(0) + outside;
    const double kf = std::sqrt(fermi);
    c.free = 4.0 * kPi / 3.0 * a * a * a * kf * kf * kf / (3.0 * kPi * kPi);
    const double sigma =
        phaseshift::sphere_integral(pot.grid.r, pot.grid.h, std::vector<cplx>(v.sigma[0].begin(), v.sigma[0].end())).real();
    EXPECT_NEAR(sigma, v.sphere(0), 1e-9);  // the density and the l parts agree
    return c;
}

// One muffin tin alone (lone_count): a square well (sqrt(V) a = 5: bound s,
// p and d levels, counted by the closed form) with E_b below the well's
// bottom and with E_b above its lowest level. Lloyd's multiple-scattering
// part is zero for a lone site.
TEST(Green, LoneMuffinTinContourCountsBoundLevelsAndFriedelSum) {
    const double depth = 6.25;
    const double a = 2.0;
    const auto pot = square_well(depth, a, 6000);
    struct Case {
        double bottom, fermi;
    };
    for (const Case c : {Case{-7.0, 1.0}, Case{-3.5, 0.6}}) {
        int below = 0;
        for (int l = 0; l <= phaseshift::kGreenLmax; ++l) {
            below += 2 * (2 * l + 1) * (c.bottom > -depth ? well_levels_below(depth, a, l, c.bottom) : 0);
        }
        if (c.bottom > -depth) {
            EXPECT_GT(below, 0);  // the case must hold a level below E_b
        }
        const LoneCount n = lone_count(pot, c.bottom, c.fermi, 40, false);
        EXPECT_NEAR(n.lloyd, 0.0, 1e-12);
        EXPECT_NEAR(n.sphere, n.friedel - below + n.free, 1e-4) << "E_b " << c.bottom;
    }
}

// The same count in the potential of a heavy atom (Z = 78, Thomas-Fermi
// screened) with the scalar-relativistic equation: the sphere holds what
// the phase shifts count only with the small components' density (1e-3
// electron of the states above E_b = -3 Ry) and its centrifugal part (a
// further 1.4e-3). The non-relativistic equation counts 0.9 electron less
// above -3 Ry; below -40 Ry the relativistic one has a p level more.
// From E_b = -40 Ry the contour passes a deep shell and needs more points.
TEST(Green, ScalarRelativisticSiteHoldsWhatItsPhaseShiftsCount) {
    const auto pot = screened_coulomb(78.0, 2.6, 3000);
    const double fermi = 0.8;
    struct Case {
        double bottom;
        int points;
    };
    for (const Case c : {Case{-3.0, 64}, Case{-40.0, 128}}) {
        double counts[2] = {0.0, 0.0};
        for (const bool relativistic : {false, true}) {
            TabulatedPotential scratch;
            const TabulatedPotential& at_bottom =
                phaseshift::radial_equation(pot, phaseshift::Ry(cplx(c.bottom)), relativistic, scratch);
            int below = 0;
            for (int l = 0; l <= phaseshift::kGreenLmax; ++l) {
                below += 2 * (2 * l + 1) * phaseshift::levels_below(at_bottom, c.bottom, l);
            }
            const LoneCount n = lone_count(pot, c.bottom, fermi, c.points, relativistic);
            counts[relativistic] = n.friedel - below + n.free;
            EXPECT_NEAR(n.lloyd, 0.0, 1e-12);
            EXPECT_NEAR(n.sphere, counts[relativistic], 1e-4) << "E_b " << c.bottom << (relativistic ? " sr" : " nr");
        }
        EXPECT_GT(std::abs(counts[1] - counts[0]), 0.5) << "E_b " << c.bottom;
    }
}

// d t^-1 / dE in closed form (the regular solution's norm integral) against
// five-point differences of t^-1 along the real direction (step 1e-3 Ry),
// for a square well, a screened copper-like atom and the scalar-relativistic
// equation of a platinum-like one (whose effective potential depends on E),
// below V0 and above it, on the contour and near the real axis, every l,
// on grids fine enough (3000 steps) that both agree to 1e-6. Leaving out the
// relativistic part of the norm's weight (weight 1) puts the sr case 1e-4 to
// 3e-3 off.
TEST(Green, TMatrixDerivativeIsTheDifferenceQuotient) {
    struct Case {
        const char* name;
        TabulatedPotential pot;
        bool relativistic;
    };
    const Case cases[] = {{"well", square_well(1.5, 2.4, 3000), false},
                          {"Cu", screened_coulomb(29.0, 2.4, 3000), false},
                          {"Pt sr", screened_coulomb(78.0, 2.6, 3000), true}};
    const cplx energies[] = {cplx(-1.2, 0.3), cplx(-0.3, 0.05), cplx(0.6, 1e-3), cplx(2.5, 0.4), cplx(0.9, 2.0)};
    const int lmax = phaseshift::kGreenLmax;
    const double step = 1e-3;
    for (const Case& c : cases) {
        for (const cplx e : energies) {
            phaseshift::SiteSolution site;
            phaseshift::solve_site(c.pot, e, lmax, site, c.relativistic);
            std::vector<std::vector<cplx>> at(4, std::vector<cplx>(static_cast<std::size_t>(lmax) + 1));
            const double offsets[4] = {-2.0, -1.0, 1.0, 2.0};
            for (std::size_t s = 0; s < 4; ++s) {
                const cplx es = e + offsets[s] * step;
                TabulatedPotential scratch;
                std::vector<cplx> td(at[s].size());
                phaseshift::tan_deltas(phaseshift::radial_equation(c.pot, phaseshift::Ry(es), c.relativistic, scratch),
                                       phaseshift::Ry(es), lmax, td);
                const cplx k = phaseshift::wave_number(phaseshift::Ry(es));
                for (std::size_t l = 0; l < td.size(); ++l) at[s][l] = -k * (1.0 / td[l] - cplx(0.0, 1.0));
            }
            for (std::size_t l = 0; l < at[0].size(); ++l) {
                const cplx quotient = (at[0][l] - 8.0 * at[1][l] + 8.0 * at[2][l] - at[3][l]) / (12.0 * step);
                EXPECT_LT(std::abs(site.dtinv[l] - quotient), 1e-6 * std::abs(quotient) + 1e-9)
                    << c.name << " E " << e << " l " << l << ": " << site.dtinv[l] << " against " << quotient;
            }
        }
    }
}

// Lloyd's count of a small cluster whose every atom is a centre: the sum of
// the sites' S_L is d/dE ln det M, with M built here from the propagator and
// the sites' t^-1, and its determinant taken by elimination.
TEST(Green, LloydCountIsTheDerivativeOfTheLogDeterminant) {
    const int lmax = 2;
    const phaseshift::Gaunt gaunt(lmax);
    phaseshift::Propagator prop(gaunt);
    phaseshift::GreenCluster cl;
    cl.position = {Vec3{0, 0, 0}, Vec3{3.4, 0.2, 0}, Vec3{0.3, 3.1, 1.2}};
    cl.type = {0, 1, 2};
    cl.centre = {0, 1, 2};
    cl.lmax = lmax;
    const std::vector<TabulatedPotential> pots{screened_coulomb(29.0, 1.6, 3000), screened_coulomb(8.0, 1.4, 3000),
                                               square_well(2.0, 1.5, 3000)};
    const int nl = phaseshift::lm_count(lmax);
    const int n = 3 * nl;
    auto matrix = [&](cplx e) {
        std::vector<phaseshift::SiteSolution> s(3);
        for (int t = 0; t < 3; ++t) phaseshift::solve_site(pots[static_cast<std::size_t>(t)], e, lmax, s[static_cast<std::size_t>(t)]);
        const cplx k = phaseshift::wave_number(phaseshift::Ry(e));
        std::vector<cplx> m(static_cast<std::size_t>(n * n)), g(static_cast<std::size_t>(nl * nl));
        for (int i = 0; i < 3; ++i) {
            for (int a = 0; a < nl; ++a) {
                const int l = static_cast<int>(std::sqrt(a + 0.5));
                m[static_cast<std::size_t>((i * nl + a) * (n + 1))] = s[static_cast<std::size_t>(i)].tinv[static_cast<std::size_t>(l)];
            }
            for (int j = 0; j < 3; ++j) {
                if (i == j) continue;
                const auto& pi = cl.position[static_cast<std::size_t>(i)];
                const auto& pj = cl.position[static_cast<std::size_t>(j)];
                prop(k, Vec3{pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]}, g);
                for (int a = 0; a < nl; ++a) {
                    for (int b = 0; b < nl; ++b) {
                        m[static_cast<std::size_t>((i * nl + a) + (j * nl + b) * n)] = -g[static_cast<std::size_t>(a * nl + b)];
                    }
                }
            }
        }
        return m;
    };
    for (cplx e : {cplx(0.7, 0.25), cplx(-0.3, 0.5)}) {
        std::vector<phaseshift::SiteSolution> sites(3);
        for (int t = 0; t < 3; ++t) phaseshift::solve_site(pots[static_cast<std::size_t>(t)], e, lmax, sites[static_cast<std::size_t>(t)]);
        phaseshift::CentreBlocks blocks;
        phaseshift::GreenWork work;
        phaseshift::centre_blocks(cl, prop, phaseshift::wave_number(phaseshift::Ry(e)), sites, blocks, work);
        cplx lloyd = 0.0;
        for (const cplx s : blocks.lloyd) lloyd += s;
        const double step = 1e-3;
        const cplx fd = (log_det(matrix(e - 2.0 * step), n) - 8.0 * log_det(matrix(e - step), n) +
                         8.0 * log_det(matrix(e + step), n) - log_det(matrix(e + 2.0 * step), n)) /
                        (12.0 * step);
        EXPECT_LT(std::abs(lloyd - fd), 1e-6 * std::abs(fd)) << e;
    }
}

// The contour at a temperature against the real axis: a density of states of
// Lorentzian resonances (one 2.5 kT wide at mu, one just below, others far
// below and above) filled by the Fermi function, summed on a fine real-axis
// grid; and the real-axis counts' Sommerfeld form against the same sum, for
// a free-electron count and a resonance's 0.03 Ry wide (about 16 kT at room
// temperature; the form's error grows as (kT/width)^4).
TEST(Contour, FermiContourFillsStatesByTheFermiFunction) {
    struct Resonance {
        double at, width, weight;
    };
    const double bottom = -1.2, mu = 0.6;
    const std::vector<Resonance> dos = {{0.6, 0.0, 3.0}, {0.595, 0.02, 1.0}, {0.3, 0.05, 4.0}, {-0.8, 0.02, 1.0}, {0.9, 0.03, 2.0}};
    using Count = double (*)(double);
    const Count free = [](double e) { return e * std::sqrt(e); };
    const Count dfree = [](double e) { return 1.5 * std::sqrt(e); };
    const Count resonance = [](double e) { return std::atan((e - 0.58) / 0.03) / kPi; };
    const Count dresonance = [](double e) { return 0.03 / kPi / ((e - 0.58) * (e - 0.58) + 0.03 * 0.03); };
    struct Case {
        double kelvin;
        int arc, poles;
        double tolerance;  // electrons, of the contour
        Count n, dn;       // a real-axis count and its derivative
        double count_tolerance;
    };
    for (const Case c : {Case{300.0, 24, 8, 1e-5, free, dfree, 1e-7}, Case{300.0, 16, 8, 3e-5, resonance, dresonance, 3e-5},
                         Case{1000.0, 24, 8, 1e-6, free, dfree, 1e-6}}) {
        const double kt = c.kelvin * 2.0 * numerics::codata::boltzmann_ev / numerics::codata::hartree_ev;
        auto q = [&](cplx z) {
            cplx s = 0.0;
            for (const Resonance& r : dos) s += r.weight / (z - cplx(r.at, -(r.width > 0.0 ? r.width : 2.5 * kt)));
            return s;
        };
        auto fermi = [&](double e) { return 1.0 / (std::exp((e - mu) / kt) + 1.0); };
        const int steps = 400000;
        const double top = mu + 50.0 * kt, h = (top - bottom) / steps;
        double axis = 0.0;
        for (int i = 0; i <= steps; ++i) {
            const double e = bottom + i * h;
            axis += (i == 0 || i == steps ? 0.5 : 1.0) * h * fermi(e) * (-2.0 / kPi) * q(cplx(e, 0.0)).imag();
        }
        cplx sum = 0.0;
        const auto points = phaseshift::fermi_contour(bottom, mu, kt, c.arc, c.poles);
        ASSERT_EQ(points.size(), static_cast<std::size_t>(c.arc + c.poles));
        for (std::size_t p = 0; p < points.size(); ++p) {
            sum += points[p].weight * q(points[p].energy);
            if (p < static_cast<std::size_t>(c.arc)) {
                EXPECT_GT(points[p].energy.imag(), 0.0);
            }
        }
        EXPECT_NEAR(-2.0 / kPi * sum.imag(), axis, c.tolerance) << c.kelvin << " K, " << c.arc << " points on the arc";
        EXPECT_DOUBLE_EQ(points.back().energy.imag(), (2 * c.poles - 1) * kPi * kt);

        const double lo = 0.05, hs = (top - lo) / steps;
        double filled = c.n(lo);
        for (int i = 0; i <= steps; ++i) {
            const double e = lo + i * hs;
            filled += (i == 0 || i == steps ? 0.5 : 1.0) * hs * fermi(e) * c.dn(e);
        }
        const double step = phaseshift::kSommerfeldStep * kt;
        EXPECT_NEAR(phaseshift::sommerfeld(c.n(mu), c.n(mu - step), c.n(mu + step)), filled, c.count_tolerance)
            << c.kelvin << " K";
        EXPECT_GT(std::abs(c.n(mu) - filled), 10.0 * c.count_tolerance) << "the case must need the filling";
    }
}

// Moving the Fermi level of the warm contour: the contour at mu, less its
// poles, plus the shift to mu' must give the contour at mu' (the same
// resonances, one of them sitting between the two levels), for steps up and
// down, small and large against kT; without the change of the Sommerfeld
// term the large steps miss by far more.
TEST(Contour, FermiShiftMovesTheWarmContourToTheNewLevel) {
    const double bottom = -1.2, mu = 0.6;
    const double kt = 300.0 * 2.0 * numerics::codata::boltzmann_ev / numerics::codata::hartree_ev;
    struct Resonance {
        double at, width, weight;
    };
    const std::vector<Resonance> dos = {{0.601, 0.004, 3.0}, {0.3, 0.05, 4.0}, {0.7, 0.03, 2.0}};
    auto q = [&](cplx z) {
        cplx s = 0.0;
        for (const Resonance& r : dos) s += r.weight / (z - cplx(r.at, -r.width));
        return s;
    };
    constexpr int arc = 24, poles = 8, line = 4;
    auto sum = [&](const std::vector<phaseshift::ContourPoint>& pts, std::size_t from, std::size_t to) {
        cplx s = 0.0;
        for (std::size_t p = from; p < to; ++p) s += pts[p].weight * q(pts[p].energy);
        return -2.0 / kPi * s.imag();
    };
    for (const double step : {0.002, -0.002, 0.03, -0.05}) {
        const auto before = phaseshift::fermi_contour(bottom, mu, kt, arc, poles);
        const auto after = phaseshift::fermi_contour(bottom, mu + step, kt, arc, poles);
        const auto shift = phaseshift::fermi_shift(mu, mu + step, kt, line, poles);
        ASSERT_EQ(shift.size(), static_cast<std::size_t>(line + poles));
        const double moved = sum(before, 0, arc) + sum(shift, 0, shift.size());
        const double direct = sum(after, 0, after.size());
        // Both ends' q' come from polynomials (the arc's, the line's): their
        // error grows with the step.
        const double tolerance = std::abs(step) < 10.0 * kt ? 2e-6 : 5e-5;
        EXPECT_NEAR(moved, direct, tolerance) << "step " << step;
        EXPECT_GT(std::abs(direct - sum(before, 0, before.size())), 1e-2) << "the step must move the count";
        if (std::abs(step) > 0.01) {
            const numerics::GaussLegendre gl = numerics::gauss_legendre(line);
            auto bare = shift;
            for (std::size_t p = 0; p < static_cast<std::size_t>(line); ++p) bare[p].weight = 0.5 * step * gl.w[p];
            EXPECT_GT(std::abs(sum(before, 0, arc) + sum(bare, 0, bare.size()) - direct), 4e-4) << "step " << step;
        }
    }
}

// The cluster's mirror symmetry: an fcc cluster of 19 atoms (a centre, 12
// neighbours, 6 second neighbours) has all eight operations; an atom of
// another type on (1, 1, 0) leaves the identity and z -> -z, one displaced
// atom only the identity. In each case the blocks of every character give
// the centres' tau - t and Lloyd's S (a centre on the symmetric site and
// one on a neighbour's) of the dense solve, and the functions of all
// characters number the atoms times the L.
TEST(Green, MirrorSymmetryBlocksGiveTheDenseSolve) {
    const int lmax = 3;
    const phaseshift::Gaunt gaunt(lmax);
    phaseshift::Propagator prop(gaunt);
    const double h = 3.4;  // half the cube edge, bohr
    std::vector<Vec3> fcc19{{0, 0, 0}};
    for (int a = -1; a <= 1; a += 2) {
        for (int b = -1; b <= 1; b += 2) {
            fcc19.push_back({a * h, b * h, 0});
            fcc19.push_back({a * h, 0, b * h});
            fcc19.push_back({0, a * h, b * h});
        }
        fcc19.push_back({2 * a * h, 0, 0});
        fcc19.push_back({0, 2 * a * h, 0});
        fcc19.push_back({0, 0, 2 * a * h});
    }
    ASSERT_EQ(fcc19.size(), 19u);
    const std::vector<TabulatedPotential> pots{screened_coulomb(29.0, 1.6, 2000), screened_coulomb(8.0, 1.4, 2000),
                                               square_well(2.0, 1.5, 2000)};
    struct Case {
        const char* what;
        int order;
        int other;  // atom of type 2, or -1
        bool shift;  // atom 5 moved off its site in no symmetric direction
    };
    for (const Case c : {Case{"fcc", 8, -1, false}, Case{"a third type on (1,1,0)", 2, 1, false},
                         Case{"an atom displaced", 1, -1, true}}) {
        phaseshift::GreenCluster cl;
        cl.position = fcc19;
        if (c.shift) {
            for (std::size_t x = 0; x < 3; ++x) cl.position[5][x] += 0.1 * static_cast<double>(x + 1);
        }
        cl.type.assign(19, 1);
        cl.type[0] = 0;
        int ntypes = 2;
        if (c.other >= 0) {
            cl.type[static_cast<std::size_t>(c.other)] = 2;
            ntypes = 3;
        }
        cl.centre = {0, 2};
        if (ntypes == 3) cl.centre.push_back(c.other);
        cl.lmax = lmax;
        const auto sym = phaseshift::mirror_symmetry(cl.position, cl.type, lmax);
        EXPECT_EQ(sym.order(), c.order) << c.what;
        std::size_t functions = 0;
        for (const auto& b : sym.basis) functions += b.size();
        EXPECT_EQ(functions, 19u * 16u) << c.what;
        for (cplx e : {cplx(0.7, 0.25), cplx(-0.3, 0.5)}) {
            std::vector<phaseshift::SiteSolution> sites(static_cast<std::size_t>(ntypes));
            for (int t = 0; t < ntypes; ++t) {
                phaseshift::solve_site(pots[static_cast<std::size_t>(t)], e, lmax, sites[static_cast<std::size_t>(t)]);
            }
            const cplx k = phaseshift::wave_number(phaseshift::Ry(e));
            phaseshift::CentreBlocks dense, blocks;
            phaseshift::GreenWork work;
            phaseshift::centre_blocks(cl, prop, k, sites, dense, work);
            cl.symmetry = sym;
            phaseshift::centre_blocks(cl, prop, k, sites, blocks, work);
            cl.symmetry = {};
            ASSERT_EQ(blocks.tau_minus_t.size(), dense.tau_minus_t.size());
            for (std::size_t i = 0; i < dense.tau_minus_t.size(); ++i) {
                EXPECT_LT(std::abs(blocks.tau_minus_t[i] - dense.tau_minus_t[i]), 1e-10 * (1.0 + std::abs(dense.tau_minus_t[i])))
                    << c.what << " E " << e << " " << i;
                EXPECT_LT(std::abs(blocks.lloyd[i] - dense.lloyd[i]), 1e-10 * (1.0 + std::abs(dense.lloyd[i])))
                    << c.what << " E " << e << " " << i;
            }
        }
    }
}
