// Removal of whole turns (2 pi jumps) from a phase sampled on an increasing
// mesh, so that it can be interpolated.
#pragma once

#include <ostream>
#include <span>

namespace vizoz {

// n   number of points (nothing happens for n <= 1)
// x   abscissae x(1..n), increasing
// p   phases p(1..n), radians, adjusted in place (p(1) never changes)
// s   expected slope of the phase against x
//
// Each point is compared with the straight-line continuation of the adjusted
// point before it; a deviation d in (4, 10] adds a turn, in (10, 16] two,
// and likewise removes them for -d. The count of turns carries on to the
// following points. A deviation above 16 in size prints a warning on `out`
// and leaves the count as it is.
void piadj(int n, std::span<const float> x, std::span<float> p, float s, std::ostream& out);

}  // namespace vizoz
