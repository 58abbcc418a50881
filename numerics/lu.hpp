// Dense complex linear systems A X = B by LU factorisation with partial
// pivoting (Golub and Van Loan, Matrix Computations, 4th ed., algorithms
// 3.4.1 and 3.4.2: the right-looking blocked form, a panel of kLuBlock
// columns factored column by column, then the trailing matrix updated at
// once).
//
// Matrices are column-major: element (i, j) of an n x n matrix at
// a[i + j * n]. The pivot of column k is the first row of largest |Re| +
// |Im| at or below the diagonal; its column is scaled by the pivot's
// reciprocal (one complex division per column). Every sum runs in a fixed order in plain
// double arithmetic on one thread, so the solution has the same bits on
// every machine (no library chosen at run time, no fused multiply-add).
// The products of the trailing matrix and of the substitutions run in
// 4- or 8-lane kernels where the processor has them (chosen at run time);
// each element takes the same products in the same order as in the plain
// loops, so every kernel gives the same bits.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace numerics {

constexpr int kLuBlock = 32;  // columns of a panel

// The kernel of the products: the processor's best (automatic), the plain
// loops, or a vector kernel (for tests and benchmarks; one the processor
// lacks must not be asked for: see lu_kernel_available).
enum class LuKernel { automatic, plain, avx2, avx512 };
bool lu_kernel_available(LuKernel kind);

// Solves A X = B in place: `a` (n x n) is overwritten by its factors, `b`
// (n x nrhs) by X; `pivots` is scratch (resized to n). Returns false when a
// pivot is exactly zero (A singular); then a and b hold no solution.
// Throws textio::InternalError when the spans do not fit n and nrhs.
bool lu_solve(int n, int nrhs, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
              std::vector<int>& pivots, LuKernel kernel = LuKernel::automatic);

}  // namespace numerics
