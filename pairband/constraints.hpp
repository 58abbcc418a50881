// Mapping of one random parameter set onto the quantities of the two peaks
// under the constraint mode of the run, with the binary-alloy system.
#pragma once

#include <array>
#include <span>

#include "pairband/run_record.hpp"

namespace pairband {

// Solves a * y = b in place by Gaussian elimination with partial pivoting (a
// column by column with leading dimension n, destroyed; b becomes y). ks is 0
// when solved and 1 when a pivot is exactly 0 (b then partly transformed).
// ndim, the declared dimension, does not enter the computation.
void simq(int ndim, std::span<double> a, std::span<double> b, int n, int& ks);

// Coordination numbers N11(I), N11(II), N22(I), N22(II), N12(I), N12(II) from
// the six integral constraints of a binary system; v holds the slot values
// through the slot map islot. Returns the flag ks of simq.
int constrbin(std::span<const int> islot, std::span<float> nout, std::span<const double> v);

// Outcome of mapping one set.
enum class SetStatus {
    kept,          // every peak quantity is usable
    no_solution,   // the constraint of the mode has no real solution
    bad_variance,  // the variance of a peak is 0 or less
    not_finite,    // a peak quantity is not a finite number
};

// Maps the random set q (q[p - 1] is parameter p) onto par for partial
// run.igr. Fixed quantities come from run.par; the mixing variable x of
// modes 1 and 2 is the fixed value when its parameter number is 0.
SetStatus map_set(const RunRecord& run, std::span<const float> q, PeakTable& par);

}  // namespace pairband
