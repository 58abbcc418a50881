/*
 * Reads the keyword input, completes and checks it, computes tables of scattering amplitudes and
 * cross-sections, and writes them as two files and a summary. The order is read_settings,
 * validate, compute, then the writers and report: validate fills in settings that were left out,
 * and compute relies on the ranges checked there. The model potential is worked out here point by
 * point, while overlapped atoms go to compute_overlapped; both yield the same Tables for the
 * writers. Refused input leaves as textio::InputError.
 */
#include "tools/modelphase/model.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string_view>

#include "textio/errors.hpp"
#include "tools/modelphase/overlapped.hpp"
#include "textio/reader.hpp"
#include "textio/writer.hpp"

namespace modelphase {

namespace {

[[noreturn]] void bad(const std::string& where, const std::string& what) {
    throw textio::InputError(where + ": " + what);
}

// Without a '#', find gives npos and substr keeps the whole line. A blank or comment line yields
// an empty list, which read_settings skips.
std::vector<std::string> tokens_of(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    std::istringstream is(text);
    std::vector<std::string> out;
    std::string tok;
    while (is >> tok) {
        out.push_back(tok);
    }
    return out;
}

double real_value(const std::vector<std::string>& tok, std::size_t i, const std::string& where,
                  const char* what) {
    double v = 0.0;
    if (i >= tok.size() || !textio::parse_real(tok[i], v)) {
        bad(where, std::string("expected ") + what);
    }
    return v;
}

int int_value(const std::vector<std::string>& tok, std::size_t i, const std::string& where,
              const char* what) {
    int v = 0;
    if (i >= tok.size() || !textio::parse_int(tok[i], v)) {
        bad(where, std::string("expected ") + what + " (an integer)");
    }
    return v;
}

// n counts the tokens the line may have, keyword included, so tok[n] is the first surplus one: for
// 'lmax 8 9' and n = 2 the message names '9'.
void no_more(const std::vector<std::string>& tok, std::size_t n, const std::string& where) {
    if (tok.size() > n) {
        bad(where, "unexpected '" + tok[n] + "'");
    }
}

// Tokens 0 and 1 are 'type' and its number, so the settings start at 2, and each branch advances i
// by the tokens it used. A repeated setting overrides the earlier one, and the later of 'coulomb'
// and 'well' decides the kind.
AtomType read_type(const std::vector<std::string>& tok, const std::string& where, bool& model_only) {
    AtomType t;
    std::size_t i = 2;
    while (i < tok.size()) {
        const std::string& key = tok[i];
        model_only = model_only || key != "z";
        if (key == "z") {
            t.z = real_value(tok, i + 1, where, "atomic number after 'z'");
            i += 2;
        } else if (key == "rmt") {
            t.rmt = real_value(tok, i + 1, where, "muffin-tin radius (angstrom) after 'rmt'");
            i += 2;
        } else if (key == "coulomb") {
            t.kind = Potential::Kind::coulomb;
            i += 1;
        } else if (key == "screen") {
            t.screen = real_value(tok, i + 1, where, "screening-length factor after 'screen'");
            i += 2;
        } else if (key == "well") {
            t.kind = Potential::Kind::well;
            t.depth = real_value(tok, i + 1, where, "well depth (Ry) after 'well'");
            i += 2;
        } else if (key == "corehole") {
            t.corehole = true;
            i += 1;
        } else {
            bad(where, "unknown type setting '" + key + "'");
        }
    }
    return t;
}

}  // namespace

// Converts the radius from angstrom to bohr and models a core hole by raising Z by one, so z = 29
// scatters as 30. The screening length follows the raised Z; for Z = 0 it is set to 1 without
// calling thomas_fermi_length.
Potential AtomType::potential() const {
    Potential p;
    p.kind = kind;
    p.z = z + (corehole ? 1.0 : 0.0);
    p.screening = p.z > 0.0 ? screen * thomas_fermi_length(p.z) : 1.0;
    p.depth = depth;
    p.rmt = rmt / kBohr;
    return p;
}

namespace {

// A level name such as 1s or 2p.
bool parse_level(const std::string& text, int& n, int& l) {
    // The position in this string is l. 2p gives n = 2 and l = 1 and passes l < n; 1p is refused,
    // though n and l are overwritten even then.
    static const std::string letters = "spdf";
    if (text.size() != 2 || text[0] < '1' || text[0] > '9') return false;
    const auto pos = letters.find(text[1]);
    if (pos == std::string::npos) return false;
    n = text[0] - '0';
    l = static_cast<int>(pos);
    return l < n;
}

}  // namespace

// Stops at the first refusal. A repeated keyword overrides the earlier value, except that a type
// number may not recur and named core levels must agree. Checks that depend on the kind of
// potential wait until the loop ends, since 'potential' may stand on any line.
Settings read_settings(std::istream& in, const std::string& name) {
    Settings s;
    s.input_name = name;
    std::vector<std::pair<int, AtomType>> types;
    std::map<std::string, int> seen;  // keyword -> its (last) line
    int model_type_line = 0;          // a type line with settings of the model potential
    int core_l = -1, core_line = 0;   // l of a level given by `hole` or `core`
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        const std::string where = name + ", line " + std::to_string(lineno);
        const auto tok = tokens_of(line);
        if (tok.empty()) {
            continue;
        }
        const std::string& key = tok[0];
        seen[key] = lineno;
        if (key == "potential") {
            if (tok.size() < 2 || (tok[1] != "overlapped" && tok[1] != "model")) {
                bad(where, "expected 'overlapped' or 'model' after 'potential'");
            }
            no_more(tok, 2, where);
            s.potential = tok[1] == "overlapped" ? Settings::Kind::overlapped : Settings::Kind::model;
        } else if (key == "deck") {
            if (tok.size() < 2) bad(where, "expected the deck's file name after 'deck'");
            no_more(tok, 2, where);
            s.deck = tok[1];
        } else if (key == "hole" || key == "core") {
            if (tok.size() < 2) bad(where, "expected a level such as 1s or 2p after '" + key + "'");
            no_more(tok, 2, where);
            int n = 0, l = 0;
            // 'z+1' and 'none' are choices of 'hole' alone; after 'core' they reach the error
            // below. They leave the core level untouched, so 'core 2p' can name it beside 'hole
            // z+1'.
            if (key == "hole" && tok[1] == "z+1") {
                s.hole = Settings::Hole::z_plus_1;
            } else if (key == "hole" && tok[1] == "none") {
                s.hole = Settings::Hole::none;
            } else if (parse_level(tok[1], n, l)) {
                // A core_n above 0 means that either keyword already gave a level: 'hole 1s'
                // followed by 'core 1s' passes, by 'core 2p' it is refused.
                if (s.core_n > 0 && (s.core_n != n || core_l != l)) {
                    bad(where, "the core level " + tok[1] + " differs from the one given before");
                }
                if (key == "hole") s.hole = Settings::Hole::level;
                s.core_n = n;
                core_l = l;
                core_line = lineno;
            } else {
                bad(where, key == "hole" ? "expected a level such as 1s or 2p, 'z+1' or 'none' after 'hole'"
                                         : "expected a level such as 1s or 2p after 'core'");
            }
        } else if (key == "xc") {
            if (tok.size() < 2 || (tok[1] != "hl" && tok[1] != "dh" && tok[1] != "lda")) {
                bad(where, "expected 'hl', 'dh' or 'lda' after 'xc'");
            }
            no_more(tok, 2, where);
            s.xc = tok[1] == "hl" ? Settings::Xc::hedin_lundqvist
                                  : (tok[1] == "dh" ? Settings::Xc::dirac_hara : Settings::Xc::lda);
        } else if (key == "broadening") {
            s.broadening = real_value(tok, 1, where, "full width (eV) after 'broadening'");
            no_more(tok, 2, where);
            // Written as a negated range so that a NaN, for which the comparisons are false, is
            // refused too.
            if (!(s.broadening >= 0.0 && s.broadening <= 50.0)) bad(where, "the broadening must be 0 to 50 eV");
        } else if (key == "mesh") {
            s.mesh_min = real_value(tok, 1, where, "first energy (eV from the Fermi level)");
            s.mesh_max = real_value(tok, 2, where, "last energy (eV from the Fermi level)");
            s.mesh_points = int_value(tok, 3, where, "number of energy points");
            no_more(tok, 4, where);
            s.mesh_line = lineno;
            if (s.mesh_points < 1 || s.mesh_points > NER_)
                bad(where, "the number of energy points must be 1 to " + std::to_string(NER_));
            if (!(s.mesh_max > s.mesh_min) || s.mesh_max > 5000.0)
                bad(where, "the mesh must satisfy first < last <= 5000 eV");
        } else if (key == "overlap") {
            s.overlap = real_value(tok, 1, where, "factor on the muffin-tin radii after 'overlap'");
            no_more(tok, 2, where);
            if (!(s.overlap >= 0.7 && s.overlap <= 1.3)) bad(where, "the overlap factor must be 0.7 to 1.3");
        } else if (key == "fermi") {
            if (tok.size() < 2 || (tok[1] != "neutral" && tok[1] != "gas")) {
                bad(where, "expected 'neutral' or 'gas' after 'fermi'");
            }
            no_more(tok, 2, where);
            s.fermi = tok[1] == "neutral" ? Settings::Fermi::neutral : Settings::Fermi::gas;
        } else if (key == "atoms") {
            if (tok.size() < 2 || (tok[1] != "sr" && tok[1] != "nr")) {
                bad(where, "expected 'sr' (scalar-relativistic) or 'nr' after 'atoms'");
            }
            no_more(tok, 2, where);
            s.relativistic = tok[1] == "sr";
        } else if (key == "threads") {
            s.threads = int_value(tok, 1, where, "number of threads");
            no_more(tok, 2, where);
            if (s.threads < 0 || s.threads > 64) bad(where, "threads must be 0 (automatic) to 64");
        } else if (key == "title") {
            // Taken from the raw line, as tokens would lose the inner spacing. In 'title Cu foil #
            // test' the text starts at 5 and the '#' is at 14, so 9 characters are kept and
            // trimmed to 'Cu foil'. The '#' cannot come before start, because tokens_of found the
            // keyword ahead of it.
            const auto start = line.find("title") + 5;
            std::string rest = line.substr(start, line.find('#') == std::string::npos
                                                      ? std::string::npos
                                                      : line.find('#') - start);
            const auto a = rest.find_first_not_of(" \t");
            const auto b = rest.find_last_not_of(" \t\r");
            s.title = a == std::string::npos ? std::string() : rest.substr(a, b - a + 1);
        } else if (key == "phase" || key == "xsec") {
            if (tok.size() < 2) {
                bad(where, "expected a file name after '" + key + "'");
            }
            no_more(tok, 2, where);
            (key == "phase" ? s.phase_file : s.xsec_file) = tok[1];
        } else if (key == "lcore") {
            // No range check here: some limits involve several settings, so validate tests them
            // once the whole input is known.
            s.lcore = int_value(tok, 1, where, "core angular momentum");
            no_more(tok, 2, where);
        } else if (key == "edge") {
            s.edge = real_value(tok, 1, where, "edge energy (eV)");
            no_more(tok, 2, where);
        } else if (key == "sigma") {
            s.sigma = real_value(tok, 1, where, "cross-section at the edge (Mbarn)");
            no_more(tok, 2, where);
        } else if (key == "ratio") {
            s.ratio = real_value(tok, 1, where, "channel ratio");
            no_more(tok, 2, where);
        } else if (key == "energy") {
            s.emin = real_value(tok, 1, where, "first energy (Ry)");
            s.emax = real_value(tok, 2, where, "last energy (Ry)");
            s.npts = int_value(tok, 3, where, "number of energy points");
            no_more(tok, 4, where);
        } else if (key == "spacing") {
            if (tok.size() < 2 || (tok[1] != "k" && tok[1] != "e")) {
                bad(where, "expected 'k' or 'e' after 'spacing'");
            }
            no_more(tok, 2, where);
            s.k_spacing = tok[1] == "k";
        } else if (key == "damping") {
            if (tok.size() >= 2 && tok[1] == "none") {
                s.damping = Settings::Damping::none;
                s.damping_value = 0.0;
                no_more(tok, 2, where);
            } else if (tok.size() >= 2 && (tok[1] == "gamma" || tok[1] == "mfp")) {
                s.damping = tok[1] == "gamma" ? Settings::Damping::gamma : Settings::Damping::mfp;
                s.damping_value = real_value(tok, 2, where, "damping value");
                no_more(tok, 3, where);
            } else {
                bad(where, "expected 'none', 'gamma G' or 'mfp L' after 'damping'");
            }
        } else if (key == "lmax") {
            s.lmax = int_value(tok, 1, where, "largest l");
            no_more(tok, 2, where);
        } else if (key == "absorber") {
            s.absorber = int_value(tok, 1, where, "absorber type");
            no_more(tok, 2, where);
        } else if (key == "steps") {
            s.steps = int_value(tok, 1, where, "number of radial steps");
            no_more(tok, 2, where);
        } else if (key == "type") {
            const int index = int_value(tok, 1, where, "type number");
            if (index < 1 || index > NPH_) {
                bad(where, "type number must be 1 to " + std::to_string(NPH_));
            }
            // A repeated type is refused rather than overridden, because the renumbering after the
            // loop relies on distinct numbers.
            for (const auto& [n, t] : types) {
                if (n == index) {
                    bad(where, "type " + std::to_string(index) + " given twice");
                }
            }
            bool model_only = false;
            types.emplace_back(index, read_type(tok, where, model_only));
            if (model_only) model_type_line = lineno;
        } else {
            bad(where, "unknown keyword '" + key + "'");
        }
    }
    // Keywords that belong to the other kind of potential.
    const bool overlapped = s.potential == Settings::Kind::overlapped;
    // 'potential', 'title', 'spacing', 'lmax', 'steps' and 'type' are in neither list and go with
    // both kinds. A keyword of the wrong kind is refused because its value would not count:
    // validate_overlapped, for one, replaces phase_file, xsec_file, lcore and absorber by the
    // deck's values.
    const std::vector<const char*> model_only = {"phase", "xsec", "lcore", "edge", "sigma", "ratio", "energy", "damping", "absorber"};
    const std::vector<const char*> overlapped_only = {"deck", "hole", "core", "xc", "broadening", "mesh", "overlap", "fermi", "atoms", "threads"};
    for (const char* k : overlapped ? model_only : overlapped_only) {
        if (seen.count(k)) {
            bad(name + ", line " + std::to_string(seen[k]),
                "'" + std::string(k) + "' " +
                    (overlapped ? "belongs to the model potential (the deck and the atoms give it here)"
                                : "needs 'potential overlapped'"));
        }
    }
    if (overlapped && model_type_line > 0) {
        bad(name + ", line " + std::to_string(model_type_line),
            "with overlapped atoms a type takes only 'z Z' (the radii and potentials are computed)");
    }
    s.core_line = core_line;
    s.core_l = core_l;
    s.seen_deck_line = seen.count("deck") ? seen["deck"] : 0;
    if (!types.empty()) {
        s.types.assign(types.size(), AtomType{});
        for (const auto& [n, t] : types) {
            // The numbers are distinct and at least 1, so k of them with none above k are exactly
            // 1 to k. Types 1 and 3 make k = 2, and 3 is refused. This also keeps the index n - 1
            // inside the vector.
            if (n > static_cast<int>(types.size())) {
                bad(name, "atom types must be numbered 1 to " + std::to_string(types.size()) +
                              " without gaps");
            }
            s.types[n - 1] = t;
        }
    }
    return s;
}

namespace {

// Reads the deck into s.cluster and takes from it what the model potential gets from keywords, so
// s is changed as well as checked.
void validate_overlapped(Settings& s) {
    // A relative deck name is taken from s.base; an absolute one replaces the base, as operator/
    // of std::filesystem does.
    const std::filesystem::path path = std::filesystem::path(s.base) / s.deck;
    std::ifstream f(path);
    if (!f) {
        bad(s.input_name + (s.seen_deck_line > 0 ? ", line " + std::to_string(s.seen_deck_line) : std::string()),
            "cannot open the deck '" + path.string() + "'");
    }
    s.cluster = muffintin::read_deck(f, "deck '" + path.string() + "'");
    const auto& c = s.cluster;
    const std::string deck = "deck '" + path.string() + "'";
    if (s.types.empty()) {
        s.types.assign(static_cast<std::size_t>(c.ntypes), AtomType{});  // copper
    }
    if (static_cast<int>(s.types.size()) != c.ntypes) {
        bad(s.input_name, "the input gives " + std::to_string(s.types.size()) + " atom types, the " + deck +
                              " uses " + std::to_string(c.ntypes));
    }
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const double z = s.types[i].z;
        // The negated range refuses a NaN as well, and the comparison with floor refuses fractions
        // such as 29.5.
        if (!(z >= 1.0 && z <= 91.0) || z != std::floor(z)) {
            bad(s.input_name, "type " + std::to_string(i + 1) + ": the atomic number must be an integer 1 to 91");
        }
    }
    // From here on the deck decides these four, so they must be set before the checks below use
    // them. Atom 1 of the deck, index 0, is the absorber.
    s.lcore = c.lcore;
    s.absorber = c.type[0];
    s.phase_file = c.phase_file;
    s.xsec_file = c.xsec_file;
    if (s.core_n > 0 && s.core_l != c.lcore) {
        bad(s.input_name + ", line " + std::to_string(s.core_line),
            "the core level's l differs from the deck's lcore = " + std::to_string(c.lcore));
    }
    if (s.hole != Settings::Hole::none) {
        // The tables are kept per type, not per atom, so a second atom of the absorber's type
        // would share its core hole. The loop starts at 1 to skip the absorber itself; without a
        // hole, sharing the type is allowed.
        for (int i = 1; i < c.size(); ++i) {
            if (c.type[static_cast<std::size_t>(i)] == c.type[0]) {
                bad(deck + ", line " + std::to_string(c.line[static_cast<std::size_t>(i)]),
                    "atom " + std::to_string(i + 1) + " shares the type of the absorber (atom 1), which has the core hole");
            }
        }
    }
    if (s.lmax < s.lcore + 1 || s.lmax > LMPH_)
        bad(s.input_name, "lmax must be from lcore+1 to " + std::to_string(LMPH_));
    if (s.steps < 100 || s.steps > 1000000) bad(s.input_name, "steps must be 100 to 1000000");
    if (s.phase_file.empty() || s.xsec_file.empty()) bad(deck, "records 1 and 2 must name the data files");
}

}  // namespace

// Throws at the first broken rule. compute does not repeat these tests for the model potential, so
// settings must pass here first.
void validate(Settings& s) {
    if (s.potential == Settings::Kind::overlapped) {
        validate_overlapped(s);
        return;
    }
    // Without 'type' lines the model gets two default types, the first with a core hole and the
    // second without.
    if (s.types.empty()) {
        AtomType absorber;
        absorber.corehole = true;
        s.types = {absorber, AtomType{}};
    }
    const std::string w = "settings";
    if (s.lcore < 0) bad(w, "lcore must not be negative");
    // compute picks tand[channel_l] from lmax + 1 values, so lmax has to reach the upper channel:
    // for lcore = 1 the smallest lmax is 2.
    if (s.lmax < s.lcore + 1 || s.lmax > LMPH_)
        bad(w, "lmax must be from lcore+1 to " + std::to_string(LMPH_));
    if (s.npts < 1 || s.npts > NER_)
        bad(w, "the number of energy points must be 1 to " + std::to_string(NER_));
    // Equal ends pass for a single point, where the mesh uses emin alone. emin must exceed 0
    // because hydrogenic divides by the square root of the energy ratio.
    if (!(s.emin > 0.0) || !(s.emax >= s.emin) || (s.npts > 1 && !(s.emax > s.emin)))
        bad(w, "energies must satisfy 0 < first < last");
    if (!(s.edge > 0.0)) bad(w, "the edge energy must be positive");
    // A ratio of 0 is allowed and gives the first of two channels no share. As it is not negative,
    // the divisor 1 + ratio in compute is at least 1.
    if (!(s.sigma >= 0.0) || !(s.ratio >= 0.0)) bad(w, "sigma and ratio must not be negative");
    // energy_mesh divides by this value for 'mfp' and uses it as the imaginary part of the energy
    // for 'gamma'.
    if (s.damping != Settings::Damping::none && !(s.damping_value > 0.0))
        bad(w, "the damping value must be positive");
    if (s.absorber < 1 || s.absorber > static_cast<int>(s.types.size()))
        bad(w, "the absorber must be one of the atom types");
    if (s.steps < 100 || s.steps > 1000000) bad(w, "steps must be 100 to 1000000");
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const auto& t = s.types[i];
        const std::string wt = "type " + std::to_string(i + 1);
        if (!(t.rmt > 0.0)) bad(wt, "the muffin-tin radius must be positive");
        if (!(t.z >= 0.0)) bad(wt, "the atomic number must not be negative");
        if (!(t.screen > 0.0)) bad(wt, "the screening factor must be positive");
    }
    // Tested on the finished mesh, since its energies are rounded to float. Three points from 1 to
    // 1.0000001 Ry pass the check on the ends, but the middle one, 1.00000005, rounds to 1 and
    // equals the first.
    const auto mesh = energy_mesh(s);
    for (std::size_t i = 1; i < mesh.size(); ++i) {
        if (!(mesh[i].e > mesh[i - 1].e)) bad(w, "energy points too close to be told apart");
    }
}

// Hydrogen-like fall of a cross-section above its edge, scaled to 1 as x goes to 0: there
// atan(sx)/sx tends to 1, and 0.01831564 is exp(-4). x is the energy above the edge over the edge
// energy and must be positive, as sx is a divisor. For x = 1, exp(-pi) / 0.01831564 is 2.359, over
// 16 is 0.1475, and over 0.998 is about 0.148.
double hydrogenic(double x) {
    const double pi = 3.14159265358979323846;
    const double sx = std::sqrt(x);
    const double num = std::exp(-(4.0 / sx) * std::atan(sx)) / 0.01831564;
    return num / std::pow(1.0 + x, 4) / (1.0 - std::exp(-2.0 * pi / sx));
}

// Spaces the points evenly in k or in energy, both ends included. Three points from 1 to 9 Ry are
// 1, 4, 9 with k spacing (k = 1, 2, 3) and 1, 5, 9 with energy spacing. A single point sits at
// emin, with f set to 0 to avoid 0/0.
std::vector<EnergyPoint> energy_mesh(const Settings& s) {
    std::vector<EnergyPoint> out(static_cast<std::size_t>(s.npts));
    const double kmin = std::sqrt(s.emin);
    const double kmax = std::sqrt(s.emax);
    for (int i = 0; i < s.npts; ++i) {
        const double f = s.npts == 1 ? 0.0 : static_cast<double>(i) / (s.npts - 1);
        double e = s.k_spacing ? std::pow(kmin + f * (kmax - kmin), 2) : s.emin + f * (s.emax - s.emin);
        // Rounded before k and the complex energy are formed, so that these belong to the energy
        // written.
        e = static_cast<double>(static_cast<float>(e));  // the energy as the file holds it
        EnergyPoint p;
        p.e = e;
        switch (s.damping) {
            case Settings::Damping::none:
                p.energy = cplx(e, 0.0);
                p.k = cplx(std::sqrt(e), 0.0);
                break;
            case Settings::Damping::gamma:
                p.energy = cplx(e, s.damping_value);
                p.k = wave_number(p.energy);
                break;
            case Settings::Damping::mfp:
                // With the length L in angstrom, kBohr / L is 1/L per bohr, so the amplitude falls
                // by a factor e over L. Squaring k puts Re(energy) below e by Im(k)^2, while p.e
                // keeps the undamped value.
                p.k = cplx(std::sqrt(e), kBohr / s.damping_value);
                p.energy = p.k * p.k;
                break;
        }
        out[static_cast<std::size_t>(i)] = p;
    }
    return out;
}

// For the model potential each pair of point and type is solved once for all l, and the absorber's
// channels are taken from that same solution.
Tables compute(const Settings& s) {
    if (s.potential == Settings::Kind::overlapped) {
        return compute_overlapped(s);
    }
    Tables tab;
    tab.points = energy_mesh(s);
    tab.ntypes = static_cast<int>(s.types.size());
    tab.lmax = s.lmax;
    tab.nch = s.channels();
    const std::size_t np = tab.points.size();
    // Laid out by point, then type, then l, with l fastest. With 2 types and lmax = 3, point 1,
    // type 1, l = 2 (all counted from 0) is at (1 * 2 + 1) * 4 + 2 = 14. sigma and factor go by
    // point, then channel.
    tab.t.assign(np * tab.ntypes * (s.lmax + 1), cplx{});
    tab.sigma.assign(np * tab.nch, 0.0);
    tab.factor.assign(np * tab.nch, cplx{});
    std::vector<cplx> tand(static_cast<std::size_t>(s.lmax) + 1);
    RadialGrid grid;
    grid.steps = s.steps;
    for (std::size_t ip = 0; ip < np; ++ip) {
        const auto& p = tab.points[ip];
        for (int it = 0; it < tab.ntypes; ++it) {
            tan_deltas(s.types[it].potential(), p.energy, s.lmax, tand, grid);
            for (int l = 0; l <= s.lmax; ++l) {
                tab.t[(ip * tab.ntypes + it) * (s.lmax + 1) + l] = t_from_tan(tand[l]);
            }
            // Has to happen before the next type, while tand still holds the absorber's values.
            // s.absorber counts from 1, it from 0.
            if (it == s.absorber - 1) {
                // kRydberg turns Ry into eV to match the edge: 2 Ry above an edge of 1000 eV gives
                // x of about 27.2 / 1000 = 0.027.
                const double h = hydrogenic(kRydberg * p.e / s.edge);
                for (int ich = 1; ich <= tab.nch; ++ich) {
                    const std::size_t at = ip * tab.nch + (ich - 1);
                    tab.factor[at] = s_from_tan(tand[s.channel_l(ich)]);
                    double share = 1.0;
                    if (tab.nch == 2) {
                        // ratio is channel 1 over channel 2, and the shares add up to 1: 0.5 gives
                        // 1/3 and 2/3. A single channel keeps the whole cross-section.
                        share = ich == 1 ? s.ratio / (1.0 + s.ratio) : 1.0 / (1.0 + s.ratio);
                    }
                    tab.sigma[at] = s.sigma * share * h;
                }
            }
        }
    }
    return tab;
}

namespace {

// Single-precision value for the file; moduli below kSmallest (and -0) as 0.
float out(double v) {
    // Negating the Im k of an undamped point gives -0.0, which ends here as plain 0. A NaN fails
    // the comparison and passes through.
    if (std::abs(v) < kSmallest) {
        return 0.0f;
    }
    return static_cast<float>(v);
}

}  // namespace

// One header line, then a record for each point, type and l in the order of t.t: 10 points, 2
// types and lmax = 3 make 10 * 2 * 4 = 80 records.
void write_phase_file(std::ostream& o, const Settings& s, const Tables& t) {
    o << "modelphase phase shifts, " << s.title
      << " | records: E(Ry) Re(k) -Im(k) (1/bohr) type l Re(t) -Im(t), conjugated\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        for (int it = 0; it < t.ntypes; ++it) {
            for (int l = 0; l <= t.lmax; ++l) {
                const cplx v = t.t_at(static_cast<int>(ip), it, l);
                // Types are numbered from 1 again in the file. For the model mesh out(p.e) loses
                // nothing, as that energy was already rounded to float.
                textio::write_free(o, {out(p.e), out(p.k.real()), out(-p.k.imag()), it + 1, l,
                                       out(v.real()), out(-v.imag())});
            }
        }
    }
}

void write_xsec_file(std::ostream& o, const Settings& s, const Tables& t) {
    o << "modelphase cross-sections, " << s.title
      << " | records: E(Ry) Re(k) -Im(k) l sigma(Mbarn) Re(exp(2i delta)) -Im(exp(2i delta))\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        for (int ich = 1; ich <= t.nch; ++ich) {
            const std::size_t at = ip * t.nch + (ich - 1);
            const cplx f = t.factor[at];
            // l goes out as a real number here, whereas the phase file holds it as an integer.
            textio::write_free(o, {out(p.e), out(p.k.real()), out(-p.k.imag()),
                                   static_cast<float>(s.channel_l(ich)), out(t.sigma[at]),
                                   out(f.real()), out(-f.imag())});
        }
    }
}

namespace {

// Prints t.muffin, whose per-point lists run parallel to t.points. At least one point is needed,
// as front() and back() are taken.
void report_overlapped(std::ostream& o, const Settings& s, const Tables& t) {
    const auto& m = t.muffin;
    // Energies in t.muffin are in hartree, two Rydberg each, so -0.5 prints as about -13.6 eV. The
    // mesh energies p.e are in Ry and stay so.
    const double ev = 2.0 * kRydberg;
    const char* xc = s.xc == Settings::Xc::hedin_lundqvist ? "Hedin-Lundqvist self-energy"
                     : s.xc == Settings::Xc::dirac_hara    ? "Dirac-Hara exchange"
                                                           : "ground-state LDA";
    const char* hole = s.hole == Settings::Hole::level ? "core hole in the level (screened, neutral)"
                       : s.hole == Settings::Hole::z_plus_1 ? "Z+1"
                                                            : "no core hole";
    o << std::fixed;
    o << " modelphase: " << s.title << "\n";
    o << "  overlapped atoms of " << s.cluster.size() << " (deck " << s.deck << "), "
      << (s.relativistic ? "scalar-relativistic" : "non-relativistic") << " LDA atoms\n";
    o << "  absorber: atom 1, type " << s.absorber << ", core level " << m.core_level << " ("
      << std::setprecision(2) << m.electrons << " electrons, eigenvalue " << std::setprecision(1)
      << m.core_energy * ev << " eV), " << hole << "\n";
    o << "  exchange-correlation: " << xc << ", broadening " << std::setprecision(2) << s.broadening
      << " eV (full width)\n";
    o << "  type   Z  site   Norman (A)   muffin tin (A)   (bohr)\n";
    for (std::size_t i = 0; i < m.types.size(); ++i) {
        const auto& ty = m.types[i];
        o << "  " << std::setw(4) << i + 1 << std::setw(4) << ty.z << std::setw(6) << ty.atom << std::setprecision(4)
          << std::setw(13) << ty.norman * kBohr << std::setw(17) << ty.rmt * kBohr << "   " << ty.norman << " "
          << ty.rmt << "\n";
    }
    o << std::setprecision(3);
    o << "  interstitial (absorber's cell, ground-state atoms): volume " << m.volume << " bohr^3, density "
      << std::setprecision(5) << m.density << " /bohr^3, r_s " << std::setprecision(3) << m.rs << "\n";
    o << "  V0 " << m.v0 * ev << " eV, E_F " << m.fermi * ev << " eV, E_F - V0 " << (m.fermi - m.v0) * ev << " eV ("
      << (m.neutral_used ? "ground-state cells neutral" : "electron gas of the interstitial") << ")\n";
    // The line above gives the level in use; this one gives the alternative for comparison. A NaN
    // in fermi_neutral stands for no neutral level and is caught before it would be printed.
    if (m.neutral_used) {
        o << "  E_F - V0 of the interstitial electron gas " << (m.fermi_gas - m.v0) * ev << " eV\n";
    } else if (std::isnan(m.fermi_neutral)) {
        o << "  the ground-state cells are neutral at no level above V0\n";
    } else {
        o << "  E_F - V0 where the ground-state cells are neutral " << (m.fermi_neutral - m.v0) * ev << " eV\n";
    }
    o << "  atomic cross-section at the edge (E_F): " << std::setprecision(5) << m.sigma_edge << " Mbarn\n";
    o << "  " << t.points.size() << " energies from " << std::setprecision(2) << m.relative_ev.front() << " to "
      << m.relative_ev.back() << " eV from E_F (" << std::setprecision(4) << t.points.front().e << " to "
      << t.points.back().e << " Ry above V0), lmax " << t.lmax << "\n";
    o << "     E-E_F(eV)  E(Ry)   Re k    Im k (1/bohr)";
    for (int ich = 1; ich <= t.nch; ++ich) o << "  sigma_at l=" << s.channel_l(ich);
    o << "   step\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        o << "  " << std::setprecision(3) << std::setw(10) << m.relative_ev[ip] << std::setw(9) << p.e
          << std::setprecision(4) << std::setw(8) << p.k.real() << std::setw(9) << p.k.imag();
        for (int ich = 1; ich <= t.nch; ++ich) {
            o << std::setprecision(6) << std::setw(15) << m.sigma_atomic[ip * t.nch + (ich - 1)];
        }
        o << std::setprecision(4) << std::setw(9) << m.step[ip] << "\n";
    }
    // Undoes std::fixed for whoever writes to the stream next; the precision is not restored.
    o << std::defaultfloat;
}

}  // namespace

// The last line claims that both files are written, so call this after the writers have succeeded,
// as main does.
void report(std::ostream& o, const Settings& s, const Tables& t) {
    if (s.potential == Settings::Kind::overlapped) {
        report_overlapped(o, s, t);
    } else {
        report_model(o, s, t);
    }
    o << "  wrote " << s.phase_file << " and " << s.xsec_file << "\n";
}

void report_model(std::ostream& o, const Settings& s, const Tables& t) {
    o << " modelphase: " << s.title << "\n";
    o << "  core l " << s.lcore << ", final-state channels";
    for (int ich = 1; ich <= s.channels(); ++ich) o << " l=" << s.channel_l(ich);
    o << ", absorber type " << s.absorber << "\n";
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const auto& a = s.types[i];
        // Built again to show the values as used: with a core hole the printed Z is one above the
        // input.
        const Potential p = a.potential();
        o << "  type " << i + 1 << ": rmt " << a.rmt << " A, ";
        if (a.kind == Potential::Kind::coulomb) {
            o << "screened Coulomb Z=" << p.z << (a.corehole ? " (core hole)" : "")
              << ", screening length " << std::setprecision(4) << p.screening << " bohr";
        } else {
            o << "square well, depth " << a.depth << " Ry";
        }
        o << "\n";
    }
    o << "  " << t.points.size() << " energies from " << t.points.front().e << " to "
      << t.points.back().e << " Ry, Im k from " << t.points.front().k.imag() << " to "
      << t.points.back().k.imag() << " 1/bohr, lmax " << t.lmax << "\n";
    o << "  largest l with |t_l| > 1e-3 (type: first, middle, last energy):\n";
    const int np = static_cast<int>(t.points.size());
    for (int it = 0; it < t.ntypes; ++it) {
        o << "   type " << it + 1 << ":";
        // For 5 points these are 0, 2 and 4; for a single point index 0 comes three times.
        for (int ip : {0, np / 2, np - 1}) {
            int lbig = 0;
            for (int l = 0; l <= t.lmax; ++l) {
                // There is no early exit, since |t_l| can dip and rise again with l. A result
                // equal to lmax means that the highest wave computed still scatters; 0 can also
                // mean that no l passes the limit.
                if (std::abs(t.t_at(ip, it, l)) > 1.0e-3) lbig = l;
            }
            o << " " << lbig;
        }
        o << "\n";
    }
}

}  // namespace modelphase
