// Many-pole self-energy of the photoelectron: the plasmon-pole self-energy
// of selfenergy.hpp with the single pole of the electron gas replaced by the
// poles of a material's loss function (loss.hpp),
//   eps^-1(q, w) = 1 + sum_i g_i w_i^2 / (w^2 - w_i(q)^2),
//   w_i(q)^2 = w_i^2 + (kF^2/3) q^2 + q^4/4,
//   Sigma(k, E) = Sigma_x(k) + sum_i g_i Sigma_c(k, E; w_i),
// Sigma_x the Dirac-Hara exchange and Sigma_c the correlation of one pole at
// w_i with weight w_i^2 (hedin_lundqvist_correlation with w_p -> w_i), on the
// energy shell E = k^2/2. One pole of weight 1 at w_p is the Hedin-Lundqvist
// self-energy. For an insulator the weights sum to 1 - 1/eps0 < 1, and the
// part 1/eps0 of the exchange stays unscreened.
//
// Local density: at density n the pole energies follow the density,
// w_i(n) = w_i sqrt(n / n_ref) (weights kept), n_ref the density at which the
// material's poles apply (the phase-shift generator takes the mean density
// of the material's valence electrons, the gas whose excitations the loss
// function holds). So Sigma depends on (n, p) alone for a given pole set.
//
// Units: hartree atomic units (energies in hartree, momenta in bohr^-1,
// densities in electrons per bohr^3); energies of the gas measured from the
// bottom of its band.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "selfenergy/loss.hpp"
#include "selfenergy/selfenergy.hpp"

namespace selfenergy {

class PoleModel {
public:
    // Poles of positive energy and non-negative weight (those of weight 0
    // are dropped, equal energies merged), weights summing to at most 1
    // (to 1e-8, the accuracy of the sum rules);
    // n_ref > 0. Throws textio::InputError otherwise.
    PoleModel(std::vector<Pole> poles, double reference_density);

    std::span<const Pole> poles() const { return poles_; }  // ascending energy
    double reference_density() const { return n_ref_; }
    double screening() const { return screening_; }  // sum g_i = 1 - 1/eps0
    // Squared energy of pole i at density n: w_i^2 n / n_ref.
    double energy_squared(std::size_t i, double n) const;

private:
    std::vector<Pole> poles_;
    double n_ref_;
    double screening_;
};

// Direct evaluation (about 12 us per pole). n <= 0 (vacuum) gives 0; a
// negative or non-finite momentum throws textio::InputError.
//   correlation: sum_i g_i Sigma_c(n, p; w_i(n));
//   sigma:       dirac_hara(n, p) + correlation;
//   vxc:         lda_vxc(n) + sigma(n, p) - sigma(n, kF)  (= lda_vxc at kF).
std::complex<double> manypole_correlation(const PoleModel& m, double n, double p);
std::complex<double> manypole_sigma(const PoleModel& m, double n, double p);
std::complex<double> manypole_vxc(const PoleModel& m, double n, double p);

// Momentum above which the electron can excite the lowest pole: Im Sigma = 0
// for kF <= p below it, < 0 above.
double loss_threshold(const PoleModel& m, double n);

// Tabulated manypole_vxc, laid out as Table: [Sigma(x kF) - Sigma(kF)] / kF
// over rows in ln r_s (r_s in [table_rs_min, table_rs_max]) and columns along
// x = p/kF whose nodes put x = 1 and the loss onset of every pole on grid
// lines (the stencils never cross them); 4-point Lagrange in each variable;
// lda_vxc in closed form. The nodes come from a table of one pole of unit
// weight (with the full exchange) over (ln nu, x), nu = w/kF^2: the
// correlation of a pole in units of kF depends on nu and x alone. Beyond the
// last column (5 times the highest onset, at least x = table_x_max) the poles
// are summed from that table, each continued by its large-momentum form;
// densities outside the r_s range are evaluated directly. The result does
// not depend on the thread count. Accuracy: README.md (tests).
class ManyPoleTable {
public:
    // threads <= 0: the hardware concurrency (at most 8). Throws
    // textio::CannotCompute for a pole so low (against kF^2 at r_s 0.005)
    // that its onset cannot be told from kF in double precision.
    explicit ManyPoleTable(PoleModel model, int threads = 0);
    const PoleModel& model() const { return model_; }
    std::complex<double> vxc(double n, double p) const;

    // Layout (public for the tests and the benchmark).
    static constexpr int rows = 92;              // ln r_s nodes, as Table
    static constexpr int nodes_far_below = 24;   // x in [0, 1/x_1] (log-graded to 1)
    static constexpr int nodes_near_below = 16;  // x in [1/x_1, 1]
    static constexpr int nodes_first = 24;       // x in [1, x_1]
    static constexpr int nodes_per_pole = 12;    // x in [x_i, x_i+1]
    static constexpr int nodes_last = 72;        // x in [x_N, x_max]
    int columns() const { return columns_; }

    // The unit-pole table: nodes per decade of nu and columns.
    static constexpr int unit_rows_per_decade = 20;
    static constexpr int unit_columns = 16 + 32 + 48 + 96 + 1;

private:
    struct Located;
    Located locate(double nu) const;                              // in the unit table
    std::complex<double> unit(const Located& l, double x) const;  // F(nu, x)

    PoleModel model_;
    int poles_;
    int columns_;
    // Unit-pole table: rows in ln nu.
    double ln_nu_min_ = 0.0;
    int unit_rows_ = 0;
    std::vector<double> unit_ln_gap_;  // per row: ln(x_th - 1)
    std::vector<double> unit_fermi_;   // per row: Sigma_c(kF) / kF
    std::vector<std::complex<double>> unit_values_;
    // The material's table: rows in ln r_s.
    std::vector<double> onset_;  // rows * poles: x_i
    std::vector<std::complex<double>> values_;
};

// Local momentum with the many-pole table: as local_momentum(Table, ...).
Local local_momentum(const ManyPoleTable& t, double n, double energy, double vc);

}  // namespace selfenergy
