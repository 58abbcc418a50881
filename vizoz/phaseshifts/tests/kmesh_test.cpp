/*
 * Tests the chain that turns measured energies into a spectrum on an even k mesh: interpmesh
 * builds the mesh and picks a start index for each mesh point, minterp interpolates through a few
 * points, and interpchin uses both to add one channel to the sum. The helper make feeds interpmesh
 * its two input records as text and keeps the results in a Mesh, which the interpchin test passes
 * on. Start indices are 1-based, while the vectors holding them are indexed from 0. Many checks
 * compare floats exactly, so the expected values repeat the arithmetic in single precision and in
 * a fixed order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "textio/errors.hpp"
#include "textio/reader.hpp"
#include "textio/writer.hpp"
#include "vizoz/phaseshifts/kmesh.hpp"

namespace vizoz {
namespace {

// Length of the energy and wave-number arrays; the tests fill at most 40 entries and pass the
// filled count separately.
constexpr int NER = 150;

// Energies (Ry) whose wave numbers are close to the given k values
// (1/angstrom) for de0 = 0.
std::vector<float> energies_for(const std::vector<double>& k) {
    std::vector<float> e(NER, 0.0f);
    // Inverts k = sqrt(13.6 * 0.263 * E): k = 2 gives E = 4 / 3.5768, about 1.118. Rounding to
    // float makes the k computed back only nearly 2, so the tests compare with m.xk instead of
    // round numbers. Entries past k.size() stay 0.
    for (std::size_t i = 0; i < k.size(); ++i) e[i] = static_cast<float>(k[i] * k[i] / (13.6 * 0.263));
    return e;
}

std::vector<double> k_range(double from, double step, int n) {
    std::vector<double> k;
    for (int i = 0; i < n; ++i) k.push_back(from + step * i);
    return k;
}

std::string exact(float v) {
    std::ostringstream s;
    // Nine significant digits identify a float uniquely, so a value written here and read back is
    // the same float.
    s << std::setprecision(9) << v;
    return s.str();
}

// The starting values -1 and 7 are markers no successful run should produce, so a test can tell
// what interpmesh wrote from what it left alone.
struct Mesh {
    float kmin = 0, kmax = 0, dk = 0, de0 = 0;
    int npk = -1;
    bool made = false;
    std::vector<float> xk = std::vector<float>(NER, -1.0f);
    std::vector<float> kmesh = std::vector<float>(NPI_, -1.0f);
    std::vector<float> chik = std::vector<float>(NPI_, 7.0f);
    std::vector<int> ifst = std::vector<int>(NPI_, -1);
    std::string log;
};

// The input holds two records: kmin, kmax and dk, then de0. Input errors pass through to the
// caller, in which case no Mesh comes back.
Mesh make(const std::vector<float>& ener, int nen, const std::string& input) {
    Mesh m;
    std::istringstream in(input);
    textio::Reader reader(in, "standard input");
    std::ostringstream out;
    m.made = interpmesh(m.kmin, m.kmax, m.dk, m.de0, nen, ener, m.xk, m.npk, 4, m.kmesh, m.chik, m.ifst, reader,
                        out);
    m.log = out.str();
    return m;
}

// The start index the mesh rule gives, found by brute force (1-based).
int expected_first(const Mesh& m, int k, int first, int nen) {
    // j becomes the first data point at or above mesh point k, and the window of four starts two
    // before it: j = 5 gives 3. The clamp keeps the window within first to nen, so with 29 points
    // the last possible start is 26.
    int j = first;
    while (j < nen && m.kmesh[static_cast<std::size_t>(k - 1)] > m.xk[static_cast<std::size_t>(j - 1)]) ++j;
    return std::min(std::max(j - 2, first), nen - 3);
}

TEST(Interpmesh, TwoHundredOnePointsFromTwoToTwelve) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));  // k 1 .. 15
    const Mesh m = make(ener, 29, "2 12 0.05\n0.0\n");
    ASSERT_TRUE(m.made);
    // 1 + (12 - 2) / 0.05 = 201, both ends included.
    EXPECT_EQ(m.npk, 201);
    EXPECT_EQ(m.kmesh[0], 2.0f);
    EXPECT_EQ(m.kmesh[200], 12.0f);
    EXPECT_EQ(m.log, "  DAI KMIN K MAX, DK SPETTRO INTERPOLATO\n"
                     "  DISTANZA E0 TEORICO DA SOGLIA SPERIMENTALE\n" +
                         textio::free_line({2.0f, 12.0f, 201}) +
                         "\n  >>>>   INTERPOLATION MESH GENERATED   <<<<\n");
    for (int i = 0; i < 29; ++i) {
        // The grouping of the products matters, because the comparison is exact and another order
        // could round differently.
        EXPECT_EQ(m.xk[static_cast<std::size_t>(i)],
                  std::sqrt(13.6f * (0.263f * (0.0f + ener[static_cast<std::size_t>(i)]))));
    }
    for (int k = 1; k <= 201; ++k) {
        // Each point is the start plus a multiple of the step; summing the step repeatedly would
        // gather rounding errors and fail this exact check.
        EXPECT_EQ(m.kmesh[static_cast<std::size_t>(k - 1)], 0.05f * static_cast<float>(k - 1) + 2.0f);
        EXPECT_EQ(m.ifst[static_cast<std::size_t>(k - 1)], expected_first(m, k, 1, 29)) << k;
        EXPECT_EQ(m.chik[static_cast<std::size_t>(k - 1)], 0.0f);
    }
    EXPECT_EQ(m.chik[201], 7.0f);  // beyond the mesh: untouched
    // Two points below and two at or above: k = 2 lies between data points
    // 2 (k = 1.5) and 3 (k ~ 2).
    EXPECT_LE(m.xk[static_cast<std::size_t>(m.ifst[100])], m.kmesh[100]);
}

TEST(Interpmesh, CountIsTruncatedNotRounded) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));
    // (11.9995 - 2) / 0.05 is 199.99, so the count is 200.99 before truncation; rounding it to 201
    // would put the last point at 12, above kmax.
    const Mesh m = make(ener, 29, "2 11.9995 0.05\n0\n");
    EXPECT_EQ(m.npk, 200);  // 1 + 199.99
}

TEST(Interpmesh, EndsAreClampedToTheData) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));
    // The data run from k of about 1 to about 15, so both requested ends lie outside them.
    const Mesh m = make(ener, 29, "0.5 20 0.05\n0\n");
    ASSERT_TRUE(m.made);
    EXPECT_EQ(m.kmin, m.xk[0]);
    EXPECT_EQ(m.kmax, m.xk[28]);
    EXPECT_EQ(m.kmesh[0], m.xk[0]);  // the mesh starts exactly at the first point
    EXPECT_NE(m.log.find(textio::free_line({" MINIMUM k VALUE INCREASED =", m.xk[0]}) + "\n"), std::string::npos);
    EXPECT_NE(m.log.find(textio::free_line({" MAXIMUM k VALUE DECREASED =", m.xk[28]}) + "\n"), std::string::npos);
    // Near the ends the four points are the first four or the last four.
    EXPECT_EQ(m.ifst[0], 1);
    // The second mesh point, near 1.05, lies below data point 2: j - 2 = 0 is raised to 1.
    EXPECT_EQ(m.ifst[1], 1);
    EXPECT_EQ(m.ifst[static_cast<std::size_t>(m.npk - 1)], 26);
    for (int k = 1; k <= m.npk; ++k) EXPECT_EQ(m.ifst[static_cast<std::size_t>(k - 1)], expected_first(m, k, 1, 29));
}

TEST(Interpmesh, MeshPointOnADataPointTakesThatPoint) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));
    const Mesh probe = make(ener, 29, "2 12 0.05\n0\n");
    const float x5 = probe.xk[4];
    // The mesh must start on the very float x5, hence the nine-digit text; the ASSERT_EQ below
    // confirms that it survived the reading.
    Mesh m = make(ener, 29, exact(x5) + " 12 0.05\n0\n");
    ASSERT_EQ(m.kmesh[0], x5);
    EXPECT_EQ(m.ifst[0], 3);  // j = 5
    // One float step above data point 5 is enough to make point 6 the first one at or above, which
    // moves the window from 3 to 4.
    const float above = std::nextafter(x5, 100.0f);
    m = make(ener, 29, exact(above) + " 12 0.05\n0\n");
    ASSERT_EQ(m.kmesh[0], above);
    EXPECT_EQ(m.ifst[0], 4);  // j = 6
}

TEST(Interpmesh, LongMeshIsCutToCapacity) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));
    // A step of 0.01 asks for 1 + 10 / 0.01 = 1001 points, more than NPI_ holds.
    const Mesh m = make(ener, 29, "2 12 0.01\n0\n");
    ASSERT_TRUE(m.made);
    EXPECT_EQ(m.npk, NPI_);
    EXPECT_NE(m.log.find(textio::free_line({" **** DIMENSION ERROR NPI_ >", 1001, " ****"}) +
                         "\n  **** MESH CUT TO ITS FIRST 300 POINTS ****\n"),
              std::string::npos)
        << m.log;
    // The cut keeps the step, so the mesh ends near 4.99 instead of 12.
    EXPECT_EQ(m.kmesh[299], 0.01f * 299.0f + 2.0f);
    for (int k = 1; k <= NPI_; ++k) EXPECT_EQ(m.ifst[static_cast<std::size_t>(k - 1)], expected_first(m, k, 1, 29));
}

TEST(Interpmesh, PointsBelowTheShiftedZeroAreLeftOut) {
    // de0 = -0.5 Ry: the first three points have negative shifted energies.
    std::vector<float> ener(NER, 0.0f);
    const float e[] = {0.1f, 0.3f, 0.45f, 0.55f, 0.8f, 1.2f, 1.8f, 2.5f, 3.5f, 5.0f};
    for (std::size_t i = 0; i < 10; ++i) ener[i] = e[i];
    // Shifted by -0.5, the energies 0.1, 0.3 and 0.45 turn negative and 0.55 becomes 0.05, which
    // gives k of about 0.42 at point 4.
    const Mesh m = make(ener, 10, "0.1 20 0.05\n-0.5\n");
    ASSERT_TRUE(m.made);
    EXPECT_EQ(m.xk[0], 0.0f);
    EXPECT_EQ(m.xk[2], 0.0f);
    EXPECT_GT(m.xk[3], 0.0f);
    EXPECT_EQ(m.kmin, m.xk[3]);  // the mesh starts at the first point with a real k
    EXPECT_NE(m.log.find("  **** 3 DATA POINTS WITHOUT A REAL k (DE0 + E < 0) LEFT OUT OF THE MESH ****"),
              std::string::npos)
        << m.log;
    // No window may reach back into points 1 to 3, whose stored k of 0 is only a filler, so the
    // lower clamp is 4 here.
    for (int k = 1; k <= m.npk; ++k) {
        EXPECT_GE(m.ifst[static_cast<std::size_t>(k - 1)], 4);
        EXPECT_EQ(m.ifst[static_cast<std::size_t>(k - 1)], expected_first(m, k, 4, 10));
    }
}

TEST(Interpmesh, NoMeshCases) {
    std::vector<float> ener(NER, 0.0f);
    const float e[] = {0.1f, 0.3f, 0.6f, 1.0f, 1.5f, 2.0f};
    for (std::size_t i = 0; i < 6; ++i) ener[i] = e[i];
    struct Case {
        int nen;
        const char* input;
        const char* message;
    };
    // The first case passes nen = 3 although six energies are filled, and the second loses three
    // of six to the shift of -0.7. In the last, kmax comes down from 30 to the last data k,
    // sqrt(3.5768 * 2) or about 2.67, which leaves kmin = 20 above it.
    for (const Case c : {Case{3, "0 20 0.05\n0\n", "NO INTERPOLATION MESH: 3 DATA POINTS WITH A REAL k, 4 NEEDED"},
                         Case{6, "0 20 0.05\n-0.7\n", "NO INTERPOLATION MESH: 3 DATA POINTS WITH A REAL k, 4 NEEDED"},
                         Case{0, "0 20 0.05\n0\n", "NO INTERPOLATION MESH: 0 DATA POINTS WITH A REAL k, 4 NEEDED"},
                         Case{6, "2 12 0\n0\n", "NO INTERPOLATION MESH: THE STEP DK IS NOT POSITIVE"},
                         Case{6, "2 12 -0.05\n0\n", "NO INTERPOLATION MESH: THE STEP DK IS NOT POSITIVE"},
                         Case{6, "20 30 0.05\n0\n", "NO INTERPOLATION MESH: KMIN ABOVE KMAX"}}) {
        const Mesh m = make(ener, c.nen, c.input);
        EXPECT_FALSE(m.made) << c.input;
        // npk starts at -1 in Mesh, so 0 shows that interpmesh set it even without a mesh.
        EXPECT_EQ(m.npk, 0) << c.input;
        EXPECT_NE(m.log.find(c.message), std::string::npos) << m.log;
        EXPECT_EQ(m.log.find("MESH GENERATED"), std::string::npos) << m.log;
    }
}

TEST(Interpmesh, BadRecordIsAnInputError) {
    const auto ener = energies_for(k_range(1.0, 0.5, 29));
    EXPECT_THROW(make(ener, 29, "2 12 x\n0\n"), textio::InputError);
    // Here the second record is absent, so the end of the input counts as an input error too.
    EXPECT_THROW(make(ener, 29, "2 12 0.05\n"), textio::InputError);
}

TEST(Minterp, ReproducesACubicAndItsDerivative) {
    // Four points fix a cubic, so the interpolation has to return this one and its slope up to
    // rounding, also at 0.5 and 5.0, which lie outside the nodes.
    auto f = [](double x) { return 2 * x * x * x - x * x + 3 * x - 5; };
    auto df = [](double x) { return 6 * x * x - 2 * x + 3; };
    const std::vector<float> x = {1.0f, 2.5f, 3.0f, 4.5f};
    std::vector<float> y;
    for (float v : x) y.push_back(static_cast<float>(f(v)));
    for (float xp : {0.5f, 1.0f, 2.0f, 2.75f, 3.7f, 5.0f}) {
        float yp = -1, dyp = -1;
        minterp(x, y, 4, xp, yp, dyp, true);
        // The added 10 keeps the tolerance usable where the value itself is small, such as f(1) =
        // -1.
        EXPECT_NEAR(yp, f(xp), 2e-6 * (std::fabs(f(xp)) + 10)) << xp;
        EXPECT_NEAR(dyp, df(xp), 2e-6 * (std::fabs(df(xp)) + 10)) << xp;
        float yp2 = -1, dyp2 = -1;
        minterp(x, y, 4, xp, yp2, dyp2, false);
        EXPECT_EQ(yp2, yp);
        // Without the derivative, dyp is set to 0 and does not keep the -1 it came in with.
        EXPECT_EQ(dyp2, 0.0f);
    }
    // Two points: the straight line.
    float yp = 0, dyp = 0;
    minterp(std::vector<float>{1.0f, 3.0f}, std::vector<float>{2.0f, 6.0f}, 2, 2.0f, yp, dyp, true);
    EXPECT_FLOAT_EQ(yp, 4.0f);
    EXPECT_FLOAT_EQ(dyp, 2.0f);
}

TEST(Interpchin, AmplitudeTimesSineOfPhaseSummedOverChannels) {
    const auto ener = energies_for(k_range(1.0, 0.4, 40));
    Mesh m = make(ener, 40, "2 14 0.05\n0\n");
    ASSERT_TRUE(m.made);
    // Cubic amplitude and phase: reproduced by any four points.
    auto amp = [](double k) { return 0.2 + 0.01 * k - 0.001 * k * k + 0.0001 * k * k * k; };
    auto pha = [](double k) { return 4.0 * k + 0.3 - 0.01 * k * k * k; };
    std::vector<float> a1(NER), p1(NER), a2(NER), p2(NER);
    for (std::size_t i = 0; i < 40; ++i) {
        a1[i] = static_cast<float>(amp(m.xk[i]));
        p1[i] = static_cast<float>(pha(m.xk[i]));
        // No cubic matches a cosine, so a window of the wrong four points would show up in the
        // second channel.
        a2[i] = 0.5f * std::cos(m.xk[i]);  // not a polynomial
        p2[i] = 2.0f * m.xk[i];
    }
    std::vector<float> chich1(NPI_), chich2(NPI_);
    // interpmesh has left chik at 0 on the mesh, and interpchin adds to it; that is why the first
    // sum equals the channel itself.
    interpchin(m.xk, a1, p1, 4, m.npk, m.kmesh, m.ifst, chich1, m.chik);
    for (int k = 0; k < m.npk; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const double km = m.kmesh[kk];
        EXPECT_NEAR(chich1[kk], amp(km) * std::sin(pha(km)), 2e-5) << km;
        EXPECT_EQ(m.chik[kk], chich1[kk]);  // one channel: the sum is the channel
    }
    interpchin(m.xk, a2, p2, 4, m.npk, m.kmesh, m.ifst, chich2, m.chik);
    for (int k = 0; k < m.npk; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // The four points from ifst(k), nothing else.
        const auto f = static_cast<std::size_t>(m.ifst[kk] - 1);
        // The expected value is rebuilt with minterp on the same four points, so the comparison
        // with chich2 can be exact.
        float a = 0, p = 0, d = 0;
        minterp(std::span<const float>(m.xk).subspan(f, 4), std::span<const float>(a2).subspan(f, 4), 4, m.kmesh[kk],
                a, d, false);
        minterp(std::span<const float>(m.xk).subspan(f, 4), std::span<const float>(p2).subspan(f, 4), 4, m.kmesh[kk],
                p, d, false);
        EXPECT_EQ(chich2[kk], a * std::sin(p));
        EXPECT_EQ(m.chik[kk], chich1[kk] + chich2[kk]);
    }
}

}  // namespace
}  // namespace vizoz
