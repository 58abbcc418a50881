// The run's report on standard output: for overlapped atoms the absorber,
// the exchange-correlation, each type's Norman and muffin-tin radii, the
// interstitial, V0 and the Fermi level, and per energy the atomic
// cross-section with its occupation step; for the model potential its types
// and the reach in l of the phase shifts. Energies in eV, radii in angstrom
// and bohr.
#pragma once

#include <ostream>

#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

void report(std::ostream& out, const Settings& s, const Tables& t);

}  // namespace phaseshift
