// Free-space propagation between two sites of a cluster in the angular-
// momentum basis of real spherical harmonics, in double precision: the
// structure constants of the cluster's Green function.
//
// Units: rydberg atomic units (hbar^2/2m = 1), lengths in bohr, energies in
// rydberg above the muffin-tin zero, k^2 = E with Im k >= 0.
//
// Conventions. L = (l, m) is numbered l^2 + l + m; Y_L are the real
// spherical harmonics (m > 0: sqrt 2 N P_l^m cos m phi, m < 0: sqrt 2 N
// P_l^|m| sin |m| phi, with the Condon-Shortley phase), orthonormal on the
// sphere. The free Green function of (E + nabla^2) is
//   G0(r, r') = -exp(ik|r - r'|) / (4 pi |r - r'|)
//             = -ik sum_L j_l(k r<) h_l(k r>) Y_L(r^) Y_L(r'^),
// h_l = j_l + i y_l the outgoing Hankel function. About two sites i and j,
//   G0(R_i + x, R_j + x') = sum_{L L'} j_l(k x) Y_L(x^) G_{LL'}(R_i - R_j) j_l'(k x') Y_L'(x'^)
// for |x| + |x'| < |R_i - R_j|, with
//   G_{LL'}(R) = -4 pi i k sum_L'' i^(l - l' + l'') C(L, L', L'') h_l''(k R) Y_L''(R^),
// C(L, L', L'') = integral of Y_L Y_L' Y_L'' over the sphere (the Gaunt
// coefficients of real harmonics). G_{LL'}(R) = G_{L'L}(-R), so the cluster
// matrix t^-1 - G0 is symmetric.
#pragma once

#include <array>
#include <complex>
#include <span>
#include <vector>

namespace phaseshift {

using cplx = std::complex<double>;
using Vec3 = std::array<double, 3>;

// h_l(z) = j_l(z) + i y_l(z) for l = 0..lmax (h.size() >= lmax + 1), z not
// zero, by upward recurrence from h_0 = -i exp(iz)/z and h_1 = -exp(iz)(z +
// i)/z^2: no cancellation between j and y where Im z is large.
void sph_hankel(cplx z, int lmax, std::span<cplx> h);

// Number of (l, m) up to lmax.
constexpr int lm_count(int lmax) { return (lmax + 1) * (lmax + 1); }

// Y_L(r^) for every L up to lmax at the direction of `r` (not zero; need not
// be of unit length); out.size() >= lm_count(lmax).
void real_harmonics(const Vec3& r, int lmax, std::span<double> out);

// The Gaunt coefficients C(L, L', L'') for l, l' <= lmax and l'' <= 2 lmax,
// computed once by a quadrature that is exact for these products.
class Gaunt {
public:
    explicit Gaunt(int lmax);
    int lmax() const { return lmax_; }
    double operator()(int L, int Lp, int Lpp) const {
        return c_[(static_cast<std::size_t>(L) * n_ + static_cast<std::size_t>(Lp)) * npp_ + static_cast<std::size_t>(Lpp)];
    }

private:
    int lmax_ = 0;
    std::size_t n_ = 0, npp_ = 0;
    std::vector<double> c_;
};

// The block G_{LL'}(R) for l, l' <= gaunt.lmax() at wave number k, and, when
// `derivative` is not empty, its derivative with respect to the energy
// E = k^2. Both spans hold lm_count(lmax)^2 values, G_{LL'} at L * n + L'
// (n = lm_count(lmax)). R must not be zero. The object holds the non-zero
// Gaunt terms and its work buffers: one per thread.
class Propagator {
public:
    explicit Propagator(const Gaunt& gaunt);
    int lmax() const { return lmax_; }
    void operator()(cplx k, const Vec3& r, std::span<cplx> block, std::span<cplx> derivative = {});

private:
    struct Term {
        int lpp;      // l''
        int lmpp;     // L''
        cplx factor;  // -4 pi i i^(l - l' + l'') C(L, L', L'')
    };
    int lmax_ = 0;
    std::vector<Term> terms_;
    std::vector<std::size_t> first_;  // terms of (L, L') at first_[L n + L'] .. first_[L n + L' + 1]
    std::vector<double> y_;
    std::vector<cplx> h_, kh_, dkh_;
};

}  // namespace phaseshift
