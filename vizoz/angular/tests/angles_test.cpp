// Bond list, cluster frame and bond table.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "textio/errors.hpp"
#include "textio/writer.hpp"
#include "vizoz/angular/angles.hpp"
#include "vizoz/angular/capacities.hpp"

namespace {

// azflag starts as true so that a test expecting false shows that angles cleared it.
struct Result {
    std::vector<float> r, cth, phi;
    bool azflag = true;
    std::string printed;
};

// Runs angles with bond arrays of exactly the required size. The fill values -1 and -9 lie outside
// the valid ranges, so an entry left unwritten shows up in the checks.
Result run(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z) {
    Result res;
    const std::size_t nb = x.size() * (x.size() - 1) / 2;
    res.r.assign(nb, -1.0f);
    res.cth.assign(nb, -9.0f);
    res.phi.assign(nb, -9.0f);
    std::ostringstream out;
    vizoz::angles(static_cast<int>(x.size()), x, y, z, res.r, res.cth, res.phi, res.azflag, out);
    res.printed = out.str();
    return res;
}

// getline drops the line ends, and a final newline adds no empty entry, so the size of the result
// is the number of printed lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

constexpr float kPi = 3.14159274f;

// Atom 2 lies below atom 1 in z, yet the cosine is +1 because the frame follows the bond. The
// difference 2.25 and its square are exact in single precision, so equality can be tested.
TEST(Angles, TwoAtomsGiveOneBondAlongZ) {
    const Result res = run({0.5f, 0.5f}, {1.0f, 1.0f}, {0.0f, -2.25f});
    EXPECT_EQ(res.r[0], 2.25f);
    EXPECT_EQ(res.cth[0], 1.0f);
    EXPECT_EQ(res.phi[0], 0.0f);
    EXPECT_FALSE(res.azflag);
    EXPECT_EQ(res.printed,
              "  BOND    1   ATOMS   1   2   R=   2.25000   COS(FI)=   1.00000  THETA=   0.00000\n");
}

TEST(Angles, FrameAzimuthsAndBondOrder) {
    // z from atom 1 to atom 2; atom 3 on +x fixes the reference; atom 4 on
    // +y and atom 5 on -y lie at azimuths pi/2 and 3 pi/2.
    const Result res = run({0, 0, 1, 0, 0}, {0, 0, 0, 1, -1}, {0, 2, 0, 0, 0});
    const std::vector<std::string> printed = lines(res.printed);
    ASSERT_EQ(printed.size(), 10u);
    // Expected order in 1-based atom numbers: the first atom varies slowest and the second runs
    // upwards.
    const int pairs[10][2] = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}};
    for (int b = 0; b < 10; ++b) {
        char head[40];
        std::snprintf(head, sizeof head, "  BOND %4d   ATOMS%4d%4d", b + 1, pairs[b][0], pairs[b][1]);
        EXPECT_EQ(printed[static_cast<std::size_t>(b)].substr(0, std::string(head).size()), head);
    }
    EXPECT_EQ(printed[2], "  BOND    3   ATOMS   1   4   R=   1.00000   COS(FI)=   0.00000  THETA=   1.57080");
    EXPECT_EQ(printed[3], "  BOND    4   ATOMS   1   5   R=   1.00000   COS(FI)=   0.00000  THETA=   4.71239");
    // The step from atom 2 to atom 3 is (1, 0, -2), so the length is sqrt(5) and the cosine -2 /
    // sqrt(5) = -0.89443.
    EXPECT_EQ(printed[4], "  BOND    5   ATOMS   2   3   R=   2.23607   COS(FI)=  -0.89443  THETA=   0.00000");
    // The last three bonds do not touch the axis. Their steps in the x-y plane are (-1, 1), (-1,
    // -1) and (0, -2), which give 3 pi/4, 5 pi/4 and 3 pi/2.
    const float expect_phi[10] = {0, 0, kPi / 2, 3 * kPi / 2, 0, kPi / 2, 3 * kPi / 2, 3 * kPi / 4,
                                  5 * kPi / 4, 3 * kPi / 2};
    for (int b = 0; b < 10; ++b) EXPECT_NEAR(res.phi[static_cast<std::size_t>(b)], expect_phi[b], 2e-6f) << b + 1;
    EXPECT_NEAR(res.r[9], 2.0f, 1e-6f);  // atoms 4 and 5
    EXPECT_NEAR(res.cth[5], -2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_TRUE(res.azflag);
}

// With each bond along z, no reference is ever chosen, so the azimuths stay at exactly 0 and
// azflag stays false.
TEST(Angles, AtomsOnOneLineHaveNoReference) {
    const Result res = run({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1.5f, -2, 4});
    for (std::size_t b = 0; b < 6; ++b) {
        EXPECT_EQ(res.phi[b], 0.0f);
        EXPECT_EQ(std::fabs(res.cth[b]), 1.0f);
    }
    EXPECT_EQ(res.cth[1], -1.0f);  // atom 1 to atom 3 points down
    EXPECT_FALSE(res.azflag);
}

TEST(Angles, PlanarClusterHasAzimuthsZeroOrPi) {
    // Plane x-z contains atoms 1 and 2; atom 4 lies on the far side.
    const Result res = run({0, 0, 1, -2, 3}, {0, 0, 0, 0, 0}, {0, 1, 0.5f, 0.3f, -1});
    for (std::size_t b = 0; b < res.phi.size(); ++b)
        EXPECT_TRUE(res.phi[b] == 0.0f || std::fabs(res.phi[b] - kPi) < 1e-6f) << b + 1;
    // Atom 3 sets the reference towards +x and atom 4 lies at x = -2, so the cosine is -1 and acos
    // gives pi. The triple product is zero in a plane, so no reflection follows.
    EXPECT_NEAR(res.phi[2], kPi, 1e-6f);  // bond (1, 4)
    EXPECT_TRUE(res.azflag);
    // No bond here steps towards -x from its lower to its higher atom number, so none points away
    // from the reference.
    const Result flat = run({0, 0, 1, 3}, {0, 0, 0, 0}, {0, 1, 0.5f, -1});
    EXPECT_FALSE(flat.azflag);  // all on the same side: azimuth 0 only
}

// Fixes the convention for a bond along the axis once a reference exists: its perpendicular part
// is zero, acos(0) gives pi/2, and azflag is set although no other bond turns.
TEST(Angles, AxialBondAfterTheReferenceGetsAQuarterTurn) {
    // Bond (1, 3) sets the reference; bond (1, 4) runs along -z.
    const Result res = run({0, 0, 1, 0}, {0, 0, 0, 0}, {0, 1, 0, -3});
    EXPECT_EQ(res.cth[2], -1.0f);
    EXPECT_NEAR(res.phi[2], kPi / 2, 1e-6f);
    EXPECT_TRUE(res.azflag);
}

// Twelve atoms give 66 bonds, enough to pass the print limit while the arrays are still filled to
// the end.
TEST(Angles, OnlyTheFirstFiftyBondsArePrinted) {
    std::vector<float> x, y, z;
    for (int i = 0; i < 12; ++i) {
        x.push_back(std::cos(0.7f * static_cast<float>(i)) * static_cast<float>(i + 1));
        y.push_back(std::sin(0.9f * static_cast<float>(i)));
        z.push_back(0.37f * static_cast<float>(i * i));
    }
    const Result res = run(x, y, z);
    const auto printed = lines(res.printed);
    ASSERT_EQ(printed.size(), 50u);
    // Atoms 1 to 5 open 11 + 10 + 9 + 8 + 7 = 45 bonds, so bond 46 is (6, 7) and bond 50 is (6,
    // 11).
    EXPECT_EQ(printed.back().substr(0, 27), "  BOND   50   ATOMS   6  11");
    const float d = std::sqrt((x[10] - x[11]) * (x[10] - x[11]) + (y[10] - y[11]) * (y[10] - y[11]) +
                              (z[10] - z[11]) * (z[10] - z[11]));
    // Equality holds because d repeats the single-precision expression of pair_length with the
    // same operand order.
    EXPECT_EQ(res.r[65], d);  // bond 66 = (11, 12) is computed
    for (std::size_t b = 0; b < 66; ++b) {
        EXPECT_GE(res.phi[b], 0.0f);
        EXPECT_LT(res.phi[b], 2 * kPi);
        EXPECT_LE(std::fabs(res.cth[b]), 1.0f);
    }
}

TEST(Angles, CoincidentAtomsStopTheRunNamingThem) {
    // Covers the pair (1, 2), whose length would divide the z axis, and the later pair (3, 5). The
    // y values are all 0, so copying x and z makes the atoms coincide.
    for (int second : {1, 4}) {
        std::vector<float> x = {0, 1, 2, 3, 4}, y(5, 0.0f), z = {0, 0.5f, 1, 1.5f, 2};
        const int first = second == 1 ? 0 : 2;
        x[static_cast<std::size_t>(second)] = x[static_cast<std::size_t>(first)];
        z[static_cast<std::size_t>(second)] = z[static_cast<std::size_t>(first)];
        std::vector<float> r(10), cth(10), phi(10);
        bool flag = false;
        std::ostringstream out;
        // The stop reaches the test as a textio::FatalStop exception, so the text written before
        // it can still be read from the stream.
        EXPECT_THROW(vizoz::angles(5, x, y, z, r, cth, phi, flag, out), textio::FatalStop);
        const std::string msg = out.str();
        // Only the message, naming the two atoms.
        EXPECT_EQ(msg, textio::free_line({" *** ATOMS", first + 1, " AND", second + 1,
                                          " ARE AT THE SAME POSITION: NO BOND DIRECTION ***"}) +
                           "\n");
    }
}

// These values are repeated here by hand, so changing one of the constants means updating this
// test.
TEST(Angles, CapacitiesMatchTheDriver) {
    EXPECT_EQ(vizoz::NBD_, 4851);
    EXPECT_EQ(vizoz::NGG_, 441);
    EXPECT_EQ(vizoz::NYLM_, 1681);
}

}  // namespace
