// Physical constants and unit conversions of the physics rooms.
//
// pi comes from std::numbers. The CODATA values are those the programs use,
// each with its source; where a formula uses a value rounded to fewer digits
// than the recommended one, the constant holds the rounded value (the files
// made so far were computed with it) and says so.
//
// The cluster program has conversions of its own (0.529 angstrom per bohr,
// 13.6058 eV per rydberg): it reads its deck in angstrom and its data files
// in rydberg with them. The generator and the muffin-tin cluster convert
// with the same numbers so that their files and the cluster program agree;
// they live in namespace `cluster`, apart from the CODATA values.
#pragma once

#include <numbers>

namespace numerics {

inline constexpr double pi = std::numbers::pi;

// CODATA 2014 recommended values: P. J. Mohr, D. B. Newell and B. N. Taylor,
// Rev. Mod. Phys. 88, 035009 (2016).
namespace codata {

inline constexpr double hartree_ev = 27.21138602;       // eV per hartree
inline constexpr double bohr_angstrom = 0.52917721067;  // angstrom per bohr
// The fine-structure constant alpha with 1/alpha = 137.035999 (CODATA 2014:
// 137.035999139), as the dipole cross-section uses it.
inline constexpr double fine_structure = 1.0 / 137.035999;
// a0^2 in Mbarn (1 Mbarn = 1e-22 m^2), from a0 = 0.52917721067e-10 m, to
// the seven decimals the dipole cross-section uses.
inline constexpr double bohr_squared_mbarn = 28.0028520;
inline constexpr double boltzmann_ev = 8.6173303e-5;  // eV per kelvin

}  // namespace codata

// The speed of light in atomic units (= 1/alpha) of CODATA 1986: E. R. Cohen
// and B. N. Taylor, Rev. Mod. Phys. 59, 1121 (1987). It is the value of the
// local-density reference atoms (S. Kotochigova, Z. H. Levine, E. L. Shirley,
// M. D. Stiles and C. W. Clark, Phys. Rev. A 55, 191 (1997)) that the free
// atom reproduces, so the atom uses it rather than a later one.
inline constexpr double speed_of_light_au = 137.0359895;

// The Thomas-Fermi screening length of the atom Z is this over Z^(1/3), in
// bohr: (1/2) (3 pi / 4)^(2/3) = 0.8853 to the four digits used.
inline constexpr double thomas_fermi_length = 0.8853;

// The cluster program's own conversions.
namespace cluster {

inline constexpr double bohr_angstrom = 0.529;  // angstrom per bohr
inline constexpr double rydberg_ev = 13.6058;   // eV per rydberg
// eV per hartree: twice the rydberg's, exactly (27.2116).
inline constexpr double hartree_ev = 2.0 * rydberg_ev;

}  // namespace cluster

}  // namespace numerics
