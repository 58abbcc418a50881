/*
 * Turns a keyword file into Settings and then checks that the settings make sense together.
 * read_settings cuts each line into words and hands it to the reader that its first word selects
 * in the keyword table; the readers write into Settings and leave in Reading what has to wait for
 * the end of the file. Rules that depend on several lines, such as keywords of the wrong potential
 * or gaps in the type numbers, are tested after the last line. validate comes second: it completes
 * the settings, from the deck for overlapped atoms or with default types for the model potential,
 * and tests ranges. The first violation throws an InputError that names the place.
 */
#include "phaseshift/input.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "atom/atom.hpp"
#include "numerics/constants.hpp"
#include "phaseshift/model.hpp"
#include "textio/errors.hpp"
#include "textio/reader.hpp"

namespace phaseshift {

namespace {

// Being noreturn lets the callers go on after a failed test without an else or a dummy return. The
// text becomes "where: what", so `where` should already carry the file and line when they are
// known.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
    throw textio::InputError(where + ": " + what);
}

// A '#' starts a comment wherever it stands, even inside a word, so a file name given as a token
// cannot contain one. Without a '#', find gives npos and substr keeps the whole line. Blank and
// pure comment lines come back as an empty vector, which read_settings skips.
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

// One line of the file as the keyword readers see it.
struct Line {
    // References only: a Line borrows the locals of the loop in read_settings and must not be kept
    // after the reader returns.
    const std::vector<std::string>& tok;
    const std::string& text;   // the whole line
    const std::string& where;  // "NAME, line N"
    int number;

    // Index 0 is the keyword itself, so the first value is at 1. A missing word and one that does
    // not parse give the same message, which lets callers ask for i + 1 without testing the length
    // first.
    double real(std::size_t i, const char* what) const {
        double v = 0.0;
        if (i >= tok.size() || !textio::parse_real(tok[i], v)) bad(where, std::string("expected ") + what);
        return v;
    }
    int integer(std::size_t i, const char* what) const {
        int v = 0;
        if (i >= tok.size() || !textio::parse_int(tok[i], v)) {
            bad(where, std::string("expected ") + what + " (an integer)");
        }
        return v;
    }
    // `n` counts the keyword too: a keyword with one value calls no_more(2). Only the first
    // surplus word is named.
    void no_more(std::size_t n) const {
        if (tok.size() > n) bad(where, "unexpected '" + tok[n] + "'");
    }
    // The single word after the keyword, one of `choices`; refused with
    // `expected` otherwise.
    const std::string& word(std::initializer_list<std::string_view> choices, const std::string& expected) const {
        // The result refers to the token itself, not to the entry in `choices`, and so lives as
        // long as the line's tokens. Since anything outside `choices` has been refused, callers
        // can compare against all but one of the words and take the rest as the last case.
        bool ok = tok.size() >= 2;
        if (ok) {
            ok = false;
            for (std::string_view c : choices) ok = ok || tok[1] == c;
        }
        if (!ok) bad(where, expected);
        no_more(2);
        return tok[1];
    }
};

// What a file has said so far beyond the settings themselves.
struct Reading {
    // Number and settings in the order of the file; the numbers are unique because the 'type'
    // reader refuses repeats, and read_settings sorts them into place at the end.
    std::vector<std::pair<int, AtomType>> types;
    int model_type_line = 0;  // a type line with settings of the model potential
    int core_l = -1;          // l of a level given by `hole` or `core`
    int core_line = 0;
};

// Starts from the defaults of AtomType and overwrites what the line names, from left to right, so
// of 'coulomb' and 'well' on one line the later decides the kind. `model_only` is only ever raised
// here, so the caller has to clear it first.
AtomType read_type(const Line& ln, bool& model_only) {
    AtomType t;
    // Words 0 and 1 are 'type' and its number, already read by the caller.
    std::size_t i = 2;
    const auto& tok = ln.tok;
    while (i < tok.size()) {
        const std::string& key = tok[i];
        // Only the atomic number means something to both kinds of potential. The kind may not be
        // known yet at this line, so the fact is recorded here and judged after the whole file has
        // been read.
        model_only = model_only || key != "z";
        if (key == "z") {
            t.z = ln.real(i + 1, "atomic number after 'z'");
            i += 2;
        } else if (key == "rmt") {
            t.rmt = ln.real(i + 1, "muffin-tin radius (angstrom) after 'rmt'");
            i += 2;
        } else if (key == "coulomb") {
            t.kind = Potential::Kind::coulomb;
            i += 1;
        } else if (key == "screen") {
            t.screen = ln.real(i + 1, "screening-length factor after 'screen'");
            i += 2;
        } else if (key == "well") {
            t.kind = Potential::Kind::well;
            t.depth = ln.real(i + 1, "well depth (Ry) after 'well'");
            i += 2;
        } else if (key == "corehole") {
            t.corehole = true;
            i += 1;
        } else {
            bad(ln.where, "unknown type setting '" + key + "'");
        }
    }
    return t;
}

// A level name such as 1s or 2p (atom::level_of), or 2p1/2, 2p3/2 with its
// j (lower_j: j = l - 1/2).
std::optional<atom::Shell> parse_level(const std::string& text, bool& lower_j) {
    lower_j = false;
    // The form with j has exactly five characters, and the callers recognise it by that length
    // too. For 2p1/2, l = 1 and twice_j = 1 = 2l - 1, so lower_j is true; for 2p3/2, twice_j = 3 =
    // 2l + 1 and it stays false; 2p5/2 matches neither and is refused.
    if (text.size() == 5 && text[3] == '/' && text[4] == '2') {
        const std::optional<atom::Shell> base = atom::level_of(text.substr(0, 2));
        // An s level has a single j, so there is nothing to choose and 1s1/2 is not accepted; it
        // has to be written 1s.
        if (!base || base->l == 0) return std::nullopt;
        const int twice_j = text[2] - '0';
        if (twice_j != 2 * base->l - 1 && twice_j != 2 * base->l + 1) return std::nullopt;
        lower_j = twice_j == 2 * base->l - 1;
        return base;
    }
    return atom::level_of(text);
}

// Serves both 'hole' and 'core' and tells them apart by the first word. Both name the same core
// level, in either order, so the second line must agree with what the first one stored. 'z+1' and
// 'none' set the kind of hole and leave the level alone, so a 'core' line can still give it.
void read_level(Settings& s, Reading& r, const Line& ln) {
    const std::string& key = ln.tok[0];
    if (ln.tok.size() < 2) bad(ln.where, "expected a level such as 1s or 2p after '" + key + "'");
    // 'hole LEVEL FRACTION': a part of an electron taken out of the level.
    ln.no_more(key == "hole" ? 3 : 2);
    const std::string& value = ln.tok[1];
    bool lower_j = false;
    // Must come before the two branches below, which would otherwise accept 'hole none 0.5' and
    // drop the number silently.
    if (key == "hole" && (value == "z+1" || value == "none") && ln.tok.size() == 3) {
        bad(ln.where, "a fraction of the hole goes with a level, not with '" + value + "'");
    }
    if (key == "hole" && value == "z+1") {
        s.hole = Settings::Hole::z_plus_1;
    } else if (key == "hole" && value == "none") {
        s.hole = Settings::Hole::none;
    } else if (const std::optional<atom::Shell> level = parse_level(value, lower_j)) {
        // core_n > 0 means that an earlier line gave a level. 'hole 1s' followed by 'core 2p'
        // stops here, since n is 1 against 2; j is compared only when this line spells it out.
        if (s.core_n > 0 &&
            (s.core_n != level->n || r.core_l != level->l || (value.size() == 5 && s.core_lower_j != lower_j))) {
            bad(ln.where, "the core level " + value + " differs from the one given before");
        }
        if (key == "hole") {
            s.hole = Settings::Hole::level;
            // Reset on each 'hole LEVEL' line, so that a fraction from an earlier line does not
            // survive a later one without a number.
            s.hole_fraction = 1.0;
            if (ln.tok.size() == 3) {
                s.hole_fraction = ln.real(2, "the electrons taken out of the level (above 0, at most 1)");
                if (!(s.hole_fraction > 0.0 && s.hole_fraction <= 1.0)) {
                    bad(ln.where, "the core hole takes above 0 and at most 1 electron out of the level");
                }
            }
        }
        s.core_n = level->n;
        // A level without j leaves the stored choice as it is: 'core 2p1/2' followed by 'hole 2p'
        // still means the lower j.
        if (value.size() == 5) s.core_lower_j = lower_j;
        r.core_l = level->l;
        r.core_line = ln.number;
    } else {
        bad(ln.where, key == "hole" ? "expected a level such as 1s or 2p, 'z+1' or 'none' after 'hole'"
                                    : "expected a level such as 1s, 2p or 2p1/2 after 'core'");
    }
}

// Works on the raw line, because the tokens have lost the spacing inside the title. The first
// "title" found is the keyword, as only blanks can precede it. 'title Cu foil # test' gives "Cu
// foil"; the '\r' in the second set removes the line end of a DOS file.
std::string title_of(const std::string& line) {
    const auto start = line.find("title") + 5;
    const auto hash = line.find('#');
    std::string rest = line.substr(start, hash == std::string::npos ? std::string::npos : hash - start);
    const auto a = rest.find_first_not_of(" \t");
    const auto b = rest.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : rest.substr(a, b - a + 1);
}

// Which kind of potential a keyword belongs to.
enum class Use { both, model, overlapped };

// `read` is a plain function pointer, so a lambda in the table must not capture anything; whatever
// it has to remember goes into Settings or Reading.
struct Keyword {
    std::string_view name;
    Use use;
    void (*read)(Settings&, Reading&, const Line&);
};

// The keywords. Those of one kind are listed in the order in which a file
// that mixes kinds has them reported.
const std::array<Keyword, 29> kKeywords{{
    {"potential", Use::both,
     [](Settings& s, Reading&, const Line& ln) {
         s.potential = ln.word({"overlapped", "model"}, "expected 'overlapped' or 'model' after 'potential'") ==
                               "overlapped"
                           ? Settings::Kind::overlapped
                           : Settings::Kind::model;
     }},
    {"title", Use::both, [](Settings& s, Reading&, const Line& ln) { s.title = title_of(ln.text); }},
    {"spacing", Use::both,
     [](Settings& s, Reading&, const Line& ln) {
         s.k_spacing = ln.word({"k", "e"}, "expected 'k' or 'e' after 'spacing'") == "k";
     }},
    {"lmax", Use::both,
     [](Settings& s, Reading&, const Line& ln) {
         s.lmax = ln.integer(1, "largest l");
         ln.no_more(2);
     }},
    {"steps", Use::both,
     [](Settings& s, Reading&, const Line& ln) {
         s.steps = ln.integer(1, "number of radial steps");
         ln.no_more(2);
     }},
    {"type", Use::both,
     [](Settings&, Reading& r, const Line& ln) {
         // The number is checked for range and repetition here, but whether the numbers run
         // without gaps can only be told at the end of the file, as types may come in any order.
         const int index = ln.integer(1, "type number");
         if (index < 1 || index > NPH_) bad(ln.where, "type number must be 1 to " + std::to_string(NPH_));
         for (const auto& [n, t] : r.types) {
             if (n == index) bad(ln.where, "type " + std::to_string(index) + " given twice");
         }
         bool model_only = false;
         r.types.emplace_back(index, read_type(ln, model_only));
         if (model_only) r.model_type_line = ln.number;
     }},
    // The model potential.
    {"phase", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         if (ln.tok.size() < 2) bad(ln.where, "expected a file name after 'phase'");
         ln.no_more(2);
         s.phase_file = ln.tok[1];
     }},
    {"xsec", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         if (ln.tok.size() < 2) bad(ln.where, "expected a file name after 'xsec'");
         ln.no_more(2);
         s.xsec_file = ln.tok[1];
     }},
    {"lcore", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.lcore = ln.integer(1, "core angular momentum");
         ln.no_more(2);
     }},
    {"edge", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.edge = ln.real(1, "edge energy (eV)");
         ln.no_more(2);
     }},
    {"sigma", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.sigma = ln.real(1, "cross-section at the edge (Mbarn)");
         ln.no_more(2);
     }},
    {"ratio", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.ratio = ln.real(1, "channel ratio");
         ln.no_more(2);
     }},
    {"energy", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.emin = ln.real(1, "first energy (Ry)");
         s.emax = ln.real(2, "last energy (Ry)");
         s.npts = ln.integer(3, "number of energy points");
         ln.no_more(4);
     }},
    {"damping", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         const auto& tok = ln.tok;
         if (tok.size() >= 2 && tok[1] == "none") {
             s.damping = Settings::Damping::none;
             // Clears the value that an earlier 'damping gamma' or 'damping mfp' line may have
             // left.
             s.damping_value = 0.0;
             ln.no_more(2);
         } else if (tok.size() >= 2 && (tok[1] == "gamma" || tok[1] == "mfp")) {
             s.damping = tok[1] == "gamma" ? Settings::Damping::gamma : Settings::Damping::mfp;
             s.damping_value = ln.real(2, "damping value");
             ln.no_more(3);
         } else {
             bad(ln.where, "expected 'none', 'gamma G' or 'mfp L' after 'damping'");
         }
     }},
    {"absorber", Use::model,
     [](Settings& s, Reading&, const Line& ln) {
         s.absorber = ln.integer(1, "absorber type");
         ln.no_more(2);
     }},
    // Overlapped atoms.
    {"deck", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         if (ln.tok.size() < 2) bad(ln.where, "expected the deck's file name after 'deck'");
         ln.no_more(2);
         s.deck = ln.tok[1];
     }},
    {"hole", Use::overlapped, read_level},
    {"core", Use::overlapped, read_level},
    {"xc", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         const std::string& v = ln.word({"hl", "dh", "lda", "mp"}, "expected 'hl', 'dh', 'lda' or 'mp' after 'xc'");
         s.xc = v == "hl"   ? Settings::Xc::hedin_lundqvist
                : v == "dh" ? Settings::Xc::dirac_hara
                : v == "mp" ? Settings::Xc::many_pole
                            : Settings::Xc::lda;
     }},
    {"eps0", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         // Infinity stands for a metal and would fail the upper limit below, hence the early
         // return.
         if (ln.tok.size() >= 2 && ln.tok[1] == "metal") {
             s.eps0 = std::numeric_limits<double>::infinity();
             ln.no_more(2);
             return;
         }
         s.eps0 = ln.real(1, "'metal' or the static dielectric constant after 'eps0'");
         ln.no_more(2);
         // Written as a negated condition so that a NaN, for which every comparison is false,
         // would be refused as well. The other range tests of this form work the same way.
         if (!(s.eps0 > 1.0 && s.eps0 < 1000.0)) bad(ln.where, "the dielectric constant must lie above 1 (and below 1000)");
     }},
    {"broadening", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.broadening = ln.real(1, "full width (eV) after 'broadening'");
         ln.no_more(2);
         if (!(s.broadening >= 0.0 && s.broadening <= 50.0)) bad(ln.where, "the broadening must be 0 to 50 eV");
     }},
    {"radial", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.relativistic_radial = ln.word({"sr", "nr"}, "expected 'sr' or 'nr' after 'radial'") == "sr";
     }},
    {"step", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.sharp_step =
             ln.word({"broadened", "sharp"}, "expected 'broadened' or 'sharp' after 'step'") == "sharp";
     }},
    {"mesh", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.mesh_min = ln.real(1, "first energy (eV from the Fermi level)");
         s.mesh_max = ln.real(2, "last energy (eV from the Fermi level)");
         s.mesh_points = ln.integer(3, "number of energy points");
         // The optional fifth word raises the number of words allowed from 4 to 5. Any other word
         // in that place leaves the limit at 4 and is reported by no_more.
         s.mesh_above_v0 = ln.tok.size() > 4 && ln.tok[4] == "above-v0";
         ln.no_more(s.mesh_above_v0 ? 5 : 4);
         s.mesh_line = ln.number;
         if (s.mesh_points < 1 || s.mesh_points > NER_)
             bad(ln.where, "the number of energy points must be 1 to " + std::to_string(NER_));
         if (!(s.mesh_max > s.mesh_min) || s.mesh_max > 5000.0)
             bad(ln.where, "the mesh must satisfy first < last <= 5000 eV");
     }},
    {"overlap", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.overlap = ln.real(1, "factor on the muffin-tin radii after 'overlap'");
         ln.no_more(2);
         if (!(s.overlap >= kOverlapMin && s.overlap <= kOverlapMax)) bad(ln.where, "the overlap factor must be 0.7 to 1.3");
     }},
    {"fermi", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.fermi = ln.word({"neutral", "gas"}, "expected 'neutral' or 'gas' after 'fermi'") == "neutral"
                       ? Settings::Fermi::neutral
                       : Settings::Fermi::gas;
     }},
    {"atoms", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.relativistic = ln.word({"sr", "nr"}, "expected 'sr' (scalar-relativistic) or 'nr' after 'atoms'") == "sr";
     }},
    {"scf", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         const auto& tok = ln.tok;
         if (tok.size() < 2 || (tok[1] != "yes" && tok[1] != "no")) {
             bad(ln.where, "expected 'yes' or 'no' after 'scf'");
         }
         s.scf = tok[1] == "yes";
         s.scf_line = ln.number;
         // Settings come in pairs of name and value from word 2 on, in any order. In 'scf yes
         // radius 5 lmax 3' the names are at 2 and 4, the values at 3 and 5. A name without a
         // value fails inside real or integer, so no separate length test is needed. What a line
         // does not name keeps its earlier value, also across repeated 'scf' lines.
         for (std::size_t i = 2; i < tok.size(); i += 2) {
             if (tok[i] == "radius") {
                 s.scf_radius = ln.real(i + 1, "the cluster's radius (angstrom) after 'radius'");
                 if (!(s.scf_radius > 0.0 && s.scf_radius <= 50.0)) bad(ln.where, "the radius must be above 0 and at most 50 angstrom");
             } else if (tok[i] == "lmax") {
                 s.scf_lmax = ln.integer(i + 1, "largest l after 'lmax'");
                 if (s.scf_lmax < 1 || s.scf_lmax > 4) bad(ln.where, "the self-consistency's lmax must be 1 to 4");
             } else if (tok[i] == "points") {
                 s.scf_points = ln.integer(i + 1, "number of contour points after 'points'");
                 if (s.scf_points < 8 || s.scf_points > 200) bad(ln.where, "the contour takes 8 to 200 points");
             } else if (tok[i] == "temperature") {
                 s.scf_temperature = ln.real(i + 1, "the electrons' temperature (kelvin) after 'temperature'");
                 if (!(s.scf_temperature >= 0.0 && s.scf_temperature <= 5000.0)) {
                     bad(ln.where, "the temperature must be 0 to 5000 kelvin");
                 }
             } else {
                 bad(ln.where, "unknown scf setting '" + tok[i] + "' (radius, lmax, points, temperature)");
             }
         }
     }},
    {"threads", Use::overlapped,
     [](Settings& s, Reading&, const Line& ln) {
         s.threads = ln.integer(1, "number of threads");
         ln.no_more(2);
         if (s.threads < 0 || s.threads > 64) bad(ln.where, "threads must be 0 (automatic) to 64");
     }},
}};

// Exact, case-sensitive match. The test for an empty name skips the blank entries, with a null
// reader, that the array would hold if its size were larger than the list.
const Keyword* find_keyword(std::string_view name) {
    for (const Keyword& k : kKeywords) {
        if (k.name == name && !k.name.empty()) return &k;
    }
    return nullptr;
}

}  // namespace

Settings read_settings(std::istream& in, const std::string& name) {
    Settings s;
    s.input_name = name;
    Reading r;
    // The keys must view the names in kKeywords, which last for the whole program, and not the
    // tokens, which die with each pass of the loop.
    std::map<std::string_view, int> seen;  // keyword -> its (last) line
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        const std::string where = name + ", line " + std::to_string(lineno);
        const auto tok = tokens_of(line);
        if (tok.empty()) continue;
        const Keyword* k = find_keyword(tok[0]);
        if (k == nullptr) bad(where, "unknown keyword '" + tok[0] + "'");
        // A repeated keyword is not an error in itself: its reader runs again and overwrites what
        // it sets, and the line kept for messages is the last one.
        seen[k->name] = lineno;
        k->read(s, r, Line{tok, line, where, lineno});
    }
    // Keywords that belong to the other kind of potential.
    const bool overlapped = s.potential == Settings::Kind::overlapped;
    // Has to wait for the end of the file, since 'potential' may stand on any line, or be absent
    // and leave the default. Walking the table instead of the file means that the first offender
    // in table order is reported, not the first in the file.
    for (const Keyword& k : kKeywords) {
        if (k.use == Use::both || (k.use == Use::overlapped) == overlapped || !seen.count(k.name)) continue;
        std::string what = "'";
        what += k.name;
        what += "' ";
        what += overlapped ? "belongs to the model potential (the deck and the atoms give it here)"
                           : "needs 'potential overlapped'";
        bad(name + ", line " + std::to_string(seen[k.name]), what);
    }
    // Also left to the end, because temperature and points may come in either order, on separate
    // lines, or from the defaults. The 'scf' reader's own lower limit of 8 covers only the contour
    // without the poles.
    if (s.scf && s.scf_temperature > 0.0 && s.scf_points > 0 && s.scf_points < Settings::kScfPoles + 8) {
        bad(name + ", line " + std::to_string(s.scf_line),
            "above 0 kelvin the contour takes at least " + std::to_string(Settings::kScfPoles + 8) + " points (" +
                std::to_string(Settings::kScfPoles) + " of them the Matsubara poles)");
    }
    if (overlapped && r.model_type_line > 0) {
        bad(name + ", line " + std::to_string(r.model_type_line),
            "with overlapped atoms a type takes only 'z Z' (the radii and potentials are computed)");
    }
    // validate needs these to compare the level with the deck's lcore and to name the line;
    // Reading ends with this function.
    s.core_line = r.core_line;
    s.core_l = r.core_l;
    s.seen_deck_line = seen.count("deck") ? seen["deck"] : 0;
    if (!r.types.empty()) {
        s.types.assign(r.types.size(), AtomType{});
        // The numbers are distinct and at least 1, so if none exceeds the count they fill 1 to the
        // count exactly, and each slot is written once. Types 1 and 3 alone fail: the count is 2
        // and 3 > 2.
        for (const auto& [n, t] : r.types) {
            if (n > static_cast<int>(r.types.size())) {
                bad(name, "atom types must be numbered 1 to " + std::to_string(r.types.size()) + " without gaps");
            }
            s.types[n - 1] = t;
        }
    }
    return s;
}

namespace {

// The deck has to be read first, since the number of types and the core l tested below come from
// it. Its lcore, absorber type and file names replace whatever `s` held.
void validate_overlapped(Settings& s, std::istream& f, const std::string& deck) {
    s.cluster = muffintin::read_deck(f, deck);
    const auto& c = s.cluster;
    if (s.types.empty()) {
        s.types.assign(static_cast<std::size_t>(c.ntypes), AtomType{});  // copper
    }
    if (static_cast<int>(s.types.size()) != c.ntypes) {
        bad(s.input_name, "the input gives " + std::to_string(s.types.size()) + " atom types, the " + deck +
                              " uses " + std::to_string(c.ntypes));
    }
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const double z = s.types[i].z;
        // The range test comes first and also catches NaN; the comparison with floor then refuses
        // fractions such as 29.5.
        if (!(z >= 1.0 && z <= 91.0) || z != std::floor(z)) {
            bad(s.input_name, "type " + std::to_string(i + 1) + ": the atomic number must be an integer 1 to 91");
        }
    }
    s.lcore = c.lcore;
    s.absorber = c.type[0];
    s.phase_file = c.phase_file;
    s.xsec_file = c.xsec_file;
    if (s.core_n > 0 && s.core_l != c.lcore) {
        bad(s.input_name + ", line " + std::to_string(s.core_line),
            "the core level's l differs from the deck's lcore = " + std::to_string(c.lcore));
    }
    if (s.hole != Settings::Hole::none) {
        // The hole is put into a type, not into a single atom, so a second atom of the absorber's
        // type would get one too. Atom 1 is index 0 in the deck's arrays, hence the start at 1 and
        // the i + 1 in the message.
        for (int i = 1; i < c.size(); ++i) {
            if (c.type[static_cast<std::size_t>(i)] == c.type[0]) {
                bad(deck + ", line " + std::to_string(c.line[static_cast<std::size_t>(i)]),
                    "atom " + std::to_string(i + 1) + " shares the type of the absorber (atom 1), which has the core hole");
            }
        }
    }
    // The channel lcore + 1 must be among the computed l: with lcore = 1 the smallest lmax
    // accepted is 2.
    if (s.lmax < s.lcore + 1 || s.lmax > LMPH_)
        bad(s.input_name, "lmax must be from lcore+1 to " + std::to_string(LMPH_));
    if (s.steps < 100 || s.steps > 1000000) bad(s.input_name, "steps must be 100 to 1000000");
    if (s.phase_file.empty() || s.xsec_file.empty()) bad(deck, "records 1 and 2 must name the data files");
}

// Fills in the types when the file gave none: type 1 with the core hole and type 2 with plain
// defaults. The order of the tests matters at the end, where the energy mesh is built from values
// that have already passed.
void validate_model(Settings& s) {
    if (s.types.empty()) {
        AtomType absorber;
        absorber.corehole = true;
        s.types = {absorber, AtomType{}};
    }
    const std::string w = "settings";
    if (s.lcore < 0) bad(w, "lcore must not be negative");
    if (s.lmax < s.lcore + 1 || s.lmax > LMPH_)
        bad(w, "lmax must be from lcore+1 to " + std::to_string(LMPH_));
    if (s.npts < 1 || s.npts > NER_)
        bad(w, "the number of energy points must be 1 to " + std::to_string(NER_));
    // First and last energy may coincide only for a single point; with two or more the range must
    // have a width.
    if (!(s.emin > 0.0) || !(s.emax >= s.emin) || (s.npts > 1 && !(s.emax > s.emin)))
        bad(w, "energies must satisfy 0 < first < last");
    if (!(s.edge > 0.0)) bad(w, "the edge energy must be positive");
    if (!(s.sigma >= 0.0) || !(s.ratio >= 0.0)) bad(w, "sigma and ratio must not be negative");
    if (s.damping != Settings::Damping::none && !(s.damping_value > 0.0))
        bad(w, "the damping value must be positive");
    if (s.absorber < 1 || s.absorber > static_cast<int>(s.types.size()))
        bad(w, "the absorber must be one of the atom types");
    if (s.steps < 100 || s.steps > 1000000) bad(w, "steps must be 100 to 1000000");
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        const auto& t = s.types[i];
        const std::string wt = "type " + std::to_string(i + 1);
        if (!(t.rmt > 0.0)) bad(wt, "the muffin-tin radius must be positive");
        // rmt is in angstrom and the radial grid in bohr, so it is converted before the
        // comparison. A radius at or inside the grid's first point would leave no interval to
        // integrate over.
        if (!(t.rmt / numerics::cluster::bohr_angstrom > RadialGrid{}.r_first))
            bad(wt, "the muffin-tin radius must exceed the start of the radial grid, 1e-6 bohr");
        if (!(t.z >= 0.0)) bad(wt, "the atomic number must not be negative");
        if (!(t.screen > 0.0)) bad(wt, "the screening factor must be positive");
    }
    // Tests the mesh as it will be used, not the limits as typed: a tiny first energy such as
    // 1e-50 is positive in double precision but zero in single, and closely spaced points can
    // round to the same number.
    const auto mesh = energy_mesh(s);
    if (!(mesh.front().e > 0.0)) bad(w, "the first energy is zero in single precision");
    for (std::size_t i = 1; i < mesh.size(); ++i) {
        if (!(mesh[i].e > mesh[i - 1].e)) bad(w, "energy points too close to be told apart");
    }
}

// The two files are written side by side and put in place together: one
// name for both is refused, at the deck that gives them or at the input.
void check_file_names(const Settings& s, const std::string& deck) {
    // Compares the paths as text after normalising, so './a.dat' and 'a.dat' count as one file.
    // The disk is not consulted: the files need not exist yet, and two names linked to one file
    // are not noticed.
    if (std::filesystem::path(s.phase_file).lexically_normal() != std::filesystem::path(s.xsec_file).lexically_normal())
        return;
    bad(s.potential == Settings::Kind::overlapped ? deck : s.input_name,
        "the phase-shift and cross-section files must differ ('" + s.phase_file + "')");
}

}  // namespace

// Expects settings from read_settings and changes them, so it must run before they are used. The
// deck is looked up relative to `base`; an absolute deck path replaces the base, as the path
// operator / does. If the file does not open, the message names the 'deck' line when there was one
// and only the input otherwise.
void validate(Settings& s) {
    if (s.potential == Settings::Kind::overlapped) {
        const std::filesystem::path path = std::filesystem::path(s.base) / s.deck;
        std::ifstream f(path);
        if (!f) {
            bad(s.input_name + (s.seen_deck_line > 0 ? ", line " + std::to_string(s.seen_deck_line) : std::string()),
                "cannot open the deck '" + path.string() + "'");
        }
        validate_overlapped(s, f, "deck '" + path.string() + "'");
        check_file_names(s, "deck '" + path.string() + "'");
    } else {
        validate_model(s);
        check_file_names(s, "");
    }
}

// The same checks with the deck taken from an open stream; `name` serves only for messages. For
// the model potential neither is touched.
void validate(Settings& s, std::istream& deck, const std::string& name) {
    if (s.potential == Settings::Kind::overlapped) {
        validate_overlapped(s, deck, name);
        check_file_names(s, name);
    } else {
        validate_model(s);
        check_file_names(s, "");
    }
}

}  // namespace phaseshift
