// The shared matrix area of the run: the row lists `nzrow` and the complex
// matrix `GT` whose diagonal elements of the inverse the continued-fraction
// solver computes.
//
// Both parts are stored row after row, with 1-based accessors:
//   nzrow(i, k), i = 1..dim, k = 0..dim, at (i-1)*(dim+1) + k
//     nzrow(i, 0)      number of non-zero entries of row i of GT
//     nzrow(i, 1..n)   their column indices, ascending
//   gt(p, q), p, q = 1..dim: real parts in one plane, imaginary parts in
//     another, each at (p-1)*ld + (q-1), ld = dim rounded up to 16.
// `dim` is the capacity until set_dimension() packs the rows for a smaller
// matrix, so that only the pages that matrix needs are ever touched; the
// contents are then undefined until rewritten.
// Rows by rows and separate planes let the solver stream the matrix once per
// recursion step for both of its products, in tiles of rows and columns.
//
// The storage is zero at construction. It comes from calloc, so a large area
// is only reserved address space until it is written: a small cluster that
// uses the top-left corner of GT never touches (nor commits) the rest.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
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

// A zero-filled block of `count` trivially copyable elements, its start on a
// 64-byte boundary (a cache line: rows of 16 floats never straddle two).
template <class T>
class ZeroedBlock {
public:
    static constexpr std::size_t align_ = 64;
    explicit ZeroedBlock(std::size_t count)
        : raw_(static_cast<unsigned char*>(std::calloc((count == 0 ? 1 : count) * sizeof(T) + align_, 1))) {
        if (!raw_) throw std::bad_alloc();
        const auto address = reinterpret_cast<std::uintptr_t>(raw_.get());
        data_ = reinterpret_cast<T*>(raw_.get() + (align_ - address % align_) % align_);
    }
    T* get() const noexcept { return data_; }

private:
    std::unique_ptr<unsigned char, FreeDeleter> raw_;
    T* data_ = nullptr;
};

}  // namespace detail

class MatrixArea {
public:
    using value_type = std::complex<float>;

    // Rows and columns are padded to a multiple of this for the solver,
    // whose widest tiles are 16 x 16.
    static constexpr int PAD_ = 16;
    static int padded(int n) noexcept { return (n + PAD_ - 1) / PAD_ * PAD_; }

    // `capacity` is the largest dimension of GT that the area can hold.
    explicit MatrixArea(int capacity = NDM_);

    int capacity() const noexcept { return cap_; }
    // Distance between two rows of a plane (a multiple of PAD_).
    std::size_t ld() const noexcept { return ld_; }
    // Largest dimension of the current layout.
    int dimension() const noexcept { return dim_; }
    // Packs the rows for matrices of up to `dim` rows (1..capacity).
    void set_dimension(int dim);

    int& nzrow(int i, int k) noexcept { return nz_.get()[nz_index(i, k)]; }
    int nzrow(int i, int k) const noexcept { return nz_.get()[nz_index(i, k)]; }
    // The list of row i: nzrow(i, 0) followed by the columns.
    const int* nzrow_list(int i) const noexcept { return nz_.get() + nz_index(i, 0); }

    value_type gt(int p, int q) const noexcept {
        const std::size_t x = gt_index(p, q);
        return {re_.get()[x], im_.get()[x]};
    }
    void set_gt(int p, int q, value_type v) noexcept {
        const std::size_t x = gt_index(p, q);
        re_.get()[x] = v.real();
        im_.get()[x] = v.imag();
    }

    // Raw planes (see the layout above), for tight loops.
    const float* re_data() const noexcept { return re_.get(); }
    const float* im_data() const noexcept { return im_.get(); }
    float* re_data() noexcept { return re_.get(); }
    float* im_data() noexcept { return im_.get(); }
    const int* nzrow_data() const noexcept { return nz_.get(); }
    int* nzrow_data() noexcept { return nz_.get(); }

private:
    std::size_t nz_index(int i, int k) const noexcept {
        return static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(dim_) + 1) + static_cast<std::size_t>(k);
    }
    std::size_t gt_index(int p, int q) const noexcept {
        return static_cast<std::size_t>(p - 1) * ld_ + static_cast<std::size_t>(q - 1);
    }

    int cap_;
    int dim_;
    std::size_t ld_;
    detail::ZeroedBlock<int> nz_;
    detail::ZeroedBlock<float> re_, im_;
};

}  // namespace vizoz
