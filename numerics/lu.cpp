#include "numerics/lu.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// The update of a tile of C by a run of products, the same for the
// trailing matrix (C the trailing block, x the panel's columns, s the
// panel's rows) and the substitutions (C the right-hand sides): for k in
// the run's order, C(r, j) -= x_k(r) s_k(j), each element's products taken
// one at a time in that order, its real part (xr sr - xi si) and imaginary
// part (xr si + xi sr) as the plain loops form them. Pointers are to
// interleaved (re, im) doubles; strides count doubles.
struct Run {
    const double* x;      // x_first(row 0)
    std::ptrdiff_t xk;    // from x_k to x_k+1
    const double* s;      // s_first(column 0)
    std::ptrdiff_t sk;    // from s_k(j) to s_k+1(j)
    std::ptrdiff_t sj;    // from s_k(j) to s_k(j + 1)
    double* c;            // C(row 0, column 0)
    std::ptrdiff_t cj;    // from C(r, j) to C(r, j + 1)
    int count;            // products per element
};

// The plain form: `rows` rows by `cols` columns, column by column, four
// products at a time.
void run_plain(const Run& u, std::size_t rows, std::size_t cols) {
    for (std::size_t j = 0; j < cols; ++j) {
        double* y = u.c + static_cast<std::ptrdiff_t>(j) * u.cj;
        const double* sj = u.s + static_cast<std::ptrdiff_t>(j) * u.sj;
        int k = 0;
        for (; k + 4 <= u.count; k += 4) {
            const double* s0 = sj + k * u.sk;
            const double s[8] = {s0[0],            s0[1],
                                 s0[u.sk],         s0[u.sk + 1],
                                 s0[2 * u.sk],     s0[2 * u.sk + 1],
                                 s0[3 * u.sk],     s0[3 * u.sk + 1]};
            const double* x0 = u.x + k * u.xk;
            subtract_four(rows, x0, x0 + u.xk, x0 + 2 * u.xk, x0 + 3 * u.xk, s, y);
        }
        for (; k < u.count; ++k) {
            const double* s0 = sj + k * u.sk;
            subtract_multiple(rows, u.x + k * u.xk, s0[0], s0[1], y);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define NUMERICS_HAVE_VECTOR_LU 1

typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

// A tile of MR vectors of rows by NR columns held in registers through the
// whole run. With x = (xr, xi) and xs = (-xi, xr), the product is x sr + xs
// si: real part xr sr + (-xi) si, exactly xr sr - xi si; imaginary part
// xi sr + xr si, exactly xr si + xi sr.
template <class V, int MR, int NR>
[[gnu::always_inline]] inline void run_tile(const Run& u, std::size_t row0, std::size_t col0) {
    constexpr std::size_t D = sizeof(V) / sizeof(double);
    V sign;
    for (std::size_t i = 0; i < D; ++i) sign[i] = i % 2 == 0 ? -1.0 : 1.0;
    V c[NR][MR];
    double* c0 = u.c + 2 * row0 + static_cast<std::ptrdiff_t>(col0) * u.cj;
#pragma GCC unroll 8
    for (int n = 0; n < NR; ++n) {
#pragma GCC unroll 4
        for (int m = 0; m < MR; ++m) std::memcpy(&c[n][m], c0 + n * u.cj + m * static_cast<std::ptrdiff_t>(D), sizeof(V));
    }
    const double* x = u.x + 2 * row0;
    const double* s = u.s + static_cast<std::ptrdiff_t>(col0) * u.sj;
    for (int k = 0; k < u.count; ++k, x += u.xk, s += u.sk) {
        V xv[MR], xs[MR];
#pragma GCC unroll 4
        for (int m = 0; m < MR; ++m) {
            std::memcpy(&xv[m], x + m * static_cast<std::ptrdiff_t>(D), sizeof(V));
            if constexpr (D == 4) {
                xs[m] = __builtin_shufflevector(xv[m], xv[m], 1, 0, 3, 2) * sign;
            } else {
                xs[m] = __builtin_shufflevector(xv[m], xv[m], 1, 0, 3, 2, 5, 4, 7, 6) * sign;
            }
        }
#pragma GCC unroll 8
        for (int n = 0; n < NR; ++n) {
            const double sr = s[n * u.sj], si = s[n * u.sj + 1];
#pragma GCC unroll 4
            for (int m = 0; m < MR; ++m) c[n][m] -= xv[m] * sr + xs[m] * si;
        }
    }
#pragma GCC unroll 8
    for (int n = 0; n < NR; ++n) {
#pragma GCC unroll 4
        for (int m = 0; m < MR; ++m) std::memcpy(c0 + n * u.cj + m * static_cast<std::ptrdiff_t>(D), &c[n][m], sizeof(V));
    }
}

// Columns [col0, cols) of rows [row0, row0 + MR vectors) by tiles of NR,
// the last tile narrower.
template <class V, int MR, int NR>
[[gnu::always_inline]] inline void run_columns(const Run& u, std::size_t row0, std::size_t cols) {
    std::size_t j = 0;
    for (; j + NR <= cols; j += NR) run_tile<V, MR, NR>(u, row0, j);
    if constexpr (NR > 1) {
        if (cols - j >= NR / 2) {
            run_tile<V, MR, NR / 2>(u, row0, j);
            j += NR / 2;
        }
    }
    for (; j < cols; ++j) run_tile<V, MR, 1>(u, row0, j);
}

// The whole block: row tiles of MR vectors, then of one vector, then the
// rows left (fewer than a vector holds) in the plain form.
template <class V, int MR, int NR>
[[gnu::always_inline]] inline void run_vector(const Run& u, std::size_t rows, std::size_t cols) {
    constexpr std::size_t per = sizeof(V) / sizeof(double) / 2;  // complex numbers per vector
    std::size_t r = 0;
    for (; r + MR * per <= rows; r += MR * per) run_columns<V, MR, NR>(u, r, cols);
    for (; r + per <= rows; r += per) run_columns<V, 1, NR>(u, r, cols);
    if (r < rows) {
        Run tail = u;
        tail.x += 2 * r;
        tail.c += 2 * r;
        run_plain(tail, rows - r, cols);
    }
}

__attribute__((target("avx2"))) void run_avx2(const Run& u, std::size_t rows, std::size_t cols) {
    run_vector<v4d, 2, 4>(u, rows, cols);
}
__attribute__((target("avx512f"))) void run_avx512(const Run& u, std::size_t rows, std::size_t cols) {
    run_vector<v8d, 2, 6>(u, rows, cols);
}
#endif

using RunFunction = void (*)(const Run&, std::size_t, std::size_t);

RunFunction choose(LuKernel kind) {
    if (kind == LuKernel::automatic) {
        static const LuKernel best = lu_kernel_available(LuKernel::avx512) ? LuKernel::avx512
                                     : lu_kernel_available(LuKernel::avx2) ? LuKernel::avx2
                                                                           : LuKernel::plain;
        kind = best;
    }
#ifdef NUMERICS_HAVE_VECTOR_LU
    if (kind == LuKernel::avx512) return run_avx512;
    if (kind == LuKernel::avx2) return run_avx2;
#endif
    return run_plain;
}

}  // namespace

bool lu_solve(int n, int nrhs, std::span<cplx> a, std::span<cplx> b, std::vector<int>& pivots, LuKernel kernel) {
    if (n < 1 || nrhs < 0) throw textio::InternalError("lu_solve: needs n >= 1 and nrhs >= 0");
    const auto un = static_cast<std::size_t>(n);
    const auto ur = static_cast<std::size_t>(nrhs);
    if (a.size() < un * un || b.size() < un * ur) throw textio::InternalError("lu_solve: a span is too short");
    pivots.resize(un);
    auto col = [&](std::size_t j) { return reinterpret_cast<double*>(a.data() + j * un); };
    const RunFunction run = choose(kernel);
    const auto step = static_cast<std::ptrdiff_t>(2 * un);
    const double* ad = reinterpret_cast<const double*>(a.data());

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
            const cplx inverse = 1.0 / pivot;  // one division, then products
            for (std::size_t i = k + 1; i < un; ++i) a[i + k * un] *= inverse;
            if (k + 1 < k1) {
                run(Run{col(k) + 2 * (k + 1), 0, ad + 2 * (k + (k + 1) * un), 2, step, col(k + 1) + 2 * (k + 1), step, 1},
                    un - k - 1, k1 - k - 1);
            }
        }
        // The columns right of the panel: their rows in the panel (the
        // triangular solve with the panel's unit lower triangle), then the
        // rows below it, by blocks of rows; each element takes the panel's
        // columns in increasing order, as the column-by-column elimination.
        if (k1 < un) {
            for (std::size_t k = k0; k + 1 < k1; ++k) {
                run(Run{col(k) + 2 * (k + 1), 0, ad + 2 * (k + k1 * un), 2, step, col(k1) + 2 * (k + 1), step, 1}, k1 - k - 1,
                    un - k1);
            }
        }
        for (std::size_t r0 = k1; r0 < un; r0 += kLuRows) {
            const Run u{col(k0) + 2 * r0, step, ad + 2 * (k0 + k1 * un), 2, step, col(k1) + 2 * r0, step,
                        static_cast<int>(k1 - k0)};
            run(u, std::min(un, r0 + kLuRows) - r0, un - k1);
        }
    }
    // b holds P B: forward with the unit lower triangle, back with the
    // upper, by blocks of kLuBlock rows. Each element takes its products in
    // the order of the row-by-row substitution: forward in increasing k,
    // back in decreasing k, divided by the diagonal when its own row comes.
    double* bd = reinterpret_cast<double*>(b.data());
    for (std::size_t k0 = 0; k0 < un; k0 += kLuBlock) {
        const std::size_t k1 = std::min(un, k0 + kLuBlock);
        for (std::size_t k = k0; k + 1 < k1 && ur > 0; ++k) {
            run(Run{col(k) + 2 * (k + 1), 0, bd + 2 * k, 2, step, bd + 2 * (k + 1), step, 1}, k1 - k - 1, ur);
        }
        if (k1 < un && ur > 0) {
            run(Run{col(k0) + 2 * k1, step, bd + 2 * k0, 2, step, bd + 2 * k1, step, static_cast<int>(k1 - k0)}, un - k1,
                ur);
        }
    }
    for (std::size_t k1 = un; k1 > 0;) {
        const std::size_t k0 = k1 > kLuBlock ? k1 - kLuBlock : 0;
        for (std::size_t k = k1; k-- > k0;) {
            for (std::size_t c = 0; c < ur; ++c) b[k + c * un] /= a[k + k * un];
            if (k > k0 && ur > 0) run(Run{col(k) + 2 * k0, 0, bd + 2 * k, 2, step, bd + 2 * k0, step, 1}, k - k0, ur);
        }
        if (k0 > 0 && ur > 0) {
            run(Run{col(k1 - 1), -step, bd + 2 * (k1 - 1), -2, step, bd, step, static_cast<int>(k1 - k0)}, k0, ur);
        }
        k1 = k0;
    }
    return true;
}

bool lu_kernel_available(LuKernel kind) {
    switch (kind) {
        case LuKernel::automatic:
        case LuKernel::plain:
            return true;
#ifdef NUMERICS_HAVE_VECTOR_LU
        case LuKernel::avx2:
            return __builtin_cpu_supports("avx2");
        case LuKernel::avx512:
            return __builtin_cpu_supports("avx512f");
#else
        case LuKernel::avx2:
        case LuKernel::avx512:
            return false;
#endif
    }
    return false;
}

}  // namespace numerics
