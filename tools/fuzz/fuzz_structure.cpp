// The structure readers on fuzzed text: the input is read as a CIF and as an
// XYZ file. Whatever reads is carried on as a program would: the cluster
// about the first site's element (by radius and by number of atoms, naming
// the site), its atom types and the deck text.
//
// Work per input is capped: inputs longer than 8 KiB are skipped, and the
// cluster radius is 6 angstrom.
//
// Refusals (textio::InputError, textio::CannotCompute) are expected; any
// other exception, a crash or a sanitizer report is a fault, and so is a
// deck that does not read back through the phase-shift generator's reader
// with the same number of atoms.
#include <sstream>
#include <string>

#include "muffintin/muffintin.hpp"
#include "structure/cif.hpp"
#include "structure/cluster.hpp"
#include "structure/deck.hpp"
#include "structure/xyz.hpp"
#include "textio/errors.hpp"
#include "tools/fuzz/fuzz_support.hpp"

namespace {

constexpr double kRadius = 6.0;
constexpr int kAtoms = 27;

template <class Structure>
void carry_on(const Structure& s, const std::string& element, const std::string& label) {
    for (const structure::ClusterSize size :
         {structure::ClusterSize::within(kRadius), structure::ClusterSize::of_atoms(kAtoms)}) {
        try {
            const structure::TypedCluster t =
                structure::assign_types(structure::build_cluster(s, {element, label}, size), structure::TypeRule::per_site);
            std::istringstream deck(structure::deck_text(t, {"phase.dat", "xsec.dat", "fuz", ""}, 0, {}));
            // Atoms the cluster keeps apart by 0.5 angstrom are apart in the deck too.
            if (muffintin::read_deck(deck, "deck").size() != static_cast<int>(t.cluster.atoms.size())) __builtin_trap();
        } catch (const textio::CannotCompute&) {
        } catch (const textio::InputError&) {
            __builtin_trap();  // the sizes, names and settings given here are all valid
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return -1;
    const std::string_view text = fuzz::as_text(data, size);
    try {
        const structure::Crystal c = structure::parse_cif(text, "fuzz.cif", {structure::Occupancy::majority});
        const structure::Site& first = c.sites().front();
        (void)structure::sites_of(c, first.element);
        carry_on(c, first.element, first.label);
    } catch (const textio::InputError&) {
    } catch (const textio::CannotCompute&) {
    }
    try {
        std::istringstream in{std::string(text)};
        const structure::AtomList l = structure::parse_xyz(in, "fuzz.xyz");
        carry_on(l, l.atoms.front().element, l.atoms.front().label);
    } catch (const textio::InputError&) {
    } catch (const textio::CannotCompute&) {
    }
    return 0;
}
