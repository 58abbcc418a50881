#include "xanes/disorder.hpp"

#include <xraylib.h>

#include <cmath>
#include <numbers>

#include "numerics/gauss_legendre.hpp"
#include "textio/errors.hpp"

namespace xanes {

namespace {

// hbar^2 / (amu kB) in angstrom^2 kelvin (CODATA 2018).
constexpr double kHbar = 1.054571817e-34;   // J s
constexpr double kAmu = 1.66053906660e-27;  // kg
constexpr double kBoltzmann = 1.380649e-23; // J/K
constexpr double kHbar2OverAmuKb = kHbar * kHbar / (kAmu * kBoltzmann) * 1e20;

const numerics::GaussLegendre& rule() {
    static const numerics::GaussLegendre gl = numerics::gauss_legendre(kDebyeQuadrature);
    return gl;
}

double mass(int z) {
    xrl_error* error = nullptr;
    const double m = AtomicWeight(z, &error);
    if (error != nullptr || !(m > 0.0)) {
        if (error != nullptr) xrl_error_free(error);
        throw textio::CannotCompute("no atomic weight of Z = " + std::to_string(z) + " in the tables (xraylib)");
    }
    return m;
}

}  // namespace

double correlated_debye_sigma2(const DebyeModel& model, double r, double mu) {
    const double kd = std::cbrt(6.0 * std::numbers::pi * std::numbers::pi * model.density);
    const double half_ratio = model.theta / (2.0 * model.temperature);  // theta / 2T, infinite at T = 0
    const auto& gl = rule();
    double sum = 0.0;
    for (std::size_t i = 0; i < gl.x.size(); ++i) {
        const double x = 0.5 * (gl.x[i] + 1.0);
        const double a = x * half_ratio;
        // x coth(a) without overflow; at T = 0 it is x.
        const double occupation = model.temperature > 0.0 ? x / std::tanh(a) : x;
        const double q = x * kd * r;
        sum += 0.5 * gl.w[i] * occupation * (q > 0.0 ? 1.0 - std::sin(q) / q : 0.0);
    }
    return 1.5 * kHbar2OverAmuKb / (mu * model.theta) * sum;
}

std::vector<double> pair_disorder(const DebyeModel& model, const structure::Cluster& cluster) {
    const auto& atoms = cluster.atoms;
    std::vector<double> m(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) m[i] = mass(atoms[i].z);
    std::vector<double> s2;
    s2.reserve(atoms.size() * (atoms.size() - 1) / 2);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        for (std::size_t j = i + 1; j < atoms.size(); ++j) {
            const auto& p = atoms[i].position;
            const auto& q = atoms[j].position;
            const double r = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            s2.push_back(correlated_debye_sigma2(model, r, m[i] * m[j] / (m[i] + m[j])));
        }
    }
    return s2;
}

}  // namespace xanes
