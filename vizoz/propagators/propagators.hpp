// Free-space propagator blocks G(l m, l' m') between the angular-momentum
// channels of two sites, for the three kinds of bond of the cluster frame:
// along +z (Prop1), of zero azimuth (Prop2) and of any azimuth (Prop3).
//
// Each object builds its table of angular coefficients (products of two 3j
// symbols) on its first call, for that call's lmax and mmax, prints the
// count line, and keeps the table for the rest of the run; later calls only
// recompute the radial factors and the block. The tables are sized from the
// first call, so any lmax up to LMB_ works; the warning line for lmax above
// the historical limits and the dimension line for tables above the
// historical sizes are still printed where they always were.
//
// Arguments shared by the three calls:
//   n     l-capacity of the harmonic tables (the driver passes LMB_)
//   ldg   leading dimension of g (negative counts as 0)
//   lmax  highest l of the block; mmax the run's cut-off on |m|
//   k     complex wave number, r the distance (k*r must not be zero)
//   g     column-major, channel (i, j), 1-based, at (i-1) + (j-1)*ldg;
//         only entries with i, j <= ndim(lmax) are written.
// Channels: (l, m), l = 0..lmax, |m| <= min(l, mmax), ordered by l then m.
//
// A call that breaks the preconditions (a later lmax above the first one,
// another mmax, ldg or g too small for the block, Y too short, k*r = 0)
// throws std::invalid_argument / std::domain_error instead of writing
// outside a table.
#pragma once

#include <complex>
#include <ostream>
#include <span>
#include <vector>

namespace vizoz {

// Channels of a block: (M+1)^2 + (L-M)(2M+1), M = min(L, Mmax).
int ndim(int lmax, int mmax);

// Bond along the +z axis: diagonal in m,
// G = -d(m,m') sqrt((2l+1)(2l'+1)) sum_l1 (-1)^m (2l1+1) (l l' l1;0 0 0)(l l' l1;m -m 0) hh(l1).
class Prop1 {
public:
    void operator()(int n, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                    std::span<std::complex<float>> g, std::ostream& out);
    bool primed() const { return jcall_; }
    std::size_t coefficients() const { return coe_.size(); }

private:
    bool jcall_ = false;
    int lmax0_ = 0;
    int mmax0_ = 0;
    std::vector<float> sq_;
    std::vector<float> coe_;
    std::vector<std::complex<float>> h_;
};

// Bond of zero azimuth; Y holds Y_L^M(theta, 0) at L(L+1)+M, L = 0..2 lmax.
// G = -sqrt(4 pi (2l+1)(2l'+1)) sum_l1 (-1)^m' sqrt(2l1+1) (l l' l1;0 0 0)
//     (l l' l1; m -m' m'-m) Y_l1^(m'-m) hh(l1).
class Prop2 {
public:
    void operator()(int n, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                    std::span<const float> Y, std::span<std::complex<float>> g, std::ostream& out);
    bool primed() const { return jcall_; }
    std::size_t coefficients() const { return coe_.size(); }

private:
    bool jcall_ = false;
    int lmax0_ = 0;
    int mmax0_ = 0;
    std::vector<float> sq_;
    std::vector<float> coe_;
    std::vector<std::complex<float>> hy_;
};

// Bond of azimuth phi: as Prop2 with Y_L^M(theta, phi) = Y_L^M(theta, 0) exp(i M phi).
class Prop3 {
public:
    void operator()(int n, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                    std::span<const float> Y, float phi, std::span<std::complex<float>> g,
                    std::ostream& out);

    // `count` bonds (1..BATCH_) of the same k, lmax and mmax: bond b at r[b]
    // with harmonics Y[b] and azimuth phi[b] into g[b]. Every block and every
    // line on `out` is what `count` calls one after the other give; after the
    // first call the bonds are computed side by side.
    static constexpr int BATCH_ = 8;
    void batch(int count, int ldg, int lmax, int mmax, std::complex<float> k, const float* r,
               const std::span<const float>* Y, const float* phi, const std::span<std::complex<float>>* g,
               std::ostream& out);
    bool primed() const { return jcall_; }
    std::size_t coefficients() const { return coe_.size(); }

private:
    bool jcall_ = false;
    int lmax0_ = 0;
    int mmax0_ = 0;
    std::vector<float> sq_;
    std::vector<float> coe_;
    std::vector<std::complex<float>> hy_;
    std::vector<std::complex<float>> azimuth_;  // exp(i M phi), M = -2 lmax..2 lmax
    std::vector<float> hy_re_, hy_im_;          // hy of a batch, BATCH_ lanes per entry

    void bond_factors(int lmax, std::complex<float> k, float r, std::span<const float> Y, float phi);
    // The blocks of `count` checked bonds, side by side.
    void fill(int count, int ldg, int lmax, int mmax, std::complex<float> k, const float* r,
              const std::span<const float>* Y, const float* phi, const std::span<std::complex<float>>* g);
};

}  // namespace vizoz
