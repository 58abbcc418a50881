// The charge-self-consistent potential of a small copper cluster (13 atoms,
// one fcc shell): it converges, its cells are neutral, it does not depend on
// the starting densities nor on the thread count, and it moves the Fermi
// level towards the muffin-tin zero with the copper's d shell nearly full;
// platinum on the same sites with scalar-relativistic states keeps more d
// holes than with non-relativistic ones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "atom/atom.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/compute.hpp"
#include "phaseshift/fermi.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/scf.hpp"

using phaseshift::Settings;

namespace {

// The 13-atom copper example with a small Green function (l <= 2, 16
// contour points) and coarse solver grids, so that a run takes seconds;
// `scf` replaces the contour's settings on the scf line; `z` the element on
// the same sites.
Settings copper13(int threads, const std::string& scf = " points 16", int z = 29) {
    const std::string type = "\ntype 1 z " + std::to_string(z) + "\ntype 2 z " + std::to_string(z);
    std::istringstream in(
        "potential overlapped\ndeck deck.in\nhole 1s\nxc lda\nmesh -3 20 3\nlmax 10\nsteps 2000\n"
        "scf yes lmax 2" + scf + type + "\nthreads " +
        std::to_string(threads) + "\n");
    Settings s = phaseshift::read_settings(in, "scf.in");
    s.base = std::string(XAS_SOURCE_DIR) + "/examples/cu13";
    phaseshift::validate(s);
    return s;
}

// What the self-consistency starts from: the free atoms, their muffin tins
// and the overlapped atoms' Fermi level.
struct Start {
    explicit Start(const Settings& s) : atoms(s) {
        sites = phaseshift::muffin_tin_sites(s.cluster, atoms.final_state, s.overlap, rmt);
        const auto inter = phaseshift::interstitial(s.cluster, atoms.ground, rmt);
        fermi = phaseshift::fermi_level(true, s.cluster, atoms.ground, atoms.type_z, sites, inter).used;
    }
    phaseshift::FreeAtoms atoms;
    std::vector<double> rmt;
    std::vector<phaseshift::Site> sites;
    double fermi = 0.0;
};

std::string files_of(const Settings& s, const phaseshift::Tables& t) {
    std::ostringstream out;
    phaseshift::write_phase_file(out, s, t);
    phaseshift::write_xsec_file(out, s, t);
    return out.str();
}

}  // namespace

// The whole generator with 'scf yes': self-consistent within the tolerance,
// the cluster neutral (cells weighted by their atoms: 1 absorber, 12
// neighbours), E_F - V0 lowered against the overlapped free atoms, the
// cells' d shell between 9.4 and 9.9 electrons and s + p 1.1 to 1.6 (the
// literature has 9.6-9.8 and 1.2-1.4 for the crystal), the absorber's
// sphere gaining most of an electron about its core hole; the same files
// for one and two threads.
TEST(Scf, CopperClusterConvergesNeutralAndThreadIndependent) {
    const Settings one = copper13(1);
    const auto tab = phaseshift::compute(one);
    const auto& m = tab.muffin;
    ASSERT_TRUE(m.self_consistent);
    const auto& g = m.scf.ground;
    EXPECT_GE(g.iterations, 3);
    EXPECT_LT(g.change, phaseshift::kScfTolerance);
    ASSERT_EQ(g.types.size(), 2u);
    const double excess = 1.0 * g.types[0].transfer + 12.0 * g.types[1].transfer;
    EXPECT_LT(std::abs(excess), 2e-3);
    EXPECT_LT(g.fermi - g.v0, m.scf.start_fermi - m.scf.start_v0 - 0.5 / 27.2116);
    EXPECT_DOUBLE_EQ(m.fermi, g.fermi);
    EXPECT_DOUBLE_EQ(m.v0, g.v0);
    for (const auto& c : g.types) {
        EXPECT_GT(c.cell_l[2], 9.4);
        EXPECT_LT(c.cell_l[2], 9.9);
        EXPECT_GT(c.cell_l[0] + c.cell_l[1], 1.1);
        EXPECT_LT(c.cell_l[0] + c.cell_l[1], 1.6);
        EXPECT_DOUBLE_EQ(c.core, 18.0);
    }
    ASSERT_TRUE(m.scf.has_final);
    const auto& f = m.scf.final_state;
    EXPECT_LT(f.change, phaseshift::kScfTolerance);
    EXPECT_DOUBLE_EQ(f.fermi, g.fermi);
    EXPECT_DOUBLE_EQ(f.types[0].core, 17.0);
    EXPECT_GT(f.types[0].sphere - g.types[0].sphere, 0.5);
    EXPECT_LT(f.types[0].sphere - g.types[0].sphere, 1.0);

    const Settings two = copper13(2);
    EXPECT_EQ(files_of(one, tab), files_of(two, phaseshift::compute(two)));
}

// Two starting densities, the ground-state free atoms (3d10 4s1) and free
// atoms of another configuration (3d9 4s2), reach the same Fermi level,
// muffin-tin zero, site charges and site potentials within the tolerance.
TEST(Scf, SameStateFromTwoStartingDensities) {
    const Settings s = copper13(2);
    const Start st(s);
    atom::Options opt;
    opt.kind = atom::Kind::scalar_relativistic;
    const atom::Result other = atom::solve(29, atom::parse_configuration("[Ar] 3d9 4s2"), opt);
    ASSERT_TRUE(other.converged);
    const std::vector<const atom::Result*> start{&other, &other};

    const phaseshift::SelfConsistent a(s, st.atoms, st.sites, st.rmt, st.fermi);
    const phaseshift::SelfConsistent b(s, st.atoms, st.sites, st.rmt, st.fermi, start);
    const auto& ga = a.report.ground;
    const auto& gb = b.report.ground;
    EXPECT_NEAR(ga.fermi, gb.fermi, 2e-4);
    EXPECT_NEAR(ga.v0, gb.v0, 2e-4);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(ga.types[t].sphere, gb.types[t].sphere, 2e-3);
        EXPECT_NEAR(ga.types[t].cell, gb.types[t].cell, 2e-3);
    }
    for (double r : {0.3, 1.0, 2.0}) {
        for (std::size_t atom : {0u, 1u}) {
            EXPECT_NEAR(a.ground[atom]->potential(r), b.ground[atom]->potential(r), 5e-4) << r;
            EXPECT_NEAR(a.final_state[atom]->potential(r), b.final_state[atom]->potential(r), 5e-4) << r;
        }
    }
}

// The electrons at room temperature (the contour through the Fermi
// function's poles, no point nearer the real axis than pi kT; 16 points on
// its arc) leave the metal's ground state where the sharp Fermi edge puts
// it: kT = 26 meV is far below the width of copper's bands. The same state
// within the tolerance (8 points on the arc miss E_F by 34 meV), and again
// the same files for one and two threads.
TEST(Scf, RoomTemperatureLeavesTheMetalWhereTheSharpEdgePutsIt) {
    const Settings sharp = copper13(2);
    const Settings warm = copper13(1, " points 24 temperature 300");
    ASSERT_EQ(sharp.scf_temperature, 0.0);
    const auto a = phaseshift::compute(sharp);
    const auto b = phaseshift::compute(warm);
    const auto& ga = a.muffin.scf.ground;
    const auto& gb = b.muffin.scf.ground;
    EXPECT_EQ(b.muffin.scf.temperature, 300.0);
    EXPECT_LT(gb.change, phaseshift::kScfTolerance);
    EXPECT_NEAR(ga.fermi, gb.fermi, 2e-4);
    EXPECT_NEAR(ga.v0, gb.v0, 2e-4);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(ga.types[t].sphere, gb.types[t].sphere, 2e-3);
        EXPECT_NEAR(ga.types[t].cell, gb.types[t].cell, 2e-3);
        EXPECT_NEAR(ga.types[t].cell_l[2], gb.types[t].cell_l[2], 2e-3);
    }
    EXPECT_NEAR(a.muffin.scf.final_state.types[0].sphere, b.muffin.scf.final_state.types[0].sphere, 2e-3);
    const Settings two = copper13(2, " points 24 temperature 300");
    EXPECT_EQ(files_of(warm, b), files_of(two, phaseshift::compute(two)));
}

// At a temperature the Fermi level is searched on the warm contour: each
// iteration's output is that of its potential, whatever level the search
// began from. Nickel's d band puts the 13-atom cluster's levels at E_F,
// where a sharp-edged share of a search step differs from the warm one by
// parts of a level; two runs whose searches begin 0.5 eV apart reach the
// same state.
TEST(Scf, WarmStateDoesNotDependOnWhereTheFermiSearchBegins) {
    const Settings s = copper13(2, " points 24 temperature 300", 28);
    const Start st(s);
    const phaseshift::SelfConsistent a(s, st.atoms, st.sites, st.rmt, st.fermi);
    const phaseshift::SelfConsistent b(s, st.atoms, st.sites, st.rmt, st.fermi + 0.5 / 27.2114);
    const auto& ga = a.report.ground;
    const auto& gb = b.report.ground;
    EXPECT_LT(ga.change, phaseshift::kScfTolerance);
    EXPECT_LT(gb.change, phaseshift::kScfTolerance);
    EXPECT_NEAR(ga.fermi, gb.fermi, 2e-4);
    EXPECT_NEAR(ga.v0, gb.v0, 2e-4);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(ga.types[t].cell_l[2], gb.types[t].cell_l[2], 2e-3);
        EXPECT_NEAR(ga.types[t].cell, gb.types[t].cell, 2e-3);
    }
}

// Platinum on the same sites, with the non-relativistic and with the
// scalar-relativistic Green function: both reach a neutral cluster, and the
// relativistic one lowers the 6s-6p states against the 5d band: E_F falls
// towards the muffin-tin zero and the cells keep fewer d electrons.
TEST(Scf, ScalarRelativisticPlatinumIsNeutralWithMoreDHoles) {
    Settings nr = copper13(2, " points 16", 78);
    Settings sr = nr;
    sr.relativistic_radial = true;
    const Start st(nr);
    const phaseshift::SelfConsistent a(nr, st.atoms, st.sites, st.rmt, st.fermi);
    const phaseshift::SelfConsistent b(sr, st.atoms, st.sites, st.rmt, st.fermi);
    const auto& ga = a.report.ground;
    const auto& gb = b.report.ground;
    for (const auto* g : {&ga, &gb}) {
        EXPECT_LT(g->change, phaseshift::kScfTolerance);
        EXPECT_LT(std::abs(1.0 * g->types[0].transfer + 12.0 * g->types[1].transfer), 2e-3);
    }
    // 1.5 eV and 0.13-0.17 d electron here.
    EXPECT_LT(gb.fermi - gb.v0, ga.fermi - ga.v0 - 0.5 / 27.2116);
    for (std::size_t t = 0; t < 2; ++t) EXPECT_LT(gb.types[t].cell_l[2], ga.types[t].cell_l[2] - 0.05) << "type " << t + 1;
}
