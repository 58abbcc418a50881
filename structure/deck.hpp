// The input deck of the cluster program (README.md, "vizoz input deck"):
// records 1 to 12 in free format, without the prompts, written from a typed
// cluster, the file names, the common string, lcore and the run settings.
//
// Units: atom positions in angstrom (record 5, six decimals); the edge energy
// in eV; the k mesh in 1/angstrom; the shift of the energy origin in Ry.
// Reals are written in their shortest form that reads back to the same
// double; integers as integers.
#pragma once

#include <ostream>
#include <string>

#include "structure/cluster.hpp"

namespace structure {

// Records 1-3 and 10: the files the deck names.
struct DeckFiles {
    std::string phase_file;       // record 1
    std::string xsec_file;        // record 2
    std::string common;           // record 3: exactly three characters, no '/' nor blank
    std::string experiment_file;  // record 10, written only when if1 > 0 and if2 == 1
};

// Records 7-9, 11 and 12.
struct RunSettings {
    double toll_lmax = 0.01;  // l cut-off threshold (TOLL_lmax)
    int mmax = 3;             // largest |m| (Mmax), at least lcore + 1
    double eps = 1e-4;        // convergence threshold of the continued fraction (EPS)
    int nep = 150;            // largest number of energy points (NEP)
    int iout = 1;             // print level (IOUT)
    int if1 = 1;              // cross-section plot: 0 none, 1 from the file, 2 hydrogenic shape (IF1)
    int if2 = 0;              // 1: overlay experimental data (IF2)
    double edge_energy = 0.0; // eV (ENE)
    double fac = 1.0;         // scale of the experimental values (FAC)
    double k_weight = 2.0;    // exponent of the k weight of the plots (ESP)
    double kmin = 2.5, kmax = 5.5, dk = 0.05;  // k mesh of the k-space plots, 1/angstrom
    double shift = 0.0;       // shift of the energy origin, Ry
};

// The deck text. Throws textio::InputError for a value the cluster program
// would refuse or misread: a file name that is empty, longer than 80
// characters or holds a line break; a common string that is not three
// characters without '/' or blanks; lcore outside 0..3; Mmax below lcore + 1;
// NEP below 1; IF1 outside 0..2 or IF2 outside 0..1; a missing experiment file
// name when one is read; a real that is not finite.
std::string deck_text(const TypedCluster& cluster, const DeckFiles& files, int lcore, const RunSettings& run);

// Writes deck_text to `out`.
void write_deck(std::ostream& out, const TypedCluster& cluster, const DeckFiles& files, int lcore,
                const RunSettings& run);

}  // namespace structure
