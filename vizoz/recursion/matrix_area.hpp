// The shared matrix area of the run: the row lists `nzrow` and the complex
// matrix `GT` whose diagonal elements of the inverse the continued-fraction
// solver computes.
//
// Both parts are column-major with 1-based accessors:
//   nzrow(i, k), i = 1..cap, k = 0..cap, at (i-1) + k*cap
//     nzrow(i, 0)      number of non-zero entries of row i of GT
//     nzrow(i, 1..n)   their column indices, ascending
//   gt(p, q), p, q = 1..cap, at (p-1) + (q-1)*cap
//
// The storage is zero at construction. It comes from calloc, so a large area
// is only reserved address space until it is written: a small cluster that
// uses the top-left corner of GT never touches (nor commits) the rest.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "vizoz/capacities.hpp"

namespace vizoz {

// NDM_, the largest dimension of GT, comes from vizoz/capacities.hpp.

namespace detail {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A zero-filled block of `count` trivially copyable elements.
template <class T>
class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t count)
        : data_(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)))) {
        if (!data_) throw std::bad_alloc();
    }
    T* get() const noexcept { return data_.get(); }

private:
    std::unique_ptr<T, FreeDeleter> data_;
};

}  // namespace detail

class MatrixArea {
public:
    using value_type = std::complex<float>;

    // `capacity` is the largest dimension of GT that the area can hold.
    explicit MatrixArea(int capacity = NDM_);

    int capacity() const noexcept { return cap_; }

    int& nzrow(int i, int k) noexcept { return nz_.get()[nz_index(i, k)]; }
    int nzrow(int i, int k) const noexcept { return nz_.get()[nz_index(i, k)]; }

    value_type& gt(int p, int q) noexcept { return gt_.get()[gt_index(p, q)]; }
    const value_type& gt(int p, int q) const noexcept { return gt_.get()[gt_index(p, q)]; }

    // Raw column-major storage (see the layout above), for tight loops.
    const int* nzrow_data() const noexcept { return nz_.get(); }
    int* nzrow_data() noexcept { return nz_.get(); }
    const value_type* gt_data() const noexcept { return gt_.get(); }
    value_type* gt_data() noexcept { return gt_.get(); }

private:
    std::size_t nz_index(int i, int k) const noexcept {
        return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(k) * static_cast<std::size_t>(cap_);
    }
    std::size_t gt_index(int p, int q) const noexcept {
        return static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(q - 1) * static_cast<std::size_t>(cap_);
    }

    int cap_;
    detail::ZeroedBlock<int> nz_;
    detail::ZeroedBlock<value_type> gt_;
};

}  // namespace vizoz
