// The start of a vizoz run: banner, input deck, data files and their checks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "textio/errors.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/tests/run_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class DriverStart : public vizoz_test::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Two atom types, l = 0..2, three energy points.
        std::ofstream phase("ph.dat");
        phase << "phase shifts\n";
        for (int k = 1; k <= 3; ++k)
            for (int t = 1; t <= 2; ++t)
                for (int l = 0; l <= 2; ++l) phase << 0.5 * k << " 1.0 0.05 " << t << ' ' << l << " 0.3 -0.2\n";
        std::ofstream cross("cs.dat");
        for (int k = 1; k <= 6; ++k) cross << 0.5 * k << " 0 0 0 1.5 1.0 0.0\n";
    }

    static std::string deck(const std::string& atoms = "2\n0 0 0 1\n0 0 2.2 2\n", const std::string& lcore = "0",
                            const std::string& settings = "0.001 1 1e-4 150", const std::string& common = "ab1") {
        return "ph.dat\ncs.dat\n" + common + "\n" + atoms + lcore + "\n" + settings + "\n0 1 0 8979.0 1.0\n2.0\n" +
               "2 8 0.05\n0.0\n";
    }
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(DriverStart, CompleteDeckPrintsEverySectionInOrder) {
    const Result r = run(deck());
    ASSERT_EQ(r.status, 0) << r.error << r.out;
    const char* in_order[] = {
        "   ***                 VIZOZ PROGRAM                  ***\n",
        "            Version  12.2023",
        "   ------------------------------------------------------ \n",
        "\n   PRESENT MAIN DIMENSION PARAMETERS:\n"
        "   -> number of atoms:                         99\n"
        "   -> number of energy points:                150\n"
        "   -> number different phase shifts:            6\n"
        "   -> Maximum angular momentum:                35\n"
        "   -> GT matrix dimension:                   5000\n\n",
        " > INPUT PHASE SHIFTS FILE NAME\n > INPUT CROSS-SECTION FILE NAME\n > COMMON (A3) STRING FOR OUTPUT FILES\n"
        "  NUMBER OF ATOMS IN THE STRUCTURE\n  CARTESIAN COORDINATES (A) AND PHASES FOR EACH ATOM\n"
        " > CORE STATE ANGULAR MOMENTUM \n > TOLL_lmax, Mmax and EPS (inversion), NEP\n"
        " > OUTPUT FLAGS: IOUT,IF1,IF2,ENE,FAC\n  ESPONENTE K**ESP DEL PLOT \n",
        "   \n   CORE STATE ANGULAR MOMENTUM            0\n         \n",
        "HA TROVATO RIGA DI COMMENTO IN FILE FASI\n",
        " ** PHASE SHIFTS READ FOR    2  ATOMS AND    3 ENERGY POINTS **\n",
        "   MAXIMUM L VALUE AMONG ALL ATOMS AND ENERGIES:    2\n\n",
        ("   \n   LMAX=           2          MMAX=           1         AND\n   EPS =   9.99999975E-05\n   \n"
         "  BOND    1   ATOMS   1   2   R="),
    };
    std::size_t at = 0;
    for (const char* part : in_order) {
        const auto found = r.out.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << r.out;
        at = found;
    }
}

TEST_F(DriverStart, CoordinatesAreStoredInBohrAndMaySpanLines) {
    std::istringstream in(deck("3\n0 0 0 1\n0.529\n0\n-1.058, 2 extra words\n0 0 0.529 1 9 9 9\n"));
    std::ostringstream out;
    vizoz::Driver driver(in, out);
    driver.run();
    const vizoz::Deck& d = driver.deck();
    EXPECT_EQ(d.x[1], 1.0f);
    EXPECT_EQ(d.z[1], -2.0f);
    EXPECT_EQ(d.iph[1], 2);
    EXPECT_EQ(d.z[2], 1.0f);
    EXPECT_EQ(d.iph[2], 1);
}

TEST_F(DriverStart, ProgramStopsWithItsMessage) {
    std::string atoms99 = "99\n";
    for (int i = 0; i < 99; ++i) atoms99 += std::to_string(i) + " 0 0 1\n";
    struct Case {
        std::string deck;
        const char* tail;
    };
    const Case cases[] = {
        {"missing.dat\ncs.dat\nab1\n", " *** ERROR PHASE SHIFT FILE NOT FOUND ***\n"},
        {"ph.dat\nmissing.dat\nab1\n", " *** ERROR CROSS-SECTION FILE NOT FOUND ***\n"},
        {"ph.dat\n.\nab1\n", " *** ERROR CROSS-SECTION FILE NOT FOUND ***\n"},  // a directory
        {deck("100\n"), " DIMENSION ERROR SET NAT_  =         100     AT LEAST\n"},
        {deck("1\n0 0 0 1\n"), " *** ERROR: A CLUSTER NEEDS AT LEAST 2 ATOMS, NAT =           1\n"},
        {deck(), " *** ERROR: THE COMMON STRING \"a/b\" MUST NOT CONTAIN A SLASH ***\n"},
        {deck("2\n0 0 0 1\n0 0 2.2 2\n", "-1"),
         " *** ERROR: THE CORE STATE ANGULAR MOMENTUM MUST NOT BE NEGATIVE, LCORE =          -1\n"},
        {deck("2\n0 0 0 1\n0 0 2.2 2\n", "1", "0.001 1 1e-4 150"),
         " *** ERROR: MMAX =           1  IS BELOW THE HIGHEST FINAL-STATE L =           2\n"},
        {deck("2\n0 0 0 1\n0 0 2.2 2\n", "0", "0.001 1 1e-4 0"), " *** ERROR: NEP MUST BE AT LEAST 1, NEP =           0\n"},
        {deck("2\n0 0 0 1\n0 0 2.2 3\n"), " *** ERROR: ATOM           2  HAS PHASE TYPE           3  OUTSIDE 1 ..           2\n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string text = cases[i].deck;
        if (i == 5) text = deck("2\n0 0 0 1\n0 0 2.2 2\n", "0", "0.001 1 1e-4 150", "a/b");
        const Result r = run(text);
        EXPECT_EQ(r.status, 1) << cases[i].tail << r.error;
        EXPECT_TRUE(ends_with(r.out, cases[i].tail)) << r.out;
    }
    // The missing phase-shift file stops the run before the common string is asked for.
    EXPECT_EQ(run(cases[0].deck).out.find("COMMON"), std::string::npos);
    // 99 atoms are accepted.
    const Result full = run(deck(atoms99));
    EXPECT_EQ(full.status, 0) << full.out;
}

TEST_F(DriverStart, ShortCommonStringIsPaddedWithBlanks) {
    std::istringstream in(deck("2\n0 0 0 1\n0 0 2.2 2\n", "0", "0.001 1 1e-4 150", "ab"));
    std::ostringstream out;
    vizoz::Driver driver(in, out);
    driver.run();
    EXPECT_EQ(driver.deck().common, "ab ");
}

TEST_F(DriverStart, NepShortensTheEnergyList) {
    const Result same = run(deck("2\n0 0 0 1\n0 0 2.2 2\n", "0", "0.001 1 1e-4 3"));
    EXPECT_EQ(same.out.find("REDUCED"), std::string::npos);
    std::istringstream in(deck("2\n0 0 0 1\n0 0 2.2 2\n", "0", "0.001 1 1e-4 2"));
    std::ostringstream out;
    vizoz::Driver driver(in, out);
    driver.run();
    EXPECT_EQ(driver.tables().nen, 2);
    EXPECT_NE(out.str().find(" NUMBER OF ENERGY POINTS REDUCED TO            2\n\n"), std::string::npos);
}

TEST_F(DriverStart, ValuesThatDoNotReadNameTheLineAndTheRecord) {
    const Result r = run("ph.dat\ncs.dat\nab1\n2.5\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.error.find("standard input, line 4"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("number of atoms"), std::string::npos) << r.error;
    const Result early = run("ph.dat\ncs.dat\nab1\n2\n0 0 0 1\n");
    EXPECT_EQ(early.status, 2);
    EXPECT_NE(early.error.find("ended"), std::string::npos) << early.error;
}

// The program itself: exit statuses and where the diagnostics go.
TEST_F(DriverStart, ExitStatusesOfTheProgram) {
    const std::string vizoz = std::string(XAS_BIN_DIR) + "/vizoz";
    struct Case {
        std::string deck;
        int status;
        bool stderr_empty;
    };
    const Case cases[] = {
        {deck(), 0, true},
        {"missing.dat\ncs.dat\n", 1, true},
        {"ph.dat\ncs.dat\nab1\nx\n", 2, false},
        {"ph.dat\n", 2, false},
    };
    for (const Case& c : cases) {
        std::ofstream("deck.in") << c.deck;
        const int raw = std::system((vizoz + " < deck.in > out.txt 2> err.txt").c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.deck;
        std::ifstream err("err.txt");
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.empty(), c.stderr_empty) << text;
        if (!c.stderr_empty) {
            EXPECT_EQ(text.rfind("vizoz: standard input", 0), 0u) << text;
        }
    }
}

}  // namespace
