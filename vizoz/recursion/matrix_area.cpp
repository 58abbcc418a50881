#include "vizoz/recursion/matrix_area.hpp"

#include <stdexcept>

namespace vizoz {

namespace {

int checked_capacity(int capacity) {
    if (capacity < 1) throw std::invalid_argument("MatrixArea: capacity must be at least 1");
    return capacity;
}

}  // namespace

MatrixArea::MatrixArea(int capacity)
    : cap_(checked_capacity(capacity)),
      dim_(cap_),
      nt_(padded(cap_) / TILE_),
      nz_(static_cast<std::size_t>(cap_) * (static_cast<std::size_t>(cap_) + 1)),
      gt_(static_cast<std::size_t>(nt_) * static_cast<std::size_t>(nt_) * TILE_FLOATS_) {}

void MatrixArea::set_dimension(int dim) {
    if (dim < 1 || dim > cap_) throw std::invalid_argument("MatrixArea: dimension outside 1..capacity");
    dim_ = dim;
    nt_ = padded(dim) / TILE_;
}

}  // namespace vizoz
