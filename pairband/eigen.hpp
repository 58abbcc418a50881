// Symmetric eigen-solver in single precision: Householder reduction to
// tridiagonal form (tred2) followed by the QL iteration with shifts (tql2).
//
// Matrices are stored column by column with leading dimension nm: element
// (i, j), 1-based, is entry (i - 1) + nm * (j - 1). Only the elements (i, j)
// with i >= j of the input matrix are read.
#pragma once

#include <span>

namespace pairband {

// Reduces the symmetric matrix a (order n) to tridiagonal form: d(1..n) the
// diagonal, e(2..n) the subdiagonal with e(1) = 0, z the orthogonal
// transformation.
void tred2(int nm, int n, std::span<const float> a, std::span<float> d, std::span<float> e,
           std::span<float> z);

// Eigenvalues (ascending, in d) and eigenvectors (columns of z) of the
// tridiagonal matrix left by tred2. e is destroyed. ierr is 0, or the index
// l of the eigenvalue whose iteration did not converge in 30 steps.
void tql2(int nm, int n, std::span<float> d, std::span<float> e, std::span<float> z, int& ierr);

// tred2 then tql2: w the eigenvalues, z the eigenvectors, fv1 scratch.
void eisrs1(int nm, int n, std::span<const float> a, std::span<float> w, std::span<float> z,
            int& ierr, std::span<float> fv1);

}  // namespace pairband
