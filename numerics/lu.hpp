// Dense complex linear systems A X = B by LU factorisation with partial
// pivoting (Golub and Van Loan, Matrix Computations, 4th ed., algorithms
// 3.4.1 and 3.4.2: the right-looking blocked form, a panel of kLuBlock
// columns factored column by column, then the trailing matrix updated at
// once).
//
// Matrices are column-major: element (i, j) of an n x n matrix at
// a[i + j * n]. The pivot of column k is the first row of largest |Re| +
// |Im| at or below the diagonal. Every sum runs in a fixed order in plain
// double arithmetic on one thread, so the solution has the same bits on
// every machine (no library chosen at run time, no fused multiply-add).
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace numerics {

constexpr int kLuBlock = 32;  // columns of a panel

// Solves A X = B in place: `a` (n x n) is overwritten by its factors, `b`
// (n x nrhs) by X; `pivots` is scratch (resized to n). Returns false when a
// pivot is exactly zero (A singular); then a and b hold no solution.
// Throws textio::InternalError when the spans do not fit n and nrhs.
bool lu_solve(int n, int nrhs, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
              std::vector<int>& pivots);

}  // namespace numerics
