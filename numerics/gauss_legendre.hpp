// Gauss-Legendre quadrature on [-1, 1]: the integral of f is
// sum_i w_i f(x_i), exact for polynomials of degree up to 2n - 1.
//
// The nodes are the zeros of the Legendre polynomial P_n, found by Newton
// steps from cos(pi (i + 3/4) / (n + 1/2)) with P_n and P_n' from the
// three-term recurrence k P_k = (2k - 1) x P_{k-1} - (k - 1) P_{k-2};
// the weights are w_i = 2 / ((1 - x_i^2) P_n'(x_i)^2) (Abramowitz and Stegun,
// Handbook of Mathematical Functions, 22.7.10, 22.8.5 and 25.4.29).
// Nodes come in decreasing order, x_0 closest to +1; x_{n-1-i} = -x_i.
#pragma once

#include <vector>

namespace numerics {

struct GaussLegendre {
    std::vector<double> x;  // nodes, decreasing
    std::vector<double> w;  // weights, sum 2
};

// The n-point rule (n >= 1).
GaussLegendre gauss_legendre(int n);

}  // namespace numerics
