// The shared matrix area of the run: the row lists `nzrow` and the complex
// matrix `GT` whose diagonal elements of the inverse the continued-fraction
// solver computes.
//
// Accessors are 1-based:
//   nzrow(i, k), i = 1..dim, k = 0..dim, at (i-1)*(dim+1) + k
//     nzrow(i, 0)      number of non-zero entries of row i of GT
//     nzrow(i, 1..n)   their column indices, ascending
//   gt(p, q), p, q = 1..dim.
// GT is kept in tiles of TILE_ x TILE_ entries (rows and columns padded to a
// multiple of TILE_): tile (I, J), 0-based, holds rows TILE_*I .. TILE_*I+15
// and the same columns, its real parts row by row, then its imaginary parts
// (2 KiB in all); the tiles follow each other row of tiles by row of tiles.
// So the solver streams the whole matrix as one sequential run of memory,
// and a pair block of the assembly lands in a few neighbouring tiles.
// `dim` is the capacity until set_dimension() packs the tiles for a smaller
// matrix, so that only the pages that matrix needs are ever touched; the
// contents are then undefined until rewritten.
//
// The storage is zero at construction. It is mapped memory, so a large area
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

// A zero-filled block of `count` trivially copyable elements, its start on a
// 64-byte boundary (a cache line: rows of a tile never straddle two). The
// memory is mapped, not filled: it is only reserved address space until it
// is written. Large blocks ask for huge pages, so that the first touch of a
// matrix costs one fault per 2 MiB rather than one per 4 KiB.
class MappedZeros {
public:
    explicit MappedZeros(std::size_t bytes);
    ~MappedZeros();
    MappedZeros(const MappedZeros&) = delete;
    MappedZeros& operator=(const MappedZeros&) = delete;
    void* get() const noexcept { return base_; }

private:
    void* base_ = nullptr;
    std::size_t bytes_ = 0;
};

template <class T>
class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t count) : map_((count == 0 ? 1 : count) * sizeof(T)) {}
    T* get() const noexcept { return static_cast<T*>(map_.get()); }

private:
    MappedZeros map_;
};

}  // namespace detail

class MatrixArea {
public:
    using value_type = std::complex<float>;

    // Side of a tile; rows and columns are padded to a multiple of it.
    static constexpr int TILE_ = 16;
    static constexpr int PAD_ = TILE_;
    // Floats of one plane of a tile, and of a whole tile.
    static constexpr std::size_t PLANE_ = TILE_ * TILE_;
    static constexpr std::size_t TILE_FLOATS_ = 2 * PLANE_;
    static int padded(int n) noexcept { return (n + PAD_ - 1) / PAD_ * PAD_; }

    // `capacity` is the largest dimension of GT that the area can hold.
    explicit MatrixArea(int capacity = NDM_);

    int capacity() const noexcept { return cap_; }
    // Largest dimension of the current layout.
    int dimension() const noexcept { return dim_; }
    // Tiles per row of tiles in the current layout.
    int tiles() const noexcept { return nt_; }
    // Packs the tiles for matrices of up to `dim` rows (1..capacity).
    void set_dimension(int dim);

    int& nzrow(int i, int k) noexcept { return nz_.get()[nz_index(i, k)]; }
    int nzrow(int i, int k) const noexcept { return nz_.get()[nz_index(i, k)]; }
    // The list of row i: nzrow(i, 0) followed by the columns.
    const int* nzrow_list(int i) const noexcept { return nz_.get() + nz_index(i, 0); }

    // Offset in data() of the real part of gt(p, q); the imaginary part is
    // PLANE_ further on, and gt(p, q+1) follows gt(p, q) while q is not a
    // multiple of TILE_.
    std::size_t offset(int p, int q) const noexcept {
        const auto r = static_cast<std::size_t>(p - 1), c = static_cast<std::size_t>(q - 1);
        constexpr auto t = static_cast<std::size_t>(TILE_);
        return ((r / t) * static_cast<std::size_t>(nt_) + c / t) * TILE_FLOATS_ + (r % t) * t + c % t;
    }
    value_type gt(int p, int q) const noexcept {
        const std::size_t x = offset(p, q);
        return {gt_.get()[x], gt_.get()[x + PLANE_]};
    }
    void set_gt(int p, int q, value_type v) noexcept {
        const std::size_t x = offset(p, q);
        gt_.get()[x] = v.real();
        gt_.get()[x + PLANE_] = v.imag();
    }

    // The tiles (see the layout above), for tight loops; tile (I, J) starts
    // at tile(I, J).
    const float* data() const noexcept { return gt_.get(); }
    float* data() noexcept { return gt_.get(); }
    const float* tile(int I, int J) const noexcept { return gt_.get() + tile_offset(I, J); }
    const int* nzrow_data() const noexcept { return nz_.get(); }
    int* nzrow_data() noexcept { return nz_.get(); }

private:
    std::size_t nz_index(int i, int k) const noexcept {
        return static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(dim_) + 1) + static_cast<std::size_t>(k);
    }
    std::size_t tile_offset(int I, int J) const noexcept {
        return (static_cast<std::size_t>(I) * static_cast<std::size_t>(nt_) + static_cast<std::size_t>(J)) *
               TILE_FLOATS_;
    }

    int cap_;
    int dim_;
    int nt_;
    detail::ZeroedBlock<int> nz_;
    detail::ZeroedBlock<float> gt_;
};

}  // namespace vizoz
