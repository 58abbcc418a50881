// What the two files hold, and the numbers the report shows: the energy
// mesh, the scattering values t_l of every atom type at every energy, and the
// atomic cross-section and channel factor of every final-state channel.
//
// Units: energies in rydberg above the muffin-tin zero (as the files hold
// them), wave numbers in 1/bohr; the report's potential quantities in hartree.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "phaseshift/radial.hpp"

namespace phaseshift {

struct EnergyPoint {
    double e = 0.0;  // real energy above the muffin-tin zero, Ry (as written)
    Ry energy;       // complex energy used in the radial equation
    cplx k;          // wave number, inverse bohr, Im k >= 0
};

// What the report shows of the charge self-consistency (scf.hpp): per type
// of site after the iterations, per state, and the run's settings.
struct ScfTypeCharges {
    std::vector<double> sphere_l;  // valence electrons in the sphere per l (s, p, d, f, ...)
    double sphere = 0.0;           // valence electrons in the sphere
    std::vector<double> cell_l;    // valence electrons of the cell per l (the free electrons of the cell's sphere by l)
    double core = 0.0;             // frozen core electrons
    double cell = 0.0;             // all electrons of the cell
    double transfer = 0.0;         // Z - cell
    double volume = 0.0;           // bohr^3, the cell's
};

struct ScfState {
    int iterations = 0;
    double fermi = 0.0;     // hartree
    double v0 = 0.0;        // hartree
    double density = 0.0;   // interstitial, electrons per bohr^3
    double rs = 0.0;
    double volume = 0.0;    // interstitial of the absorber's cell, bohr^3
    double bottom = 0.0;    // hartree, start of the contour
    double change = 0.0;    // electrons, integral of |rho_out - rho_in| in the last iteration
    std::vector<ScfTypeCharges> types;
};

struct ScfReport {
    double start_v0 = 0.0;     // hartree, of the overlapped free atoms
    double start_fermi = 0.0;  // hartree, of the overlapped free atoms
    int cluster_atoms = 0;  // atoms of the Green function's cluster
    int lmax = 0;
    int points = 0;
    double temperature = 0.0;  // kelvin
    ScfState ground;
    ScfState final_state;
    bool has_final = false;
};

// What the report shows of an overlapped-atom potential.
struct TypeReport {
    int z = 0;             // nuclear charge of the site's atom (Z+1 for the equivalent core)
    int atom = 0;          // representative atom (from 1)
    double norman = 0.0;   // bohr
    double rmt = 0.0;      // bohr
};
struct MuffinReport {
    std::vector<TypeReport> types;
    double v0 = 0.0;         // hartree
    double fermi = 0.0;      // hartree, the one used
    double fermi_gas = 0.0;      // hartree, V0 + kF^2/2 of the interstitial
    double fermi_neutral = 0.0;  // hartree, neutral ground-state cells (NaN: none above V0)
    bool neutral_used = false;
    double rs = 0.0;
    double density = 0.0;    // interstitial, electrons per bohr^3
    double volume = 0.0;     // interstitial of the absorber's cell, bohr^3
    double core_energy = 0.0;    // hartree, core level of the absorber (initial state)
    std::string core_level;
    double electrons = 0.0;  // in the core level of the edge
    int poles = 0;           // many-pole self-energy: poles of the loss function
    double lowest_pole = 0.0;         // hartree, at pole_density
    double lowest_pole_weight = 0.0;
    double pole_density = 0.0;        // electrons per bohr^3 where the poles apply: the valence electrons'
    double lowest_pole_interstitial = 0.0;  // hartree, the lowest pole at the interstitial density
    double excitation = 0.0; // hartree, edge by total energies of the free absorber with the whole hole, whatever the potential takes (NaN: not solved)
    // hartree, the edge of the absorber in the cluster (edge_in_cluster.hpp):
    // the free absorber's excitation plus the cluster's transition-state gap
    // eps_F - eps_c less the free atom's eps_v - eps_c (NaN: not computed)
    double excitation_cluster = 0.0;
    double gap_cluster = 0.0;
    double gap_atom = 0.0;
    double sigma_edge = 0.0; // Mbarn, all channels, at the Fermi level (no occupation step)
    std::vector<double> sigma_atomic;  // per point and channel, without the step
    std::vector<double> step;          // per point: occupation step broadened by the width
    std::vector<double> relative_ev;   // per point: E - E_F in eV
    bool self_consistent = false;      // V0, E_F and the interstitial from scf
    ScfReport scf;
};

struct Tables {
    std::vector<EnergyPoint> points;
    // t[(ip * ntypes + it) * (lmax+1) + l] = exp(i delta) sin delta
    std::vector<cplx> t;
    // per point and channel: atomic cross-section (Mbarn) and exp(2 i delta_l)
    std::vector<double> sigma;
    std::vector<cplx> factor;
    int ntypes = 0;
    int lmax = 0;
    int nch = 1;
    MuffinReport muffin;  // overlapped atoms only

    cplx t_at(int ip, int it, int l) const {
        return t[(static_cast<std::size_t>(ip) * ntypes + it) * (lmax + 1) + l];
    }
};

}  // namespace phaseshift
