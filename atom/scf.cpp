// The self-consistent atom, in the order of the algorithm: a Thomas-Fermi
// start, Kohn-Sham steps n -> KS(n) (the density of the orbitals in the
// potential of n) with the residual R(n) = KS(n) - n driven to zero by
// Anderson mixing of the densities, and the total energy of the last step.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "atom/atom.hpp"
#include "atom/bound_state.hpp"
#include "numerics/constants.hpp"
#include "numerics/mixer.hpp"
#include "selfenergy/relativistic.hpp"
#include "textio/errors.hpp"

namespace atom {

namespace {

constexpr double four_pi = 4.0 * numerics::pi;
// The densities are mixed over the last four steps, 0.8 of each residual,
// the first step linearly. The residuals are compared with the weight 1/r
// (the grid's r as the mixer's scale), which follows the electrostatic
// response to a change of the density.
constexpr numerics::MixerSettings density_mixing{4, 0.8, 1};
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

Grid make_grid(int z, const Options& options) {
    const double first = options.r_first / z;
    const double last = options.r_last;
    const int points = options.points;
    if (!(first > 0.0) || !(last > first) || points < min_points) {
        throw textio::InternalError("a radial grid needs 0 < r_first < r_last and at least " +
                                    std::to_string(min_points) + " points");
    }
    return Grid::spanning(first, last, points);
}

// The start: the Thomas-Fermi screened nucleus (a rational fit of the
// screening function) with the -1/r tail of a neutral atom, so that every
// level is bound from the first step; the electronic part of the potential
// (without -Z/r), scaled to the number of electrons.
std::vector<double> thomas_fermi_potential(const Grid& grid, double zd, double electrons) {
    const std::size_t n = grid.r.size();
    std::vector<double> ve(n);
    const double b = numerics::thomas_fermi_length / std::cbrt(zd);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = grid.r[i] / b;
        const double sx = std::sqrt(x);
        const double phi =
            1.0 / (1.0 + 0.02747 * sx + 1.243 * x - 0.1486 * x * sx + 0.2302 * x * x +
                   0.007298 * x * x * sx + 0.006944 * x * x * x);
        const double screened = -(1.0 + (zd - 1.0) * phi) / grid.r[i];
        ve[i] = (screened + zd / grid.r[i]) * electrons / zd;
    }
    return ve;
}

// The Kohn-Sham map of the atom and what its last step leaves: the input
// potential, the orbitals in it (in the result) and their density.
// Densities are rho = 4 pi r^2 n (electrons per unit r).
class KohnSham {
public:
    // relativistic_exchange: the exchange of the relativistic electron gas
    // (selfenergy/relativistic.hpp) instead of Slater's.
    KohnSham(Result& result, Kind kind, bool relativistic_exchange)
        : result_(result), grid_(result.grid), n_(grid_.r.size()), relativistic_x_(relativistic_exchange),
          solver_(grid_), ve_(n_), ve_good_(n_), ve_out_(n_), rho_out_(n_), vh_(n_), vxc_(n_), p2_(n_) {
        pot_.kind = kind;
        pot_.z = result.z;
    }

    // The first density: the orbitals in the electronic potential `ve`,
    // which is also the last one in which every level was bound.
    const std::vector<double>& start(const std::vector<double>& ve) {
        ve_ = ve;
        orbitals_in(ve_);
        ve_good_ = ve_;
        return rho_out_;
    }

    // One step from the input density rho_in: its potential, the orbitals in
    // it and their density KS(rho_in). A potential that loses a level (the
    // open d and f shells of the early steps) is taken back halfway towards
    // the last one in which every level was bound until the level is bound
    // again. Returns the largest r |V[KS(rho_in)] - V[rho_in]|.
    double step(std::span<const double> rho_in) {
        potential_of(rho_in, ve_);
        bool bound = false;
        for (int back = 0; back <= max_back_offs && !bound; ++back) {
            try {
                orbitals_in(ve_);
                bound = true;
            } catch (const textio::CannotCompute&) {
                if (back == max_back_offs) throw;
                for (std::size_t i = 0; i < n_; ++i) ve_[i] = 0.5 * (ve_[i] + ve_good_[i]);
            }
        }
        ve_good_ = ve_;
        potential_of(rho_out_, ve_out_);
        double change = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            change = std::max(change, grid_.r[i] * std::abs(ve_out_[i] - ve_[i]));
        }
        return change;
    }

    // R(rho_in) = KS(rho_in) - rho_in of the last step.
    void residual(std::span<const double> rho_in, std::vector<double>& r) const {
        r.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) r[i] = rho_out_[i] - rho_in[i];
    }

    // Energies of the last step: eigenvalues of its input potential,
    // densities of its output; the difference is of the order of the
    // remaining change. Fills the energies, the density and the potentials.
    void total_energy() {
        const double zd = result_.z;
        double eigen_sum = 0.0;
        for (const Orbital& o : result_.orbitals) eigen_sum += o.occupation * o.energy;
        std::vector<double> g(n_);
        for (std::size_t i = 0; i < n_; ++i) g[i] = rho_out_[i] * (-zd / grid_.r[i] + ve_[i]);
        const double potential_in = grid_.integrate(g);
        hartree(grid_, rho_out_, vh_);
        for (std::size_t i = 0; i < n_; ++i) g[i] = 0.5 * rho_out_[i] * vh_[i];
        const double e_hartree = grid_.integrate(g);
        for (std::size_t i = 0; i < n_; ++i) {
            g[i] = rho_out_[i] * exc(rho_out_[i] / (four_pi * grid_.r[i] * grid_.r[i]));
        }
        const double e_xc = grid_.integrate(g);
        for (std::size_t i = 0; i < n_; ++i) g[i] = -zd * rho_out_[i] / grid_.r[i];
        const double e_nuclear = grid_.integrate(g);

        result_.kinetic_energy = eigen_sum - potential_in;
        result_.potential_energy = e_nuclear + e_hartree + e_xc;
        result_.total_energy = result_.kinetic_energy + result_.potential_energy;
        result_.density.resize(n_);
        result_.electrostatic.resize(n_);
        result_.vxc.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            const double r2 = four_pi * grid_.r[i] * grid_.r[i];
            result_.density[i] = rho_out_[i] / r2;
            result_.electrostatic[i] = -zd / grid_.r[i] + vh_[i];
            result_.vxc[i] = vxc_of(result_.density[i]);
        }
    }

private:
    // The orbitals in the electronic potential `ve` (Hartree plus
    // exchange-correlation): eigenvalues and P(r) into the result, their
    // density into rho_out_.
    void orbitals_in(std::span<const double> ve) {
        pot_.set(grid_, ve);
        std::fill(rho_out_.begin(), rho_out_.end(), 0.0);
        for (Orbital& o : result_.orbitals) {
            BoundState s = solver_.solve(pot_, o.n, o.l, o.energy);
            o.energy = s.energy;
            if (!s.q.empty()) {
                // Scalar-relativistic: the density is that of the large
                // component alone, normalised to one electron.
                for (std::size_t i = 0; i < n_; ++i) p2_[i] = s.p[i] * s.p[i];
                const double scale = 1.0 / std::sqrt(grid_.integrate(p2_));
                for (double& v : s.p) v *= scale;
            }
            for (std::size_t i = 0; i < n_; ++i) rho_out_[i] += o.occupation * (s.p[i] * s.p[i]);
            o.p = std::move(s.p);
        }
    }

    // The electronic potential of the density rho: Hartree plus v_xc(n).
    void potential_of(std::span<const double> rho, std::span<double> out) {
        hartree(grid_, rho, vh_);
        for (std::size_t i = 0; i < n_; ++i) {
            vxc_[i] = vxc_of(rho[i] / (four_pi * grid_.r[i] * grid_.r[i]));
            out[i] = vh_[i] + vxc_[i];
        }
    }

    double exc(double n) const {
        return relativistic_x_ ? selfenergy::relativistic_lda_exc(n, speed_of_light) : lda_exc(n);
    }
    double vxc_of(double n) const {
        return relativistic_x_ ? selfenergy::relativistic_lda_vxc(n, speed_of_light) : lda_vxc(n);
    }

    Result& result_;
    const Grid& grid_;
    std::size_t n_;
    bool relativistic_x_;
    RadialPotential pot_;
    BoundStateSolver solver_;
    std::vector<double> ve_;       // input potential of the last step
    std::vector<double> ve_good_;  // the last potential in which every level was bound
    std::vector<double> ve_out_;   // potential of the output density
    std::vector<double> rho_out_;  // output density of the last step
    std::vector<double> vh_;
    std::vector<double> vxc_;
    std::vector<double> p2_;       // one orbital's P^2, for its normalisation
};

}  // namespace

Result solve(int z, const Configuration& config, const Options& options) {
    if (z < 1 || z > max_z) {
        throw textio::InputError("atomic number " + std::to_string(z) + " is outside 1.." +
                                    std::to_string(max_z));
    }
    check_configuration(config);

    Result result;
    result.z = z;
    result.kind = options.kind;
    result.grid = make_grid(z, options);
    for (const Shell& s : config.shells) result.orbitals.push_back(Orbital{s.n, s.l, s.occupation, 0.0, {}});
    KohnSham ks(result, options.kind,
                options.kind == Kind::scalar_relativistic && options.relativistic_exchange);

    // 1. Thomas-Fermi start: the orbitals of the screened nucleus.
    std::vector<double> density = ks.start(thomas_fermi_potential(result.grid, z, config.electrons()));

    // 2. Kohn-Sham steps until the potential no longer changes; between
    // them, the next density from the residuals (never negative).
    numerics::AndersonMixer mixer(result.grid.r, density_mixing);
    std::vector<double> residual;
    for (int it = 1; it <= options.max_iterations; ++it) {
        result.iterations = it;
        const double change = ks.step(density);
        if (change < options.tolerance) {
            result.converged = true;
            break;
        }
        if (!std::isfinite(change)) break;
        ks.residual(density, residual);
        mixer.next(density, residual, density);
        for (double& v : density) v = std::max(v, 0.0);
    }

    // 3. The total energy of the last step.
    ks.total_energy();
    return result;
}

}  // namespace atom
