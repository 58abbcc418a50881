// Capacities used by the geometry, the special functions and the propagators
// (the program-wide ones live in vizoz/capacities.hpp).
#pragma once

#include "vizoz/capacities.hpp"

namespace vizoz {

constexpr int LLEG_ = 100;  // largest l that legendre computes

}  // namespace vizoz
