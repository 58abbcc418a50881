#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {
namespace {

TEST(MatrixArea, SmallAreaIsZeroAndTiled) {
    MatrixArea m(4);
    EXPECT_EQ(m.capacity(), 4);
    EXPECT_EQ(m.tiles(), 1);  // one 16 x 16 tile holds a 4 x 4 matrix
    for (int i = 1; i <= 4; ++i) {
        for (int k = 0; k <= 4; ++k) EXPECT_EQ(m.nzrow(i, k), 0);
        for (int q = 1; q <= 4; ++q) EXPECT_EQ(m.gt(i, q), std::complex<float>(0.0f, 0.0f));
    }
    m.nzrow(3, 2) = 7;
    m.set_gt(2, 3, {1.5f, -2.0f});
    // nzrow(i, k) at (i-1)*(cap+1) + k; gt(p, q) row by row in the tile, the
    // real parts first.
    EXPECT_EQ(m.nzrow_data()[2 * 5 + 2], 7);
    EXPECT_EQ(m.nzrow_list(3)[2], 7);
    EXPECT_EQ(m.data()[1 * 16 + 2], 1.5f);
    EXPECT_EQ(m.data()[256 + 1 * 16 + 2], -2.0f);
    // The tiles start on a cache line.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % 64, 0u);
    const MatrixArea& c = m;
    EXPECT_EQ(c.nzrow(3, 2), 7);
    EXPECT_EQ(c.gt(2, 3), std::complex<float>(1.5f, -2.0f));
    EXPECT_EQ(c.gt(3, 2), std::complex<float>(0.0f, 0.0f));
}

TEST(MatrixArea, TilesFollowRowOfTilesByRowOfTiles) {
    MatrixArea m(40);  // 3 x 3 tiles
    ASSERT_EQ(m.tiles(), 3);
    struct Case {
        int p, q;
        std::size_t offset;
    };
    const Case cases[] = {
        {1, 1, 0},                          // first entry of tile (0, 0)
        {1, 16, 15},                        // end of its first row
        {1, 17, 512},                       // tile (0, 1) starts after 2 x 256 floats
        {16, 16, 15 * 16 + 15},             // last entry of tile (0, 0)
        {17, 1, 3 * 512},                   // tile (1, 0) after the first row of tiles
        {40, 33, (2 * 3 + 2) * 512 + 7 * 16 + 0},  // tile (2, 2), row 7, column 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.offset(c.p, c.q), c.offset) << c.p << "," << c.q;
        EXPECT_EQ(m.tile(c.p / 16 - (c.p % 16 == 0), c.q / 16 - (c.q % 16 == 0)) - m.data(),
                  static_cast<std::ptrdiff_t>(c.offset / 512 * 512));
    }
    // Every entry has a place of its own, both planes included.
    std::vector<int> seen(static_cast<std::size_t>(3 * 3 * 512), 0);
    for (int p = 1; p <= 48; ++p)
        for (int q = 1; q <= 48; ++q) {
            ++seen[m.offset(p, q)];
            ++seen[m.offset(p, q) + MatrixArea::PLANE_];
        }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

TEST(MatrixArea, PaddedDimension) {
    EXPECT_EQ(MatrixArea::padded(1), 16);
    EXPECT_EQ(MatrixArea::padded(16), 16);
    EXPECT_EQ(MatrixArea::padded(17), 32);
    EXPECT_EQ(MatrixArea(NDM_).tiles() * 16, MatrixArea::padded(NDM_));
}

TEST(MatrixArea, FullCapacityAreaStartsZeroAtItsCorners) {
    // About 400 MB of address space; only the pages read here are touched.
    MatrixArea m;
    EXPECT_EQ(m.capacity(), NDM_);
    EXPECT_EQ(m.nzrow(NDM_, NDM_), 0);
    EXPECT_EQ(m.gt(NDM_, NDM_), std::complex<float>(0.0f, 0.0f));
    m.set_gt(NDM_, 1, {1.0f, 0.0f});
    EXPECT_EQ(m.gt(NDM_, 1), std::complex<float>(1.0f, 0.0f));
}

TEST(MatrixArea, SetDimensionPacksTheTiles) {
    MatrixArea m(40);
    EXPECT_EQ(m.dimension(), 40);
    m.set_dimension(20);
    EXPECT_EQ(m.dimension(), 20);
    EXPECT_EQ(m.tiles(), 2);
    m.set_gt(2, 18, {1.0f, 2.0f});
    m.nzrow(2, 1) = 3;
    EXPECT_EQ(m.data()[512 + 16 + 1], 1.0f);  // tile (0, 1) follows tile (0, 0)
    EXPECT_EQ(m.data()[512 + 256 + 16 + 1], 2.0f);
    EXPECT_EQ(m.nzrow_data()[21 + 1], 3);  // lists of dim + 1 entries
    EXPECT_THROW(m.set_dimension(41), std::invalid_argument);
    EXPECT_THROW(m.set_dimension(0), std::invalid_argument);
}

TEST(MatrixArea, RejectsEmptyCapacity) { EXPECT_THROW(MatrixArea(0), std::invalid_argument); }

}  // namespace
}  // namespace vizoz
