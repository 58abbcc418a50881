// The two files the cluster program reads. Each starts with one comment line
// (text, not numbers) and holds records of seven free-format single-precision
// values; every complex value is written as its complex conjugate.
//   phase-shift file: E(Ry) Re(k) -Im(k) (1/bohr) type l Re(t) -Im(t)
//   cross-section file: E(Ry) Re(k) -Im(k) l sigma(Mbarn) Re(S) -Im(S),
//     S = exp(2 i delta_l) the channel factor; for overlapped atoms its
//     comment line records the Fermi level, "| E_F - V0 = 10.6531 eV |"
//     (eV, 4 decimals), where plot2txt --xdi finds it.
// Moduli below kSmallest are written as 0.
#pragma once

#include <ostream>

#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

void write_phase_file(std::ostream& out, const Settings& s, const Tables& t);
void write_xsec_file(std::ostream& out, const Settings& s, const Tables& t);

}  // namespace phaseshift
