/*
 * Checks the continued-fraction solver in three ways: against a double-precision LU inverse,
 * against small matrices whose answer is known by hand, and against itself, where several states
 * solved together must give the bits and log lines of one call per state. A test fills a Dense
 * matrix, copies it with load into a MatrixArea and solves it through run, which gathers the
 * outputs in a Result. The joint tests go through expect_joint_equals_separate, which repeats the
 * comparison for each kind of pass the processor can run. The area must be loaded before a solve,
 * since the solver gets both the entries and the row lists from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include "vizoz/recursion/hayxan.hpp"

namespace vizoz {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

// A dense test matrix, 1-based, stored row after row.
struct Dense {
    int n;
    std::vector<cf> a;
    // The vector value-initialises its elements, so entries that a test does not set are zero and
    // stay out of the row lists.
    explicit Dense(int size) : n(size), a(static_cast<std::size_t>(size * size)) {}
    cf& at(int i, int j) { return a[static_cast<std::size_t>((i - 1) * n + (j - 1))]; }
    cf at(int i, int j) const { return a[static_cast<std::size_t>((i - 1) * n + (j - 1))]; }
};

// Copies the matrix into the area and builds the row lists from its non-zero
// entries, as the driver does.
void load(MatrixArea& m, const Dense& d) {
    // Zeros are written too, so an area that held another matrix keeps no old value inside the
    // first n rows and columns. The dimension of the area is left as it is, so the layout follows
    // its capacity and not d.n.
    for (int i = 1; i <= d.n; ++i) {
        int count = 0;
        for (int j = 1; j <= d.n; ++j) {
            m.set_gt(i, j, d.at(i, j));
            // One non-zero part is enough to list the entry, and a NaN is listed as well because
            // it compares unequal to zero. The count is raised before use, so the first column
            // lands in slot 1 and slot 0 stays free for the count; rising j gives the ascending
            // order the lists need.
            if (d.at(i, j).real() != 0.0f || d.at(i, j).imag() != 0.0f) m.nzrow(i, ++count) = j;
        }
        m.nzrow(i, 0) = count;
    }
}

// Diagonal elements (ist, ist) of the inverse in double precision: LU with
// partial pivoting, then one solve per wanted unit vector.
std::vector<cd> inverse_diagonal(const Dense& d, const std::vector<int>& wanted) {
    // The matrix must be invertible. L, with an implied unit diagonal, and U share one array, and
    // perm[i] names the original row that now stands at position i.
    const int n = d.n;
    std::vector<cd> lu(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) lu[static_cast<std::size_t>(i * n + j)] = cd(d.at(i + 1, j + 1));
    auto at = [&](int i, int j) -> cd& { return lu[static_cast<std::size_t>(i * n + j)]; };
    std::vector<int> perm(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) perm[static_cast<std::size_t>(i)] = i;
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(at(i, k)) > std::abs(at(piv, k))) piv = i;
        if (piv != k) {
            // Whole rows are exchanged, including the multipliers already stored left of column k,
            // so that L stays in step with perm.
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(piv, j));
            std::swap(perm[static_cast<std::size_t>(k)], perm[static_cast<std::size_t>(piv)]);
        }
        for (int i = k + 1; i < n; ++i) {
            at(i, k) /= at(k, k);
            for (int j = k + 1; j < n; ++j) at(i, j) -= at(i, k) * at(k, j);
        }
    }
    std::vector<cd> diag;
    std::vector<cd> x(static_cast<std::size_t>(n));
    for (const int ist : wanted) {
        const int c = ist - 1;
        // The right-hand side takes the same row exchanges as the matrix: with perm = {1, 0} and c
        // = 0 the one goes to position 1.
        for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = perm[static_cast<std::size_t>(i)] == c ? 1.0 : 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) x[static_cast<std::size_t>(i)] -= at(i, j) * x[static_cast<std::size_t>(j)];
        // Back substitution runs upwards because row i needs the unknowns after it. It divides by
        // the diagonal of U, whereas the forward sweep above has no division since the diagonal of
        // L is one.
        for (int i = n - 1; i >= 0; --i) {
            for (int j = i + 1; j < n; ++j) x[static_cast<std::size_t>(i)] -= at(i, j) * x[static_cast<std::size_t>(j)];
            x[static_cast<std::size_t>(i)] /= at(i, i);
        }
        // x is now column c of the inverse. Only rows were exchanged, so its element c is the
        // wanted diagonal element without any reordering.
        diag.push_back(x[static_cast<std::size_t>(c)]);
    }
    return diag;
}

// A cluster-like matrix: blocks of `size` states per "atom", diagonal close
// to 1, diagonal blocks otherwise empty, and a random symmetric choice of
// coupled block pairs filled with small complex non-Hermitian entries.
Dense cluster_matrix(int atoms, int size, double coupling, std::uint32_t seed) {
    std::mt19937 gen(seed);
    // The generator gives 32 random bits, so dividing by 2 to the power 32 yields a value from 0
    // up to, but not including, 1.
    auto uniform = [&] { return static_cast<double>(gen()) / 4294967296.0; };
    const int n = atoms * size;
    Dense d(n);
    // Only pairs with i < j are marked. The fill loop looks a pair up by its smaller and larger
    // block number, so (i, j) and (j, i) are both filled or both empty, while their values are
    // drawn separately.
    std::vector<char> coupled(static_cast<std::size_t>(atoms * atoms), 0);
    for (int i = 0; i < atoms; ++i)
        for (int j = i + 1; j < atoms; ++j)
            if (uniform() < 0.4) coupled[static_cast<std::size_t>(i * atoms + j)] = 1;
    // A row has about 0.4 n coupled entries, so dividing by the root of that number keeps the norm
    // of a row near the same size whatever n is. With 320 rows and coupling 0.6 the scale is 0.6 /
    // sqrt(128), about 0.053, and entries have moduli between 0.2 and 1.2 times that.
    const double scale = coupling / std::sqrt(0.4 * n);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const int bi = (i - 1) / size;
            const int bj = (j - 1) / size;
            if (i == j) {
                // The real part lies between 0.9 and 1.1 and the imaginary part between -0.1 and
                // 0.1, so the diagonal outweighs each single coupling.
                d.at(i, j) = cf(static_cast<float>(1.0 + 0.2 * (uniform() - 0.5)),
                                static_cast<float>(0.2 * (uniform() - 0.5)));
            } else if (bi != bj && coupled[static_cast<std::size_t>(std::min(bi, bj) * atoms + std::max(bi, bj))]) {
                const double r = scale * (0.2 + uniform());
                const double phase = 2.0 * 3.141592653589793 * uniform();
                d.at(i, j) = cf(static_cast<float>(r * std::cos(phase)), static_cast<float>(r * std::sin(phase)));
            }
        }
    }
    return d;
}

// The initial values make an output that was never set fail an equality check: no solve takes -1
// coefficients or has a negative change.
struct Result {
    int nit = -1;
    cf ginv{-99.0f, -99.0f};
    float errest = -1.0f;
    std::string log;
};

// Each call starts with a fresh Result and an empty log. Level 0 leaves out the coefficient lines,
// but messages about zero denominators still reach the log, and tests below rely on that.
Result run(const MatrixArea& m, int nmat, int ist, int nitmin, int nitmax, float eps, int iout = 0) {
    Result r;
    std::ostringstream out;
    hayxan(m, nmat, ist, nitmin, nitmax, eps, r.nit, r.ginv, r.errest, iout, out);
    r.log = out.str();
    return r;
}

// A newline at the end of the text adds no empty last element, so the size is the number of
// printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A state coupled only to itself exhausts its space after one coefficient, so the solve ends with
// nit 1 and error 0 even though nitmin is 2.
TEST(Hayxan, DiagonalMatrixReturnsAtOnce) {
    const cf diag[] = {{1.0f, 0.0f}, {2.0f, -1.0f}, {0.5f, 0.25f}, {-3.0f, 4.0f}};
    Dense d(4);
    for (int i = 1; i <= 4; ++i) d.at(i, i) = diag[i - 1];
    MatrixArea m(6);
    load(m, d);
    for (int ist = 1; ist <= 4; ++ist) {
        const Result r = run(m, 4, ist, 2, 20, 1e-6f);
        EXPECT_EQ(r.nit, 1);
        EXPECT_EQ(r.ginv, cf(1.0f, 0.0f) / diag[ist - 1]);
        EXPECT_EQ(r.errest, 0.0f);
        EXPECT_EQ(r.log, "");  // IOUT 0 prints nothing
    }
}

TEST(Hayxan, TwoByTwoGivesTheExactElementAfterTwoCoefficients) {
    Dense d(2);
    d.at(1, 1) = {1.2f, 0.3f};
    d.at(1, 2) = {0.4f, -0.7f};
    d.at(2, 1) = {-0.6f, 0.2f};
    d.at(2, 2) = {0.9f, 0.5f};
    MatrixArea m(2);
    load(m, d);
    const cd a(d.at(1, 1)), b(d.at(1, 2)), c(d.at(2, 1)), dd(d.at(2, 2));
    // Eliminating the other state leaves a 1x1 problem, whose reciprocal is the diagonal element.
    // Here b * c is -0.10 + 0.50i.
    const cd exact = 1.0 / (a - b * c / dd);
    const cd exact22 = 1.0 / (dd - b * c / a);
    // The huge threshold accepts the first change and stops at 2 coefficients. With 0 no change
    // can be below the threshold, and rounding may leave a small remainder instead of an exhausted
    // space, so only the upper bound on nit is checked while the value must stay right.
    for (float eps : {1e9f, 0.0f}) {
        const Result r = run(m, 2, 1, 2, 20, eps);
        if (eps > 1.0f) {
            EXPECT_EQ(r.nit, 2);
        }
        EXPECT_LE(r.nit, 20);
        EXPECT_LT(std::abs(cd(r.ginv) - exact), 1e-6 * std::abs(exact)) << "EPS " << eps;
        const Result r2 = run(m, 2, 2, 2, 20, eps);
        EXPECT_LT(std::abs(cd(r2.ginv) - exact22), 1e-6 * std::abs(exact22)) << "EPS " << eps;
    }
}

// [[1,1],[1,2]] runs in exact arithmetic: A(1) = 1, B(1) = 1, A(2) = 2, and
// the next recursion vector is exactly zero (exhausted space).
TEST(Hayxan, ExhaustedSpaceStopsWithZeroErrorAndPrintsCoefficients) {
    Dense d(2);
    d.at(1, 1) = {1.0f, 0.0f};
    d.at(1, 2) = {1.0f, 0.0f};
    d.at(2, 1) = {1.0f, 0.0f};
    d.at(2, 2) = {2.0f, 0.0f};
    MatrixArea m(3);
    load(m, d);
    // With a threshold of 0 the stop at 2 can only come from the exhausted space, not from
    // convergence.
    const Result r = run(m, 2, 1, 2, 20, 0.0f, 3);
    EXPECT_EQ(r.nit, 2);
    EXPECT_EQ(r.ginv, cf(2.0f, 0.0f));
    EXPECT_EQ(r.errest, 0.0f);
    const std::string pad(8, ' ');
    // S= is the approximant after each A: 1 / 1 = 1, then 1 / (1 - 1 / 2) = 2. The zero B(2) gets
    // no line.
    EXPECT_EQ(r.log, pad + " A(  1) =     1.00000000    0.00000000     S=    1.00000000    0.00000000\n" +
                         pad + " B(  1) =     1.00000000    0.00000000\n" +
                         pad + " A(  2) =     2.00000000    0.00000000     S=    2.00000000    0.00000000\n");
}

TEST(Hayxan, AgreesWithDenseInverseOnRandomNonHermitianMatrices) {
    struct Case {
        int atoms, size;
        double coupling;
        std::uint32_t seed;
    };
    for (const Case c : {Case{20, 16, 0.6, 7}, Case{30, 10, 0.65, 11}, Case{12, 25, 0.55, 3}}) {
        const Dense d = cluster_matrix(c.atoms, c.size, c.coupling, c.seed);
        // The states come from the first two blocks, the middle and the end of the matrix: for 20
        // atoms of 16 states they are 1, 2, 19, 160 and 320.
        const std::vector<int> wanted = {1, 2, c.size + 3, d.n / 2, d.n};
        const std::vector<cd> exact = inverse_diagonal(d, wanted);
        // For 320 rows the area is laid out for 325, which makes 21 tiles per row of tiles where
        // the matrix fills only 20, so a solver that took the tile count from nmat would read
        // wrong entries.
        MatrixArea m(d.n + 5);  // an area larger than the matrix in use
        load(m, d);
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            const int ist = wanted[w];
            const cd e = exact[w];
            // Stopped on the threshold: converged within 20 steps; the
            // change between successive approximants understates the true
            // error somewhat.
            const Result r = run(m, d.n, ist, 2, 20, 1e-6f);
            EXPECT_LT(r.nit, 20) << "atoms " << c.atoms << " ist " << ist;
            EXPECT_LT(r.errest, 1e-6f);
            EXPECT_LT(std::abs(cd(r.ginv) - e), 3e-5 * std::abs(e))
                << "atoms " << c.atoms << " ist " << ist << " got " << r.ginv << " exact " << e;
            // All 20 coefficients: single-precision accuracy.
            const Result full = run(m, d.n, ist, 2, 20, 0.0f);
            EXPECT_EQ(full.nit, 20);
            EXPECT_LT(std::abs(cd(full.ginv) - e), 1e-6 * std::abs(e))
                << "atoms " << c.atoms << " ist " << ist << " got " << full.ginv << " exact " << e;
            EXPECT_EQ(r.log, "");
        }
    }
}

TEST(Hayxan, IterationBoundsAndThreshold) {
    const Dense d = cluster_matrix(20, 12, 0.6, 5);
    MatrixArea m(d.n);
    load(m, d);
    struct Case {
        int nitmin, nitmax;
        float eps;
        int nit;
    };
    // A threshold of 1e9 accepts the first change it is offered, so nit shows nitmin. A threshold
    // of 0 accepts none, so nit shows nitmax.
    for (const Case c : {Case{2, 20, 1e9f, 2}, Case{5, 20, 1e9f, 5}, Case{2, 20, 0.0f, 20}, Case{2, 7, 0.0f, 7},
                         Case{2, 2, 0.0f, 2}}) {
        const Result r = run(m, d.n, 4, c.nitmin, c.nitmax, c.eps);
        EXPECT_EQ(r.nit, c.nit) << c.nitmin << " " << c.nitmax << " " << c.eps;
    }
    // The error estimate is the change from the previous approximant, which
    // is the result of a run stopped one coefficient earlier.
    for (int k = 3; k <= 8; ++k) {
        const Result shorter = run(m, d.n, 4, 2, k - 1, 0.0f);
        const Result longer = run(m, d.n, 4, 2, k, 0.0f);
        EXPECT_EQ(longer.errest, std::abs(shorter.ginv - longer.ginv)) << k;
    }
    // A threshold between two successive changes stops right after the first
    // change below it.
    std::vector<float> change;
    // Element j holds the change measured by the run stopped at j + 2 coefficients.
    for (int k = 2; k <= 12; ++k) change.push_back(run(m, d.n, 4, 2, k, 0.0f).errest);
    for (std::size_t i = 1; i < change.size(); ++i) {
        if (change[i] < change[i - 1] && std::isfinite(change[i])) {
            // The solver compares with a strict less-than, so the threshold is the next float
            // above change[i]: the smallest one that this change can pass.
            const float eps = std::nextafter(change[i], std::numeric_limits<float>::infinity());
            int first = -1;
            // The changes need not fall steadily, so one before i may already pass. The expected
            // stop is the first that does; if that is j = 3, the run ends with 5 coefficients.
            for (std::size_t j = 1; j < change.size(); ++j)
                if (change[j] < eps) {
                    first = static_cast<int>(j) + 2;
                    break;
                }
            EXPECT_EQ(run(m, d.n, 4, 2, 20, eps).nit, first);
        }
    }
}

TEST(Hayxan, PrintsCoefficientLinesInOrderOnlyAboveLevelTwo) {
    const Dense d = cluster_matrix(10, 9, 0.5, 9);
    MatrixArea m(d.n);
    load(m, d);
    EXPECT_EQ(run(m, d.n, 1, 2, 6, 0.0f, 2).log, "");
    const Result r = run(m, d.n, 1, 2, 6, 0.0f, 3);
    ASSERT_EQ(r.nit, 6);
    const auto lines = lines_of(r.log);
    ASSERT_EQ(lines.size(), 11u);  // A(1), B(1), ..., B(5), A(6)
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A and B lines alternate, so indices 0 and 1 belong to coefficient 1, and indices 2 and 3
        // to coefficient 2.
        const int n = static_cast<int>(i / 2) + 1;
        char head[32];
        std::snprintf(head, sizeof head, "         %c(%3d) = ", i % 2 == 0 ? 'A' : 'B', n);
        EXPECT_EQ(lines[i].substr(0, 18), head) << lines[i];
        // A head of 18 characters and two numbers of 14 make the 46 of a B line. An A line adds
        // five blanks, S= and two more numbers: 46 + 5 + 2 + 28 = 81.
        EXPECT_EQ(lines[i].size(), i % 2 == 0 ? 81u : 46u) << lines[i];
    }
    // The last S= value is the result, to the 8 decimals printed.
    char s[64];
    std::snprintf(s, sizeof s, "S=%14.8f%14.8f", static_cast<double>(r.ginv.real()), static_cast<double>(r.ginv.imag()));
    // The tail is S= followed by two fields of 14 characters, 30 in all.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 30), s);
}

TEST(Hayxan, ZeroFirstCoefficientIsReportedAndLaterApproximantUsed) {
    // [[0,1],[1,2]]: the (1,1) element of the inverse is -2.
    Dense d(2);
    d.at(1, 2) = {1.0f, 0.0f};
    d.at(2, 1) = {1.0f, 0.0f};
    d.at(2, 2) = {2.0f, 0.0f};
    MatrixArea m(2);
    load(m, d);
    const Result r = run(m, 2, 1, 2, 20, 1e-6f);
    EXPECT_EQ(r.nit, 2);
    // The first approximant would be 1 / 0. The second is 1 / (0 - 1 / 2) = -2, and since the
    // space is then exhausted the error is 0 although there is no earlier value to compare with.
    EXPECT_EQ(r.ginv, cf(-2.0f, 0.0f));
    EXPECT_EQ(r.errest, 0.0f);
    EXPECT_NE(r.log.find("ZERO PARTIAL DENOMINATOR IN APPROXIMANT 1 OF ROW 1, NO APPROXIMANT YET"), std::string::npos) << r.log;
}

TEST(Hayxan, ZeroDenominatorKeepsLastFiniteApproximant) {
    // Singular [[1,1],[1,1]]: the second approximant has a zero denominator.
    Dense d(2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) d.at(i, j) = {1.0f, 0.0f};
    MatrixArea m(2);
    load(m, d);
    const Result r = run(m, 2, 1, 2, 20, 1e-6f);
    // The second denominator is 1 - 1 / 1 = 0, so the value stays at the first approximant, 1 / 1.
    // nit still counts both coefficients.
    EXPECT_EQ(r.ginv, cf(1.0f, 0.0f));
    EXPECT_EQ(r.nit, 2);
    EXPECT_TRUE(std::isinf(r.errest));  // no measured change: the error is unknown
    EXPECT_NE(r.log.find("ZERO PARTIAL DENOMINATOR IN APPROXIMANT 2 OF ROW 1, PREVIOUS APPROXIMANT KEPT"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("PREVIOUS APPROXIMANT KEPT"), std::string::npos) << r.log;
}

TEST(Hayxan, NoFiniteApproximantGivesZeroWithAMessage) {
    MatrixArea m(3);  // a zero 1x1 matrix with an empty row list
    const Result r = run(m, 1, 1, 2, 20, 1e-6f);
    // The only coefficient is zero, so there is no approximant to fall back on. The result is then
    // 0, and the infinite error tells it apart from a computed zero.
    EXPECT_EQ(r.nit, 1);
    EXPECT_EQ(r.ginv, cf(0.0f, 0.0f));
    EXPECT_TRUE(std::isinf(r.errest));
    EXPECT_NE(r.log.find("NO FINITE APPROXIMANT FOR ROW"), std::string::npos) << r.log;
}

TEST(Hayxan, ChangeThatIsNotANumberNeverConverges) {
    Dense d = cluster_matrix(6, 5, 0.5, 13);
    d.at(3, 9) = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    MatrixArea m(d.n);
    load(m, d);
    // A comparison with NaN is false, so even a threshold of 1e9 is never met and the run goes on
    // to nitmax.
    const Result r = run(m, d.n, 3, 2, 9, 1e9f);
    EXPECT_EQ(r.nit, 9);
    EXPECT_NE(r.log.find("IS NOT A FINITE NUMBER"), std::string::npos) << r.log;
}

TEST(Hayxan, WorkspaceObjectGivesTheSameResultsAcrossSizes) {
    const Dense big = cluster_matrix(15, 10, 0.4, 21);
    const Dense small = cluster_matrix(4, 6, 0.4, 22);
    MatrixArea mb(big.n), ms(small.n);
    load(mb, big);
    load(ms, small);
    Hayxan work(8, 4);  // smaller than needed: grows on demand
    std::ostringstream out;
    // The small matrix follows the large one and, in the second round, the large one follows the
    // small. Values left in the workspace by a solve of another size would show up as a difference
    // from the reference.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto* pair : {&mb, &ms}) {
            const int n = pair == &mb ? big.n : small.n;
            int nit = 0;
            cf g;
            float err = 0.0f;
            work.solve(*pair, n, 2, 2, 20, 1e-7f, nit, g, err, 0, out);
            const Result ref = run(*pair, n, 2, 2, 20, 1e-7f);
            EXPECT_EQ(nit, ref.nit);
            EXPECT_EQ(g, ref.ginv);
            EXPECT_EQ(err, ref.errest);
        }
    }
}

TEST(Hayxan, RejectsArgumentsOutsideTheArea) {
    MatrixArea m(4);
    Result r;
    std::ostringstream out;
    // The three calls ask for 5 rows in an area for 4, for starting state 5 of a matrix with 4
    // rows, and for a nitmax of 1 with a nitmin of 2.
    EXPECT_THROW(hayxan(m, 5, 1, 2, 20, 1e-6f, r.nit, r.ginv, r.errest, 0, out), std::invalid_argument);
    EXPECT_THROW(hayxan(m, 4, 5, 2, 20, 1e-6f, r.nit, r.ginv, r.errest, 0, out), std::invalid_argument);
    EXPECT_THROW(hayxan(m, 4, 1, 2, 1, 1e-6f, r.nit, r.ginv, r.errest, 0, out), std::invalid_argument);
}


// ---------------------------------------------------------------------------
// Several starting states together against one call per state: results, bit
// for bit, and the printed lines of each state.

std::uint32_t bits(float x) {
    // Comparing bit patterns tells +0 from -0 and lets two NaNs with the same bits count as equal,
    // which a comparison of floats would not. The tests with infinite and NaN entries depend on
    // this.
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Every kind of joint pass this processor can run (the generic one always).
std::vector<std::pair<JointPass, const char*>> runnable_passes() {
    // Kinds that the processor lacks must be left out, because set_joint_pass throws for them.
    std::vector<std::pair<JointPass, const char*>> kinds;
    for (const auto& k : {std::pair{JointPass::automatic, "automatic"}, std::pair{JointPass::generic, "generic"},
                          std::pair{JointPass::avx2, "avx2"}, std::pair{JointPass::avx512, "avx512"}})
        if (joint_pass_available(k.first)) kinds.push_back(k);
    return kinds;
}

// Results and logs are indexed by the position of a state in ists, not by its number. got needs a
// place for each state before the call, and the reference is a separate one-state run with the
// same arguments.
void expect_joint_equals_separate(const MatrixArea& m, int n, const std::vector<int>& ists, int nitmin, int nitmax,
                                  float eps, int iout, const std::string& what) {
    for (const auto& [kind, name] : runnable_passes()) {
        Hayxan joint(4, 4, 1);  // grows on demand
        joint.set_joint_pass(kind);
        std::vector<HayxanResult> got(ists.size());
        joint.solve_together(m, n, ists, nitmin, nitmax, eps, got, iout);
        for (std::size_t s = 0; s < ists.size(); ++s) {
            const Result ref = run(m, n, ists[s], nitmin, nitmax, eps, iout);
            const std::string where = what + " pass " + name + " state " + std::to_string(ists[s]);
            EXPECT_EQ(got[s].nit, ref.nit) << where;
            EXPECT_EQ(bits(got[s].ginv.real()), bits(ref.ginv.real())) << where;
            EXPECT_EQ(bits(got[s].ginv.imag()), bits(ref.ginv.imag())) << where;
            EXPECT_EQ(bits(got[s].errest), bits(ref.errest)) << where;
            EXPECT_EQ(joint.log(static_cast<int>(s)).str(), ref.log) << where;
        }
    }
}

TEST(HayxanTogether, SameBitsAndLinesAsOneCallPerState) {
    struct Case {
        int atoms, size;
        double coupling;
        std::uint32_t seed;
        int nitmin, nitmax;
        float eps;
    };
    const Case cases[] = {
        {7, 5, 0.5, 31, 2, 20, 1e-7f},   // 35 rows: padding inside the last tile
        {13, 7, 0.6, 32, 2, 20, 1e-4f},  // states that stop at different steps
        {4, 4, 0.4, 33, 2, 20, 0.0f},    // exhausted spaces
        {9, 9, 0.7, 34, 2, 2, 1e-7f},    // a single step: no transpose product needed
        {6, 8, 0.5, 35, 5, 9, 1e9f},     // stops at nitmin
    };
    for (const Case& c : cases) {
        const Dense d = cluster_matrix(c.atoms, c.size, c.coupling, c.seed);
        MatrixArea m(d.n + 3);
        load(m, d);
        std::vector<int> ists;
        // Every third state gives 12, 31, 6, 27 and 16 starting states for the five cases, so the
        // passes meet counts below, at and above 16 lanes, and not only full groups.
        for (int i = 1; i <= d.n; i += 3) ists.push_back(i);
        for (const int iout : {0, 3}) {
            expect_joint_equals_separate(m, d.n, ists, c.nitmin, c.nitmax, c.eps, iout,
                                         "n=" + std::to_string(d.n) + " IOUT=" + std::to_string(iout));
        }
    }
}

TEST(HayxanTogether, StaleValuesPastTheDimensionAreNotRead) {
    // An area that held a larger matrix: columns and rows past nmat keep
    // finite values, which the joint pass multiplies by zero vector entries.
    const Dense big = cluster_matrix(5, 7, 0.5, 41);
    const Dense small = cluster_matrix(5, 6, 0.5, 42);  // 30 rows, padded to 32 (stale rows 31, 32)
    MatrixArea m(big.n);
    load(m, big);
    // Both loads use the layout for 35 rows, so the second one replaces rows and columns 1 to 30
    // in place and leaves the old entries beyond them.
    load(m, small);
    expect_joint_equals_separate(m, small.n, {1, 2, 3, 17, 30}, 2, 20, 1e-7f, 3, "stale");
}

TEST(HayxanTogether, SpecialValuesFallBackToTheListProducts) {
    // Infinite and not-a-number entries: the joint pass sees NaN in a product
    // and takes the products over the lists for that state.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cf special[] = {{inf, 0.0f}, {inf, inf}, {nan, 0.0f}, {0.0f, -inf}};
    for (const cf value : special) {
        Dense d = cluster_matrix(6, 5, 0.5, 51);
        // The value is set on both sides of the diagonal, which keeps the pattern symmetric as the
        // row-by-row transpose product requires.
        d.at(4, 12) = value;
        d.at(12, 4) = value;
        MatrixArea m(d.n);
        load(m, d);
        expect_joint_equals_separate(m, d.n, {1, 4, 12, 20}, 2, 20, 1e-7f, 3, "special");
    }
}

TEST(HayxanTogether, DiagonalMatrixAndZeroDenominators) {
    Dense diag(10);
    for (int i = 1; i <= 10; ++i) diag.at(i, i) = cf(1.0f + 0.1f * static_cast<float>(i), 0.0f);
    MatrixArea md(10);
    load(md, diag);
    // All three states finish after one coefficient, so this covers a joint solve whose states all
    // drop out at once.
    expect_joint_equals_separate(md, 10, {1, 5, 10}, 2, 20, 1e-6f, 3, "diagonal");

    Dense ones(2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) ones.at(i, j) = {1.0f, 0.0f};
    MatrixArea mo(2);
    load(mo, ones);
    // Both states reach a zero second denominator, so the kept approximant, the infinite error and
    // the message must match for each state separately.
    expect_joint_equals_separate(mo, 2, {1, 2}, 2, 20, 1e-6f, 3, "singular");
}

TEST(HayxanTogether, CountsOnePassPerStep) {
    const Dense d = cluster_matrix(6, 6, 0.5, 61);
    MatrixArea m(d.n);
    load(m, d);
    Hayxan joint;
    std::vector<HayxanResult> got(3);
    const std::vector<int> ists = {1, 2, 3};
    joint.solve_together(m, d.n, ists, 2, 20, 0.0f, got, 0);
    // A state with nit coefficients needs nit - 1 passes, and states share them, so the
    // longest-running state sets the total: 20 coefficients would mean 19 passes, not 19 for each
    // state.
    int most = 0;
    for (const auto& r : got) most = std::max(most, r.nit);
    EXPECT_EQ(joint.passes(), most - 1);  // one pass per product step for all states
}

TEST(HayxanTogether, GenericPassAlwaysRunsAndUnknownKindsAreRefused) {
    EXPECT_TRUE(joint_pass_available(JointPass::generic));
    EXPECT_TRUE(joint_pass_available(JointPass::automatic));
    Hayxan joint;
    for (const JointPass kind : {JointPass::avx2, JointPass::avx512}) {
        // Which branch runs depends on the processor; in both, the answer of joint_pass_available
        // must agree with what set_joint_pass accepts.
        if (joint_pass_available(kind)) EXPECT_NO_THROW(joint.set_joint_pass(kind));
        else EXPECT_THROW(joint.set_joint_pass(kind), std::invalid_argument);
    }
}

TEST(HayxanTogether, RejectsArgumentsOutsideTheArea) {
    MatrixArea m(4);
    Hayxan joint;
    std::vector<HayxanResult> got(2);
    const std::vector<int> bad_state = {1, 5};
    // One state outside the matrix is enough to refuse the whole call, even though state 1 is
    // valid.
    EXPECT_THROW(joint.solve_together(m, 4, bad_state, 2, 20, 1e-6f, got, 0), std::invalid_argument);
    const std::vector<int> three = {1, 2, 3};
    // Three states with only two places for results are refused too.
    EXPECT_THROW(joint.solve_together(m, 4, three, 2, 20, 1e-6f, got, 0), std::invalid_argument);
}

}  // namespace
}  // namespace vizoz
