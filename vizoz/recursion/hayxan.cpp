#include "vizoz/recursion/hayxan.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "textio/writer.hpp"

namespace vizoz {

namespace {

using cf = std::complex<float>;

bool is_zero(cf x) { return x.real() == 0.0f && x.imag() == 0.0f; }

void print_a(std::ostream& out, int n, cf a, cf g) {
    static const textio::Layout layout("(8X,' A(',I3,') = ',2F14.8,5X,'S=',2F14.8)");
    layout.write(out, {n, a.real(), a.imag(), g.real(), g.imag()});
}

void print_b(std::ostream& out, int n, cf b) {
    static const textio::Layout layout("(8X,' B(',I3,') = ',2F14.8)");
    layout.write(out, {n, b.real(), b.imag()});
}

void report_zero_denominator(std::ostream& out, int n, int ist, bool have) {
    const std::string text = " **** HAYXAN: ZERO PARTIAL DENOMINATOR IN APPROXIMANT " + std::to_string(n) +
                             " OF ROW " + std::to_string(ist) +
                             (have ? ", PREVIOUS APPROXIMANT KEPT ****" : ", NO APPROXIMANT YET ****");
    textio::write_free(out, {text});
}

// w = GT x over the row lists: w(i) = sum over k of GT(i, j_k) x(j_k),
// j_k = nzrow(i, k), terms added in increasing k, starting from zero.
void product(const MatrixArea& m, int n, const cf* x, cf* w) {
    for (int i = 0; i < n; ++i) {
        const int* list = m.nzrow_list(i + 1);
        cf sum(0.0f, 0.0f);
        for (int k = 1; k <= list[0]; ++k) {
            const int j = list[k];
            sum += m.gt(i + 1, j) * x[j - 1];
        }
        w[i] = sum;
    }
}

// z = transpose(GT) y over the same lists: z(i) = sum over k of GT(j_k, i) y(j_k).
void product_transpose(const MatrixArea& m, int n, const cf* y, cf* z) {
    for (int i = 0; i < n; ++i) {
        const int* list = m.nzrow_list(i + 1);
        cf sum(0.0f, 0.0f);
        for (int k = 1; k <= list[0]; ++k) {
            const int j = list[k];
            sum += m.gt(j, i + 1) * y[j - 1];
        }
        z[i] = sum;
    }
}

// Bilinear pairing sum over i of x(i) y(i), no conjugation.
cf pairing(int n, const cf* x, const cf* y) {
    cf sum(0.0f, 0.0f);
    for (int i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}

// ---------------------------------------------------------------------------
// The joint pass. For the rows i of the padded matrix and the active states
// s it forms
//   w_s(i) = sum over j = 0, 1, ... of GT(i, j) u_s(j)
//   z_s(j) = sum over i = 0, 1, ... of GT(i, j) v_s(i)   (when wanted)
// each sum starting from +0 and adding its terms in increasing j (or i), each
// term the complex product (gr*xr - gi*xi, gr*xi + gi*xr) as the one-state
// products compute it. Against those, the pass adds the terms of entries that
// are not listed; they are exactly zero, so each such term is +0 or -0 as
// long as the vector is finite, and adding a signed zero never changes a sum
// that started from +0 (in round-to-nearest such a sum is never -0). With a
// symmetric pattern the transpose product scattered row by row receives the
// terms of column j in the order of the list of row j. Any term that is not a
// number leaves a NaN in the result; the caller then recomputes that state's
// products over the lists, so the library's special handling of infinite
// products is kept as well.

struct PassArgs {
    const MatrixArea* m;
    int tiles;          // rows (and columns) of tiles in use: npad / TILE_
    int count;          // active states
    const cf* const* u;  // per active state
    const cf* const* v;
    float* const* wr;
    float* const* wi;
    float* const* zr;  // zero on entry when wanted
    float* const* zi;
    const bool* want_z;
};

constexpr int T_ = MatrixArea::TILE_;
constexpr std::size_t P_ = MatrixArea::PLANE_;

void pass_generic(const PassArgs& a) {
    for (int I = 0; I < a.tiles; ++I) {
        for (int r = 0; r < T_; ++r) {
            const int i = I * T_ + r;
            for (int s = 0; s < a.count; ++s) {
                const cf* u = a.u[s];
                float sr = 0.0f, si = 0.0f;
                for (int J = 0; J < a.tiles; ++J) {
                    const float* gr = a.m->tile(I, J) + r * T_;
                    const float* gi = gr + P_;
                    for (int c = 0; c < T_; ++c) {
                        const float ur = u[J * T_ + c].real(), ui = u[J * T_ + c].imag();
                        const float pr = gr[c] * ur - gi[c] * ui;
                        const float pi = gr[c] * ui + gi[c] * ur;
                        sr = sr + pr;
                        si = si + pi;
                    }
                }
                a.wr[s][i] = sr;
                a.wi[s][i] = si;
                if (!a.want_z[s]) continue;
                const float xr = a.v[s][i].real(), xi = a.v[s][i].imag();
                for (int J = 0; J < a.tiles; ++J) {
                    const float* gr = a.m->tile(I, J) + r * T_;
                    const float* gi = gr + P_;
                    float* zr = a.zr[s] + J * T_;
                    float* zi = a.zi[s] + J * T_;
                    for (int c = 0; c < T_; ++c) {
                        zr[c] = zr[c] + (gr[c] * xr - gi[c] * xi);
                        zi[c] = zi[c] + (gr[c] * xi + gi[c] * xr);
                    }
                }
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VIZOZ_HAVE_AVX2_PASS 1

// The tiles in use follow each other in memory, so the pass reads one
// sequential stream. The hardware prefetchers stop at page boundaries (every
// second tile); fetching every cache line of the tile six tiles ahead into
// the second-level cache keeps the stream coming. A prefetch past the end of
// the area is harmless.
constexpr std::size_t ahead_ = 6 * MatrixArea::TILE_FLOATS_;
inline void prefetch_tile(const float* t) {
    for (std::size_t x = 0; x < MatrixArea::TILE_FLOATS_; x += 16) __builtin_prefetch(t + x, 0, 1);
}

typedef float v8 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline v8 load8(const float* p) {
    v8 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
__attribute__((target("avx2"))) inline void store8(float* p, v8 x) { std::memcpy(p, &x, sizeof x); }
__attribute__((target("avx2"))) inline v8 bcast(float x) { return v8{x, x, x, x, x, x, x, x}; }

// 8 x 8 transpose: c[k] gets column k of the rows r[0..7].
__attribute__((target("avx2"))) inline void transpose8(const v8* r, v8* c) {
    const v8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const v8 t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const v8 t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const v8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const v8 t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const v8 t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const v8 t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const v8 t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const v8 s0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const v8 s1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const v8 s2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const v8 s3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const v8 s4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const v8 s5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const v8 s6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const v8 s7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    c[0] = __builtin_shufflevector(s0, s4, 0, 1, 2, 3, 8, 9, 10, 11);
    c[4] = __builtin_shufflevector(s0, s4, 4, 5, 6, 7, 12, 13, 14, 15);
    c[1] = __builtin_shufflevector(s1, s5, 0, 1, 2, 3, 8, 9, 10, 11);
    c[5] = __builtin_shufflevector(s1, s5, 4, 5, 6, 7, 12, 13, 14, 15);
    c[2] = __builtin_shufflevector(s2, s6, 0, 1, 2, 3, 8, 9, 10, 11);
    c[6] = __builtin_shufflevector(s2, s6, 4, 5, 6, 7, 12, 13, 14, 15);
    c[3] = __builtin_shufflevector(s3, s7, 0, 1, 2, 3, 8, 9, 10, 11);
    c[7] = __builtin_shufflevector(s3, s7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The same sums as pass_generic with eight lanes: the transpose product from
// the rows of a tile (lanes are columns, each half row on its own), then the
// product from its columns (lanes are rows, each half column on its own),
// read from a transposed copy on the stack. Each lane is one output with its
// own sequential sum, so the order of every sum is unchanged.
__attribute__((target("avx2"))) void pass_avx2(const PassArgs& a) {
    constexpr int maxs = 64;
    v8 acc_r[maxs][2], acc_i[maxs][2];
    alignas(32) float col[2 * P_];
    for (int I = 0; I < a.tiles; ++I) {
        for (int s = 0; s < a.count; ++s) acc_r[s][0] = acc_r[s][1] = acc_i[s][0] = acc_i[s][1] = bcast(0.0f);
        for (int J = 0; J < a.tiles; ++J) {
            const float* t = a.m->tile(I, J);
            prefetch_tile(t + ahead_);
            for (int s = 0; s < a.count; ++s) {
                if (!a.want_z[s]) continue;
                const cf* v = a.v[s] + I * T_;
                for (int h = 0; h < 2; ++h) {
                    float* zrp = a.zr[s] + J * T_ + 8 * h;
                    float* zip = a.zi[s] + J * T_ + 8 * h;
                    v8 zr = load8(zrp), zi = load8(zip);
#pragma GCC unroll 16
                    for (int r = 0; r < T_; ++r) {
                        const v8 gr = load8(t + r * T_ + 8 * h), gi = load8(t + P_ + r * T_ + 8 * h);
                        const v8 xr = bcast(v[r].real()), xi = bcast(v[r].imag());
                        const v8 pr = gr * xr - gi * xi;
                        const v8 pi = gr * xi + gi * xr;
                        zr = zr + pr;
                        zi = zi + pi;
                    }
                    store8(zrp, zr);
                    store8(zip, zi);
                }
            }
            // The tile by columns, column c at col + 16 c (rows 0..15), from
            // its four 8 x 8 quarters.
            for (int h = 0; h < 2; ++h) {
                for (int q = 0; q < 2; ++q) {
                    v8 rr[8], ri[8], cr[8], ci[8];
                    for (int r = 0; r < 8; ++r) {
                        rr[r] = load8(t + (8 * h + r) * T_ + 8 * q);
                        ri[r] = load8(t + P_ + (8 * h + r) * T_ + 8 * q);
                    }
                    transpose8(rr, cr);
                    transpose8(ri, ci);
                    for (int k = 0; k < 8; ++k) {
                        store8(col + (8 * q + k) * T_ + 8 * h, cr[k]);
                        store8(col + P_ + (8 * q + k) * T_ + 8 * h, ci[k]);
                    }
                }
            }
            for (int s = 0; s < a.count; ++s) {
                const cf* u = a.u[s] + J * T_;
                v8 wr0 = acc_r[s][0], wi0 = acc_i[s][0], wr1 = acc_r[s][1], wi1 = acc_i[s][1];
#pragma GCC unroll 16
                for (int c = 0; c < 16; ++c) {
                    const v8 ur = bcast(u[c].real()), ui = bcast(u[c].imag());
                    const v8 gr0 = load8(col + c * T_), gi0 = load8(col + P_ + c * T_);
                    const v8 gr1 = load8(col + c * T_ + 8), gi1 = load8(col + P_ + c * T_ + 8);
                    const v8 pr0 = gr0 * ur - gi0 * ui;
                    const v8 pi0 = gr0 * ui + gi0 * ur;
                    const v8 pr1 = gr1 * ur - gi1 * ui;
                    const v8 pi1 = gr1 * ui + gi1 * ur;
                    wr0 = wr0 + pr0;
                    wi0 = wi0 + pi0;
                    wr1 = wr1 + pr1;
                    wi1 = wi1 + pi1;
                }
                acc_r[s][0] = wr0;
                acc_i[s][0] = wi0;
                acc_r[s][1] = wr1;
                acc_i[s][1] = wi1;
            }
        }
        for (int s = 0; s < a.count; ++s) {
            for (int h = 0; h < 2; ++h) {
                store8(a.wr[s] + I * T_ + 8 * h, acc_r[s][h]);
                store8(a.wi[s] + I * T_ + 8 * h, acc_i[s][h]);
            }
        }
    }
}

typedef float v16 __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) inline v16 load16(const float* p) {
    v16 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
__attribute__((target("avx512f"))) inline void store16(float* p, v16 x) { std::memcpy(p, &x, sizeof x); }
__attribute__((target("avx512f"))) inline v16 bcast16(float x) {
    return v16{x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x};
}

// One stage of the 16 x 16 transpose: swaps the off-diagonal b x b blocks of
// the row pairs (r, r + b), r with bit b clear.
template <int b>
__attribute__((target("avx512f"))) inline void swap_blocks(v16* x) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const int r = (k / b) * 2 * b + k % b;
        const v16 p = x[r], q = x[r + b];
        if constexpr (b == 8) {
            x[r] = __builtin_shufflevector(p, q, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
            x[r + b] = __builtin_shufflevector(p, q, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
        } else if constexpr (b == 4) {
            x[r] = __builtin_shufflevector(p, q, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
            x[r + b] = __builtin_shufflevector(p, q, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
        } else if constexpr (b == 2) {
            x[r] = __builtin_shufflevector(p, q, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
            x[r + b] = __builtin_shufflevector(p, q, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
        } else {
            x[r] = __builtin_shufflevector(p, q, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14, 30);
            x[r + b] = __builtin_shufflevector(p, q, 1, 17, 3, 19, 5, 21, 7, 23, 9, 25, 11, 27, 13, 29, 15, 31);
        }
    }
}

// Transposes one 16 x 16 plane from `in` (rows) to `out` (columns).
__attribute__((target("avx512f"))) inline void transpose16(const float* in, float* out) {
    v16 x[16];
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) x[r] = load16(in + r * 16);
    swap_blocks<8>(x);
    swap_blocks<4>(x);
    swap_blocks<2>(x);
    swap_blocks<1>(x);
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) store16(out + r * 16, x[r]);
}

// The same sums as pass_generic with sixteen lanes: the transpose product
// from the rows of a tile (lanes are columns), then the product from its
// columns (lanes are rows), each lane one output with its own sequential sum.
// The rows are read from the tile where it lies, the columns from a
// transposed copy on the stack; both stay in the first-level cache.
__attribute__((target("avx512f"))) void pass_avx512(const PassArgs& a) {
    static_assert(T_ == 16, "one row of a tile per vector");
    constexpr int maxs = 64;
    v16 acc_r[maxs], acc_i[maxs];
    alignas(64) float col[2 * P_];
    for (int I = 0; I < a.tiles; ++I) {
        for (int s = 0; s < a.count; ++s) acc_r[s] = acc_i[s] = bcast16(0.0f);
        for (int J = 0; J < a.tiles; ++J) {
            const float* t = a.m->tile(I, J);
            prefetch_tile(t + ahead_);
            for (int s = 0; s < a.count; ++s) {
                if (!a.want_z[s]) continue;
                const cf* v = a.v[s] + I * T_;
                v16 zr = load16(a.zr[s] + J * T_), zi = load16(a.zi[s] + J * T_);
#pragma GCC unroll 16
                for (int r = 0; r < 16; ++r) {
                    const v16 gr = load16(t + r * T_), gi = load16(t + P_ + r * T_);
                    const v16 xr = bcast16(v[r].real()), xi = bcast16(v[r].imag());
                    const v16 pr = gr * xr - gi * xi;
                    const v16 pi = gr * xi + gi * xr;
                    zr = zr + pr;
                    zi = zi + pi;
                }
                store16(a.zr[s] + J * T_, zr);
                store16(a.zi[s] + J * T_, zi);
            }
            transpose16(t, col);
            transpose16(t + P_, col + P_);
            for (int s = 0; s < a.count; ++s) {
                const cf* u = a.u[s] + J * T_;
                v16 wr = acc_r[s], wi = acc_i[s];
#pragma GCC unroll 16
                for (int c = 0; c < 16; ++c) {
                    const v16 gr = load16(col + c * T_), gi = load16(col + P_ + c * T_);
                    const v16 ur = bcast16(u[c].real()), ui = bcast16(u[c].imag());
                    const v16 pr = gr * ur - gi * ui;
                    const v16 pi = gr * ui + gi * ur;
                    wr = wr + pr;
                    wi = wi + pi;
                }
                acc_r[s] = wr;
                acc_i[s] = wi;
            }
        }
        for (int s = 0; s < a.count; ++s) {
            store16(a.wr[s] + I * T_, acc_r[s]);
            store16(a.wi[s] + I * T_, acc_i[s]);
        }
    }
}
#endif

void joint_pass(const PassArgs& a, JointPass kind) {
#ifdef VIZOZ_HAVE_AVX2_PASS
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fits = a.count <= 64;
    if (fits && (kind == JointPass::avx512 || (kind == JointPass::automatic && avx512))) {
        pass_avx512(a);
        return;
    }
    if (fits && (kind == JointPass::avx2 || (kind == JointPass::automatic && avx2))) {
        pass_avx2(a);
        return;
    }
#endif
    pass_generic(a);
}

bool has_nan(int n, const float* x) {
    bool bad = false;
    for (int i = 0; i < n; ++i) bad |= x[i] != x[i];
    return bad;
}

// ---------------------------------------------------------------------------
// One starting state, step by step: `start` makes steps 1 to 5, then each
// call of `advance` takes the product w = GT u (and z = transpose(GT) v for
// the same vectors) and makes the rest of a step up to the next product.

struct State {
    int ist = 0;
    cf *u, *up, *v, *vp, *w, *z;
    cf *A, *B, *B2;
    std::ostream* out = nullptr;
    bool print = false;
    int n = 1;
    bool have = false, stale = false, first = true, z_ready = false;
    HayxanResult* result = nullptr;
};

constexpr float inf_ = std::numeric_limits<float>::infinity();

void finish(State& s, int n, bool exhausted) {
    HayxanResult& r = *s.result;
    if (exhausted && !s.stale) r.errest = 0.0f;
    if (!s.have) {
        textio::write_free(*s.out, {" **** HAYXAN: NO FINITE APPROXIMANT FOR ROW " + std::to_string(s.ist) +
                                        ", RESULT SET TO 0 ****"});
        r.ginv = cf(0.0f, 0.0f);
        r.errest = inf_;
    } else if (!std::isfinite(r.ginv.real()) || !std::isfinite(r.ginv.imag())) {
        textio::write_free(*s.out,
                           {" **** HAYXAN: RESULT FOR ROW " + std::to_string(s.ist) + " IS NOT A FINITE NUMBER ****"});
    }
    r.nit = n;
}

// Steps 1 to 5; false when the recursion ended there. Vector entries from N
// to npad are set to zero for the joint pass.
bool start(State& s, const MatrixArea& m, int N, int npad) {
    HayxanResult& r = *s.result;
    const int ist = s.ist;
    cf* A = s.A;
    s.have = false;
    s.stale = false;
    s.first = true;
    s.z_ready = false;
    r.errest = inf_;
    r.ginv = cf(0.0f, 0.0f);

    for (int i = 0; i < npad; ++i) {
        s.up[i] = cf(0.0f, 0.0f);
        s.vp[i] = cf(0.0f, 0.0f);
        s.u[i] = cf(0.0f, 0.0f);
        s.v[i] = cf(0.0f, 0.0f);
    }
    s.up[ist - 1] = cf(1.0f, 0.0f);
    s.vp[ist - 1] = cf(1.0f, 0.0f);
    s.n = 1;
    A[1] = m.gt(ist, ist);
    if (is_zero(A[1])) {
        report_zero_denominator(*s.out, 1, ist, s.have);
        s.stale = true;
    } else {
        r.ginv = cf(1.0f, 0.0f) / A[1];
        s.have = true;
    }
    if (s.print) print_a(*s.out, 1, A[1], r.ginv);

    // Step 3: column and row of ist, without the diagonal.
    for (int i = 1; i <= N; ++i) {
        s.u[i - 1] = m.gt(i, ist);
        s.v[i - 1] = m.gt(ist, i);
    }
    s.u[ist - 1] = cf(0.0f, 0.0f);
    s.v[ist - 1] = cf(0.0f, 0.0f);

    // Step 4: B(1)^2 over the positions listed for row ist.
    const int* list = m.nzrow_list(ist);
    const int count = list[0];
    cf b2(0.0f, 0.0f);
    for (int k = 1; k <= count; ++k) {
        const int j = list[k] - 1;
        b2 += s.u[j] * s.v[j];
    }
    s.B2[1] = b2;
    if (is_zero(s.B2[1])) {
        finish(s, 1, true);
        return false;
    }

    // Step 5: normalise.
    s.B[1] = std::sqrt(s.B2[1]);
    if (s.print) print_b(*s.out, 1, s.B[1]);
    for (int k = 1; k <= count; ++k) {
        const int j = list[k] - 1;
        s.u[j] = s.u[j] / s.B[1];
        s.v[j] = s.v[j] / s.B[1];
    }
    return true;
}

// Whether the recursion can go on after the coming product, so that the
// transpose product of the same pass will be used.
bool needs_z(const State& s, int nitmax) { return (s.first ? 2 : s.n + 1) < nitmax; }

// With w = GT u in place (and z = transpose(GT) v when z_ready): steps 6-7
// or 9.5-9.8, the test of step 8, and steps 9.1-9.4. True when another
// product is needed. `transpose` computes z when it is not ready.
template <class Transpose>
bool advance(State& s, int N, int nitmin, int nitmax, float EPS, Transpose&& transpose) {
    HayxanResult& r = *s.result;
    cf* A = s.A;
    cf* B = s.B;
    cf* B2 = s.B2;
    cf* u = s.u;
    cf* up = s.up;
    cf* v = s.v;
    cf* vp = s.vp;
    const cf* w = s.w;
    const cf* z = s.z;
    int n = s.n;
    if (s.first) {
        // Steps 6 and 7: A(2) and the second approximant.
        s.first = false;
        A[2] = pairing(N, v, w);
        n = 2;
        const cf previous = r.ginv;
        const bool had = s.have;
        cf denominator(0.0f, 0.0f);
        bool defined = !is_zero(A[2]);
        if (defined) {
            denominator = A[1] - B2[1] / A[2];
            defined = !is_zero(denominator);
        }
        if (defined) {
            r.ginv = cf(1.0f, 0.0f) / denominator;
            s.have = true;
            s.stale = false;
            if (had) r.errest = std::abs(previous - r.ginv);
        } else {
            report_zero_denominator(*s.out, 2, s.ist, s.have);
            s.stale = true;
        }
        if (s.print) print_a(*s.out, 2, A[2], r.ginv);
    } else {
        // 9.5: A(n+1).
        A[n + 1] = pairing(N, v, w);

        // 9.6: the continued fraction from the bottom.
        const cf previous = r.ginv;
        const bool had = s.have;
        bool defined = !is_zero(A[n + 1]);
        cf g(0.0f, 0.0f);
        if (defined) {
            g = cf(1.0f, 0.0f) / A[n + 1];
            for (int k = n; k >= 1; --k) {
                const cf denominator = A[k] - B2[k] * g;
                if (is_zero(denominator)) {
                    defined = false;
                    break;
                }
                g = cf(1.0f, 0.0f) / denominator;
            }
        }

        // 9.7 and 9.8.
        n = n + 1;
        if (defined) {
            r.ginv = g;
            s.have = true;
            s.stale = false;
        } else {
            report_zero_denominator(*s.out, n, s.ist, s.have);
            s.stale = true;
        }
        if (s.print) print_a(*s.out, n, A[n], r.ginv);
        if (defined && had) r.errest = std::abs(previous - r.ginv);
    }
    s.n = n;

    // Step 8. A change that is not a number never counts as converged.
    if (!(n < nitmax && (!(r.errest < EPS) || n < nitmin))) {
        finish(s, n, false);
        return false;
    }

    // 9.1 and 9.2: three-term recurrence on both sides.
    if (!s.z_ready) transpose();
    s.z_ready = false;
    const cf an = A[n];
    const cf bp = B[n - 1];
    cf sum(0.0f, 0.0f);
    for (int i = 0; i < N; ++i) {
        const cf un = w[i] - an * u[i] - bp * up[i];
        up[i] = u[i];
        u[i] = un;
        const cf vn = z[i] - an * v[i] - bp * vp[i];
        vp[i] = v[i];
        v[i] = vn;
        sum += un * vn;
    }
    B2[n] = sum;

    // 9.3: exhausted space.
    if (is_zero(B2[n])) {
        finish(s, n, true);
        return false;
    }

    // 9.4: normalise.
    B[n] = std::sqrt(B2[n]);
    if (s.print) print_b(*s.out, n, B[n]);
    const cf bn = B[n];
    for (int i = 0; i < N; ++i) {
        u[i] = u[i] / bn;
        v[i] = v[i] / bn;
    }
    return true;
}

}  // namespace

bool joint_pass_available(JointPass kind) {
    switch (kind) {
        case JointPass::automatic:
        case JointPass::generic:
            return true;
#ifdef VIZOZ_HAVE_AVX2_PASS
        case JointPass::avx2:
            return __builtin_cpu_supports("avx2");
        case JointPass::avx512:
            return __builtin_cpu_supports("avx512f");
#else
        case JointPass::avx2:
        case JointPass::avx512:
            return false;
#endif
    }
    return false;
}

Hayxan::Hayxan(int dimension, int nitmax, int states) { reserve(dimension, nitmax, states); }

void Hayxan::set_joint_pass(JointPass kind) {
    if (!joint_pass_available(kind)) throw std::invalid_argument("hayxan: this processor cannot run that joint pass");
    pass_ = kind;
}

void Hayxan::reserve(int dimension, int nitmax, int states) {
    const int d = MatrixArea::padded(std::max(dimension, 1));
    const int c = std::max(nitmax, 2) + 1;
    const int s = std::max(states, 1);
    if (d > dim_ || c > nit_ || s > states_) {
        dim_ = std::max(d, dim_);
        nit_ = std::max(c, nit_);
        states_ = std::max(s, states_);
        vec_.assign(static_cast<std::size_t>(dim_) * 6 * static_cast<std::size_t>(states_), cf{});
        plane_.assign(static_cast<std::size_t>(dim_) * 4 * static_cast<std::size_t>(states_), 0.0f);
        coef_.assign(static_cast<std::size_t>(nit_) * 3 * static_cast<std::size_t>(states_), cf{});
        logs_.resize(static_cast<std::size_t>(states_));
    }
}

namespace {

// Points state s's vectors and coefficients into the workspace.
template <class Vec, class Coef>
void attach(State& st, Vec& vec, Coef& coef, int dim, int nit, int s) {
    cf* base = vec.data() + static_cast<std::size_t>(dim) * 6 * static_cast<std::size_t>(s);
    const auto d = static_cast<std::size_t>(dim);
    st.u = base;
    st.up = base + d;
    st.v = base + 2 * d;
    st.vp = base + 3 * d;
    st.w = base + 4 * d;
    st.z = base + 5 * d;
    cf* c = coef.data() + static_cast<std::size_t>(nit) * 3 * static_cast<std::size_t>(s);
    st.A = c;
    st.B = c + nit;
    st.B2 = c + 2 * nit;
}

void check_arguments(const MatrixArea& m, int nmat, int ist, int nitmax) {
    if (nmat < 1 || nmat > m.dimension()) throw std::invalid_argument("hayxan: nmat outside 1..dimension");
    if (ist < 1 || ist > nmat) throw std::invalid_argument("hayxan: ist outside 1..nmat");
    if (nitmax < 2) throw std::invalid_argument("hayxan: nitmax below 2");
}

}  // namespace

void Hayxan::solve(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit, cf& ginv,
                   float& errest, int IOUT, std::ostream& out) {
    check_arguments(m, nmat, ist, nitmax);
    reserve(nmat, nitmax, 1);
    HayxanResult result;
    State s;
    attach(s, vec_, coef_, dim_, nit_, 0);
    s.ist = ist;
    s.out = &out;
    s.print = IOUT > 2;
    s.result = &result;
    const int N = nmat;
    if (start(s, m, N, N)) {
        do {
            product(m, N, s.u, s.w);
            ++passes_;
        } while (advance(s, N, nitmin, nitmax, EPS, [&] {
            product_transpose(m, N, s.v, s.z);
            ++passes_;
        }));
    }
    nit = result.nit;
    ginv = result.ginv;
    errest = result.errest;
}

void Hayxan::solve_together(const MatrixArea& m, int nmat, std::span<const int> ist, int nitmin, int nitmax, float EPS,
                            std::span<HayxanResult> result, int IOUT) {
    const int count = static_cast<int>(ist.size());
    if (result.size() < ist.size()) throw std::invalid_argument("hayxan: fewer results than starting states");
    for (int i : ist) check_arguments(m, nmat, i, nitmax);
    if (MatrixArea::padded(nmat) > m.tiles() * MatrixArea::TILE_)
        throw std::invalid_argument("hayxan: padded dimension above the area");
    reserve(nmat, nitmax, count);
    const int N = nmat;
    const int npad = MatrixArea::padded(N);

    // No allocation from here on: fixed-size tables of the active states.
    constexpr int maxs = 64;
    if (count > maxs) throw std::invalid_argument("hayxan: more than 64 starting states together");
    State st[maxs];
    bool running[maxs];
    for (int s = 0; s < count; ++s) {
        std::ostringstream& log = logs_[static_cast<std::size_t>(s)];
        log.str("");
        log.clear();
        attach(st[s], vec_, coef_, dim_, nit_, s);
        st[s].ist = ist[static_cast<std::size_t>(s)];
        st[s].out = &log;
        st[s].print = IOUT > 2;
        st[s].result = &result[static_cast<std::size_t>(s)];
        running[s] = start(st[s], m, N, npad);
    }

    const cf* u[maxs];
    const cf* v[maxs];
    float* wr[maxs];
    float* wi[maxs];
    float* zr[maxs];
    float* zi[maxs];
    bool want_z[maxs];
    int which[maxs];
    for (;;) {
        int active = 0;
        for (int s = 0; s < count; ++s) {
            if (!running[s]) continue;
            float* planes = plane_.data() + static_cast<std::size_t>(dim_) * 4 * static_cast<std::size_t>(s);
            which[active] = s;
            u[active] = st[s].u;
            v[active] = st[s].v;
            wr[active] = planes;
            wi[active] = planes + dim_;
            zr[active] = planes + 2 * dim_;
            zi[active] = planes + 3 * dim_;
            want_z[active] = needs_z(st[s], nitmax);
            if (want_z[active]) {
                std::fill_n(zr[active], npad, 0.0f);
                std::fill_n(zi[active], npad, 0.0f);
            }
            ++active;
        }
        if (active == 0) break;
        joint_pass(PassArgs{&m, npad / MatrixArea::TILE_, active, u, v, wr, wi, zr, zi, want_z}, pass_);
        ++passes_;
        for (int a = 0; a < active; ++a) {
            State& s = st[which[a]];
            const bool bad = has_nan(N, wr[a]) || has_nan(N, wi[a]) ||
                             (want_z[a] && (has_nan(N, zr[a]) || has_nan(N, zi[a])));
            if (bad) {
                // Not a number somewhere: the products over the lists, term by
                // term as the one-state solver makes them.
                product(m, N, s.u, s.w);
                if (want_z[a]) product_transpose(m, N, s.v, s.z);
            } else {
                for (int i = 0; i < N; ++i) s.w[i] = cf(wr[a][i], wi[a][i]);
                if (want_z[a])
                    for (int i = 0; i < N; ++i) s.z[i] = cf(zr[a][i], zi[a][i]);
            }
            s.z_ready = want_z[a];
            running[which[a]] = advance(s, N, nitmin, nitmax, EPS, [&] { product_transpose(m, N, s.v, s.z); });
        }
    }
}

void hayxan(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float EPS, int& nit,
            std::complex<float>& ginv, float& errest, int IOUT, std::ostream& out) {
    // One workspace for the whole run, grown to the largest dimension met.
    static Hayxan workspace(1, 20);
    workspace.solve(m, nmat, ist, nitmin, nitmax, EPS, nit, ginv, errest, IOUT, out);
}

}  // namespace vizoz
