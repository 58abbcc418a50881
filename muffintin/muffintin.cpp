#include "muffintin/muffintin.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/constants.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/lagrange.hpp"
#include "numerics/parallel_for.hpp"
#include "textio/errors.hpp"
#include "textio/reader.hpp"

namespace muffintin {

namespace {

using numerics::pi;

// Quadrature of the absorber's cell: nodes in cos(theta), phi and r.
constexpr int kCellTheta = 32;
constexpr int kCellPhi = 64;
constexpr int kCellRadial = 12;

std::string trimmed(const std::string& s) {
    const auto b = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(0, b + 1);
}

[[noreturn]] void refuse(const textio::Reader& in, const std::string& what) {
    throw textio::InputError(in.name() + ", line " + std::to_string(in.line()) + ": " + what);
}

// The steps of the running integral of g(x) on steps of h, from point i-1
// to point i (fourth order): the trapezoid h (g_{i-1} + g_i) / 2 and the end
// correction of the cubic h^2 (g'_{i-1} - g'_i) / 12, the slopes g' by
// centred differences (one-sided at the ends). Element 0 of each is 0.
struct IntegralSteps {
    std::vector<double> trapezoid;
    std::vector<double> correction;
};

IntegralSteps integral_steps(std::span<const double> g, double h) {
    const std::size_t n = g.size();
    std::vector<double> dg(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
            dg[i] = (-3.0 * g[0] + 4.0 * g[1] - g[2]) / (2.0 * h);
        } else if (i == n - 1) {
            dg[i] = (3.0 * g[n - 1] - 4.0 * g[n - 2] + g[n - 3]) / (2.0 * h);
        } else {
            dg[i] = (g[i + 1] - g[i - 1]) / (2.0 * h);
        }
    }
    IntegralSteps out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    for (std::size_t i = 1; i < n; ++i) {
        out.trapezoid[i] = 0.5 * h * (g[i - 1] + g[i]);
        out.correction[i] = h * h / 12.0 * (dg[i - 1] - dg[i]);
    }
    return out;
}

// The cubic Hermite interpolant at s in [0, 1] between values y0, y1 with
// slopes (per unit s) d0, d1.
double hermite(double s, double y0, double d0, double y1, double d1) {
    const double s2 = s * s;
    const double s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * d0 + (-2 * s3 + 3 * s2) * y1 + (s3 - s2) * d1;
}

}  // namespace

double distance(const Vec3& a, const Vec3& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Cluster read_deck(std::istream& is, const std::string& name) {
    textio::Reader in(is, name);
    Cluster c;
    c.phase_file = trimmed(in.read_text(80, "the phase-shift file name (record 1)"));
    c.xsec_file = trimmed(in.read_text(80, "the cross-section file name (record 2)"));
    in.read_text(3, "the common string of the output files (record 3)");
    int nat = 0;
    in.read("the number of atoms (record 4)", nat);
    if (nat < 2 || nat > kMaxAtoms) {
        refuse(in, "the number of atoms must be 2 to " + std::to_string(kMaxAtoms) + ", not " +
                       std::to_string(nat));
    }
    for (int i = 0; i < nat; ++i) {
        float x = 0, y = 0, z = 0;
        int iph = 0;
        in.read("x, y, z, iph of atom " + std::to_string(i + 1) + " (record 5)", x, y, z, iph);
        if (iph < 1 || iph > kMaxTypes) {
            refuse(in, "atom " + std::to_string(i + 1) + " has type " + std::to_string(iph) +
                           "; types are 1 to " + std::to_string(kMaxTypes));
        }
        // The cluster program keeps single-precision coordinates in bohr.
        constexpr auto bohr = static_cast<float>(numerics::cluster::bohr_angstrom);
        const Vec3 p{static_cast<float>(x / bohr), static_cast<float>(y / bohr), static_cast<float>(z / bohr)};
        for (int j = 0; j < i; ++j) {
            if (distance(p, c.position[static_cast<std::size_t>(j)]) < 0.5) {
                refuse(in, "atom " + std::to_string(i + 1) + " lies within 0.5 bohr of atom " +
                               std::to_string(j + 1));
            }
        }
        c.position.push_back(p);
        c.type.push_back(iph);
        c.line.push_back(in.line());
        c.ntypes = std::max(c.ntypes, iph);
    }
    for (int t = 1; t <= c.ntypes; ++t) {
        if (std::find(c.type.begin(), c.type.end(), t) == c.type.end()) {
            refuse(in, "no atom has type " + std::to_string(t) + " (types must be numbered without gaps)");
        }
    }
    in.read("the core-state angular momentum (record 6)", c.lcore);
    if (c.lcore < 0 || c.lcore > 3) {
        refuse(in, "the core-state angular momentum must be 0 to 3, not " + std::to_string(c.lcore));
    }
    return c;
}

RadialFunction::RadialFunction(const numerics::LogGrid& grid, std::span<const double> f, double r_f0)
    : r_f0_(r_f0), r_(grid.r), f_(f.begin(), f.end()) {
    const std::size_t n = r_.size();
    if (n < 8 || f.size() != n) {
        throw textio::InternalError("RadialFunction: needs at least 8 points on a grid from r > 0");
    }
    x0_ = std::log(grid.r_first);
    h_ = grid.h;
    // C(t) = integral_0^t s f(s) ds; in x = ln s the integrand is g = s^2 f.
    // Below the first point f = r_f0 / s + c0.
    const double c0 = f[0] - r_f0 / r_[0];
    c_.resize(n);
    c_[0] = r_f0 * r_[0] + 0.5 * c0 * r_[0] * r_[0];
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = r_[i] * r_[i] * f[i];
    const IntegralSteps step = integral_steps(g, h_);
    for (std::size_t i = 1; i < n; ++i) c_[i] = c_[i - 1] + step.trapezoid[i] + step.correction[i];
}

double RadialFunction::operator()(double r) const {
    if (r_.empty() || r > r_.back()) {
        return 0.0;
    }
    if (r <= r_[0]) {
        return r_f0_ / r + (f_[0] - r_f0_ / r_[0]);
    }
    // Four-point Lagrange interpolation of r f(r) in x = ln r.
    const numerics::Lagrange4 s = numerics::lagrange4((std::log(r) - x0_) / h_, 0, static_cast<int>(r_.size()) - 1);
    return s([&](int k) { return r_[static_cast<std::size_t>(k)] * f_[static_cast<std::size_t>(k)]; }) / r;
}

std::array<double, 2> RadialFunction::with(const RadialFunction& other, double r) const {
    const bool shared = !r_.empty() && !other.r_.empty() && other.x0_ == x0_ && other.h_ == h_ &&
                        other.r_.size() == r_.size() && r <= r_.back() && r <= other.r_.back() && r > r_[0] &&
                        r > other.r_[0];
    if (!shared) return {(*this)(r), other(r)};
    const numerics::Lagrange4 s = numerics::lagrange4((std::log(r) - x0_) / h_, 0, static_cast<int>(r_.size()) - 1);
    return {s([&](int k) { return r_[static_cast<std::size_t>(k)] * f_[static_cast<std::size_t>(k)]; }) / r,
            s([&](int k) { return other.r_[static_cast<std::size_t>(k)] * other.f_[static_cast<std::size_t>(k)]; }) / r};
}

double RadialFunction::cumulative(double t) const {
    if (t <= 0.0) return 0.0;
    if (t >= r_.back()) return c_.back();
    if (t <= r_[0]) {
        const double c0 = f_[0] - r_f0_ / r_[0];
        return r_f0_ * t + 0.5 * c0 * t * t;
    }
    // Cubic Hermite in x with the exact slopes dC/dx = t^2 f(t).
    const double u = (std::log(t) - x0_) / h_;
    const auto i = std::min(static_cast<std::size_t>(u), r_.size() - 2);
    const double s = u - static_cast<double>(i);
    const double d0 = h_ * r_[i] * r_[i] * f_[i];
    const double d1 = h_ * r_[i + 1] * r_[i + 1] * f_[i + 1];
    return hermite(s, c_[i], d0, c_[i + 1], d1);
}

double RadialFunction::moment1(double a, double b) const { return cumulative(b) - cumulative(a); }

double RadialFunction::spherical_average(double r, double big_r) const {
    if (r < 1e-8 * big_r) {
        return (*this)(big_r);
    }
    return moment1(std::abs(big_r - r), big_r + r) / (2.0 * r * big_r);
}

SiteProfile overlap(std::span<const Vec3> position, std::span<const FreeAtom* const> atoms, int site,
                    const numerics::LogGrid& grid) {
    SiteProfile p;
    p.grid = grid;
    const std::vector<double>& radii = p.grid.r;
    p.density.assign(radii.size(), 0.0);
    p.potential.assign(radii.size(), 0.0);
    const auto s = static_cast<std::size_t>(site);
    const FreeAtom& own = *atoms[s];
    for (std::size_t i = 0; i < radii.size(); ++i) {
        p.density[i] = own.density(radii[i]);
        p.potential[i] = own.potential(radii[i]);
    }
    for (std::size_t j = 0; j < position.size(); ++j) {
        if (j == s) continue;
        const FreeAtom& a = *atoms[j];
        const double d = distance(position[s], position[j]);
        for (std::size_t i = 0; i < radii.size(); ++i) {
            if (std::abs(d - radii[i]) >= a.range) continue;
            p.density[i] += a.density.spherical_average(radii[i], d);
            p.potential[i] += a.potential.spherical_average(radii[i], d);
        }
    }
    return p;
}

double norman_radius(const SiteProfile& p, double charge) {
    const std::vector<double>& r = p.grid.r;
    const std::size_t n = r.size();
    if (n < 3) return 0.0;
    const double h = p.grid.h;
    // Q(r) = integral of 4 pi s^2 n ds; in x = ln s the slope is 4 pi s^3 n.
    std::vector<double> slope(n);
    for (std::size_t i = 0; i < n; ++i) slope[i] = 4.0 * pi * r[i] * r[i] * r[i] * p.density[i];
    const IntegralSteps steps = integral_steps(slope, h);
    double q = slope[0] / 3.0;  // n about constant below the first point
    for (std::size_t i = 1; i < n; ++i) {
        const double step = steps.trapezoid[i] + steps.correction[i];
        if (q + step >= charge) {
            // Hermite cubic on this step, root by bisection.
            const double d0 = h * slope[i - 1];
            const double d1 = h * slope[i];
            const double q1 = q + step;
            double lo = 0.0;
            double hi = 1.0;
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                (hermite(mid, q, d0, q1, d1) < charge ? lo : hi) = mid;
            }
            return r[i - 1] * std::exp(0.5 * (lo + hi) * h);
        }
        q += step;
    }
    return 0.0;
}

std::vector<double> touching_radii(std::span<const Vec3> position, std::span<const double> norman,
                                   double overlap) {
    double scale = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < position.size(); ++i) {
        for (std::size_t j = i + 1; j < position.size(); ++j) {
            scale = std::min(scale, distance(position[i], position[j]) / (norman[i] + norman[j]));
        }
    }
    std::vector<double> out(norman.size());
    for (std::size_t i = 0; i < norman.size(); ++i) out[i] = scale * overlap * norman[i];
    return out;
}

namespace {

// The quadrature of cell_integral for N functions of position at once: f(x)
// gives their N values at a point.
template <std::size_t N, class F>
std::array<CellIntegral, N> integrate_cell(std::span<const Vec3> position, std::span<const double> rmt, const F& f,
                                           int threads) {
    const numerics::GaussLegendre theta_rule = numerics::gauss_legendre(kCellTheta);
    const numerics::GaussLegendre radial_rule = numerics::gauss_legendre(kCellRadial);
    const std::vector<double>& mu = theta_rule.x;
    const std::vector<double>& wmu = theta_rule.w;
    const std::vector<double>& xr = radial_rule.x;
    const std::vector<double>& wr = radial_rule.w;
    const Vec3& o = position[0];
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t j = 1; j < position.size(); ++j) nearest = std::min(nearest, distance(o, position[j]));
    // Each point's weight and weighted value (a weight of zero: a point in
    // a sphere or beyond the wall), by rows of theta on the threads.
    constexpr std::size_t row = static_cast<std::size_t>(kCellPhi) * kCellRadial;
    std::vector<double> weight(static_cast<std::size_t>(kCellTheta) * row, 0.0);
    std::vector<std::array<double, N>> value(weight.size());
    std::vector<char> used(weight.size(), 0);
    numerics::parallel_for(kCellTheta, threads, [&](int it) {
        const double ct = mu[static_cast<std::size_t>(it)];
        const double st = std::sqrt(std::max(0.0, 1.0 - ct * ct));
        for (int ip = 0; ip < kCellPhi; ++ip) {
            const double phi = 2.0 * pi * (ip + 0.5) / kCellPhi;
            const Vec3 u{st * std::cos(phi), st * std::sin(phi), ct};
            // Distance to the cell wall: the nearest bisecting plane.
            double wall = 2.0 * nearest;  // an open cell is cut here
            for (std::size_t j = 1; j < position.size(); ++j) {
                const Vec3 d{position[j][0] - o[0], position[j][1] - o[1], position[j][2] - o[2]};
                const double ud = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
                if (ud > 0.0) {
                    wall = std::min(wall, (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / (2.0 * ud));
                }
            }
            const double r0 = rmt[0];
            if (wall <= r0) continue;
            const double wdir = wmu[static_cast<std::size_t>(it)] * 2.0 * pi / kCellPhi;
            for (int ir = 0; ir < kCellRadial; ++ir) {
                const double r = r0 + 0.5 * (wall - r0) * (xr[static_cast<std::size_t>(ir)] + 1.0);
                const double w = wdir * 0.5 * (wall - r0) * wr[static_cast<std::size_t>(ir)] * r * r;
                const Vec3 x{o[0] + r * u[0], o[1] + r * u[1], o[2] + r * u[2]};
                bool inside = false;
                for (std::size_t j = 1; j < position.size() && !inside; ++j) {
                    inside = distance(x, position[j]) < rmt[j];
                }
                if (inside) continue;
                const std::size_t at = static_cast<std::size_t>(it) * row + static_cast<std::size_t>(ip) * kCellRadial +
                                       static_cast<std::size_t>(ir);
                weight[at] = w;
                const std::array<double, N> fx = f(x);
                for (std::size_t q = 0; q < N; ++q) value[at][q] = w * fx[q];
                used[at] = 1;
            }
        }
    });
    std::array<CellIntegral, N> out{};
    for (std::size_t at = 0; at < weight.size(); ++at) {
        if (used[at] == 0) continue;
        for (std::size_t q = 0; q < N; ++q) {
            out[q].volume += weight[at];
            out[q].integral += value[at][q];
        }
    }
    return out;
}

}  // namespace

CellIntegral cell_integral(std::span<const Vec3> position, std::span<const double> rmt,
                           const std::function<double(const Vec3&)>& f, int threads) {
    return integrate_cell<1>(position, rmt, [&](const Vec3& x) { return std::array<double, 1>{f(x)}; }, threads)[0];
}

Interstitial interstitial(std::span<const Vec3> position, std::span<const FreeAtom* const> atoms,
                          std::span<const double> rmt, const std::function<double(double)>& vxc, int threads) {
    // The overlapped density and electrostatic potential at x, each summed
    // over the atoms in order; then V0's integrand from them.
    auto both = [&](const Vec3& x) {
        double n = 0.0;
        double v = 0.0;
        for (std::size_t j = 0; j < position.size(); ++j) {
            const double d = distance(x, position[j]);
            if (d >= atoms[j]->range) continue;
            const std::array<double, 2> nv = atoms[j]->density.with(atoms[j]->potential, d);
            n += nv[0];
            v += nv[1];
        }
        return std::array<double, 2>{n, vxc ? v + vxc(std::max(n, 0.0)) : v};
    };
    const std::array<CellIntegral, 2> nv = integrate_cell<2>(position, rmt, both, threads);
    const CellIntegral& n = nv[0];
    const CellIntegral& v = nv[1];
    Interstitial out;
    out.volume = n.volume;
    if (!(n.volume > 0.0)) return out;
    out.density = n.integral / n.volume;
    out.potential = v.integral / v.volume;
    if (out.density > 0.0) {
        out.rs = std::cbrt(3.0 / (4.0 * pi * out.density));
        out.kf = std::cbrt(3.0 * pi * pi * out.density);
    }
    out.fermi = out.potential + 0.5 * out.kf * out.kf;
    return out;
}

}  // namespace muffintin
