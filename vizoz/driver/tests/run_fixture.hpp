// A vizoz run inside a scratch folder, with data files written by the test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "textio/errors.hpp"
#include "vizoz/driver/driver.hpp"

namespace vizoz_test {

namespace fs = std::filesystem;

struct Atom {
    double x, y, z;
    int type;
};

// t_l of atom type `type` at energy point `ken`, as the physics has it (the
// file holds its conjugate).
using TFunction = std::function<std::complex<double>(int ken, int type, int l)>;

struct DeckOptions {
    int lcore = 0;
    int mmax = 1;
    int iout = 0;
    float toll = 0.0f;
    float esp = 0.0f;
    int if1 = 0;
    int if2 = 0;
    float ene = 8979.0f;
    std::string experiment;  // record 10, written when if1 > 0 and if2 = 1
    std::string mesh = "0.5 8.0 0.05\n0.0\n";  // records 11 and 12
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vizoz_run_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // The two data files: `points` energies E = 1 + 0.5 ken Ry, `types` atom
    // types with l = 0..lmax, wave number sqrt(E) + 0.05i (1/bohr), and
    // cross-sections 2 (channel 1) and 3 (channel 2).
    static void write_files(int points, int types, int lmax, int lcore, const TFunction& tl) {
        std::ofstream phase("ph.dat"), cross("cs.dat");
        phase.precision(9);
        cross.precision(9);
        for (int ken = 1; ken <= points; ++ken) {
            const double e = 1.0 + 0.5 * ken;
            for (int t = 1; t <= types; ++t)
                for (int l = 0; l <= lmax; ++l) {
                    const auto v = tl(ken, t, l);
                    phase << e << ' ' << std::sqrt(e) << ' ' << -0.05 << ' ' << t << ' ' << l << ' ' << v.real() << ' '
                          << -v.imag() << '\n';
                }
            for (int c = 0; c < (lcore == 0 ? 1 : 2); ++c) cross << e << " 0 0 0 " << 2.0 + c << " 0.8 -0.3\n";
        }
    }

    static std::string deck(const std::vector<Atom>& atoms, const DeckOptions& o) {
        std::ostringstream d;
        d << "ph.dat\ncs.dat\nelt\n" << atoms.size() << '\n';
        for (const Atom& a : atoms) d << a.x << ' ' << a.y << ' ' << a.z << ' ' << a.type << '\n';
        d << o.lcore << '\n' << o.toll << ' ' << o.mmax << " 1e-7 150\n";
        d << o.iout << ' ' << o.if1 << ' ' << o.if2 << ' ' << o.ene << " 1.0\n" << o.esp << '\n';
        if (o.if1 > 0 && o.if2 == 1) d << o.experiment << '\n';
        d << o.mesh;
        return d.str();
    }

    struct Result {
        std::string out;    // standard output of the run
        int status = 0;     // 0 normal end, 1 fatal stop, 2 input error
        std::string error;  // the input error's diagnostic
    };

    // `threads`: worker threads of the energy loop (0: as the environment says).
    Result run(const std::string& text, int threads = 0) {
        std::istringstream in(text);
        std::ostringstream out;
        driver_ = std::make_unique<vizoz::Driver>(in, out);
        driver_->set_threads(threads);
        if (!disorder_.empty()) driver_->set_pair_disorder(disorder_);
        Result r;
        try {
            driver_->run();
        } catch (const textio::FatalStop& s) {
            r.status = s.status;
        } catch (const textio::InputError& e) {
            r.status = 2;
            r.error = e.what();
        }
        r.out = out.str();
        return r;
    }

    static std::string slurp(const std::string& name) {
        std::ifstream in(name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir_, previous_;
    std::unique_ptr<vizoz::Driver> driver_;
    std::vector<double> disorder_;  // the pairs' sigma^2 that run() gives the driver, when not empty
};

// Weak, l-dependent scattering, so that the continued fraction converges
// well within its 20 steps.
inline std::complex<double> weak_t(int ken, int type, int l) {
    const double d = std::max((0.25 - 0.05 * l) * (type == 1 ? 1.0 : 0.8) * (1.0 + 0.1 * ken), 0.01);
    return std::polar(std::sin(d), d);
}

}  // namespace vizoz_test
