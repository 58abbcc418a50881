/*
 * Checks the symmetric eigenvalue solver eisrs1 on small matrices with known answers and on dense
 * ones without. Each test fills the lower triangle of a fixed 20 x 20 array, runs solve, and looks
 * at the returned eigenvalues, eigenvectors and error code. Where no closed answer is at hand,
 * expect_decomposition tests the defining properties instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "pairband/eigen.hpp"

namespace {

// Leading dimension of the storage for every order n, so a 3 x 3 matrix still has its columns 20
// elements apart.
constexpr int NM = 20;
using Matrix = std::array<float, NM * NM>;

// Indices count from 1 and columns are contiguous: (2,1) is element 1, (1,2) is element 20.
float& at(Matrix& m, int i, int j) { return m[(i - 1) + NM * (j - 1)]; }
float at(const Matrix& m, int i, int j) { return m[(i - 1) + NM * (j - 1)]; }

struct Decomposition {
    std::array<float, NM> w{};
    Matrix z{};
    // Starts at -1 so that a solver which never sets the code cannot pass the checks for 0.
    int ierr = -1;
};

// fv1 is handed over zeroed and dropped afterwards; no test depends on its contents.
Decomposition solve(const Matrix& a, int n) {
    Decomposition d;
    std::array<float, NM> fv1{};
    pairband::eisrs1(NM, n, a, d.w, d.z, d.ierr, fv1);
    return d;
}

// Symmetric matrix with lower triangle from `lower` (row by row) and
// arbitrary values above the diagonal, which the solver must not read.
Matrix lower_matrix(int n, const std::vector<float>& lower, float garbage = 99.0f) {
    Matrix a{};
    // The list must hold n(n+1)/2 values, for example 10 for order 4, since it is indexed without
    // a bounds check.
    std::size_t next = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) at(a, i, j) = lower[next++];
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) at(a, i, j) = garbage;
    return a;
}

// A v = lambda v for every pair, orthonormal columns, ascending eigenvalues,
// and Z diag(lambda) Z^T rebuilds the matrix.
void expect_decomposition(const Matrix& a, int n, const Decomposition& d, float tol) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its own
    // checks.
    ASSERT_EQ(d.ierr, 0);
    // Reads the mirror element for j > i, because the stored upper triangle may hold garbage.
    const auto sym = [&](int i, int j) { return i >= j ? at(a, i, j) : at(a, j, i); };
    // The largest element makes the tolerance relative. For the dense matrix of order 20 it is
    // about 4, so 3e-5 allows roughly 1.2e-4.
    float scale = 0.0f;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) scale = std::fmax(scale, std::fabs(sym(i, j)));
    for (int k = 1; k < n; ++k) EXPECT_LE(d.w[k - 1], d.w[k]);
    for (int k = 1; k <= n; ++k) {
        for (int i = 1; i <= n; ++i) {
            // Summed in double so that rounding in the check itself stays far below the
            // single-precision error being measured.
            double av = 0.0;
            for (int j = 1; j <= n; ++j) av += double(sym(i, j)) * at(d.z, j, k);
            EXPECT_NEAR(av, double(d.w[k - 1]) * at(d.z, i, k), tol * scale) << "k " << k << " i " << i;
        }
        for (int l = 1; l <= n; ++l) {
            double dot = 0.0;
            for (int i = 1; i <= n; ++i) dot += double(at(d.z, i, k)) * at(d.z, i, l);
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, tol);
        }
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double rebuilt = 0.0;
            for (int k = 1; k <= n; ++k) rebuilt += double(at(d.z, i, k)) * d.w[k - 1] * at(d.z, j, k);
            EXPECT_NEAR(rebuilt, sym(i, j), tol * scale);
        }
}

TEST(Eigen, OrderOneIsTheElementItself) {
    Matrix a{};
    at(a, 1, 1) = 2.25f;
    const Decomposition d = solve(a, 1);
    EXPECT_EQ(d.ierr, 0);
    EXPECT_EQ(d.w[0], 2.25f);
    EXPECT_EQ(at(d.z, 1, 1), 1.0f);
}

TEST(Eigen, DiagonalMatrixGivesSortedDiagonalAndUnitVectors) {
    const Matrix a = lower_matrix(4, {3.0f, 0.0f, 1.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f, 2.0f});
    const Decomposition d = solve(a, 4);
    EXPECT_EQ(d.ierr, 0);
    const float expected[] = {1.0f, 2.0f, 3.0f, 4.0f};
    // The diagonal is 3, 1, 4, 2, so the smallest value 1 comes from row 2 and its eigenvector is
    // the unit vector along axis 2, up to sign.
    const int row_of[] = {2, 4, 1, 3};  // where each sorted value sits on the diagonal
    for (int k = 1; k <= 4; ++k) {
        EXPECT_FLOAT_EQ(d.w[k - 1], expected[k - 1]);
        for (int i = 1; i <= 4; ++i)
            EXPECT_FLOAT_EQ(std::fabs(at(d.z, i, k)), i == row_of[k - 1] ? 1.0f : 0.0f);
    }
}

TEST(Eigen, TridiagonalMatrixWithKnownEigenvalues) {
    // [[2,-1,0],[-1,2,-1],[0,-1,2]]: 2 - sqrt 2, 2, 2 + sqrt 2, with
    // eigenvectors (1, sqrt 2, 1)/2, (1, 0, -1)/sqrt 2, (1, -sqrt 2, 1)/2.
    const Matrix a = lower_matrix(3, {2.0f, -1.0f, 2.0f, 0.0f, -1.0f, 2.0f});
    const Decomposition d = solve(a, 3);
    EXPECT_NEAR(d.w[0], 2.0 - std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(d.w[1], 2.0, 1e-6);
    EXPECT_NEAR(d.w[2], 2.0 + std::sqrt(2.0), 1e-6);
    const double v[3][3] = {{0.5, std::sqrt(0.5), 0.5}, {std::sqrt(0.5), 0.0, -std::sqrt(0.5)},
                            {0.5, -std::sqrt(0.5), 0.5}};
    for (int k = 0; k < 3; ++k) {
        // An eigenvector is fixed only up to its sign. The first component is nonzero in all three
        // expected vectors, so making it positive picks one of the two.
        const double sign = at(d.z, 1, k + 1) < 0.0f ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sign * at(d.z, i + 1, k + 1), v[k][i], 1e-6);
    }
    expect_decomposition(a, 3, d, 2e-6f);
}

TEST(Eigen, DenseMatricesAreDecomposed) {
    // Correlated covariance matrices of order 8 and of the full capacity 20.
    for (int n : {8, 20}) {
        Matrix a{};
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                // Standard deviations grow with the index and the correlation falls with distance:
                // elements (2,1) give 0.6/2 = 0.3, hence 0.3 * 0.1 * 0.2 = 0.006.
                const float sd_i = 0.1f * float(i), sd_j = 0.1f * float(j);
                at(a, i, j) = (i == j ? 1.0f : 0.6f / float(1 + i - j)) * sd_i * sd_j;
            }
        expect_decomposition(a, n, solve(a, n), 3e-5f);
    }
    // Rank one: all elements 1, eigenvalues 0 (n - 1 times) and n.
    const int n = 6;
    Matrix ones{};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) at(ones, i, j) = 1.0f;
    const Decomposition d = solve(ones, n);
    // The zero eigenvalue is repeated, so its eigenvectors are not unique; they can be tested for
    // their properties but not against fixed vectors.
    expect_decomposition(ones, n, d, 3e-6f);
    EXPECT_NEAR(d.w[n - 1], 6.0, 1e-5);
    for (int k = 0; k < n - 1; ++k) EXPECT_NEAR(d.w[k], 0.0, 1e-5);
}

TEST(Eigen, EntriesAboveTheDiagonalAreNotRead) {
    const std::vector<float> lower = {4.0f, 1.0f, 3.0f, 0.5f, -0.25f, 2.0f};
    const Decomposition clean = solve(lower_matrix(3, lower, 0.0f), 3);
    const Decomposition dirty = solve(lower_matrix(3, lower, -123.0f), 3);
    // Exact equality is intended: identical lower triangles must lead through identical
    // arithmetic, and a single use of an upper element would show.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(clean.w[k], dirty.w[k]);
    EXPECT_EQ(clean.z, dirty.z);
}

}  // namespace
