// The energy loop: for every energy point, assemble the multiple-scattering
// matrix of the cluster once, get the diagonal elements of its inverse at the
// absorber's starting states of every final-state channel, and form the
// signals. The log and the channel plot file keep the order of a loop over
// channels outside and points inside: channel 2's lines wait in buffers
// until channel 1's sweep is written.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <complex>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "textio/writer.hpp"
#include "vizoz/driver/driver.hpp"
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
void Driver::assemble(int ken, bool new_shape) {
    const Deck& d = deck_;
    const PhaseTables& t = *tables_;
    MatrixArea& m = *matrix_;
    float* gt = m.data();
    constexpr int tile = MatrixArea::TILE_;
    // Row p from column q on, n entries: formed in one run, then copied into
    // the tiles that hold the row.
    auto row_segment = [&](int p, int q, int n, const float* gr, const float* gi, const float* sign, float flip,
                           const float* tr, const float* ti) {
        float* out_r = row_re_.data();
        float* out_i = row_im_.data();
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
        float* tr = tl_re_.data() + static_cast<std::size_t>(type - 1) * NGG_;
        float* ti = tl_im_.data() + static_cast<std::size_t>(type - 1) * NGG_;
        for (int a = 0; a < n; ++a) {
            const cf v = t.til(ken, l_of_[static_cast<std::size_t>(a)], type);
            tr[a] = v.real();
            ti[a] = v.imag();
        }
    }

    prop_log_.str("");
    prop_log_.clear();
    const cf k = t.ckw[static_cast<std::size_t>(ken - 1)];

    // Both blocks of the pair (atom i at r0, atom j at c0) from gg (column
    // j at g + j * ld): gg row by row in planes, ggt(a, b) = gg(a, b) for a,
    // b below max(ni, nj); then both blocks are written row by row.
    auto write_pair = [&](const cf* gg, std::size_t ld, int r0, int c0, int ni, int nj, int ti, int tj) {
        const float* tli_r = tl_re_.data() + static_cast<std::size_t>(ti - 1) * NGG_;
        const float* tli_i = tl_im_.data() + static_cast<std::size_t>(ti - 1) * NGG_;
        const float* tlj_r = tl_re_.data() + static_cast<std::size_t>(tj - 1) * NGG_;
        const float* tlj_i = tl_im_.data() + static_cast<std::size_t>(tj - 1) * NGG_;
        const int nd = std::max(ni, nj);
        for (int b = 0; b < nd; ++b) {
            const cf* g = gg + static_cast<std::size_t>(b) * ld;
            for (int a = 0; a < nd; ++a) {
                ggt_re_[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = g[a].real();
                ggt_im_[static_cast<std::size_t>(a) * NGG_ + static_cast<std::size_t>(b)] = g[a].imag();
            }
        }
        // GT(r0+a, c0+b) = gg(a, b) t_l'(atom j).
        for (int a = 1; a <= ni; ++a) {
            const std::size_t g = static_cast<std::size_t>(a - 1) * NGG_;
            row_segment(r0 + a, c0 + 1, nj, ggt_re_.data() + g, ggt_im_.data() + g, nullptr, 1.0f, tlj_r, tlj_i);
        }
        // GT(c0+b, r0+a) = (-1)^(l+l') gg(b, a) t_l(atom i).
        for (int b = 1; b <= nj; ++b) {
            const std::size_t g = static_cast<std::size_t>(b - 1) * NGG_;
            const float flip = sign_[static_cast<std::size_t>(b - 1)];
            row_segment(c0 + b, r0 + 1, ni, ggt_re_.data() + g, ggt_im_.data() + g, sign_.data(), flip, tli_r,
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
            const Waiting& w = waiting[static_cast<std::size_t>(b)];
            r[static_cast<std::size_t>(b)] = r_[w.bond];
            phi[static_cast<std::size_t>(b)] = phi_[w.bond];
            y[static_cast<std::size_t>(b)] = std::span<const float>(ylm_column(static_cast<int>(w.bond)), NYLM_);
            g[static_cast<std::size_t>(b)] =
                std::span<cf>(gg_batch_.data() + static_cast<std::size_t>(b) * block, block);
        }
        prop3_.batch(nwait, nd, wait_lmax, d.Mmax, k, r.data(), y.data(), phi.data(), g.data(), prop_log_);
        for (int b = 0; b < nwait; ++b) {
            const Waiting& w = waiting[static_cast<std::size_t>(b)];
            write_pair(g[static_cast<std::size_t>(b)].data(), static_cast<std::size_t>(nd), w.r0, w.c0, w.ni, w.nj,
                       w.ti, w.tj);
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
            lbond_ = std::max(li, lj);
            ++pc;
            const auto bond = static_cast<std::size_t>(pc - 1);
            if (pc > 1 && phi_[bond] != 0.0f) {
                if (nwait == Prop3::BATCH_ || (nwait > 0 && wait_lmax != lbond_)) flush();
                waiting[static_cast<std::size_t>(nwait++)] = Waiting{r0, c0, ni, nj, ti, tj, bond};
                wait_lmax = lbond_;
                c0 += nj;
                continue;
            }
            flush();
            if (pc == 1) {
                prop1_(LMB_, NGG_, lbond_, d.Mmax, k, r_[0], gg_, prop_log_);
            } else {
                const std::span<const float> y(ylm_column(pc - 1), NYLM_);
                prop2_(LMB_, NGG_, lbond_, d.Mmax, k, r_[bond], y, gg_, prop_log_);
            }
            write_pair(gg_.data(), NGG_, r0, c0, ni, nj, ti, tj);
            c0 += nj;
        }
        r0 += ni;
    }
    flush();
    nmat_ = r0;
}

// At a shape change: zero the padding rows and columns the solver reads,
// put the diagonal back, rebuild the row lists, see whether their pattern is
// symmetric, and note the pair-block entries that are exactly zero. At other
// points of the same shape those entries are zeroed again, so that every
// entry outside the lists is zero, as the joint solver needs.
void Driver::shape_tables(bool new_shape) {
    MatrixArea& m = *matrix_;
    float* gt = m.data();
    constexpr std::size_t im = MatrixArea::PLANE_;
    const int N = nmat_;
    if (!new_shape) {
        if (symmetric_)
            for (const std::uint32_t x : excluded_) gt[x] = gt[x + im] = 0.0f;
        return;
    }
    const int npad = MatrixArea::padded(N);
    for (int p = 1; p <= npad; ++p)
        for (int q = p <= N ? N + 1 : 1; q <= npad; ++q) m.set_gt(p, q, cf(0.0f, 0.0f));
    for (int p = 1; p <= N; ++p) m.set_gt(p, p, cf(1.0f, 0.0f));

    excluded_.clear();
    constexpr int tile = MatrixArea::TILE_;
    const int nt = npad / tile;
    int block_start = 0, block_end = 0, atom = 0;
    for (int p = 0; p < N; ++p) {
        if (p == block_end) {
            ++atom;
            block_start = block_end;
            block_end += ndim_of(lmxe_now_[static_cast<std::size_t>(atom - 1)]);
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
                    excluded_.push_back(static_cast<std::uint32_t>(x));
                }
            }
        }
        list[0] = count;
    }

    // Symmetry of the pattern, tile against mirrored tile (rows and columns
    // past N are zero in both).
    symmetric_ = true;
    for (int I = 0; I < nt && symmetric_; ++I)
        for (int J = I; J < nt && symmetric_; ++J) {
            const float* a = m.tile(I, J);
            const float* b = m.tile(J, I);
            for (int r = 0; r < tile; ++r)
                for (int c = 0; c < tile; ++c) {
                    const std::size_t rc = static_cast<std::size_t>(r * tile + c);
                    const std::size_t cr = static_cast<std::size_t>(c * tile + r);
                    if (nonzero(a[rc], a[rc + im]) != nonzero(b[cr], b[cr + im])) symmetric_ = false;
                }
        }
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

    MatrixArea& m = *matrix_;

    textio::write_free(out_, {" ANGULAR MOMENTUM OF CORE ELECTRON =", d.lcore});
    textio::write_free(out_, {d.lcore == 0 ? " OLNY THE L+1 CHANNEL EXISTS" : " BOTH THE L-1 AND L+1 CHANNELS EXIST"});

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

    // Basis order: l of each index; t_l per index and type (filled per point).
    l_of_.clear();
    for (int l = 0; l <= LMB_; ++l)
        for (int mm = -std::min(l, d.Mmax); mm <= std::min(l, d.Mmax); ++mm) l_of_.push_back(l);
    sign_.clear();
    for (const int l : l_of_) sign_.push_back(l % 2 == 0 ? 1.0f : -1.0f);
    tl_re_.assign(static_cast<std::size_t>(NGG_) * NPH_, 0.0f);
    tl_im_.assign(static_cast<std::size_t>(NGG_) * NPH_, 0.0f);
    ggt_re_.assign(static_cast<std::size_t>(NGG_) * NGG_, 0.0f);
    row_re_.assign(static_cast<std::size_t>(NGG_), 0.0f);
    row_im_.assign(static_cast<std::size_t>(NGG_), 0.0f);
    {
        const auto nd = static_cast<std::size_t>(ndim_of(lmaxrun_));
        gg_batch_.assign(static_cast<std::size_t>(Prop3::BATCH_) * nd * nd, cf{});
    }
    ggt_im_.assign(static_cast<std::size_t>(NGG_) * NGG_, 0.0f);
    lmxe_now_.assign(static_cast<std::size_t>(d.nat), 0);

    // Starting states of the absorber for every channel; without any azimuth
    // m0 and -m0 give the same element.
    const int nch = channels();
    int lch[2] = {0, 0}, first_state[3] = {0, 0, 0};
    std::vector<float> weight;
    ists_.clear();
    for (int ich = 1; ich <= nch; ++ich) {
        lch[ich - 1] = d.lcore == 0 ? 1 : (ich == 1 ? d.lcore - 1 : d.lcore + 1);
        const int l = lch[ich - 1];
        first_state[ich - 1] = static_cast<int>(ists_.size());
        for (int m0 = azflag_ ? -l : 0; m0 <= l; ++m0) {
            weight.push_back((azflag_ || m0 == 0) ? 1.0f : 2.0f);
            ists_.push_back(l * (l + 1) + m0 + 1);
        }
    }
    first_state[nch] = static_cast<int>(ists_.size());
    results_.assign(ists_.size(), HayxanResult{});
    hayxan_ = Hayxan(nmat_max_, 20, static_cast<int>(ists_.size()));
    later_.str("");
    dat_later_.str("");

    std::vector<textio::Item> types, cutoffs;
    for (int ken = 1; ken <= t.nen; ++ken) {
        auto log = [&](int ich) -> std::ostream& { return ich == 1 ? out_ : later_; };
        if (d.IOUT > 2) {
            types.clear();
            cutoffs.clear();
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

        bool new_shape = ken == 1;
        for (int type = 1; type <= t.nph && !new_shape; ++type) {
            new_shape = t.lmxe(type, ken) != t.lmxe(type, ken - 1);
        }
        for (int i = 1; i <= d.nat; ++i) lmxe_now_[static_cast<std::size_t>(i - 1)] = cutoff(i, ken);

        const auto assembly_start = std::chrono::steady_clock::now();
        const std::clock_t assembly_cpu = std::clock();
        if (new_shape) {
            // Rows packed for this dimension: the run touches no more pages
            // than its largest matrix needs. Everything in use is rewritten
            // below (pair blocks, diagonal blocks, diagonal, padding, lists).
            int n = 0;
            for (int i = 1; i <= d.nat; ++i) n += ndim_of(cutoff(i, ken));
            m.set_dimension(n);
        }
        assemble(ken, new_shape);
        shape_tables(new_shape);
        loop_times_.assembly += seconds_since(assembly_start);
        loop_times_.cpu_assembly += cpu_since(assembly_cpu);
        if (prop_log_.tellp() > 0) {
            const std::string text = prop_log_.str();
            for (int ich = 1; ich <= nch; ++ich) log(ich) << text;
        }
        if (d.IOUT > 2) {
            for (int ich = 1; ich <= nch; ++ich) {
                dimension_line.write(log(ich), {nmat_});
                inverse_heading.write(log(ich), {});
            }
        }

        const auto recursion_start = std::chrono::steady_clock::now();
        const std::clock_t recursion_cpu = std::clock();
        if (symmetric_) {
            hayxan_.solve_together(m, nmat_, ists_, 2, 20, d.EPS, results_, d.IOUT);
        }
        for (int ich = 1; ich <= nch; ++ich) {
            std::ostream& o = log(ich);
            cf& sigc = sigc_[index2(ich, ken)];
            sigc = cf(0.0f, 0.0f);
            const int l = lch[ich - 1];
            int ni_max = 0;
            for (int s = first_state[ich - 1]; s < first_state[ich]; ++s) {
                const auto si = static_cast<std::size_t>(s);
                HayxanResult& r = results_[si];
                if (symmetric_) {
                    if (hayxan_.log(s).tellp() > 0) o << hayxan_.log(s).str();
                } else {
                    hayxan_.solve(m, nmat_, ists_[si], 2, 20, d.EPS, r.nit, r.ginv, r.errest, d.IOUT, o);
                }
                ni_max = std::max(ni_max, r.nit);
                const int m0 = ists_[si] - l * (l + 1) - 1;
                if (d.IOUT > 2) inverse_line.write(o, {l, m0, r.ginv.real(), r.ginv.imag(), r.nit, r.errest});
                sigc = sigc + weight[si] * r.ginv;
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

            const float now = cpu_seconds();
            time_line.write(o, {ken, lbond_, d.Mmax, ni_max, 1000.0f * (now - t0_), chi_[index2(ich, ken)]});
            t0_ = now;

            const float y = d.ESP == 0.0f ? chi_[index2(ich, ken)] : std::pow(xk, d.ESP) * chi_[index2(ich, ken)];
            // A signal that is itself not a number is reported after the loop.
            if (!std::isfinite(y) && std::isfinite(chi_[index2(ich, ken)])) refuse_k_weight_overflow();
            textio::write_free(ich == 1 ? static_cast<std::ostream&>(dat_) : dat_later_, {xk, y});
        }
        loop_times_.recursion += seconds_since(recursion_start);
        loop_times_.cpu_recursion += cpu_since(recursion_cpu);
        ++loop_times_.points;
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
    loop_times_.passes = hayxan_.passes();
    loop_times_.loop = seconds_since(loop_start);
    loop_times_.cpu_loop = cpu_since(loop_cpu);
}

}  // namespace vizoz
