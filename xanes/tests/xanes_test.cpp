// The one-command program end to end: a small copper cluster from its CIF,
// the XDI file read back, the inputs it writes reproducing the spectrum with
// the separate programs, the same bytes for any thread count, the Pt L3
// edge with and without the scalar-relativistic states and the lifetime
// convolution, the edge of the absorber in the cluster and the E0 it
// predicts, the bonds' thermal disorder, the average over inequivalent sites, and the refusals
// (status 2, nothing written).
#include <gtest/gtest.h>

#include <xraylib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comparison/spectrum.hpp"
#include "xanes/disorder.hpp"
#include "xanes/edge.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

class Xanes : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("xanes_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a shell command line in the folder (programs named by their
    // build path), collecting status and both streams.
    ToolRun shell(const std::string& command) const {
        std::string cmd = "cd '" + dir_.string() + "' && " + command;
        cmd += " > .out 2> .err < /dev/null";
        const int raw = std::system(cmd.c_str());
        ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / ".out"), slurp(dir_ / ".err")};
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return r;
    }
    ToolRun xanes(const std::string& args) const { return shell(std::string("'") + XAS_BIN_DIR + "/xanes' " + args); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

const std::string kCu = std::string(XAS_SOURCE_DIR) + "/examples/structures/Cu.cif";
// 13 atoms, 24 energies to 40 eV: seconds, not minutes.
// Without the convolution the separate programs give the same spectrum.
const std::string kSmall = " --absorber Cu --atoms 13 --points 24 --emax 40 --threads 1 --convolve off";

TEST_F(Xanes, CopperFromItsCifOnThePhotonScale) {
    const ToolRun r = xanes("'" + kCu + "'" + kSmall + " -o cu --write-inputs inputs");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("cluster of 13 atoms in 1 shells"), std::string::npos) << r.out;
    for (const char* f : {"cu.xdi", "cu.dat", "cu.svg", "inputs/deck.in", "inputs/phaseshift.in"}) {
        EXPECT_TRUE(fs::is_regular_file(dir_ / f)) << f;
    }
    // The XDI file read back by the comparison's reader: element, edge, the
    // Fermi level at the tabulated edge, and the mesh from E_F - 5 eV.
    const comparison::Spectrum s = comparison::read_spectrum(dir_ / "cu.xdi");
    const double tabulated = xanes::edge_of(29, "K").energy;
    EXPECT_EQ(s.element, "Cu");
    EXPECT_EQ(s.edge, "K");
    ASSERT_TRUE(s.fermi_level);
    EXPECT_NEAR(*s.fermi_level, tabulated, 0.005);
    ASSERT_EQ(s.energy.size(), 24u);
    EXPECT_NEAR(s.energy.front(), tabulated - 5.0, 1e-3);
    EXPECT_NEAR(s.energy.back(), tabulated + 40.0, 1e-3);
    const std::string xdi = slurp(dir_ / "cu.xdi");
    for (const char* field : {"# XDI/1.0 xanes/", "# Scan.edge_energy: ", "# Calculation.structure: Cu.cif",
                              "# Calculation.site: Cu1, multiplicity 4, 13 atoms",
                              "# Calculation.potential: overlapped atoms, exchange-correlation hl",
                              "# Calculation.broadening: "}) {
        EXPECT_NE(xdi.find(field), std::string::npos) << field;
    }
    // The edge of the absorber in the cluster lies within a few eV of the
    // tabulated one (a unit astray puts it hundreds of eV away), and
    // the predicted E0 is that edge plus E0's distance from E_F.
    auto number_after = [&](const std::string& text, const std::string& key) {
        const std::size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos) << key << "\n" << text;
        return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + key.size(), nullptr);
    };
    const double in_cluster = number_after(xdi, "# Calculation.edge_in_cluster: ");
    EXPECT_NEAR(number_after(r.out, "edge of the absorber in the cluster (the core electron at E_F) "), in_cluster, 0.05);
    const std::size_t e0_line = r.out.find("computed E0 (first strong rise)");
    ASSERT_NE(e0_line, std::string::npos) << r.out;
    const double e0_above = number_after(r.out.substr(e0_line), " eV, ");
    const double predicted = number_after(r.out, "predicted E0 ");
    EXPECT_LT(std::abs(in_cluster - tabulated), 15.0) << r.out;
    EXPECT_NEAR(predicted, in_cluster + e0_above, 0.015) << r.out;
    // Below the edge the occupation step keeps the cross-section small; above
    // it the cross-section is the K shell's, a few hundredths of a Mbarn.
    EXPECT_LT(s.mu.front(), 0.3 * s.mu.back());
    EXPECT_GT(s.mu.back(), 0.01);
    EXPECT_LT(s.mu.back(), 0.05);

    // The same spectrum from the written inputs with the separate programs.
    const ToolRun sep = shell("cd inputs && '" + std::string(XAS_BIN_DIR) + "/phaseshift' phaseshift.in > gen.log && '" +
                          XAS_BIN_DIR + "/vizoz' < deck.in > vizoz.log && '" + XAS_BIN_DIR +
                          "/plot2txt' --xdi --e0 " + std::to_string(tabulated) + " xan_xan.sig -o sep.xdi");
    ASSERT_EQ(sep.status, 0) << sep.err;
    const comparison::Spectrum t = comparison::read_spectrum(dir_ / "inputs/sep.xdi");
    ASSERT_EQ(t.energy.size(), s.energy.size());
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        EXPECT_NEAR(t.energy[i], s.energy[i], 2e-4) << i;
        EXPECT_EQ(static_cast<float>(t.mu[i]), static_cast<float>(s.mu[i])) << i;
    }

    // The same bytes with two threads.
    const ToolRun two =
        xanes("'" + kCu + "' --absorber Cu --atoms 13 --points 24 --emax 40 --threads 2 --convolve off -o cu2");
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(slurp(dir_ / "cu2.xdi"), xdi);
}

// The charge-self-consistent potential: another muffin-tin zero and Fermi
// level than the overlapped atoms', the log says how the self-consistency
// ended (converged: the last change below 1e-3 electron) and what each type
// gave away, and the XDI header says which potential the spectrum has.
TEST_F(Xanes, SelfConsistentPotentialIsTheOneRunAndRecorded) {
    const ToolRun plain = xanes("'" + kCu + "'" + kSmall + " -o plain");
    const ToolRun scf = xanes("'" + kCu + "'" + kSmall + " --scf -o scf");
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    ASSERT_EQ(scf.status, 0) << scf.out << scf.err;
    const auto potential_line = [](const std::string& log) {
        const std::size_t at = log.find("  V0 ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find(';', at) - at);
    };
    ASSERT_NE(potential_line(scf.out), "") << scf.out;
    EXPECT_NE(potential_line(scf.out), potential_line(plain.out));
    const std::string key = "  charge self-consistency: ";
    EXPECT_EQ(plain.out.find(key), std::string::npos) << plain.out;
    const std::size_t at = scf.out.find(key);
    ASSERT_NE(at, std::string::npos) << scf.out;
    int iterations = 0;
    double change = -1, absorber = NAN, other = NAN;
    ASSERT_EQ(std::sscanf(scf.out.c_str() + at + key.size(),
                          "%d iterations (last change %lf electrons); electrons given away (Z less the cell's): "
                          "Cu (absorber) %lf, Cu %lf",
                          &iterations, &change, &absorber, &other),
              4)
        << scf.out;
    EXPECT_GT(iterations, 1);
    EXPECT_GE(change, 0.0);
    EXPECT_LT(change, 1e-3);
    EXPECT_NE(slurp(dir_ / "scf.xdi").find("# Calculation.potential: charge-self-consistent cluster, "
                                           "exchange-correlation hl, core hole none\n"),
              std::string::npos);
}

// The bonds' thermal disorder: the log gives the nearest neighbours'
// sigma^2 of the correlated Debye model (copper's atomic density from its
// cell), the XDI header records the model, and above the edge the fine
// structure (the cross-section less the atomic one) is smaller than at rest
// and shrinks more the higher the energy; below it little changes.
TEST_F(Xanes, ThermalDisorderDampsTheFineStructure) {
    const std::string small = " --absorber Cu --atoms 13 --points 24 --emax 40 --threads 1";
    const ToolRun rest = xanes("'" + kCu + "'" + small + " -o rest");
    const ToolRun hot = xanes("'" + kCu + "'" + small + " --debye 343 --temperature 300 -o hot");
    ASSERT_EQ(rest.status, 0) << rest.out << rest.err;
    ASSERT_EQ(hot.status, 0) << hot.out << hot.err;
    const double a = 3.615;  // Cu.cif
    const xanes::DebyeModel model{343.0, 300.0, 4.0 / (a * a * a)};
    const double nearest = xanes::correlated_debye_sigma2(model, a / std::sqrt(2.0), 0.5 * AtomicWeight(29, nullptr));
    char expected[96];
    std::snprintf(expected, sizeof expected, "sigma^2 %.5f A^2 to the nearest neighbours (2.556 A)", nearest);
    EXPECT_NE(hot.out.find(expected), std::string::npos) << expected << "\n" << hot.out;
    EXPECT_NE(slurp(dir_ / "hot.xdi").find("# Calculation.thermal_disorder: correlated Debye model, Debye temperature "
                                           "343.0 K at 300.0 K"),
              std::string::npos);
    EXPECT_EQ(slurp(dir_ / "rest.xdi").find("thermal_disorder"), std::string::npos);

    // Columns: energy, mu, the atomic mu0.
    auto columns = [&](const char* name) {
        std::vector<std::array<double, 3>> rows;
        std::istringstream in(slurp(dir_ / name));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::array<double, 3> v{};
            std::istringstream f(line);
            if (f >> v[0] >> v[1] >> v[2]) rows.push_back(v);
        }
        return rows;
    };
    const auto r = columns("rest.xdi"), h = columns("hot.xdi");
    ASSERT_EQ(r.size(), 24u);
    ASSERT_EQ(h.size(), r.size());
    const double ef = xanes::edge_of(29, "K").energy;
    double low_rest = 0, low_hot = 0, high_rest = 0, high_hot = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(h[i][0], r[i][0]);
        EXPECT_EQ(h[i][2], r[i][2]);  // the atomic cross-section is the same
        const double e = r[i][0] - ef;
        if (e > 5.0 && e <= 20.0) {
            low_rest += std::abs(r[i][1] - r[i][2]);
            low_hot += std::abs(h[i][1] - h[i][2]);
        } else if (e > 20.0) {
            high_rest += std::abs(r[i][1] - r[i][2]);
            high_hot += std::abs(h[i][1] - h[i][2]);
        }
    }
    EXPECT_LT(low_hot, low_rest);
    EXPECT_LT(high_hot / high_rest, low_hot / low_rest);
    EXPECT_LT(high_hot / high_rest, 0.95);
}

// The Pt L3 edge of a 13-atom cluster. With the width in the energy and the
// broadened step (and the core hole, non-relativistic states), the occupied
// 5d band comes in below the edge: the spectrum 5 eV below E_F is above the
// continuum, there is no edge. With the defaults, the scalar-relativistic
// states (E_F then cuts the top of the 5d band) and the spectrum of the
// unoccupied states convolved afterwards, the edge rises from near zero to a
// white line above the continuum, and the generator's input says how (1 eV
// in the energy, a sharp step, the ground state); the same bytes on two
// threads.
TEST_F(Xanes, PlatinumL3EdgeHasItsStepAndWhiteLine) {
    const std::string pt = "'" + std::string(XAS_SOURCE_DIR) + "/examples/structures/Pt.cif'" +
                           " --absorber Pt --edge L3 --atoms 13 --points 24 --emax 40";
    const ToolRun before = xanes(pt + " --threads 1 --hole level --radial nr --convolve off -o before");
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    const ToolRun after = xanes(pt + " --threads 1 -o after --write-inputs in");
    ASSERT_EQ(after.status, 0) << after.out << after.err;
    const ToolRun two = xanes(pt + " --threads 2 -o two");
    ASSERT_EQ(two.status, 0) << two.out << two.err;
    EXPECT_EQ(slurp(dir_ / "two.xdi"), slurp(dir_ / "after.xdi"));
    const std::string gen = slurp(dir_ / "in/phaseshift.in");
    for (const char* line : {"radial     sr\n", "broadening 1\n", "step       sharp\n", "hole       none\n"}) {
        EXPECT_NE(gen.find(line), std::string::npos) << line << gen;
    }
    EXPECT_NE(slurp(dir_ / "after.xdi").find("eV a Lorentzian convolution of the unoccupied states"), std::string::npos);

    const double fermi = xanes::edge_of(78, "L3").energy;
    // The mean from E_F + 20 eV on (the continuum), the largest value within
    // E_F + 4 eV (the white line) and the value at E_F - 5 eV (below the edge).
    struct Shape {
        double continuum = 0, white = 0, below = 0;
    };
    auto shape = [&](const comparison::Spectrum& s) {
        Shape r;
        int n = 0;
        for (std::size_t i = 0; i < s.energy.size(); ++i) {
            const double e = s.energy[i] - fermi;
            if (e >= 20.0) {
                r.continuum += s.mu[i];
                ++n;
            }
            if (e >= 0.0 && e <= 4.0) r.white = std::max(r.white, s.mu[i]);
        }
        r.continuum /= n;
        r.below = s.mu.front();
        return r;
    };
    const Shape b = shape(comparison::read_spectrum(dir_ / "before.xdi"));
    const Shape a = shape(comparison::read_spectrum(dir_ / "after.xdi"));
    EXPECT_GT(b.below, b.continuum);  // the fault: no edge step
    EXPECT_LT(a.below, 0.3 * a.continuum);
    EXPECT_GT(a.white, 1.2 * a.continuum);
}

// The muffin-tin overlap reaches the generator (its input and the spectrum)
// and the XDI header.
TEST_F(Xanes, MuffinTinOverlapIsTheOneRunAndRecorded) {
    const ToolRun touching = xanes("'" + kCu + "'" + kSmall + " -o touching");
    ASSERT_EQ(touching.status, 0) << touching.out << touching.err;
    const ToolRun r = xanes("'" + kCu + "'" + kSmall + " --overlap 1.1 -o over --write-inputs in");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(slurp(dir_ / "in/phaseshift.in").find("\noverlap    1.1\n"), std::string::npos);
    EXPECT_NE(slurp(dir_ / "over.xdi").find("scalar-relativistic muffin-tin states, muffin-tin overlap 1.100\n"),
              std::string::npos);
    EXPECT_EQ(slurp(dir_ / "touching.xdi").find("muffin-tin overlap"), std::string::npos);
    const comparison::Spectrum a = comparison::read_spectrum(dir_ / "touching.xdi");
    const comparison::Spectrum b = comparison::read_spectrum(dir_ / "over.xdi");
    ASSERT_EQ(a.mu.size(), b.mu.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < a.mu.size(); ++i) largest = std::max(largest, std::abs(a.mu[i] - b.mu[i]) / a.mu.back());
    EXPECT_GT(largest, 0.01);
}

// A spectrum that starts above the edge has no E0: it is written without
// one (no edge energy in the XDI header, none predicted); compared with a
// measurement, which needs it, it is refused.
TEST_F(Xanes, SpectrumAboveTheEdgeIsWrittenWithoutE0) {
    const std::string above = "'" + kCu + "' --absorber Cu --atoms 13 --points 20 --emin 30 --emax 60 --threads 1";
    const ToolRun r = xanes(above + " -o above");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("computed E0: no strong rise from "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("predicted E0"), std::string::npos) << r.out;
    const std::string xdi = slurp(dir_ / "above.xdi");
    EXPECT_EQ(xdi.find("Scan.edge_energy"), std::string::npos);
    EXPECT_NE(xdi.find("(core electron at the Fermi level)\n"), std::string::npos) << xdi;
    EXPECT_NE(slurp(dir_ / "above.dat").find("# E0 (first strong rise) none in the spectrum; "), std::string::npos);
    const comparison::Spectrum s = comparison::read_spectrum(dir_ / "above.xdi");
    EXPECT_EQ(s.energy.size(), 20u);

    const auto before = entries();
    const ToolRun c =
        xanes(above + " -o cmp --compare '" + std::string(XAS_SOURCE_DIR) + "/examples/measured/cu_metal_rt.xdi'");
    EXPECT_EQ(c.status, 2) << c.out << c.err;
    EXPECT_NE(c.err.find("no edge found"), std::string::npos) << c.err;
    EXPECT_EQ(entries(), before);
}

// Platinum's 87 atoms need more rows than the cluster program's matrix holds
// above about E_F + 170 eV: the run is refused (status 1, the energy it
// reaches on standard output, nothing written), not written short.
TEST_F(Xanes, SpectrumBeyondTheMatrixCapacityIsRefused) {
    const auto before = entries();
    const ToolRun r = xanes("'" + std::string(XAS_SOURCE_DIR) +
                            "/examples/structures/Pt.cif' --absorber Pt --edge L3 --emax 250 --points 20 "
                            "--threads 1 --convolve off -o pt");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("the scattering matrix of the 87-atom cluster outgrows the cluster program's 5000 rows "
                         "above E_F + "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("14 of 20 energies): a smaller cluster (--atoms, --radius) or --emax "), std::string::npos)
        << r.out;
    EXPECT_EQ(entries(), before);
}

TEST_F(Xanes, AverageOverInequivalentSitesByMultiplicity) {
    const std::string cif = std::string(XAS_SOURCE_DIR) + "/structure/tests/data/two_fe_sites.cif";
    const std::string small = " --absorber Fe --atoms 9 --points 24 --emin -2 --emax 30 --threads 1";
    const ToolRun refused = xanes("'" + cif + "'" + small);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--site LABEL, or --average"), std::string::npos) << refused.err;
    const ToolRun avg = xanes("'" + cif + "'" + small + " --average -o avg");
    ASSERT_EQ(avg.status, 0) << avg.err;
    const std::string xdi = slurp(dir_ / "avg.xdi");
    ASSERT_NE(xdi.find("# Calculation.site_1: "), std::string::npos);
    ASSERT_NE(xdi.find("# Calculation.site_2: "), std::string::npos);
    // Each site alone, weighed by its multiplicity, gives the average.
    const comparison::Spectrum a = comparison::read_spectrum(dir_ / "avg.xdi");
    std::vector<comparison::Spectrum> one;
    std::vector<int> mult;
    for (const char* label : {"Fe1", "Fe2"}) {
        const ToolRun r = xanes("'" + cif + "'" + small + " --site " + label + " -o " + label);
        ASSERT_EQ(r.status, 0) << r.err;
        one.push_back(comparison::read_spectrum(dir_ / (std::string(label) + ".xdi")));
        const std::string x = slurp(dir_ / (std::string(label) + ".xdi"));
        const auto at = x.find("multiplicity ");
        ASSERT_NE(at, std::string::npos);
        mult.push_back(std::atoi(x.c_str() + at + 13));
    }
    ASSERT_EQ(mult, (std::vector<int>{1, 2}));
    for (std::size_t i = 0; i < a.energy.size(); ++i) {
        EXPECT_EQ(a.energy[i], one[0].energy[i]);
        const double want = (one[0].mu[i] + 2.0 * one[1].mu[i]) / 3.0;
        EXPECT_NEAR(a.mu[i], want, 2e-3 * std::abs(want) + 1e-9) << i;
    }
}

TEST_F(Xanes, RefusalsNameTheProblemAndWriteNothing) {
    std::ofstream(dir_ / "bad.cif") << "data_x\n_cell_length_a 3.6\n_x 'open\n";
    std::ofstream(dir_ / "bad.xyz") << "2\ncomment\nCu 0 0 0\nCu 1.8 oops 0\n";
    std::ofstream(dir_ / "close.xyz") << "2\nclose pair\nCu 0 0 0\nCu 0.3 0 0\n";
    std::ofstream(dir_ / "li.xyz") << "2\nlithium pair\nLi 0 0 0\nLi 2.6 0 0\n";
    std::ofstream(dir_ / "bad.xdi") << "# XDI/1.0\n8970 1\n8971 x\n";
    const auto before = entries();
    struct Case {
        std::string args;
        std::string message;
    };
    const std::string cu = "'" + kCu + "'";
    const Case cases[] = {
        {"bad.cif --absorber Cu", "line"},
        {cu + " --absorber Fe", "no Fe"},
        {"li.xyz --absorber Li --edge L3", "no L3 edge"},
        {cu + " --absorber Cu --edge M9", "unknown edge 'M9'"},
        {cu + " --absorber Cu --atoms 5", "one whole shell"},
        {"close.xyz --absorber Cu", "angstrom"},
        {"bad.xyz --absorber Cu", "line 4"},
        {cu + " --absorber Cu --compare bad.xdi", "bad.xdi"},
        {cu + " --absorber Cu --compare none.xdi", "none.xdi"},
        {cu + " --absorber Xx", "no element symbol"},
        {cu, "--absorber ELEMENT is required"},
        {"Cu.pdb --absorber Cu", "CIF (.cif) or an XYZ cluster"},
        {cu + " --absorber Cu --points 500", "--points"},
        {cu + " --absorber Cu --convolve 2", "--convolve"},
        {cu + " --absorber Cu --radial dirac", "--radial needs nr or sr"},
        {cu + " --absorber Cu --convolve of", "--convolve"},
        {cu + " --absorber Cu --hole third", "--hole needs"},
        {cu + " --absorber Cu --temperature 300", "--temperature needs --debye"},
        {cu + " --absorber Cu --overlap 1.5", "--overlap"},
        {cu + " --absorber Cu --debye 0.5", "--debye"},
        {"li.xyz --absorber Li --debye 344", "needs a crystal structure"},
        // A start the user gives below the muffin-tin zero is refused (the
        // default one moves up: the batch recipe's NiO of 13 atoms).
        {"'" + std::string(XAS_SOURCE_DIR) + "/examples/structures/NiO.cif' --absorber Ni --atoms 13 --points 24 "
         "--emax 40 --threads 1 --emin -5",
         "muffin-tin zero"},
    };
    for (const Case& c : cases) {
        const ToolRun r = xanes(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(entries(), before) << c.args;
    }
}

}  // namespace
