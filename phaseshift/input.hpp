// The generator's input: the keyword file read into Settings, and the checks
// of the settings against the limits and, for overlapped atoms, the deck.
//
// One keyword per line, '#' starts a comment (README.md lists the keywords).
// Every keyword belongs to the model potential, to the overlapped atoms or to
// both; the table in input.cpp says which and how its values read.
#pragma once

#include <istream>
#include <string>

#include "phaseshift/settings.hpp"

namespace phaseshift {

// Reads the keyword file. Throws textio::InputError naming the line for an
// unknown keyword, a value that does not read, a value out of range or a
// keyword of the other kind of potential; `name` is used in the messages.
Settings read_settings(std::istream& in, const std::string& name);

// Checks the limits and fills the default atom types; for overlapped atoms
// reads the deck (relative to s.base) into s.cluster and takes lcore, the
// absorber's type and the file names from it. Throws textio::InputError.
void validate(Settings& s);

// The same, with the deck given as a stream (`name` names it in messages)
// instead of the file s.deck; for the model potential the deck is not read.
void validate(Settings& s, std::istream& deck, const std::string& name);

}  // namespace phaseshift
