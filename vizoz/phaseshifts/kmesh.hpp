// The uniform k mesh of the k-space plots and the interpolation of each
// final-state channel's signal onto it.
#pragma once

#include <ostream>
#include <span>

#include "textio/reader.hpp"
#include "vizoz/capacities.hpp"

namespace vizoz {


// Asks for the mesh (kmin, kmax, dk) and the shift de0 of the energy zero
// (two free-format records of `in`), converts the energies to wave numbers
// xk = sqrt(13.6 * (0.263 * (de0 + ener))) in 1/angstrom, keeps the mesh
// inside the range of the data, and fills kmesh, ifst (first of the `nord`
// data points that interpolate at each mesh point, 1-based) and chik = 0.
//
// Points whose shifted energy is negative have no real wave number: their xk
// is 0 and they take no part in the mesh. The usable points are those after
// the last such point (the leading points when the energies rise). With fewer
// than `nord` usable points, with dk not positive, or with kmin above kmax
// there is no mesh: a line says so, npk is 0 and the result is false. A mesh
// longer than the mesh arrays is cut to their length after the dimension
// message, with a line that says so.
//
// nen     number of data points (at most ener.size() and xk.size())
// npk     out: number of mesh points
// nord    number of points of each interpolation (4)
// kmesh, chik, ifst: mesh arrays, of the same length (NPI_)
// Returns true when a mesh was made (npk > 0).
bool interpmesh(float& kmin, float& kmax, float& dk, float& de0, int nen, std::span<const float> ener,
                std::span<float> xk, int& npk, int nord, std::span<float> kmesh, std::span<float> chik,
                std::span<int> ifst, textio::Reader& in, std::ostream& out);

// Rebuilds one channel on the mesh as amplitude times sine of phase, each
// interpolated through the `nord` data points from ifst(k), and adds it into
// chik: chich(k) = a * sin(p), chik(k) = chik(k) + chich(k), k = 1..npk.
// amp and pha are the channel's amplitude and unwrapped phase at the data
// points (same indexing as xk).
void interpchin(std::span<const float> xk, std::span<const float> amp, std::span<const float> pha, int nord,
                int npk, std::span<const float> kmesh, std::span<const int> ifst, std::span<float> chich,
                std::span<float> chik);

// Lagrange interpolation through the n points (x(i), y(i)): yp at xp, and
// its derivative dyp when `derivative` is set (dyp = 0 otherwise).
void minterp(std::span<const float> x, std::span<const float> y, int n, float xp, float& yp, float& dyp,
             bool derivative);

}  // namespace vizoz
