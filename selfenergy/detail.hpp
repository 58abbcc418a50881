// Internal helpers of the selfenergy library shared by its sources.
#pragma once

namespace selfenergy::detail {

// k_F r_s = (9 pi / 4)^(1/3).
inline constexpr double kf_times_rs = 1.9191582926775128;

// lda_vxc of the density with Wigner-Seitz radius rs (rs > 0).
double lda_vxc_rs(double rs);

}  // namespace selfenergy::detail
