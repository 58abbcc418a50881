// The relativistic exchange factor of the electron gas and the local-density
// exchange-correlation built on it (formulas in relativistic.hpp).
#include "selfenergy/relativistic.hpp"

#include <cmath>
#include <numbers>

#include "selfenergy/selfenergy.hpp"

namespace selfenergy {

namespace {

// Below this beta, A comes from its series (the difference beta eta -
// asinh beta of the closed form loses digits as beta^-2); above it the
// closed form is accurate to about 1e-14 relative.
constexpr double series_below = 0.1;
constexpr int series_terms = 12;  // last term beta^23: below 1e-23 of the first

// A = (beta eta - asinh beta) / beta^2. With beta eta - asinh beta =
// integral of 2 t^2 / eta(t) dt from 0 to beta and 1/eta = sum_k b_k t^2k
// (b_k the binomial coefficients of the power -1/2):
//   A = sum_k 2 b_k beta^(2k+1) / (2k+3) = (2/3) beta - (1/5) beta^3 + ...
double a_of(double beta) {
    if (beta < series_below) {
        const double b2 = beta * beta;
        double b = 1.0;         // b_k
        double power = beta;    // beta^(2k+1)
        double sum = 0.0;
        for (int k = 0; k < series_terms; ++k) {
            sum += 2.0 * b * power / (2 * k + 3);
            b *= -(2.0 * k + 1.0) / (2.0 * k + 2.0);
            power *= b2;
        }
        return sum;
    }
    const double eta = std::hypot(1.0, beta);
    return (beta * eta - std::asinh(beta)) / (beta * beta);
}

}  // namespace

double relativistic_exchange_factor(double beta) {
    const double a = a_of(beta);
    return 1.0 - 1.5 * a * a;
}

double relativistic_exchange_potential_factor(double beta) {
    return 1.0 - 1.5 * beta * a_of(beta) / std::hypot(1.0, beta);
}

double relativistic_lda_exc(double n, double c) {
    if (!(n > 0.0)) return 0.0;
    const double kf = fermi_momentum(n);
    const double a = a_of(kf / c);
    const double eps_x = -0.75 / std::numbers::pi * kf;
    return lda_exc(n) + eps_x * (-1.5 * a * a);
}

double relativistic_lda_vxc(double n, double c) {
    if (!(n > 0.0)) return 0.0;
    const double kf = fermi_momentum(n);
    const double beta = kf / c;
    const double v_x = -kf / std::numbers::pi;
    return lda_vxc(n) + v_x * (-1.5 * beta * a_of(beta) / std::hypot(1.0, beta));
}

}  // namespace selfenergy
