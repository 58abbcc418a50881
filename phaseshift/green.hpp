// The Green function of a muffin-tin cluster at a complex energy: site
// t-matrices from the radial solutions, the scattering path operator of the
// cluster, and what the site densities and counts need of them.
//
// Units: rydberg atomic units (hbar^2/2m = 1), lengths in bohr, energies in
// rydberg above the muffin-tin zero, k^2 = E with Im k >= 0; the Green
// function is that of (E + nabla^2 - V) in rydberg. Conventions of the free
// propagation: structure_constants.hpp.
//
// One site. In a spherical potential that vanishes outside rmt, the regular
// solution phi_l (outside j_l + i tbar_l h_l, tbar_l = exp(i delta_l) sin
// delta_l) and the irregular psi_l (outside h_l, matched in value and slope
// at rmt) give the site's Green function
//   G_s(r, r') = -ik sum_L phi_l(r<) psi_l(r>) Y_L(r^) Y_L(r'^),
// and the t-matrix of the cluster equations is t_l = -tbar_l / k, so that a
// wave j_L arriving at the site leaves as j_L + t_l (-ik h_L).
//
// The cluster. With M = t^-1 - G0 over all sites and L (G0 the structure
// constants between different sites, zero on the diagonal blocks), the
// scattering path operator is tau = M^-1, and inside the sphere of site i
//   G(r, r') = G_s(r, r') + sum_{L L'} Z_L(r) (tau^ii - t^i)_{LL'} Z_L'(r'),
// Z_L = phi_l Y_L / t_l. What the spherical density needs is the trace over
// m of the site-diagonal block: r^2 G summed over L at r = r',
//   F(r) = sum_l [ (2l+1) (-ik) u_phi u_psi + (k u_l / T_l)^2 sum_m (tau_lm,lm - t_l) ]
// with u = r R, u_l the regular solution that joins j_l - T_l y_l (T_l =
// tan delta_l) and u_phi = u_l / (1 - i T_l). The electrons per unit radius
// in the sphere are sigma(r) = -(2/pi) Im integral dE F(r) (both spins).
//
// Lloyd's formula counts the states of the whole cluster relative to free
// space. Split as N(E) - N0(E) = sum_i Friedel_i(E) - (2/pi) Im ln det(1 -
// t G0), the single sites' phase shifts (taken on the real axis: t^-1 has a
// pole of order l at E = 0, which a contour must not see) and a multiple-
// scattering part that is analytic across E = 0. Since d ln det(1 - t G0)/dE
// = Tr[tau dM/dE] - sum t dt^-1/dE, the multiple-scattering part is a sum
// over sites i and their L of
//   S_iL - t_l dt_l^-1/dE,  S_iL = sum_{jL'} tau_{iL, jL'} (dM/dE)_{jL', iL},
// the part of the count that belongs to site i (in a crystal exactly the
// cell's). Sites beyond the multiple-scattering lmax count as single sites.
//
// Scalar-relativistic sites (relativistic.hpp): phi solves the Schroedinger
// form of the equation, the large component is P = sqrt(M) phi and the small
// one Q = (P' - P/r) / (2 M c) (hartree, bohr). The pair (P, Q) of the
// regular and of the irregular solution keeps P1 Q2 - Q1 P2 = W_phi / (2c),
// so the Green function's density is that of the non-relativistic formulas
// with the same matching and u u' replaced by P P' (1 + l(l+1)/(2 M c r)^2)
// + Q Q' (the j = l -+ 1/2 Dirac solutions' small components averaged with
// their weights): the sphere then holds what the phase shifts count.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "phaseshift/radial.hpp"
#include "phaseshift/structure_constants.hpp"
#include "phaseshift/symmetry.hpp"

namespace phaseshift {

// Largest l of the single-site parts of densities and counts.
constexpr int kGreenLmax = 6;

// Regular and irregular solutions of one site at one energy, l = 0..lmax.
struct SiteSolution {
    int lmax = 0;
    int points = 0;               // grid points 0..steps of the potential
    cplx k;
    std::vector<cplx> tan_delta;  // T_l
    std::vector<cplx> tinv;       // t_l^-1 = -k (1 - i T_l) / T_l
    std::vector<cplx> dtinv;      // d t_l^-1 / dE
    std::vector<cplx> single;     // per l, per point: (-ik) u_phi u_psi  [l * points + n]
    std::vector<cplx> regular2;   // per l, per point: (k u_l / T_l)^2
    // The storage solve_site keeps from call to call (no result in it).
    struct Scratch {
        TabulatedPotential effective;
        std::vector<cplx> weight, q, ureg, uirr, qreg, qirr, phi, norm, j, y;
    } scratch;
};

// The irregular solution u_psi(r_n) = r_n R(r_n), n = 0..steps, that joins
// h_l(kr) in value and slope at rmt: Numerov inward on the potential's log
// grid, started at rmt and one step beyond it (a fourth-order Taylor step
// of the inside equation). u.size() >= steps + 1.
void irregular_solution(const TabulatedPotential& pot, cplx energy, int l, std::span<cplx> u);

// Both solutions and the t-matrix with its energy derivative of the site at
// `energy` (d t^-1 / dE in closed form from the regular solution's norm
// integral: the energy derivative of its logarithmic derivative at rmt);
// `relativistic`: of the scalar-relativistic equation (products of P and Q
// in `single` and `regular2`).
void solve_site(const TabulatedPotential& pot, cplx energy, int lmax, SiteSolution& out, bool relativistic = false);

// The cluster for the Green function: atom positions (bohr), the type of
// each atom (from 0), and per type the atom whose site-diagonal block is
// wanted (its centre).
struct GreenCluster {
    std::vector<Vec3> position;
    std::vector<int> type;
    std::vector<int> centre;
    int lmax = 3;               // multiple scattering up to this l
    bool relativistic = false;  // scalar-relativistic site solutions
    // The cluster's mirror symmetry (symmetry.hpp, for this lmax): with more
    // than the identity the matrix is solved block by block, one block per
    // character; empty or the identity alone: as one dense matrix.
    MirrorSymmetry symmetry;

    int ntypes() const { return static_cast<int>(centre.size()); }
};

// What one energy gives each type's centre: tau_LL - t_l and S_L, L up to
// the cluster's lmax.
struct CentreBlocks {
    std::vector<cplx> tau_minus_t;  // [type * nL + L]
    std::vector<cplx> lloyd;        // [type * nL + L]
};

// Solves M tau = 1 for the columns of the centres (dense complex LU,
// numerics::lu_solve; block by block in the basis of the cluster's
// symmetry when it has one) at wave number k with the types' t^-1 and dt^-1/dE
// (tinv[type][l], l <= lmax). `work` holds the matrices between calls (one
// per thread). Throws textio::CannotCompute when M is singular.
struct GreenWork {
    std::vector<cplx> m, rhs, dm, block, dblock;
    // The symmetric solve's: rows of M at the orbits' representatives, of
    // dM/dE there in the columns of the centres' orbits (slots), the
    // centres' tau and their functions in a block.
    std::vector<cplx> rows, drows, tau;
    std::vector<int> slots;
    // Their propagators, one per shape of the symmetry (with the energy
    // derivative where shape_deriv says).
    std::vector<char> shape_deriv;
    std::vector<cplx> shape_block, shape_dblock;
    struct Column {
        int centre, lm;
        std::size_t a;  // the function's place in its block
    };
    std::vector<Column> columns;
    std::vector<int> pivots;
};
void centre_blocks(const GreenCluster& cl, Propagator& prop, cplx k, std::span<const SiteSolution> sites,
                   CentreBlocks& out, GreenWork& work);

// One energy, everything the contour sums: per type the complex F(r) on the
// site's grid, the sphere's share of each l (the integral of F's l part over
// the sphere), the multiple-scattering count sum_m (S_lm - t_l dt_l^-1/dE)
// (zero beyond the cluster's lmax) and the single site's (2l+1) t_l
// dt_l^-1/dE (whose integral over a contour that passes E = 0 is not the
// Friedel sum: use it at real energies above the muffin-tin zero only),
// l <= kGreenLmax.
struct EnergyTerms {
    std::vector<std::vector<cplx>> radial;  // [type][n]
    std::vector<cplx> sphere_l;             // [type * (kGreenLmax+1) + l]
    std::vector<cplx> count_l;              // [type * (kGreenLmax+1) + l]
    std::vector<cplx> single_l;             // [type * (kGreenLmax+1) + l]
};

// The bound levels of channel l of one site alone (the potential continued
// by zero outside rmt) below the energy E < 0 (Ry): the nodes of the regular
// solution at E in (0, rmt], plus one when it crosses zero outside the
// sphere (its log derivative at rmt below that of the decaying solution).
int levels_below(const TabulatedPotential& pot, double energy, int l);

// Integral over the sphere, integral_0^rmt f dr = integral f r dx on the
// log grid r (points 0..steps): trapezoid with the Euler-Maclaurin end
// corrections (fourth order).
cplx sphere_integral(std::span<const double> r, double h, std::span<const cplx> f);

// Per-thread state of energy_terms.
struct EnergyWork {
    std::vector<SiteSolution> sites;
    CentreBlocks blocks;
    GreenWork green;
    std::vector<cplx> line;
};

// The terms at one complex energy for the types' site potentials `pots`
// (rydberg relative to the muffin-tin zero, one per type of the cluster).
void energy_terms(const GreenCluster& cl, Propagator& prop, std::span<const TabulatedPotential> pots, cplx energy,
                  EnergyTerms& out, EnergyWork& work);

}  // namespace phaseshift
