// The energy loop against closed forms and against a dense inverse of the
// same matrix computed here in double precision.
#include "vizoz/driver/tests/run_fixture.hpp"

using cd = std::complex<double>;

using namespace vizoz_test;

namespace {

class EnergyLoop : public RunFixture {
protected:
    static std::string deck(const std::vector<Atom>& atoms, int lcore, int mmax, int iout = 0, float toll = 0.0f,
                            float esp = 0.0f) {
        DeckOptions o;
        o.lcore = lcore;
        o.mmax = mmax;
        o.iout = iout;
        o.toll = toll;
        o.esp = esp;
        return RunFixture::deck(atoms, o);
    }

    // Diagonal element (ist, ist) of the inverse of the driver's last matrix,
    // by Gauss-Jordan elimination with partial pivoting in double precision.
    cd dense_inverse_diagonal(int ist) const {
        const vizoz::MatrixArea& m = driver_->matrix();
        const int n = driver_->nmat();
        std::vector<cd> a(static_cast<std::size_t>(n * n)), b(static_cast<std::size_t>(n));
        auto at = [&](int i, int j) -> cd& { return a[static_cast<std::size_t>(i * n + j)]; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) at(i, j) = cd(m.gt(i + 1, j + 1));
        b[static_cast<std::size_t>(ist - 1)] = 1.0;
        for (int c = 0; c < n; ++c) {
            int p = c;
            for (int i = c + 1; i < n; ++i)
                if (std::abs(at(i, c)) > std::abs(at(p, c))) p = i;
            for (int j = 0; j < n; ++j) std::swap(at(c, j), at(p, j));
            std::swap(b[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(p)]);
            for (int i = 0; i < n; ++i) {
                if (i == c) continue;
                const cd f = at(i, c) / at(c, c);
                for (int j = c; j < n; ++j) at(i, j) -= f * at(c, j);
                b[static_cast<std::size_t>(i)] -= f * b[static_cast<std::size_t>(c)];
            }
        }
        // Solves G x = e_ist; x(ist) is the wanted element.
        return b[static_cast<std::size_t>(ist - 1)] / at(ist - 1, ist - 1);
    }

    // The channel signal built from dense inverse elements at energy point ken.
    double expected_chi(int ich, int ken, bool azflag) const {
        const vizoz::Deck& d = driver_->deck();
        const int lch = d.lcore == 0 ? 1 : (ich == 1 ? d.lcore - 1 : d.lcore + 1);
        cd sum = 0;
        for (int m0 = azflag ? -lch : 0; m0 <= lch; ++m0) {
            sum += (azflag || m0 == 0 ? 1.0 : 2.0) * dense_inverse_diagonal(lch * (lch + 1) + m0 + 1);
        }
        const vizoz::PhaseTables& t = driver_->tables();
        const cd q = (cd(t.sig0c(ken, ich)) / double(2 * lch + 1)) / cd(t.til(ken, lch, d.iph[0]));
        return ((sum - double(2 * lch + 1)) * q).imag();
    }
};

TEST_F(EnergyLoop, TwoAtomsWithPWavesAtTheAbsorberMatchTheClosedForm) {
    // Absorber p waves, neighbour s waves only: the p0 state along the bond
    // couples to the neighbour's s wave alone, so the (p0, p0) element of the
    // inverse is 1/(1 + G^2 t1 t0) with G = -sqrt(3) exp(i rho)/rho (1 + i/rho).
    const TFunction tl = [](int, int type, int l) -> std::complex<double> {
        if (type == 1) return l == 1 ? std::complex<double>(0.3, 0.4) : 0.0;
        return l == 0 ? std::complex<double>(0.2, -0.1) : 0.0;
    };
    write_files(1, 2, 1, 0, tl);
    const Result r = run(deck({{0, 0, 0, 1}, {0, 0, 2.5, 2}}, 0, 1));
    ASSERT_EQ(r.status, 0) << r.out;
    const vizoz::PhaseTables& t = driver_->tables();
    EXPECT_EQ(t.lmxe(1, 1), 1);
    EXPECT_EQ(t.lmxe(2, 1), 0);
    EXPECT_EQ(driver_->nmat(), 5);
    const cd k = cd(t.ckw[0]);
    const cd rho = k * double(2.5f / 0.529f);
    const cd i(0, 1);
    const cd g = -std::sqrt(3.0) * std::exp(i * rho) / rho * (1.0 + i / rho);
    const cd inv = 1.0 / (1.0 + g * g * cd(t.til(1, 1, 1)) * cd(t.til(1, 0, 2)));
    const cd q = (cd(t.sig0c(1, 1)) / 3.0) / cd(t.til(1, 1, 1));
    const double chi = ((inv + 2.0 - 3.0) * q).imag();  // m0 = 1 counts twice with element 1
    EXPECT_NEAR(driver_->chi(1, 1), chi, 2e-6 * (1 + std::abs(chi)));
    EXPECT_NE(r.out.find("OLNY THE L+1 CHANNEL EXISTS"), std::string::npos);
}

TEST_F(EnergyLoop, ThermalDisorderDampsEveryPairByItsOwnGaussian) {
    // The closed form above with each propagator times exp(-sigma2 k^2).
    const TFunction tl = [](int, int type, int l) -> std::complex<double> {
        if (type == 1) return l == 1 ? std::complex<double>(0.3, 0.4) : 0.0;
        return l == 0 ? std::complex<double>(0.2, -0.1) : 0.0;
    };
    write_files(1, 2, 1, 0, tl);
    const double s2 = 0.02;  // angstrom^2
    driver_.reset();
    {
        std::istringstream in(deck({{0, 0, 0, 1}, {0, 0, 2.5, 2}}, 0, 1));
        std::ostringstream out;
        vizoz::Driver d(in, out);
        d.set_pair_disorder({s2});
        d.run();
        const vizoz::PhaseTables& t = d.tables();
        const cd k = cd(t.ckw[0]);
        const cd rho = k * double(2.5f / 0.529f);
        const cd i(0, 1);
        const cd damping = std::exp(-s2 / (0.529 * 0.529) * k * k);
        const cd g = -std::sqrt(3.0) * std::exp(i * rho) / rho * (1.0 + i / rho) * damping;
        const cd inv = 1.0 / (1.0 + g * g * cd(t.til(1, 1, 1)) * cd(t.til(1, 0, 2)));
        const cd q = (cd(t.sig0c(1, 1)) / 3.0) / cd(t.til(1, 1, 1));
        const double chi = ((inv - 1.0) * q).imag();
        EXPECT_NEAR(d.chi(1, 1), chi, 2e-6 * (1 + std::abs(chi)));
        EXPECT_LT(std::abs(damping), 0.9);  // the damping is not negligible here
    }

    // Three atoms with s and p waves, each pair with its own disorder: every
    // entry of the matrix is the plain one times its pair's damping, at
    // every point; a table of the wrong size is refused.
    write_files(3, 2, 1, 0, weak_t);
    const std::string three = deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.1, 0.5, 0.4, 2}}, 0, 1);
    const Result r = run(three);
    ASSERT_EQ(r.status, 0) << r.out;
    constexpr int n = 12;  // 4 channels per atom
    ASSERT_EQ(driver_->nmat(), n);
    std::vector<cd> plain;
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) plain.push_back(cd(driver_->matrix().gt(a, b)));
    const std::vector<double> pairs = {0.004, 0.011, 0.027};  // 1-2, 1-3, 2-3
    std::istringstream in(three);
    std::ostringstream out;
    vizoz::Driver d(in, out);
    d.set_pair_disorder(pairs);
    d.run();
    ASSERT_EQ(d.nmat(), n);
    const cd k = cd(d.tables().ckw[2]);
    const int pair_of[3][3] = {{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}};
    for (int a = 1; a <= n; ++a) {
        for (int b = 1; b <= n; ++b) {
            const cd before = plain[static_cast<std::size_t>((a - 1) * n + (b - 1))];
            const cd after = cd(d.matrix().gt(a, b));
            const int p = pair_of[(a - 1) / 4][(b - 1) / 4];
            const cd expected = p < 0 ? before : before * std::exp(-pairs[p] / (0.529 * 0.529) * k * k);
            EXPECT_NEAR(std::abs(after - expected), 0.0, 1e-6 * std::abs(before)) << a << ", " << b;
        }
    }
    std::istringstream again(three);
    vizoz::Driver wrong(again, out);
    wrong.set_pair_disorder({0.01, 0.01});
    EXPECT_THROW(wrong.run(), std::invalid_argument);
}

TEST_F(EnergyLoop, SmallClustersAgreeWithADenseInverse) {
    struct Case {
        const char* name;
        std::vector<Atom> atoms;
        int lcore, mmax;
        bool azflag;
    };
    const Case cases[] = {
        {"collinear", {{0, 0, 0, 1}, {0, 0, 2.4, 2}, {0, 0, -2.6, 2}}, 0, 2, false},
        {"planar", {{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.1, 0, 0.3, 2}, {-1.9, 0, -1.2, 2}, {0.2, 0, -2.5, 1}}, 0, 1, true},
        {"general", {{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.2, 0.4, 0.3, 2}, {-0.7, 2.3, -0.2, 2}, {0.3, -1.1, -2.2, 2}, {1.5, 1.6, 1.4, 1}},
         1, 2, true},
        {"general L edge", {{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.2, 0.4, 0.3, 2}, {-0.7, 2.3, -0.2, 2}}, 1, 3, true},
    };
    for (const Case& c : cases) {
        write_files(1, 2, 3, c.lcore, weak_t);
        const Result r = run(deck(c.atoms, c.lcore, c.mmax));
        ASSERT_EQ(r.status, 0) << c.name << r.out;
        for (int ich = 1; ich <= driver_->channels(); ++ich) {
            const double want = expected_chi(ich, 1, c.azflag);
            EXPECT_NEAR(driver_->chi(ich, 1), want, 2e-5 * (1 + std::abs(want))) << c.name << " channel " << ich;
        }
        if (c.lcore > 0) {
            EXPECT_NE(r.out.find("BOTH THE L-1 AND L+1 CHANNELS EXIST"), std::string::npos);
            // With two channels the energy sweep runs twice: two time lines for point 1.
            std::size_t lines = 0;
            for (auto p = r.out.find(">>>>    1   Lm="); p != std::string::npos; p = r.out.find(">>>>    1   Lm=", p + 1)) ++lines;
            EXPECT_EQ(lines, 2u) << c.name;
        }
    }
}

TEST_F(EnergyLoop, RowListsFollowAShapeChange) {
    // Type 2's l = 3 wave switches on at the third point: the cut-offs and the
    // matrix grow there; the last point's signal still matches a dense inverse.
    const TFunction tl = [](int ken, int type, int l) -> std::complex<double> {
        if (type == 2 && l == 3 && ken < 3) return 0.0;
        return weak_t(ken, type, l);
    };
    write_files(3, 2, 3, 0, tl);
    const std::vector<Atom> atoms = {{0, 0, 0, 1}, {0, 0, 2.4, 2}, {2.2, 0.4, 0.3, 2}, {-0.7, 2.3, -0.2, 2}};
    const Result r = run(deck(atoms, 0, 1, 0, 1e-3f));
    ASSERT_EQ(r.status, 0) << r.out;
    const vizoz::PhaseTables& t = driver_->tables();
    EXPECT_EQ(t.lmxe(2, 2), 2);
    EXPECT_EQ(t.lmxe(2, 3), 3);
    EXPECT_EQ(driver_->nmat(), 4 * 10);  // ndim(3) = 10 with Mmax = 1
    const double want = expected_chi(1, 3, true);
    EXPECT_NEAR(driver_->chi(1, 3), want, 2e-5 * (1 + std::abs(want)));
    // The lists match the matrix: every non-zero entry is listed, in order.
    const vizoz::MatrixArea& m = driver_->matrix();
    for (int p = 1; p <= driver_->nmat(); ++p) {
        int listed = 0;
        for (int q = 1; q <= driver_->nmat(); ++q) {
            if (m.gt(p, q) != std::complex<float>(0, 0)) {
                ++listed;
                ASSERT_EQ(m.nzrow(p, listed), q);
            }
        }
        ASSERT_EQ(m.nzrow(p, 0), listed);
    }
}

TEST_F(EnergyLoop, DetailLinesAndTheChannelPlotFile) {
    write_files(2, 2, 2, 1, weak_t);
    const Result r = run(deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}}, 1, 3, 3, 0.0f, 2.0f));
    ASSERT_EQ(r.status, 0) << r.out;
    const char* lines[] = {
        "********************************************************************************\n"
        " >>> CALCULATING ENERGY POINT    1    E=     1.5000 (Ry)\n"
        "     MAXIMUM ANGULAR MOMENTA FOR THE ATOMS\n"
        "     PHASE   1   2\n"
        "     LMAX    2   2\n",
        ("     MATRIX DIMENSION =    18\n"
         "     L0   M0         INVERSE                            # OF ITER.    EST. ERROR\n"),
        "         A(  1) =     1.00000000    0.00000000     S=    1.00000000    0.00000000\n",
        "         B(  1) = ",
        "     0    0   ",
    };
    for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

    std::ifstream dat("elt_xan.dat");
    std::string text((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
    const std::string head =
        " SET FONT DUPLEX\n SET WINDOW X 2 12 Y 2. 8.5\n TITLE 3. 9.4 SIZE 2.5 \"elt_xan.dat\"\n"
        " TITLE 6. .7 SIZE 2.5 \"k (A)\"\n TITLE .5 4.5 SIZE 2.5 \"C\"\n CASE                  \"G\"\n"
        " SET SYMBOL 2P SIZE 0.8\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // Two channels of two points, each followed by its plot commands.
    std::istringstream rest(text.substr(head.size()));
    std::string line;
    std::vector<std::string> got;
    while (std::getline(rest, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 2u + 3u + 2u + 3u + 2u);
    EXPECT_EQ(got[2], " PLOT");
    EXPECT_EQ(got[3], " JOIN");
    EXPECT_EQ(got[4], " SET SYMBOL 3P SIZE 0.8");
    EXPECT_EQ(got[10], " PLOT");
    EXPECT_EQ(got[11], " JOIN");
    // A record holds k in 1/angstrom and k^ESP times the signal.
    const float k1 = std::sqrt(1.5f) / 0.529f;
    const float y1 = std::pow(k1, 2.0f) * driver_->chi(1, 1);
    std::istringstream record(got[0]);
    float k = 0, y = 0;
    record >> k >> y;
    EXPECT_FLOAT_EQ(k, k1);
    EXPECT_NEAR(y, y1, 1e-6f * (1 + std::abs(y1)));
}

TEST_F(EnergyLoop, RunsThatCannotComputeStopWithAMessage) {
    // The absorber's cut-off (2) is below the highest final-state l (3).
    write_files(1, 2, 2, 2, weak_t);
    Result r = run(deck({{0, 0, 0, 1}, {0, 0, 2.4, 2}}, 2, 3));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" *** ERROR: AT ENERGY POINT           1  THE CUT-OFF OF THE ABSORBING ATOM, L ="), std::string::npos) << r.out;

    // A first point whose matrix does not fit: no point is left.
    write_files(1, 1, 8, 0, [](int, int, int) { return std::complex<double>(0.2, 0.1); });
    std::vector<Atom> many;
    for (int i = 0; i < 80; ++i) many.push_back({1.5 * (i % 5), 1.5 * ((i / 5) % 4), 1.5 * (i / 20), 1});
    r = run(deck(many, 0, 8));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  *** WARNING  DIMENSION OF MATRIX GT IN PROGRAM \"VIZOZ\" IS NOT SUFFICIENT AT KEN=           1  ***\n"
                         "   *** INCREASE PARAMETER NDM_=        5000   TO        6480  AT LEAST ***\n"
                         "       \n   *** THE PRESENT CALCULATION WILL BE STOPPED AT KEN =           0\n"),
              std::string::npos)
        << r.out.substr(r.out.size() - 600);
    EXPECT_NE(r.out.find("NO ENERGY POINT IS LEFT"), std::string::npos);
}

}  // namespace
