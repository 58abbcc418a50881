// The spherical, spin-unpolarised Kohn-Sham atom in the local-density
// approximation (Slater exchange plus Vosko-Wilk-Nusair correlation),
// non-relativistic or scalar-relativistic, solved to self-consistency on a
// logarithmic radial grid.
//
// Scalar-relativistic: the Dirac equation without its spin-orbit term for
// the large component P (the mass-velocity and Darwin terms, c =
// 137.0359895); the density is sum occupation * P^2 / (4 pi r^2) with each P
// normalised to 1, and the exchange is that of the relativistic electron gas
// (selfenergy/relativistic.hpp). The kinetic energy is the sum of the
// eigenvalues less the potential energy of the density in the Kohn-Sham
// potential. These are the conventions of the published scalar-relativistic
// reference atoms (S. Kotochigova et al., Phys. Rev. A 55, 191 (1997)), which
// the solver reproduces to 1e-6 hartree.
//
// Units: hartree atomic units throughout (lengths in bohr, energies in
// hartree). Densities are electrons per bohr^3.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/log_grid.hpp"
#include "selfenergy/selfenergy.hpp"

namespace atom {

constexpr int max_z = 92;

enum class Kind { nonrelativistic, scalar_relativistic };

// The atom's grid: Grid::spanning(r_first, r_last, points), r_i = r_first
// exp(i h), i = 0 .. points-1, with its integral of f(r) dr.
using Grid = numerics::LogGrid;

// One subshell n l with its occupation (electrons, may be fractional).
struct Shell {
    int n = 0;
    int l = 0;
    double occupation = 0.0;
};

// A configuration: subshells in order of increasing n, then l.
struct Configuration {
    std::vector<Shell> shells;
    double electrons() const;
};

// The ground-state configuration of the neutral atom Z (1..92), as in the
// local-density reference tables (S. Kotochigova, Z. H. Levine, E. L.
// Shirley, M. D. Stiles and C. W. Clark, Phys. Rev. A 55, 191 (1997)):
// aufbau with the usual exceptions. Throws textio::InputError for any other z.
Configuration ground_state(int z);

// Reads a configuration such as "[Ar] 3d10 4s1", "1s2 2s2 2p3.5" or
// "[Ne] 3s2 3p6 3d9.5 4s1": a noble-gas core in brackets, then subshells nl
// followed by their occupation. Later mentions of a subshell replace earlier
// ones. Throws textio::InputError with a message naming the problem.
Configuration parse_configuration(std::string_view text);

// The level n l of a name such as "1s", "2p", "3d" (n of one or two digits,
// l one of s p d f g h i in either case, l < n), the whole text; nothing for
// anything else.
std::optional<Shell> level_of(std::string_view text);

// As level_of; throws textio::InputError naming the text for anything else.
Shell parse_level(std::string_view text);

// Adds `electrons` (negative: removes) to subshell n l, creating it when
// absent. Throws textio::InputError when the occupation leaves 0..2(2l+1).
void change_occupation(Configuration& config, int n, int l, double electrons);

// Spectroscopic name of a subshell: "1s", "4f", ...
std::string level_name(int n, int l);

// Exchange-correlation of the homogeneous electron gas of density n:
// energy per electron and potential d(n eps)/dn, both in hartree (the
// electron-gas library's Slater plus Vosko-Wilk-Nusair forms).
using selfenergy::lda_exc;
using selfenergy::lda_vxc;

struct Options {
    Kind kind = Kind::nonrelativistic;
    // Scalar-relativistic kind only: the exchange of the relativistic
    // electron gas (selfenergy/relativistic.hpp) instead of Slater's.
    bool relativistic_exchange = true;
    // Grid from r_first/Z to r_last, `points` points.
    double r_first = 1.0e-7;  // times 1/Z
    double r_last = 50.0;
    int points = 8000;
    double tolerance = 1.0e-9;  // self-consistency: largest change of the potential r*V
    int max_iterations = 400;
};

struct Orbital {
    int n = 0;
    int l = 0;
    double occupation = 0.0;
    double energy = 0.0;     // eigenvalue
    std::vector<double> p;   // P(r) = r R(r) on the grid, integral of P^2 dr = 1
                             // (scalar-relativistic: the large component)
};

struct Result {
    int z = 0;
    Kind kind = Kind::nonrelativistic;
    Grid grid;
    std::vector<Orbital> orbitals;  // in the order of the configuration
    double total_energy = 0.0;
    double kinetic_energy = 0.0;
    double potential_energy = 0.0;  // electron-nucleus + Hartree + exchange-correlation
    std::vector<double> density;        // n(r)
    std::vector<double> electrostatic;  // -Z/r + V_H(r)
    std::vector<double> vxc;            // v_xc(n(r)), as in the equations solved
    bool converged = false;
    int iterations = 0;
};

// Self-consistent solution for nuclear charge z (may differ from the number
// of electrons: ions, core holes). Throws textio::InputError for a z outside
// 1..max_z or a configuration that names no level, an impossible level or an
// impossible occupation; textio::CannotCompute when a level is lost (not bound
// even after the steps are taken back); textio::InternalError for a grid of
// Options that is not a grid. A run that does not reach the tolerance within
// max_iterations is no error: `converged` says so.
Result solve(int z, const Configuration& config, const Options& options = {});

// How far the spin-orbit term moves level n l of `atom` (hartree): the
// eigenvalue of the level j = l + 1/2 (`upper`) or j = l - 1/2 less that of
// the scalar-relativistic equation, both in the atom's self-consistent
// potential (of either kind). Positive for j = l + 1/2: the level is less
// bound. Zero for s levels. Throws textio::CannotCompute when a level is not
// bound.
double spin_orbit_shift(const Result& atom, int n, int l, bool upper);

}  // namespace atom
