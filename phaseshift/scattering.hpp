// Step 5 of the overlapped potential: scattering at every energy.
//
// For every (energy, type) item on its own, threads taking them in turn: the
// site's potential at that energy, its phase shifts l = 0..lmax as
// t_l = exp(i delta_l) sin delta_l; for the absorber's type also the channel
// factors exp(2 i delta_l) and the dipole cross-section of each final-state
// channel, times the occupation step. Each table entry has one writer, so the
// tables do not depend on the number of threads.
#pragma once

#include <vector>

#include "phaseshift/atoms.hpp"
#include "phaseshift/photoelectron.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

constexpr int kMaxThreads = 8;
constexpr double kMeshAboveV0 = 0.5;  // eV: the first energy of `mesh ... above-v0` when E_F + first <= V0

// The absolute energies (hartree) of the mesh of s about the Fermi level ef,
// each as the file holds it (single-precision rydberg above v0). Throws
// textio::InputError naming the mesh's line when the mesh starts at or below
// the muffin-tin zero (unless s.mesh_above_v0 moves its start up to
// kMeshAboveV0 above it), ends there, or two points cannot be told apart.
std::vector<double> absolute_mesh(const Settings& s, double ef, double v0);

// The points of the tables at the absolute energies `eabs`: the energy above
// V0 as written, the complex kinetic energy in the interstitial with the
// broadening `gamma` (full width, hartree) and its wave number. Throws
// textio::InputError when the photoelectron has no kinetic energy there.
std::vector<EnergyPoint> energy_points(const Settings& s, const Photoelectron& pe, const std::vector<double>& eabs,
                                       double v0, double gamma);

// Fills tab.t, tab.factor, tab.sigma and the report's per-point atomic
// cross-sections (tab.muffin.sigma_atomic, which must be sized, with
// tab.muffin.step set) for every point of tab.points.
void scatter(const Settings& s, const std::vector<Site>& sites, const Photoelectron& pe,
             const std::vector<double>& eabs, const CoreLevel& core, Tables& tab);

// The atomic cross-section at the Fermi level, summed over the channels,
// without the occupation step (Mbarn).
double edge_cross_section(const Settings& s, const Site& absorber, const Photoelectron& pe, const CoreLevel& core);

}  // namespace phaseshift
