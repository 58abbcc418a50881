// The edge of the absorber in the cluster: the eigenvalues are the free
// atoms' own, an absorber with nothing in reach gives the free absorber's
// edge when E_F sits where the free atom puts its electron, by either final
// state (the potential's own hole or the free atom's change added), and the
// trapezoid of the free atom's gap agrees with its total energies (Janak),
// which is what lets the rule's error drop out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "atom/atom.hpp"
#include "numerics/constants.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/edge_in_cluster.hpp"
#include "phaseshift/input.hpp"

namespace fs = std::filesystem;
using phaseshift::Settings;

namespace {

constexpr double kEv = 2.0 * numerics::cluster::rydberg_ev;

// The absorber and a second atom 300 A away, out of reach of the
// absorber's density and potential.
// `lcore` the deck's core l, `extra` further lines of the input.
Settings lone(int z, int lcore, const std::string& hole, const std::string& extra, const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "deck.in") << "ph.dat\ncs.dat\nlon\n2\n0 0 0 1\n300 0 0 2\n" << lcore
                                   << "\n0.01 1 1e-4 150\n1 1 0 8979.0 1.0\n2.0\n2.5 5.0 0.05\n0.0\n";
    std::istringstream in("potential overlapped\ndeck deck.in\nhole " + hole + "\nxc lda\nmesh -0.5 20 3\n" + extra +
                          "type 1 z " + std::to_string(z) + "\ntype 2 z " + std::to_string(z) + "\n");
    Settings s = phaseshift::read_settings(in, "edge.in");
    s.base = dir.string();
    phaseshift::validate(s);
    return s;
}

double orbital(const atom::Result& a, int n, int l) {
    for (const auto& o : a.orbitals) {
        if (o.n == n && o.l == l) return o.energy;
    }
    ADD_FAILURE() << "no level " << n << " " << l;
    return 0.0;
}

class EdgeInCluster : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_ = fs::temp_directory_path() / ("edge_in_cluster_" + std::to_string(::getpid()));
};

}  // namespace

// Cu K and Pt L3, scalar-relativistic and not, the potential without a hole
// and with the whole hole: the levels the edge uses are the atoms' own
// eigenvalues, and with E_F at the mean of the valence level in the initial
// and the final atom the cluster adds nothing to the free absorber's edge.
TEST_F(EdgeInCluster, LoneAbsorberGivesTheFreeAbsorbersEdge) {
    struct Case {
        int z;
        int lcore;
        std::string hole;
        std::string extra;
    };
    const Case cases[] = {{29, 0, "none", ""},
                          {29, 0, "1s", ""},
                          {29, 0, "1s", "atoms nr\n"},
                          {78, 1, "2p", ""},
                          {78, 1, "z+1", "core 2p\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Z " + std::to_string(c.z) + ", hole " + c.hole + (c.extra.empty() ? "" : ", " + c.extra));
        const Settings s = lone(c.z, c.lcore, c.hole, c.extra, dir_);
        const phaseshift::FreeAtoms atoms(s);
        const atom::Result& initial = atoms.ground_atom(c.z);
        const atom::Result* whole = atoms.whole_hole_atom();
        ASSERT_NE(whole, nullptr);
        const atom::Shell v = phaseshift::valence_target(c.z);
        for (const atom::Result* a : {&initial, whole}) {
            for (const auto& [n, l] : {std::pair{atoms.core.n, atoms.core.l}, std::pair{v.n, v.l}}) {
                EXPECT_NEAR(phaseshift::level_in(a->grid, a->kind, c.z, a->electrostatic, a->density, n, l, 0.0),
                            orbital(*a, n, l), 1e-7);
            }
        }
        const double fermi = 0.5 * (orbital(initial, v.n, v.l) + orbital(*whole, v.n, v.l));
        const auto edge = phaseshift::edge_in_cluster(s, atoms, atoms.ground, atoms.final_state, fermi);
        ASSERT_TRUE(std::isfinite(edge.excitation));
        EXPECT_NEAR(edge.cluster_gap, edge.atom_gap, 1e-7);
        EXPECT_NEAR(edge.excitation, atoms.excitation, 1e-7);
        // E_F enters one to one.
        const auto higher = phaseshift::edge_in_cluster(s, atoms, atoms.ground, atoms.final_state, fermi + 0.1);
        EXPECT_NEAR(higher.excitation - edge.excitation, 0.1, 1e-9);
    }
}

// Janak's theorem in the free atom: the trapezoid of eps_v - eps_c over the
// core electron's move gives the total-energy edge to within the curvature
// of the gap, a small part of the gap's own move between the two states
// (Fe, Cu, Ag 1s: the gap moves by 297, 342 and 645 eV, the trapezoid
// lies 0.7, 1.5 and 12 eV above the total energies).
TEST_F(EdgeInCluster, TrapezoidOfTheFreeAtomsGapIsItsTotalEnergyEdge) {
    for (int z : {26, 29, 47}) {
        SCOPED_TRACE("Z " + std::to_string(z));
        const Settings s = lone(z, 0, "1s", "", dir_);
        const phaseshift::FreeAtoms atoms(s);
        const auto edge = phaseshift::edge_in_cluster(s, atoms, atoms.ground, atoms.final_state, 0.0);
        const atom::Shell v = phaseshift::valence_target(z);
        const double relaxation = (orbital(*atoms.whole_hole_atom(), v.n, v.l) - orbital(*atoms.whole_hole_atom(), 1, 0)) -
                                  (orbital(atoms.ground_atom(z), v.n, v.l) - orbital(atoms.ground_atom(z), 1, 0));
        EXPECT_GT(relaxation * kEv, 250.0);
        EXPECT_GT(edge.atom_gap, atoms.excitation);
        EXPECT_LT(edge.atom_gap - atoms.excitation, 0.025 * relaxation);
    }
}
