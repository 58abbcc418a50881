// The core-hole lifetime as a convolution of the spectrum of the unoccupied
// states.
//
// The final state of an absorption lives as long as its core hole: the
// measured spectrum is the spectrum of the states above the Fermi level (a
// sharp occupation step) convolved with the Lorentzian of the core level's
// width,
//   mu(E) = integral_{E_F}^{inf} L(E - x) mu_u(x) dx,
//   L(u) = (w / 2 pi) / (u^2 + w^2 / 4)   (w the full width at half maximum).
// Multiplying a spectrum already broadened by w (complex energy E + i w/2)
// by the Lorentzian-broadened step instead is not the same near the edge: a
// resonance of the occupied states, below E_F, then fills the region below
// and at the edge through the step's slow tail (1/2 + atan(2 (E - E_F)/w)/pi
// still lets 16% through 5 eV below E_F for w = 5.4 eV), where the
// convolution lets through no occupied state at all.
//
// Units: energies and widths in eV (any one scale for both), the spectrum in
// any unit (the result has the same).
#pragma once

#include <span>
#include <vector>

namespace xanes {

// The convolution above on the increasing mesh `energy`, with mu_u the
// piecewise-linear interpolant of `mu` (unoccupied or not: only the part
// above `fermi` counts, starting from the interpolated value at `fermi`),
// held at its last value beyond the mesh; each linear piece is integrated in
// closed form, so the mesh need not resolve the Lorentzian. Width 0 gives mu
// itself above `fermi` and 0 below (1/2 of mu at `fermi` exactly). When
// `fermi` lies below the mesh the integral starts at its first point. The
// result is given at the points of `energy`. Requires energy.size() ==
// mu.size() >= 2 and width >= 0 (std::invalid_argument otherwise).
std::vector<double> convolve_unoccupied(std::span<const double> energy, std::span<const double> mu, double fermi,
                                        double width);

}  // namespace xanes
