// Self-energy of a photoelectron in the homogeneous electron gas, for the
// energy-dependent exchange-correlation potential of the phase-shift
// generator: Hedin-Lundqvist single-plasmon-pole self-energy (complex),
// Dirac-Hara exchange (real) and the ground-state local-density potential
// (Slater exchange plus Vosko-Wilk-Nusair correlation).
//
// Units: hartree atomic units (energies in hartree, momenta in bohr^-1,
// densities in electrons per bohr^3). Energies of the gas are measured from
// the bottom of its band, so an electron of momentum p has E = p^2/2.
#pragma once

#include <complex>
#include <vector>

namespace selfenergy {

enum class Model { hedin_lundqvist, dirac_hara, ground_state };

// Electron-gas quantities of density n: r_s = (3/(4 pi n))^(1/3),
// k_F = (3 pi^2 n)^(1/3), plasma frequency w_p = sqrt(4 pi n).
double wigner_seitz_radius(double n);
double fermi_momentum(double n);
double plasma_frequency(double n);

// Ground-state exchange-correlation of the gas (Slater + VWN paramagnetic):
// energy per electron and potential d(n eps)/dn. Both 0 for n <= 0.
double lda_exc(double n);
double lda_vxc(double n);

// Dirac-Hara (Hartree-Fock) exchange of the gas at momentum p:
// -(kF/pi) [1 + (1 - x^2)/(2x) ln|(1 + x)/(1 - x)|], x = p/kF. Real.
double dirac_hara(double n, double p);

// Correlation part of the plasmon-pole self-energy on the energy shell
// E = p^2/2. Im < 0 where the electron can emit a plasmon (p above
// plasmon_threshold(n)), 0 elsewhere: the hole term, whose imaginary part
// would be the decay of a hole deep in the Fermi sea (high densities only),
// enters the real part alone.
std::complex<double> hedin_lundqvist_correlation(double n, double p);

// Smallest momentum at which an electron above the Fermi level can emit a
// plasmon (Im Sigma_c < 0 for p above it, = 0 for kF <= p below it).
double plasmon_threshold(double n);

// Self-energy of an electron of momentum p in the gas of density n, on the
// energy shell E = p^2/2 (hartree):
//   hedin_lundqvist: dirac_hara + hedin_lundqvist_correlation, complex;
//   dirac_hara: real; ground_state: 0 (the caller uses the fixed potential).
// n <= 0 (vacuum) gives 0. Throws textio::InternalError for p < 0 or NaN.
std::complex<double> sigma(Model m, double n, double p);

// Exchange-correlation felt by the photoelectron:
//   lda_vxc(n) + sigma(n, p) - sigma(n, kF(n))   (= lda_vxc(n) at p = kF).
std::complex<double> photoelectron_vxc(Model m, double n, double p);

// Inelastic mean free path of the intensity, lambda = v / (2 |Im Sigma|) with
// the group velocity v = p (bohr); infinite where Im Sigma = 0.
double mean_free_path(double n, double p);

// Tabulated photoelectron_vxc for fast evaluation. The quantity tabulated is
// [Sigma(x kF) - Sigma(kF)] / kF, exchange and correlation together (their
// logarithmic slopes at kF cancel, so the sum is smooth there), over
// (ln r_s, s), where s is a per-row coordinate along x = p/kF whose nodes put
// x = 1 and the plasmon threshold on fixed grid lines (so the kinks there
// are never interpolated across); lda_vxc is evaluated in closed form.
// Interpolation is cubic (Lagrange, 4 points) in each variable. Range: r_s in
// [table_rs_min, table_rs_max], x in [0, table_x_max]; beyond x_max the
// correlation continues with its large-momentum form; densities outside the
// r_s range (none occurs inside atoms) are evaluated directly (slow).
// Accuracy against direct evaluation: see README.md (checked by the tests).
constexpr double table_rs_min = 0.005;
constexpr double table_rs_max = 200.0;
constexpr double table_x_max = 200.0;

class Table {
public:
    // Builds the table; `threads` <= 0 uses the hardware concurrency (at most
    // 8). The result does not depend on the thread count.
    explicit Table(Model m, int threads = 0);
    Model model() const { return model_; }
    std::complex<double> vxc(double n, double p) const;

    // Layout (public for the tests and the benchmark).
    static constexpr int rows = 92;          // ln r_s nodes
    static constexpr int nodes_below = 32;   // x in [0, 1]
    static constexpr int nodes_between = 48; // x in [1, x_threshold]
    static constexpr int nodes_above = 72;   // x in [x_threshold, x_max]
    static constexpr int columns = nodes_below + nodes_between + nodes_above + 1;

private:
    Model model_;
    std::vector<double> x_threshold_;           // per row: plasmon threshold / kF
    std::vector<double> sigma_fermi_;           // per row: Sigma(kF) / kF
    std::vector<std::complex<double>> values_;  // rows * columns
};

// Local momentum: solves p^2/2 = E - Vc - Re vxc(n, p) for p >= 0 by a few
// secant steps. Where E - Vc - Re vxc < 0 (classically forbidden) p = 0 and
// vxc = vxc(n, 0).
struct Local {
    double p;
    std::complex<double> vxc;
};
Local local_momentum(const Table& t, double n, double energy, double vc);

}  // namespace selfenergy
