// The free atom's configuration text and level names on fuzzed text:
// atom::parse_configuration and atom::parse_level. Every refusal must be
// textio::InputError (status 2); any other exception escapes and is reported
// as a crash. A configuration that reads must be one the solver takes:
// subshells in order of n then l, l below n, occupations within 0 to
// 2(2l+1); a core hole in its first subshell is taken or refused as
// InputError. A level name that reads is a level whose name reads back as
// the same level. Inputs longer than 4 KiB are skipped.
#include <string>

#include "atom/atom.hpp"
#include "textio/errors.hpp"
#include "tools/fuzz/fuzz_support.hpp"

namespace {

void check(const atom::Configuration& c) {
    const atom::Shell* before = nullptr;
    for (const atom::Shell& s : c.shells) {
        if (s.n < 1 || s.l < 0 || s.l >= s.n) __builtin_trap();
        if (!(s.occupation >= 0.0) || s.occupation > 2.0 * (2 * s.l + 1) + 1e-12) __builtin_trap();
        if (before != nullptr && !(before->n < s.n || (before->n == s.n && before->l < s.l))) __builtin_trap();
        before = &s;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text(fuzz::as_text(data, size));
    try {
        atom::Configuration c = atom::parse_configuration(text);
        if (c.shells.empty()) __builtin_trap();
        check(c);
        const atom::Shell first = c.shells.front();
        atom::change_occupation(c, first.n, first.l, -1.0);
        check(c);
    } catch (const textio::InputError&) {
    }
    try {
        // A level that reads is a level, and its name reads back as itself.
        const atom::Shell s = atom::parse_level(text);
        if (s.n < 1 || s.l < 0 || s.l >= s.n) __builtin_trap();
        const atom::Shell again = atom::parse_level(atom::level_name(s.n, s.l));
        if (again.n != s.n || again.l != s.l) __builtin_trap();
    } catch (const textio::InputError&) {
    }
    return 0;
}
