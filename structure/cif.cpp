#include "structure/cif.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "textio/errors.hpp"

namespace structure {

namespace {

namespace cif = gemmi::cif;

[[noreturn]] void refuse(const std::string& source, int line, const std::string& what) {
    throw textio::InputError(source + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what);
}

int line_of(const cif::Column& col) { return col.item() ? col.item()->line_number : 0; }

// The element that starts a type symbol or a label ("Cu2+", "Fe1", "O3a"):
// two letters when they name an element, else one. 0 when neither does.
int element_of(const std::string& text) {
    std::size_t letters = 0;
    while (letters < text.size() && letters < 2 &&
           ((text[letters] >= 'A' && text[letters] <= 'Z') || (text[letters] >= 'a' && text[letters] <= 'z'))) {
        ++letters;
    }
    if (letters == 2) {
        if (const int z = atomic_number(std::string_view(text).substr(0, 2))) return z;
    }
    if (letters >= 1) return atomic_number(std::string_view(text).substr(0, 1));
    return 0;
}

// A space-group operation of gemmi (rotation and translation in 1/Op::DEN).
SymOp to_symop(const gemmi::Op& op, const std::string& source, int line, const std::string& text) {
    SymOp s;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            if (op.rot[i][j] % gemmi::Op::DEN != 0) {
                refuse(source, line, "the symmetry operation '" + text + "' has a rotation with fractional entries");
            }
            s.rot[i][j] = op.rot[i][j] / gemmi::Op::DEN;
        }
        s.tran[i] = op.tran[i] * kTranslationDenominator / gemmi::Op::DEN;
    }
    return s;
}

// The value of a single-valued tag: the string, its line; nullptr when absent.
const std::string* single_value(cif::Block& block, const std::string& tag, int& line) {
    cif::Column col = block.find_values(tag);
    if (!col || col.length() < 1) return nullptr;
    line = line_of(col);
    return &col.at(0);
}

Cell read_cell(cif::Block& block, const std::string& source) {
    static const char* const tags[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    double v[6] = {};
    std::string missing;
    for (int i = 0; i < 6; ++i) {
        int line = 0;
        const std::string* value = single_value(block, tags[i], line);
        if (!value || cif::is_null(*value)) {
            missing += (missing.empty() ? "" : ", ") + std::string(tags[i]);
            continue;
        }
        v[i] = cif::as_number(*value);
        if (!std::isfinite(v[i])) refuse(source, line, std::string(tags[i]) + " '" + *value + "' is not a number");
    }
    if (!missing.empty()) refuse(source, 0, "no cell: " + missing + " missing");
    Cell c;
    c.a = v[0];
    c.b = v[1];
    c.c = v[2];
    c.alpha = v[3];
    c.beta = v[4];
    c.gamma = v[5];
    return c;
}

std::vector<SymOp> read_operations(cif::Block& block, const Cell& cell, const std::string& source) {
    std::vector<SymOp> ops;
    for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
        cif::Column col = block.find_values(tag);
        if (!col) continue;
        const int line = line_of(col);
        for (const std::string& raw : col) {
            const std::string text = cif::as_string(raw);
            try {
                ops.push_back(to_symop(gemmi::parse_triplet(text), source, line, text));
            } catch (const textio::InputError&) {
                throw;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                refuse(source, line, "the symmetry operation '" + text + "' of " + tag + " does not read (" +
                                         e.what() + ")");
            }
        }
        return ops;
    }

    gemmi::GroupOps group;
    int line = 0;
    const std::string* hall = nullptr;
    for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"}) {
        hall = single_value(block, tag, line);
        if (hall && !cif::is_null(*hall)) break;
        hall = nullptr;
    }
    const std::string* hm = nullptr;
    for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"}) {
        if (hall) break;
        hm = single_value(block, tag, line);
        if (hm && !cif::is_null(*hm)) break;
        hm = nullptr;
    }
    if (hall) {
        const std::string symbol = cif::as_string(*hall);
        try {
            group = gemmi::symops_from_hall(symbol.c_str());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            refuse(source, line, "the Hall symbol '" + symbol + "' does not read (" + e.what() + ")");
        }
    } else if (hm) {
        const std::string symbol = cif::as_string(*hm);
        const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(symbol, cell.alpha, cell.gamma);
        if (!sg) refuse(source, line, "unknown space group '" + symbol + "'");
        group = sg->operations();
    } else {
        refuse(source, 0,
               "no symmetry: list the operations (_space_group_symop_operation_xyz or _symmetry_equiv_pos_as_xyz) "
               "or name the space group (_space_group_name_Hall or _space_group_name_H-M_alt)");
    }
    for (const gemmi::Op& op : group) ops.push_back(to_symop(op, source, line, op.triplet()));
    return ops;
}

std::vector<Site> read_sites(cif::Block& block, const std::string& source) {
    enum { kLabel, kSymbol, kX, kY, kZ, kOcc };
    cif::Table table =
        block.find("_atom_site_", {"label", "?type_symbol", "?fract_x", "?fract_y", "?fract_z", "?occupancy"});
    if (!table.ok()) refuse(source, 0, "the atom sites have no labels (_atom_site_label missing)");
    const int line = table.loop_item ? table.loop_item->line_number : line_of(block.find_values("_atom_site_label"));
    std::string missing;
    for (int k : {kX, kY, kZ}) {
        if (!table.has_column(k)) {
            missing += (missing.empty() ? "_atom_site_fract_" : ", _atom_site_fract_") + std::string(1, "xyz"[k - kX]);
        }
    }
    if (!missing.empty()) refuse(source, line, "no fractional positions of the atom sites: " + missing + " missing");

    std::vector<Site> sites;
    for (auto row : table) {
        Site s;
        s.label = cif::as_string(row[kLabel]);
        const std::string where = "atom site '" + s.label + "'";
        const std::string symbol = row.has2(kSymbol) ? cif::as_string(row[kSymbol]) : s.label;
        s.z = element_of(symbol);
        if (s.z == 0) {
            refuse(source, line, where + ": '" + symbol + "' names no element" +
                                     (row.has2(kSymbol) ? " (_atom_site_type_symbol)" : " (from the label)"));
        }
        s.element = element_symbol(s.z);
        for (int k : {kX, kY, kZ}) {
            const std::string& value = row[static_cast<std::size_t>(k)];
            const double x = cif::as_number(value);
            if (!std::isfinite(x)) {
                refuse(source, line, where + ": _atom_site_fract_" + std::string(1, "xyz"[k - kX]) + " '" + value +
                                         "' is not a number");
            }
            s.frac[static_cast<std::size_t>(k - kX)] = x;
        }
        if (row.has2(kOcc)) {
            s.occupancy = cif::as_number(row[kOcc]);
            if (!std::isfinite(s.occupancy)) {
                refuse(source, line, where + ": _atom_site_occupancy '" + row[kOcc] + "' is not a number");
            }
        }
        sites.push_back(std::move(s));
    }
    return sites;
}

}  // namespace

Crystal parse_cif(std::string_view text, const std::string& name, const CifOptions& options) {
    const std::string source = "file '" + name + "'";
    cif::Document doc;
    try {
        doc = cif::read_memory(text.data(), text.size(), name.c_str());
    } catch (const tao::pegtl::parse_error& e) {
        const int line = e.positions().empty() ? 0 : static_cast<int>(e.positions().front().line);
        refuse(source, line, std::string(e.message()) + " (the file does not read as CIF)");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // gemmi's checks of the document (a tag given twice, a tag without a
        // value) name the file and the line themselves.
        throw textio::InputError(source + " does not read as CIF: " + e.what());
    }

    std::vector<cif::Block*> with_sites;
    for (cif::Block& b : doc.blocks) {
        if (b.find_values("_atom_site_label") || b.find_values("_atom_site_fract_x")) with_sites.push_back(&b);
    }
    if (with_sites.empty()) refuse(source, 0, "no atom sites (no data block has _atom_site_label)");
    if (with_sites.size() > 1) {
        std::string names;
        for (const cif::Block* b : with_sites) names += (names.empty() ? "data_" : ", data_") + b->name;
        refuse(source, 0, "more than one structure (" + names + "); give a file with one");
    }
    cif::Block& block = *with_sites.front();
    const Cell cell = read_cell(block, source);
    std::vector<SymOp> ops = read_operations(block, cell, source);
    std::vector<Site> sites = read_sites(block, source);
    return Crystal(source, cell, std::move(ops), std::move(sites), options.occupancy);
}

Crystal read_cif(const std::filesystem::path& path, const CifOptions& options) {
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) throw textio::InputError("file '" + path.string() + "' cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw textio::InputError("file '" + path.string() + "' cannot be read");
    return parse_cif(text, path.string(), options);
}

}  // namespace structure
