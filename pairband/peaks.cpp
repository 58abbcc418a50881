/*
 * Each peak is computed as v, a Gaussian or gamma density times N, and then divided by 4 pi rho
 * r^2 to give g(r). The gamma branch takes its normalisation from the log-gamma helper once per
 * peak. It works in logarithms until the last step, since the gamma function of a large p would
 * overflow a float.
 */
#include "pairband/peaks.hpp"

#include <cmath>

namespace pairband {

float log_gamma_p(float p) {
    // With p = 4 / beta^2, this branch serves beta from 0.1 (p = 400) down to just above 0.001 (p
    // near 4000000), where the sums below would grow long.
    if (p >= 400.0f && p < 4000010.0f)
        return (p - 0.5f) * std::log(p - 1.0f) - (p - 1.0f) + std::log(PI_ + PI_) * 0.5f;
    float g = 0.0f;
    const float whole = std::trunc(p);
    const long count = static_cast<long>(whole);
    if (whole == p) {
        for (long i = 1; i <= count - 1; ++i) g = g + std::log(p - static_cast<float>(i));
        return g;
    }
    // Repeated use of Gamma(p) = (p - 1) Gamma(p - 1): p = 2.5 gives ln 1.5 + ln 0.5 + ln
    // Gamma(0.5).
    for (long i = 1; i <= count; ++i) g = g + std::log(p - static_cast<float>(i));
    return g + std::log(std::tgamma(p - whole));
}

void gammas(int /*n*/, int i1, int i2, std::span<const float> r, std::span<float> g, float rho,
            float N, float R, float sigma, float beta) {
    const float fourpirho = (PI_ * 4.0f) * rho;
    if (beta <= 0.001f) {
        const float b = std::sqrt(PI_ + PI_) * sigma / N;
        for (int i = i1; i <= i2; ++i) {
            const float ri = r[i - 1];
            const float t = (ri - R) / sigma;
            const float v = std::fabs(t) < 6.0f ? std::exp(-(t * t / 2.0f)) / b : 0.0f;
            if (ri > 0.0f) g[i - 1] = (v / fourpirho) / (ri * ri);
        }
        return;
    }
    const float p = 4.0f / (beta * beta);
    const float s2 = sigma * sigma;
    const float P = N * std::sqrt(p / s2);
    const float G = log_gamma_p(p);
    // Per-peak constants, the same values the per-point formulas would give.
    const float start = R - std::sqrt(s2 * p);
    const float cut = 6.0f * std::sqrt(s2);
    const float scale = std::sqrt(p / s2);
    for (int i = i1; i <= i2; ++i) {
        const float ri = r[i - 1];
        float v = 0.0f;
        // At start the y below is 0, so this test keeps the logarithm defined; beta = 0.5 gives p
        // = 16 and start = R - 4 sigma.
        if (ri <= start) {
            v = 0.0f;  // left of the start of the distribution
        } else if (std::fabs(ri - R) > cut) {
            v = 0.0f;
        } else {
            const float y = scale * (ri - R) + p;
            const float L = std::log(y) * (p - 1.0f) - y - G;
            v = L > -70.0f ? std::exp(L) * P : 0.0f;
            if (v < 1e-6f) v = 0.0f;
        }
        if (ri > 0.0f) g[i - 1] = (v / fourpirho) / (ri * ri);
    }
}

}  // namespace pairband
