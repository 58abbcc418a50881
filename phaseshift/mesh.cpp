#include "phaseshift/mesh.hpp"

#include <cmath>

namespace phaseshift {

double mesh_point(double first, double last, int i, int n, bool k_spacing) {
    const double f = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
    if (!k_spacing) return first + f * (last - first);
    const double kmin = std::sqrt(first);
    const double kmax = std::sqrt(last);
    return std::pow(kmin + f * (kmax - kmin), 2);
}

}  // namespace phaseshift
