// Kernels of the joint pass (see joint_pass.hpp): the generic loop and the
// 8- and 16-lane versions, each lane one output with its own sequential sum.
#include "vizoz/recursion/joint_pass.hpp"

#include <cstddef>
#include <cstring>

namespace vizoz {

namespace detail {

namespace {

using cf = std::complex<float>;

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

}  // namespace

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

}  // namespace detail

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

}  // namespace vizoz
