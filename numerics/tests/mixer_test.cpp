#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/mixer.hpp"

namespace {

// F(x) = M x + b with M symmetric, eigenvalues 0.97, 0.3 and -0.8: a fixed
// point that plain mixing reaches slowly (its slowest factor is
// 1 - beta (1 - 0.97) = 0.976 per step). A history of n + 1 steps spans
// the space of the residuals.
struct LinearMap {
    static constexpr int n = 3;
    std::vector<double> m = std::vector<double>(n * n, 0.0);
    std::vector<double> b = std::vector<double>(n, 0.0);
    LinearMap() {
        const double lambda[n] = {0.97, 0.3, -0.8};
        // M = Q diag(lambda) Q^T with Q a product of plane rotations.
        std::vector<double> q(n * n, 0.0);
        for (int i = 0; i < n; ++i) q[static_cast<std::size_t>(i * n + i)] = 1.0;
        for (int p = 0; p + 1 < n; ++p) {
            const double c = std::cos(0.7 + p), s = std::sin(0.7 + p);
            for (int i = 0; i < n; ++i) {
                double& a = q[static_cast<std::size_t>(i * n + p)];
                double& d = q[static_cast<std::size_t>(i * n + p + 1)];
                const double ta = c * a - s * d, td = s * a + c * d;
                a = ta;
                d = td;
            }
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    m[static_cast<std::size_t>(i * n + j)] +=
                        q[static_cast<std::size_t>(i * n + k)] * lambda[k] * q[static_cast<std::size_t>(j * n + k)];
        for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = 1.0 + 0.5 * i;
    }
    std::vector<double> residual(const std::vector<double>& x) const {
        std::vector<double> r(n);
        for (int i = 0; i < n; ++i) {
            double f = b[static_cast<std::size_t>(i)];
            for (int j = 0; j < n; ++j) f += m[static_cast<std::size_t>(i * n + j)] * x[static_cast<std::size_t>(j)];
            r[static_cast<std::size_t>(i)] = f - x[static_cast<std::size_t>(i)];
        }
        return r;
    }
};

double norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Steps until |R| < 1e-10 (at most `limit`), and the final |R|.
int steps_to_converge(const LinearMap& f, const numerics::MixerSettings& settings, int limit, double& last) {
    const std::vector<double> scale(LinearMap::n, 1.0);
    numerics::AndersonMixer mixer(scale, settings);
    std::vector<double> x(LinearMap::n, 0.0);
    for (int it = 1; it <= limit; ++it) {
        const std::vector<double> r = f.residual(x);
        last = norm(r);
        if (last < 1e-10) return it;
        mixer.next(x, r, x);
    }
    return limit + 1;
}

}  // namespace

// The mixer converges a linear fixed-point problem, many times faster than
// plain mixing (a history of one step), to the fixed point itself.
TEST(AndersonMixer, ConvergesLinearFixedPoint) {
    const LinearMap f;
    double last = 0.0;
    const int anderson = steps_to_converge(f, {}, 200, last);
    EXPECT_LE(anderson, 12);
    EXPECT_LT(last, 1e-10);
    numerics::MixerSettings plain;
    plain.history = 1;
    EXPECT_GT(steps_to_converge(f, plain, 200, last), 200);
    EXPECT_GT(last, 1e-4);
}

// The first call mixes linearly: x + beta R; a history whose residuals are
// the same (a singular system) takes the newest step alone.
TEST(AndersonMixer, LinearStartAndSingularHistory) {
    const std::vector<double> scale = {1.0, 2.0, 0.5};
    numerics::MixerSettings s;
    s.weight = 0.5;
    numerics::AndersonMixer mixer(scale, s);
    std::vector<double> next;
    mixer.next(std::vector<double>{1.0, 2.0, 3.0}, std::vector<double>{0.5, 0.0, 0.0}, next);
    EXPECT_EQ(next, (std::vector<double>{1.25, 2.0, 3.0}));
    mixer.next(std::vector<double>{4.0, 0.0, 1.0}, std::vector<double>{0.5, 0.0, 0.0}, next);
    EXPECT_EQ(next, (std::vector<double>{4.25, 0.0, 1.0}));
}
