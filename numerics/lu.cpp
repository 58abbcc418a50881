#include "numerics/lu.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "textio/errors.hpp"

namespace numerics {

namespace {

using cplx = std::complex<double>;

// Rows of the trailing update taken together, so that a panel's share of
// them (kLuRows x kLuBlock complex numbers, 64 KiB) stays in the cache while
// every column to its right is updated.
constexpr std::size_t kLuRows = 128;

double magnitude(cplx z) { return std::abs(z.real()) + std::abs(z.imag()); }

// y[i] -= x[i] s for i in [0, m): complex numbers stored as (re, im) pairs.
void subtract_multiple(std::size_t m, const double* x, double sr, double si, double* y) {
    for (std::size_t i = 0; i < m; ++i) {
        const double xr = x[2 * i], xi = x[2 * i + 1];
        y[2 * i] -= xr * sr - xi * si;
        y[2 * i + 1] -= xr * si + xi * sr;
    }
}

// The same for four columns at once, x0 s0 first, x3 s3 last: each element
// receives the four products in the order of four separate calls.
void subtract_four(std::size_t m, const double* x0, const double* x1, const double* x2, const double* x3,
                   const double* s, double* y) {
    for (std::size_t i = 0; i < m; ++i) {
        double yr = y[2 * i], yi = y[2 * i + 1];
        yr -= x0[2 * i] * s[0] - x0[2 * i + 1] * s[1];
        yi -= x0[2 * i] * s[1] + x0[2 * i + 1] * s[0];
        yr -= x1[2 * i] * s[2] - x1[2 * i + 1] * s[3];
        yi -= x1[2 * i] * s[3] + x1[2 * i + 1] * s[2];
        yr -= x2[2 * i] * s[4] - x2[2 * i + 1] * s[5];
        yi -= x2[2 * i] * s[5] + x2[2 * i + 1] * s[4];
        yr -= x3[2 * i] * s[6] - x3[2 * i + 1] * s[7];
        yi -= x3[2 * i] * s[7] + x3[2 * i + 1] * s[6];
        y[2 * i] = yr;
        y[2 * i + 1] = yi;
    }
}

}  // namespace

bool lu_solve(int n, int nrhs, std::span<cplx> a, std::span<cplx> b, std::vector<int>& pivots) {
    if (n < 1 || nrhs < 0) throw textio::InternalError("lu_solve: needs n >= 1 and nrhs >= 0");
    const auto un = static_cast<std::size_t>(n);
    const auto ur = static_cast<std::size_t>(nrhs);
    if (a.size() < un * un || b.size() < un * ur) throw textio::InternalError("lu_solve: a span is too short");
    pivots.resize(un);
    auto col = [&](std::size_t j) { return reinterpret_cast<double*>(a.data() + j * un); };

    for (std::size_t k0 = 0; k0 < un; k0 += kLuBlock) {
        const std::size_t k1 = std::min(un, k0 + kLuBlock);
        // The panel, column by column: pivot, row swap in the whole matrix
        // and in b, multipliers, and the panel's later columns updated.
        for (std::size_t k = k0; k < k1; ++k) {
            std::size_t p = k;
            double best = magnitude(a[k + k * un]);
            for (std::size_t i = k + 1; i < un; ++i) {
                const double m = magnitude(a[i + k * un]);
                if (m > best) {
                    best = m;
                    p = i;
                }
            }
            if (best == 0.0) return false;
            pivots[k] = static_cast<int>(p);
            if (p != k) {
                for (std::size_t j = 0; j < un; ++j) std::swap(a[k + j * un], a[p + j * un]);
                for (std::size_t j = 0; j < ur; ++j) std::swap(b[k + j * un], b[p + j * un]);
            }
            const cplx pivot = a[k + k * un];
            for (std::size_t i = k + 1; i < un; ++i) a[i + k * un] /= pivot;
            for (std::size_t j = k + 1; j < k1; ++j) {
                const cplx s = a[k + j * un];
                subtract_multiple(un - k - 1, col(k) + 2 * (k + 1), s.real(), s.imag(), col(j) + 2 * (k + 1));
            }
        }
        // The columns right of the panel: their rows in the panel (the
        // triangular solve with the panel's unit lower triangle), then the
        // rows below it, by blocks of rows; each element takes the panel's
        // columns in increasing order, as the column-by-column elimination.
        for (std::size_t j = k1; j < un; ++j) {
            for (std::size_t k = k0; k < k1; ++k) {
                const cplx s = a[k + j * un];
                subtract_multiple(k1 - k - 1, col(k) + 2 * (k + 1), s.real(), s.imag(), col(j) + 2 * (k + 1));
            }
        }
        for (std::size_t r0 = k1; r0 < un; r0 += kLuRows) {
            const std::size_t m = std::min(un, r0 + kLuRows) - r0;
            for (std::size_t j = k1; j < un; ++j) {
                double* y = col(j) + 2 * r0;
                std::size_t k = k0;
                for (; k + 4 <= k1; k += 4) {
                    const double s[8] = {a[k + j * un].real(),       a[k + j * un].imag(),
                                         a[k + 1 + j * un].real(),   a[k + 1 + j * un].imag(),
                                         a[k + 2 + j * un].real(),   a[k + 2 + j * un].imag(),
                                         a[k + 3 + j * un].real(),   a[k + 3 + j * un].imag()};
                    subtract_four(m, col(k) + 2 * r0, col(k + 1) + 2 * r0, col(k + 2) + 2 * r0, col(k + 3) + 2 * r0, s,
                                  y);
                }
                for (; k < k1; ++k) {
                    const cplx s = a[k + j * un];
                    subtract_multiple(m, col(k) + 2 * r0, s.real(), s.imag(), y);
                }
            }
        }
    }
    // b holds P B: forward with the unit lower triangle, back with the upper.
    for (std::size_t c = 0; c < ur; ++c) {
        double* x = reinterpret_cast<double*>(b.data() + c * un);
        for (std::size_t k = 0; k + 1 < un; ++k) {
            const cplx s = b[k + c * un];
            subtract_multiple(un - k - 1, col(k) + 2 * (k + 1), s.real(), s.imag(), x + 2 * (k + 1));
        }
        for (std::size_t k = un; k-- > 0;) {
            b[k + c * un] /= a[k + k * un];
            const cplx s = b[k + c * un];
            subtract_multiple(k, col(k), s.real(), s.imag(), x);
        }
    }
    return true;
}

}  // namespace numerics
