// Plot file of the k-weighted signal on the uniform k mesh.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace vizoz {

// Half-height of the plotted y range for the largest weighted value ymax:
// 20 from 10 up (10 itself included, so the largest value stays inside the
// frame), 10 from 5, 5 from 2, 2 from 1, 1 from 0.5, 0.5 from 0.2, 0.2 below.
float chi_scale(float ymax);

// npk      number of mesh points (at most kmesh.size() and chik.size())
// kmesh    mesh k values, 1/angstrom
// chik     signal on the mesh
// ESP      exponent of the k weighting (data lines are unweighted when ESP <= 0)
// outname  title (11 characters)
// out      the open "chi" file
void chiplot(int npk, std::span<const float> kmesh, std::span<const float> chik, float ESP, std::string_view outname,
             std::ostream& out);

}  // namespace vizoz
