#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "atom/atom.hpp"
#include "atom/bound_state.hpp"
#include "numerics/constants.hpp"
#include "selfenergy/relativistic.hpp"
#include "textio/errors.hpp"

namespace {

struct Reference {
    int z;
    double total;
    std::vector<double> eigenvalues;  // in the order of the configuration
};

// Published local-density reference values (Slater exchange plus VWN
// correlation, non-relativistic; Kotochigova et al., Phys. Rev. A 55, 191
// (1997)), hartree.
const Reference references[] = {
    {1, -0.445671, {-0.233471}},
    {2, -2.834836, {-0.570425}},
    {8, -74.473077, {-18.758245, -0.871362, -0.338381}},
    {18, -525.946195, {-113.800134, -10.794172, -8.443439, -0.883384, -0.382330}},
    {29, -1637.785861,
     {-320.788520, -38.141310, -33.481247, -4.057453, -2.609244, -0.202272, -0.172056}},
};

TEST(Atom, ReferenceValues) {
    for (const Reference& ref : references) {
        const atom::Result r = atom::solve(ref.z, atom::ground_state(ref.z));
        ASSERT_TRUE(r.converged) << "Z = " << ref.z;
        EXPECT_NEAR(r.total_energy, ref.total, 2e-6) << "Z = " << ref.z;
        ASSERT_EQ(r.orbitals.size(), ref.eigenvalues.size());
        for (std::size_t k = 0; k < r.orbitals.size(); ++k) {
            EXPECT_NEAR(r.orbitals[k].energy, ref.eigenvalues[k], 2e-6)
                << "Z = " << ref.z << " " << atom::level_name(r.orbitals[k].n, r.orbitals[k].l);
        }
    }
}

// Density normalised to the electrons; the virial theorem of the Kohn-Sham
// equations, 2T = <r dV/dr> over the density: for the Coulomb parts this is
// -E_ne - E_H, so 2T + E_ne + E_H = <r dv_xc/dr> (for Slater exchange alone,
// -E_x, giving 2T + V = 0); the potentials handed to callers consistent with
// the density.
TEST(Atom, DensityVirialAndPotentials) {
    for (const int z : {10, 29, 54}) {
        const atom::Result r = atom::solve(z, atom::ground_state(z));
        ASSERT_TRUE(r.converged);
        const atom::Grid& g = r.grid;
        const std::size_t n = g.r.size();
        std::vector<double> rho(n);
        std::vector<double> coulomb(n);
        std::vector<double> xc_force(n);
        for (std::size_t i = 0; i < n; ++i) {
            rho[i] = 4.0 * numerics::pi * g.r[i] * g.r[i] * r.density[i];
            coulomb[i] = rho[i] * 0.5 * (r.electrostatic[i] - z / g.r[i]);  // E_ne + E_H
        }
        for (std::size_t i = 1; i + 1 < n; ++i) {
            xc_force[i] = rho[i] * (r.vxc[i + 1] - r.vxc[i - 1]) / (2.0 * g.h);  // r dv/dr
        }
        EXPECT_NEAR(g.integrate(rho), z, 1e-9 * z);
        const double virial = 2.0 * r.kinetic_energy + g.integrate(coulomb) - g.integrate(xc_force);
        EXPECT_NEAR(virial, 0.0, 2e-7 * std::abs(r.total_energy)) << "Z = " << z;
        // Neutral: the electrostatic potential dies out far away.
        EXPECT_LT(std::abs(r.electrostatic.back()), 1e-8);
        const std::size_t mid = n / 2;
        EXPECT_DOUBLE_EQ(r.vxc[mid], atom::lda_vxc(r.density[mid]));
    }
}

TEST(Atom, ConvergedWithTheGrid) {
    atom::Options coarse;
    coarse.points = 5000;
    atom::Options fine;
    fine.points = 12000;
    fine.r_first = 3e-8;
    fine.r_last = 70.0;
    const atom::Result a = atom::solve(29, atom::ground_state(29), coarse);
    const atom::Result b = atom::solve(29, atom::ground_state(29), fine);
    EXPECT_NEAR(a.total_energy, b.total_energy, 2e-7);
    for (std::size_t k = 0; k < a.orbitals.size(); ++k) {
        EXPECT_NEAR(a.orbitals[k].energy, b.orbitals[k].energy, 1e-7);
    }
}

// Every row and block of the table converges, ground states with open d and
// f shells included.
TEST(Atom, ConvergesAcrossThePeriodicTable) {
    for (const int z : {3, 11, 24, 26, 46, 57, 64, 70, 78, 79, 92}) {
        const atom::Result r = atom::solve(z, atom::ground_state(z));
        EXPECT_TRUE(r.converged) << "Z = " << z;
        EXPECT_LT(r.orbitals.back().energy, 0.0);
    }
}

// A 1s hole: the remaining electrons see a less screened nucleus, so every
// level lies deeper, and the atom's energy rises by about the 1s binding.
TEST(Atom, CoreHoleDeepensTheLevels) {
    atom::Configuration hole = atom::ground_state(29);
    atom::change_occupation(hole, 1, 0, -1.0);
    const atom::Result neutral = atom::solve(29, atom::ground_state(29));
    const atom::Result ion = atom::solve(29, hole);
    ASSERT_TRUE(ion.converged);
    for (std::size_t k = 0; k < ion.orbitals.size(); ++k) {
        EXPECT_LT(ion.orbitals[k].energy, neutral.orbitals[k].energy - 0.1) << k;
    }
    const double excitation = ion.total_energy - neutral.total_energy;
    EXPECT_GT(excitation, 300.0);  // hartree; the Cu K edge is at 8979 eV = 330 hartree
    EXPECT_LT(excitation, 335.0);
}

// Published scalar-relativistic reference values (the same work and tables:
// S. Kotochigova, Z. H. Levine, E. L. Shirley, M. D. Stiles, C. W. Clark,
// Phys. Rev. A 55, 191 (1997); NIST, "Atomic reference data for electronic
// structure calculations", ScRLDA column of the element tables), hartree.
// O, Mg and Ar with every level (Mg with the kinetic energy as well), Cu, Au
// and U with the levels the heavy-atom check needs: 1s, where beta = kF/c
// is largest and the relativistic exchange matters most, and the valence.
struct ScalarRelativisticReference {
    int z;
    double total;
    double kinetic;  // 0: not checked
    std::vector<std::pair<const char*, double>> levels;
};

const ScalarRelativisticReference scalar_relativistic_references[] = {
    {8, -74.508648, 0.0, {{"1s", -18.758595}, {"2s", -0.872460}, {"2p", -0.338161}}},
    {12, -199.382839, 199.215426,
     {{"1s", -46.005065}, {"2s", -2.911715}, {"2p", -1.717249}, {"3s", -0.175634}}},
    {18, -527.516861, 0.0,
     {{"1s", -114.090739}, {"2s", -10.862548}, {"2p", -8.443407}, {"3s", -0.890665},
      {"3p", -0.381755}}},
    {29, -1650.858424, 0.0, {{"1s", -323.674291}, {"3d", -0.196202}, {"4s", -0.178040}}},
    {79, -18963.123612, 0.0,
     {{"1s", -2948.072638}, {"3d", -80.917806}, {"4s", -26.660632}, {"4d", -11.962303},
      {"5s", -3.976365}, {"5d", -0.262411}, {"6s", -0.221999}}},
    {92, -27899.641656, 0.0,
     {{"1s", -4234.557545}, {"3d", -131.090673}, {"4s", -51.001789}, {"5s", -11.350493},
      {"5f", -0.133390}, {"6s", -1.757867}, {"6p", -0.856604}, {"7s", -0.160828}}},
};

TEST(Atom, ScalarRelativisticReferenceValues) {
    atom::Options rel;
    rel.kind = atom::Kind::scalar_relativistic;
    for (const ScalarRelativisticReference& ref : scalar_relativistic_references) {
        const atom::Result r = atom::solve(ref.z, atom::ground_state(ref.z), rel);
        ASSERT_TRUE(r.converged) << "Z = " << ref.z;
        EXPECT_NEAR(r.total_energy, ref.total, 2e-6) << "Z = " << ref.z;
        if (ref.kinetic != 0.0) {
            EXPECT_NEAR(r.kinetic_energy, ref.kinetic, 2e-6) << "Z = " << ref.z;
        }
        for (const auto& [name, energy] : ref.levels) {
            const atom::Shell level = atom::parse_level(name);
            const auto o = std::find_if(r.orbitals.begin(), r.orbitals.end(), [&](const atom::Orbital& x) {
                return x.n == level.n && x.l == level.l;
            });
            ASSERT_NE(o, r.orbitals.end()) << "Z = " << ref.z << " " << name;
            EXPECT_NEAR(o->energy, energy, 2e-6) << "Z = " << ref.z << " " << name;
        }
        // The density holds the electrons, and the potential handed out is
        // the one solved with (relativistic exchange).
        const atom::Grid& g = r.grid;
        std::vector<double> rho(g.r.size());
        for (std::size_t i = 0; i < rho.size(); ++i) {
            rho[i] = 4.0 * std::numbers::pi * g.r[i] * g.r[i] * r.density[i];
        }
        EXPECT_NEAR(g.integrate(rho), ref.z, 1e-9 * ref.z);
        const std::size_t inner = rho.size() / 4;
        EXPECT_DOUBLE_EQ(r.vxc[inner],
                         selfenergy::relativistic_lda_vxc(r.density[inner], atom::speed_of_light));
    }
}

// The relativistic exchange is weaker than Slater's where the density is
// high: switched off, the 1s level and the total energy of oxygen lie lower
// (by about 0.015 and 0.02 hartree); the non-relativistic atom ignores it.
TEST(Atom, RelativisticExchangeCanBeSwitchedOff) {
    atom::Options on;
    on.kind = atom::Kind::scalar_relativistic;
    atom::Options off = on;
    off.relativistic_exchange = false;
    const atom::Result a = atom::solve(8, atom::ground_state(8), on);
    const atom::Result b = atom::solve(8, atom::ground_state(8), off);
    EXPECT_LT(b.orbitals[0].energy, a.orbitals[0].energy - 0.01);
    EXPECT_LT(b.total_energy, a.total_energy - 0.01);
    atom::Options nr;
    nr.relativistic_exchange = false;
    EXPECT_EQ(atom::solve(8, atom::ground_state(8), nr).total_energy,
              atom::solve(8, atom::ground_state(8)).total_energy);
}

TEST(Atom, ScalarRelativisticLevelsAreDeeperForHeavyAtoms) {
    atom::Options rel;
    rel.kind = atom::Kind::scalar_relativistic;
    const atom::Result nr = atom::solve(79, atom::ground_state(79));
    const atom::Result sr = atom::solve(79, atom::ground_state(79), rel);
    ASSERT_TRUE(sr.converged);
    EXPECT_LT(sr.total_energy, nr.total_energy - 500.0);
    EXPECT_LT(sr.orbitals[0].energy, nr.orbitals[0].energy - 100.0);  // 1s contracts
    // 6s is stabilised, 5d destabilised: the known relativistic trend of gold.
    EXPECT_LT(sr.orbitals.back().energy, nr.orbitals.back().energy);
}

// The spin-orbit splitting of gold's 2p and 3d levels against the X-ray
// edges (L2 - L3 = 13734 - 11919 eV, M4 - M5 = 2291 - 2206 eV): the level j = l
// + 1/2 rises, j = l - 1/2 sinks, about the scalar-relativistic one; within
// 3 % (the first order of the splitting, without the relaxation of each j).
TEST(Atom, SpinOrbitSplitsTheLevelsAsTheEdges) {
    atom::Options rel;
    rel.kind = atom::Kind::scalar_relativistic;
    const atom::Result au = atom::solve(79, atom::ground_state(79), rel);
    ASSERT_TRUE(au.converged);
    constexpr double ev = numerics::codata::hartree_ev;
    EXPECT_EQ(atom::spin_orbit_shift(au, 1, 0, true), 0.0);
    for (const auto& [n, l, edges] : {std::tuple{2, 1, 13734.0 - 11919.0}, std::tuple{3, 2, 2291.0 - 2206.0}}) {
        const double up = atom::spin_orbit_shift(au, n, l, true);
        const double down = atom::spin_orbit_shift(au, n, l, false);
        EXPECT_GT(up, 0.0);
        EXPECT_LT(down, 0.0);
        EXPECT_NEAR((up - down) * ev, edges, 0.03 * edges) << "n " << n << " l " << l;
    }
}

TEST(Atom, RefusesWhatCannotBeSolved) {
    EXPECT_THROW(atom::solve(0, atom::ground_state(1)), textio::InputError);
    EXPECT_THROW(atom::solve(93, atom::ground_state(92)), textio::InputError);
    atom::Configuration empty;
    EXPECT_THROW(atom::solve(8, empty), textio::InputError);
    // Too few steps allowed: the result says it is not self-consistent.
    atom::Options short_run;
    short_run.max_iterations = 2;
    const atom::Result r = atom::solve(29, atom::ground_state(29), short_run);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 2);
}

}  // namespace
