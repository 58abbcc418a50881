// The question-and-answer dialogue of pairband and the whole run.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "pairband/run_record.hpp"
#include "pairband/units.hpp"
#include "textio/reader.hpp"

namespace pairband {

// Steps up to the fixed values: number of parameters, averages, covariance
// matrix, constraint mode, parameter maps, constraint values and fixed values.
// Refused input is reported on `out` and ends the run (textio::FatalStop).
RunRecord read_setup(textio::Reader& in, std::ostream& out);

// The questions of one partial: density, number of random sets and r range.
void read_partial(textio::Reader& in, std::ostream& out, RunRecord& run, int igr);

// Progress of the sampling of partial igr: sets drawn so far and to draw.
using RunProgress = std::function<void(int igr, int done, int total)>;

// The whole run: dialogue, then the sampling stage of every partial.
void run_pairband(std::istream& in, std::ostream& out, Units& units,
                  const RunProgress& progress = {});

}  // namespace pairband
