// The joint pass of the continued-fraction solver: one sweep over the tiles
// of the matrix area that gives, for every starting state still running,
// both products of a recursion step.
//
// For the rows i of the padded matrix and the active states s it forms
//   w_s(i) = sum over j = 0, 1, ... of GT(i, j) u_s(j)
//   z_s(j) = sum over i = 0, 1, ... of GT(i, j) v_s(i)   (when wanted)
// each sum starting from +0 and adding its terms in increasing j (or i), each
// term the complex product (gr*xr - gi*xi, gr*xi + gi*xr) as the one-state
// products compute it. Against those, the pass adds the terms of entries that
// are not listed; they are exactly zero, so each such term is +0 or -0 as
// long as the vector is finite, and adding a signed zero never changes a sum
// that started from +0 (in round-to-nearest such a sum is never -0). With a
// symmetric pattern the transpose product scattered row by row receives the
// terms of column j in the order of the list of row j. Any term that is not a
// number leaves a NaN in the result; the caller then recomputes that state's
// products over the lists, so the library's special handling of infinite
// products is kept as well.
//
// Kinds of pass (generic, 8 lanes, 16 lanes) give the same bits; which one
// runs is chosen by `joint_pass` (see JointPass in hayxan.hpp).
#pragma once

#include <complex>

#include "vizoz/recursion/hayxan.hpp"
#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz::detail {

struct PassArgs {
    const MatrixArea* m;
    int tiles;          // rows (and columns) of tiles in use: npad / TILE_
    int count;          // active states
    const std::complex<float>* const* u;  // per active state
    const std::complex<float>* const* v;
    float* const* wr;
    float* const* wi;
    float* const* zr;  // zero on entry when wanted
    float* const* zi;
    const bool* want_z;
};

// Runs the pass of `kind` (automatic: the widest this processor has; a
// kind that cannot take `count` states falls back to the generic pass).
void joint_pass(const PassArgs& a, JointPass kind);

}  // namespace vizoz::detail
