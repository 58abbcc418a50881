// Bond geometry of a cluster: every atom pair, its length and its direction
// in the cluster frame, and the printed bond table.
#pragma once

#include <ostream>
#include <span>

namespace vizoz {

// Bond b (1-based) is stored at index b-1 of r, cth and phi. Bond 1 is the
// pair (1, 2); then the pairs (i, j), i = 1..nat, j = max(i+1, 3)..nat.
// The z axis points from atom 1 to atom 2; the x axis is the perpendicular
// part of the first bond whose polar cosine is not exactly +1 or -1.
// r: lengths; cth: polar cosines in [-1, 1]; phi: azimuths in [0, 2 pi).
// azflag: set when some bond has a nonzero azimuth.
// Prints the line of every bond up to bond 50 on `out`.
// Two atoms at the same position: a message naming them on `out`, then
// textio::fatal_stop(), before anything else is printed or divided.
// nat < 2 or spans shorter than nat / nat(nat-1)/2: std::invalid_argument.
void angles(int nat, std::span<const float> x, std::span<const float> y, std::span<const float> z,
            std::span<float> r, std::span<float> cth, std::span<float> phi, bool& azflag,
            std::ostream& out);

}  // namespace vizoz
