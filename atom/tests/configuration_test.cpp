#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "atom/atom.hpp"
#include "textio/errors.hpp"

namespace {

std::string text(const atom::Configuration& c) {
    std::string s;
    for (const atom::Shell& sh : c.shells) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%g ", atom::level_name(sh.n, sh.l).c_str(), sh.occupation);
        s += buf;
    }
    return s;
}

TEST(Configuration, EveryGroundStateHoldsZElectrons) {
    for (int z = 1; z <= atom::max_z; ++z) {
        EXPECT_DOUBLE_EQ(atom::ground_state(z).electrons(), z) << "Z = " << z;
    }
    EXPECT_THROW(atom::ground_state(0), textio::InputError);
    EXPECT_THROW(atom::ground_state(93), textio::InputError);
}

TEST(Configuration, GroundStatesWithTheUsualExceptions) {
    struct Case { int z; const char* valence; };
    const Case cases[] = {
        {1, "1s1 "},
        {24, "1s2 2s2 2p6 3s2 3p6 3d5 4s1 "},
        {29, "1s2 2s2 2p6 3s2 3p6 3d10 4s1 "},
        {41, "4d4 5s1 "}, {42, "4d5 5s1 "}, {44, "4d7 5s1 "}, {45, "4d8 5s1 "},
        {46, "4p6 4d10 "}, {47, "4d10 5s1 "},
        {64, "4f7 5s2 5p6 5d1 6s2 "}, {78, "5d9 6s1 "}, {79, "5d10 6s1 "},
        {92, "5f3 6s2 6p6 6d1 7s2 "},
    };
    for (const Case& c : cases) {
        const std::string all = text(atom::ground_state(c.z));
        const std::string want = c.valence;
        EXPECT_EQ(all.substr(all.size() - std::min(all.size(), want.size())), want) << "Z = " << c.z;
    }
}

TEST(Configuration, ReadsCoresFractionsAndReplacements) {
    EXPECT_EQ(text(atom::parse_configuration("[Ne] 3s2 3p6 3d9.5, 4s0.5")),
              "1s2 2s2 2p6 3s2 3p6 3d9.5 4s0.5 ");
    EXPECT_EQ(text(atom::parse_configuration("1s2 2s1 2s2 2P3")), "1s2 2s2 2p3 ");
    EXPECT_DOUBLE_EQ(atom::parse_configuration("[Rn]").electrons(), 86.0);
}

TEST(Configuration, RefusesWhatDoesNotRead) {
    for (const char* bad : {"", "[Ar", "[Zz] 4s1", "3d", "3d11", "2d1", "4s-1", "4sx", "1q2",
                            "3dnan", "4s1e400"}) {
        EXPECT_THROW(atom::parse_configuration(bad), textio::InputError) << bad;
    }
}

TEST(Configuration, LevelsAndOccupationChanges) {
    const atom::Shell s = atom::parse_level("2p");
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.l, 1);
    for (const char* bad : {"2", "p", "2d", "2p1", "x"}) {
        EXPECT_THROW(atom::parse_level(bad), textio::InputError) << bad;
    }
    atom::Configuration cu = atom::ground_state(29);
    atom::change_occupation(cu, 1, 0, -1.0);  // core hole
    atom::change_occupation(cu, 4, 1, 0.5);   // a new level
    EXPECT_EQ(text(cu), "1s1 2s2 2p6 3s2 3p6 3d10 4s1 4p0.5 ");
    EXPECT_THROW(atom::change_occupation(cu, 1, 0, -2.0), textio::InputError);
    EXPECT_THROW(atom::change_occupation(cu, 3, 2, 1.0), textio::InputError);
    EXPECT_THROW(atom::change_occupation(cu, 2, 2, 1.0), textio::InputError);
}

}  // namespace
