// The absorption edges the program computes, with their tabulated data.
//
// K (1s), L1 (2s), L2 (2p, j = 1/2), L3 (2p, j = 3/2): the core level, its
// angular momentum lcore (the cluster program's channels follow from it) and
// the j of the level for l > 0; the edge energy and the width of the core
// level (full width at half maximum of its Lorentzian, the core-hole
// lifetime broadening) from the X-ray data library xraylib (Debian
// libxrl-dev), in eV.
#pragma once

#include <string>
#include <string_view>

namespace xanes {

struct Edge {
    std::string name;     // "K", "L1", "L2", "L3"
    int n = 1;            // core level
    int lcore = 0;
    bool lower_j = false; // l > 0: the j = l - 1/2 level (L2)
    double energy = 0.0;  // eV, tabulated edge energy
    double width = 0.0;   // eV, tabulated core-level width (FWHM)

    // The level as the generator names it: "1s", "2s", "2p1/2", "2p3/2".
    std::string level() const;
};

// The edge `name` (any case) of the element of atomic number z. Throws
// textio::InputError for an edge that is none of K, L1, L2, L3, or one the
// element does not have (no tabulated energy).
Edge edge_of(int z, std::string_view name);

}  // namespace xanes
