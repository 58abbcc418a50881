#include "pairband/eigen.hpp"

#include <cmath>
#include <utility>

namespace pairband {

namespace {

// 1-based views of a column-major matrix and of a vector.
struct Mat {
    std::span<float> s;
    int nm;
    float& operator()(int i, int j) const { return s[(i - 1) + nm * (j - 1)]; }
};
struct Vec {
    std::span<float> s;
    float& operator()(int i) const { return s[i - 1]; }
};

}  // namespace

void tred2(int nm, int n, std::span<const float> a_in, std::span<float> d_in,
           std::span<float> e_in, std::span<float> z_in) {
    const auto a = [&](int i, int j) { return a_in[(i - 1) + nm * (j - 1)]; };
    const Mat z{z_in, nm};
    const Vec d{d_in};
    const Vec e{e_in};

    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) z(i, j) = a(i, j);

    if (n != 1) {
        for (int i = n; i >= 2; --i) {
            const int l = i - 1;
            float h = 0.0f;
            float scale = 0.0f;
            if (l >= 2)
                for (int k = 1; k <= l; ++k) scale = scale + std::fabs(z(i, k));
            if (l < 2 || scale == 0.0f) {
                e(i) = z(i, l);
                d(i) = h;
                continue;
            }
            for (int k = 1; k <= l; ++k) {
                z(i, k) = z(i, k) / scale;
                h = h + z(i, k) * z(i, k);
            }
            float f = z(i, l);
            float g = f >= 0.0f ? -std::sqrt(h) : std::sqrt(h);
            e(i) = scale * g;
            h = h - f * g;
            z(i, l) = f - g;
            f = 0.0f;
            for (int j = 1; j <= l; ++j) {
                z(j, i) = z(i, j) / (scale * h);
                g = 0.0f;
                for (int k = 1; k <= j; ++k) g = g + z(j, k) * z(i, k);
                for (int k = j + 1; k <= l; ++k) g = g + z(k, j) * z(i, k);
                e(j) = g / h;
                f = f + e(j) * z(i, j);
            }
            const float hh = f / (h + h);
            for (int j = 1; j <= l; ++j) {
                f = z(i, j);
                g = e(j) - hh * f;
                e(j) = g;
                for (int k = 1; k <= j; ++k) z(j, k) = z(j, k) - f * e(k) - g * z(i, k);
            }
            for (int k = 1; k <= l; ++k) z(i, k) = scale * z(i, k);
            d(i) = h;
        }
    }

    d(1) = 0.0f;
    e(1) = 0.0f;
    // Accumulate the transformations.
    for (int i = 1; i <= n; ++i) {
        const int l = i - 1;
        if (d(i) != 0.0f) {
            for (int j = 1; j <= l; ++j) {
                float g = 0.0f;
                for (int k = 1; k <= l; ++k) g = g + z(i, k) * z(k, j);
                for (int k = 1; k <= l; ++k) z(k, j) = z(k, j) - g * z(k, i);
            }
        }
        d(i) = z(i, i);
        z(i, i) = 1.0f;
        for (int j = 1; j <= l; ++j) {
            z(i, j) = 0.0f;
            z(j, i) = 0.0f;
        }
    }
}

void tql2(int nm, int n, std::span<float> d_in, std::span<float> e_in, std::span<float> z_in,
          int& ierr) {
    const Mat z{z_in, nm};
    const Vec d{d_in};
    const Vec e{e_in};
    constexpr float MACHEP_ = 1.1920928955078125e-07f;  // 2^-23

    ierr = 0;
    if (n == 1) return;
    for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
    e(n) = 0.0f;
    float f = 0.0f;
    float b = 0.0f;

    for (int l = 1; l <= n; ++l) {
        int j = 0;
        float h = MACHEP_ * (std::fabs(d(l)) + std::fabs(e(l)));
        if (b < h) b = h;
        int m = l;
        while (m < n && std::fabs(e(m)) > b) ++m;  // e(n) = 0 ends the search
        if (m != l) {
            do {
                if (j == 30) {
                    ierr = l;
                    return;
                }
                ++j;
                float p = (d(l + 1) - d(l)) / (2.0f * e(l));
                float r = std::sqrt(p * p + 1.0f);
                h = d(l) - e(l) / (p + std::copysign(r, p));
                for (int i = l; i <= n; ++i) d(i) = d(i) - h;
                f = f + h;
                // QL transformation.
                p = d(m);
                float c = 1.0f;
                float s = 0.0f;
                for (int i = m - 1; i >= l; --i) {
                    const float g = c * e(i);
                    h = c * p;
                    if (std::fabs(p) >= std::fabs(e(i))) {
                        c = e(i) / p;
                        r = std::sqrt(c * c + 1.0f);
                        e(i + 1) = s * p * r;
                        s = c / r;
                        c = 1.0f / r;
                    } else {
                        c = p / e(i);
                        r = std::sqrt(c * c + 1.0f);
                        e(i + 1) = s * e(i) * r;
                        s = 1.0f / r;
                        c = c * s;
                    }
                    p = c * d(i) - s * g;
                    d(i + 1) = h + s * (c * g + s * d(i));
                    for (int k = 1; k <= n; ++k) {
                        h = z(k, i + 1);
                        z(k, i + 1) = s * z(k, i) + c * h;
                        z(k, i) = c * z(k, i) - s * h;
                    }
                }
                e(l) = s * p;
                d(l) = c * p;
            } while (std::fabs(e(l)) > b);
        }
        d(l) = d(l) + f;
    }

    // Order the eigenvalues and their vectors ascending.
    for (int i = 1; i <= n - 1; ++i) {
        int k = i;
        float p = d(i);
        for (int jj = i + 1; jj <= n; ++jj)
            if (d(jj) < p) {
                k = jj;
                p = d(jj);
            }
        if (k != i) {
            d(k) = d(i);
            d(i) = p;
            for (int jj = 1; jj <= n; ++jj) std::swap(z(jj, i), z(jj, k));
        }
    }
}

void eisrs1(int nm, int n, std::span<const float> a, std::span<float> w, std::span<float> z,
            int& ierr, std::span<float> fv1) {
    tred2(nm, n, a, w, fv1, z);
    tql2(nm, n, w, fv1, z, ierr);
}

}  // namespace pairband
