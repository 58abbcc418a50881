#include <gtest/gtest.h>

#include <complex>

#include "vizoz/recursion/matrix_area.hpp"

namespace vizoz {
namespace {

TEST(MatrixArea, SmallAreaIsZeroAndColumnMajor) {
    MatrixArea m(4);
    EXPECT_EQ(m.capacity(), 4);
    for (int i = 1; i <= 4; ++i) {
        for (int k = 0; k <= 4; ++k) EXPECT_EQ(m.nzrow(i, k), 0);
        for (int q = 1; q <= 4; ++q) EXPECT_EQ(m.gt(i, q), std::complex<float>(0.0f, 0.0f));
    }
    m.nzrow(3, 2) = 7;
    m.gt(2, 3) = {1.5f, -2.0f};
    // nzrow(i, k) at (i-1) + k*cap; gt(p, q) at (p-1) + (q-1)*cap.
    EXPECT_EQ(m.nzrow_data()[2 + 2 * 4], 7);
    EXPECT_EQ(m.gt_data()[1 + 2 * 4], std::complex<float>(1.5f, -2.0f));
    const MatrixArea& c = m;
    EXPECT_EQ(c.nzrow(3, 2), 7);
    EXPECT_EQ(c.gt(2, 3), std::complex<float>(1.5f, -2.0f));
}

TEST(MatrixArea, FullCapacityAreaStartsZeroAtItsCorners) {
    // About 300 MB of address space; only the pages read here are touched.
    MatrixArea m;
    EXPECT_EQ(m.capacity(), NDM_);
    EXPECT_EQ(m.nzrow(NDM_, NDM_), 0);
    EXPECT_EQ(m.gt(NDM_, NDM_), std::complex<float>(0.0f, 0.0f));
    m.gt(NDM_, 1) = {1.0f, 0.0f};
    EXPECT_EQ(m.gt_data()[NDM_ - 1], std::complex<float>(1.0f, 0.0f));
}

TEST(MatrixArea, RejectsEmptyCapacity) { EXPECT_THROW(MatrixArea(0), std::invalid_argument); }

}  // namespace
}  // namespace vizoz
