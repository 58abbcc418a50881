// The cluster of whole coordination shells about an absorbing atom, cut from
// a periodic crystal (as many cell translations as the radius needs) or from
// the atoms of a cluster file, and the atom types of the cluster program.
//
// Units: angstrom. Positions are Cartesian (the crystal's axes: a along x, b
// in the x-y plane), relative to the absorber, which is atom 0 at the origin.
//
// Order: the neighbours are sorted by distance rounded to 1e-6 angstrom, then
// atomic number, then x, y, z rounded to 1e-6 angstrom, so that equal
// distances break the same way whatever the order of the input. Shells group
// consecutive neighbours whose distances lie within kShellWidth of the
// shell's nearest member. The first neighbour, atom 1, fixes the cluster
// program's z axis. The absorber is the first image, in the canonical order
// of the expanded cell, of the site chosen.
//
// Size: either the shells whose every atom lies within a radius, or the
// shells that fill at most a number of atoms (absorber included). Only whole
// shells, and at most kMaxAtoms atoms: the first shell that does not fit
// whole is cut with all after it, and the cluster says what was cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "structure/crystal.hpp"

namespace structure {

constexpr int kMaxAtoms = 99;          // atoms the cluster program holds
constexpr int kMaxTypes = 6;           // atom types the cluster program holds
constexpr double kShellWidth = 0.01;   // angstrom: distances equal within this are one shell

// An inequivalent site of the absorbing element.
struct SiteCount {
    std::string label;
    std::string element;
    int z = 0;
    int multiplicity = 0;  // its images in the unit cell (1 for an atom of a cluster file)
};

// The inequivalent sites of an element (symbol), for a caller that averages
// over them: a crystal's sorted by label, a cluster file's atoms in the
// file's order. Throws textio::InputError for a symbol that
// names no element or when the structure has none of it.
std::vector<SiteCount> sites_of(const Crystal& crystal, std::string_view element);
std::vector<SiteCount> sites_of(const AtomList& atoms, std::string_view element);

// The absorbing atom: an element, and the label of its site when the element
// has more than one inequivalent site (else the label may be empty).
struct Absorber {
    std::string element;
    std::string label;
};

struct ClusterSize {
    double radius = 0.0;  // angstrom, when atoms is 0
    int atoms = 0;        // 2 .. kMaxAtoms, absorber included

    static ClusterSize within(double r) { return {r, 0}; }
    static ClusterSize of_atoms(int n) { return {0.0, n}; }
};

struct ClusterAtom {
    std::string label;    // of the site (or cluster-file atom) it is an image of
    std::string element;
    int z = 0;
    Vec3 position{};      // angstrom, from the absorber
    double distance = 0.0;
    int shell = 0;        // 0 for the absorber, then 1, 2, ...
};

struct Shell {
    double distance = 0.0;  // of its nearest atom
    int atoms = 0;
};

struct Cluster {
    std::string source;              // the structure's name in messages
    std::vector<ClusterAtom> atoms;  // the absorber first, then by distance
    std::vector<Shell> shells;       // the shells kept
    double radius = 0.0;             // distance of the farthest atom kept
    // What the size asked for that did not fit whole: the shells left out
    // and their atoms within the radius (or up to the number) asked for.
    int dropped_shells = 0;
    int dropped_atoms = 0;
};

// The cluster about the absorber. Throws textio::InputError for an element
// symbol that names none or a size out of range, and also for an
// absorber the structure lacks, an element of several inequivalent sites
// without a label (the message lists them), a size that holds no whole shell,
// or two atoms closer than kTooClose (naming both labels and the distance).
Cluster build_cluster(const Crystal& crystal, const Absorber& absorber, const ClusterSize& size);
Cluster build_cluster(const AtomList& atoms, const Absorber& absorber, const ClusterSize& size);

// Atom types of the cluster program: the absorber alone is type 1; the other
// atoms get one type per element, or per element and site label, numbered
// from 2 in the order in which they first appear in the cluster.
enum class TypeRule { per_element, per_site };

struct AtomType {
    int number = 0;        // 1 .. kMaxTypes
    std::string element;
    int z = 0;
    std::string label;     // the site's, for the absorber and under TypeRule::per_site
    int atoms = 0;         // how many atoms have it
};

struct TypedCluster {
    Cluster cluster;
    std::vector<int> type;        // of each atom, from 1
    std::vector<AtomType> types;  // types[t - 1] is type t
};

// Throws textio::CannotCompute when the cluster needs more than kMaxTypes types.
TypedCluster assign_types(Cluster cluster, TypeRule rule = TypeRule::per_element);

}  // namespace structure
