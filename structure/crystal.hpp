// The crystal as a crystallographer states it, knowing no file format: the
// cell, the space-group operations and the sites of the asymmetric unit; and
// the unit cell those generate (every site's images under all operations,
// wrapped into [0, 1), images closer than 0.01 angstrom merged). Also the
// finite list of atoms of a cluster file (no cell, no symmetry).
//
// Units and conventions: cell lengths and Cartesian positions in angstrom,
// cell angles in degrees, site positions as fractions of the cell edges.
// Cartesian axes: a along x, b in the x-y plane, c completing a right-handed
// set. A space-group operation maps fractional x to R x + t, with R integer
// and t in units of 1/kTranslationDenominator.
//
// Determinism: the expanded cell does not depend on the order in which the
// operations or the sites are given. Operations are kept sorted; the images
// of a site are merged in a fixed order; the cell's sites are sorted by their
// fractional coordinates rounded to 1e-6, then by atomic number, then label.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace structure {

using Vec3 = std::array<double, 3>;

constexpr int kTranslationDenominator = 24;  // translations of operations, in 1/24
constexpr double kSameSite = 0.01;           // angstrom: images closer than this are one site
constexpr double kTooClose = 0.5;            // angstrom: distinct sites closer than this are refused
constexpr double kWholeOccupancy = 1e-3;     // occupancies within this of 1 are whole atoms

// Atomic number of an element symbol of one or two letters in any case
// ("Cu", "CU", "cu"; "D" is hydrogen); 0 when it names no element.
int atomic_number(std::string_view symbol);
// The element symbol of Z ("Cu"); Z from 1 to 118.
std::string element_symbol(int z);

struct Cell {
    double a = 0.0, b = 0.0, c = 0.0;              // angstrom
    double alpha = 90.0, beta = 90.0, gamma = 90.0;  // degrees

    // Cartesian position (angstrom) of a fractional vector: matrix() times it.
    Vec3 cartesian(const Vec3& frac) const;
    // The orthogonalization matrix (rows x, y, z; angstrom).
    std::array<Vec3, 3> matrix() const;
    double volume() const;  // angstrom^3
    // Distances between the lattice planes normal to each reciprocal axis
    // (angstrom): a translation by n cells along axis i moves a point by at
    // least |n| spacing[i].
    Vec3 plane_spacing() const;
};

struct SymOp {
    std::array<std::array<int, 3>, 3> rot{};
    std::array<int, 3> tran{};  // in 1/kTranslationDenominator, 0 <= t < denominator

    Vec3 apply(const Vec3& frac) const;
    // Order and equality by rotation, then translation (sorting, duplicates).
    friend bool operator<(const SymOp& p, const SymOp& q) { return std::tie(p.rot, p.tran) < std::tie(q.rot, q.tran); }
    friend bool operator==(const SymOp& p, const SymOp& q) { return p.rot == q.rot && p.tran == q.tran; }
};

// A site of the asymmetric unit.
struct Site {
    std::string label;
    std::string element;  // symbol
    int z = 0;            // atomic number
    Vec3 frac{};          // fractional position
    double occupancy = 1.0;
};

// One site of the unit cell: an image of an asymmetric site.
struct CellSite {
    int site = 0;  // index into Crystal::sites()
    Vec3 frac{};   // in [0, 1)
};

// How sites that are not whole atoms are treated.
enum class Occupancy {
    whole_only,  // a partly occupied site, or two species on one position, is refused
    majority,    // the species of largest occupancy takes each position, whole
};

class Crystal {
public:
    // Checks and expands the structure. `source` names it in messages (e.g.
    // "file 'NiO.cif'"); a site's element symbol is set from its Z. Throws
    // textio::InputError for a cell that is not one (or not reduced: lattice
    // planes closer than kTooClose), operations that do not form a group, an
    // occupancy outside (0, 1], no sites or two with one label;
    // textio::InputError too for partly occupied or shared positions under
    // Occupancy::whole_only, positions with no majority species, or two sites
    // closer than kTooClose.
    Crystal(std::string source, const Cell& cell, std::vector<SymOp> ops, std::vector<Site> sites,
            Occupancy rule = Occupancy::whole_only);

    const std::string& source() const { return source_; }
    const Cell& cell() const { return cell_; }
    const std::vector<SymOp>& operations() const { return ops_; }
    // The asymmetric sites kept (under Occupancy::majority the minority
    // species are gone and the rest have occupancy 1), in the order given.
    const std::vector<Site>& sites() const { return sites_; }
    // The expanded unit cell, in the canonical order.
    const std::vector<CellSite>& cell_sites() const { return cell_sites_; }
    // Number of images of asymmetric site i in the cell.
    int multiplicity(int i) const { return multiplicity_[static_cast<std::size_t>(i)]; }
    // Labels of the sites that Occupancy::majority left out.
    const std::vector<std::string>& dropped_labels() const { return dropped_; }

    // Shortest distance (angstrom) between two fractional positions over all
    // lattice translations.
    double periodic_distance(const Vec3& f1, const Vec3& f2) const;
    // cell().cartesian(frac) and cell().plane_spacing(), computed once.
    Vec3 cartesian(const Vec3& frac) const {
        return {matrix_[0][0] * frac[0] + matrix_[0][1] * frac[1] + matrix_[0][2] * frac[2],
                matrix_[1][1] * frac[1] + matrix_[1][2] * frac[2], matrix_[2][2] * frac[2]};
    }
    const Vec3& plane_spacing() const { return spacing_; }

private:
    // periodic_distance when it is below `limit`, else infinity (cheaply).
    double distance_below(const Vec3& p, const Vec3& q, double limit) const;

    std::string source_;
    Cell cell_;
    std::array<Vec3, 3> matrix_{};
    Vec3 spacing_{};
    std::vector<SymOp> ops_;
    std::vector<Site> sites_;
    std::vector<CellSite> cell_sites_;
    std::vector<int> multiplicity_;
    std::vector<std::string> dropped_;
};

// An atom of a finite cluster file.
struct Atom {
    std::string label;    // element and running number among that element's atoms: "Cu3"
    std::string element;  // symbol
    int z = 0;
    Vec3 position{};      // angstrom
    int line = 0;         // line of the file that gives it
};

// The atoms of a cluster file, in the file's order.
struct AtomList {
    std::string source;  // names it in messages
    std::string comment;
    std::vector<Atom> atoms;
};

}  // namespace structure
