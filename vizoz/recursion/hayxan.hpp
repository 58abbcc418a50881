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
//
// Several starting states at once (`solve_together`): every state runs the
// same steps as a call of its own, but one pass over the matrix per
// recursion step gives both products (GT u and the transpose of GT times v)
// of every state still running. Every sum keeps the order of the one-state
// products, term by term, so the results are bit for bit those of separate
// calls; see joint_pass.hpp for why the pass may also add the exact zeros
// of the matrix.
#pragma once

#include <complex>
#include <ostream>
#include <span>
#include <sstream>
#include <vector>

#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {

// Result of one starting state.
struct HayxanResult {
    int nit = 0;
    std::complex<float> ginv;
    float errest = 0;
};

// How the joint pass of `solve_together` runs: chosen for the processor
// (automatic), or one given kind, so that tests can check every kind this
// processor can run. All kinds give the same bits.
enum class JointPass { automatic, generic, avx2, avx512 };
bool joint_pass_available(JointPass kind);

// Reusable working storage of the solver: vectors sized once for the
// largest dimension in use, so that the energy loop allocates nothing.
class Hayxan {
public:
    // `dimension`: largest nmat expected; `nitmax`: largest iteration limit
    // expected; `states`: most starting states solved together. All grow on
    // demand.
    explicit Hayxan(int dimension = NDM_, int nitmax = 20, int states = 1);

    // Arguments and results as for the free function below.
    void solve(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
               std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out);

    // All starting states ist[s] together; result[s] as `solve` gives it and
    // the lines `solve` would print for state s in log(s) (emptied first).
    // Needs, within 1..nmat, a symmetric pattern of row lists and every entry
    // outside the lists exactly zero; rows and columns nmat+1 up to
    // MatrixArea::padded(nmat) must hold finite values (zero is best).
    void solve_together(const MatrixArea& m, int nmat, std::span<const int> ist, int nitmin, int nitmax, float EPS,
                        std::span<HayxanResult> result, int IOUT);
    std::ostringstream& log(int s) { return logs_[static_cast<std::size_t>(s)]; }

    // Throws std::invalid_argument when this processor cannot run `kind`.
    void set_joint_pass(JointPass kind);

    // Passes over the matrix entries made so far: one per product of `solve`,
    // one per recursion step of `solve_together`.
    long passes() const { return passes_; }

private:
    using cf = std::complex<float>;

    void reserve(int dimension, int nitmax, int states);

    int dim_ = 0, nit_ = 0, states_ = 0;
    // Per state, `dim_` long each: u, u', v, v', w, z; then w and z in
    // planes (real, imaginary) for the joint pass.
    std::vector<cf> vec_;
    std::vector<float> plane_;
    std::vector<cf> coef_;  // per state: A, B, B^2, each nit_ + 1 long
    std::vector<std::ostringstream> logs_;
    long passes_ = 0;
    JointPass pass_ = JointPass::automatic;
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
