// One near-edge spectrum of one absorbing site, in one process: the deck of
// the cluster program and the input of the phase-shift generator written as
// text (so that the separate programs reproduce the run from them), the
// generator's tables computed in memory, the cluster program's energy loop
// run in a scratch folder, and the absolute cross-section on the
// photon-energy scale.
//
// Energy scale: the tabulated edge energy lies at the Fermi level of the
// calculation, E = E_edge + (E_ph - (E_F - V0)), E_ph the photo-electron
// energy above the muffin-tin zero V0 as the files hold it (13.6058 eV/Ry,
// the cluster program's conversion). Cross-sections in Mbarn.
//
// The width: all of it as the imaginary part of the energy with the
// occupation step broadened alike (the default), or, with Physics::convolve,
// a small part in the energy, a sharp step, and the rest a Lorentzian
// convolution of the whole spectrum of the unoccupied states afterwards
// (lifetime.hpp says why near the edge the two differ).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "phaseshift/tables.hpp"
#include "structure/cluster.hpp"
#include "xanes/disorder.hpp"
#include "xanes/edge.hpp"

namespace xanes {

// The width kept in the scattering by default (eV): about the spacing of
// the mesh near the edge, so that the sharp occupation step falls between
// two points of it; the rest of the core-level width is convolved.
constexpr double kConvolveKept = 1.0;

// What the user chooses of the physics (the generator's keywords). The
// defaults are those that brought every measured spectrum of the project
// closest (the README has the table); the width convolved is set by the
// program: kConvolveKept or the whole width when that is smaller, unless
// the user turns the convolution off.
struct Physics {
    std::string xc = "hl";            // hl, dh, lda, mp
    std::optional<double> eps0;       // many-pole loss function: none for a metal
    std::string hole = "none";        // none, level (the edge's core level), half (half of it), z+1
    std::string radial = "sr";        // sr, nr: radial equation of the muffin-tin states
    bool scf = false;                 // charge-self-consistent cluster potential
    // Factor on the touching muffin-tin radii (the generator's `overlap`);
    // none: touching spheres.
    std::optional<double> overlap;
    std::optional<double> broadening; // eV, full width; none: the core-level width of the edge
    // eV of the width kept as the imaginary part of the energy in the
    // scattering; the rest is a Lorentzian convolution of the spectrum of the
    // unoccupied states (sharp occupation step; lifetime.hpp). None: all of
    // the width in the energy, the occupation step broadened alike.
    std::optional<double> convolve;
    double mesh_min = -5.0;           // eV from the Fermi level
    bool mesh_above_v0 = true;        // mesh_min at or below V0 moves up to just above it (the default start)
    double mesh_max = 160.0;
    int mesh_points = 150;
    int lmax = 25;
    int threads = 0;                  // 0: every processor (both programs)
    // Thermal disorder of the bonds (correlated Debye model, disorder.hpp);
    // none: a cluster at rest.
    std::optional<DebyeModel> debye;
};

// The inputs of the two programs for one site.
struct Inputs {
    std::string generator;  // keyword file of phaseshift, naming "deck.in"
    std::string deck;       // deck of vizoz (records 1-12)
};

struct SiteSpectrum {
    std::vector<double> energy;  // eV, photon energy
    std::vector<double> mu;      // Mbarn, absolute cross-section (all channels, occupation step)
    std::vector<double> mu0;     // Mbarn, the atomic one
    double fermi_above_v0 = 0;   // eV, E_F - V0
    double v0 = 0, fermi = 0;    // eV, of the potential (hartree scale of the atoms)
    double excitation = 0;       // eV, the edge by total energies of the free absorber (NaN: none)
    double excitation_cluster = 0;  // eV, the edge of the absorber in the cluster (NaN: none)
    // angstrom^2, the absorber's bonds to a nearest and to the farthest
    // neighbour under Physics::debye (0 without it)
    double sigma2_nearest = 0, sigma2_farthest = 0;
    double broadening = 0;       // eV, the one used (full width)
    std::optional<double> convolved;  // eV, the part of it convolved afterwards (Physics::convolve)
    Inputs inputs;
    // Physics::scf: how the self-consistency ended (iterations, last change,
    // the charges of each type as the generator's report gives them).
    std::optional<phaseshift::ScfReport> scf;
};

// The generator's keyword text and its settings for a typed cluster.
std::string generator_input(const structure::TypedCluster& cluster, const Edge& edge, const Physics& physics,
                            const std::string& title);

// The whole calculation for one typed cluster (absorber first). Throws
// textio::CannotCompute when the generator or the cluster program refuses
// the physics (the cluster program's own message in it), textio::InputError
// for settings out of range (a width convolved that exceeds the full width).
SiteSpectrum compute_site(const structure::TypedCluster& cluster, const Edge& edge, const Physics& physics,
                          const std::string& title);

}  // namespace xanes
