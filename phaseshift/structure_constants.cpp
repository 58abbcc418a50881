#include "phaseshift/structure_constants.hpp"

#include <cmath>

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"
#include "phaseshift/bessel.hpp"
#include "phaseshift/contour.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {

constexpr double kPi = numerics::pi;

// i^n for any integer n.
cplx i_power(int n) {
    switch (((n % 4) + 4) % 4) {
        case 0: return {1.0, 0.0};
        case 1: return {0.0, 1.0};
        case 2: return {-1.0, 0.0};
        default: return {0.0, -1.0};
    }
}

}  // namespace

void sph_hankel(cplx z, int lmax, std::span<cplx> h) {
    if (lmax < 0 || h.size() < static_cast<std::size_t>(lmax) + 1 || z == cplx(0.0, 0.0)) {
        throw textio::InternalError("sph_hankel: output span too short or zero argument");
    }
    const cplx i(0.0, 1.0);
    const cplx e = std::exp(i * z);
    h[0] = -i * e / z;
    if (lmax >= 1) h[1] = -e * (z + i) / (z * z);
    for (int l = 1; l < lmax; ++l) {
        h[static_cast<std::size_t>(l) + 1] = (static_cast<double>(2 * l + 1) / z) * h[static_cast<std::size_t>(l)] - h[static_cast<std::size_t>(l) - 1];
    }
}

void real_harmonics(const Vec3& r, int lmax, std::span<double> out) {
    if (out.size() < static_cast<std::size_t>(lm_count(lmax))) {
        throw textio::InternalError("real_harmonics: output span too short");
    }
    const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    const double len = std::sqrt(rho * rho + r[2] * r[2]);
    if (!(len > 0.0)) throw textio::InternalError("real_harmonics: zero vector");
    const double ct = r[2] / len;
    const double st = rho / len;
    const double phi = std::atan2(r[1], r[0]);
    // Normalised associated Legendre functions, column m by column m:
    // P(m, m) from P(m-1, m-1), then upward in l.
    double pmm = std::sqrt(1.0 / (4.0 * kPi));
    for (int m = 0; m <= lmax; ++m) {
        if (m > 0) pmm *= -std::sqrt((2.0 * m + 1.0) / (2.0 * m)) * st;
        const double c = m == 0 ? 1.0 : std::sqrt(2.0) * std::cos(m * phi);
        const double s = std::sqrt(2.0) * std::sin(m * phi);
        double p2 = 0.0;  // P(l-2, m)
        double p1 = pmm;  // P(l-1, m), first P(m, m)
        for (int l = m; l <= lmax; ++l) {
            double p = pmm;
            if (l == m + 1) {
                p = std::sqrt(2.0 * m + 3.0) * ct * pmm;
            } else if (l > m + 1) {
                const double a = std::sqrt((4.0 * l * l - 1.0) / (static_cast<double>(l) * l - static_cast<double>(m) * m));
                const double b = std::sqrt((static_cast<double>(l - 1) * (l - 1) - static_cast<double>(m) * m) /
                                           (4.0 * (l - 1) * (l - 1) - 1.0));
                p = a * (ct * p1 - b * p2);
            }
            if (l > m) {
                p2 = p1;
                p1 = p;
            }
            out[static_cast<std::size_t>(l * l + l + m)] = c * p;
            if (m > 0) out[static_cast<std::size_t>(l * l + l - m)] = s * p;
        }
    }
}

Gaunt::Gaunt(int lmax) : lmax_(lmax) {
    if (lmax < 0) throw textio::InternalError("Gaunt: lmax must not be negative");
    const int n = lm_count(lmax);
    const int npp = lm_count(2 * lmax);
    n_ = static_cast<std::size_t>(n);
    npp_ = static_cast<std::size_t>(npp);
    c_.assign(n_ * n_ * npp_, 0.0);
    // Products of three harmonics are polynomials of degree <= 4 lmax in
    // cos(theta) (times sin^even) and trigonometric polynomials of degree
    // <= 4 lmax in phi: Gauss-Legendre with 2 lmax + 2 nodes and 4 lmax + 2
    // even steps in phi integrate them exactly.
    const int nt = 2 * lmax + 2;
    const int nphi = 4 * lmax + 2;
    const numerics::GaussLegendre gl = numerics::gauss_legendre(nt);
    const std::vector<double>& x = gl.x;
    const std::vector<double>& w = gl.w;
    std::vector<double> y(static_cast<std::size_t>(npp));
    for (int it = 0; it < nt; ++it) {
        const double ct = x[static_cast<std::size_t>(it)];
        const double st = std::sqrt(std::max(0.0, 1.0 - ct * ct));
        for (int ip = 0; ip < nphi; ++ip) {
            const double phi = 2.0 * kPi * ip / nphi;
            real_harmonics({st * std::cos(phi), st * std::sin(phi), ct}, 2 * lmax, y);
            const double weight = w[static_cast<std::size_t>(it)] * 2.0 * kPi / nphi;
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    const double yab = weight * y[static_cast<std::size_t>(a)] * y[static_cast<std::size_t>(b)];
                    double* row = &c_[(static_cast<std::size_t>(a) * n_ + static_cast<std::size_t>(b)) * npp_];
                    for (int c = 0; c < npp; ++c) row[c] += yab * y[static_cast<std::size_t>(c)];
                }
            }
        }
    }
    // Exact zeros stay zeros (selection rules), not quadrature round-off.
    for (double& v : c_) {
        if (std::abs(v) < 1e-13) v = 0.0;
    }
}

Propagator::Propagator(const Gaunt& gaunt) : lmax_(gaunt.lmax()) {
    const int n = lm_count(lmax_);
    first_.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 1);
    for (int l = 0; l <= lmax_; ++l) {
        for (int m = -l; m <= l; ++m) {
            for (int lp = 0; lp <= lmax_; ++lp) {
                for (int mp = -lp; mp <= lp; ++mp) {
                    first_.push_back(terms_.size());
                    for (int lpp = std::abs(l - lp); lpp <= l + lp; lpp += 2) {
                        for (int mpp = -lpp; mpp <= lpp; ++mpp) {
                            const int lmpp = lpp * lpp + lpp + mpp;
                            const double c = gaunt(l * l + l + m, lp * lp + lp + mp, lmpp);
                            if (c != 0.0) terms_.push_back({lpp, lmpp, cplx(0.0, -4.0 * kPi) * i_power(l - lp + lpp) * c});
                        }
                    }
                }
            }
        }
    }
    first_.push_back(terms_.size());
    y_.resize(static_cast<std::size_t>(lm_count(2 * lmax_)));
    h_.resize(static_cast<std::size_t>(2 * lmax_) + 2);
    kh_.resize(static_cast<std::size_t>(2 * lmax_) + 1);
    dkh_.resize(kh_.size());
}

void Propagator::operator()(cplx k, const Vec3& r, std::span<cplx> block, std::span<cplx> derivative) {
    const int n = lm_count(lmax_);
    const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    if (block.size() < nn || (!derivative.empty() && derivative.size() < nn)) {
        throw textio::InternalError("Propagator: block span too short");
    }
    const double big_r = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const int lpp_max = 2 * lmax_;
    real_harmonics(r, lpp_max, y_);
    const cplx z = k * big_r;
    sph_hankel(z, lpp_max + 1, h_);
    // Per l'': k h_l''(kR) and its derivative with respect to E = k^2,
    // (h + kR h') / (2k).
    for (int l = 0; l <= lpp_max; ++l) {
        const auto il = static_cast<std::size_t>(l);
        kh_[il] = k * h_[il];
        dkh_[il] = (h_[il] + z * sph_derivative(z, l, h_[il], h_[il + 1])) / (2.0 * k);
    }
    for (std::size_t at = 0; at < nn; ++at) {
        cplx g = 0.0;
        cplx dg = 0.0;
        for (std::size_t q = first_[at]; q < first_[at + 1]; ++q) {
            const Term& t = terms_[q];
            const cplx f = t.factor * y_[static_cast<std::size_t>(t.lmpp)];
            g += f * kh_[static_cast<std::size_t>(t.lpp)];
            dg += f * dkh_[static_cast<std::size_t>(t.lpp)];
        }
        block[at] = g;
        if (!derivative.empty()) derivative[at] = dg;
    }
}

}  // namespace phaseshift
