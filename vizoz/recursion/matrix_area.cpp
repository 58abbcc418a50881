/*
 * Maps the storage of the matrix area once for the full capacity and lets a smaller matrix reuse
 * it: a new dimension changes only the numbers that the index functions work with.
 */
#include "vizoz/recursion/matrix_area.hpp"

#include <sys/mman.h>

#include <stdexcept>

namespace vizoz {

namespace {

// Runs in the initializer of cap_, the first member, so a bad capacity throws before a size is
// computed or memory mapped.
int checked_capacity(int capacity) {
    if (capacity < 1) throw std::invalid_argument("MatrixArea: capacity must be at least 1");
    return capacity;
}

}  // namespace

namespace detail {

MappedZeros::MappedZeros(std::size_t bytes) : bytes_(bytes) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = p;
    constexpr std::size_t huge = std::size_t{2} << 20;
    if (bytes_ >= huge) madvise(base_, bytes_, MADV_HUGEPAGE);  // a hint: refused, the pages are small
}

MappedZeros::~MappedZeros() { munmap(base_, bytes_); }

}  // namespace detail

MatrixArea::MatrixArea(int capacity)
    : cap_(checked_capacity(capacity)),
      dim_(cap_),
      nt_(padded(cap_) / TILE_),
      nz_(static_cast<std::size_t>(cap_) * (static_cast<std::size_t>(cap_) + 1)),
      gt_(static_cast<std::size_t>(nt_) * static_cast<std::size_t>(nt_) * TILE_FLOATS_) {}

// Moves no data: 35 rows give nt_ = 48 / 16 = 3, and the same indices then lead to other places.
void MatrixArea::set_dimension(int dim) {
    if (dim < 1 || dim > cap_) throw std::invalid_argument("MatrixArea: dimension outside 1..capacity");
    dim_ = dim;
    nt_ = padded(dim) / TILE_;
}

}  // namespace vizoz
