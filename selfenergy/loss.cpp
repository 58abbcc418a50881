// Loss function from xraylib's f'' tables, restored below them by one
// undamped Drude or Lorentz term; its pole representation.
#include "selfenergy/loss.hpp"

#include <xraylib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "textio/errors.hpp"

namespace selfenergy {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double hartree_ev = 27.211386245988;  // CODATA 2018
constexpr int table_decades = 6;                // 10 eV .. 10 MeV
constexpr int max_panel_depth = 14;
constexpr double panel_tolerance = 1e-10;  // relative to the sum rules

// f2 = -f'' of element z at w (hartree); 0 where the tables' interpolation
// dips below zero.
double f2(int z, double w) {
    xrl_error* error = nullptr;
    const double f = Fii(z, w * hartree_ev * 1e-3, &error);
    if (error != nullptr) {
        const std::string why = error->message != nullptr ? error->message : "no message";
        xrl_error_free(error);
        throw textio::InputError(
            "loss function: no photoabsorption data for Z = " + std::to_string(z) + " at " +
            std::to_string(w * hartree_ev) + " eV (xraylib: " + why + ")");
    }
    return std::max(-f, 0.0);
}

// 4-point Gauss-Legendre on [-1, 1].
constexpr std::array<double, 2> gl4_x = {0.3399810435848562648026658, 0.8611363115940525752239465};
constexpr std::array<double, 2> gl4_w = {0.6521451548625461426269361, 0.3478548451374538573730639};

}  // namespace

LossFunction::LossFunction(const Material& m) {
    if (m.constituents.empty())
        throw textio::InputError("loss function: the material has no constituents");
    for (const Constituent& c : m.constituents) {
        if (c.z < 1 || c.z > 100)
            throw textio::InputError("loss function: atomic number " + std::to_string(c.z) +
                                     " out of range (expected 1 to 100)");
        if (!(c.atoms_per_volume >= 0.0) || !std::isfinite(c.atoms_per_volume))
            throw textio::InputError("loss function: atoms per volume of Z = " +
                                     std::to_string(c.z) + " must be finite and >= 0 (bohr^-3)");
        electrons_ += c.z * c.atoms_per_volume;
    }
    if (!(electrons_ > 0.0))
        throw textio::InputError("loss function: the material has no electrons (all densities 0)");
    if (std::isnan(m.eps0) || !(m.eps0 > 1.0))
        throw textio::InputError("loss function: eps0 must be > 1 (infinity for a metal)");
    metal_ = std::isinf(m.eps0);
    eps0_ = m.eps0;
    wp2_ = 4.0 * pi * electrons_;

    // eps2 of the tables on the node grid.
    const int segments = table_decades * loss_nodes_per_decade;
    const double w_min = loss_table_min_ev / hartree_ev;
    nodes_.resize(static_cast<std::size_t>(segments) + 1);
    eps2_.assign(nodes_.size(), 0.0);
    for (int k = 0; k <= segments; ++k) {
        const double w = w_min * std::pow(10.0, static_cast<double>(k) / loss_nodes_per_decade);
        nodes_[static_cast<std::size_t>(k)] = w;
        double e = 0.0;
        for (const Constituent& c : m.constituents)
            if (c.atoms_per_volume > 0.0) e += 4.0 * pi * c.atoms_per_volume * f2(c.z, w) / (w * w);
        eps2_[static_cast<std::size_t>(k)] = e;
    }
    slope_.resize(static_cast<std::size_t>(segments));
    double fsum = 0.0;     // int w eps2_tab dw
    double static0 = 0.0;  // int eps2_tab / w dw
    for (std::size_t k = 0; k < slope_.size(); ++k) {
        const double a = nodes_[k];
        const double b = nodes_[k + 1];
        slope_[k] = (eps2_[k + 1] - eps2_[k]) / (b - a);
        // w eps2 is quadratic on the segment: Simpson is exact.
        fsum += (b - a) / 6.0 *
                (a * eps2_[k] + 2.0 * (a + b) * 0.5 * (eps2_[k] + eps2_[k + 1]) + b * eps2_[k + 1]);
        static0 += (eps2_[k] - slope_[k] * a) * std::log(b / a) + slope_[k] * (b - a);
    }
    wm2_ = wp2_ - 2.0 / pi * fsum;
    restored_ = wm2_ / (4.0 * pi);
    if (!(wm2_ > 0.0))
        throw textio::CannotCompute(
            "loss function: the photoabsorption tables above 10 eV hold all the electrons; "
            "none is left for the low-energy term");
    if (!metal_) {
        const double rest = eps0_ - 1.0 - 2.0 / pi * static0;
        if (!(rest > 0.0))
            throw textio::CannotCompute(
                "loss function: the tables above 10 eV alone give a static dielectric constant "
                "of " +
                std::to_string(1.0 + 2.0 / pi * static0) +
                ", not below eps0 = " + std::to_string(eps0_));
        w0_ = std::sqrt(wm2_ / rest);
    }

    // Sharp lines where eps2 = 0: below the tables, and on any segment where
    // the tables give no absorption. eps1 rises monotonically there, except
    // across the Lorentz pole.
    find_lines(0.0, w_min);
    for (std::size_t k = 0; k < slope_.size(); ++k)
        if (eps2_[k] == 0.0 && eps2_[k + 1] == 0.0) find_lines(nodes_[k], nodes_[k + 1]);

    // The smooth part, segment by segment: adaptive 4-point Gauss-Legendre in
    // ln w (L dt and w^2 L dt), halves compared with the whole. The first
    // two levels sit at the same fractions of every segment of the log grid,
    // where the logarithms of the transform are shared (grid_loss).
    const double ln_ratio = std::log(10.0) / loss_nodes_per_decade;
    std::array<double, slots> fraction{};
    for (std::size_t j = 0; j < gl4_x.size(); ++j)
        for (std::size_t side = 0; side < 2; ++side) {
            const double x = side == 0 ? -gl4_x[j] : gl4_x[j];
            fraction[2 * j + side] = 0.5 * (1.0 + x);
            fraction[4 + 2 * j + side] = 0.25 * (1.0 + x);
            fraction[8 + 2 * j + side] = 0.5 + 0.25 * (1.0 + x);
        }
    const std::size_t span = 2 * slope_.size() + 1;  // offsets m = k - j from -segments to segments
    log_minus_.assign(slots * span, 0.0);
    log_plus_.assign(slots * span, 0.0);
    for (std::size_t s = 0; s < slots; ++s)
        for (std::size_t i = 0; i < span; ++i) {
            const double off = static_cast<double>(i) - static_cast<double>(slope_.size());
            // ln|r^theta - r^m| and ln(r^theta + r^m), r the node ratio.
            const double d = (fraction[s] - off) * ln_ratio;
            log_minus_[s * span + i] = off * ln_ratio + std::log(std::abs(std::expm1(d)));
            log_plus_[s * span + i] = off * ln_ratio + std::log1p(std::exp(d));
        }
    panel_.assign(slope_.size(), Moments{});
    const double tol_inverse = panel_tolerance * 0.5 * pi;
    const double tol_first = panel_tolerance * 0.5 * pi * wp2_;
    auto gauss = [&](double t0, double t1) {
        Moments s;
        const double mid = 0.5 * (t0 + t1);
        const double half = 0.5 * (t1 - t0);
        for (std::size_t j = 0; j < gl4_x.size(); ++j)
            for (double sign : {-1.0, 1.0}) {
                const double w = std::exp(mid + sign * half * gl4_x[j]);
                const double l = loss(w);
                s.inverse += gl4_w[j] * l;
                s.first += gl4_w[j] * w * w * l;
            }
        s.inverse *= half;
        s.first *= half;
        return s;
    };
    // The same on the shared fractions of segment k (slots first..first+7).
    auto gauss_grid = [&](std::size_t k, std::size_t first, double half) {
        Moments s;
        for (std::size_t j = 0; j < gl4_x.size(); ++j)
            for (std::size_t side = 0; side < 2; ++side) {
                const std::size_t slot = first + 2 * j + side;
                const double w = nodes_[k] * std::exp(fraction[slot] * ln_ratio);
                const double l = grid_loss(k, slot, w);
                s.inverse += gl4_w[j] * l;
                s.first += gl4_w[j] * w * w * l;
            }
        s.inverse *= half;
        s.first *= half;
        return s;
    };
    auto adapt = [&](auto&& self, double t0, double t1, const Moments& whole, const Moments& left,
                     const Moments& right, int depth) -> Moments {
        const Moments both{left.inverse + right.inverse, left.first + right.first};
        const double scale = std::ldexp(1.0, -depth);
        if (depth >= max_panel_depth ||
            (std::abs(both.inverse - whole.inverse) <= tol_inverse * scale &&
             std::abs(both.first - whole.first) <= tol_first * scale))
            return both;
        const double tm = 0.5 * (t0 + t1);
        const double tl = 0.5 * (t0 + tm);
        const double tr = 0.5 * (tm + t1);
        const Moments l = self(self, t0, tm, left, gauss(t0, tl), gauss(tl, tm), depth + 1);
        const Moments r = self(self, tm, t1, right, gauss(tm, tr), gauss(tr, t1), depth + 1);
        return {l.inverse + r.inverse, l.first + r.first};
    };
    for (std::size_t k = 0; k < slope_.size(); ++k) {
        if (eps2_[k] == 0.0 && eps2_[k + 1] == 0.0) continue;
        const double t0 = std::log(nodes_[k]);
        const double t1 = t0 + ln_ratio;
        panel_[k] = adapt(adapt, t0, t1, gauss_grid(k, 0, 0.5 * ln_ratio),
                          gauss_grid(k, 4, 0.25 * ln_ratio), gauss_grid(k, 8, 0.25 * ln_ratio), 0);
    }
    log_minus_.clear();
    log_minus_.shrink_to_fit();
    log_plus_.clear();
    log_plus_.shrink_to_fit();
}

// loss(w) at w = w_k r^fraction[slot], with the logarithms of table_real
// taken from the shared tables: ln|w - w_i| = ln w_k + ln|r^f - r^(i-k)|.
double LossFunction::grid_loss(std::size_t k, std::size_t slot, double w) const {
    const double e2 = eps2_[k] + slope_[k] * (w - nodes_[k]);
    if (!(e2 > 0.0)) return 0.0;
    const std::size_t last = nodes_.size() - 1;
    const std::size_t span = 2 * slope_.size() + 1;
    const double* lm = log_minus_.data() + slot * span + slope_.size() - k;  // [i] -> offset i - k
    const double* lp = log_plus_.data() + slot * span + slope_.size() - k;
    const double lnw = std::log(nodes_[k]);
    double v = 2.0 * (eps2_[last] - eps2_[0]);
    for (std::size_t i = 1; i < last; ++i) {
        const double wi = nodes_[i];
        v += (slope_[i - 1] - slope_[i]) * ((w - wi) * (lnw + lm[i]) - (w + wi) * (lnw + lp[i]));
    }
    {
        const double a = nodes_[0];
        const double e = eps2_[0];
        const double s = slope_[0];
        v -= (e + s * (w - a)) * (lnw + lm[0]) + (e - s * (w + a)) * (lnw + lp[0]);
    }
    {
        const double b = nodes_[last];
        const double e = eps2_[last];
        const double s = slope_[last - 1];
        v += (e + s * (w - b)) * (lnw + lm[last]) + (e - s * (w + b)) * (lnw + lp[last]);
    }
    const double e1 = 1.0 + v / pi + low_real(w);
    return e2 / (e1 * e1 + e2 * e2);
}

double LossFunction::eps2(double w) const {
    if (!(w >= nodes_.front()) || !(w <= nodes_.back())) return 0.0;
    const auto it = std::upper_bound(nodes_.begin(), nodes_.end(), w);
    const std::size_t k =
        std::min(static_cast<std::size_t>(it - nodes_.begin()), nodes_.size() - 1) - 1;
    return eps2_[k] + slope_[k] * (w - nodes_[k]);
}

// KK[eps2_tab](w) = (2/pi) P int w' eps2(w') / (w'^2 - w^2) dw', in closed
// form for eps2 linear on each segment, written as a sum over the nodes (the
// logarithmic singularities of neighbouring segments cancel at the interior
// nodes, where eps2 is continuous; at the two ends eps2 jumps to 0).
LossFunction::KK LossFunction::table_real(double w) const {
    const std::size_t last = nodes_.size() - 1;
    auto xlogx = [](double d) { return d == 0.0 ? 0.0 : d * std::log(std::abs(d)); };
    auto logabs = [](double d) { return std::log(std::abs(d)); };
    double v = 2.0 * (eps2_[last] - eps2_[0]);
    double dv = 0.0;
    for (std::size_t k = 1; k < last; ++k) {
        const double ds = slope_[k - 1] - slope_[k];
        if (ds == 0.0) continue;
        const double wk = nodes_[k];
        v += ds * (xlogx(w - wk) - xlogx(w + wk));
        if (w != wk) dv += ds * std::log(std::abs(w - wk) / (w + wk));
    }
    {
        const double a = nodes_[0];
        const double e = eps2_[0];
        const double s = slope_[0];
        v -= (e + s * (w - a)) * logabs(w - a) + (e - s * (w + a)) * std::log(w + a);
        dv += s * std::log((w + a) / std::abs(w - a)) - e * (1.0 / (w - a) + 1.0 / (w + a));
    }
    {
        const double b = nodes_[last];
        const double e = eps2_[last];
        const double s = slope_[last - 1];
        v += (e + s * (w - b)) * logabs(w - b) + (e - s * (w + b)) * std::log(w + b);
        dv += s * std::log(std::abs(w - b) / (w + b)) + e * (1.0 / (w - b) + 1.0 / (w + b));
    }
    return {v / pi, dv / pi};
}

double LossFunction::low_real(double w) const {
    if (metal_) return -wm2_ / (w * w);
    return wm2_ / ((w0_ - w) * (w0_ + w));
}

double LossFunction::low_derivative(double w) const {
    if (metal_) return 2.0 * wm2_ / (w * w * w);
    const double d = (w0_ - w) * (w0_ + w);
    return 2.0 * w * wm2_ / (d * d);
}

std::complex<double> LossFunction::epsilon(double w) const {
    return {1.0 + table_real(w).value + low_real(w), eps2(w)};
}

double LossFunction::loss(double w) const {
    const double e2 = eps2(w);
    if (!(e2 > 0.0)) return 0.0;
    const double e1 = 1.0 + table_real(w).value + low_real(w);
    if (!std::isfinite(e1)) return 0.0;
    return e2 / (e1 * e1 + e2 * e2);
}

// Zeros of eps1 on (a, b), where eps2 = 0 and eps1 rises monotonically
// (split at the Lorentz pole, where it falls from +inf to -inf).
void LossFunction::find_lines(double a, double b) {
    auto eps1 = [&](double w) { return 1.0 + table_real(w).value + low_real(w); };
    auto one = [&](double lo, double hi) {
        // Just inside the ends: the limits there are infinite or finite.
        double x0 = lo > 0.0 ? lo * (1.0 + 1e-13) : hi * 1e-12;
        double x1 = hi * (1.0 - 1e-13);
        if (!(eps1(x0) < 0.0 && eps1(x1) > 0.0)) return;
        for (int it = 0; it < 200; ++it) {
            const double xm = 0.5 * (x0 + x1);
            if (xm <= x0 || xm >= x1) break;
            if (eps1(xm) < 0.0)
                x0 = xm;
            else
                x1 = xm;
        }
        const double wz = 0.5 * (x0 + x1);
        const double slope = table_real(wz).derivative + low_derivative(wz);
        lines_.push_back({wz, pi / slope});
    };
    if (!metal_ && w0_ > a && w0_ < b) {
        one(a, w0_);
        one(w0_, b);
    } else {
        one(a, b);
    }
}

LossFunction::Moments LossFunction::moments(double a, double b) const {
    Moments m;
    for (const Line& l : lines_)
        if (l.energy >= a && l.energy < b) {
            m.inverse += l.strength / l.energy;
            m.first += l.strength * l.energy;
        }
    for (std::size_t k = 0; k < panel_.size(); ++k)
        if (nodes_[k] >= a && nodes_[k + 1] <= b) {
            m.inverse += panel_[k].inverse;
            m.first += panel_[k].first;
        }
    return m;
}

std::vector<Pole> pole_representation(const LossFunction& loss, int windows_per_decade) {
    if (windows_per_decade < 1 || loss_nodes_per_decade % windows_per_decade != 0)
        throw textio::InputError("pole representation: windows per decade must divide " +
                                 std::to_string(loss_nodes_per_decade));
    const int step = loss_nodes_per_decade / windows_per_decade;
    const double top = pole_top_ev / loss_table_min_ev;  // 10^4: whole decades
    const int top_node = static_cast<int>(std::lround(std::log10(top))) * loss_nodes_per_decade;
    std::vector<double> edges{0.0};
    for (int k = 0; k <= top_node; k += step) edges.push_back(loss.node_energy(k));
    edges.push_back(std::numeric_limits<double>::infinity());
    std::vector<Pole> poles;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const LossFunction::Moments m = loss.moments(edges[i], edges[i + 1]);
        if (!(m.inverse > 0.0)) continue;
        poles.push_back({std::sqrt(m.first / m.inverse), 2.0 / pi * m.inverse});
    }
    return poles;
}

}  // namespace selfenergy
