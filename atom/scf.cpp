// The self-consistent loop: orbitals in the potential of the input density,
// the output density, Anderson mixing of the densities.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "atom/atom.hpp"
#include "atom/bound_state.hpp"
#include "selfenergy/relativistic.hpp"
#include "textio/errors.hpp"

namespace atom {

namespace {

constexpr double four_pi = 4.0 * std::numbers::pi;
constexpr int mixing_history = 4;
constexpr double mixing_weight = 0.8;
constexpr int linear_steps = 2;
constexpr int min_points = 200;
constexpr int max_back_offs = 30;

// Cumulative integral of g over x from the start of the grid, fourth order.
// g_before is the integral below the first point.
void cumulate(std::span<const double> g, double h, double g_before, std::span<double> out) {
    const std::size_t n = g.size();
    out[0] = g_before;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double step;
        if (i == 0) {
            step = h / 24.0 * (9.0 * g[0] + 19.0 * g[1] - 5.0 * g[2] + g[3]);
        } else if (i + 2 == n) {
            step = h / 24.0 * (9.0 * g[i + 1] + 19.0 * g[i] - 5.0 * g[i - 1] + g[i - 2]);
        } else {
            step = h / 24.0 * (-g[i - 1] + 13.0 * g[i] + 13.0 * g[i + 1] - g[i + 2]);
        }
        out[i + 1] = out[i] + step;
    }
}

// The Hartree potential of the density rho = 4 pi r^2 n (per unit r).
void hartree(const Grid& grid, std::span<const double> rho, std::span<double> vh) {
    const std::size_t n = grid.r.size();
    std::vector<double> g(n);
    std::vector<double> inner(n);
    std::vector<double> outer(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = rho[i] * grid.r[i];  // charge per unit x
    cumulate(g, grid.h, g[0] / 3.0, inner);
    std::vector<double> gr(n);
    for (std::size_t i = 0; i < n; ++i) gr[n - 1 - i] = rho[i];  // rho r / r, reversed
    cumulate(gr, grid.h, 0.0, outer);
    for (std::size_t i = 0; i < n; ++i) vh[i] = inner[i] / grid.r[i] + outer[n - 1 - i];
}

// Anderson (Pulay) mixing of input densities with their residuals.
// The residuals are compared with the weight 1/r, which follows the
// electrostatic response to a change of the density.
class Mixer {
public:
    explicit Mixer(std::span<const double> r) : r_(r) {}

    std::vector<double> next(const std::vector<double>& in, const std::vector<double>& out,
                             int iteration) {
        std::vector<double> res(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) res[i] = out[i] - in[i];
        inputs_.push_back(in);
        residuals_.push_back(res);
        if (static_cast<int>(inputs_.size()) > mixing_history) {
            inputs_.erase(inputs_.begin());
            residuals_.erase(residuals_.begin());
        }
        const std::size_t m = inputs_.size();
        std::vector<double> c(m, 0.0);
        c[m - 1] = 1.0;
        if (iteration >= linear_steps && m > 1) c = coefficients();
        std::vector<double> mixed(in.size(), 0.0);
        for (std::size_t k = 0; k < m; ++k) {
            for (std::size_t i = 0; i < in.size(); ++i) {
                mixed[i] += c[k] * (inputs_[k][i] + mixing_weight * residuals_[k][i]);
            }
        }
        for (double& v : mixed) v = std::max(v, 0.0);
        return mixed;
    }

private:
    // Weights of the history, summing to 1, that make the combined residual
    // smallest; falls back to the newest alone when the system is singular.
    std::vector<double> coefficients() const {
        const std::size_t m = inputs_.size();
        const std::size_t dim = m + 1;
        std::vector<double> a(dim * dim, 0.0);
        std::vector<double> b(dim, 0.0);
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < m; ++k) {
                double s = 0.0;
                for (std::size_t i = 0; i < residuals_[j].size(); ++i) {
                    s += residuals_[j][i] * residuals_[k][i] / r_[i];
                }
                a[j * dim + k] = s;
            }
            a[j * dim + m] = 1.0;
            a[m * dim + j] = 1.0;
        }
        b[m] = 1.0;
        // Gaussian elimination with partial pivoting.
        for (std::size_t col = 0; col < dim; ++col) {
            std::size_t piv = col;
            for (std::size_t r = col + 1; r < dim; ++r) {
                if (std::abs(a[r * dim + col]) > std::abs(a[piv * dim + col])) piv = r;
            }
            if (std::abs(a[piv * dim + col]) < 1e-300) {
                std::vector<double> newest(m, 0.0);
                newest[m - 1] = 1.0;
                return newest;
            }
            if (piv != col) {
                for (std::size_t k = 0; k < dim; ++k) std::swap(a[col * dim + k], a[piv * dim + k]);
                std::swap(b[col], b[piv]);
            }
            for (std::size_t r = col + 1; r < dim; ++r) {
                const double f = a[r * dim + col] / a[col * dim + col];
                for (std::size_t k = col; k < dim; ++k) a[r * dim + k] -= f * a[col * dim + k];
                b[r] -= f * b[col];
            }
        }
        std::vector<double> x(dim, 0.0);
        for (std::size_t r = dim; r-- > 0;) {
            double s = b[r];
            for (std::size_t k = r + 1; k < dim; ++k) s -= a[r * dim + k] * x[k];
            x[r] = s / a[r * dim + r];
        }
        x.resize(m);
        return x;
    }

    std::span<const double> r_;
    std::vector<std::vector<double>> inputs_;
    std::vector<std::vector<double>> residuals_;
};

void check_configuration(const Configuration& config) {
    if (config.shells.empty()) throw textio::InputError("the configuration names no level");
    for (const Shell& s : config.shells) {
        if (s.n < 1 || s.l < 0 || s.l >= s.n) {
            throw textio::InputError("no level " + level_name(s.n, s.l));
        }
        if (!(s.occupation >= 0.0) || s.occupation > 2.0 * (2 * s.l + 1) + 1e-12) {
            throw textio::InputError("level " + level_name(s.n, s.l) + " holds " +
                                        std::to_string(s.occupation) + " electrons");
        }
    }
    if (!(config.electrons() > 0.0)) throw textio::InputError("the configuration holds no electron");
}

}  // namespace

Grid::Grid(double first, double last, int points) : r_first(first) {
    if (!(first > 0.0) || !(last > first) || points < min_points) {
        throw textio::InternalError("a radial grid needs 0 < r_first < r_last and at least " +
                                    std::to_string(min_points) + " points");
    }
    h = std::log(last / first) / (points - 1);
    r.resize(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) r[static_cast<std::size_t>(i)] = first * std::exp(i * h);
}

double Grid::integrate(std::span<const double> f) const {
    // Integral over x = ln r of f r: the extended Simpson rule of fourth
    // order with end weights 17/48, 59/48, 43/48, 49/48.
    constexpr double ends[4] = {17.0 / 48.0, 59.0 / 48.0, 43.0 / 48.0, 49.0 / 48.0};
    const std::size_t n = r.size();
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double w = 1.0;
        if (i < 4) w = ends[i];
        else if (n - 1 - i < 4) w = ends[n - 1 - i];
        s += w * f[i] * r[i];
    }
    return s * h;
}

Result solve(int z, const Configuration& config, const Options& options) {
    if (z < 1 || z > max_z) {
        throw textio::InputError("atomic number " + std::to_string(z) + " is outside 1.." +
                                    std::to_string(max_z));
    }
    check_configuration(config);

    Result result;
    result.z = z;
    result.kind = options.kind;
    result.grid = Grid(options.r_first / z, options.r_last, options.points);
    const Grid& grid = result.grid;
    const std::size_t n = grid.r.size();
    const double zd = z;
    const double electrons = config.electrons();

    const bool relativistic_x = options.kind == Kind::scalar_relativistic && options.relativistic_exchange;
    const auto exc = [relativistic_x](double d) {
        return relativistic_x ? selfenergy::relativistic_lda_exc(d, speed_of_light) : lda_exc(d);
    };
    const auto vxc_of = [relativistic_x](double d) {
        return relativistic_x ? selfenergy::relativistic_lda_vxc(d, speed_of_light) : lda_vxc(d);
    };

    RadialPotential pot;
    pot.kind = options.kind;
    pot.z = zd;
    BoundStateSolver solver(grid);

    // Start: the Thomas-Fermi screened nucleus (a rational fit of the
    // screening function) with the -1/r tail of a neutral atom, so that every
    // level is bound from the first step.
    std::vector<double> ve(n);
    const double b = 0.8853 / std::cbrt(zd);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = grid.r[i] / b;
        const double sx = std::sqrt(x);
        const double phi =
            1.0 / (1.0 + 0.02747 * sx + 1.243 * x - 0.1486 * x * sx + 0.2302 * x * x +
                   0.007298 * x * x * sx + 0.006944 * x * x * x);
        const double screened = -(1.0 + (zd - 1.0) * phi) / grid.r[i];
        ve[i] = (screened + zd / grid.r[i]) * electrons / zd;
    }

    result.orbitals.resize(config.shells.size());
    for (std::size_t k = 0; k < config.shells.size(); ++k) {
        result.orbitals[k].n = config.shells[k].n;
        result.orbitals[k].l = config.shells[k].l;
        result.orbitals[k].occupation = config.shells[k].occupation;
    }

    std::vector<double> rho_in(n);
    std::vector<double> rho_out(n);
    std::vector<double> vh(n);
    std::vector<double> vxc(n);
    std::vector<double> p2(n);
    Mixer mixer(grid.r);

    // Orbitals in the potential `ve`: fills the eigenvalues and rho_out.
    const auto orbitals_in = [&](std::span<const double> v_electronic) {
        pot.set(grid, v_electronic);
        std::fill(rho_out.begin(), rho_out.end(), 0.0);
        for (Orbital& o : result.orbitals) {
            BoundState s = solver.solve(pot, o.n, o.l, o.energy);
            o.energy = s.energy;
            if (!s.q.empty()) {
                // Scalar-relativistic: the density is that of the large
                // component alone, normalised to one electron.
                for (std::size_t i = 0; i < n; ++i) p2[i] = s.p[i] * s.p[i];
                const double scale = 1.0 / std::sqrt(grid.integrate(p2));
                for (double& v : s.p) v *= scale;
            }
            for (std::size_t i = 0; i < n; ++i) rho_out[i] += o.occupation * (s.p[i] * s.p[i]);
            o.p = std::move(s.p);
        }
    };
    const auto potential_of = [&](std::span<const double> rho, std::span<double> out) {
        hartree(grid, rho, vh);
        for (std::size_t i = 0; i < n; ++i) {
            vxc[i] = vxc_of(rho[i] / (four_pi * grid.r[i] * grid.r[i]));
            out[i] = vh[i] + vxc[i];
        }
    };

    orbitals_in(ve);
    rho_in = rho_out;
    // The last potential in which every level was bound: a step whose
    // potential loses a level (the open d and f shells of the early steps)
    // is taken back halfway towards it until the level is bound again.
    std::vector<double> ve_good = ve;
    std::vector<double> ve_out(n);
    double change = 0.0;
    for (int it = 1; it <= options.max_iterations; ++it) {
        result.iterations = it;
        potential_of(rho_in, ve);
        bool bound = false;
        for (int back = 0; back <= max_back_offs && !bound; ++back) {
            try {
                orbitals_in(ve);
                bound = true;
            } catch (const textio::CannotCompute&) {
                if (back == max_back_offs) throw;
                for (std::size_t i = 0; i < n; ++i) ve[i] = 0.5 * (ve[i] + ve_good[i]);
            }
        }
        ve_good = ve;
        potential_of(rho_out, ve_out);
        change = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            change = std::max(change, grid.r[i] * std::abs(ve_out[i] - ve[i]));
        }
        if (change < options.tolerance) {
            result.converged = true;
            break;
        }
        if (!std::isfinite(change)) break;
        rho_in = mixer.next(rho_in, rho_out, it);
    }

    // Energies: eigenvalues of the input potential `ve`, densities of the
    // output; the difference is of the order of the remaining change.
    double eigen_sum = 0.0;
    for (const Orbital& o : result.orbitals) eigen_sum += o.occupation * o.energy;
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = rho_out[i] * (-zd / grid.r[i] + ve[i]);
    const double potential_in = grid.integrate(g);
    hartree(grid, rho_out, vh);
    for (std::size_t i = 0; i < n; ++i) g[i] = 0.5 * rho_out[i] * vh[i];
    const double e_hartree = grid.integrate(g);
    for (std::size_t i = 0; i < n; ++i) {
        g[i] = rho_out[i] * exc(rho_out[i] / (four_pi * grid.r[i] * grid.r[i]));
    }
    const double e_xc = grid.integrate(g);
    for (std::size_t i = 0; i < n; ++i) g[i] = -zd * rho_out[i] / grid.r[i];
    const double e_nuclear = grid.integrate(g);

    result.kinetic_energy = eigen_sum - potential_in;
    result.potential_energy = e_nuclear + e_hartree + e_xc;
    result.total_energy = result.kinetic_energy + result.potential_energy;
    result.density.resize(n);
    result.electrostatic.resize(n);
    result.vxc.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r2 = four_pi * grid.r[i] * grid.r[i];
        result.density[i] = rho_out[i] / r2;
        result.electrostatic[i] = -zd / grid.r[i] + vh[i];
        result.vxc[i] = vxc_of(result.density[i]);
    }
    return result;
}

}  // namespace atom
