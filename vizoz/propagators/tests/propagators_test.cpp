// Propagator blocks: the formulas evaluated directly in double precision,
// the relations between the three routines, their symmetries, the
// coefficient-count lines and the refusal of impossible calls.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <span>
#include <cstring>
#include <map>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "textio/writer.hpp"
#include "vizoz/angular/legendre.hpp"
#include "vizoz/angular/tests/exact_3j.hpp"
#include "vizoz/propagators/propagators.hpp"

namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;
using vizoz::Prop1;
using vizoz::Prop2;
using vizoz::Prop3;

constexpr double kPi = 3.14159265358979323846;
// 441 = 21*21 is ndim(20, 20), the largest block these tests build, so a Block of this leading
// dimension holds each of them.
constexpr int kLdg = 441;

// 1-based channel of (l, m) for the cut-off mmax.
int chan(int l, int m, int mmax) {
    // Below the cut-off every shell is complete, so l*l channels precede shell l and m counts from
    // -l. Channel (2, -1) gives 2*3 - 1 + 1 = 6: one for l = 0, three for l = 1, then m = -2 and
    // -1.
    if (l <= mmax) return l * (l + 1) + m + 1;
    // Above the cut-off a shell has only 2*mmax+1 channels. With mmax = 2, (4, 0) gives 9 + 1*5 +
    // 2 + 0 + 1 = 17. The caller must keep |m| <= min(l, mmax), since a larger |m| lands on
    // another shell's channel.
    return (mmax + 1) * (mmax + 1) + (l - mmax - 1) * (2 * mmax + 1) + mmax + m + 1;
}

// Square result block that starts out full of a marker value, -77 + 77i. Entries a routine leaves
// alone keep it exactly, which expect_untouched_outside and the whole-block comparisons rely on.
struct Block {
    int ldg = kLdg;
    std::vector<cf> g;
    explicit Block(int ld = kLdg, cf fill = cf(-77.0f, 77.0f))
        : ldg(ld), g(static_cast<std::size_t>(ld) * static_cast<std::size_t>(ld), fill) {}
    // Channels are 1-based and columns are contiguous, matching the layout the propagators write;
    // i must stay within 1..ldg or the index runs into another column.
    cf at(int i, int j) const { return g[static_cast<std::size_t>((i - 1) + (j - 1) * ldg)]; }
};

// Harmonics of a direction, rounded to single as the driver stores them.
std::vector<float> ytable(double z, int L) {
    // One value per (L', M), stored at L'(L'+1)+M. Callers pass L = 2*lmax because the coupling
    // sum reaches l1 = l + l'; for lmax = 20 that makes 41*41 = 1681 values.
    std::vector<double> y(static_cast<std::size_t>((L + 1) * (L + 1)));
    // Anything legendre prints goes here, so it cannot mix with the text the tests compare.
    std::ostringstream quiet;
    vizoz::legendre(z, L, y, quiet);
    return std::vector<float>(y.begin(), y.end());
}

// Table of a bond along +z: Y(L, 0) = sqrt((2L+1)/(4 pi)), all else 0.
std::vector<float> zaxis_table(int L) {
    std::vector<float> y(static_cast<std::size_t>((L + 1) * (L + 1)), 0.0f);
    // All Legendre polynomials are 1 at theta = 0, which leaves only the normalisation in the M =
    // 0 slot l(l+1); harmonics with M != 0 vanish on the axis.
    for (int l = 0; l <= L; ++l)
        y[static_cast<std::size_t>(l * (l + 1))] = static_cast<float>(std::sqrt((2.0 * l + 1.0) / (4.0 * kPi)));
    return y;
}

// i^(L+1) h_L(rho) = exp(i rho)/rho * sum_s (L+s)!/(s!(L-s)!) (i/(2 rho))^s.
cd hh(cd rho, int L) {
    // The series is finite, so this is exact up to rounding for any non-zero rho; rho = 0 would
    // divide by zero.
    cd sum = 0.0, term = 1.0;
    const cd w = cd(0.0, 1.0) / (2.0 * rho);
    for (int s = 0; s <= L; ++s) {
        sum += term;
        // Ratio of successive terms, which avoids forming factorials. For L = 1 the terms are 1
        // and w*2 = i/rho, so the result is exp(i rho)/rho * (1 + i/rho). At s = L the factor L -
        // s is zero and the series ends by itself.
        term *= w * ((L + s + 1.0) * (L - s) / (s + 1.0));
    }
    return std::exp(cd(0.0, 1.0) * rho) / rho * sum;
}

// Exact 3j symbols, remembered: the direct sums ask for the same ones often.
double three_j(int l, int lp, int l1, int m, int mp) {
    // The cache is static, so it is shared by all Reference objects and tests in the process.
    // Entries depend only on the integer key, so they stay valid when the wave number or direction
    // changes.
    static std::map<std::array<int, 5>, double> memo;
    const std::array<int, 5> key = {l, lp, l1, m, mp};
    const auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    // The lower row is m, -mp, mp - m, which sums to zero as a 3j symbol requires. That is why the
    // key needs only m and mp; with m = mp it becomes the (m -m 0) symbol of the axial formula.
    const double v = exact::c3j(l, lp, l1, m, -mp, mp - m);
    memo.emplace(key, v);
    return v;
}

// The formulas of the blocks, in double, with harmonics from the standard
// library (Condon-Shortley phase) and the Hankel factors summed above.
class Reference {
public:
    // Both tables run to 2*lmax, the highest l1 any channel pair can couple to. The push order, L
    // then M = -L..L, puts Y_L^M at L(L+1)+M, the index general() uses.
    Reference(cd rho, double theta, double phi, int lmax) : lt_(2 * lmax) {
        for (int L = 0; L <= lt_; ++L) {
            h_.push_back(hh(rho, L));
            for (int M = -L; M <= L; ++M) {
                const double v = std::sph_legendre(static_cast<unsigned>(L), static_cast<unsigned>(std::abs(M)), theta);
                // The library function takes only M >= 0. For negative M at zero azimuth the value
                // is (-1)^M times that of |M|, so odd negative M flips sign. The test is != 0
                // because M % 2 is -1 for a negative odd M.
                const double s = (M < 0 && (M % 2) != 0) ? -v : v;
                y_.push_back(s * std::exp(cd(0.0, M * phi)));
            }
        }
    }
    // G(l m, l' m') of a general bond; `scale` receives the sum of the moduli
    // of its terms, the size against which single-precision errors are judged.
    cd general(int l, int m, int lp, int mp, double& scale) const {
        // For l = l' = 0 only l1 = 0 survives: pre = -sqrt(4 pi), c = 1 and Y = 1/sqrt(4 pi),
        // which leaves -exp(i rho)/rho, the value SingleChannelBlock expects.
        cd sum = 0.0;
        scale = 0.0;
        const double pre = -std::sqrt(4.0 * kPi * (2 * l + 1) * (2 * lp + 1));
        for (int l1 = std::abs(l - lp); l1 <= l + lp; ++l1) {
            // No harmonic exists with |M| > l1, and the index would fall on a neighbour: l1 = 1
            // with M = 2 gives 1*2 + 2 = 4, the slot of Y_2^-2.
            if (std::abs(mp - m) > l1) continue;
            const double c = ((mp % 2 == 0) ? 1.0 : -1.0) * std::sqrt(2.0 * l1 + 1.0) *
                             three_j(l, lp, l1, 0, 0) * three_j(l, lp, l1, m, mp);
            // The symbol with zero lower row vanishes for odd l + l' + l1, so about half the terms
            // drop out. If every term does, scale stays 0 and worst_error asks for an exact zero.
            if (c == 0.0) continue;
            const cd t = pre * c * y_[static_cast<std::size_t>(l1 * (l1 + 1) + mp - m)] * h_[static_cast<std::size_t>(l1)];
            sum += t;
            // Large terms can cancel in the sum. Dividing the error by the sum of moduli, not by
            // the result, keeps a nearly cancelled element from looking wrong only because of
            // single-precision rounding.
            scale += std::abs(t);
        }
        return sum;
    }
    // G(l m, l' m') of the bond along +z.
    cd axial(int l, int m, int lp, int mp, double& scale) const {
        scale = 0.0;
        // scale is already 0 at this return, which tells worst_error that elements with m != m'
        // must be exactly zero rather than merely small.
        if (m != mp) return 0.0;
        cd sum = 0.0;
        const double pre = -std::sqrt((2.0 * l + 1.0) * (2.0 * lp + 1.0));
        for (int l1 = std::abs(l - lp); l1 <= l + lp; ++l1) {
            const double c = ((m % 2 == 0) ? 1.0 : -1.0) * (2.0 * l1 + 1.0) * three_j(l, lp, l1, 0, 0) *
                             three_j(l, lp, l1, m, m);
            const cd t = pre * c * h_[static_cast<std::size_t>(l1)];
            sum += t;
            scale += std::abs(t);
        }
        return sum;
    }

private:
    int lt_;
    std::vector<cd> h_;
    std::vector<cd> y_;
};

// Largest error / scale over the block (all channel pairs).
template <class Ref>
double worst_error(const Block& b, int lmax, int mmax, Ref ref) {
    // Visits each channel pair within the cut-off, reads the block through chan() and calls ref
    // for the wanted value and its scale. The result is relative, so the callers can use one bound
    // for blocks of different size and distance.
    double worst = 0.0;
    for (int l = 0; l <= lmax; ++l)
        for (int m = -std::min(l, mmax); m <= std::min(l, mmax); ++m)
            for (int lp = 0; lp <= lmax; ++lp)
                for (int mp = -std::min(lp, mmax); mp <= std::min(lp, mmax); ++mp) {
                    double scale = 0.0;
                    const cd want = ref(l, m, lp, mp, scale);
                    const cd got(b.at(chan(l, m, mmax), chan(lp, mp, mmax)));
                    const double err = std::abs(got - want);
                    // A structural zero is compared exactly, and the division below, which would
                    // be 0/0 or worse, is skipped.
                    if (scale == 0.0) {
                        EXPECT_EQ(got, cd(0.0, 0.0)) << l << " " << m << " " << lp << " " << mp;
                        continue;
                    }
                    worst = std::max(worst, err / scale);
                }
    return worst;
}

// Every entry (i, j) with i or j beyond ndim still holds the fill value.
void expect_untouched_outside(const Block& b, int nd, int upto) {
    // upto must not exceed the block's leading dimension. The marker was copied, not computed, so
    // exact comparison is right. The ASSERT leaves this helper at the first difference but does
    // not stop the calling test.
    for (int i = 1; i <= upto; ++i)
        for (int j = 1; j <= upto; ++j)
            if (i > nd || j > nd) {
                ASSERT_EQ(b.at(i, j), cf(-77.0f, 77.0f)) << i << " " << j;
            }
}

// The positive imaginary part damps the wave: |exp(i k r)| = exp(-0.04 r), about 0.82 at r = 5.
const cf kWave(1.15f, 0.04f);  // complex wave number, 1/bohr

// ---------------------------------------------------------------------------

TEST(Propagators, BlockSize) {
    EXPECT_EQ(vizoz::ndim(0, 0), 1);
    EXPECT_EQ(vizoz::ndim(10, 0), 11);
    EXPECT_EQ(vizoz::ndim(20, 20), 441);
    EXPECT_EQ(vizoz::ndim(20, 2), 9 + 18 * 5);
    // The last channel, l = 20 with the highest m, must have the number ndim gives. This ties
    // chan() to the production count, since the other tests address blocks through chan(). For
    // mmax = 3 both are 16 + 17*7 = 135.
    for (int mmax : {0, 1, 3, 20})
        EXPECT_EQ(chan(20, std::min(20, mmax), mmax), vizoz::ndim(20, mmax));
}

TEST(Propagators, AxialBlockAgainstTheDirectSum) {
    std::ostringstream out;
    // Covers a cut-off of zero, one inside the range of l, so that both branches of chan() are
    // used, and none at all.
    const int cases[][2] = {{20, 0}, {20, 4}, {12, 12}};  // lmax, mmax
    for (const auto& c : cases) {
        const int lmax = c[0], mmax = c[1];
        // A new routine for each case, because a primed one refuses another mmax.
        Prop1 p1;
        Block b;
        p1(20, kLdg, lmax, mmax, kWave, 5.3f, b.g, out);
        const Reference ref(cd(kWave) * 5.3, 0.0, 0.0, lmax);
        const double worst = worst_error(b, lmax, mmax, [&](int l, int m, int lp, int mp, double& s) {
            return ref.axial(l, m, lp, mp, s);
        });
        EXPECT_LE(worst, 2e-5) << "mmax " << mmax;
        std::printf("prop1 lmax %2d mmax %2d: worst error / term scale %.2e\n", lmax, mmax, worst);
        expect_untouched_outside(b, vizoz::ndim(lmax, mmax), kLdg);
    }
}

TEST(Propagators, OffAxisBlocksAgainstTheDirectSum) {
    // (z = cos theta, phi, r, lmax, mmax) of a few bonds.
    struct Bond {
        double z, phi;
        float r;
        int lmax, mmax;
    };
    // The azimuth chooses the routine: exactly 0.0 goes to Prop2, anything else to Prop3. The
    // directions lie on both sides of the xy plane, and the cut-offs range from 0 to the full
    // lmax.
    const Bond bonds[] = {{0.6, 0.0, 4.8f, 20, 2},  {-0.83, 0.0, 6.1f, 8, 8}, {0.25, 2.0, 5.0f, 20, 1},
                          {-0.97, 4.5, 7.2f, 8, 8}, {0.4, 1.0, 4.4f, 10, 0}};
    std::ostringstream out;
    for (const Bond& bd : bonds) {
        // The routine receives the rounded legendre() harmonics while Reference computes its own
        // from acos(z), so an error in either harmonic convention shows up in the comparison.
        const std::vector<float> y = ytable(bd.z, 2 * bd.lmax);
        const Reference ref(cd(kWave) * static_cast<double>(bd.r), std::acos(bd.z), bd.phi, bd.lmax);
        Block b;
        Prop2 p2;
        Prop3 p3;
        if (bd.phi == 0.0) {
            p2(20, kLdg, bd.lmax, bd.mmax, kWave, bd.r, y, b.g, out);
        } else {
            p3(20, kLdg, bd.lmax, bd.mmax, kWave, bd.r, y, static_cast<float>(bd.phi), b.g, out);
        }
        const double worst = worst_error(b, bd.lmax, bd.mmax, [&](int l, int m, int lp, int mp, double& s) {
            return ref.general(l, m, lp, mp, s);
        });
        EXPECT_LE(worst, 2e-5) << bd.z << " " << bd.phi;
        std::printf("prop%d lmax %2d mmax %2d: worst error / term scale %.2e\n", bd.phi == 0.0 ? 2 : 3,
                    bd.lmax, bd.mmax, worst);
        expect_untouched_outside(b, vizoz::ndim(bd.lmax, bd.mmax), kLdg);
    }
}

TEST(Propagators, SingleChannelBlock) {
    // lmax = 0: g(1,1) = -exp(i rho)/rho for all three routines, whatever phi.
    const cf k(0.9f, 0.1f);
    const float r = 3.7f;
    const cd rho = cd(k) * static_cast<double>(r);
    const cd want = -std::exp(cd(0.0, 1.0) * rho) / rho;
    const std::vector<float> y = ytable(0.3, 0);
    std::ostringstream out;
    Block b1(4), b2(4), b3(4);
    Prop1 p1;
    Prop2 p2;
    Prop3 p3;
    // mmax = 5 exceeds lmax = 0; the effective cut-off is min(0, 5) = 0, leaving a single channel
    // in the 4 by 4 block. The other 15 entries must keep the marker.
    p1(20, 4, 0, 5, k, r, b1.g, out);
    p2(20, 4, 0, 5, k, r, y, b2.g, out);
    p3(20, 4, 0, 5, k, r, y, 2.2f, b3.g, out);
    for (const Block* b : {&b1, &b2, &b3}) {
        EXPECT_LE(std::abs(cd(b->at(1, 1)) - want), 3e-7 * std::abs(want));
        expect_untouched_outside(*b, 1, 4);
    }
}

TEST(Propagators, AxialBlockSymmetries) {
    Prop1 p1;
    Block b;
    std::ostringstream out;
    const int lmax = 8, mmax = 3;
    p1(20, kLdg, lmax, mmax, kWave, 4.0f, b.g, out);
    for (int l = 0; l <= lmax; ++l)
        for (int m = -std::min(l, mmax); m <= std::min(l, mmax); ++m)
            for (int lp = 0; lp <= lmax; ++lp)
                for (int mp = -std::min(lp, mmax); mp <= std::min(lp, mmax); ++mp) {
                    const int i = chan(l, m, mmax), j = chan(lp, mp, mmax);
                    if (m != mp) {
                        EXPECT_EQ(b.at(i, j), cf(0.0f, 0.0f));
                    }
                    // Exact equality is meant. Swapping the two channels, or reversing both signs
                    // of m, multiplies a 3j symbol by (-1)^(l+l'+l1), which is +1 for every term
                    // that survives the zero-row symbol.
                    EXPECT_EQ(b.at(i, j), b.at(j, i));
                    EXPECT_EQ(b.at(i, j), b.at(chan(l, -m, mmax), chan(lp, -mp, mmax)));
                }
    // Real k: the diagonal (0,0) element is -exp(i rho)/rho, of modulus 1/rho.
    Prop1 real;
    Block br;
    real(20, kLdg, 0, 0, cf(1.5f, 0.0f), 2.0f, br.g, out);
    // k*r = 1.5 * 2 = 3, and a real exponent leaves exp(i rho) with modulus 1, hence 1/3.
    EXPECT_NEAR(std::abs(br.at(1, 1)), 1.0f / 3.0f, 1e-7f);
}

TEST(Propagators, ZeroAzimuthBlockSymmetries) {
    Prop2 p2;
    Block b;
    std::ostringstream out;
    const int lmax = 9, mmax = 4;
    p2(20, kLdg, lmax, mmax, kWave, 5.5f, ytable(-0.45, 2 * lmax), b.g, out);
    for (int l = 0; l <= lmax; ++l)
        for (int m = -std::min(l, mmax); m <= std::min(l, mmax); ++m)
            for (int lp = 0; lp <= lmax; ++lp)
                for (int mp = -std::min(lp, mmax); mp <= std::min(lp, mmax); ++mp) {
                    const int i = chan(l, m, mmax), j = chan(lp, mp, mmax);
                    EXPECT_EQ(b.at(i, j), b.at(j, i));
                    // Reversing both m turns Y^(m'-m) into Y^(m-m'), which at zero azimuth differs
                    // by (-1)^(m+m'); m = 1, m' = 2 gives -1. The two harmonics are separate table
                    // entries, so this relation gets a rounding tolerance while the transpose
                    // above is exact.
                    const cf mirrored = b.at(chan(l, -m, mmax), chan(lp, -mp, mmax));
                    const float sign = ((m + mp) % 2 == 0) ? 1.0f : -1.0f;
                    EXPECT_LE(std::abs(mirrored - sign * b.at(i, j)), 1e-6f * (1.0f + std::abs(b.at(i, j))));
                }
}

TEST(Propagators, AxialTableReproducesTheAxialBlock) {
    // A harmonic table of a bond along +z turns prop2 and prop3 (any phi)
    // into prop1.
    const int lmax = 10;
    std::ostringstream out;
    for (int mmax : {0, 3, 10}) {
        Prop1 p1;
        Prop2 p2;
        Prop3 p3;
        Block b1, b2, b3;
        // With only M = 0 harmonics left, terms with m != m' vanish and exp(i M phi) is 1, so phi
        // has no effect. The factor sqrt(4 pi (2l1+1)) times Y_l1^0 gives 2l1+1, the weight in the
        // axial formula.
        const std::vector<float> y = zaxis_table(2 * lmax);
        p1(20, kLdg, lmax, mmax, kWave, 4.6f, b1.g, out);
        p2(20, kLdg, lmax, mmax, kWave, 4.6f, y, b2.g, out);
        p3(20, kLdg, lmax, mmax, kWave, 4.6f, y, 1.234f, b3.g, out);
        const int nd = vizoz::ndim(lmax, mmax);
        // Many elements of the axial block are exactly zero, so a relative tolerance for each
        // element would be useless; the largest modulus sets the scale instead.
        float big = 0.0f;
        for (int i = 1; i <= nd; ++i)
            for (int j = 1; j <= nd; ++j) big = std::max(big, std::abs(b1.at(i, j)));
        for (int i = 1; i <= nd; ++i)
            for (int j = 1; j <= nd; ++j) {
                EXPECT_LE(std::abs(b2.at(i, j) - b1.at(i, j)), 2e-6f * big) << i << " " << j;
                EXPECT_LE(std::abs(b3.at(i, j) - b1.at(i, j)), 2e-6f * big) << i << " " << j;
            }
    }
}

TEST(Propagators, AzimuthZeroAndPiAgainstTheZeroAzimuthBlock) {
    const int lmax = 8, mmax = 8;
    const std::vector<float> y = ytable(0.37, 2 * lmax);
    std::ostringstream out;
    Prop2 p2;
    Prop3 p3;
    Block b2, b3, bpi, bgen;
    p2(20, kLdg, lmax, mmax, kWave, 5.0f, y, b2.g, out);
    // One Prop3 serves three azimuths in a row. The coefficient table from this first call is
    // kept, so the later blocks also check that the phases are renewed on each call.
    p3(20, kLdg, lmax, mmax, kWave, 5.0f, y, 0.0f, b3.g, out);
    p3(20, kLdg, lmax, mmax, kWave, 5.0f, y, 3.14159274f, bpi.g, out);
    p3(20, kLdg, lmax, mmax, kWave, 5.0f, y, 0.8f, bgen.g, out);
    const Reference ref(cd(kWave) * 5.0, std::acos(0.37), 0.0, lmax);
    bool asymmetric = false;
    for (int l = 0; l <= lmax; ++l)
        for (int m = -l; m <= l; ++m)
            for (int lp = 0; lp <= lmax; ++lp)
                for (int mp = -lp; mp <= lp; ++mp) {
                    const int i = chan(l, m, mmax), j = chan(lp, mp, mmax);
                    const cf g2 = b2.at(i, j);
                    EXPECT_EQ(b3.at(i, j), g2) << i << " " << j;
                    const float sign = ((m + mp) % 2 == 0) ? 1.0f : -1.0f;
                    double scale = 0.0;
                    // Called only for scale; the returned value is dropped. The moduli of the
                    // terms do not depend on azimuth, so a reference built at phi = 0 also serves
                    // the block at pi, where exp(i M pi) = (-1)^M holds only to float precision.
                    ref.general(l, m, lp, mp, scale);
                    EXPECT_LE(std::abs(cd(bpi.at(i, j) - sign * g2)), 1e-5 * scale) << i << " " << j;
                    // General azimuth: (l,-m; l',-m') = (-1)^(m+m') (l',m'; l,m).
                    const cf mirrored = bgen.at(chan(l, -m, mmax), chan(lp, -mp, mmax));
                    EXPECT_LE(std::abs(mirrored - sign * bgen.at(j, i)), 1e-6f * (1.0f + std::abs(bgen.at(j, i))));
                    // Transposing a block replaces exp(i M phi) by its conjugate, so a general
                    // azimuth must break the symmetry somewhere. Without this check, a routine
                    // that ignored phi could still meet the mirror relation.
                    if (std::abs(bgen.at(i, j) - bgen.at(j, i)) > 1e-3f * std::abs(bgen.at(i, j))) asymmetric = true;
                }
    EXPECT_TRUE(asymmetric);
}

TEST(Propagators, LaterCallsReuseTheTableSilently) {
    // A call with a smaller lmax consumes the leading coefficients: it gives
    // the block of a routine primed at that lmax, and prints nothing.
    const std::vector<float> y = ytable(-0.2, 12);
    const cf k2(0.7f, 0.02f);
    for (int which = 1; which <= 3; ++which) {
        std::ostringstream first, later, fresh_out;
        Prop1 a1, f1;
        Prop2 a2, f2;
        Prop3 a3, f3;
        Block prime, small, fresh;
        auto call = [&](Prop1& p1, Prop2& p2, Prop3& p3, int lmax, Block& b, std::ostream& o) {
            if (which == 1) p1(20, kLdg, lmax, 2, k2, 6.0f, b.g, o);
            if (which == 2) p2(20, kLdg, lmax, 2, k2, 6.0f, y, b.g, o);
            if (which == 3) p3(20, kLdg, lmax, 2, k2, 6.0f, y, 2.5f, b.g, o);
        };
        call(a1, a2, a3, 6, prime, first);
        // Must follow the lmax = 6 call, since a primed routine accepts a smaller lmax but not a
        // larger one. The same 169-value harmonic table is longer than lmax = 3 needs, which is
        // allowed.
        call(a1, a2, a3, 3, small, later);
        call(f1, f2, f3, 3, fresh, fresh_out);
        EXPECT_NE(first.str(), "");
        EXPECT_EQ(later.str(), "");
        // Compares the whole storage, not just the 14 by 14 block of ndim(3, 2), so a write beyond
        // the smaller block fails as well.
        for (std::size_t i = 0; i < small.g.size(); ++i) ASSERT_EQ(small.g[i], fresh.g[i]) << which << " " << i;
    }
}

TEST(Propagators, BatchGivesTheBlocksAndLinesOfSeparateCalls) {
    // Bonds of several directions, distances and azimuths (0, pi, general),
    // batches of every size, at a damped and at an undamped wave number;
    // lmax 16 prints a warning on every call. The first batch of a fresh
    // routine primes it as a first call does.
    struct Bond {
        double z;
        float r, phi;
    };
    const Bond bonds[] = {{0.37, 4.8f, 0.8f},  {-0.6, 5.1f, 3.14159274f}, {0.0, 2.6f, 0.0f},
                          {0.9, 7.3f, -2.1f}, {-0.99, 3.3f, 1.57f},      {0.2, 9.9f, 0.3f},
                          {0.55, 6.0f, -0.7f}, {-0.1, 4.4f, 2.9f}};
    for (const int lmax : {4, 16}) {
        for (const cf k : {cf(1.3f, 0.04f), cf(0.9f, 0.0f)}) {
            std::vector<std::vector<float>> y;
            // All tables are built before spans into them are taken; the spans do not own their
            // data, so y and the Block vectors must stay in place until the comparisons are done.
            for (const Bond& b : bonds) y.push_back(ytable(b.z, 2 * lmax));
            for (int count = 1; count <= Prop3::BATCH_; ++count) {
                Prop3 alone, together;
                std::ostringstream alone_out, together_out;
                // Two rounds: the first primes each routine.
                for (int round = 0; round < 2; ++round) {
                    std::vector<Block> one(static_cast<std::size_t>(count)), many(static_cast<std::size_t>(count));
                    std::vector<float> r, phi;
                    std::vector<std::span<const float>> ys;
                    std::vector<std::span<cf>> gs;
                    for (int b = 0; b < count; ++b) {
                        // The shift by round gives the second round different bonds in each
                        // position, so factors left over from the first round would show up.
                        const Bond& bond = bonds[(b + round) % 8];
                        const auto& yb = y[static_cast<std::size_t>((b + round) % 8)];
                        alone(20, kLdg, lmax, 2, k, bond.r, yb, bond.phi, one[static_cast<std::size_t>(b)].g,
                              alone_out);
                        r.push_back(bond.r);
                        phi.push_back(bond.phi);
                        ys.emplace_back(yb);
                        gs.emplace_back(many[static_cast<std::size_t>(b)].g);
                    }
                    together.batch(count, kLdg, lmax, 2, k, r.data(), ys.data(), phi.data(), gs.data(),
                                   together_out);
                    for (int b = 0; b < count; ++b)
                        for (std::size_t i = 0; i < one[0].g.size(); ++i) {
                            const cf x = one[static_cast<std::size_t>(b)].g[i];
                            const cf w = many[static_cast<std::size_t>(b)].g[i];
                            // Comparing bytes is stricter than ==: it tells -0 from +0, so the
                            // side-by-side path must follow the same arithmetic as separate calls.
                            ASSERT_EQ(std::memcmp(&x, &w, sizeof x), 0)
                                << "lmax " << lmax << " count " << count << " bond " << b << " entry " << i;
                        }
                }
                // Checked after both rounds, so the text holds the priming lines and, for lmax 16,
                // one warning per bond: 2*count in total, in the order separate calls give.
                EXPECT_EQ(together_out.str(), alone_out.str()) << "lmax " << lmax << " count " << count;
            }
        }
    }
    Prop3 p;
    std::ostringstream out;
    // The null arrays are harmless only if count is checked before any of them is read, so these
    // two calls test that order too.
    EXPECT_THROW(p.batch(0, kLdg, 2, 2, cf(1.0f, 0.0f), nullptr, nullptr, nullptr, nullptr, out),
                 std::invalid_argument);
    EXPECT_THROW(p.batch(Prop3::BATCH_ + 1, kLdg, 2, 2, cf(1.0f, 0.0f), nullptr, nullptr, nullptr, nullptr, out),
                 std::invalid_argument);
}

TEST(Propagators, CoefficientCountLines) {
    auto count_line = [](int count, int lmax) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "  >>>>  %6d COEFF.    COMPUTED   Lmax =%4d                  <<<<\n", count,
                      lmax);
        return std::string(buf);
    };
    auto dimension = [](const char* sub, int count) {
        return textio::free_line({" *** DIMENSION ERROR IN ", sub, count, " ***"}) + "\n";
    };
    struct Case {
        int which, lmax, mmax, count;
    };
    // Counts are exact table sizes. For Prop1 at lmax = mmax = 10, 1716 is the sum of p*p*(12-p)
    // for p = 1..11: l' = p-1, with p values of m >= 0, p of l1 and 12-p of l >= l'. No lmax here
    // is high enough to print a warning.
    const Case cases[] = {{1, 10, 10, 1716},  {1, 18, 2, 3916},    {1, 18, 18, 13300}, {2, 10, 10, 21205},
                          {2, 18, 1, 7814},   {2, 18, 2, 19047},   {2, 18, 4, 53155},  {2, 18, 18, 291583},
                          {3, 10, 10, 21205}, {3, 15, 1, 4757},    {3, 15, 2, 11490},  {3, 15, 4, 31264},
                          {3, 15, 15, 127152}};
    // Only the printed lines and the table size matter here, so the harmonics are a constant; 1681
    // values are enough for lmax up to 20.
    std::vector<float> y(1681, 0.05f);
    Block b;
    for (const Case& c : cases) {
        std::ostringstream out;
        std::string want = count_line(c.count, c.lmax);
        std::size_t have = 0;
        if (c.which == 1) {
            Prop1 p;
            p(20, kLdg, c.lmax, c.mmax, kWave, 5.0f, b.g, out);
            have = p.coefficients();
            // The dimension line follows the count line, and only above the routine's own
            // threshold: 10000, 100000 or 50000. Of the Prop1 cases, 13300 adds it and 3916 does
            // not.
            if (c.count > 10000) want += dimension("SUBROUTINE  \"PROP1\" INCREASE PARAMETER NIND TO", c.count);
        } else if (c.which == 2) {
            Prop2 p;
            p(20, kLdg, c.lmax, c.mmax, kWave, 5.0f, y, b.g, out);
            have = p.coefficients();
            if (c.count > 100000) want += dimension("SUBROUTINE \"PROP2\" INCREASE PARAMETER NIND TO", c.count);
        } else {
            Prop3 p;
            p(20, kLdg, c.lmax, c.mmax, kWave, 5.0f, y, 0.5f, b.g, out);
            have = p.coefficients();
            if (c.count > 50000) want += dimension("SUBROUTINE \"PROP3\" INCREASE PARAMETER NIND TO", c.count);
        }
        EXPECT_EQ(out.str(), want) << c.which << " " << c.lmax << " " << c.mmax;
        EXPECT_EQ(have, static_cast<std::size_t>(c.count));
    }
}

TEST(Propagators, WarningAboveTheHistoricalLimitOnEveryCall) {
    std::vector<float> y(1681, 0.05f);
    Block b;
    auto warning = [](const char* who, int lmax) {
        return textio::free_line({" WARNING IN SUBROUTINE \"", who, "\" PARAMETER LMAX MUST BE ", lmax, " AT LEAST"}) +
               "\n";
    };
    std::ostringstream out;
    Prop1 p1;
    p1(20, kLdg, 19, 0, kWave, 5.0f, b.g, out);
    p1(20, kLdg, 19, 0, kWave, 5.0f, b.g, out);
    p1(20, kLdg, 18, 0, kWave, 5.0f, b.g, out);
    // The first call warns and counts, the second only warns because the table exists, and the
    // third, at 18, prints nothing. With mmax = 0 the count is the sum of p*(21-p) for p = 1..20,
    // which is 1540.
    EXPECT_EQ(out.str(), warning("PROP1", 19) + "  >>>>    1540 COEFF.    COMPUTED   Lmax =  19                  <<<<\n" +
                             warning("PROP1", 19));
    std::ostringstream out3;
    Prop3 p3;
    p3(20, kLdg, 16, 0, kWave, 5.0f, y, 1.0f, b.g, out3);
    p3(20, kLdg, 15, 0, kWave, 5.0f, y, 1.0f, b.g, out3);
    EXPECT_EQ(out3.str().substr(0, warning("PROP3", 16).size()), warning("PROP3", 16));
    // The search starts past the word in the first line, so a hit would mean that the call at lmax
    // 15 had warned too.
    EXPECT_EQ(out3.str().find("WARNING", 10), std::string::npos);
    // The whole range up to LMB_ works, block checked against the direct sum
    // in OffAxisBlocksAgainstTheDirectSum.
    std::ostringstream out2;
    Prop2 p2;
    p2(20, kLdg, 20, 1, kWave, 5.0f, y, b.g, out2);
    EXPECT_EQ(out2.str().substr(0, warning("PROP2", 20).size()), warning("PROP2", 20));
}

TEST(Propagators, ImpossibleCallsAreRefused) {
    std::vector<float> y(1681, 0.05f);
    std::ostringstream out;
    Block b;
    Prop2 p2;
    // This valid call fixes lmax = 4 and mmax = 2 for p2; the refusals below are measured against
    // it, and each changes one argument.
    p2(20, kLdg, 4, 2, kWave, 5.0f, y, b.g, out);
    EXPECT_THROW(p2(20, kLdg, 5, 2, kWave, 5.0f, y, b.g, out), std::invalid_argument);  // lmax above the first
    EXPECT_THROW(p2(20, kLdg, 4, 3, kWave, 5.0f, y, b.g, out), std::invalid_argument);  // other mmax
    EXPECT_THROW(p2(20, 10, 4, 2, kWave, 5.0f, y, b.g, out), std::invalid_argument);    // ldg < ndim = 19
    EXPECT_THROW(p2(20, -3, 4, 2, kWave, 5.0f, y, b.g, out), std::invalid_argument);
    std::vector<float> short_y(80);
    EXPECT_THROW(p2(20, kLdg, 4, 2, kWave, 5.0f, short_y, b.g, out), std::invalid_argument);  // needs 81
    // One entry short of the 19*19 = 361 that a block of ndim(4, 2) = 19 needs with ldg = 19.
    std::vector<cf> short_g(19 * 19 - 1);
    EXPECT_THROW(p2(20, 19, 4, 2, kWave, 5.0f, y, short_g, out), std::invalid_argument);
    EXPECT_THROW(p2(20, kLdg, 4, 2, cf(0.0f, 0.0f), 5.0f, y, b.g, out), std::domain_error);
    Prop1 p1;
    // Here the distance makes k*r zero, and the routine is not primed, so the refusal must hold on
    // a first call as well.
    EXPECT_THROW(p1(20, kLdg, 3, 1, kWave, 0.0f, b.g, out), std::domain_error);
    Prop3 p3;
    EXPECT_THROW(p3(20, kLdg, -1, 1, kWave, 1.0f, y, 0.3f, b.g, out), std::invalid_argument);
}

}  // namespace
