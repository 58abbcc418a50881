#include "phaseshift/contour.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

namespace phaseshift {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
    if (n < 1) throw std::invalid_argument("gauss_legendre: needs at least one node");
    x.assign(static_cast<std::size_t>(n), 0.0);
    w.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(kPi * (i + 0.75) / (n + 0.5));
        double dp = 1.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0;
            double p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n == 1 ? 1.0 : n * (z * p1 - p0) / (z * z - 1.0);
            const double dz = p1 / dp;
            z -= dz;
            if (std::abs(dz) < 1e-15) break;
        }
        x[static_cast<std::size_t>(i)] = z;
        w[static_cast<std::size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

std::vector<ContourPoint> semicircle(double bottom, double top, int points) {
    if (!(top > bottom)) throw std::invalid_argument("semicircle: the top must lie above the bottom");
    std::vector<double> x, w;
    gauss_legendre(points, x, w);
    const double c = 0.5 * (top + bottom);
    const double rho = 0.5 * (top - bottom);
    std::vector<ContourPoint> out(static_cast<std::size_t>(points));
    for (std::size_t p = 0; p < out.size(); ++p) {
        // theta in (0, pi); the path runs from theta = pi to 0, hence the sign.
        const double theta = 0.5 * kPi * (1.0 + x[p]);
        const cplx e = std::polar(1.0, theta);
        out[p].energy = c + rho * e;
        out[p].weight = -cplx(0.0, 1.0) * rho * e * (0.5 * kPi * w[p]);
    }
    return out;
}

double Valence::sphere(int type) const {
    double s = 0.0;
    for (int l = 0; l <= kGreenLmax; ++l) s += sphere_l[static_cast<std::size_t>(type * (kGreenLmax + 1) + l)];
    return s;
}

double Valence::count(int type) const {
    double s = 0.0;
    for (int l = 0; l <= kGreenLmax; ++l) s += count_l[static_cast<std::size_t>(type * (kGreenLmax + 1) + l)];
    return s;
}

Valence integrate_valence(const GreenCluster& cl, const Gaunt& gaunt, std::span<const TabulatedPotential> pots,
                          std::span<const ContourPoint> points, int threads) {
    const int np = static_cast<int>(points.size());
    const int ntypes = cl.ntypes();
    std::vector<EnergyTerms> terms(points.size());
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(std::max(threads, 1)));
    auto work = [&](int first, int stride) {
        try {
            Propagator prop(gaunt);
            EnergyWork w;
            for (int p = first; p < np; p += stride) {
                energy_terms(cl, prop, pots, points[static_cast<std::size_t>(p)].energy, terms[static_cast<std::size_t>(p)], w);
            }
        } catch (...) {
            failed[static_cast<std::size_t>(first)] = std::current_exception();
        }
    };
    const int nthreads = std::clamp(threads, 1, std::max(np, 1));
    std::vector<std::thread> pool;
    for (int t = 1; t < nthreads; ++t) pool.emplace_back(work, t, nthreads);
    work(0, nthreads);
    for (auto& th : pool) th.join();
    for (const auto& e : failed) {
        if (e) std::rethrow_exception(e);
    }
    // -(2/pi) Im sum_p w_p q_p, in the order of the points.
    constexpr auto nls = static_cast<std::size_t>(kGreenLmax) + 1;
    Valence v;
    v.sigma.resize(static_cast<std::size_t>(ntypes));
    v.sphere_l.assign(static_cast<std::size_t>(ntypes) * nls, 0.0);
    v.count_l.assign(v.sphere_l.size(), 0.0);
    v.single_l.assign(v.sphere_l.size(), 0.0);
    const double f = -2.0 / kPi;
    for (int t = 0; t < ntypes; ++t) {
        v.sigma[static_cast<std::size_t>(t)].assign(static_cast<std::size_t>(pots[static_cast<std::size_t>(t)].steps) + 1, 0.0);
    }
    for (std::size_t p = 0; p < points.size(); ++p) {
        const cplx w = points[p].weight;
        const EnergyTerms& q = terms[p];
        for (std::size_t t = 0; t < static_cast<std::size_t>(ntypes); ++t) {
            auto& s = v.sigma[t];
            for (std::size_t n = 0; n < s.size(); ++n) s[n] += f * (w * q.radial[t][n]).imag();
        }
        for (std::size_t i = 0; i < v.sphere_l.size(); ++i) {
            v.sphere_l[i] += f * (w * q.sphere_l[i]).imag();
            v.count_l[i] += f * (w * q.count_l[i]).imag();
            v.single_l[i] += f * (w * q.single_l[i]).imag();
        }
    }
    return v;
}

}  // namespace phaseshift
