// Physics through whole runs: model copper data made by phaseshift, then
// vizoz on small clusters.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class VizozPhysics : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vizoz_physics_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static int shell(const std::string& command) {
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Model copper data with the given damping (imaginary energy, Ry).
    void make_data(double gamma) const {
        std::ofstream in(dir_ / "model.in");
        in << "phase phase.dat\nxsec xsec.dat\nlcore 0\nedge 8979.0\nsigma 0.0253\nenergy 0.3 25.0 40\n"
              "spacing k\ndamping gamma "
           << gamma
           << "\nlmax 25\nabsorber 1\ntype 1 z 29 rmt 1.278 coulomb corehole\ntype 2 z 29 rmt 1.278 coulomb\n";
        in.close();
        ASSERT_EQ(shell("cd '" + dir_.string() + "' && '" + XAS_BIN_DIR + "/phaseshift' model.in > /dev/null"), 0);
    }

    // A dimer: absorber at the origin, neighbour at distance d (angstrom).
    // Returns the "chi" signal values (k^2-weighted, on the k mesh).
    std::vector<std::pair<double, double>> run_dimer(double d, const char* file = "chi") const {
        std::ofstream deck(dir_ / "deck.in");
        deck << "phase.dat\nxsec.dat\ndim\n2\n0 0 0 1\n0 0 " << d << " 2\n0\n0.01 1 1e-4 40\n0 0 0 8979.0 1.0\n2.0\n"
             << "2.5 9.0 0.05\n0.0\n";
        deck.close();
        EXPECT_EQ(shell("cd '" + dir_.string() + "' && '" + XAS_BIN_DIR + "/vizoz' < deck.in > log.txt"), 0);
        std::ifstream in(dir_ / (std::string("dim_xan.") + file));
        std::vector<std::pair<double, double>> points;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            double x = 0, y = 0;
            if (fields >> x >> y) points.emplace_back(x, y);
        }
        return points;
    }

    static double largest(const std::vector<std::pair<double, double>>& points, double from) {
        double m = 0;
        for (const auto& [x, y] : points)
            if (x >= from) m = std::max(m, std::abs(y));
        return m;
    }

    fs::path dir_;
};

TEST_F(VizozPhysics, DimerTransformPeaksNearTheBondLength) {
    make_data(0.1);
    const auto fou = run_dimer(2.55, "fou");
    ASSERT_EQ(fou.size(), 202u);  // 201 distances and the "0. 0." line
    double best_r = 0, best = -1;
    for (const auto& [r, v] : fou) {
        if (v > best) {
            best = v;
            best_r = r;
        }
    }
    EXPECT_NEAR(best_r, 2.55, 0.8);
}

TEST_F(VizozPhysics, LargerDampingShortensTheRange) {
    // The signal of a far neighbour relative to a near one shrinks when the
    // photo-electron is damped more: the wave number has a positive
    // imaginary part of the right size.
    double ratio[2];
    const double gamma[2] = {0.05, 0.4};
    for (int i = 0; i < 2; ++i) {
        make_data(gamma[i]);
        const double near = largest(run_dimer(2.55), 4.0);
        const double far = largest(run_dimer(5.10), 4.0);
        ASSERT_GT(near, 0.0);
        ratio[i] = far / near;
    }
    EXPECT_LT(ratio[1], 0.7 * ratio[0]);
}

TEST_F(VizozPhysics, AbsorberWithoutScatteringNeighbourHasNoSignal) {
    // The neighbour's t_l are all zero: the matrix is the identity and the
    // signal is exactly 0 at every point.
    std::ofstream phase(dir_ / "phase.dat"), cross(dir_ / "xsec.dat");
    for (int k = 1; k <= 6; ++k) {
        const double e = 0.5 * k;
        for (int t = 1; t <= 2; ++t)
            for (int l = 0; l <= 3; ++l) phase << e << ' ' << std::sqrt(e) << " -0.05 " << t << ' ' << l << (t == 1 ? " 0.3 -0.4\n" : " 0 0\n");
        cross << e << " 0 0 1 0.02 0.9 -0.2\n";
    }
    phase.close();
    cross.close();
    const auto chi = run_dimer(2.55);
    std::ifstream log(dir_ / "log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" ****  WARNING SIGNAL #           1    IS 0.  ****"), std::string::npos);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NE(text.find(" >>>>    " + std::to_string(k) + "   Lm="), std::string::npos);
    }
    std::ifstream dat(dir_ / "dim_xan.dat");
    std::string line;
    int records = 0;
    while (std::getline(dat, line)) {
        std::istringstream fields(line);
        double x = 0, y = 1;
        if (fields >> x >> y) {
            ++records;
            EXPECT_EQ(y, 0.0) << line;
        }
    }
    EXPECT_EQ(records, 6);
}

}  // namespace
