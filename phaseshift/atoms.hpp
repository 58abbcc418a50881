// Step 1 of the overlapped potential: the free atoms of a cluster.
//
// The ground state of every type's Z and the absorber's final state (core
// hole: one electron moved from the core level to the valence shell that the
// next element fills, the screened neutral hole; or the equivalent core Z+1;
// or no hole), all self-consistent LDA atoms of the atom library, scalar-
// relativistic unless asked otherwise; and the core orbital of the edge from
// the absorber's initial state. Hartree atomic units.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "atom/atom.hpp"
#include "muffintin/muffintin.hpp"
#include "phaseshift/settings.hpp"

namespace phaseshift {

// Free-atom levels below this energy (hartree) are the frozen core; the
// levels above it hold the valence electrons.
constexpr double kCoreBelow = -1.5;

// Electrons of the atom in its valence levels (at or above kCoreBelow).
double valence_electrons(const atom::Result& a);

// The core level of the edge in the absorber's initial state.
struct CoreLevel {
    int n = 0;
    int l = 0;
    double energy = 0.0;     // hartree (eigenvalue)
    double electrons = 0.0;  // of the edge: the j = l +- 1/2 level's share for l > 0 (L3 or L2)
    muffintin::RadialFunction p;  // P(r) = r R(r), normalised
};

// The ground state with `electrons` (1 by default) moved from the core
// level (n, l) to the valence shell that the next element fills (the
// screened, neutral hole). Throws textio::CannotCompute when the atom has no
// electron in (n, l).
atom::Configuration hole_configuration(int z, int n, int l, double electrons = 1.0);

// The valence shell that element z + 1 fills beyond z's ground state (the
// last one, in the configuration's order), where the core electron of the
// screened neutral hole goes; z's last shell when there is none.
atom::Shell valence_target(int z);

// The free atoms of the cluster of s (validated), every atom standing for
// its type's element; atom 1, the absorber, in its final state. Pointers into
// the object: it is neither copied nor moved. Throws textio::CannotCompute when
// an atom does not reach self-consistency or the absorber has no electron in
// the core level.
class FreeAtoms {
public:
    explicit FreeAtoms(const Settings& s);
    FreeAtoms(const FreeAtoms&) = delete;
    FreeAtoms& operator=(const FreeAtoms&) = delete;

    std::vector<int> type_z;  // nuclear charge of each type
    int z_absorber = 0;
    // Per atom of the cluster: ground-state atoms, and the final state
    // (absorber with its hole).
    std::vector<const muffintin::FreeAtom*> ground;
    std::vector<const muffintin::FreeAtom*> final_state;
    CoreLevel core;
    // The edge by total energies of the free absorber: final state with the
    // whole neutral core hole minus initial state, hartree, whatever hole the
    // potential takes, with the spin-orbit shift of the edge's j level (the
    // atoms themselves have none); NaN when the atom with the hole cannot be
    // solved.
    double excitation = 0.0;

    // The solved atoms themselves: the ground state of element z (one of
    // type_z), and the absorber's final state (nullptr without a core hole).
    const atom::Result& ground_atom(int z) const { return solved_.at(z); }
    const atom::Result* final_atom() const { return excited_ ? &*excited_ : nullptr; }
    // The absorber with the whole neutral core hole, whose total energy gives
    // `excitation` (nullptr when it could not be solved).
    const atom::Result* whole_hole_atom() const {
        return whole_is_final_ ? final_atom() : whole_hole_ ? &*whole_hole_ : nullptr;
    }

private:
    std::map<int, atom::Result> solved_;
    std::optional<atom::Result> excited_;
    std::optional<atom::Result> whole_hole_;  // solved apart when the final state takes another hole
    bool whole_is_final_ = false;
    std::map<int, muffintin::FreeAtom> ground_free_;
    std::optional<muffintin::FreeAtom> absorber_free_;
};

}  // namespace phaseshift
