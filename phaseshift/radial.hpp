// Regular solution of the radial Schroedinger equation inside a muffin-tin
// sphere and its phase shifts against free spherical waves outside.
//
// Units: rydberg atomic units (hbar^2/2m = 1), lengths in bohr, energies in
// rydberg measured from the muffin-tin zero, so that outside the sphere the
// radial functions are j_l(kr), y_l(kr) with k^2 = E. A complex energy gives a
// complex k; the equation is then integrated in complex arithmetic and the
// phase shifts delta_l are complex numbers. Energies come in as
// numerics::Rydberg values (made from hartree by rydberg_from_hartree), so
// that no caller converts by hand.
//
// A call that breaks a function's preconditions below (an output span too
// short, a grid that does not fit the sphere, a table that does not fit its
// grid) is a bug of the caller: textio::InternalError.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "numerics/log_grid.hpp"
#include "numerics/units.hpp"

namespace phaseshift {

using cplx = std::complex<double>;
using Ry = numerics::Rydberg<cplx>;       // a complex energy in rydberg
using RealRy = numerics::Rydberg<double>;  // a real energy in rydberg

// Model potential inside the sphere of radius `rmt` (bohr); zero outside.
struct Potential {
    enum class Kind {
        coulomb,  // screened Coulomb, shifted to zero at rmt
        well,     // constant -depth inside the sphere
    };
    Kind kind = Kind::coulomb;
    double z = 0.0;          // nuclear charge (coulomb)
    double screening = 0.0;  // screening length b in bohr (coulomb)
    double depth = 0.0;      // well depth in Ry (well); negative for a barrier
    double rmt = 0.0;        // muffin-tin radius, bohr

    // Unshifted screened Coulomb potential -(2Z/r) / (1 + 0.53625 r/b)^2.
    double coulomb(double r) const;
    // The potential inside the sphere, continued analytically beyond rmt.
    double inside(double r) const;
    // lim r->0 of r*V(r): -2Z for the Coulomb form, 0 for the well.
    double r_v0() const;
};

// Thomas-Fermi screening length 0.8853 Z^(-1/3) bohr.
double thomas_fermi_length(double z);

// Wave number of a complex energy: the root of k^2 = E with Im k >= 0.
cplx wave_number(Ry energy);

// tan(delta_l) from the value f and radial derivative g of the regular radial
// function R_l(r) = u(r)/r at r = rmt, matched to j_l(kr) cos delta - y_l(kr)
// sin delta. f = 0 is the hard sphere: tan delta_l = j_l(k rmt)/y_l(k rmt).
// jl, yl, djl, dyl: j_l, y_l and their derivatives with respect to the
// argument at k*rmt.
cplx tan_delta_from_boundary(cplx k, cplx f, cplx g, cplx jl, cplx yl, cplx djl, cplx dyl);

// Scattering value t = exp(i delta) sin(delta) and channel factor
// S = exp(2 i delta) from T = tan(delta), without forming delta itself.
cplx t_from_tan(cplx tan_delta);
cplx s_from_tan(cplx tan_delta);

// Solver settings: the log grid runs from r_first to rmt with `steps` steps,
// or more where the potential or the energy make the solution vary fast
// (see radial_steps).
struct RadialGrid {
    double r_first = 1.0e-6;  // bohr
    int steps = 4000;
};

// tan(delta_l) for l = 0..lmax at the complex energy E (out.size() >= lmax+1).
// Numerov integration of w(x) = r^(-1/2) u(r), x = ln r:
// w'' = [(l+1/2)^2 + r^2 (V(r) - E)] w, started from the series
// u = r^(l+1) (1 + r V0 / (2(l+1))), rescaled against overflow; the derivative
// at rmt uses one point beyond the sphere with the inside potential continued.
void tan_deltas(const Potential& pot, Ry energy, int lmax, std::span<cplx> out, const RadialGrid& grid = {});

// Steps actually used: at least grid.steps, and enough that
// h * sqrt(max r^2 |V(r) - E|) stays below 0.05.
int radial_steps(const Potential& pot, Ry energy, const RadialGrid& grid);

// Largest step h * sqrt(r^2 |V - E|) of the log grid (see radial_steps).
constexpr double kMaxPhaseStep = 0.05;

// A complex potential tabulated on the solver's log grid, in Ry relative to
// the muffin-tin zero: numerics::LogGrid::sphere(r_first, rmt, steps), r_n =
// r_first exp(n h), h = ln(rmt / r_first) / steps, n = 0..steps+1. Point
// `steps` is rmt exactly; point steps+1 lies one step beyond the sphere and
// holds the inside potential continued (the derivative at rmt uses it). Near
// the nucleus r V(r) tends to r_v0 (-2Z Ry bohr for charge Z).
struct TabulatedPotential {
    numerics::LogGrid grid;  // a sphere grid
    RealRy r_v0{0.0};        // Ry bohr
    std::vector<cplx> v;     // steps + 2 values

    int steps() const { return grid.size() - 2; }
    double rmt() const { return grid.r[static_cast<std::size_t>(steps())]; }
};

// tan(delta_l), l = 0..lmax, in a tabulated potential at the complex energy E
// (k^2 = E outside the sphere). Same Numerov scheme as above.
void tan_deltas(const TabulatedPotential& pot, Ry energy, int lmax, std::span<cplx> out);

// tan(delta_l) and the regular solution u_l(r_n) = r_n R_l(r_n) at the grid
// points n = 0..steps (u.size() >= steps + 1), normalised so that R_l joins
// j_l(kr) - tan(delta_l) y_l(kr) at rmt.
cplx regular_solution(const TabulatedPotential& pot, Ry energy, int l, std::span<cplx> u);

// The table q_n = r_n^2 (V(r_n) - E) that the Numerov integration takes, in
// `q` (resized to the grid; its storage kept), and the regular solution from
// it: for a caller that solves every l at one energy without allocating.
void radial_table(const TabulatedPotential& pot, Ry energy, std::vector<cplx>& q);
cplx regular_solution(const TabulatedPotential& pot, Ry energy, int l, std::span<cplx> u, std::span<const cplx> q);

// The phase shift delta_l itself, not only its tangent, in a real potential
// at a real energy E > 0, on the branch that counts states: delta_l =
// pi (N_u - N_j) + the matched remainder, N_u the nodes of the regular
// solution inside the sphere and N_j those of j_l(kr), so that delta_l(E) /
// pi is the number of states of channel l (per spin and m) the sphere adds
// below E (Levinson: delta_l -> pi x bound states as E -> 0). Only the real
// parts of the table are used.
double phase_shift(const TabulatedPotential& pot, RealRy energy, int l);

}  // namespace phaseshift
