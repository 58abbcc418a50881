// The generator's settings as plain data: what the keyword file gives
// (input.hpp reads it), with the limits of the cluster program that reads the
// files (its unit conversions: numerics::cluster).
//
// Units: energies of the model potential in rydberg above the muffin-tin
// zero, of the overlapped potential in eV from the Fermi level; lengths in
// angstrom where the user gives them (muffin-tin radii of the model).
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "phaseshift/radial.hpp"

namespace phaseshift {

// Limits of the reading program: energy points, atom types, largest l.
constexpr int NER_ = 150;
constexpr int NPH_ = 6;
constexpr int LMPH_ = 35;

constexpr double kSmallest = 1.0e-30;    // smaller moduli are written as 0

struct AtomType {
    double z = 29.0;
    double rmt = 1.278;  // angstrom
    Potential::Kind kind = Potential::Kind::coulomb;
    double depth = 0.0;   // Ry, square well only
    double screen = 1.0;  // factor on the Thomas-Fermi screening length
    bool corehole = false;

    // The potential this type stands for (Z+1 with a core hole, lengths in bohr).
    Potential potential() const;
};

// Range of the factor on the touching muffin-tin radii.
constexpr double kOverlapMin = 0.7;
constexpr double kOverlapMax = 1.3;

struct Settings {
    // model: the screened-Coulomb or square-well atoms of the `type` lines;
    // overlapped: the muffin-tin potential of the deck's cluster of
    // overlapped self-consistent atoms (see overlapped.hpp).
    enum class Kind { model, overlapped } potential = Kind::model;
    std::string title = "model muffin-tin phase shifts";
    std::string phase_file = "phase.dat";
    std::string xsec_file = "xsec.dat";
    int lcore = 0;
    double edge = 8979.0;     // eV
    double sigma = 0.0253;    // Mbarn at the edge, all channels
    double ratio = 0.1;       // sigma(lcore-1) / sigma(lcore+1)
    double emin = 0.2;        // Ry above the muffin-tin zero
    double emax = 30.0;
    int npts = 60;
    bool k_spacing = true;    // even steps in k (else in E)
    enum class Damping { none, gamma, mfp } damping = Damping::gamma;
    double damping_value = 0.1;  // Ry (gamma) or angstrom (mfp)
    int lmax = 25;
    int absorber = 1;
    int steps = 4000;
    std::vector<AtomType> types;  // filled with the copper default when empty

    // Overlapped atoms only.
    std::string deck = "deck.in";  // the cluster program's deck (records 1-6 are read)
    std::string base;              // directory the deck name is relative to (empty: working directory)
    enum class Hole { level, z_plus_1, none } hole = Hole::level;
    // Hole::level: the electrons taken from the core level into the valence
    // (1: the whole hole of the final state; 1/2: Slater's transition state,
    // half way between the initial and the final state).
    double hole_fraction = 1.0;
    int core_n = 0;                // core level n (0: the lowest level of l = lcore)
    bool core_lower_j = false;     // l > 0: the j = l - 1/2 level (L2, M4) instead of j = l + 1/2
    enum class Xc { hedin_lundqvist, dirac_hara, lda, many_pole } xc = Xc::hedin_lundqvist;
    // Static dielectric constant of the material for the many-pole
    // self-energy's loss function; infinity for a metal.
    double eps0 = std::numeric_limits<double>::infinity();
    double broadening = 0.0;       // eV, full width of the constant imaginary part
    // The occupation step: broadened by the same Lorentzian as the energy, or
    // sharp (the spectrum of the unoccupied states, for a lifetime
    // convolution done afterwards on the whole spectrum).
    bool sharp_step = false;
    double mesh_min = -5.0;        // eV from the Fermi level
    double mesh_max = 150.0;
    int mesh_points = 120;
    int mesh_line = 0;             // line of the `mesh` keyword (for refusals), 0 when defaulted
    // `mesh ... above-v0`: a first energy at or below the muffin-tin zero
    // moves up to kMeshAboveV0 above it instead of being refused.
    bool mesh_above_v0 = false;
    int core_l = -1;               // l of the level given by `hole` or `core` (-1: none given)
    int core_line = 0;
    int seen_deck_line = 0;
    double overlap = 1.0;          // factor on the touching muffin-tin radii, kOverlapMin to kOverlapMax
    // Fermi level: where the ground-state cells are neutral (see fermi.hpp;
    // the electron gas's when there is no such level above V0), or the
    // electron gas of the interstitial density (V0 + kF^2/2).
    enum class Fermi { neutral, gas } fermi = Fermi::neutral;
    bool relativistic = true;      // scalar-relativistic free atoms
    // The radial equation of the states in the muffin tins (phase shifts, the
    // Fermi level's count, the dipole matrix elements): scalar-relativistic
    // (relativistic.hpp) or non-relativistic.
    bool relativistic_radial = false;
    // Charge self-consistency of the overlapped atoms (scf.hpp): the Green
    // function's cluster about the absorber (radius in angstrom, 0: the
    // sites of every type and their nearest neighbours), its largest l, the
    // electrons' temperature (kelvin; 0, the ground state, by default: at
    // 300 K NiO's iterations slosh and do not converge, at 0 K they do in
    // 23) and the points of the valence contour (contour.hpp; 0: the
    // temperature's default, scf_contour_points).
    bool scf = false;
    double scf_radius = 0.0;
    int scf_lmax = 3;
    double scf_temperature = 0.0;
    int scf_points = 0;
    int scf_line = 0;
    int threads = 0;               // 0: the hardware's, at most 8
    muffintin::Cluster cluster;    // read by validate()
    std::string input_name = "input";

    // The valence contour's points: at T > 0, kScfPoles Matsubara poles and
    // the rest on the arc (24 by default); at T = 0 a semicircle that meets
    // the real axis at E_F, 64 by default (a partly filled d band puts narrow
    // resonances of the cluster at E_F; with 24 points fcc Ni's iterations
    // wander at 0.1 to 1 electron and never converge, with 64 they do in 43).
    static constexpr int kScfPoles = 8;
    int scf_contour_points() const {
        if (scf_points > 0) return scf_points;
        return scf_temperature > 0.0 ? 24 + kScfPoles : 64;
    }
    int channels() const { return lcore == 0 ? 1 : 2; }
    // Final-state l of channel 1 or 2.
    int channel_l(int ich) const { return lcore == 0 ? 1 : (ich == 1 ? lcore - 1 : lcore + 1); }
};

}  // namespace phaseshift
