// Peak evaluator: the contribution of one peak (coordination number N,
// position R, standard deviation sigma, asymmetry beta) to g(r), a Gaussian
// for beta <= 0.001 and otherwise a gamma distribution of mean R, standard
// deviation sigma and skewness beta, both cut at six standard deviations:
// 4 pi rho r^2 g(r) = N f(r).
#pragma once

#include <span>

namespace pairband {

constexpr float PI_ = 3.1415927f;

// Evaluates points i1..i2 (1-based) of r into g; g(i) is written only where
// r(i) > 0. n, the declared dimension, does not enter the computation.
void gammas(int n, int i1, int i2, std::span<const float> r, std::span<float> g, float rho,
            float N, float R, float sigma, float beta);

// ln Gamma(p) as the asymmetric peak forms it: Stirling's formula for
// 400 <= p < 4000010, a sum of logarithms for whole p, and otherwise a sum of
// logarithms plus the gamma function of the fractional part.
float log_gamma_p(float p);

}  // namespace pairband
