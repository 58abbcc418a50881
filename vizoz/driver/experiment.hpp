// Reading of the experimental data file compared with the computed
// cross-section.
#pragma once

#include <ostream>
#include <span>

#include "textio/reader.hpp"

namespace vizoz {

// Reads pairs (energy, signal) until the end of the file or the first pair
// that does not read, at most e.size() of them (a warning on `out` when the
// file holds more). Energies up to 100 are in keV and are turned into eV.
// `smin` receives the smallest signal (1e20 when there is none). Returns the
// number of points read.
int read_experiment_points(textio::Reader& file, std::span<float> e, std::span<float> s, float& smin,
                           std::ostream& out);

}  // namespace vizoz
