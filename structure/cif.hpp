// Reading a crystal from a CIF (Crystallographic Information File) into the
// model of crystal.hpp.
//
// Read: the cell (_cell_length_a/b/c in angstrom, _cell_angle_alpha/beta/gamma
// in degrees; standard uncertainties in parentheses are dropped); the
// space-group operations as listed (_space_group_symop_operation_xyz or
// _symmetry_equiv_pos_as_xyz), or, when none are listed, those of the Hall
// symbol (_space_group_name_Hall, _symmetry_space_group_name_Hall) or else of
// the Hermann-Mauguin symbol (_space_group_name_H-M_alt,
// _symmetry_space_group_name_H-M); the atom sites (_atom_site_label,
// _atom_site_type_symbol or else the element that starts the label,
// _atom_site_fract_x/y/z, _atom_site_occupancy, 1 when absent). The file must
// hold one data block with atom sites.
//
// Refusals: textio::InputError for a file that cannot be read or does not
// parse as CIF (the message names the file and the line), and for a missing
// or unreadable cell, symmetry or site value (naming what is missing);
// and textio::InputError too for partly occupied or shared positions without
// Occupancy::majority (naming the file, the site labels and what to do), and
// for sites closer than 0.5 angstrom.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "structure/crystal.hpp"

namespace structure {

struct CifOptions {
    Occupancy occupancy = Occupancy::whole_only;
};

// Reads the CIF file at `path`.
Crystal read_cif(const std::filesystem::path& path, const CifOptions& options = {});

// Reads CIF text; `name` is the file name its messages give.
Crystal parse_cif(std::string_view text, const std::string& name, const CifOptions& options = {});

}  // namespace structure
