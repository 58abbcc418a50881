// Bound states of one electron in a spherical potential on the logarithmic
// grid: Numerov integration outward and inward, node counting to bracket the
// level, Newton steps on the mismatch of the derivatives at the outer turning
// point. Used by the self-consistent loop; hartree atomic units.
#pragma once

#include <span>
#include <vector>

#include "atom/atom.hpp"
#include "numerics/constants.hpp"

namespace atom {

// Speed of light in atomic units: CODATA 1986, the value of the reference
// tables the atom reproduces (numerics/constants.hpp).
constexpr double speed_of_light = numerics::speed_of_light_au;

// The potential an electron feels, with what the scalar-relativistic kind
// needs of it: V(r) = -Z/r + v(r), and dV/dr, d2V/dr2.
struct RadialPotential {
    Kind kind = Kind::nonrelativistic;
    double z = 0.0;
    std::vector<double> v;    // V on the grid (nucleus included)
    std::vector<double> dv;   // dV/dr
    std::vector<double> d2v;  // d2V/dr2

    // Fills v, dv, d2v from the electronic part `ve` (Hartree plus
    // exchange-correlation) on `grid`.
    void set(const Grid& grid, std::span<const double> ve);
};

struct BoundState {
    double energy = 0.0;
    std::vector<double> p;  // large component P = r R, normalised with the small one
    std::vector<double> q;  // small component r f (scalar-relativistic), else empty
};

// Workspace of the solver: sized once for a grid, reused for every level.
class BoundStateSolver {
public:
    explicit BoundStateSolver(const Grid& grid);

    // The level n l of `pot`; `guess` (0: none) is an earlier eigenvalue.
    // `kappa` 0 solves the equation of `pot.kind`; otherwise (scalar-
    // relativistic kind only) it is the Dirac quantum number of the level,
    // -(l+1) for j = l + 1/2 and l for j = l - 1/2, and the spin-orbit term
    // (M'/M)(1 + kappa)/r joins the equation, which is then the Dirac
    // equation for the large component. Throws textio::CannotCompute when the
    // level is not bound on the grid; textio::InternalError for a kappa that
    // is not one of l's or with the non-relativistic kind.
    BoundState solve(const RadialPotential& pot, int n, int l, double guess, int kappa = 0);

private:
    void fill_f(const RadialPotential& pot, int l, double e);
    // Outward Numerov from the origin up to index `last`; returns the number
    // of sign changes of w.
    int outward(int last);
    void inward(int first, int last);
    int count_nodes(const RadialPotential& pot, int l, double e);
    int turning_point(const RadialPotential& pot, int l, double e) const;
    int practical_infinity(const RadialPotential& pot, int l, double e, int m) const;
    // Derivative mismatch of the outward and inward solutions joined at the
    // turning point m, as the Newton correction of the energy; the joined
    // solution is left in w_.
    double correction(const RadialPotential& pot, int l, double e, int& nodes);

    const Grid& grid_;
    std::vector<double> f_;   // Numerov coefficient f(x) of w'' = f w
    std::vector<double> c_;   // 1 - h^2 f / 12
    std::vector<double> w_;   // solution in x = ln r
    std::vector<double> wi_;  // inward solution
    double nu_ = 0.0;         // exponent of w ~ r^nu at the origin
    int kappa_ = 0;           // Dirac kappa of the level solved, 0: none
};

}  // namespace atom
