// Reading a finite cluster from an XYZ file: the first line the number of
// atoms, the second a comment, then one line `Symbol x y z` per atom with the
// Cartesian position in angstrom (blanks or tabs between the fields; the
// element symbol in any case). Blank lines after the last atom are allowed.
//
// Each atom is labelled with its element and its running number among the
// atoms of that element ("O1", "O2", ...), so that a caller can pick one.
//
// Refusals (textio::InputError, naming the file and the line and what was
// expected): a count that is not a whole number of at least 1, a line that is
// not `Symbol x y z`, an unknown element, a file with fewer or more atom lines
// than the count.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include "structure/crystal.hpp"

namespace structure {

// Reads the XYZ file at `path`.
AtomList read_xyz(const std::filesystem::path& path);

// Reads XYZ text from a stream; `name` names it in messages (e.g. "file 'a.xyz'").
AtomList parse_xyz(std::istream& in, const std::string& name);

}  // namespace structure
