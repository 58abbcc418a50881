// The dense complex LU solve: solutions against known answers, the same bits
// as plain column-by-column elimination whatever the blocking, pivoting
// where the diagonal is zero, and the refusal of a singular matrix.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "numerics/lu.hpp"

namespace {

using cplx = std::complex<double>;

std::vector<cplx> random_matrix(int rows, int cols, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> m(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (auto& z : m) z = cplx(u(gen), u(gen));
    return m;
}

// Gaussian elimination with the same pivot rule, one column at a time.
void plain_solve(int n, int nrhs, std::vector<cplx>& a, std::vector<cplx>& b) {
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < un; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < un; ++i) {
            const cplx z = a[i + k * un], w = a[p + k * un];
            if (std::abs(z.real()) + std::abs(z.imag()) > std::abs(w.real()) + std::abs(w.imag())) p = i;
        }
        for (std::size_t j = 0; j < un; ++j) std::swap(a[k + j * un], a[p + j * un]);
        for (std::size_t j = 0; j < static_cast<std::size_t>(nrhs); ++j) std::swap(b[k + j * un], b[p + j * un]);
        const cplx inverse = 1.0 / a[k + k * un];
        for (std::size_t i = k + 1; i < un; ++i) a[i + k * un] *= inverse;
        for (std::size_t j = k + 1; j < un; ++j)
            for (std::size_t i = k + 1; i < un; ++i) a[i + j * un] -= a[i + k * un] * a[k + j * un];
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(nrhs); ++c) {
        for (std::size_t k = 0; k < un; ++k)
            for (std::size_t i = k + 1; i < un; ++i) b[i + c * un] -= a[i + k * un] * b[k + c * un];
        for (std::size_t k = un; k-- > 0;) {
            b[k + c * un] /= a[k + k * un];
            for (std::size_t i = 0; i < k; ++i) b[i + c * un] -= a[i + k * un] * b[k + c * un];
        }
    }
}

// Sizes below one panel, on a panel's edge, and across several panels and
// row blocks, with right-hand sides that fill the vector kernels' column
// tiles and leave remainders: the residual is at rounding level and the bits
// are those of the plain elimination, with every kernel this processor has.
TEST(Lu, SolvesAndMatchesPlainEliminationBitForBit) {
    using numerics::LuKernel;
    for (LuKernel kernel : {LuKernel::automatic, LuKernel::plain, LuKernel::avx2, LuKernel::avx512}) {
        if (!numerics::lu_kernel_available(kernel)) continue;
        for (int n : {1, 7, 32, 33, 131, 300}) {
            const int nrhs = n % 2 == 0 ? 3 : 13;
            const auto a0 = random_matrix(n, n, 11u + static_cast<unsigned>(n));
            const auto b0 = random_matrix(n, nrhs, 5u);
            auto a = a0, b = b0, pa = a0, pb = b0;
            std::vector<int> piv;
            const int k = static_cast<int>(kernel);
            ASSERT_TRUE(numerics::lu_solve(n, nrhs, a, b, piv, kernel)) << n;
            plain_solve(n, nrhs, pa, pb);
            EXPECT_EQ(a, pa) << "factors, n = " << n << ", kernel " << k;
            EXPECT_EQ(b, pb) << "solution, n = " << n << ", kernel " << k;
            const auto un = static_cast<std::size_t>(n);
            double worst = 0.0;
            for (std::size_t c = 0; c < static_cast<std::size_t>(nrhs); ++c) {
                for (std::size_t i = 0; i < un; ++i) {
                    cplx r = -b0[i + c * un];
                    for (std::size_t j = 0; j < un; ++j) r += a0[i + j * un] * b[j + c * un];
                    worst = std::max(worst, std::abs(r));
                }
            }
            EXPECT_LT(worst, 1e-10 * n) << n;
        }
    }
}

// A zero on the diagonal needs the row exchange: the permutation matrix
// times i, and a 3 x 3 system with a known solution.
TEST(Lu, PivotsPastAZeroDiagonal) {
    const cplx i(0.0, 1.0);
    std::vector<cplx> a = {0.0, i, i, 0.0};  // [[0, i], [i, 0]]
    std::vector<cplx> b = {2.0, 3.0 * i};
    std::vector<int> piv;
    ASSERT_TRUE(numerics::lu_solve(2, 1, a, b, piv));
    EXPECT_EQ(b[0], cplx(3.0, 0.0));
    EXPECT_EQ(b[1], cplx(0.0, -2.0));
    EXPECT_EQ(piv[0], 1);

    // [[0, 1, 2], [1, 0, 1], [2, 1, 0]] x = m (1, i, 1 - i), zero first pivot.
    std::vector<cplx> m = {0.0, 1.0, 2.0, 1.0, 0.0, 1.0, 2.0, 1.0, 0.0};
    const std::vector<cplx> x = {1.0, i, 1.0 - i};
    std::vector<cplx> rhs(3);
    for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) rhs[r] += m[r + 3 * c] * x[c];
    ASSERT_TRUE(numerics::lu_solve(3, 1, m, rhs, piv));
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(std::abs(rhs[r] - x[r]), 0.0, 1e-15) << r;
}

TEST(Lu, RefusesASingularMatrixAndShortSpans) {
    std::vector<cplx> a = {1.0, 2.0, cplx(0.0, 1.0), cplx(0.0, 2.0)};  // second column i times the first
    std::vector<cplx> b = {1.0, 1.0};
    std::vector<int> piv;
    EXPECT_FALSE(numerics::lu_solve(2, 1, a, b, piv));
    std::vector<cplx> small(3);
    EXPECT_ANY_THROW(numerics::lu_solve(2, 1, small, b, piv));
}

}  // namespace
