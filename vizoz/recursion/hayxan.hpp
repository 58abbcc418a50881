// One diagonal element of the inverse of the complex, non-Hermitian matrix GT
// by a two-sided Lanczos recursion and its continued fraction.
//
// The recursion starts from the unit vector of row `ist`, pairs left and right
// vectors by the plain (unconjugated) bilinear sum, and builds coefficients
// A(n), B(n) of a tridiagonal representation. The element is the continued
// fraction 1/(A(1) - B(1)^2/(A(2) - B(2)^2/(... - B(n-1)^2/A(n)))), stopped when
// two successive approximants differ by less than EPS (and at least `nitmin`
// coefficients are made) or `nitmax` coefficients have been made.
//
// Products go through the row lists of the matrix area only; the pattern of
// non-zero entries must be symmetric (the list of row i doubles as the list
// of column i). All arithmetic is single precision.
//
// A partial denominator of the continued fraction that is exactly zero leaves
// that approximant undefined: the last finite approximant is kept, a line
// says so on `out`, and the recursion goes on (a later approximant may be
// defined again). When no approximant was ever defined the result is 0 with
// an infinite error estimate, again with a line on `out`.
#pragma once

#include <complex>
#include <ostream>
#include <vector>

#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {

// Reusable working storage of the solver: vectors sized once for the
// largest dimension in use, so that the energy loop allocates nothing.
class Hayxan {
public:
    // `dimension`: largest nmat expected; `nitmax`: largest iteration limit
    // expected. Both grow on demand.
    explicit Hayxan(int dimension = NDM_, int nitmax = 20);

    // Arguments and results as for the free function below.
    void solve(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
               std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out);

    // Passes over the matrix entries made so far (one per product).
    long passes() const { return passes_; }

private:
    using cf = std::complex<float>;

    void reserve(int dimension, int nitmax);

    std::vector<cf> u_, up_, v_, vp_, w_, z_;  // Lanczos vectors and products
    std::vector<cf> a_, b_, b2_;               // A(n), B(n), B(n)^2, 1-based
    long passes_ = 0;
};

// nmat    dimension N of the part of GT in use, 1..m.capacity()
// ist     row and column of the wanted diagonal element, 1..nmat
// nitmin  fewest A coefficients before convergence may be accepted
// nitmax  most A coefficients, at least 2
// EPS     convergence threshold on the change between successive approximants
// nit     out: number of A coefficients made
// ginv    out: approximation of element (ist, ist) of the inverse of GT
// errest  out: modulus of the change of ginv in the last step (0 when the
//         Krylov space was exhausted)
// IOUT    print level: above 2 the A and B coefficients are printed on `out`
//
// Keeps a workspace of its own between calls (grown to the largest nmat met).
void hayxan(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
            std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out);

}  // namespace vizoz
