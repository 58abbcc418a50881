// The model potential: screened-Coulomb or square-well atoms of given
// muffin-tin radii on a mesh in rydberg above the muffin-tin zero, with a
// damping of the wave number, and a hydrogenic shape of the atomic
// cross-section. Quick, for tests and toy clusters.
#pragma once

#include <ostream>
#include <vector>

#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

// Hydrogenic shape factor of the atomic cross-section, 1 at threshold; x is
// the photo-electron energy in units of the edge energy (x > 0).
double hydrogenic(double x);

// The energy mesh of the model, with damping, as single-precision energies.
std::vector<EnergyPoint> energy_mesh(const Settings& s);

// The tables of the model potential.
Tables compute_model(const Settings& s);

// The report of a model run: types, mesh, and per type the l above which
// |t_l| stays below 1e-3 at the first, middle and last energy.
void report_model(std::ostream& out, const Settings& s, const Tables& t);

}  // namespace phaseshift
