// Model atomic data for a cluster: settings read from a small keyword file,
// the energy mesh with its damping, the phase shifts of every atom type, the
// atomic cross-section and channel factor of every final-state channel, and
// the two text files that the cluster program reads.
#pragma once

#include <complex>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "tools/modelphase/radial.hpp"

namespace modelphase {

// Limits of the reading program: energy points, atom types, largest l.
constexpr int NER_ = 150;
constexpr int NPH_ = 6;
constexpr int LMPH_ = 35;

constexpr double kBohr = 0.529;          // angstrom per bohr, as in the reader
constexpr double kRydberg = 13.6058;     // eV per rydberg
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
    int core_n = 0;                // core level n (0: the lowest level of l = lcore)
    enum class Xc { hedin_lundqvist, dirac_hara, lda } xc = Xc::hedin_lundqvist;
    double broadening = 0.0;       // eV, full width of the constant imaginary part
    double mesh_min = -5.0;        // eV from the Fermi level
    double mesh_max = 150.0;
    int mesh_points = 120;
    int mesh_line = 0;             // line of the `mesh` keyword (for refusals), 0 when defaulted
    int core_l = -1;               // l of the level given by `hole` or `core` (-1: none given)
    int core_line = 0;
    int seen_deck_line = 0;
    double overlap = 1.0;          // factor on the touching muffin-tin radii
    // Fermi level: where the ground-state cells are neutral (see fermi.hpp;
    // the electron gas's when there is no such level above V0), or the
    // electron gas of the interstitial density (V0 + kF^2/2).
    enum class Fermi { neutral, gas } fermi = Fermi::neutral;
    bool relativistic = true;      // scalar-relativistic free atoms
    int threads = 0;               // 0: the hardware's, at most 8
    muffintin::Cluster cluster;    // read by validate()
    std::string input_name = "input";

    int channels() const { return lcore == 0 ? 1 : 2; }
    // Final-state l of channel 1 or 2.
    int channel_l(int ich) const { return lcore == 0 ? 1 : (ich == 1 ? lcore - 1 : lcore + 1); }
};

// Reads the keyword file (see README.md). Throws textio::InputError naming
// the line for an unknown keyword, a value that does not read or a value out
// of range; `name` is used in the messages.
Settings read_settings(std::istream& in, const std::string& name);

// Checks the limits and fills the default atom types. Throws textio::InputError.
void validate(Settings& s);

struct EnergyPoint {
    double e = 0.0;  // real energy above the muffin-tin zero, Ry (as written)
    cplx energy;     // complex energy used in the radial equation
    cplx k;          // wave number, inverse bohr, Im k >= 0
};

// Hydrogenic shape factor of the atomic cross-section, 1 at threshold; x is
// the photo-electron energy in units of the edge energy (x > 0).
double hydrogenic(double x);

// What the report shows of an overlapped-atom potential.
struct TypeReport {
    int z = 0;             // nuclear charge of the site's atom (Z+1 for the equivalent core)
    int atom = 0;          // representative atom (from 1)
    double norman = 0.0;   // bohr
    double rmt = 0.0;      // bohr
};
struct MuffinReport {
    std::vector<TypeReport> types;
    double v0 = 0.0;         // hartree
    double fermi = 0.0;      // hartree, the one used
    double fermi_gas = 0.0;      // hartree, V0 + kF^2/2 of the interstitial
    double fermi_neutral = 0.0;  // hartree, neutral ground-state cells (NaN: none above V0)
    bool neutral_used = false;
    double rs = 0.0;
    double density = 0.0;    // interstitial, electrons per bohr^3
    double volume = 0.0;     // interstitial of the absorber's cell, bohr^3
    double core_energy = 0.0;    // hartree, core level of the absorber (initial state)
    std::string core_level;
    double electrons = 0.0;  // in the core level of the edge
    double sigma_edge = 0.0; // Mbarn, all channels, at the Fermi level (no occupation step)
    std::vector<double> sigma_atomic;  // per point and channel, without the step
    std::vector<double> step;          // per point: occupation step broadened by the width
    std::vector<double> relative_ev;   // per point: E - E_F in eV
};

struct Tables {
    std::vector<EnergyPoint> points;
    // t[(ip * ntypes + it) * (lmax+1) + l] = exp(i delta) sin delta
    std::vector<cplx> t;
    // per point and channel: atomic cross-section (Mbarn) and exp(2 i delta_l)
    std::vector<double> sigma;
    std::vector<cplx> factor;
    int ntypes = 0;
    int lmax = 0;
    int nch = 1;
    MuffinReport muffin;  // overlapped atoms only

    cplx t_at(int ip, int it, int l) const {
        return t[(static_cast<std::size_t>(ip) * ntypes + it) * (lmax + 1) + l];
    }
};

// The energy mesh, with damping, as single-precision energies (distinct).
std::vector<EnergyPoint> energy_mesh(const Settings& s);

// Everything the two files hold.
Tables compute(const Settings& s);

// The two files. Each starts with one comment line (text, not numbers) and
// holds records of seven values; every complex value is written as its
// complex conjugate.
void write_phase_file(std::ostream& out, const Settings& s, const Tables& t);
void write_xsec_file(std::ostream& out, const Settings& s, const Tables& t);

// Short report of the run: types, mesh, and per type the l above which
// |t_l| stays below 1e-3 at the first, middle and last energy.
void report(std::ostream& out, const Settings& s, const Tables& t);
void report_model(std::ostream& out, const Settings& s, const Tables& t);

}  // namespace modelphase
