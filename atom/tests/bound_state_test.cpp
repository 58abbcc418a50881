/*
 * Checks the radial bound-state solver against levels known in closed form, mostly those of one
 * electron in a bare Coulomb field. Each test builds a grid, fills in a RadialPotential, calls set
 * with the electronic part of the potential, and then asks a solver on the same grid for single
 * levels. Charge and kind are assigned before set, and set is called again when the kind changes.
 * Besides energies, the tests cover normalisation, node counts, poor starting energies and the
 * errors that callers depend on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "atom/bound_state.hpp"
#include "textio/errors.hpp"

namespace {

// One electron in the bare Coulomb field: -Z^2/(2 n^2) without relativity;
// the scalar-relativistic s levels are those of the Dirac equation (for
// l = 0 the dropped spin-orbit term vanishes).
TEST(BoundState, HydrogenLikeIons) {
    for (const int z : {1, 29, 92}) {
        // Orbitals shrink as 1/Z, so both ends of the grid follow the charge: the last point is at
        // 1530 for Z = 1 and at about 46 for Z = 92.
        const atom::Grid grid = atom::Grid::spanning(1e-7 / z, 30.0 + 1500.0 / z, 8000);
        // A zero electronic part leaves just the nuclear -Z/r.
        const std::vector<double> none(grid.r.size(), 0.0);
        for (const atom::Kind kind : {atom::Kind::nonrelativistic, atom::Kind::scalar_relativistic}) {
            atom::RadialPotential pot;
            pot.kind = kind;
            pot.z = z;
            pot.set(grid, none);
            atom::BoundStateSolver solver(grid);
            for (int n = 1; n <= 4; ++n) {
                for (int l = 0; l < n; ++l) {
                    // For l > 0 the scalar-relativistic level lacks the spin-orbit term, so the
                    // Dirac formula below does not apply to it.
                    if (kind == atom::Kind::scalar_relativistic && l > 0) continue;
                    const double c = atom::speed_of_light;
                    const double a = z / c;
                    // For Z = 92 and n = 1 the non-relativistic value is -4232 hartree. The
                    // relativistic expression reduces there to c^2 (sqrt(1 - a^2) - 1), about
                    // -4861 with a near 0.67. The square root needs a < 1, which holds for these
                    // charges.
                    const double exact =
                        kind == atom::Kind::nonrelativistic
                            ? -z * z / (2.0 * n * n)
                            : c * c * (1.0 / std::sqrt(1.0 + a * a / std::pow(n - 1 + std::sqrt(1.0 - a * a), 2)) - 1.0);
                    const atom::BoundState s = solver.solve(pot, n, l, 0.0);
                    EXPECT_NEAR(s.energy, exact, 2e-9 * std::abs(exact))
                        << "Z " << z << " n " << n << " l " << l << " kind " << static_cast<int>(kind);
                    // Normalised, with n - l - 1 nodes.
                    std::vector<double> p2(grid.r.size());
                    int nodes = 0;
                    for (std::size_t i = 0; i < p2.size(); ++i) {
                        // Without relativity q is empty and the norm is that of p alone; otherwise
                        // both components share it.
                        const double q = s.q.empty() ? 0.0 : s.q[i];
                        p2[i] = s.p[i] * s.p[i] + q * q;
                        // The strict comparison ignores points where p is exactly zero, such as a
                        // tail that has died out.
                        if (i > 0 && s.p[i] * s.p[i - 1] < 0.0) ++nodes;
                    }
                    EXPECT_NEAR(grid.integrate(p2), 1.0, 1e-12);
                    // The node count identifies the level: 4s must show 3 nodes and 3p must show
                    // 1, so a neighbouring level of the same l would be noticed.
                    EXPECT_EQ(nodes, n - l - 1);
                }
            }
        }
    }
}

// With the spin-orbit term the levels are those of the Dirac equation:
// E = c^2 [(1 + (Z/c)^2 / (n - |k| + sqrt(k^2 - (Z/c)^2))^2)^(-1/2) - 1].
TEST(BoundState, SpinOrbitLevelsAreDiracs) {
    struct Case {
        int n, l, kappa;
    };
    for (const int z : {29, 78, 92}) {
        const atom::Grid grid = atom::Grid::spanning(1e-7 / z, 30.0 + 1500.0 / z, 8000);
        atom::RadialPotential pot;
        pot.kind = atom::Kind::scalar_relativistic;
        pot.z = z;
        pot.set(grid, std::vector<double>(grid.r.size(), 0.0));
        atom::BoundStateSolver solver(grid);
        const double c = atom::speed_of_light;
        const double a = z / c;
        // For a given l, kappa is -(l + 1) for j = l + 1/2 and l for j = l - 1/2, so 2p appears
        // with both -2 and 1. An s level has only -1.
        for (const Case k : {Case{2, 1, -2}, Case{2, 1, 1}, Case{3, 1, 1}, Case{3, 2, -3}, Case{3, 2, 2}, Case{4, 3, 3},
                             Case{1, 0, -1}}) {
            // The energy depends on kappa only through its magnitude: 2p with kappa -2 gives nr =
            // 0, with kappa 1 it gives nr = 1.
            const double nr = k.n - std::abs(k.kappa);
            const double exact =
                c * c * (1.0 / std::sqrt(1.0 + a * a / std::pow(nr + std::sqrt(k.kappa * k.kappa - a * a), 2)) - 1.0);
            const atom::BoundState s = solver.solve(pot, k.n, k.l, 0.0, k.kappa);
            EXPECT_NEAR(s.energy, exact, 2e-9 * std::abs(exact)) << "Z " << z << " n " << k.n << " kappa " << k.kappa;
            std::vector<double> p2(grid.r.size());
            for (std::size_t i = 0; i < p2.size(); ++i) p2[i] = s.p[i] * s.p[i] + s.q[i] * s.q[i];
            EXPECT_NEAR(grid.integrate(p2), 1.0, 1e-12);
        }
    }
    // A kappa that is not one of l's, or without relativity, is a caller's fault.
    const atom::Grid grid = atom::Grid::spanning(1e-7, 60.0, 2000);
    atom::RadialPotential pot;
    pot.kind = atom::Kind::scalar_relativistic;
    pot.z = 1.0;
    pot.set(grid, std::vector<double>(grid.r.size(), 0.0));
    atom::BoundStateSolver solver(grid);
    // l = 1 admits -2 and 1, and l = 0 admits only -1, so both calls pass a kappa belonging to
    // another l.
    EXPECT_THROW(solver.solve(pot, 2, 1, 0.0, -1), textio::InternalError);
    EXPECT_THROW(solver.solve(pot, 2, 0, 0.0, 1), textio::InternalError);
    pot.kind = atom::Kind::nonrelativistic;
    pot.set(grid, std::vector<double>(grid.r.size(), 0.0));
    // Here kappa -2 does fit l = 1, so the refusal comes from the non-relativistic kind alone.
    EXPECT_THROW(solver.solve(pot, 2, 1, 0.0, -2), textio::InternalError);
}

TEST(BoundState, GuessFromAnotherLevelStillFindsTheRightOne) {
    const atom::Grid grid = atom::Grid::spanning(1e-7, 60.0, 6000);
    atom::RadialPotential pot;
    pot.z = 1.0;
    pot.set(grid, std::vector<double>(grid.r.size(), 0.0));
    atom::BoundStateSolver solver(grid);
    // The guesses are far off on either side: -0.5 is the 1s energy, much too deep for 3p at
    // -1/18, and -0.02 is the n = 5 energy, much too shallow for 1s. The self-consistent loop
    // passes each orbital's previous energy as the guess, so a poor one must not change which
    // level is found.
    EXPECT_NEAR(solver.solve(pot, 3, 1, -0.5).energy, -1.0 / 18.0, 1e-10);
    EXPECT_NEAR(solver.solve(pot, 1, 0, -0.02).energy, -0.5, 1e-10);
}

TEST(BoundState, UnboundLevelIsRefused) {
    // A repulsive field binds nothing.
    const atom::Grid grid = atom::Grid::spanning(1e-6, 40.0, 2000);
    atom::RadialPotential pot;
    pot.z = 0.0;
    std::vector<double> repulsive(grid.r.size());
    for (std::size_t i = 0; i < repulsive.size(); ++i) repulsive[i] = 1.0 / grid.r[i];
    pot.set(grid, repulsive);
    atom::BoundStateSolver solver(grid);
    // The exception type matters: KohnSham::step catches CannotCompute to pull the potential back
    // towards the last one that bound every level.
    EXPECT_THROW(solver.solve(pot, 1, 0, 0.0), textio::CannotCompute);
}

}  // namespace
