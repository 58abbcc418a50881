/*
 * Fills complex blocks that couple the channels (l, m) and (l', m') across a bond, each entry a
 * sum over l1 of a stored coefficient times a factor that depends on the bond. Prop1 fills entries
 * with m' = m from radial factors alone, Prop2 adds a harmonic table, and Prop3 an azimuth and
 * batches. The first call of an object builds its coefficient tables; later calls reuse them. The
 * fill loops read the coefficients through a running index, so their order must match that of the
 * build loops. Sums are done for l' <= l and m >= 0, and symmetry supplies the rest.
 */
#include "vizoz/propagators/propagators.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "textio/writer.hpp"
#include "vizoz/angular/cgc.hpp"
#include "vizoz/angular/hank.hpp"

namespace vizoz {

namespace {

using cfloat = std::complex<float>;

constexpr float pi_single = 3.14159274f;

// Channel layout of a block: 0-based index of the m = 0 channel of l.
struct Channels {
    int mm0, mm1, mm2;
    Channels(int lmax, int mmax)
        : mm0(std::min(lmax, mmax)), mm1(2 * mm0 + 1), mm2((mm0 + 1) * (mm0 + 1)) {}
    int centre(int l) const {
        // Channel m of l lies at centre(l) + m. For lmax = 3 and mmax = 1, l = 0 and 1 fill
        // indices 0 to 3; l = 2 has its centre at 1 + 0 + 4 = 5 and covers 4 to 6, and l = 3 has 8
        // and covers 7 to 9.
        return l <= mm0 ? l * (l + 1) : mm0 + (l - mm0 - 1) * mm1 + mm2;
    }
};

// The remainder of a negative odd number is -1 in C++, so the test is against 0 and not against 1;
// this makes it right for negative m as well.
float sign_of(int e) { return (e % 2 == 0) ? 1.0f : -1.0f; }

// Smallest l1 of the sum: at least |l-l'|, at least |m'-m|, of the parity of l+l'.
int l1_min(int l, int lp, int mpm) {
    // Both bounds have the parity of l + l', so steps of two from the larger one end exactly on l
    // + l'. For l = 2, l' = 1 and m' - m = 2 the bounds are 1 and 2 + 1 = 3, leaving the single
    // term l1 = 3. Since |m' - m| <= l + l', there is at least one term.
    return std::max(std::abs(l - lp), std::abs(mpm) + std::abs((l + lp - mpm) % 2));
}

// hh(L) = (P_L(rho) / rho) * exp(i rho).
cfloat radial(cfloat rho, int L) {
    const float al = static_cast<float>(L * (L + 1));
    // For rho = a + ib, exp(i rho) is exp(-b) times (cos a + i sin a), so a positive imaginary
    // part damps the factor. The division below needs a nonzero rho, which check_call ensures.
    const float e = std::exp(-rho.imag());
    const cfloat eir(e * std::cos(rho.real()), e * std::sin(rho.real()));
    return (hank(rho, L, al) / rho) * eir;
}

void print_count(std::ostream& out, std::size_t count, int lmax) {
    static const textio::Layout layout(
        "(1X,' >>>>  ',I6,' COEFF.    COMPUTED   ','Lmax =',I4       ,'  ',10X,'      <<<<')");
    layout.write(out, {static_cast<int>(count), lmax});
}

// Checks shared by the three routines; returns ndim(lmax).
int check_call(const char* who, bool primed, int lmax0, int mmax0, int ldg, int lmax, int mmax,
               cfloat k, float r, std::size_t g_size) {
    const std::string name(who);
    if (lmax < 0 || mmax < 0) throw std::invalid_argument(name + ": negative lmax or mmax");
    // The tables are built with l as the outermost loop, so those for a smaller lmax are a leading
    // part of them and can be read unchanged.
    if (primed && lmax > lmax0)
        throw std::invalid_argument(name + ": lmax above that of the first call");
    // Unlike lmax, mmax bounds the inner loops. Another value would shift the position of the
    // coefficients, so it has to stay that of the first call.
    if (primed && mmax != mmax0)
        throw std::invalid_argument(name + ": mmax differs from that of the first call");
    const int nd = ndim(lmax, mmax);
    const int ld = std::max(ldg, 0);
    if (ld < nd) throw std::invalid_argument(name + ": leading dimension below the block size");
    // Columns lie ld apart, but the last one needs just its nd entries: nd = 4 and ld = 10 ask for
    // 3 * 10 + 4 = 34 elements.
    const std::size_t need = static_cast<std::size_t>(nd - 1) * static_cast<std::size_t>(ld) +
                             static_cast<std::size_t>(nd);
    if (g_size < need) throw std::invalid_argument(name + ": output matrix too small");
    // radial divides by this product.
    if (k * r == cfloat(0.0f, 0.0f)) throw std::domain_error(name + ": k*r is zero");
    return nd;
}

void warn_lmax(std::ostream& out, const char* text, int lmax) {
    textio::write_free(out, {text, "PARAMETER LMAX MUST BE ", lmax, " AT LEAST"});
}

// sq and coe of the off-axis routines (identical for the zero and the general
// azimuth), built in the order in which the fill consumes them.
void build_offaxis_table(int lmax, int mmax, std::vector<float>& sq, std::vector<float>& coe) {
    sq.clear();
    coe.clear();
    // Scratch indexed by l1, which goes up to 2 lmax. It is refilled for each pair (l, l') at the
    // l1 values that the inner loops then read, so values left from the previous pair are not
    // used.
    std::vector<float> c0(static_cast<std::size_t>(2 * lmax + 1));
    for (int l = 0; l <= lmax; ++l) {
        for (int lp = 0; lp <= l; ++lp) {
            // The square root of 4 pi (2l+1)(2l'+1), one value per pair (l, l') in loop order.
            sq.push_back(std::sqrt(pi_single * static_cast<float>(2 * l + 1) *
                                   static_cast<float>(2 * lp + 1) * 4.0f));
            for (int l1 = l - lp; l1 <= l + lp; l1 += 2)
                c0[static_cast<std::size_t>(l1)] = c3j(l, lp, l1, 0, 0, 0);
            const int ml = std::min(l, mmax);
            const int mlp = std::min(lp, mmax);
            for (int m = 0; m <= ml; ++m) {
                for (int mp = -mlp; mp <= mlp; ++mp) {
                    const float sgmp = sign_of(mp);
                    const int mpm = mp - m;
                    // Must run over the same l1 values as the sums in Prop2 and Prop3::fill, which
                    // take one coefficient per step; a difference in a bound would misalign all
                    // entries after it.
                    for (int l1 = l1_min(l, lp, mpm); l1 <= l + lp; l1 += 2) {
                        coe.push_back(sgmp * c0[static_cast<std::size_t>(l1)] *
                                      std::sqrt(static_cast<float>(2 * l1 + 1)) *
                                      c3j(l, lp, l1, m, -mp, mpm));
                    }
                }
            }
        }
    }
}

void dimension_line(std::ostream& out, const char* text, std::size_t count) {
    textio::write_free(out, {" *** DIMENSION ERROR IN ", text, static_cast<int>(count), " ***"});
}

}  // namespace

int ndim(int lmax, int mmax) {
    const int m = std::min(lmax, mmax);
    // Each l up to m brings 2l+1 channels, together (m+1)^2, and each l above it 2m+1. For lmax =
    // 3 and mmax = 1 this gives 4 + 2 * 3 = 10.
    return (m + 1) * (m + 1) + (lmax - m) * (2 * m + 1);
}

// ---------------------------------------------------------------------------

void Prop1::operator()(int /*n*/, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                       std::span<std::complex<float>> g, std::ostream& out) {
    if (lmax > 18) warn_lmax(out, " WARNING IN SUBROUTINE \"PROP1\" ", lmax);
    // Runs before the tables are touched, so a refused first call leaves the object unprimed and a
    // later call can still set the limits.
    check_call("prop1", jcall_, lmax0_, mmax0_, ldg, lmax, mmax, k, r, g.size());

    if (!jcall_) {
        sq_.clear();
        coe_.clear();
        std::vector<float> c0(static_cast<std::size_t>(2 * lmax + 1));
        for (int l = 0; l <= lmax; ++l) {
            for (int lp = 0; lp <= l; ++lp) {
                sq_.push_back(std::sqrt(static_cast<float>((2 * lp + 1) * (2 * l + 1))));
                for (int l1 = l - lp; l1 <= l + lp; l1 += 2)
                    c0[static_cast<std::size_t>(l1)] = c3j(l, lp, l1, 0, 0, 0);
                // Negative m has no coefficients of its own; the fill copies its entries from
                // those of positive m.
                for (int m = 0; m <= std::min(lp, mmax); ++m) {
                    for (int l1 = l - lp; l1 <= l + lp; l1 += 2) {
                        coe_.push_back(sign_of(m) * c0[static_cast<std::size_t>(l1)] *
                                       static_cast<float>(2 * l1 + 1) *
                                       c3j(l, lp, l1, m, -m, 0));
                    }
                }
            }
        }
        print_count(out, coe_.size(), lmax);
        // This prints a message and the call goes on; the vector has already grown to hold the
        // coefficients.
        if (coe_.size() > 10000)
            dimension_line(out, "SUBROUTINE  \"PROP1\" INCREASE PARAMETER NIND TO", coe_.size());
        h_.assign(static_cast<std::size_t>(2 * lmax + 1), cfloat{});
        lmax0_ = lmax;
        mmax0_ = mmax;
        // Set last, so that an exception while the tables are being built leaves the next call to
        // build them again from the start.
        jcall_ = true;
    }

    const cfloat rho = k * r;
    // h_ has the size for the lmax of the first call. A smaller lmax rewrites its leading part,
    // which is all the sums below read.
    for (int L = 0; L <= 2 * lmax; ++L) h_[static_cast<std::size_t>(L)] = radial(rho, L);

    const Channels ch(lmax, mmax);
    const std::size_t ld = static_cast<std::size_t>(std::max(ldg, 0));
    auto at = [&](int i, int j) -> cfloat& {
        // Column-major storage with i as the row; elements between the block size and ldg are left
        // as they are.
        return g[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
    };
    std::size_t ind = 0;
    for (int l = 0; l <= lmax; ++l) {
        const int i1 = ch.centre(l);
        for (int lp = 0; lp <= l; ++lp) {
            const int i2 = ch.centre(lp);
            // Position of (l, l') in a triangle packed row by row: (2, 1) is 2 * 3 / 2 + 1 = 4,
            // after (0,0), (1,0), (1,1) and (2,0).
            const float sqv = sq_[static_cast<std::size_t>(l * (l + 1) / 2 + lp)];
            const int mlp = std::min(lp, mmax);
            for (int m = 0; m <= std::min(l, mmax); ++m) {
                for (int mp = -mlp; mp <= mlp; ++mp) {
                    cfloat soi(0.0f, 0.0f);
                    // Coefficients are taken for equal m alone, which gives the same sequence as
                    // the build loop with m up to min(l', mmax). The other entries are still
                    // stored, as zeros, so the block keeps nothing of its former content.
                    if (mp == m) {
                        for (int l1 = l - lp; l1 <= l + lp; l1 += 2)
                            soi = soi + coe_[ind++] * h_[static_cast<std::size_t>(l1)];
                        soi = -sqv * soi;
                    }
                    at(i1 + m, i2 + mp) = soi;
                    at(i2 + mp, i1 + m) = soi;
                    // For m = 0 the mirrored entries are those of -m' in the same column of
                    // channels, and the loop over mp reaches them by itself.
                    if (m > 0) {
                        at(i2 - mp, i1 - m) = soi;
                        at(i1 - m, i2 - mp) = soi;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------

void Prop2::operator()(int /*n*/, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                       std::span<const float> Y, std::span<std::complex<float>> g,
                       std::ostream& out) {
    if (lmax > 18) warn_lmax(out, " WARNING IN SUBROUTINE \"PROP2\" ", lmax);
    check_call("prop2", jcall_, lmax0_, mmax0_, ldg, lmax, mmax, k, r, g.size());
    // Harmonics are stored at L(L+1) + M. With lmax = 2 the last one, L = 4 and M = 4, has index
    // 24, so 25 values are needed.
    const std::size_t ny = static_cast<std::size_t>(2 * lmax + 1) * (2 * lmax + 1);
    if (Y.size() < ny) throw std::invalid_argument("prop2: harmonic table shorter than (2 lmax+1)^2");

    if (!jcall_) {
        build_offaxis_table(lmax, mmax, sq_, coe_);
        print_count(out, coe_.size(), lmax);
        if (coe_.size() > 100000)
            dimension_line(out, "SUBROUTINE \"PROP2\" INCREASE PARAMETER NIND TO", coe_.size());
        hy_.assign(ny, cfloat{});
        lmax0_ = lmax;
        mmax0_ = mmax;
        jcall_ = true;
    }

    const cfloat rho = k * r;
    for (int L = 0; L <= 2 * lmax; ++L) {
        const cfloat h = radial(rho, L);
        for (int M = -L; M <= L; ++M) {
            const std::size_t p = static_cast<std::size_t>(L * (L + 1) + M);
            hy_[p] = Y[p] * h;
        }
    }

    const Channels ch(lmax, mmax);
    const std::size_t ld = static_cast<std::size_t>(std::max(ldg, 0));
    auto at = [&](int i, int j) -> cfloat& {
        return g[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
    };
    std::size_t ind = 0;
    std::size_t ic = 0;
    for (int l = 0; l <= lmax; ++l) {
        const int i1 = ch.centre(l);
        for (int lp = 0; lp <= l; ++lp) {
            const cfloat sqc(sq_[ic++], 0.0f);
            const int i2 = ch.centre(lp);
            const int mlp = std::min(lp, mmax);
            for (int m = 0; m <= std::min(l, mmax); ++m) {
                for (int mp = -mlp; mp <= mlp; ++mp) {
                    const float sgmmp = sign_of(m + mp);
                    const int mpm = mp - m;
                    cfloat soi(0.0f, 0.0f);
                    for (int l1 = l1_min(l, lp, mpm); l1 <= l + lp; l1 += 2)
                        soi = soi + coe_[ind++] * hy_[static_cast<std::size_t>(l1 * (l1 + 1) + mpm)];
                    soi = -(soi * sqc);
                    // One sum serves four entries. This relies on a table with Y(L,-M) = (-1)^M
                    // Y(L,M), for which the sum with the opposite m' - m equals (-1)^(m+m') times
                    // this one. Prop3 has an azimuth factor and needs both sums.
                    at(i1 + m, i2 + mp) = soi;
                    at(i2 + mp, i1 + m) = soi;
                    if (m > 0) {
                        at(i1 - m, i2 - mp) = sgmmp * soi;
                        at(i2 - mp, i1 - m) = sgmmp * soi;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

// The four entries of the off-axis block given by the sums of (l m; l' m'):
// soi for G(l m, l' m'), s_ the sum with -(m' - m); the mirrored entries carry
// (-1)^(m+m'), and m > 0 also gives the entries of -m and -m'.
template <class At>
void put_offaxis(At&& at, int i1, int i2, int m, int mp, cfloat sqc, cfloat soi, cfloat s_) {
    // m + m' and m' - m have the same parity, so this is also the sign belonging to the order of
    // the harmonic in the sum.
    const float sgmmp = sign_of(m + mp);
    soi = -(soi * sqc);
    s_ = -(s_ * sqc);
    at(i1 + m, i2 + mp) = soi;
    at(i2 + mp, i1 + m) = sgmmp * s_;
    if (m > 0) {
        at(i1 - m, i2 - mp) = s_;
        at(i2 - mp, i1 - m) = sgmmp * soi;
    }
}

}  // namespace

// hy_(L(L+1)+M) = Y_L^M(theta, 0) hh(L) exp(i M phi) for L up to 2 lmax.
void Prop3::bond_factors(int lmax, std::complex<float> k, float r, std::span<const float> Y, float phi) {
    // exp(i M phi) depends on M only: one cosine and sine per M.
    const int top = 2 * lmax;
    for (int M = -top; M <= top; ++M) {
        const float x = static_cast<float>(M) * phi;
        // Shifted by top so that M = -top lands at 0. The table depends on the present lmax, which
        // is why it is refilled for each bond and read below with the same shift.
        azimuth_[static_cast<std::size_t>(M + top)] = cfloat(std::cos(x), std::sin(x));
    }
    const cfloat rho = k * r;
    for (int L = 0; L <= top; ++L) {
        const cfloat h = radial(rho, L);
        for (int M = -L; M <= L; ++M) {
            const std::size_t p = static_cast<std::size_t>(L * (L + 1) + M);
            hy_[p] = (Y[p] * h) * azimuth_[static_cast<std::size_t>(M + top)];
        }
    }
}

void Prop3::operator()(int /*n*/, int ldg, int lmax, int mmax, std::complex<float> k, float r,
                       std::span<const float> Y, float phi, std::span<std::complex<float>> g,
                       std::ostream& out) {
    if (lmax > 15) warn_lmax(out, " WARNING IN SUBROUTINE \"PROP3\" ", lmax);
    check_call("prop3", jcall_, lmax0_, mmax0_, ldg, lmax, mmax, k, r, g.size());
    const std::size_t ny = static_cast<std::size_t>(2 * lmax + 1) * (2 * lmax + 1);
    if (Y.size() < ny) throw std::invalid_argument("prop3: harmonic table shorter than (2 lmax+1)^2");

    if (!jcall_) {
        build_offaxis_table(lmax, mmax, sq_, coe_);
        print_count(out, coe_.size(), lmax);
        if (coe_.size() > 50000)
            dimension_line(out, "SUBROUTINE \"PROP3\" INCREASE PARAMETER NIND TO", coe_.size());
        hy_.assign(ny, cfloat{});
        azimuth_.assign(static_cast<std::size_t>(4 * lmax + 1), cfloat{});
        // Real and imaginary parts are kept in separate arrays with the values of all bonds for
        // one (L, M) side by side, so that fill can load four bonds at a time.
        hy_re_.assign(ny * BATCH_, 0.0f);
        hy_im_.assign(ny * BATCH_, 0.0f);
        lmax0_ = lmax;
        mmax0_ = mmax;
        jcall_ = true;
    }

    // A single bond takes the same path as a batch: the addresses of the arguments serve as arrays
    // of length one.
    fill(1, ldg, lmax, mmax, k, &r, &Y, &phi, &g);
}

// ---------------------------------------------------------------------------
// Up to BATCH_ bonds of the same lmax at once: every sum of the l1 loop runs
// in one lane per bond, each lane with the operations and order of a bond of
// its own, so each block comes out bit for bit as a single call makes it; the
// lines on `out` are those of the calls one after the other.

namespace {
// Four lanes: the vector width every x86-64 processor has; a batch is two
// such groups.
typedef float lanes __attribute__((vector_size(16)));
constexpr int groups = Prop3::BATCH_ / 4;
static_assert(Prop3::BATCH_ % 4 == 0, "whole groups of four lanes");
}  // namespace

void Prop3::batch(int count, int ldg, int lmax, int mmax, std::complex<float> k, const float* r,
                  const std::span<const float>* Y, const float* phi, const std::span<std::complex<float>>* g,
                  std::ostream& out) {
    if (count < 1 || count > BATCH_) throw std::invalid_argument("prop3: batch of 1 to 8 bonds");
    if (!jcall_) {
        // The first call primes the tables and prints their lines.
        (*this)(0, ldg, lmax, mmax, k, r[0], Y[0], phi[0], g[0], out);
        // The object is primed by now, so this call takes the path below and goes no deeper. The
        // pointers move on by one, past the bond just done.
        if (count > 1) batch(count - 1, ldg, lmax, mmax, k, r + 1, Y + 1, phi + 1, g + 1, out);
        return;
    }
    const std::size_t ny = static_cast<std::size_t>(2 * lmax + 1) * (2 * lmax + 1);
    // All bonds are checked before the fill, so on this path a refused bond leaves the blocks of
    // the whole batch unwritten. The warning is repeated per bond to match separate calls.
    for (int b = 0; b < count; ++b) {
        if (lmax > 15) warn_lmax(out, " WARNING IN SUBROUTINE \"PROP3\" ", lmax);
        check_call("prop3", jcall_, lmax0_, mmax0_, ldg, lmax, mmax, k, r[b], g[b].size());
        if (Y[b].size() < ny) throw std::invalid_argument("prop3: harmonic table shorter than (2 lmax+1)^2");
    }
    fill(count, ldg, lmax, mmax, k, r, Y, phi, g);
}

void Prop3::fill(int count, int ldg, int lmax, int mmax, std::complex<float> k, const float* r,
                 const std::span<const float>* Y, const float* phi, const std::span<std::complex<float>>* g) {
    const std::size_t ny = static_cast<std::size_t>(2 * lmax + 1) * (2 * lmax + 1);
    // hy of every bond, lane b of entry p; unused lanes repeat bond 0.
    for (int b = 0; b < count; ++b) {
        // hy_ is scratch here and is overwritten by the next bond, so its values are spread into
        // the lanes straight away.
        bond_factors(lmax, k, r[b], Y[b], phi[b]);
        for (std::size_t p = 0; p < ny; ++p)
            for (int c = b; c < (b == 0 ? BATCH_ : b + 1); ++c) {
                // Bond 0 goes into all lanes first and each later bond then replaces its own, so
                // bond 0 must come first. The spare lanes take part in the arithmetic but are not
                // read out.
                hy_re_[p * BATCH_ + static_cast<std::size_t>(c)] = hy_[p].real();
                hy_im_[p * BATCH_ + static_cast<std::size_t>(c)] = hy_[p].imag();
            }
    }

    const Channels ch(lmax, mmax);
    const std::size_t ld = static_cast<std::size_t>(std::max(ldg, 0));
    auto at = [&](int b, int i, int j) -> cfloat& {
        return g[b][static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
    };
    std::size_t ind = 0;
    std::size_t ic = 0;
    for (int l = 0; l <= lmax; ++l) {
        const int i1 = ch.centre(l);
        for (int lp = 0; lp <= l; ++lp) {
            const cfloat sqc(sq_[ic++], 0.0f);
            const int i2 = ch.centre(lp);
            const int mlp = std::min(lp, mmax);
            for (int m = 0; m <= std::min(l, mmax); ++m) {
                for (int mp = -mlp; mp <= mlp; ++mp) {
                    const int mpm = mp - m;
                    // soi gathers the sum with m' - m and s the one with the sign reversed;
                    // put_offaxis needs both.
                    lanes soi_r[groups] = {}, soi_i[groups] = {}, s_r[groups] = {}, s_i[groups] = {};
                    for (int l1 = l1_min(l, lp, mpm); l1 <= l + lp; l1 += 2) {
                        // Taken once per l1 and used for both sums and all bonds, so the index
                        // moves exactly as in the build loop.
                        const float c = coe_[ind++];
                        const auto base = static_cast<std::size_t>(l1 * (l1 + 1));
                        // A negative mpm wraps in the unsigned cast and the addition wraps it
                        // back. For l1 = 2 and mpm = -1, base is 6 and the two entries are 5 and
                        // 7. Neither falls below 0, as |mpm| <= l1.
                        const std::size_t plus = (base + static_cast<std::size_t>(mpm)) * BATCH_;
                        const std::size_t minus = (base - static_cast<std::size_t>(mpm)) * BATCH_;
#pragma GCC unroll 4
                        for (int q = 0; q < groups; ++q) {
                            lanes pr, pi, mr, mi;
                            // Copying through memcpy asks for no particular alignment of the
                            // vector's storage, which a direct load as a 16-byte type would.
                            std::memcpy(&pr, hy_re_.data() + plus + 4 * q, sizeof pr);
                            std::memcpy(&pi, hy_im_.data() + plus + 4 * q, sizeof pi);
                            std::memcpy(&mr, hy_re_.data() + minus + 4 * q, sizeof mr);
                            std::memcpy(&mi, hy_im_.data() + minus + 4 * q, sizeof mi);
                            soi_r[q] = soi_r[q] + c * pr;
                            soi_i[q] = soi_i[q] + c * pi;
                            s_r[q] = s_r[q] + c * mr;
                            s_i[q] = s_i[q] + c * mi;
                        }
                    }
                    for (int b = 0; b < count; ++b) {
                        // Bond b sits in group b / 4 at lane b % 4: bond 6 is lane 2 of group 1.
                        const cfloat soi(soi_r[b / 4][b % 4], soi_i[b / 4][b % 4]);
                        const cfloat s_(s_r[b / 4][b % 4], s_i[b / 4][b % 4]);
                        // The lambda fixes the bond, so put_offaxis writes into that bond's own
                        // matrix with plain row and column indices.
                        put_offaxis([&](int i, int j) -> cfloat& { return at(b, i, j); }, i1, i2, m, mp, sqc, soi,
                                    s_);
                    }
                }
            }
        }
    }
}

}  // namespace vizoz
