// Reading of the phase-shift file and the cross-section file.
#pragma once

#include <array>
#include <complex>
#include <ostream>
#include <vector>

#include "textio/reader.hpp"
#include "vizoz/capacities.hpp"

namespace vizoz {

// The tables that psread fills. Indices follow the files: energy points and
// atom types from 1, l from 0, channels 1 and 2.
struct PhaseTables {
    int nph = 0;     // number of atom types: the largest type index met
    int lmxall = 0;  // largest l among all atom types and energy points
    int nen = 0;     // energy points read

    std::array<float, NER_> ener{};               // energy of each point, Ry
    std::array<std::complex<float>, NER_> ckw{};  // conjugated complex wave number, 1/bohr

    // Conjugated t_l per energy point, l and atom type; energy fastest.
    std::vector<std::complex<float>> til_store = std::vector<std::complex<float>>(NER_ * (LMPH_ + 1) * NPH_);
    std::complex<float>& til(int ken, int l, int t) { return til_store[til_index(ken, l, t)]; }
    const std::complex<float>& til(int ken, int l, int t) const { return til_store[til_index(ken, l, t)]; }

    // Atomic cross-section (Mbarn) and conjugated channel factor per point and channel.
    std::array<float, NER_ * 2> sig0_store{};
    std::array<std::complex<float>, NER_ * 2> sig0c_store{};
    float& sig0(int ken, int ch) { return sig0_store[(ken - 1) + (ch - 1) * NER_]; }
    float sig0(int ken, int ch) const { return sig0_store[(ken - 1) + (ch - 1) * NER_]; }
    std::complex<float>& sig0c(int ken, int ch) { return sig0c_store[(ken - 1) + (ch - 1) * NER_]; }
    std::complex<float> sig0c(int ken, int ch) const { return sig0c_store[(ken - 1) + (ch - 1) * NER_]; }

    // Largest l given per atom type and energy point (the driver later
    // replaces it by the truncated cut-off).
    std::array<int, NPH_ * NER_> lmxe_store{};
    int& lmxe(int t, int ken) { return lmxe_store[(t - 1) + (ken - 1) * NPH_]; }
    int lmxe(int t, int ken) const { return lmxe_store[(t - 1) + (ken - 1) * NPH_]; }

    std::array<int, NPH_> lmxa{};  // largest l per atom type (index t-1)
    // Change points per atom type: plane 1 the energy index, plane 2 the largest l.
    std::array<int, NPH_ * LMPH_ * 2> kenl_store{};
    int& kenl(int t, int c, int plane) { return kenl_store[(t - 1) + (c - 1) * NPH_ + (plane - 1) * NPH_ * LMPH_]; }
    std::array<int, NPH_> nkenl{};  // number of change points per atom type (index t-1)

private:
    static std::size_t til_index(int ken, int l, int t) {
        return static_cast<std::size_t>((ken - 1) + l * NER_ + (t - 1) * NER_ * (LMPH_ + 1));
    }
};

// Reads both files from their start, fills `t`, prints the summary on `out`
// and checks the capacities. Returns only on success: a capacity overflow
// prints its message and stops the run (textio::FatalStop); a record that
// does not read prints the file's error line and throws textio::InputError;
// the cross-section file ending early throws textio::InputError.
void psread(textio::Reader& phase, textio::Reader& cross, int lcore, PhaseTables& t, std::ostream& out);

}  // namespace vizoz
