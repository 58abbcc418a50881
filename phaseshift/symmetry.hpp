// The mirror symmetry of a cluster and the basis it gives the cluster's
// multiple-scattering matrix.
//
// The operations are the eight diag(+-1, +-1, +-1) about the cluster's
// centroid (the mirrors x -> -x, y -> -y, z -> -z, the twofold axes along
// x, y, z, the inversion and the identity) that map every atom onto an atom
// of the same type. They form an abelian group (a subgroup of D2h), whose
// irreducible representations are one-dimensional characters chi = +-1, and
// every real spherical harmonic (structure_constants.hpp) is even or odd
// under each of them: g Y_L = p_L(g) Y_L. The representation on the cluster's
// basis (atom i, L), U(g) e_(i,L) = p_L(g) e_(g i, L), commutes with
// t^-1 - G0 and with its energy derivative (G_LL'(g R) = p_L p_L' G_LL'(R)),
// so in the basis
//   q = |orbit|^-1/2 sum_{j in orbit} chi(g_j) p_L(g_j) e_(j, L)
// (g_j an operation taking the orbit's first atom to j; one function per
// orbit, L and character that agrees with p_L on the first atom's
// stabiliser) the matrix falls into one block per character, each about
// 1/|group| of the whole. Units: bohr.
#pragma once

#include <vector>

#include "phaseshift/structure_constants.hpp"

namespace phaseshift {

struct MirrorSymmetry {
    std::vector<int> ops;                    // bit 0 flips x, bit 1 y, bit 2 z; ops[0] = 0, the identity
    std::vector<std::vector<int>> image;     // [op][atom]: the atom the operation takes it to
    std::vector<std::vector<int>> orbit;     // atoms of each orbit, the lowest first (its representative)
    std::vector<std::vector<int>> via;       // [orbit][member]: the op taking the representative to it
    std::vector<int> orbit_of;               // [atom]
    std::vector<std::vector<int>> flips;     // [mask][L]: p_L = +-1 of every diag(+-1, +-1, +-1), in the group or not; L up to lmax
    // The displacements from each orbit's representative r to every other
    // atom j, r - j, up to the signs of their components (pairs that share
    // one share their propagator up to p_L p_L'): the distinct |components|,
    // and per pair [orbit * atoms + j] its shape's index and its signs (bit 0
    // x, bit 1 y, bit 2 z); -1 for j = r.
    std::vector<Vec3> shapes;
    std::vector<int> pair_shape, pair_flip;
    std::vector<std::vector<int>> character; // [irrep][op]: +-1, the distinct characters

    // One function of the basis: an orbit, an L and its sign on each member.
    struct Function {
        int orbit, lm;
    };
    std::vector<std::vector<Function>> basis;  // [irrep]: its functions, orbit by orbit, L inner

    int order() const { return static_cast<int>(ops.size()); }
    // chi(g_j) p_L(g_j) of the function of irrep `x` at the member j of its orbit.
    int sign(int x, int orbit_index, int member, int lm) const {
        const int op = via[static_cast<std::size_t>(orbit_index)][static_cast<std::size_t>(member)];
        return character[static_cast<std::size_t>(x)][static_cast<std::size_t>(op)] *
               flips[static_cast<std::size_t>(ops[static_cast<std::size_t>(op)])][static_cast<std::size_t>(lm)];
    }
};

// The operations that map the cluster (positions in bohr, a type per atom)
// onto itself, each atom to one of its type within `tolerance`, and the
// orbits, parities, characters and basis for L up to lmax. A cluster
// without such symmetry gets the identity alone (one block: the whole).
MirrorSymmetry mirror_symmetry(const std::vector<Vec3>& position, const std::vector<int>& type, int lmax,
                               double tolerance = 1.0e-6);

}  // namespace phaseshift
