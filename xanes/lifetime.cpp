#include "xanes/lifetime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace xanes {

std::vector<double> convolve_unoccupied(std::span<const double> energy, std::span<const double> mu, double fermi,
                                        double width) {
    const std::size_t n = energy.size();
    if (n < 2 || mu.size() != n || !(width >= 0.0)) {
        throw std::invalid_argument("convolve_unoccupied: needs two or more points, as many values, a width >= 0");
    }
    // The nodes of the unoccupied spectrum: E_F with the interpolated value,
    // then the mesh points above it.
    std::vector<double> x, f;
    x.reserve(n + 1);
    f.reserve(n + 1);
    const auto above = static_cast<std::size_t>(std::upper_bound(energy.begin(), energy.end(), fermi) - energy.begin());
    if (above == 0) {
        // E_F at or below the mesh: the integral starts at its first point.
    } else if (above == n) {
        x.push_back(fermi);
        f.push_back(mu[n - 1]);
    } else {
        const double t = (fermi - energy[above - 1]) / (energy[above] - energy[above - 1]);
        x.push_back(fermi);
        f.push_back(mu[above - 1] + t * (mu[above] - mu[above - 1]));
    }
    for (std::size_t i = above; i < n; ++i) {
        if (x.empty() || energy[i] > x.back()) {
            x.push_back(energy[i]);
            f.push_back(mu[i]);
        }
    }

    constexpr double pi = std::numbers::pi;
    std::vector<double> out(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double e = energy[k];
        if (width == 0.0) {
            // Sharp: the unoccupied spectrum itself.
            if (e < x.front()) continue;
            if (e == x.front()) {
                out[k] = above == 0 ? f.front() : 0.5 * f.front();
                continue;
            }
            const auto j = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), e) - x.begin());
            out[k] = j == x.size() ? f.back() : f[j - 1] + (e - x[j - 1]) / (x[j] - x[j - 1]) * (f[j] - f[j - 1]);
            continue;
        }
        // Each piece a + b u (u = x - E) against (g/pi) / (u^2 + g^2).
        const double g = 0.5 * width;
        double sum = 0.0;
        for (std::size_t j = 0; j + 1 < x.size(); ++j) {
            const double u1 = x[j] - e;
            const double u2 = x[j + 1] - e;
            const double b = (f[j + 1] - f[j]) / (x[j + 1] - x[j]);
            const double a = f[j] - b * u1;
            sum += a / pi * (std::atan(u2 / g) - std::atan(u1 / g)) +
                   b * g / (2.0 * pi) * std::log((u2 * u2 + g * g) / (u1 * u1 + g * g));
        }
        // Beyond the mesh the last value holds.
        sum += f.back() * (0.5 - std::atan((x.back() - e) / g) / pi);
        out[k] = sum;
    }
    return out;
}

}  // namespace xanes
