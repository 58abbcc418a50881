// Loss function of a material in the optical limit, L(w) = Im[-1/eps(q -> 0, w)],
// and its representation by a set of plasmon-like poles, for the many-pole
// self-energy of the photoelectron (manypole.hpp).
//
// Units: hartree atomic units (energies w in hartree, densities in bohr^-3).
//
// Source of eps: atomic photoabsorption. The imaginary part of each atom's
// forward scattering factor, f2(w) = -f'' (xraylib's Fii, the anomalous
// scattering factor, read from 10 eV to 10 MeV where its tables are defined),
// gives eps2 of the solid from its atomic densities n_j:
//     eps2_tab(w) = sum_j 4 pi n_j f2_j(w) / w^2
// (n = 1 - delta - i beta with beta = 2 pi n_j f2 / w^2 in atomic units),
// taken as linear in w between nodes spaced 1/100 decade. The electrons
// whose oscillator strength lies below 10 eV (the f-sum of the tables falls
// short of Z by a few valence electrons) are restored by one undamped term
// so that the f-sum over all electrons holds exactly:
//     metal (eps0 infinite):  Drude   eps_low = -w_m^2 / w^2,
//     insulator (eps0 given): Lorentz eps_low = w_m^2 / (w_0^2 - w^2), with
//                             w_0 set by the static limit eps(0) = eps0,
// w_m^2 = 4 pi n_e - (2/pi) int w eps2_tab dw, n_e the density of all the
// electrons (sum_j Z_j n_j). eps1 = 1 + KK[eps2_tab] + eps_low, the
// Kramers-Kronig transform in closed form for the piecewise-linear eps2.
// Where eps2 = 0 (below 10 eV) the loss is a set of sharp lines at the zeros
// of eps1 (the plasmon of the restored electrons, screened by the rest), of
// strength int L dw = pi / eps1'(w_line); above 10 eV it is
// eps2 / (eps1^2 + eps2^2). Sum rules (exact for this eps; checked
// numerically by the tests):
//     f-sum   int_0^inf w L dw = (pi/2) w_p^2,  w_p^2 = 4 pi n_e;
//     static  int_0^inf L/w dw = (pi/2) (1 - 1/eps0)   (pi/2 for a metal).
//
// Poles: eps^-1(w) = 1 + sum_i g_i w_i^2 / (w^2 - w_i^2). The energy axis is
// cut into windows W_i (below 10 eV; log-spaced from 10 eV to 100 keV; one
// above); A_i = int_{W_i} L/w dw, B_i = int_{W_i} w L dw give
// g_i = (2/pi) A_i and w_i = sqrt(B_i/A_i): sum_i g_i = 1 - 1/eps0 and
// sum_i g_i w_i^2 = w_p^2 exactly.
#pragma once

#include <complex>
#include <limits>
#include <span>
#include <vector>

namespace selfenergy {

// One element of the material: atomic number and atoms per bohr^3.
struct Constituent {
    int z = 0;
    double atoms_per_volume = 0.0;
};

struct Material {
    std::vector<Constituent> constituents;
    // Static (electronic) dielectric constant; infinity for a metal.
    double eps0 = std::numeric_limits<double>::infinity();
};

// Energy range of the photoabsorption tables (eV).
constexpr double loss_table_min_ev = 10.0;
constexpr double loss_table_max_ev = 1.0e7;
constexpr int loss_nodes_per_decade = 100;

class LossFunction {
public:
    // Throws textio::InputError for a material without electrons, a negative
    // or non-finite density, an element the tables do not hold, or eps0 <= 1;
    // textio::CannotCompute when the tables leave no electrons to restore
    // below 10 eV, or (insulator) already give a static constant >= eps0.
    explicit LossFunction(const Material& m);

    bool metal() const { return metal_; }
    double eps0() const { return eps0_; }
    double electron_density() const { return electrons_; }    // n_e, bohr^-3
    double plasma_frequency_squared() const { return wp2_; }  // 4 pi n_e
    // Electrons per bohr^3 restored below the tables, w_m^2 / (4 pi), and
    // the Lorentz frequency (0 for a metal).
    double restored_density() const { return restored_; }
    double lorentz_frequency() const { return w0_; }

    // eps(w) for w > 0 (the undamped low-energy term has no imaginary part
    // off its pole).
    std::complex<double> epsilon(double w) const;
    double eps2(double w) const;  // its imaginary part, the tables' alone
    // The smooth part of L (zero below 10 eV and where eps2 = 0).
    double loss(double w) const;

    struct Line {
        double energy;    // hartree
        double strength;  // int L dw over the line
    };
    std::span<const Line> lines() const { return lines_; }

    // Integrals of L/w and w L (lines included) over [a, b], a and b on the
    // node grid (node_energy) or outside the tables' range.
    struct Moments {
        double inverse = 0.0;  // int L/w dw
        double first = 0.0;    // int w L dw
    };
    Moments moments(double a, double b) const;
    Moments total_moments() const { return moments(0.0, std::numeric_limits<double>::infinity()); }

    // Node grid of the tables: w_k = w_min 10^(k / nodes_per_decade).
    int nodes() const { return static_cast<int>(nodes_.size()); }
    double node_energy(int k) const { return nodes_[static_cast<std::size_t>(k)]; }

private:
    struct KK {
        double value;       // KK[eps2_tab](w)
        double derivative;  // d/dw
    };
    KK table_real(double w) const;
    double low_real(double w) const;
    double low_derivative(double w) const;
    void find_lines(double a, double b);
    double grid_loss(std::size_t k, std::size_t slot, double w) const;
    static constexpr std::size_t slots = 12;  // shared quadrature fractions

    bool metal_ = true;
    double eps0_ = 0.0;
    double electrons_ = 0.0;
    double wp2_ = 0.0;
    double restored_ = 0.0;
    double wm2_ = 0.0;
    double w0_ = 0.0;
    std::vector<double> nodes_;  // w_k
    std::vector<double> eps2_;   // eps2_tab(w_k)
    std::vector<double> slope_;  // per segment
    std::vector<Line> lines_;
    std::vector<Moments> panel_;                // smooth part per segment [w_k, w_k+1]
    std::vector<double> log_minus_, log_plus_;  // construction only (grid_loss)
};

// One pole of the representation: energy w_i (hartree) and weight g_i.
struct Pole {
    double energy = 0.0;
    double weight = 0.0;
};

// Windows per decade between 10 eV and 100 keV (so 40 log-spaced windows,
// one below 10 eV and one above 100 keV); must divide
// loss_nodes_per_decade. Windows that hold no loss give no pole.
constexpr int pole_windows_per_decade = 10;
constexpr double pole_top_ev = 1.0e5;

std::vector<Pole> pole_representation(const LossFunction& loss,
                                      int windows_per_decade = pole_windows_per_decade);

}  // namespace selfenergy
