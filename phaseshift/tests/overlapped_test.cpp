// The generator on overlapped atoms: the files as the cluster program reads
// them, independence of the thread count, and refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "textio/reader.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/model.hpp"
#include "phaseshift/report.hpp"
#include "phaseshift/dipole.hpp"
#include "phaseshift/overlapped.hpp"
#include "phaseshift/photoelectron.hpp"
#include "phaseshift/scattering.hpp"
#include "numerics/constants.hpp"
#include "vizoz/phaseshifts/psread.hpp"

namespace fs = std::filesystem;
using phaseshift::Settings;

namespace {

// A copper dimer at the fcc distance: absorber (type 1) and neighbour (type 2).
const char* kDimerDeck =
    "ph.dat\ncs.dat\ndim\n2\n0 0 0 1\n1.8075 1.8075 0 2\n0\n0.01 1 1e-4 150\n1 1 0 8979.0 1.0\n2.0\n2.5 5.0 0.05\n0.0\n";

class Overlapped : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("phaseshift_overlapped_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

    Settings settings(const std::string& input) const {
        std::istringstream in(input);
        Settings s = phaseshift::read_settings(in, "input");
        s.base = dir_.string();
        phaseshift::validate(s);
        return s;
    }

    static int shell(const std::string& command) {
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fs::path dir_;
};

}  // namespace

// The two files read back by the cluster program's reader: every record in
// place, conjugated back to the physical values; a damped wave (Im k > 0),
// the cross-section cut by the broadened
// occupation step, and the same files for one and for two threads.
TEST_F(Overlapped, FilesReadBackByTheClusterProgram) {
    write("deck.in", kDimerDeck);
    const std::string input =
        "potential overlapped\ndeck deck.in\nhole none\nxc dh\nbroadening 1.0\nmesh -0.5 60 12\nlmax 12\ntype 1 z 29\ntype 2 z 29\n";
    Settings s = settings(input + "threads 1\n");
    EXPECT_EQ(s.phase_file, "ph.dat");
    EXPECT_EQ(s.xsec_file, "cs.dat");
    const auto tab = phaseshift::compute(s);
    std::ostringstream ph, cs;
    phaseshift::write_phase_file(ph, s, tab);
    phaseshift::write_xsec_file(cs, s, tab);

    std::istringstream phi(ph.str()), csi(cs.str());
    textio::Reader rp(phi, "phase"), rc(csi, "cross");
    vizoz::PhaseTables pt;
    std::ostringstream log;
    vizoz::psread(rp, rc, 0, pt, log);
    ASSERT_EQ(pt.nen, 12);
    ASSERT_EQ(pt.nph, 2);
    EXPECT_EQ(pt.lmxall, 12);
    for (int ken = 1; ken <= 12; ++ken) {
        const auto& p = tab.points[static_cast<std::size_t>(ken - 1)];
        EXPECT_EQ(pt.ener[static_cast<std::size_t>(ken - 1)], static_cast<float>(p.e));
        const std::complex<float> k = pt.ckw[static_cast<std::size_t>(ken - 1)];
        EXPECT_NEAR(k.real(), p.k.real(), 1e-6 * p.k.real());
        EXPECT_NEAR(k.imag(), p.k.imag(), 1e-6 * p.k.real());
        EXPECT_GT(k.imag(), 0.0f);
        for (int t = 1; t <= 2; ++t) {
            for (int l = 0; l <= 12; ++l) {
                const auto want = tab.t_at(ken - 1, t - 1, l);
                EXPECT_LT(std::abs(std::complex<double>(pt.til(ken, l, t)) - want), 1e-6 * std::abs(want) + 1e-29);
            }
            EXPECT_LT(std::abs(pt.til(ken, 12, t)), 1e-3f);  // converged in l
        }
        // The atomic cross-section times the broadened occupation step.
        const auto i = static_cast<std::size_t>(ken - 1);
        const double step = phaseshift::occupation_step(tab.muffin.relative_ev[i], 1.0);
        EXPECT_NEAR(pt.sig0(ken, 1), tab.muffin.sigma_atomic[i] * step, 1e-6 * tab.muffin.sigma_atomic[i]);
        EXPECT_GT(tab.muffin.sigma_atomic[i], 0.0);
    }
    EXPECT_GT(tab.muffin.fermi, tab.muffin.v0);
    EXPECT_GT(tab.muffin.sigma_edge, 0.0);

    Settings s2 = settings(input + "threads 2\n");
    const auto tab2 = phaseshift::compute(s2);
    std::ostringstream ph2, cs2;
    phaseshift::write_phase_file(ph2, s2, tab2);
    phaseshift::write_xsec_file(cs2, s2, tab2);
    EXPECT_EQ(ph.str(), ph2.str());
    EXPECT_EQ(cs.str(), cs2.str());
}

// Bad input is refused with the line named (status 2, the diagnostic on
// standard error) and nothing is written.
TEST_F(Overlapped, RefusalsNameTheLineAndWriteNothing) {
    struct Case {
        const char* input;
        const char* deck;  // nullptr: the dimer
        const char* where;
    };
    const Case cases[] = {
        {"potential overlapped\nenergy 0.3 25 40\n", nullptr, "input.mp, line 2"},        // model keyword
        {"potential overlapped\ntype 1 z 29 rmt 1.2\ntype 2 z 29\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\ndeck missing.in\n", nullptr, "input.mp, line 2"},          // no deck
        {"potential overlapped\nhole 2p\n", nullptr, "input.mp, line 2"},                  // l differs from lcore
        {"potential overlapped\nxc gw\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nmesh 10 5 20\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nbroadening -1\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nfermi dos\n", nullptr, "input.mp, line 2"},
        {"hole 1s\n", nullptr, "input.mp, line 1"},                                        // needs overlapped
        {"potential overlapped\nhole 1s 0\n", nullptr, "input.mp, line 2"},               // no electron taken
        {"potential overlapped\nhole 1s 1.5\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nhole none 0.5\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nhole 1s 0.5 1\n", nullptr, "input.mp, line 2"},
        {"scf yes\n", nullptr, "input.mp, line 1"},                                        // needs overlapped
        {"potential overlapped\nscf maybe\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nscf yes lmax 7\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nscf yes points 4\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nscf yes points 12 temperature 300\n", nullptr, "input.mp, line 2"},  // 8 are poles
        {"potential overlapped\nscf yes temperature -1\n", nullptr, "input.mp, line 2"},
        {"potential overlapped\nhole none\nscf yes radius 1.0\n", nullptr, "input.mp, line 3"},  // leaves out atom 2
        {"potential overlapped\ntype 1 z 29\n", nullptr, "input.mp"},                      // deck has 2 types
        {"potential overlapped\n",
         "ph.dat\ncs.dat\ndim\n3\n0 0 0 1\n1.8 1.8 0 2\n0 1.8 1.8 1\n0\n", "line 7"},      // absorber's type shared
        {"potential overlapped\n", "ph.dat\ncs.dat\ndim\n2\n0 0 0 1\n1.8 1.8 0 7\n0\n", "line 6"},  // type 7
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write("deck.in", c.deck ? c.deck : kDimerDeck);
        write("input.mp", c.input);
        const int status = shell("cd '" + dir_.string() + "' && '" + XAS_BIN_DIR +
                                 "/phaseshift' input.mp > out.txt 2> err.txt");
        std::ifstream err(dir_ / "err.txt");
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 2) << c.input;
        EXPECT_NE(text.find(c.where), std::string::npos) << c.input << " -> " << text;
        EXPECT_FALSE(fs::exists(dir_ / "ph.dat")) << c.input;
        EXPECT_FALSE(fs::exists(dir_ / "cs.dat")) << c.input;
    }
}

// The dimer's self-consistency searches its neutral Fermi level below the
// muffin-tin zero, where the states have no wave number: a fatal condition
// (status 1, the message on standard output; it was an internal error,
// status 3, when a step of the search crossed V0), and nothing is written.
TEST_F(Overlapped, ScfFermiLevelBelowTheMuffinTinZeroIsFatal) {
    write("deck.in", kDimerDeck);
    write("input.mp", "potential overlapped\nscf yes points 12\n");
    const int status =
        shell("cd '" + dir_.string() + "' && '" + XAS_BIN_DIR + "/phaseshift' input.mp > out.txt 2> err.txt");
    std::ifstream out(dir_ / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("the Fermi level fell below the muffin-tin zero"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir_ / "ph.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "cs.dat"));
}

// A mesh that starts below the muffin-tin zero is refused at its line; with
// `above-v0` it starts 0.5 eV above the muffin-tin zero instead, and keeps
// its end.
TEST_F(Overlapped, MeshBelowTheMuffinTinZero) {
    write("deck.in", kDimerDeck);
    Settings s = settings("potential overlapped\nhole none\nxc lda\n\nmesh -40 10 5\n");
    try {
        phaseshift::compute(s);
        ADD_FAILURE() << "accepted";
    } catch (const textio::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("input, line 5"), std::string::npos) << e.what();
    }
    const Settings moved = settings("potential overlapped\nhole none\nxc lda\nmesh -40 10 5 above-v0\n");
    EXPECT_TRUE(moved.mesh_above_v0);
    const auto tab = phaseshift::compute(moved);
    const auto& ev = tab.muffin.relative_ev;  // from E_F
    const double above_v0 = (tab.muffin.fermi - tab.muffin.v0) * numerics::cluster::hartree_ev;
    EXPECT_NEAR(ev.front() + above_v0, phaseshift::kMeshAboveV0, 1e-5);
    EXPECT_NEAR(ev.back(), 10.0, 1e-4);
    EXPECT_ANY_THROW(settings("potential overlapped\nmesh -5 10 5 below\n"));
}

// At the Fermi level the photoelectron feels the ground-state potential
// everywhere, whatever the self-energy: the scattering at E_F with the
// Hedin-Lundqvist, Dirac-Hara or many-pole self-energy is the ground-state one. The
// dimer's cells bind all their electrons below its high muffin-tin zero: the
// electron gas's Fermi level is used and the report says why.
TEST_F(Overlapped, GroundStateScatteringAtTheFermiLevel) {
    write("deck.in", kDimerDeck);
    const std::string input = "potential overlapped\nhole none\nmesh 0 10 2\nlmax 12\nthreads 1\n";
    const auto lda = phaseshift::compute(settings(input + "xc lda\n"));
    for (const char* xc : {"xc hl\n", "xc dh\n", "xc mp\n"}) {
        const auto tab = phaseshift::compute(settings(input + xc));
        EXPECT_FALSE(tab.muffin.neutral_used);
        EXPECT_EQ(tab.muffin.fermi, tab.muffin.fermi_gas);
        EXPECT_TRUE(std::isnan(tab.muffin.fermi_neutral));
        for (int t = 0; t < 2; ++t) {
            for (int l = 0; l <= 12; ++l) {
                // The first point is E_F to the file's single precision.
                EXPECT_LT(std::abs(tab.t_at(0, t, l) - lda.t_at(0, t, l)), 1e-5) << xc << " type " << t + 1 << " l " << l;
            }
            EXPECT_GT(std::abs(tab.t_at(1, t, 1) - lda.t_at(1, t, 1)), 1e-3) << xc;  // 10 eV above: energy dependent
        }
    }
    write("input.mp", input);
    const int status = shell("cd '" + dir_.string() + "' && '" + XAS_BIN_DIR + "/phaseshift' input.mp > out.txt 2> err.txt");
    std::ifstream out(dir_ / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("(electron gas of the interstitial)\n  the ground-state cells are neutral at no level above V0\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(dir_ / "ph.dat"));
}

// The many-pole self-energy's poles apply at the mean density of the
// material's valence electrons, those of the free atoms above the frozen
// core (copper 3d10 4s1, iron 3d6 4s2, oxygen 2s2 2p4, platinum 5d9 6s1,
// argon 3s2 3p6), over the mean volume of the Norman spheres; elsewhere
// their energies follow the local density. The report says so.
TEST_F(Overlapped, ManyPoleEnergiesApplyAtTheValenceDensity) {
    struct Case {
        int z;
        double valence;
    };
    atom::Options sr;
    sr.kind = atom::Kind::scalar_relativistic;
    for (const Case c : {Case{29, 11.0}, Case{26, 8.0}, Case{8, 6.0}, Case{78, 10.0}, Case{18, 8.0}}) {
        EXPECT_EQ(phaseshift::valence_electrons(atom::solve(c.z, atom::ground_state(c.z), sr)), c.valence) << c.z;
    }
    write("deck.in", kDimerDeck);
    const Settings s = settings("potential overlapped\nhole none\nxc mp\nmesh 0 10 2\nlmax 8\nthreads 1\n");
    const auto tab = phaseshift::compute(s);
    const auto& m = tab.muffin;
    ASSERT_EQ(m.types.size(), 2u);
    const double volume = 0.5 * 4.0 * numerics::pi / 3.0 *
                          (std::pow(m.types[0].norman, 3) + std::pow(m.types[1].norman, 3));
    EXPECT_NEAR(m.pole_density, 11.0 / volume, 1e-12 * m.pole_density);
    EXPECT_GT(m.poles, 10);
    std::ostringstream report;
    phaseshift::report(report, s, tab);
    EXPECT_NE(report.str().find("at the mean valence density"), std::string::npos) << report.str();
}

TEST(OccupationStep, LorentzianBroadenedFermiStep) {
    EXPECT_EQ(phaseshift::occupation_step(-1.0, 0.0), 0.0);
    EXPECT_EQ(phaseshift::occupation_step(1.0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(phaseshift::occupation_step(0.0, 2.0), 0.5);
    EXPECT_DOUBLE_EQ(phaseshift::occupation_step(1.0, 2.0), 0.75);  // half width: atan(1) = pi/4
    EXPECT_NEAR(phaseshift::occupation_step(-1.0, 2.0) + phaseshift::occupation_step(1.0, 2.0), 1.0, 1e-15);
}

// Slater's transition state: half an electron from 1s into the valence shell
// the next element fills (4s for copper), the atom neutral; the edge by total
// energies still takes the whole hole, so it is the same as with one.
TEST_F(Overlapped, HalfCoreHoleMovesHalfAnElectron) {
    const atom::Configuration half = phaseshift::hole_configuration(29, 1, 0, 0.5);
    double electrons = 0.0, s1 = 0.0, s4 = 0.0;
    for (const auto& sh : half.shells) {
        electrons += sh.occupation;
        if (sh.n == 1 && sh.l == 0) s1 = sh.occupation;
        if (sh.n == 4 && sh.l == 0) s4 = sh.occupation;
    }
    EXPECT_DOUBLE_EQ(electrons, 29.0);
    EXPECT_DOUBLE_EQ(s1, 1.5);
    EXPECT_DOUBLE_EQ(s4, 1.5);

    write("deck.in", kDimerDeck);
    const Settings whole = settings("potential overlapped\nhole 1s\n");
    const Settings part = settings("potential overlapped\nhole 1s 0.5\n");
    EXPECT_EQ(whole.hole_fraction, 1.0);
    EXPECT_EQ(part.hole_fraction, 0.5);
    const phaseshift::FreeAtoms a_whole(whole), a_part(part);
    EXPECT_EQ(a_part.excitation, a_whole.excitation);
    ASSERT_NE(a_part.final_atom(), nullptr);
    for (const auto& o : a_part.final_atom()->orbitals) {
        if (o.n == 1 && o.l == 0) {
            EXPECT_DOUBLE_EQ(o.occupation, 1.5);
        }
    }
    // Its 1s level lies between the ground state's and the whole hole's.
    auto level_1s = [](const atom::Result& r) {
        for (const auto& o : r.orbitals) {
            if (o.n == 1 && o.l == 0) return o.energy;
        }
        return 0.0;
    };
    const double e_ground = level_1s(a_whole.ground_atom(29));
    const double e_half = level_1s(*a_part.final_atom());
    const double e_whole = level_1s(*a_whole.final_atom());
    EXPECT_LT(e_whole, e_half);
    EXPECT_LT(e_half, e_ground);
}
