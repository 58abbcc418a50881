// Correlated Gaussian parameter sets: x = avg + Z * (sqrt(lambda_k) * xi_k),
// with Z and lambda the eigen-decomposition of the covariance matrix, made
// once at the first draw and kept for the whole run.
#pragma once

#include <array>
#include <ostream>
#include <span>

#include "pairband/random.hpp"

namespace pairband {

constexpr int NX_ = 20;  // largest number of fit parameters

class Gauran {
public:
    // Draws one set x(1..n) with averages avg and covariance a (20 x 20,
    // column by column; only the elements (i, j) with i >= j are read, and
    // only at the first call). The first call diagonalises a and reports
    // "ierr=" and the eigenvalues on `log`. Each call takes n normal
    // deviates from `rng`, in order.
    //
    // Fatal (message on `log`, then textio::fatal_stop()): n above 20, or an
    // eigenvalue clearly below 0. Eigenvalues negative only by rounding
    // (magnitude at most n * 2^-23 times the largest magnitude) count as 0.
    void draw(int n, std::span<const float> avg, std::span<const float> a, std::span<float> x,
              RandomStream& rng, std::ostream& log);

    bool decomposed() const { return jcall_ != 0; }
    std::span<const float> eigenvalues() const { return eige_; }
    std::span<const float> eigenvectors() const { return eigv_; }
    int ierr() const { return ierr_; }

private:
    int jcall_ = 0;
    int ierr_ = 0;
    std::array<float, NX_> eige_{};
    std::array<float, NX_ * NX_> eigv_{};
    std::array<float, NX_> array_{};
};

}  // namespace pairband
