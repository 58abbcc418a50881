// Tabulated photoelectron exchange-correlation and the local momentum.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/lagrange.hpp"
#include "numerics/parallel_for.hpp"
#include "selfenergy/selfenergy.hpp"
#include "selfenergy/detail.hpp"
#include "textio/errors.hpp"

namespace selfenergy {

namespace {

using numerics::pi;
constexpr int max_threads = 8;

const double ln_rs_min = std::log(table_rs_min);
const double ln_rs_max = std::log(table_rs_max);
const double ln_rs_step = (ln_rs_max - ln_rs_min) / (Table::rows - 1);

constexpr int col_fermi = Table::nodes_below;
constexpr int col_threshold = Table::nodes_below + Table::nodes_between;
constexpr int col_last = Table::columns - 1;

double density_of_rs(double rs) { return 3.0 / (4.0 * pi * rs * rs * rs); }

double tau_max(double x_th) { return std::log1p(std::sqrt((table_x_max - x_th) / x_th)); }

// Column coordinate (fractional node index) of x for a row whose plasmon
// threshold is at x_th. Nodes: uniform on [0, 1]; x = 1 + (x_th - 1)
// (1 - (1 - v)^2) on [1, x_th]; x = x_th (1 + (e^tau - 1)^2) above, tau uniform
// up to x_max. The threshold, where Re Sigma has an x ln x or square-root
// singularity and Im Sigma its onset, is approached quadratically in the
// index from both sides; at x = 1 the self-energy is smooth (the logarithmic
// slopes of exchange and correlation cancel), so the spacing stays even.
double column_of_x(double x, double x_th) {
    if (x <= 1.0) return Table::nodes_below * x;
    if (x <= x_th) {
        const double r = std::sqrt(std::max((x_th - x) / (x_th - 1.0), 0.0));
        return col_fermi + Table::nodes_between * (1.0 - r);
    }
    const double tau = std::log1p(std::sqrt((x - x_th) / x_th));
    return col_threshold + Table::nodes_above * tau / tau_max(x_th);
}

double x_of_column(int c, double x_th) {
    if (c <= col_fermi) return static_cast<double>(c) / Table::nodes_below;
    if (c <= col_threshold) {
        if (c == col_threshold) return x_th;
        const double r = 1.0 - static_cast<double>(c - col_fermi) / Table::nodes_between;
        return x_th - (x_th - 1.0) * r * r;
    }
    if (c == col_last) return table_x_max;
    const double tau = tau_max(x_th) * (c - col_threshold) / Table::nodes_above;
    const double e = std::expm1(tau);
    return x_th * (1.0 + e * e);
}

// The interpolation stencil of column coordinate u: the nodes of the one
// piece, [0, kF], [kF, threshold] or [threshold, x_max], that holds u.
numerics::Lagrange4 column_stencil(double u) {
    if (u <= col_fermi) return numerics::lagrange4(u, 0, col_fermi);
    if (u <= col_threshold) return numerics::lagrange4(u, col_fermi, col_threshold);
    return numerics::lagrange4(u, col_threshold, col_last);
}

}  // namespace

Table::Table(Model m, int threads) : model_(m) {
    if (m != Model::hedin_lundqvist) return;  // closed forms, nothing to tabulate
    x_threshold_.assign(rows, 0.0);
    values_.assign(static_cast<std::size_t>(rows) * columns, 0.0);
    sigma_fermi_.assign(rows, 0.0);
    // Each row is a pure function of its index: any split among threads gives
    // the same table.
    numerics::parallel_for(rows, numerics::thread_count(threads, max_threads), [&](int r) {
        const double rs = std::exp(ln_rs_min + ln_rs_step * r);
        const double n = density_of_rs(rs);
        const double kf = fermi_momentum(n);
        const double x_th = plasmon_threshold(n) / kf;
        const double sf = sigma(Model::hedin_lundqvist, n, kf).real();
        x_threshold_[r] = x_th;
        sigma_fermi_[r] = sf / kf;
        for (int c = 0; c < columns; ++c) {
            std::complex<double> v = 0.0;  // at kF by construction
            if (c != col_fermi) {
                const double x = x_of_column(c, x_th);
                v = (sigma(Model::hedin_lundqvist, n, x * kf) - sf) / kf;
            }
            // The loss sets in continuously from zero at the threshold.
            if (c <= col_threshold) v.imag(0.0);
            values_[static_cast<std::size_t>(r) * columns + c] = v;
        }
    });
}

std::complex<double> Table::vxc(double n, double p) const {
    if (!(p >= 0.0) || !std::isfinite(p))
        throw textio::InternalError("selfenergy: momentum must be finite and >= 0");
    if (!(n > 0.0)) return 0.0;
    if (model_ != Model::hedin_lundqvist) return photoelectron_vxc(model_, n, p);
    const double rs = wigner_seitz_radius(n);
    // Densities outside the table (r_s > 200: far outside any atom; r_s < 0.005:
    // denser than at any nucleus up to Z = 92) are evaluated directly.
    if (!(rs >= table_rs_min && rs <= table_rs_max))
        return photoelectron_vxc(Model::hedin_lundqvist, n, p);
    const double v0 = detail::lda_vxc_rs(rs);  // = lda_vxc(n)
    const double kf = detail::kf_times_rs / rs;
    const numerics::Lagrange4 sr = numerics::lagrange4((std::log(rs) - ln_rs_min) / ln_rs_step, 0, rows - 1);
    const double x_th = sr([&](int row) { return x_threshold_[static_cast<std::size_t>(row)]; });
    const double x = p / kf;
    // Column `col` interpolated between the rows.
    auto at = [&](int col) {
        return sr([&](int row) { return values_[static_cast<std::size_t>(row) * columns + col]; });
    };
    std::complex<double> t;
    if (x <= table_x_max) {
        t = column_stencil(column_of_x(x, x_th))(at);
    } else {
        // Large momentum: Re Sigma_c -> -pi w_p / (4 k) + O(k^-2),
        // Im Sigma_c -> -(w_p / (2k)) (ln k + const) + O(k^-3), matched at x_max.
        const double sf = sr([&](int row) { return sigma_fermi_[static_cast<std::size_t>(row)]; });
        // Sigma_c(x_max kF) / kF: the exchange part is closed form in x.
        const std::complex<double> s_max =
            at(col_last) + sf - dirac_hara(n, table_x_max * kf) / kf;
        const double n_rs = density_of_rs(rs);
        const double kf_rs = fermi_momentum(n_rs);
        const double wp = plasma_frequency(n_rs) / (kf_rs * kf_rs);  // w_p / kF^2
        const double ratio = table_x_max / x;
        const double re_lead = -0.25 * pi * wp / x;
        const double re = re_lead + (s_max.real() + 0.25 * pi * wp / table_x_max) * ratio * ratio;
        const double im = ratio * s_max.imag() - 0.5 * wp / x * std::log(x / table_x_max);
        t = std::complex<double>(re + dirac_hara(n, p) / kf - sf, im);
    }
    // Interpolation must not turn the loss into a gain just above threshold.
    return {v0 + kf * t.real(), kf * std::min(t.imag(), 0.0)};
}

Local local_momentum(const Table& t, double n, double energy, double vc) {
    return detail::solve_local_momentum(t, n, energy, vc);
}

}  // namespace selfenergy
