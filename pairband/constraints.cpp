#include "pairband/constraints.hpp"

#include <cmath>

namespace pairband {

void simq(int /*ndim*/, std::span<double> a_in, std::span<double> b_in, int n, int& ks) {
    const auto a = [&](int i, int j) -> double& { return a_in[(i - 1) + n * (j - 1)]; };
    const auto b = [&](int i) -> double& { return b_in[i - 1]; };
    constexpr double TOL_ = 0.0;

    ks = 0;
    for (int j = 1; j <= n; ++j) {
        double biga = 0.0;
        int imax = j;
        for (int i = j; i <= n; ++i)
            if (std::fabs(biga) - std::fabs(a(i, j)) < 0.0) {
                biga = a(i, j);
                imax = i;
            }
        if (std::fabs(biga) - TOL_ <= 0.0) {
            ks = 1;
            return;
        }
        for (int k = j; k <= n; ++k) {
            const double save = a(j, k);
            a(j, k) = a(imax, k);
            a(imax, k) = save;
            a(j, k) = a(j, k) / biga;
        }
        const double save = b(imax);
        b(imax) = b(j);
        b(j) = save / biga;
        if (j == n) break;
        for (int ix = j + 1; ix <= n; ++ix) {
            for (int jx = j + 1; jx <= n; ++jx) a(ix, jx) = a(ix, jx) - a(ix, j) * a(j, jx);
            b(ix) = b(ix) - b(j) * a(ix, j);
        }
    }
    // Back substitution on the unit upper triangle.
    for (int j = 1; j <= n - 1; ++j) {
        const int i = n - j;
        for (int col = n; col >= i + 1; --col) b(i) = b(i) - a(i, col) * b(col);
    }
}

namespace {

// R slot, sigma^2 slot and beta slot of each peak of each partial (alloy mode).
struct PeakSlots {
    int r, s2, beta;
};
constexpr PeakSlots ALLOY_SLOTS_[3][2] = {
    {{2, 3, 20}, {4, 5, 21}},
    {{6, 7, 22}, {8, 9, 23}},
    {{10, 11, 24}, {12, 13, 25}},
};

}  // namespace

int constrbin(std::span<const int> islot, std::span<float> nout, std::span<const double> v) {
    const auto val = [&](int s) { return v[islot[s - 1] - 1]; };

    std::array<double, 36> a{};
    std::array<double, 6> b{};
    for (int p = 1; p <= 6; ++p) b[p - 1] = val(13 + p);

    const float c = static_cast<float>(val(1));
    const float d = 1.0f - c;
    const float c2 = c * c;
    const float d2 = d * d;

    // Weights of rows 1 to 3 for the 11, 22 and 12 peaks.
    const float w[3][3] = {
        {c, c * d2, d * c},
        {d, c2 * d, -(c * d)},
        {c + c, -((c2 + c2) * d), -((1.0f - (c + c)) * c)},
    };
    for (int j = 1; j <= 6; ++j) {
        const PeakSlots& ps = ALLOY_SLOTS_[(j - 1) / 2][(j - 1) % 2];
        const double m = val(ps.s2) + val(ps.r) * val(ps.r);
        const float* wj = w[(j - 1) / 2];
        for (int row = 1; row <= 3; ++row) {
            const double wr = static_cast<double>(wj[row - 1]);
            a[(row - 1) + 6 * (j - 1)] = wr;
            a[(row + 2) + 6 * (j - 1)] = wr * m;
        }
    }
    int ks = 0;
    simq(6, a, b, 6, ks);
    for (int p = 0; p < 6; ++p) nout[p] = static_cast<float>(b[p]);
    return ks;
}

SetStatus map_set(const RunRecord& run, std::span<const float> q, PeakTable& par) {
    const auto sample = [&](int p) { return q[p - 1]; };
    par = run.par;
    const auto P = [&](int c, int k) -> float& { return par[c - 1][k - 1]; };

    if (run.icon == 4) {
        const int igr = run.igr;
        for (int c = 1; c <= 2; ++c) {
            const PeakSlots& ps = ALLOY_SLOTS_[igr - 1][c - 1];
            const int slots[3] = {ps.r, ps.s2, ps.beta};
            for (int k = 1; k <= 3; ++k) {
                const int s = slots[k - 1];
                const int p = run.ialloy[s - 1];
                P(c, k) = p != 0 ? sample(p) : static_cast<float>(run.valloy[s - 1]);
            }
        }
        std::array<double, NSLOT_> v = run.valloy;
        for (int s = 1; s <= NSLOT_; ++s)
            if (run.ialloy[s - 1] != 0) v[s - 1] = static_cast<double>(sample(run.ialloy[s - 1]));
        std::array<float, 6> nout{};
        const int ks = constrbin(run.islot, nout, v);
        if (ks != 0) return SetStatus::no_solution;
        P(1, 4) = nout[2 * igr - 2];
        P(2, 4) = nout[2 * igr - 1];
    } else {
        for (int c = 1; c <= 2; ++c)
            for (int k = 1; k <= 4; ++k)
                if (run.ipar[c - 1][k - 1] > 0) P(c, k) = sample(run.ipar[c - 1][k - 1]);

        if (run.icon == 1) {
            const int px = run.ipar[0][3];
            const float x = px > 0 ? sample(px) : run.par[0][3];
            P(1, 4) = run.n_tot * (1.0f - x);
            P(2, 4) = run.n_tot * x;
        } else if (run.icon == 2) {
            const int px = run.ipar[1][0];
            const float x = px > 0 ? sample(px) : run.par[1][0];
            const float n1 = run.n_tot * (1.0f - x);
            const float n2 = run.n_tot * x;
            P(1, 4) = n1;
            P(2, 4) = n2;
            const float t = P(1, 2) + P(1, 1) * P(1, 1);
            const float arg = ((run.m2 - n1 * t) / n2) - P(2, 2);
            if (!(arg >= 0.0f)) return SetStatus::no_solution;
            P(2, 1) = std::sqrt(arg);
        } else if (run.icon == 3) {
            const float a = P(1, 1) * P(1, 1) + P(1, 2);
            const float b = P(2, 1) * P(2, 1) + P(2, 2);
            if (b == a) return SetStatus::no_solution;
            P(1, 4) = (run.n_tot * b - run.m2) / (b - a);
            P(2, 4) = (run.m2 - run.n_tot * a) / (b - a);
        }
    }

    for (const auto& peak : par)
        for (float value : peak)
            if (!std::isfinite(value)) return SetStatus::not_finite;
    if (!(P(1, 2) > 0.0f) || !(P(2, 2) > 0.0f)) return SetStatus::bad_variance;
    return SetStatus::kept;
}

}  // namespace pairband
