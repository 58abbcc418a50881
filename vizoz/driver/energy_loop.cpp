// The energy loop: for every energy point, assemble the multiple-scattering
// matrix of the cluster once, get the diagonal elements of its inverse at the
// absorber's starting states of every final-state channel, and form the
// signals. Points are computed concurrently by worker threads; the log and
// the channel plot file are written in the order of a one-thread loop over
// channels outside and points inside: a point's lines wait until every
// earlier point is written, channel 2's lines until channel 1's sweep is.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <span>
#include <string>

#include "numerics/parallel_for.hpp"
#include "textio/writer.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/threads.hpp"
#include "vizoz/plots/output_file.hpp"

namespace vizoz {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_since(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / static_cast<double>(CLOCKS_PER_SEC);
}

bool nonzero(float re, float im) { return re != 0.0f || im != 0.0f; }

// One row segment of a pair block, in planes:
//   out(x) = (s(x) g(x)) t(x),  s(x) = sign[x] * flip (or 1 without signs),
// each product formed as the library's complex product forms it when the
// result is a number: (gr tr - gi ti, gr ti + gi tr). Where both parts come
// out NaN the library takes another path for infinite factors, so those
// entries are formed again with std::complex.
// True when some result has both parts NaN.
bool plain_products(const float* gr, const float* gi, const float* sign, float flip, const float* tr, const float* ti,
                    float* outr, float* outi, int x0, int n) {
    bool nan = false;
    for (int x = x0; x < n; ++x) {
        const float s = sign ? sign[x] * flip : 1.0f;
        const float ar = s * gr[x], ai = s * gi[x];
        outr[x] = ar * tr[x] - ai * ti[x];
        outi[x] = ar * ti[x] + ai * tr[x];
        nan |= (outr[x] != outr[x]) & (outi[x] != outi[x]);
    }
    return nan;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VIZOZ_HAVE_AVX2_ROWS 1
typedef float v8 __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline v8 load8(const float* p) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((target("avx2"))) bool products_avx2(const float* gr, const float* gi, const float* sign, float flip,
                                                     const float* tr, const float* ti, float* outr, float* outi,
                                                     int n) {
    const v8 f = {flip, flip, flip, flip, flip, flip, flip, flip};
    v8i nan = {0, 0, 0, 0, 0, 0, 0, 0};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        v8 ar = load8(gr + x), ai = load8(gi + x);
        if (sign) {
            const v8 s = load8(sign + x) * f;
            ar = s * ar;
            ai = s * ai;
        }
        const v8 br = load8(tr + x), bi = load8(ti + x);
        const v8 r = ar * br - ai * bi;
        const v8 i = ar * bi + ai * br;
        nan |= (r != r) & (i != i);
        std::memcpy(outr + x, &r, sizeof r);
        std::memcpy(outi + x, &i, sizeof i);
    }
    bool any = false;
    for (int k = 0; k < 8; ++k) any |= nan[k] != 0;
    return plain_products(gr, gi, sign, flip, tr, ti, outr, outi, x, n) || any;
}
#endif

void row_products(const float* gr, const float* gi, const float* sign, float flip, const float* tr, const float* ti,
                  float* outr, float* outi, int n) {
#ifdef VIZOZ_HAVE_AVX2_ROWS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool nan = avx2 ? products_avx2(gr, gi, sign, flip, tr, ti, outr, outi, n)
                          : plain_products(gr, gi, sign, flip, tr, ti, outr, outi, 0, n);
#else
    const bool nan = plain_products(gr, gi, sign, flip, tr, ti, outr, outi, 0, n);
#endif
    if (!nan) return;
    for (int x = 0; x < n; ++x) {
        if (outr[x] == outr[x] || outi[x] == outi[x]) continue;
        const float s = sign ? sign[x] * flip : 1.0f;
        const std::complex<float> v = (s * std::complex<float>(gr[x], gi[x])) * std::complex<float>(tr[x], ti[x]);
        outr[x] = v.real();
        outi[x] = v.imag();
    }
}

}  // namespace

// The matrix GT at point ken: pair blocks from the propagators times the t_l
// of the column's atom; each propagator call gives a block and its mirror.
// Every row segment is written left to right.
void Driver::assemble(Worker& w, int ken, bool new_shape) {
    const Deck& d = deck_;
    const PhaseTables& t = *tables_;
    MatrixArea& m = *w.matrix;
    float* gt = m.data();
    constexpr int tile = MatrixArea::TILE_;
    // Row p from column q on, n entries: formed in one run, then copied into
    // the tiles that hold the row.
    auto row_segment = [&](int p, int q, int n, const float* gr, const float* gi, const float* sign, float flip,
                           const float* tr, const float* ti) {
        float* out_r = w.row_re.data();
        float* out_i = w.row_im.data();
        row_products(gr, gi, sign, flip, tr, ti, out_r, out_i, n);
        for (int x = 0; x < n;) {
            const int col = q + x;
            const int len = std::min(n - x, tile - (col - 1) % tile);
            float* out = gt + m.offset(p, col);
            if (len == tile) {  // a whole row of a tile: a copy of fixed size
                std::memcpy(out, out_r + x, tile * sizeof(float));
                std::memcpy(out + MatrixArea::PLANE_, out_i + x, tile * sizeof(float));
            } else {
                std::memcpy(out, out_r + x, static_cast<std::size_t>(len) * sizeof(float));
                std::memcpy(out + MatrixArea::PLANE_, out_i + x, static_cast<std::size_t>(len) * sizeof(float));
            }
            x += len;
        }
    };

    // t_l of every basis index of every atom type at this point, in planes.
    for (int type = 1; type <= t.nph; ++type) {
        const int n = ndim_of(t.lmxe(type, ken));
        float* tr = w.tl_re.data() + static_cast<std::size_t>(type - 1) * NGG_;
        float* ti = w.tl_im.data() + static_cast<std::size_t>(type - 1) * NGG_;
        for (int a = 0; a < n; ++a) {
            const cf v = t.til(ken, l_of_[static_cast<std::size_t>(a)], type);
            tr[a] = v.real();
            ti[a] = v.imag();
        }
    }

    w.prop_log.str("");
    w.prop_log.clear();
    const cf k = t.ckw[static_cast<std::size_t>(ken - 1)];

    // The thermal damping of bond b at this point, exp(-sigma2 k^2) in
    // bohr units (set_pair_disorder), computed in double.
    const bool damped = !pair_sigma2_.empty();
    const std::complex<double> k2 = std::complex<double>(k) * std::complex<double>(k);
    auto damping = [&](std::size_t b) { return cf(std::exp(-pair_sigma2_[b] * k2)); };
    // Both blocks of the pair (atom i at r0, atom j at c0) from gg (column
    // j at g + j * ld): gg row by row in planes, ggt(a, b) = gg(a, b) for a,
    // b below max(ni, nj), times the bond's damping when there is one; then
    // both blocks are written row by row.
    auto write_pair = [&](const cf* gg, std::size_t ld, int r0, int c0, int ni, int nj, int ti, int tj,
                          std::size_t bond) {
        const float* tli_r = w.tl_re.data() + static_cast<std::size_t>(ti - 1) * NGG_;
        const float* tli_i = w.tl_im.data() + static_cast<std::size_t>(ti - 1) * NGG_;
        const float* tlj_r = w.tl_re.data() + static_cast<std::size_t>(tj - 1) * NGG_;
        const float* tlj_i = w.tl_im.data() + static_cast<std::size_t>(tj - 1) * NGG_;
        const int nd = std::max(ni, nj);
        if (damped) {
            // The complex product written out (the same operations as
            // std::complex's, without its NaN recovery).
            const cf f = damping(bond);
            const float fr = f.real(), fi = f.imag();
            for (int b = 0; b < nd; ++b) {
                const cf* g = gg + static_cast<std::size_t>(b) * ld;
                for (int a = 0; a < nd; ++a) {
                    const float gr = g[a].real(), gi = g[a].imag();
                    w.ggt_re[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = gr * fr - gi * fi;
                    w.ggt_im[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = gr * fi + gi * fr;
                }
            }
        } else {
            for (int b = 0; b < nd; ++b) {
                const cf* g = gg + static_cast<std::size_t>(b) * ld;
                for (int a = 0; a < nd; ++a) {
                    w.ggt_re[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = g[a].real();
                    w.ggt_im[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = g[a].imag();
                }
            }
        }
        // GT(r0+a, c0+b) = gg(a, b) t_l'(atom j).
        for (int a = 1; a <= ni; ++a) {
            const std::size_t g = static_cast<std::size_t>(a - 1) * NGG_;
            row_segment(r0 + a, c0 + 1, nj, w.ggt_re.data() + g, w.ggt_im.data() + g, nullptr, 1.0f, tlj_r, tlj_i);
        }
        // GT(c0+b, r0+a) = (-1)^(l+l') gg(b, a) t_l(atom i).
        for (int b = 1; b <= nj; ++b) {
            const std::size_t g = static_cast<std::size_t>(b - 1) * NGG_;
            const float flip = sign_[static_cast<std::size_t>(b - 1)];
            row_segment(c0 + b, r0 + 1, ni, w.ggt_re.data() + g, w.ggt_im.data() + g, sign_.data(), flip, tli_r,
                        tli_i);
        }
    };

    // Bonds of general azimuth wait in a batch of the same cut-off and are
    // computed side by side. The batch is emptied before any other
    // propagator call, so that the propagators' lines keep their order.
    struct Waiting {
        int r0, c0, ni, nj, ti, tj;
        std::size_t bond;
    };
    std::array<Waiting, Prop3::BATCH_> waiting;
    int nwait = 0, wait_lmax = -1;
    auto flush = [&] {
        if (nwait == 0) return;
        const int nd = ndim_of(wait_lmax);
        std::array<float, Prop3::BATCH_> r, phi;
        std::array<std::span<const float>, Prop3::BATCH_> y;
        std::array<std::span<cf>, Prop3::BATCH_> g;
        const std::size_t block = static_cast<std::size_t>(nd) * static_cast<std::size_t>(nd);
        for (int b = 0; b < nwait; ++b) {
            const Waiting& bw = waiting[static_cast<std::size_t>(b)];
            r[static_cast<std::size_t>(b)] = r_[bw.bond];
            phi[static_cast<std::size_t>(b)] = phi_[bw.bond];
            y[static_cast<std::size_t>(b)] = std::span<const float>(ylm_column(static_cast<int>(bw.bond)), NYLM_);
            g[static_cast<std::size_t>(b)] =
                std::span<cf>(w.gg_batch.data() + static_cast<std::size_t>(b) * block, block);
        }
        w.prop3.batch(nwait, nd, wait_lmax, d.Mmax, k, r.data(), y.data(), phi.data(), g.data(), w.prop_log);
        for (int b = 0; b < nwait; ++b) {
            const Waiting& bw = waiting[static_cast<std::size_t>(b)];
            write_pair(g[static_cast<std::size_t>(b)].data(), static_cast<std::size_t>(nd), bw.r0, bw.c0, bw.ni, bw.nj,
                       bw.ti, bw.tj, bw.bond);
        }
        nwait = 0;
    };

    int pc = 0;
    int r0 = 0;
    for (int i = 1; i <= d.nat; ++i) {
        const int li = cutoff(i, ken);
        const int ni = ndim_of(li);
        const int ti = d.iph[static_cast<std::size_t>(i - 1)];
        if (new_shape) {
            // The diagonal block: zero off its diagonal.
            for (int a = 1; a <= ni; ++a)
                for (int b = 1; b <= ni; ++b)
                    if (b != a) m.set_gt(r0 + a, r0 + b, cf(0.0f, 0.0f));
        }
        int c0 = r0 + ni;
        for (int j = i + 1; j <= d.nat; ++j) {
            const int lj = cutoff(j, ken);
            const int nj = ndim_of(lj);
            const int tj = d.iph[static_cast<std::size_t>(j - 1)];
            w.lbond = std::max(li, lj);
            ++pc;
            const auto bond = static_cast<std::size_t>(pc - 1);
            if (pc > 1 && phi_[bond] != 0.0f) {
                if (nwait == Prop3::BATCH_ || (nwait > 0 && wait_lmax != w.lbond)) flush();
                waiting[static_cast<std::size_t>(nwait++)] = Waiting{r0, c0, ni, nj, ti, tj, bond};
                wait_lmax = w.lbond;
                c0 += nj;
                continue;
            }
            flush();
            if (pc == 1) {
                w.prop1(LMB_, NGG_, w.lbond, d.Mmax, k, r_[0], w.gg, w.prop_log);
            } else {
                const std::span<const float> y(ylm_column(pc - 1), NYLM_);
                w.prop2(LMB_, NGG_, w.lbond, d.Mmax, k, r_[bond], y, w.gg, w.prop_log);
            }
            write_pair(w.gg.data(), NGG_, r0, c0, ni, nj, ti, tj, bond);
            c0 += nj;
        }
        r0 += ni;
    }
    flush();
    w.nmat = r0;
}

// At a shape change: zero the padding rows and columns the solver reads,
// put the diagonal back, rebuild the row lists, see whether their pattern is
// symmetric, and note the pair-block entries that are exactly zero. At other
// points of the same shape those entries are zeroed again, so that every
// entry outside the lists is zero, as the joint solver needs. A worker that
// takes up a shape run after its first point (`adopt`) sets the area up as
// at a shape change but takes the lists of the first point, and zeroes the
// noted entries as at any other point of the run.
void Driver::shape_tables(Worker& w, bool new_shape, const Pattern* adopt) {
    MatrixArea& m = *w.matrix;
    float* gt = m.data();
    constexpr std::size_t im = MatrixArea::PLANE_;
    const int N = w.nmat;
    if (!new_shape) {
        if (w.symmetric)
            for (const std::uint32_t x : w.excluded) gt[x] = gt[x + im] = 0.0f;
        return;
    }
    const int npad = MatrixArea::padded(N);
    for (int p = 1; p <= npad; ++p)
        for (int q = p <= N ? N + 1 : 1; q <= npad; ++q) m.set_gt(p, q, cf(0.0f, 0.0f));
    for (int p = 1; p <= N; ++p) m.set_gt(p, p, cf(1.0f, 0.0f));

    if (adopt != nullptr) {
        const int* from = adopt->lists.data();
        for (int p = 1; p <= N; ++p) {
            const int count = *from;
            std::memcpy(&m.nzrow(p, 0), from, static_cast<std::size_t>(count + 1) * sizeof(int));
            from += count + 1;
        }
        w.excluded = adopt->excluded;
        w.symmetric = adopt->symmetric;
        if (w.symmetric)
            for (const std::uint32_t x : w.excluded) gt[x] = gt[x + im] = 0.0f;
        return;
    }

    w.excluded.clear();
    constexpr int tile = MatrixArea::TILE_;
    const int nt = npad / tile;
    int block_start = 0, block_end = 0, atom = 0;
    for (int p = 0; p < N; ++p) {
        if (p == block_end) {
            ++atom;
            block_start = block_end;
            block_end += ndim_of(w.lmxe_now[static_cast<std::size_t>(atom - 1)]);
        }
        int* list = &m.nzrow(p + 1, 0);
        int count = 0;
        for (int J = 0; J < nt; ++J) {
            // Row p inside tile (p / tile, J): 16 entries in a run.
            const std::size_t x0 = m.offset(p + 1, J * tile + 1);
            const int last = std::min(tile, N - J * tile);
            for (int c = 0; c < last; ++c) {
                const int q = J * tile + c;
                const std::size_t x = x0 + static_cast<std::size_t>(c);
                if (nonzero(gt[x], gt[x + im])) {
                    list[++count] = q + 1;
                } else if (q < block_start || q >= block_end) {
                    w.excluded.push_back(static_cast<std::uint32_t>(x));
                }
            }
        }
        list[0] = count;
    }

    // Symmetry of the pattern, tile against mirrored tile (rows and columns
    // past N are zero in both).
    w.symmetric = true;
    for (int I = 0; I < nt && w.symmetric; ++I)
        for (int J = I; J < nt && w.symmetric; ++J) {
            const float* a = m.tile(I, J);
            const float* b = m.tile(J, I);
            for (int r = 0; r < tile; ++r)
                for (int c = 0; c < tile; ++c) {
                    const std::size_t rc = static_cast<std::size_t>(r * tile + c);
                    const std::size_t cr = static_cast<std::size_t>(c * tile + r);
                    if (nonzero(a[rc], a[rc + im]) != nonzero(b[cr], b[cr + im])) w.symmetric = false;
                }
        }
}

// What the workers of the loop share: the next point to take, the points
// done, and the row lists of the shape runs, all under one mutex.
struct Driver::LoopShared {
    std::mutex mutex;
    std::condition_variable changed;  // a point is done, row lists are published, or the loop stops
    int next = 1;
    bool stop = false;
    std::vector<PointOutput> points;                     // per point, 1-based
    std::vector<char> done;                              // per point, 1-based
    std::vector<std::shared_ptr<const Pattern>> lists;   // per first point of a shape run
    std::vector<char> lists_state;                       // 0 not yet, 1 published, 2 never (the point failed)
};

// Bytes a worker touches at the largest matrix of the run: its tiles, its
// row lists, and a copy of the lists while they are handed to other workers.
std::size_t Driver::worker_bytes() const {
    const auto n = static_cast<std::size_t>(nmat_max_);
    const auto npad = static_cast<std::size_t>(MatrixArea::padded(nmat_max_));
    return npad * npad * 2 * sizeof(float) + 2 * n * (n + 1) * sizeof(int);
}

void Driver::prepare_worker(Worker& w) {
    w.prop1 = prop1_;
    w.prop2 = prop2_;
    w.prop3 = prop3_;
    w.matrix = std::make_unique<MatrixArea>(std::max(nmat_max_, 1));  // only the part in use is ever touched
    w.hayxan = Hayxan(nmat_max_, 20, static_cast<int>(ists_.size()));
    w.tl_re.assign(static_cast<std::size_t>(NGG_) * NPH_, 0.0f);
    w.tl_im.assign(static_cast<std::size_t>(NGG_) * NPH_, 0.0f);
    w.ggt_re.assign(static_cast<std::size_t>(NGG_) * NGG_, 0.0f);
    w.ggt_im.assign(static_cast<std::size_t>(NGG_) * NGG_, 0.0f);
    w.row_re.assign(static_cast<std::size_t>(NGG_), 0.0f);
    w.row_im.assign(static_cast<std::size_t>(NGG_), 0.0f);
    const auto nd = static_cast<std::size_t>(ndim_of(lmaxrun_));
    w.gg_batch.assign(static_cast<std::size_t>(Prop3::BATCH_) * nd * nd, cf{});
    w.lmxe_now.assign(static_cast<std::size_t>(deck_.nat), 0);
    w.results.assign(ists_.size(), HayxanResult{});
}

// One energy point on worker w: the matrix, the continued fractions of every
// starting state, the signals, and what each channel prints, into `out`.
// `adopt`: the row lists of the point's shape run when w does not hold them
// and the point is not the first of the run. With `shared`, the first point
// of a shape run of several points publishes its lists there (a run of one
// point has no one to hand them to).
void Driver::compute_point(Worker& w, int ken, const Pattern* adopt, LoopShared* shared, PointOutput& out) {
    const Deck& d = deck_;
    const PhaseTables& t = *tables_;
    MatrixArea& m = *w.matrix;
    const int nch = channels();
    const double point_cpu = thread_cpu_seconds();
    float t0 = static_cast<float>(point_cpu);

    static const textio::Layout point_header(
        "(80('*'),/,                                                 1X,'>>> CALCULATING ENERGY POINT',I5,'    E= ',F10.4,' (Ry)')");
    static const textio::Layout phase_line("(1X,'    PHASE',20I4)");
    static const textio::Layout lmax_line("(1X,'    LMAX ',20I4)");
    static const textio::Layout dimension_line("(1X,'    MATRIX DIMENSION = ',I5)");
    static const textio::Layout inverse_heading(
        "(1X,'    L0   M0         INVERSE                            # OF ITER.    EST. ERROR')");
    static const textio::Layout inverse_line("(1X,I5,I5,3X,2F12.6,3X,I3,3X,E10.4)");
    static const textio::Layout time_line(
        "(1X,' >>>>  ',I3,'   Lm=',I2,'  Mm=',I2,'  Ni=',I2,3X,      F10.2,' msec CPU time ',3X,' Signal= ',F10.6,'  <<<<')");

    for (int ich = 0; ich < 2; ++ich) {
        w.log[ich].str("");
        w.dat[ich].str("");
    }
    // Whatever happens, the point hands over what its channels printed.
    struct HandOver {
        Worker& w;
        PointOutput& out;
        ~HandOver() {
            for (int ich = 0; ich < 2; ++ich) {
                out.log[ich] = w.log[ich].str();
                out.dat[ich] = w.dat[ich].str();
            }
        }
    } hand_over{w, out};
    auto log = [&](int ich) -> std::ostream& { return w.log[ich - 1]; };

    if (d.IOUT > 2) {
        std::vector<textio::Item> types, cutoffs;
        for (int type = 1; type <= t.nph; ++type) {
            types.emplace_back(type);
            cutoffs.emplace_back(t.lmxe(type, ken));
        }
        for (int ich = 1; ich <= nch; ++ich) {
            point_header.write(log(ich), {ken, t.ener[static_cast<std::size_t>(ken - 1)]});
            textio::write_free(log(ich), {"    MAXIMUM ANGULAR MOMENTA FOR THE ATOMS"});
            phase_line.write(log(ich), types);
            lmax_line.write(log(ich), cutoffs);
        }
    }

    const int first = shape_start_[static_cast<std::size_t>(ken)];
    const bool new_shape = w.shape != first;
    for (int i = 1; i <= d.nat; ++i) w.lmxe_now[static_cast<std::size_t>(i - 1)] = cutoff(i, ken);

    const auto assembly_start = std::chrono::steady_clock::now();
    const double assembly_cpu = thread_cpu_seconds();
    if (new_shape) {
        // Rows packed for this dimension: the run touches no more pages
        // than its largest matrix needs. Everything in use is rewritten
        // below (pair blocks, diagonal blocks, diagonal, padding, lists).
        int n = 0;
        for (int i = 1; i <= d.nat; ++i) n += ndim_of(cutoff(i, ken));
        m.set_dimension(n);
        w.shape = 0;
    }
    assemble(w, ken, new_shape);
    shape_tables(w, new_shape, adopt);
    w.shape = first;
    if (shared != nullptr && ken == first && shape_end_[static_cast<std::size_t>(ken)] > ken) {
        // Later points of the run computed by other workers need the lists.
        auto lists = std::make_shared<Pattern>();
        lists->nmat = w.nmat;
        for (int p = 1; p <= w.nmat; ++p) {
            const int* row = m.nzrow_list(p);
            lists->lists.insert(lists->lists.end(), row, row + row[0] + 1);
        }
        lists->excluded = w.excluded;
        lists->symmetric = w.symmetric;
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->lists[static_cast<std::size_t>(ken)] = std::move(lists);
        shared->lists_state[static_cast<std::size_t>(ken)] = 1;
        shared->changed.notify_all();
    }
    w.times.assembly += seconds_since(assembly_start);
    w.times.cpu_assembly += thread_cpu_seconds() - assembly_cpu;
    if (w.prop_log.tellp() > 0) {
        const std::string text = w.prop_log.str();
        for (int ich = 1; ich <= nch; ++ich) log(ich) << text;
    }
    if (d.IOUT > 2) {
        for (int ich = 1; ich <= nch; ++ich) {
            dimension_line.write(log(ich), {w.nmat});
            inverse_heading.write(log(ich), {});
        }
    }

    const auto recursion_start = std::chrono::steady_clock::now();
    const double recursion_cpu = thread_cpu_seconds();
    if (w.symmetric) {
        w.hayxan.solve_together(m, w.nmat, ists_, 2, 20, d.EPS, w.results, d.IOUT);
    }
    for (int ich = 1; ich <= nch; ++ich) {
        std::ostream& o = log(ich);
        cf& sigc = sigc_[index2(ich, ken)];
        sigc = cf(0.0f, 0.0f);
        const int l = lch_[static_cast<std::size_t>(ich - 1)];
        int ni_max = 0;
        for (int s = first_state_[static_cast<std::size_t>(ich - 1)]; s < first_state_[static_cast<std::size_t>(ich)];
             ++s) {
            const auto si = static_cast<std::size_t>(s);
            HayxanResult& r = w.results[si];
            if (w.symmetric) {
                if (w.hayxan.log(s).tellp() > 0) o << w.hayxan.log(s).str();
            } else {
                w.hayxan.solve(m, w.nmat, ists_[si], 2, 20, d.EPS, r.nit, r.ginv, r.errest, d.IOUT, o);
            }
            ni_max = std::max(ni_max, r.nit);
            const int m0 = ists_[si] - l * (l + 1) - 1;
            if (d.IOUT > 2) inverse_line.write(o, {l, m0, r.ginv.real(), r.ginv.imag(), r.nit, r.errest});
            sigc = sigc + weight_[si] * r.ginv;
        }

        const float e = t.ener[static_cast<std::size_t>(ken - 1)];
        float& xk = xk_[static_cast<std::size_t>(ken - 1)];
        xk = e > 0.0f ? std::sqrt(e) / 0.529f : 0.0f;

        const float f = 1.0f / static_cast<float>(2 * l + 1);
        const cf q = (f * t.sig0c(ken, ich)) / t.til(ken, l, d.iph[0]);
        sigc = (sigc - static_cast<float>(2 * l + 1)) * q;
        chi_[index2(ich, ken)] = sigc.imag();
        chiamp_[index2(ich, ken)] = std::abs(sigc);
        if (sigc.real() == 0.0f && sigc.imag() == 0.0f) {
            if (ken == 1) textio::write_free(o, {" ****  WARNING SIGNAL #", ich, "   IS 0.  ****"});
            chipha_[index0(ich, ken)] = 0.0f;
        } else {
            chipha_[index0(ich, ken)] = std::atan2(sigc.imag(), sigc.real());
        }

        // The CPU time of this thread since the point began (channel 1) or
        // since the line of channel 1.
        const auto now = static_cast<float>(thread_cpu_seconds());
        time_line.write(o, {ken, w.lbond, d.Mmax, ni_max, 1000.0f * (now - t0), chi_[index2(ich, ken)]});
        t0 = now;

        const float y = d.ESP == 0.0f ? chi_[index2(ich, ken)] : std::pow(xk, d.ESP) * chi_[index2(ich, ken)];
        // A signal that is itself not a number is reported after the loop.
        if (!std::isfinite(y) && std::isfinite(chi_[index2(ich, ken)])) {
            out.overflow = true;
            break;
        }
        textio::write_free(w.dat[ich - 1], {xk, y});
    }
    w.times.recursion += seconds_since(recursion_start);
    w.times.cpu_recursion += thread_cpu_seconds() - recursion_cpu;
    ++w.times.points;
    out.nmat = w.nmat;
    out.worker = &w;
}

void Driver::energy_loop() {
    const auto loop_start = std::chrono::steady_clock::now();
    const std::clock_t loop_cpu = std::clock();
    const Deck& d = deck_;
    const PhaseTables& t = *tables_;

    // The channel plot file and its header.
    outname_.replace(8, 3, "dat");
    dat_ = open_output(outputs_, outname_, out_);
    textio::write_free(dat_, {"SET FONT DUPLEX"});
    textio::write_free(dat_, {"SET WINDOW X 2 12 Y 2. 8.5"});
    textio::write_free(dat_, {"TITLE 3. 9.4 SIZE 2.5", " ", "\"" + outname_ + "\""});
    textio::write_free(dat_, {"TITLE 6. .7 SIZE 2.5 \"k (A)\""});
    textio::write_free(dat_, {"TITLE .5 4.5 SIZE 2.5 \"C\""});
    textio::write_free(dat_, {"CASE                  \"G\""});
    textio::write_free(dat_, {"SET SYMBOL 2P SIZE 0.8"});

    textio::write_free(out_, {" ANGULAR MOMENTUM OF CORE ELECTRON =", d.lcore});
    textio::write_free(out_, {d.lcore == 0 ? " OLNY THE L+1 CHANNEL EXISTS" : " BOTH THE L-1 AND L+1 CHANNELS EXIST"});

    // Basis order: l of each index and its sign (-1)^l.
    l_of_.clear();
    for (int l = 0; l <= LMB_; ++l)
        for (int mm = -std::min(l, d.Mmax); mm <= std::min(l, d.Mmax); ++mm) l_of_.push_back(l);
    sign_.clear();
    for (const int l : l_of_) sign_.push_back(l % 2 == 0 ? 1.0f : -1.0f);

    // Starting states of the absorber for every channel; without any azimuth
    // m0 and -m0 give the same element.
    const int nch = channels();
    lch_.assign(2, 0);
    first_state_.assign(3, 0);
    weight_.clear();
    ists_.clear();
    for (int ich = 1; ich <= nch; ++ich) {
        const auto c = static_cast<std::size_t>(ich - 1);
        lch_[c] = d.lcore == 0 ? 1 : (ich == 1 ? d.lcore - 1 : d.lcore + 1);
        const int l = lch_[c];
        first_state_[c] = static_cast<int>(ists_.size());
        for (int m0 = azflag_ ? -l : 0; m0 <= l; ++m0) {
            weight_.push_back((azflag_ || m0 == 0) ? 1.0f : 2.0f);
            ists_.push_back(l * (l + 1) + m0 + 1);
        }
    }
    first_state_[static_cast<std::size_t>(nch)] = static_cast<int>(ists_.size());
    later_.str("");
    dat_later_.str("");

    // Shape runs: a point starts one when a cut-off of its atom types
    // differs from the point before.
    const int nen = t.nen;
    shape_start_.assign(static_cast<std::size_t>(nen) + 1, 0);
    for (int ken = 1; ken <= nen; ++ken) {
        bool new_shape = ken == 1;
        for (int type = 1; type <= t.nph && !new_shape; ++type) new_shape = t.lmxe(type, ken) != t.lmxe(type, ken - 1);
        shape_start_[static_cast<std::size_t>(ken)] = new_shape ? ken : shape_start_[static_cast<std::size_t>(ken - 1)];
    }
    shape_end_.assign(static_cast<std::size_t>(nen) + 1, 0);
    for (int ken = 1; ken <= nen; ++ken)
        shape_end_[static_cast<std::size_t>(shape_start_[static_cast<std::size_t>(ken)])] = ken;

    // Workers: as many as asked, no more than points, and no more than the
    // memory available holds. The number never shows in the output; a
    // reduction is said on standard error.
    const int wanted =
        numerics::thread_count(threads_, MAX_THREADS_, threads_wanted(std::getenv("OMP_NUM_THREADS"), affinity_cores()));
    const auto bytes = static_cast<long long>(worker_bytes());
    const long long available = available_memory();
    const int nworkers = worker_count(wanted, nen, bytes, available);
    if (nworkers < std::min(wanted, nen)) {
        std::cerr << "vizoz: " << nworkers << " of " << std::min(wanted, nen)
                  << " threads: the matrix areas of more would not fit in the memory available ("
                  << (available >> 20) << " MiB, " << (bytes >> 20) << " MiB each)\n";
    }
    workers_.clear();
    for (int i = 0; i < nworkers; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        prepare_worker(*workers_.back());
    }

    LoopShared shared;
    shared.points.resize(static_cast<std::size_t>(nen) + 1);
    shared.done.assign(static_cast<std::size_t>(nen) + 1, 0);
    shared.lists.resize(static_cast<std::size_t>(nen) + 1);
    shared.lists_state.assign(static_cast<std::size_t>(nen) + 1, 0);

    // Writes point ken in its place: channel 1 goes out at once, channel 2
    // waits until the end of the loop.
    auto write_point = [&](int ken) {
        PointOutput& p = shared.points[static_cast<std::size_t>(ken)];
        out_ << p.log[0];
        later_ << p.log[1];
        dat_ << p.dat[0];
        dat_later_ << p.dat[1];
        for (int ich = 0; ich < 2; ++ich) {
            std::string().swap(p.log[ich]);
            std::string().swap(p.dat[ich]);
        }
        if (p.error) std::rethrow_exception(p.error);
        if (p.overflow) refuse_k_weight_overflow();
        nmat_ = p.nmat;
        last_worker_ = p.worker;
        if (progress_) progress_(ken, nen);
    };

    if (progress_) progress_(0, nen);
    if (nworkers == 1) {
        Worker& w = *workers_[0];
        for (int ken = 1; ken <= nen; ++ken) {
            PointOutput& p = shared.points[static_cast<std::size_t>(ken)];
            try {
                compute_point(w, ken, nullptr, nullptr, p);
            } catch (...) {
                p.error = std::current_exception();
            }
            write_point(ken);
        }
    } else {
        // Each worker takes the next point not yet taken; the points of a
        // shape run after its first use the first point's row lists, which
        // a worker that does not hold them takes from `shared.lists`.
        auto work = [&](Worker& w) {
            std::unique_lock<std::mutex> lock(shared.mutex);
            while (!shared.stop && shared.next <= nen) {
                const int ken = shared.next++;
                const int first = shape_start_[static_cast<std::size_t>(ken)];
                std::shared_ptr<const Pattern> adopt;
                if (w.shape != first && ken != first) {
                    shared.changed.wait(lock, [&] { return shared.lists_state[static_cast<std::size_t>(first)] != 0; });
                    adopt = shared.lists[static_cast<std::size_t>(first)];
                    if (!adopt) {  // the first point of the run failed: the loop ends there
                        shared.done[static_cast<std::size_t>(ken)] = 1;
                        shared.changed.notify_all();
                        break;
                    }
                }
                lock.unlock();
                PointOutput& p = shared.points[static_cast<std::size_t>(ken)];
                try {
                    compute_point(w, ken, adopt.get(), &shared, p);
                } catch (...) {
                    p.error = std::current_exception();
                }
                adopt.reset();
                lock.lock();
                if (p.error && ken == first && shared.lists_state[static_cast<std::size_t>(ken)] == 0)
                    shared.lists_state[static_cast<std::size_t>(ken)] = 2;
                if (p.error || p.overflow) shared.stop = true;
                shared.done[static_cast<std::size_t>(ken)] = 1;
                shared.changed.notify_all();
            }
        };
        // However the writing ends, the workers are told to stop, then joined
        // (`stop` ends before `threads`).
        numerics::ThreadGroup threads;
        struct Stop {
            LoopShared& shared;
            ~Stop() {
                const std::lock_guard<std::mutex> lock(shared.mutex);
                shared.stop = true;
            }
        } stop{shared};
        threads.start(nworkers, [&](int i) { work(*workers_[static_cast<std::size_t>(i)]); });
        for (int ken = 1; ken <= nen; ++ken) {
            {
                std::unique_lock<std::mutex> lock(shared.mutex);
                shared.changed.wait(lock, [&] { return shared.done[static_cast<std::size_t>(ken)] != 0; });
                // Every point of a run that ends here is done: its lists go.
                const int first = shape_start_[static_cast<std::size_t>(ken)];
                if (shape_end_[static_cast<std::size_t>(first)] == ken)
                    shared.lists[static_cast<std::size_t>(first)].reset();
            }
            write_point(ken);
        }
    }

    for (int ich = 1; ich <= nch; ++ich) {
        if (ich == 2) {
            out_ << later_.str();
            dat_ << dat_later_.str();
            later_.str("");
            dat_later_.str("");
        }
        if (d.lcore > 0) {
            textio::write_free(dat_, {"PLOT"});
            textio::write_free(dat_, {"JOIN"});
            textio::write_free(dat_, {"SET SYMBOL 3P SIZE 0.8"});
        }
    }
    textio::write_free(dat_, {"PLOT"});
    textio::write_free(dat_, {"JOIN"});
    dat_.flush();
    textio::write_free(out_, {" "});
    loop_times_ = LoopTimes{};
    for (const auto& w : workers_) {
        loop_times_.assembly += w->times.assembly;
        loop_times_.recursion += w->times.recursion;
        loop_times_.cpu_assembly += w->times.cpu_assembly;
        loop_times_.cpu_recursion += w->times.cpu_recursion;
        loop_times_.points += w->times.points;
        loop_times_.passes += w->hayxan.passes();
    }
    loop_times_.threads = nworkers;
    loop_times_.loop = seconds_since(loop_start);
    loop_times_.cpu_loop = cpu_since(loop_cpu);
}

}  // namespace vizoz
