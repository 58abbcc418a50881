#include "phaseshift/contour.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/parallel_for.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

namespace {
constexpr double kPi = numerics::pi;

// The derivatives at x = `end` (an end of [-1, 1], no node) of the Lagrange
// polynomials through the nodes x, from the barycentric form
// p(x) = sum_j (b_j/(x - x_j)) q_j / sum_j b_j/(x - x_j).
std::vector<double> end_slopes(const std::vector<double>& x, double end) {
    const std::size_t n = x.size();
    std::vector<double> bary(n, 1.0);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            if (k != j) bary[j] /= x[j] - x[k];
        }
    }
    double sum = 0.0, dsum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = end - x[k];
        sum += bary[k] / d;
        dsum -= bary[k] / (d * d);
    }
    std::vector<double> slope(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double d = end - x[j];
        slope[j] = (-bary[j] / (d * d) * sum - bary[j] / d * dsum) / (sum * sum);
    }
    return slope;
}

// The Matsubara poles mu + i (2m - 1) pi kT of the Fermi function, m = 1..,
// lowest first, each with its residue's weight -2 pi i kT.
void matsubara_poles(double mu, double kt, std::span<ContourPoint> out) {
    for (std::size_t m = 0; m < out.size(); ++m) {
        out[m].energy = cplx(mu, static_cast<double>(2 * m + 1) * kPi * kt);
        out[m].weight = cplx(0.0, -2.0 * kPi * kt);
    }
}
}  // namespace

std::vector<ContourPoint> semicircle(double bottom, double top, int points) {
    if (!(top > bottom)) throw textio::InternalError("semicircle: the top must lie above the bottom");
    const numerics::GaussLegendre gl = numerics::gauss_legendre(points);
    const std::vector<double>& x = gl.x;
    const std::vector<double>& w = gl.w;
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

std::vector<ContourPoint> fermi_contour(double bottom, double mu, double kt, int arc, int poles) {
    if (!(mu > bottom) || !(kt > 0.0) || arc < 2 || poles < 1) {
        throw textio::InternalError("fermi_contour: needs mu > bottom, kT > 0, 2 arc points and a pole");
    }
    const double gamma = 2.0 * poles * kPi * kt;
    const double span = mu - bottom;
    if (!(gamma < span)) throw textio::InternalError("fermi_contour: the poles reach above the band's width");
    // The circle through bottom and mu + i gamma with its centre c on the
    // real axis; the arc runs from theta = pi (bottom) to theta1 (the end).
    const double c = 0.5 * (mu + bottom) + 0.5 * gamma * gamma / span;
    const double rho = c - bottom;
    const double theta1 = std::atan2(gamma, mu - c);
    const double half = 0.5 * (kPi - theta1);  // dtheta/dx, x in [-1, 1]
    const numerics::GaussLegendre gl = numerics::gauss_legendre(arc);
    const auto n = static_cast<std::size_t>(arc);
    const std::vector<double> slope = end_slopes(gl.x, -1.0);
    const cplx dz_end = cplx(0.0, 1.0) * rho * std::polar(1.0, theta1) * half;  // dz/dx at x = -1
    const cplx sommerfeld_end = kPi * kPi / 6.0 * kt * kt / dz_end;
    std::vector<ContourPoint> out(n + static_cast<std::size_t>(poles));
    for (std::size_t p = 0; p < n; ++p) {
        // x = 1 is the bottom (theta = pi), x = -1 the end.
        const double theta = theta1 + half * (1.0 + gl.x[p]);
        const cplx e = std::polar(1.0, theta);
        out[p].energy = c + rho * e;
        // The path runs from x = 1 down to x = -1, hence the sign.
        const cplx dz = -cplx(0.0, 1.0) * rho * e * half;
        out[p].weight = dz * gl.w[p] + sommerfeld_end * slope[p];
    }
    matsubara_poles(mu, kt, std::span(out).subspan(n));
    return out;
}

std::vector<ContourPoint> fermi_shift(double from, double to, double kt, int line, int poles) {
    if (!(kt > 0.0) || line < 2 || poles < 1 || from == to) {
        throw textio::InternalError("fermi_shift: needs kT > 0, 2 line points, a pole and a shift");
    }
    const double gamma = 2.0 * poles * kPi * kt;
    const numerics::GaussLegendre gl = numerics::gauss_legendre(line);
    const auto n = static_cast<std::size_t>(line);
    const double mid = 0.5 * (from + to), half = 0.5 * (to - from);  // x = mid + half t, t from -1 (from) to 1 (to)
    const std::vector<double> at_to = end_slopes(gl.x, 1.0), at_from = end_slopes(gl.x, -1.0);
    const double sommerfeld_factor = kPi * kPi / 6.0 * kt * kt / half;
    std::vector<ContourPoint> out(n + static_cast<std::size_t>(poles));
    for (std::size_t p = 0; p < n; ++p) {
        out[p].energy = cplx(mid + half * gl.x[p], gamma);
        out[p].weight = cplx(half * gl.w[p] + sommerfeld_factor * (at_to[p] - at_from[p]), 0.0);
    }
    matsubara_poles(to, kt, std::span(out).subspan(n));
    return out;
}

double sommerfeld(double at_mu, double below, double above) {
    return at_mu + kPi * kPi / 6.0 * (above - 2.0 * at_mu + below) / (kSommerfeldStep * kSommerfeldStep);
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
                          std::span<const ContourPoint> points, int threads, ValenceWork* work) {
    const int np = static_cast<int>(points.size());
    const int ntypes = cl.ntypes();
    ValenceWork local;
    ValenceWork& keep = work != nullptr ? *work : local;
    if (keep.terms.size() < points.size()) keep.terms.resize(points.size());
    std::vector<EnergyTerms>& terms = keep.terms;
    const auto nthreads = static_cast<std::size_t>(std::max(threads, 1));
    while (keep.threads.size() < nthreads) {
        keep.threads.push_back(std::make_unique<std::pair<Propagator, EnergyWork>>(Propagator(gaunt), EnergyWork{}));
    }
    // Each thread takes a store of its own.
    std::atomic<std::size_t> next{0};
    numerics::parallel_for(
        np, threads, [&] { return keep.threads[next++].get(); },
        [&](std::pair<Propagator, EnergyWork>* w, int p) {
            energy_terms(cl, w->first, pots, points[static_cast<std::size_t>(p)].energy, terms[static_cast<std::size_t>(p)],
                         w->second);
        });
    // -(2/pi) Im sum_p w_p q_p, in the order of the points.
    constexpr auto nls = static_cast<std::size_t>(kGreenLmax) + 1;
    Valence v;
    v.sigma.resize(static_cast<std::size_t>(ntypes));
    v.sphere_l.assign(static_cast<std::size_t>(ntypes) * nls, 0.0);
    v.count_l.assign(v.sphere_l.size(), 0.0);
    v.single_l.assign(v.sphere_l.size(), 0.0);
    const double f = -2.0 / kPi;
    for (int t = 0; t < ntypes; ++t) {
        v.sigma[static_cast<std::size_t>(t)].assign(static_cast<std::size_t>(pots[static_cast<std::size_t>(t)].steps()) + 1, 0.0);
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
