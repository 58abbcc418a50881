// The Fermi level at which the ground-state cells of a cluster are neutral.
//
// Each atom type's site counts the states below an energy E (Ry above the
// muffin-tin zero, k^2 = E) by the Friedel sum: the free-electron states of a
// cell volume Omega plus the states its phase shifts add,
//   N(E) = Omega k^3 / (3 pi^2) + (2/pi) sum_l (2l+1) delta_l(E)
// (both spins; delta_l on the branch that counts the bound levels, see
// phase_shift). The Fermi level is where the count, summed over the atoms,
// equals their nuclear charges. Unlike the electron gas of the interstitial
// density (E_F = V0 + kF^2/2), this sees where the d and f resonances of the
// atoms lie.
#pragma once

#include <span>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/radial.hpp"

namespace phaseshift {

struct NeutralCell {
    TabulatedPotential potential;  // ground-state potential, Ry relative to V0 (real parts used)
    double volume = 0.0;           // bohr^3 (the Norman sphere)
    double charge = 0.0;           // nuclear charge
    double weight = 1.0;           // number of such atoms
    bool relativistic = false;     // phase shifts of the scalar-relativistic equation (relativistic.hpp)
};

// l = 7 and above add less than 1e-4 electron per cell below 1.5 Ry above V0
// (Born estimate for a copper site), where Fermi levels of metals lie.
constexpr int kFermiLmax = 6;
constexpr double kFermiScanFirst = 0.002;   // Ry above V0
constexpr double kFermiScanStep = 0.01;     // Ry
constexpr double kFermiScanLast = 4.0;      // Ry above V0

// Electrons the cells hold below E (above V0, E > 0), minus their charges.
double excess_electrons(std::span<const NeutralCell> cells, RealRy energy);

// The lowest E (above V0) where excess_electrons changes sign from - to +:
// scanned from kFermiScanFirst in steps of kFermiScanStep, then bisected to
// 1e-12 Ry. Throws textio::CannotCompute when the cells are already neutral
// at kFermiScanFirst (E_F at or below V0) or not yet at kFermiScanLast.
RealRy neutral_fermi_level(std::span<const NeutralCell> cells);

// The ground-state cells of every type for the neutral Fermi level: the
// site's ground-state overlapped potential (no core hole) in its muffin tin,
// the volume of its ground-state Norman sphere, one cell per atom. Throws
// textio::CannotCompute when no sphere holds a ground-state atom's electrons.
// `relativistic`: the cells count with the scalar-relativistic equation.
std::vector<NeutralCell> neutral_cells(const muffintin::Cluster& cl, const AtomList& ground_atoms,
                                       const std::vector<int>& type_z, const std::vector<Site>& sites, double v0,
                                       bool relativistic = false);

// The Fermi level of the run (hartree): the neutral cells' level where there
// is one above V0 and `neutral` asks for it (not in a dimer or a molecule,
// whose muffin-tin zero lies above the occupied levels), else the electron
// gas's V0 + kF^2/2 of the interstitial.
struct FermiLevel {
    double used = 0.0;
    double gas = 0.0;
    double neutral = 0.0;  // NaN: the cells are neutral at no level above V0
    bool neutral_used = false;
};
FermiLevel fermi_level(bool neutral, const muffintin::Cluster& cl, const AtomList& ground_atoms,
                       const std::vector<int>& type_z, const std::vector<Site>& sites,
                       const muffintin::Interstitial& inter, bool relativistic = false);

}  // namespace phaseshift
