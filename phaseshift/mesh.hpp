// The one rule of the energy meshes: n points from `first` to `last` (any
// energy unit measured from the muffin-tin zero, first > 0), evenly spaced
// in the wave number (k = sqrt(E)) or in the energy. Point i of n is
//   k spacing: (sqrt(first) + f (sqrt(last) - sqrt(first)))^2,
//   E spacing: first + f (last - first),       f = i / (n - 1) (0 when n = 1).
// The callers round the result to the single-precision rydberg energy the
// files hold.
#pragma once

namespace phaseshift {

double mesh_point(double first, double last, int i, int n, bool k_spacing);

}  // namespace phaseshift
