// Many-pole self-energy: direct sums over the poles and the tables.
#include "selfenergy/manypole.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "selfenergy/detail.hpp"
#include "textio/errors.hpp"

namespace selfenergy {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int max_threads = 8;
// Weights may exceed 1 in sum by the quadrature error of the sum rules.
constexpr double screening_tolerance = 1e-8;
// The last column of a row lies this many times beyond the highest onset (at
// least at table_x_max): past it each pole follows its large-momentum form.
constexpr double far_factor = 5.0;

void check_momentum(double p) {
    if (!(p >= 0.0) || !std::isfinite(p))
        throw textio::InputError("selfenergy: momentum must be finite and >= 0");
}

// [Sigma_x(x kF) - Sigma_x(kF)] / kF: Dirac-Hara exchange, a function of x.
double exchange_shift(double x) {
    static const double n1 = 1.0 / (3.0 * pi * pi);  // kF = 1
    static const double kf1 = fermi_momentum(n1);
    return (dirac_hara(n1, x * kf1) + kf1 / pi) / kf1;
}

const double ln_rs_min = std::log(table_rs_min);
const double ln_rs_step = (std::log(table_rs_max) - ln_rs_min) / (ManyPoleTable::rows - 1);
const double ln_nu_step = std::log(10.0) / ManyPoleTable::unit_rows_per_decade;

double density_of_rs(double rs) { return 3.0 / (4.0 * pi * rs * rs * rs); }

// Four-point Lagrange weights (nodes first..first+3) at u in [lo, hi].
struct Stencil {
    int first;
    std::array<double, 4> w;
};

Stencil stencil(double u, int lo, int hi) {
    int i = static_cast<int>(std::floor(u));
    i = std::clamp(i, lo + 1, hi - 2);
    const double t = u - i;
    Stencil s;
    s.first = i - 1;
    s.w[0] = -t * (t - 1.0) * (t - 2.0) / 6.0;
    s.w[1] = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
    s.w[2] = -(t + 1.0) * t * (t - 2.0) / 2.0;
    s.w[3] = (t + 1.0) * t * (t - 1.0) / 6.0;
    return s;
}

// Runs work() on `threads` threads (work takes the next row from a counter).
template <class F>
void on_threads(int threads, F&& work) {
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, max_threads);
    std::vector<std::jthread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
}

// ---- the unit-pole table ------------------------------------------------------
// One pole of weight 1 with the full exchange, kF = 1, pole energy nu:
// F(nu, x) = Sigma_c(x) - Sigma_c(1) + Sigma_x(x) - Sigma_x(1). Its row has
// the onset x_th (gap = x_th - 1) on a grid line; s = 1/x_th mirrors the
// onset's scale below x = 1, where the correlation of a low pole changes over
// 1 - x of the order of the gap:
//   [0, s]      log-graded towards 1: 1 - x = (1 - s) e^(tau),
//   [s, 1]      even,
//   [1, x_th]   x = x_th - gap (1 - v)^2 (quadratic at the onset),
//   [x_th, x_m] x = 1 + gap (1 + (e^tau - 1)^2) (quadratic at the onset, then
//               log-graded), x_m = max(table_x_max, far_factor x_th).
constexpr int unit_a = 16;
constexpr int unit_b = 32;
constexpr int unit_c = 48;
constexpr int unit_d = 96;
constexpr int ucol_s = unit_a;
constexpr int ucol_fermi = unit_a + unit_b;
constexpr int ucol_onset = ucol_fermi + unit_c;
constexpr int ucol_last = ucol_onset + unit_d;
static_assert(ucol_last + 1 == ManyPoleTable::unit_columns);

double far_end(double onset) { return std::max(table_x_max, far_factor * onset); }

// Log-graded segment towards x = 1 below s (shared with the material table).
double graded_x(double c, int nodes, double s) {
    const double tau = -std::log1p(-s);
    return -std::expm1(std::log1p(-s) + tau * (nodes - c) / nodes);
}
double graded_column(double x, int nodes, double s) {
    const double tau = -std::log1p(-s);
    return nodes - nodes * (std::log1p(-x) - std::log1p(-s)) / tau;
}
// Tail beyond the onset x_o to x_m (shared with the material table).
double tail_x(double c, int nodes, double onset, double x_m) {
    const double gap = onset - 1.0;
    const double tau = std::log1p(std::sqrt((x_m - onset) / gap)) * c / nodes;
    const double e = std::expm1(tau);
    return 1.0 + gap * (1.0 + e * e);
}
double tail_column(double x, int nodes, double onset, double x_m) {
    const double gap = onset - 1.0;
    return nodes * std::log1p(std::sqrt((x - onset) / gap)) /
           std::log1p(std::sqrt((x_m - onset) / gap));
}
// [1, onset], quadratic at the onset.
double first_x(double c, int nodes, double onset) {
    const double r = 1.0 - c / nodes;
    return onset - (onset - 1.0) * r * r;
}
double first_column(double x, int nodes, double onset) {
    const double r = std::sqrt(std::max((onset - x) / (onset - 1.0), 0.0));
    return nodes * (1.0 - r);
}

double unit_x(int c, double onset) {
    const double s = 1.0 / onset;
    if (c == 0) return 0.0;
    if (c < ucol_s) return graded_x(c, unit_a, s);
    if (c < ucol_fermi) return s + (1.0 - s) * (c - ucol_s) / unit_b;
    if (c == ucol_fermi) return 1.0;
    if (c < ucol_onset) return first_x(c - ucol_fermi, unit_c, onset);
    if (c == ucol_onset) return onset;
    if (c == ucol_last) return far_end(onset);
    return tail_x(c - ucol_onset, unit_d, onset, far_end(onset));
}

Stencil unit_stencil(double x, double onset) {
    const double s = 1.0 / onset;
    if (x <= s) return stencil(graded_column(x, unit_a, s), 0, ucol_s);
    if (x <= 1.0) return stencil(ucol_s + unit_b * (x - s) / (1.0 - s), ucol_s, ucol_fermi);
    if (x <= onset)
        return stencil(ucol_fermi + first_column(x, unit_c, onset), ucol_fermi, ucol_onset);
    return stencil(ucol_onset + tail_column(x, unit_d, onset, far_end(onset)), ucol_onset,
                   ucol_last);
}

}  // namespace

// ---- the pole model ---------------------------------------------------------

PoleModel::PoleModel(std::vector<Pole> poles, double reference_density)
    : n_ref_(reference_density), screening_(0.0) {
    if (!(reference_density > 0.0) || !std::isfinite(reference_density))
        throw textio::InputError(
            "pole model: the reference density must be finite and > 0 (bohr^-3)");
    for (const Pole& p : poles) {
        if (!(p.energy > 0.0) || !std::isfinite(p.energy))
            throw textio::InputError("pole model: pole energies must be finite and > 0 (hartree)");
        if (!(p.weight >= 0.0) || !std::isfinite(p.weight))
            throw textio::InputError("pole model: pole weights must be finite and >= 0");
    }
    std::sort(poles.begin(), poles.end(),
              [](const Pole& a, const Pole& b) { return a.energy < b.energy; });
    for (const Pole& p : poles) {
        if (p.weight == 0.0) continue;
        if (!poles_.empty() && poles_.back().energy == p.energy)
            poles_.back().weight += p.weight;
        else
            poles_.push_back(p);
        screening_ += p.weight;
    }
    if (poles_.empty()) throw textio::InputError("pole model: no pole of positive weight");
    if (screening_ > 1.0 + screening_tolerance)
        throw textio::InputError("pole model: the weights sum to " + std::to_string(screening_) +
                                 ", more than 1 (1 - 1/eps0 at most)");
}

double PoleModel::energy_squared(std::size_t i, double n) const {
    const double w = poles_[i].energy;
    return w * w * (n / n_ref_);
}

std::complex<double> manypole_correlation(const PoleModel& m, double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    const double kf = fermi_momentum(n);
    std::complex<double> s = 0.0;
    for (std::size_t i = 0; i < m.poles().size(); ++i)
        s += m.poles()[i].weight * detail::pole_correlation(kf, m.energy_squared(i, n), p);
    return s;
}

std::complex<double> manypole_sigma(const PoleModel& m, double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    return dirac_hara(n, p) + manypole_correlation(m, n, p);
}

std::complex<double> manypole_vxc(const PoleModel& m, double n, double p) {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    return lda_vxc(n) + (manypole_sigma(m, n, p) - manypole_sigma(m, n, fermi_momentum(n)));
}

double loss_threshold(const PoleModel& m, double n) {
    if (!(n > 0.0)) return 0.0;
    return detail::pole_threshold(fermi_momentum(n), m.energy_squared(0, n));
}

// ---- the tables -------------------------------------------------------------

// A pole of the unit table located at nu: its row stencil and onset.
struct ManyPoleTable::Located {
    double nu;
    Stencil rows;
    double onset;
};

namespace {

// Material table, row layout for the onsets x_1 < ... < x_N of its poles
// (s = 1/x_1):
//   [0, s] log-graded to 1, [s, 1] even, [1, x_1] quadratic at x_1,
//   [x_i, x_i+1] x = x_i + (x_i+1 - x_i)(1 - cos(pi u))/2 (quadratic at both
//   onsets), [x_N, x_max] as the unit table's tail.
constexpr int mcol_s = ManyPoleTable::nodes_far_below;
constexpr int mcol_fermi = mcol_s + ManyPoleTable::nodes_near_below;
constexpr int mcol_first = mcol_fermi + ManyPoleTable::nodes_first;  // onset of pole 1

struct RowLayout {
    const double* onset;  // x_1..x_N
    int poles;
    double x_max;
    int last() const {
        return mcol_first + (poles - 1) * ManyPoleTable::nodes_per_pole + ManyPoleTable::nodes_last;
    }
    int col_onset(int i) const { return mcol_first + i * ManyPoleTable::nodes_per_pole; }

    double x(int c) const {
        const double s = 1.0 / onset[0];
        if (c == 0) return 0.0;
        if (c < mcol_s) return graded_x(c, mcol_s, s);
        if (c < mcol_fermi) return s + (1.0 - s) * (c - mcol_s) / ManyPoleTable::nodes_near_below;
        if (c == mcol_fermi) return 1.0;
        if (c < mcol_first) return first_x(c - mcol_fermi, ManyPoleTable::nodes_first, onset[0]);
        const int top = col_onset(poles - 1);
        if (c <= top) {
            const int i = (c - mcol_first) / ManyPoleTable::nodes_per_pole;
            const int j = (c - mcol_first) % ManyPoleTable::nodes_per_pole;
            if (j == 0) return onset[i];
            const double a = onset[i];
            const double b = onset[i + 1];
            return a + (b - a) * 0.5 * (1.0 - std::cos(pi * j / ManyPoleTable::nodes_per_pole));
        }
        if (c == last()) return x_max;
        return tail_x(c - top, ManyPoleTable::nodes_last, onset[poles - 1], x_max);
    }
};

}  // namespace

ManyPoleTable::ManyPoleTable(PoleModel model, int threads)
    : model_(std::move(model)), poles_(static_cast<int>(model_.poles().size())) {
    columns_ = mcol_first + (poles_ - 1) * nodes_per_pole + nodes_last + 1;
    // nu = w_i(n) / kF^2 grows as sqrt(r_s): the unit table spans the lowest
    // pole at the densest row to the highest at the thinnest, with two rows to
    // spare on each side for the stencils.
    auto nu_at = [&](std::size_t i, double rs) {
        const double n = density_of_rs(rs);
        const double kf = detail::kf_times_rs / rs;
        return std::sqrt(model_.energy_squared(i, n)) / (kf * kf);
    };
    const double lo = std::log(nu_at(0, table_rs_min)) - 2.0 * ln_nu_step;
    const double hi = std::log(nu_at(model_.poles().size() - 1, table_rs_max)) + 2.0 * ln_nu_step;
    unit_rows_ = static_cast<int>(std::ceil((hi - lo) / ln_nu_step)) + 1;
    ln_nu_min_ = lo;
    // The onset of the lowest pole must stand clear of kF in double precision
    // (the rows store ln(x_th - 1)); the onset grows with nu.
    if (!(detail::pole_threshold(1.0, std::exp(2.0 * lo)) > 1.0))
        throw textio::CannotCompute("many-pole table: the lowest pole (" +
                                    std::to_string(model_.poles().front().energy) +
                                    " hartree) is too low to be told from the Fermi level");
    unit_ln_gap_.assign(static_cast<std::size_t>(unit_rows_), 0.0);
    unit_fermi_.assign(static_cast<std::size_t>(unit_rows_), 0.0);
    unit_values_.assign(static_cast<std::size_t>(unit_rows_) * unit_columns, 0.0);
    {
        std::atomic<int> next{0};
        on_threads(threads, [&] {
            for (int r = next++; r < unit_rows_; r = next++) {
                const double nu = std::exp(ln_nu_min_ + ln_nu_step * r);
                const double w2 = nu * nu;
                const double onset = detail::pole_threshold(1.0, w2);
                const double sf = detail::pole_correlation(1.0, w2, 1.0).real();
                unit_ln_gap_[static_cast<std::size_t>(r)] = std::log(onset - 1.0);
                unit_fermi_[static_cast<std::size_t>(r)] = sf;
                for (int c = 0; c < unit_columns; ++c) {
                    std::complex<double> v = 0.0;
                    if (c != ucol_fermi) {
                        const double x = unit_x(c, onset);
                        v = detail::pole_correlation(1.0, w2, x) - sf + exchange_shift(x);
                    }
                    if (c <= ucol_onset) v.imag(0.0);
                    unit_values_[static_cast<std::size_t>(r) * unit_columns + c] = v;
                }
            }
        });
    }
    // The material's table: each node sums the poles from the unit table
    // (each with the exchange in proportion to its weight, so that the sum
    // is smooth at x = 1; the unscreened rest of the exchange of an insulator
    // is added in closed form by vxc).
    onset_.assign(static_cast<std::size_t>(rows) * poles_, 0.0);
    values_.assign(static_cast<std::size_t>(rows) * columns_, 0.0);
    std::atomic<int> next{0};
    on_threads(threads, [&] {
        std::vector<Located> at(static_cast<std::size_t>(poles_));
        for (int r = next++; r < rows; r = next++) {
            const double rs = std::exp(ln_rs_min + ln_rs_step * r);
            double* onset = onset_.data() + static_cast<std::size_t>(r) * poles_;
            for (int i = 0; i < poles_; ++i) {
                at[i] = locate(nu_at(static_cast<std::size_t>(i), rs));
                // Ascending with the pole energy; kept so against rounding.
                onset[i] = i > 0 ? std::max(at[i].onset, onset[i - 1]) : at[i].onset;
            }
            const RowLayout row{onset, poles_, far_end(onset[poles_ - 1])};
            std::complex<double>* out = values_.data() + static_cast<std::size_t>(r) * columns_;
            for (int c = 0; c < columns_; ++c) {
                if (c == mcol_fermi) continue;  // 0 by construction
                const double x = row.x(c);
                std::complex<double> v = 0.0;
                for (int i = 0; i < poles_; ++i) v += model_.poles()[i].weight * unit(at[i], x);
                // No loss below the lowest onset.
                if (c <= mcol_first) v.imag(0.0);
                out[c] = v;
            }
        }
    });
}

ManyPoleTable::Located ManyPoleTable::locate(double nu) const {
    Located l;
    l.nu = nu;
    l.rows = stencil((std::log(nu) - ln_nu_min_) / ln_nu_step, 0, unit_rows_ - 1);
    double g = 0.0;
    for (int k = 0; k < 4; ++k)
        g += l.rows.w[k] * unit_ln_gap_[static_cast<std::size_t>(l.rows.first + k)];
    l.onset = 1.0 + std::exp(g);
    return l;
}

std::complex<double> ManyPoleTable::unit(const Located& l, double x) const {
    auto at = [&](int col) {
        std::complex<double> v = 0.0;
        for (int k = 0; k < 4; ++k)
            v += l.rows.w[k] *
                 unit_values_[static_cast<std::size_t>(l.rows.first + k) * unit_columns + col];
        return v;
    };
    const double x_m = far_end(l.onset);
    if (x <= x_m) {
        const Stencil sc = unit_stencil(x, l.onset);
        std::complex<double> v = 0.0;
        for (int j = 0; j < 4; ++j) v += sc.w[j] * at(sc.first + j);
        return v;
    }
    // Large momentum: Re Sigma_c -> -pi nu / (4x) + O(x^-2),
    // Im Sigma_c -> -(nu / (2x)) (ln x + const) + O(x^-3), matched at x_m.
    double sf = 0.0;
    for (int k = 0; k < 4; ++k)
        sf += l.rows.w[k] * unit_fermi_[static_cast<std::size_t>(l.rows.first + k)];
    const std::complex<double> s_m = at(ucol_last) - exchange_shift(x_m) + sf;  // Sigma_c(x_m)
    const double ratio = x_m / x;
    const double re = -0.25 * pi * l.nu / x + (s_m.real() + 0.25 * pi * l.nu / x_m) * ratio * ratio;
    const double im = ratio * s_m.imag() - 0.5 * l.nu / x * std::log(x / x_m);
    return {re - sf + exchange_shift(x), im};
}

std::complex<double> ManyPoleTable::vxc(double n, double p) const {
    check_momentum(p);
    if (!(n > 0.0)) return 0.0;
    const double rs = wigner_seitz_radius(n);
    if (!(rs >= table_rs_min && rs <= table_rs_max)) return manypole_vxc(model_, n, p);
    const double v0 = detail::lda_vxc_rs(rs);  // = lda_vxc(n)
    const double kf = detail::kf_times_rs / rs;
    const Stencil sr = stencil((std::log(rs) - ln_rs_min) / ln_rs_step, 0, rows - 1);
    auto onset = [&](int i) {
        double t = 0.0;
        for (int k = 0; k < 4; ++k)
            t += sr.w[k] * onset_[static_cast<std::size_t>(sr.first + k) * poles_ + i];
        return t;
    };
    const double x = p / kf;
    const double first = onset(0);
    const double top = poles_ == 1 ? first : onset(poles_ - 1);
    const double x_max = far_end(top);
    std::complex<double> t = 0.0;
    if (x <= x_max) {
        Stencil sc;
        const double s = 1.0 / first;
        if (x <= s) {
            sc = stencil(graded_column(x, mcol_s, s), 0, mcol_s);
        } else if (x <= 1.0) {
            sc = stencil(mcol_s + nodes_near_below * (x - s) / (1.0 - s), mcol_s, mcol_fermi);
        } else if (x <= first) {
            sc = stencil(mcol_fermi + first_column(x, nodes_first, first), mcol_fermi, mcol_first);
        } else if (x <= top) {
            // Onsets x_i <= x <= x_i+1 by bisection on the pole index.
            int a = 0;
            int b = poles_ - 1;
            double xa = first;
            double xb = top;
            while (b - a > 1) {
                const int m = (a + b) / 2;
                const double xm = onset(m);
                if (x < xm) {
                    b = m;
                    xb = xm;
                } else {
                    a = m;
                    xa = xm;
                }
            }
            const double arg =
                xb > xa ? std::clamp(1.0 - 2.0 * (x - xa) / (xb - xa), -1.0, 1.0) : 1.0;
            const int c0 = mcol_first + a * nodes_per_pole;
            sc = stencil(c0 + nodes_per_pole * std::acos(arg) / pi, c0, c0 + nodes_per_pole);
        } else {
            const int c0 = mcol_first + (poles_ - 1) * nodes_per_pole;
            sc = stencil(c0 + tail_column(x, nodes_last, top, x_max), c0, columns_ - 1);
        }
        for (int k = 0; k < 4; ++k) {
            const std::complex<double>* row =
                values_.data() + static_cast<std::size_t>(sr.first + k) * columns_;
            std::complex<double> v = 0.0;
            for (int j = 0; j < 4; ++j) v += sc.w[j] * row[sc.first + j];
            t += sr.w[k] * v;
        }
    } else {
        // Past the last column: the poles one by one from the unit table.
        const double n_rs = density_of_rs(rs);
        for (std::size_t i = 0; i < model_.poles().size(); ++i) {
            const double nu = std::sqrt(model_.energy_squared(i, n_rs)) / (kf * kf);
            t += model_.poles()[i].weight * unit(locate(nu), x);
        }
    }
    t += (1.0 - model_.screening()) * exchange_shift(x);
    // Interpolation must not turn the loss into a gain just above an onset.
    return {v0 + kf * t.real(), kf * std::min(t.imag(), 0.0)};
}

Local local_momentum(const ManyPoleTable& t, double n, double energy, double vc) {
    return detail::solve_local_momentum(t, n, energy, vc);
}

}  // namespace selfenergy
