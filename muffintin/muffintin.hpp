// The muffin-tin potential of a cluster built from overlapped free atoms.
//
// The cluster (positions and atom types) is read from the deck of the
// cluster program itself, so the two can never disagree. Around a
// representative atom of each type the free-atom densities and electrostatic
// potentials of all other atoms are spherically averaged and added to the
// atom's own; the sphere that holds the atom's nuclear charge in electrons is
// its Norman radius; the muffin-tin radii are the Norman radii scaled until
// the nearest spheres touch (times an optional overlap factor); the
// interstitial gives the muffin-tin zero V0, the electron-gas parameter r_s
// and the Fermi level E_F = V0 + kF^2/2.
//
// Units: hartree atomic units (bohr, hartree, electrons per bohr^3). The deck
// gives angstrom, converted with the cluster program's 0.529 angstrom per bohr
// (numerics::cluster::bohr_angstrom).
#pragma once

#include <array>
#include <functional>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "numerics/log_grid.hpp"

namespace muffintin {

constexpr int kMaxAtoms = 99;          // capacities of the cluster program
constexpr int kMaxTypes = 6;

using Vec3 = std::array<double, 3>;

double distance(const Vec3& a, const Vec3& b);

// Records 4, 5 and 6 of the deck: the atoms (bohr) with their types (from 1)
// and the core angular momentum. Atom 0 is the absorber.
struct Cluster {
    std::vector<Vec3> position;
    std::vector<int> type;
    std::vector<int> line;          // deck line that ends each atom's record
    int lcore = 0;
    int ntypes = 0;                 // largest type number
    std::string phase_file;         // records 1 and 2: the data files the deck names
    std::string xsec_file;

    int size() const { return static_cast<int>(position.size()); }
};

// Reads the deck with the cluster program's free-format rules (records 1-6;
// the rest is not read). Throws textio::InputError naming `name`, the line
// and what was expected, for a value that does not read, an early end, or a
// value the cluster program refuses (2..99 atoms, types 1..6 without gaps,
// lcore >= 0, distinct positions).
Cluster read_deck(std::istream& in, const std::string& name);

// A radial function f(r) tabulated on a logarithmic grid r_i = r0 exp(i h),
// zero beyond the last point. Keeps the running integral
// C(t) = integral_0^t s f(s) ds for spherical averages about other centres.
class RadialFunction {
public:
    RadialFunction() = default;
    // f sampled on `grid` (at least 8 points). `r_f0` is the limit of
    // r f(r) at r -> 0 (e.g. -Z for a nuclear potential); f is taken as
    // r_f0 / r + (f(r0) - r_f0 / r0) below the first point. Throws
    // textio::InternalError for fewer points or values than the grid's.
    RadialFunction(const numerics::LogGrid& grid, std::span<const double> f, double r_f0 = 0.0);

    double operator()(double r) const;
    // This function and `other` at r, {(*this)(r), other(r)} to the bit; on
    // one grid the interpolation's weights are found once for both.
    std::array<double, 2> with(const RadialFunction& other, double r) const;
    // integral from a to b of t f(t) dt (0 <= a <= b).
    double moment1(double a, double b) const;
    // Spherical average over a sphere of radius r about a point at distance
    // R from this function's centre: 1/(2 r R) * integral_{|R-r|}^{R+r} t f(t) dt.
    double spherical_average(double r, double big_r) const;
    double last_radius() const { return r_.empty() ? 0.0 : r_.back(); }

private:
    double cumulative(double t) const;  // C(t)
    double x0_ = 0.0, h_ = 0.0;
    double r_f0_ = 0.0;
    std::vector<double> r_, f_, c_;  // c_: C at the grid points
};

// What one free atom contributes: its density and electrostatic potential
// (nucleus plus Hartree), both short-ranged for a neutral atom.
struct FreeAtom {
    double z = 0.0;             // nuclear charge
    RadialFunction density;     // electrons per bohr^3
    RadialFunction potential;   // hartree, tends to -z/r at the nucleus
    double range = 0.0;         // beyond this radius both are negligible (bohr)
};

// The overlapped density and electrostatic potential about one site,
// tabulated on a radial grid.
struct SiteProfile {
    numerics::LogGrid grid;
    std::vector<double> density;
    std::vector<double> potential;
};

// Site `site` of the cluster: its own atom plus the spherical averages of
// every other atom within reach, on `grid`. `atoms[i]` is the free atom at
// position i.
SiteProfile overlap(std::span<const Vec3> position, std::span<const FreeAtom* const> atoms, int site,
                    const numerics::LogGrid& grid);

// The Norman radius (J. G. Norman, Mol. Phys. 31, 1191 (1976)): the radius
// of the sphere about the site that holds `charge` electrons of the profile's
// density (integral of 4 pi r^2 n); the profile must reach beyond. Returns 0
// when it does not.
double norman_radius(const SiteProfile& p, double charge);

// Muffin-tin radius of each atom from its Norman radius: all scaled by the
// one factor that makes the closest pair of spheres touch, times `overlap`.
std::vector<double> touching_radii(std::span<const Vec3> position, std::span<const double> norman,
                                   double overlap);

// The interstitial: volume of the absorber's Voronoi cell (atom 0) outside
// every muffin-tin sphere, and the averages over it of the overlapped
// density and potential.
struct Interstitial {
    double volume = 0.0;       // bohr^3
    double density = 0.0;      // mean electrons per bohr^3
    double potential = 0.0;    // V0, hartree: mean of electrostatic + v_xc(n)
    double rs = 0.0;           // (3 / (4 pi n))^(1/3)
    double kf = 0.0;           // (3 pi^2 n)^(1/3)
    double fermi = 0.0;        // E_F = V0 + kF^2 / 2
};

// Deterministic quadrature of a function of position over the absorber's
// cell outside the spheres: Gauss-Legendre in cos(theta) and in r (from the
// absorber's radius to the cell wall), even steps in phi. Returns the volume
// and the integral of f. f is called from `threads` threads at once (the
// rows of theta are shared among them); the sums run over the points in one
// fixed order, so the result does not depend on the thread count.
struct CellIntegral {
    double volume = 0.0;
    double integral = 0.0;
};
CellIntegral cell_integral(std::span<const Vec3> position, std::span<const double> rmt,
                           const std::function<double(const Vec3&)>& f, int threads = 1);

// V0, n, r_s, kF and E_F from the overlapped atoms; `vxc` is the
// ground-state exchange-correlation potential of a density (empty: none,
// the mean electrostatic potential alone). Its quadratures run on `threads`
// threads, with the same result for any number.
Interstitial interstitial(std::span<const Vec3> position, std::span<const FreeAtom* const> atoms,
                          std::span<const double> rmt, const std::function<double(double)>& vxc, int threads = 1);

}  // namespace muffintin
