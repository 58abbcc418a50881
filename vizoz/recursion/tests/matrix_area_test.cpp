#include <gtest/gtest.h>

#include <complex>
#include <cstdint>

#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {
namespace {

TEST(MatrixArea, SmallAreaIsZeroAndRowMajorInTwoPlanes) {
    MatrixArea m(4);
    EXPECT_EQ(m.capacity(), 4);
    EXPECT_EQ(m.ld(), 16u);  // rows padded to a multiple of 16
    for (int i = 1; i <= 4; ++i) {
        for (int k = 0; k <= 4; ++k) EXPECT_EQ(m.nzrow(i, k), 0);
        for (int q = 1; q <= 4; ++q) EXPECT_EQ(m.gt(i, q), std::complex<float>(0.0f, 0.0f));
    }
    m.nzrow(3, 2) = 7;
    m.set_gt(2, 3, {1.5f, -2.0f});
    // nzrow(i, k) at (i-1)*(cap+1) + k; gt(p, q) at (p-1)*ld + (q-1) in each plane.
    EXPECT_EQ(m.nzrow_data()[2 * 5 + 2], 7);
    EXPECT_EQ(m.nzrow_list(3)[2], 7);
    EXPECT_EQ(m.re_data()[1 * 16 + 2], 1.5f);
    EXPECT_EQ(m.im_data()[1 * 16 + 2], -2.0f);
    // Each plane starts on a cache line.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.re_data()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.im_data()) % 64, 0u);
    const MatrixArea& c = m;
    EXPECT_EQ(c.nzrow(3, 2), 7);
    EXPECT_EQ(c.gt(2, 3), std::complex<float>(1.5f, -2.0f));
    EXPECT_EQ(c.gt(3, 2), std::complex<float>(0.0f, 0.0f));
}

TEST(MatrixArea, PaddedDimension) {
    EXPECT_EQ(MatrixArea::padded(1), 16);
    EXPECT_EQ(MatrixArea::padded(16), 16);
    EXPECT_EQ(MatrixArea::padded(17), 32);
    EXPECT_EQ(MatrixArea(NDM_).ld(), static_cast<std::size_t>(MatrixArea::padded(NDM_)));
}

TEST(MatrixArea, FullCapacityAreaStartsZeroAtItsCorners) {
    // About 300 MB of address space; only the pages read here are touched.
    MatrixArea m;
    EXPECT_EQ(m.capacity(), NDM_);
    EXPECT_EQ(m.nzrow(NDM_, NDM_), 0);
    EXPECT_EQ(m.gt(NDM_, NDM_), std::complex<float>(0.0f, 0.0f));
    m.set_gt(NDM_, 1, {1.0f, 0.0f});
    EXPECT_EQ(m.re_data()[static_cast<std::size_t>(NDM_ - 1) * m.ld()], 1.0f);
}

TEST(MatrixArea, SetDimensionPacksTheRows) {
    MatrixArea m(40);
    EXPECT_EQ(m.dimension(), 40);
    m.set_dimension(10);
    EXPECT_EQ(m.dimension(), 10);
    EXPECT_EQ(m.ld(), 16u);
    m.set_gt(2, 3, {1.0f, 2.0f});
    m.nzrow(2, 1) = 3;
    EXPECT_EQ(m.re_data()[16 + 2], 1.0f);
    EXPECT_EQ(m.im_data()[16 + 2], 2.0f);
    EXPECT_EQ(m.nzrow_data()[11 + 1], 3);  // lists of dim + 1 entries
    EXPECT_THROW(m.set_dimension(41), std::invalid_argument);
    EXPECT_THROW(m.set_dimension(0), std::invalid_argument);
}

TEST(MatrixArea, RejectsEmptyCapacity) { EXPECT_THROW(MatrixArea(0), std::invalid_argument); }

}  // namespace
}  // namespace vizoz
