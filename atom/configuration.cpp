// Electron configurations: the ground-state table, reading and changing them.
#include "atom/atom.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "textio/errors.hpp"

namespace atom {

namespace {

// A letter's position is its l, so s is 0 and f is 3; read_level and level_name both rely on this
// order.
constexpr std::string_view l_letters = "spdfghi";

// Valence part of the ground state of each neutral atom, Z = 1..92, after its
// noble-gas core (the experimental ground states of the reference tables of
// Kotochigova et al., Phys. Rev. A 55, 191 (1997)).
constexpr std::array<std::string_view, max_z> ground_states = {
    "1s1", "1s2",
    "[He] 2s1", "[He] 2s2", "[He] 2s2 2p1", "[He] 2s2 2p2", "[He] 2s2 2p3", "[He] 2s2 2p4",
    "[He] 2s2 2p5", "[He] 2s2 2p6",
    "[Ne] 3s1", "[Ne] 3s2", "[Ne] 3s2 3p1", "[Ne] 3s2 3p2", "[Ne] 3s2 3p3", "[Ne] 3s2 3p4",
    "[Ne] 3s2 3p5", "[Ne] 3s2 3p6",
    "[Ar] 4s1", "[Ar] 4s2", "[Ar] 3d1 4s2", "[Ar] 3d2 4s2", "[Ar] 3d3 4s2", "[Ar] 3d5 4s1",
    "[Ar] 3d5 4s2", "[Ar] 3d6 4s2", "[Ar] 3d7 4s2", "[Ar] 3d8 4s2", "[Ar] 3d10 4s1",
    "[Ar] 3d10 4s2", "[Ar] 3d10 4s2 4p1", "[Ar] 3d10 4s2 4p2", "[Ar] 3d10 4s2 4p3",
    "[Ar] 3d10 4s2 4p4", "[Ar] 3d10 4s2 4p5", "[Ar] 3d10 4s2 4p6",
    "[Kr] 5s1", "[Kr] 5s2", "[Kr] 4d1 5s2", "[Kr] 4d2 5s2", "[Kr] 4d4 5s1", "[Kr] 4d5 5s1",
    "[Kr] 4d5 5s2", "[Kr] 4d7 5s1", "[Kr] 4d8 5s1", "[Kr] 4d10", "[Kr] 4d10 5s1",
    "[Kr] 4d10 5s2", "[Kr] 4d10 5s2 5p1", "[Kr] 4d10 5s2 5p2", "[Kr] 4d10 5s2 5p3",
    "[Kr] 4d10 5s2 5p4", "[Kr] 4d10 5s2 5p5", "[Kr] 4d10 5s2 5p6",
    "[Xe] 6s1", "[Xe] 6s2", "[Xe] 5d1 6s2", "[Xe] 4f1 5d1 6s2", "[Xe] 4f3 6s2",
    "[Xe] 4f4 6s2", "[Xe] 4f5 6s2", "[Xe] 4f6 6s2", "[Xe] 4f7 6s2", "[Xe] 4f7 5d1 6s2",
    "[Xe] 4f9 6s2", "[Xe] 4f10 6s2", "[Xe] 4f11 6s2", "[Xe] 4f12 6s2", "[Xe] 4f13 6s2",
    "[Xe] 4f14 6s2", "[Xe] 4f14 5d1 6s2", "[Xe] 4f14 5d2 6s2", "[Xe] 4f14 5d3 6s2",
    "[Xe] 4f14 5d4 6s2", "[Xe] 4f14 5d5 6s2", "[Xe] 4f14 5d6 6s2", "[Xe] 4f14 5d7 6s2",
    "[Xe] 4f14 5d9 6s1", "[Xe] 4f14 5d10 6s1", "[Xe] 4f14 5d10 6s2",
    "[Xe] 4f14 5d10 6s2 6p1", "[Xe] 4f14 5d10 6s2 6p2", "[Xe] 4f14 5d10 6s2 6p3",
    "[Xe] 4f14 5d10 6s2 6p4", "[Xe] 4f14 5d10 6s2 6p5", "[Xe] 4f14 5d10 6s2 6p6",
    "[Rn] 7s1", "[Rn] 7s2", "[Rn] 6d1 7s2", "[Rn] 6d2 7s2", "[Rn] 5f2 6d1 7s2",
    "[Rn] 5f3 6d1 7s2",
};

// `shells` may itself begin with a smaller core, which parse_configuration expands by calling
// itself.
struct NobleCore {
    std::string_view name;
    std::string_view shells;
};

// Each entry refers only to the one before it, so the expansion ends at He. [Ne] becomes 1s2, then
// 2s2 2p6, ten electrons in all.
constexpr std::array<NobleCore, 6> noble_cores = {{
    {"He", "1s2"},
    {"Ne", "[He] 2s2 2p6"},
    {"Ar", "[Ne] 3s2 3p6"},
    {"Kr", "[Ar] 3d10 4s2 4p6"},
    {"Xe", "[Kr] 4d10 5s2 5p6"},
    {"Rn", "[Xe] 4f14 5d10 6s2 6p6"},
}};

// Two spins for each of the 2l + 1 orbitals: 2 for s, 6 for p, 10 for d.
double capacity(int l) { return 2.0 * (2 * l + 1); }

// Keeps the shells sorted by n, then l, with one entry per subshell. An existing entry is
// overwritten in place, not added to; a new one goes before the first larger subshell, so 3d lands
// between 3p and 4s whatever order the text had.
void set_shell(Configuration& config, Shell s) {
    for (Shell& old : config.shells) {
        if (old.n == s.n && old.l == s.l) {
            old.occupation = s.occupation;
            return;
        }
    }
    auto at = config.shells.begin();
    while (at != config.shells.end() && (at->n < s.n || (at->n == s.n && at->l < s.l))) ++at;
    config.shells.insert(at, s);
}

// A comma separates words too, so "1s2,2s2" reads like "1s2 2s2".
bool is_space(char c) { return c == ' ' || c == '\t' || c == ','; }

// Reads "nl" at the start of `word`; returns the characters used (0: none).
std::size_t read_level(std::string_view word, Shell& s) {
    std::size_t i = 0;
    int n = 0;
    // At most two digits are taken as n. "3d10" gives n = 3, l = 2 and returns 2, leaving "10" for
    // the caller, while "123s" fails because the third character is not a level letter.
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])) && i < 2) {
        n = 10 * n + (word[i] - '0');
        ++i;
    }
    // There must be a digit first and a character left for the letter. Neither n >= 1 nor l < n is
    // tested here; the callers do that.
    if (i == 0 || i >= word.size()) return 0;
    const auto letter = l_letters.find(
        static_cast<char>(std::tolower(static_cast<unsigned char>(word[i]))));
    if (letter == std::string_view::npos) return 0;
    s.n = n;
    s.l = static_cast<int>(letter);
    return i + 1;
}

void check_shell(const Shell& s, std::string_view word) {
    if (s.n < 1 || s.l >= s.n) {
        throw textio::InputError("no level " + std::string(word) + ": l must be below n");
    }
    // Written as a negated comparison so that a NaN is rejected as well; the 1e-12 lets a full
    // subshell pass despite rounding.
    if (!(s.occupation >= 0.0) || s.occupation > capacity(s.l) + 1e-12) {
        throw textio::InputError("level " + level_name(s.n, s.l) + " holds 0 to " +
                                    std::to_string(static_cast<int>(capacity(s.l))) +
                                    " electrons, not " + std::string(word.substr(2)));
    }
}

}  // namespace

double Configuration::electrons() const {
    double sum = 0.0;
    for (const Shell& s : shells) sum += s.occupation;
    return sum;
}

std::string level_name(int n, int l) {
    std::string name = std::to_string(n);
    // An l without a letter prints as '?' instead of reading past the table, since
    // change_occupation names a level in its error message before knowing that l is valid.
    name += l >= 0 && l < static_cast<int>(l_letters.size()) ? l_letters[static_cast<std::size_t>(l)]
                                                             : '?';
    return name;
}

std::optional<Shell> level_of(std::string_view text) {
    Shell s;
    const std::size_t used = read_level(text, s);
    // Trailing characters make the text no level, so "3d10" gives nothing here. n = 0 is refused
    // by the l >= n test, as l is at least 0.
    if (used == 0 || used != text.size() || s.l >= s.n) return std::nullopt;
    return s;
}

// Uses the same tests as level_of but reports the two failures separately: text that does not read
// as a level, and a level such as 2d whose l is too large for its n.
Shell parse_level(std::string_view text) {
    Shell s;
    const std::size_t used = read_level(text, s);
    if (used == 0 || used != text.size()) {
        throw textio::InputError("'" + std::string(text) + "' is not a level such as 1s or 2p");
    }
    if (s.l >= s.n) {
        throw textio::InputError("no level " + std::string(text) + ": l must be below n");
    }
    return s;
}

// Splits the text into words and applies them from left to right through set_shell, so the last
// mention wins: "[Ne] 2p5" is neon with a hole in 2p, whereas "2p5 [Ne]" ends with 2p6.
Configuration parse_configuration(std::string_view text) {
    Configuration config;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        // Trailing separators leave no word to read.
        if (pos == text.size()) break;
        std::size_t end = pos;
        while (end < text.size() && !is_space(text[end])) ++end;
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        if (word.front() == '[') {
            // The length test comes first, so a lone "[" is rejected before its contents are
            // compared. The match is case-sensitive, unlike the level letters.
            const auto core = std::find_if(noble_cores.begin(), noble_cores.end(),
                                           [&](const NobleCore& c) {
                                               return word.size() == c.name.size() + 2 &&
                                                      word.substr(1, c.name.size()) == c.name &&
                                                      word.back() == ']';
                                           });
            if (core == noble_cores.end()) {
                throw textio::InputError("unknown core " + std::string(word) +
                                            " (one of [He] [Ne] [Ar] [Kr] [Xe] [Rn])");
            }
            // The core goes in shell by shell, which keeps the order and the overwriting rule the
            // same as for subshells written out.
            for (const Shell& s : parse_configuration(core->shells).shells) set_shell(config, s);
            continue;
        }
        Shell s;
        const std::size_t used = read_level(word, s);
        // A bare level such as "3d" is refused, because an occupation is never assumed.
        if (used == 0 || used == word.size()) {
            throw textio::InputError("'" + std::string(word) +
                                        "' is not a level with its occupation, such as 3d10 or 4s0.5");
        }
        const std::string_view number = word.substr(used);
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(),
                                               s.occupation);
        // The whole rest of the word must be one number, so "3d10x" fails. from_chars also accepts
        // "inf" and "nan", hence the test for a finite value.
        if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(s.occupation)) {
            throw textio::InputError("'" + std::string(word) +
                                        "' is not a level with its occupation, such as 3d10 or 4s0.5");
        }
        check_shell(s, word);
        set_shell(config, s);
    }
    // Reached with an empty text or one made only of separators.
    if (config.shells.empty()) throw textio::InputError("the configuration names no level");
    return config;
}

Configuration ground_state(int z) {
    if (z < 1 || z > max_z) {
        throw textio::InputError("atomic number " + std::to_string(z) + " is outside 1.." +
                                    std::to_string(max_z));
    }
    // The table starts at hydrogen, so Z sits at index Z - 1: iron, Z = 26, reads "[Ar] 3d6 4s2",
    // 18 + 8 electrons.
    return parse_configuration(ground_states[static_cast<std::size_t>(z - 1)]);
}

void change_occupation(Configuration& config, int n, int l, double electrons) {
    if (n < 1 || l < 0 || l >= n) {
        throw textio::InputError("no level " + level_name(n, l));
    }
    // An absent subshell counts as empty, so adding to it creates it.
    double now = 0.0;
    for (const Shell& s : config.shells) {
        if (s.n == n && s.l == l) now = s.occupation;
    }
    const double next = now + electrons;
    // Rounding in fractional changes may overshoot either limit by 1e-12. With 2p at 6, a change
    // of -1 gives 5 and a change of +1 throws, leaving config untouched.
    if (next < -1e-12 || next > capacity(l) + 1e-12) {
        throw textio::InputError("level " + level_name(n, l) + " holds " + std::to_string(now) +
                                    " electrons: cannot change it by " + std::to_string(electrons));
    }
    // Tiny negative results become exactly 0. A subshell emptied this way stays in the list with
    // occupation 0.
    set_shell(config, Shell{n, l, std::max(0.0, next)});
}

}  // namespace atom
