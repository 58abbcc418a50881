#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vizoz/phaseshifts/piadj.hpp"

namespace vizoz {
namespace {

constexpr float pi = 3.1415927f;
const std::string warning = "  ****  WARNING IN SUBROUTINE \"PIADJ\" USE A FINER ENERGY MESH  **** \n";

TEST(Piadj, OnePointOrNoneChangesNothing) {
    for (int n : {0, 1}) {
        std::vector<float> x = {1.0f, 2.0f}, p = {50.0f, -50.0f};
        std::ostringstream out;
        piadj(n, x, p, 1.0f, out);
        EXPECT_EQ(p, (std::vector<float>{50.0f, -50.0f}));
        EXPECT_EQ(out.str(), "");
    }
}

// With slope 0 and p(1) = 0 the deviation at point 2 is -p(2) exactly.
TEST(Piadj, BandLimits) {
    struct Case {
        float d;
        int turns;
        bool warned;
    };
    for (const Case c : {Case{3.9f, 0, false}, Case{4.0f, 0, false}, Case{4.01f, 1, false}, Case{10.0f, 1, false},
                         Case{10.01f, 2, false}, Case{16.0f, 2, false}, Case{16.5f, 0, true},
                         Case{-4.0f, 0, false}, Case{-4.01f, -1, false}, Case{-10.0f, -1, false},
                         Case{-10.01f, -2, false}, Case{-16.0f, -2, false}, Case{-16.5f, 0, true}}) {
        std::vector<float> x = {1.0f, 1.5f}, p = {0.0f, -c.d};
        std::ostringstream out;
        piadj(2, x, p, 0.0f, out);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[1], -c.d + 2.0f * pi * static_cast<float>(c.turns)) << c.d;
        EXPECT_EQ(out.str(), c.warned ? warning : "") << c.d;
    }
}

TEST(Piadj, WrappedSlopeIsMadeContinuous) {
    // Phase rising with slope s = 3 over a step of 0.5, wrapped into
    // (-pi, pi] as an arc tangent would give it.
    const float s = 3.0f;
    std::vector<float> x, p, truth;
    for (int i = 0; i < 12; ++i) {
        const float xi = 2.0f + 0.5f * static_cast<float>(i);
        x.push_back(xi);
        const float t = s * xi - 6.5f;
        truth.push_back(t);
        p.push_back(std::atan2(std::sin(t), std::cos(t)));
    }
    std::ostringstream out;
    piadj(12, x, p, s, out);
    EXPECT_EQ(out.str(), "");
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The first point sets the branch: later points follow it with no jump.
        EXPECT_NEAR(p[i] - p[0], truth[i] - truth[0], 1e-4) << i;
    }
}

TEST(Piadj, SingleDropRaisesEveryLaterPoint) {
    std::vector<float> x = {1, 2, 3, 4, 5};
    std::vector<float> p = {1.0f, 2.0f, 3.0f - 2 * pi, 4.0f - 2 * pi, 5.0f - 2 * pi};
    std::ostringstream out;
    piadj(5, x, p, 1.0f, out);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], 1.0f + static_cast<float>(i), 1e-5) << i;
}

TEST(Piadj, DropOfTwoTurnsCorrectedInOneGo) {
    std::vector<float> x = {1, 2, 3};
    std::vector<float> p = {1.0f, 2.0f - 4 * pi, 3.0f - 4 * pi};  // deviation 4 pi = 12.57
    std::ostringstream out;
    piadj(3, x, p, 1.0f, out);
    EXPECT_NEAR(p[1], 2.0f, 1e-5);
    EXPECT_NEAR(p[2], 3.0f, 1e-5);
    EXPECT_EQ(out.str(), "");
}

TEST(Piadj, WarningKeepsEarlierTurns) {
    // Point 2 gains a turn (d = 5); point 3 deviates by 16.5 from its
    // continuation: warning, no new turn, the earlier one still applied.
    std::vector<float> x = {0, 1, 2, 3};
    std::vector<float> p = {0.0f, -5.0f, -21.5f, -21.5f};
    std::ostringstream out;
    piadj(4, x, p, 0.0f, out);
    EXPECT_EQ(p[1], -5.0f + 2.0f * pi);
    EXPECT_EQ(p[2], -21.5f + 2.0f * pi);
    EXPECT_EQ(out.str(), warning);
    // Point 4 repeats point 3: a deviation of 0 from the adjusted point 3.
    EXPECT_EQ(p[3], -21.5f + 2.0f * pi);
}

}  // namespace
}  // namespace vizoz
