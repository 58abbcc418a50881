// Sampling stage of one partial: the r grid, the random parameter sets, g(r)
// and n(r) of each set, and the mean curves with an error band of two
// standard deviations.
#pragma once

#include <functional>
#include <ostream>

#include "pairband/gauran.hpp"
#include "pairband/random.hpp"
#include "pairband/run_record.hpp"
#include "pairband/units.hpp"

namespace pairband {

// Called now and then during the sampling with the number of sets drawn so
// far and the number to draw (first with 0, last with the total).
using Progress = std::function<void(int done, int total)>;

// Counts of one partial.
struct PartialSummary {
    int kept = 0;
    int no_solution = 0;
    int bad_variance = 0;
    int not_finite = 0;
    int left_out() const { return no_solution + bad_variance + not_finite; }
};

// Runs the sampling stage for partial run.igr, writing units 60 to 63 and,
// for sets left out, negative deviations and fatal conditions, `log`.
// Sets whose peaks have no physical meaning are left out of the sums and of
// units 60 and 62, after drawing them as usual; when no set is kept the run
// stops (textio::fatal_stop()).
PartialSummary sample_partial(const RunRecord& run, Gauran& gauran, RandomStream& rng,
                              Units& units, std::ostream& log, const Progress& progress = {});

}  // namespace pairband
