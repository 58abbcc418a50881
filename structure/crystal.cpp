#include "structure/crystal.hpp"

#include <gemmi/elem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "numerics/constants.hpp"
#include "textio/errors.hpp"
#include "textio/format.hpp"

namespace structure {

namespace {

constexpr int kMaxOps = 192;   // order of the largest space group in its conventional cell
constexpr int kMaxBins = 64;   // per axis, for the search of sites too close

// cos and sin of an angle in degrees, exact for the angles cells are made of
// (90, 60, 120), so that right angles put no rounding noise into positions.
double cos_deg(double deg) {
    if (deg == 90.0) return 0.0;
    if (deg == 60.0) return 0.5;
    if (deg == 120.0) return -0.5;
    return std::cos(deg * numerics::pi / 180.0);
}
double sin_deg(double deg) {
    if (deg == 90.0) return 1.0;
    if (deg == 60.0 || deg == 120.0) return std::sqrt(3.0) / 2.0;
    return std::sin(deg * numerics::pi / 180.0);
}

using textio::fixed;

// x wrapped into [0, 1).
double wrap(double x) {
    double w = x - std::floor(x);
    if (w >= 1.0) w = 0.0;  // x a rounding error below an integer
    return w + 0.0;         // no negative zero
}

std::int64_t rounded(double x) { return std::llround(x * 1e6); }

// The canonical order of fractional positions: rounded to 1e-6, then as they are.
bool frac_less(const Vec3& p, const Vec3& q) {
    const auto kp = std::make_tuple(rounded(p[0]), rounded(p[1]), rounded(p[2]));
    const auto kq = std::make_tuple(rounded(q[0]), rounded(q[1]), rounded(q[2]));
    if (kp != kq) return kp < kq;
    return p < q;
}

int determinant(const std::array<std::array<int, 3>, 3>& r) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

int modulo(int a, int m) { return ((a % m) + m) % m; }

// The operation a after b: x -> Ra (Rb x + tb) + ta.
SymOp compose(const SymOp& a, const SymOp& b) {
    SymOp c;
    for (int i = 0; i < 3; ++i) {
        int t = a.tran[static_cast<std::size_t>(i)];
        for (int j = 0; j < 3; ++j) {
            int r = 0;
            for (int k = 0; k < 3; ++k) r += a.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] * b.rot[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
            c.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = r;
            t += a.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * b.tran[static_cast<std::size_t>(j)];
        }
        c.tran[static_cast<std::size_t>(i)] = modulo(t, kTranslationDenominator);
    }
    return c;
}

std::string describe(const SymOp& op) {
    std::string s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) s += ',';
        bool any = false;
        for (int j = 0; j < 3; ++j) {
            const int r = op.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (r == 0) continue;
            if (r < 0) s += '-';
            else if (any) s += '+';
            if (std::abs(r) != 1) s += std::to_string(std::abs(r)) + '*';
            s += "xyz"[j];
            any = true;
        }
        const int t = op.tran[static_cast<std::size_t>(i)];
        if (t != 0) {
            const int g = std::gcd(t, kTranslationDenominator);
            s += '+' + std::to_string(t / g) + '/' + std::to_string(kTranslationDenominator / g);
        } else if (!any) {
            s += '0';
        }
    }
    return s;
}

// Union-find over the asymmetric sites.
int root(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        i = parent[static_cast<std::size_t>(i)];
    }
    return i;
}

}  // namespace

int atomic_number(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 2) return 0;
    for (char ch : symbol) {
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return 0;
    }
    const std::string s(symbol);
    const gemmi::Element el(s);
    if (el.elem == gemmi::El::X) return 0;
    // The lookup takes the first two letters; the symbol must be the element's own.
    std::string name = el.name();
    if (el.elem == gemmi::El::D) name = "D";
    if (name.size() != s.size()) return 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((name[i] | 0x20) != (s[i] | 0x20)) return 0;
    }
    return el.atomic_number();
}

std::string element_symbol(int z) {
    if (z < 1 || z > 118) throw textio::InternalError("element_symbol: no element of atomic number " + std::to_string(z));
    return gemmi::Element(z).name();
}

std::array<Vec3, 3> Cell::matrix() const {
    const double ca = cos_deg(alpha), cb = cos_deg(beta), cg = cos_deg(gamma), sg = sin_deg(gamma);
    return {Vec3{a, b * cg, c * cb}, Vec3{0.0, b * sg, c * (ca - cb * cg) / sg}, Vec3{0.0, 0.0, volume() / (a * b * sg)}};
}

// The matrix is upper triangular: the same products as Crystal::cartesian.
Vec3 Cell::cartesian(const Vec3& f) const {
    const std::array<Vec3, 3> m = matrix();
    return {m[0][0] * f[0] + m[0][1] * f[1] + m[0][2] * f[2], m[1][1] * f[1] + m[1][2] * f[2], m[2][2] * f[2]};
}

double Cell::volume() const {
    const double ca = cos_deg(alpha), cb = cos_deg(beta), cg = cos_deg(gamma);
    const double g = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    return g > 0.0 ? a * b * c * std::sqrt(g) : 0.0;
}

Vec3 Cell::plane_spacing() const {
    const double v = volume();
    return {v / (b * c * sin_deg(alpha)), v / (a * c * sin_deg(beta)), v / (a * b * sin_deg(gamma))};
}

Vec3 SymOp::apply(const Vec3& f) const {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        double x = 0.0;
        for (std::size_t j = 0; j < 3; ++j) {
            if (rot[i][j] != 0) x += rot[i][j] * f[j];
        }
        out[i] = x + static_cast<double>(tran[i]) / kTranslationDenominator;
    }
    return out;
}

double Crystal::periodic_distance(const Vec3& f1, const Vec3& f2) const {
    // Start from the nearest image by components, then look at every
    // translation that could come closer: along reciprocal axis i a vector
    // of length d has a component of at most d / spacing[i] cells.
    Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) d[i] = f1[i] - f2[i] - std::round(f1[i] - f2[i]);
    const Vec3 p = cartesian(d);
    double best = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const Vec3& s = spacing_;
    std::array<int, 3> lo{}, hi{};
    for (std::size_t i = 0; i < 3; ++i) {
        lo[i] = static_cast<int>(std::ceil(-best / s[i] - d[i]));
        hi[i] = static_cast<int>(std::floor(best / s[i] - d[i]));
    }
    for (int i = lo[0]; i <= hi[0]; ++i)
        for (int j = lo[1]; j <= hi[1]; ++j)
            for (int k = lo[2]; k <= hi[2]; ++k) {
                const Vec3 q = cartesian({d[0] + i, d[1] + j, d[2] + k});
                best = std::min(best, std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]));
            }
    return best;
}

Crystal::Crystal(std::string source, const Cell& cell, std::vector<SymOp> ops, std::vector<Site> sites,
                 Occupancy rule)
    : source_(std::move(source)), cell_(cell) {
    const auto refuse_input = [&](const std::string& what) { throw textio::InputError(source_ + ": " + what); };

    // The cell.
    const double lengths[] = {cell.a, cell.b, cell.c};
    const double angles[] = {cell.alpha, cell.beta, cell.gamma};
    for (int i = 0; i < 3; ++i) {
        if (!(lengths[i] > 0.0 && lengths[i] <= 1e4)) {
            refuse_input(std::string("the cell length ") + "abc"[i] + " must be above 0 and at most 10000 angstrom");
        }
        if (!(angles[i] > 0.0 && angles[i] < 180.0)) {
            refuse_input(std::string("the cell angle ") + (i == 0 ? "alpha" : i == 1 ? "beta" : "gamma") +
                         " must lie between 0 and 180 degrees");
        }
    }
    if (!(cell.volume() > 0.0)) refuse_input("the cell angles make no cell (zero or imaginary volume)");
    const Vec3 spacing = cell.plane_spacing();
    matrix_ = cell.matrix();
    spacing_ = spacing;
    for (std::size_t i = 0; i < 3; ++i) {
        if (spacing[i] < kTooClose) {
            refuse_input("the lattice planes along " + std::string(1, "abc"[i]) + " are " + fixed(spacing[i], 4) +
                         " angstrom apart, below " + fixed(kTooClose, 1) +
                         " (give the structure in a reduced cell)");
        }
    }

    // The operations: translations wrapped, duplicates dropped, sorted; they
    // must form a group.
    for (SymOp& op : ops) {
        for (int& t : op.tran) t = modulo(t, kTranslationDenominator);
        if (std::abs(determinant(op.rot)) != 1) {
            refuse_input("the symmetry operation " + describe(op) + " is not a rotation or rotation-inversion");
        }
    }
    std::sort(ops.begin(), ops.end());
    ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
    if (ops.empty()) refuse_input("no symmetry operation");
    if (static_cast<int>(ops.size()) > kMaxOps) {
        refuse_input(std::to_string(ops.size()) + " distinct symmetry operations; a space group has at most " +
                     std::to_string(kMaxOps));
    }
    for (const SymOp& a : ops) {
        for (const SymOp& b : ops) {
            const SymOp c = compose(a, b);
            if (!std::binary_search(ops.begin(), ops.end(), c)) {
                refuse_input("the symmetry operations do not form a group: " + describe(a) + " after " + describe(b) +
                             " gives " + describe(c) + ", which is not listed");
            }
        }
    }
    ops_ = std::move(ops);

    // The sites.
    if (sites.empty()) refuse_input("no atom site");
    {
        std::set<std::string> labels;
        for (Site& s : sites) {
            if (!labels.insert(s.label).second) refuse_input("two sites have the label '" + s.label + "'");
            if (s.z < 1 || s.z > 118) refuse_input("site '" + s.label + "' has no element");
            s.element = element_symbol(s.z);
            for (double x : s.frac) {
                if (!std::isfinite(x) || std::abs(x) > 1e6) {
                    refuse_input("site '" + s.label + "' has a fractional coordinate that is not a finite number");
                }
            }
            if (!(s.occupancy > 0.0 && s.occupancy <= 1.0 + kWholeOccupancy)) {
                refuse_input("site '" + s.label + "' has occupancy " + fixed(s.occupancy, 4) +
                             "; occupancies lie above 0 and at most 1");
            }
        }
    }

    // Images of each site, merged in a fixed order.
    std::vector<std::vector<Vec3>> images(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        std::vector<Vec3> all;
        all.reserve(ops_.size());
        for (const SymOp& op : ops_) {
            Vec3 f = op.apply(sites[i].frac);
            for (double& x : f) x = wrap(x);
            all.push_back(f);
        }
        std::sort(all.begin(), all.end(), frac_less);
        for (const Vec3& f : all) {
            bool known = false;
            for (const Vec3& g : images[i]) {
                if (distance_below(f, g, kSameSite) < kSameSite) {
                    known = true;
                    break;
                }
            }
            if (!known) images[i].push_back(f);
        }
    }

    // Sites that share a position (images of one within kSameSite of the
    // other's), grouped.
    const int n = static_cast<int>(sites.size());
    std::vector<int> parent(sites.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const Vec3& fi = images[static_cast<std::size_t>(i)].front();
            for (const Vec3& fj : images[static_cast<std::size_t>(j)]) {
                if (distance_below(fi, fj, kSameSite) < kSameSite) {
                    parent[static_cast<std::size_t>(root(parent, j))] = root(parent, i);
                    break;
                }
            }
        }
    }
    std::vector<bool> keep(sites.size(), true);
    std::vector<std::string> refused;
    std::vector<std::vector<int>> groups(sites.size());
    for (int i = 0; i < n; ++i) groups[static_cast<std::size_t>(root(parent, i))].push_back(i);
    for (const std::vector<int>& members : groups) {
        if (members.empty()) continue;
        const auto& first = sites[static_cast<std::size_t>(members.front())];
        if (members.size() == 1 && first.occupancy >= 1.0 - kWholeOccupancy) continue;
        std::string list;
        for (int m : members) {
            const Site& s = sites[static_cast<std::size_t>(m)];
            if (!list.empty()) list += ", ";
            list += s.label + " (" + s.element + ", occupancy " + fixed(s.occupancy, 3) + ")";
        }
        if (rule == Occupancy::whole_only) {
            refused.push_back(list);
            continue;
        }
        // The species of largest occupancy takes the position.
        int best = members.front();
        for (int m : members) {
            if (sites[static_cast<std::size_t>(m)].occupancy > sites[static_cast<std::size_t>(best)].occupancy) best = m;
        }
        for (int m : members) {
            if (m != best && sites[static_cast<std::size_t>(m)].occupancy >=
                                 sites[static_cast<std::size_t>(best)].occupancy - kWholeOccupancy) {
                refused.push_back(list + ": no single species of largest occupancy");
                break;
            }
        }
        for (int m : members) keep[static_cast<std::size_t>(m)] = m == best;
    }
    if (!refused.empty()) {
        std::string msg = source_ + ": ";
        if (rule == Occupancy::whole_only) {
            msg += "partly occupied or shared positions: ";
            for (std::size_t i = 0; i < refused.size(); ++i) msg += (i ? "; " : "") + refused[i];
            msg += ". The cluster needs one whole atom at each position: give each position one species of "
                   "occupancy 1, or ask for the species of largest occupancy (option majority)";
        } else {
            msg += "no majority species at ";
            for (std::size_t i = 0; i < refused.size(); ++i) msg += (i ? "; " : "") + refused[i];
            msg += ". Give such positions one species of occupancy 1";
        }
        throw textio::InputError(msg);
    }

    // The kept sites, whole; their images in the canonical order.
    std::vector<int> index(sites.size(), -1);
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (!keep[i]) {
            dropped_.push_back(sites[i].label);
            continue;
        }
        index[i] = static_cast<int>(sites_.size());
        sites_.push_back(sites[i]);
        sites_.back().occupancy = 1.0;
        multiplicity_.push_back(static_cast<int>(images[i].size()));
        for (const Vec3& f : images[i]) cell_sites_.push_back({index[i], f});
    }
    std::sort(cell_sites_.begin(), cell_sites_.end(), [&](const CellSite& p, const CellSite& q) {
        const auto kp = std::make_tuple(rounded(p.frac[0]), rounded(p.frac[1]), rounded(p.frac[2]),
                                        sites_[static_cast<std::size_t>(p.site)].z);
        const auto kq = std::make_tuple(rounded(q.frac[0]), rounded(q.frac[1]), rounded(q.frac[2]),
                                        sites_[static_cast<std::size_t>(q.site)].z);
        if (kp != kq) return kp < kq;
        const std::string& lp = sites_[static_cast<std::size_t>(p.site)].label;
        const std::string& lq = sites_[static_cast<std::size_t>(q.site)].label;
        if (lp != lq) return lp < lq;
        return p.frac < q.frac;
    });

    // Distinct sites at least kTooClose apart (a site and its own
    // translations are: every lattice plane spacing is at least that). The
    // cell is cut into bins at least kTooClose wide along each axis, so only
    // sites in the same or neighbouring bins can be that close.
    std::array<int, 3> bins{};
    for (std::size_t k = 0; k < 3; ++k) {
        bins[k] = static_cast<int>(std::clamp(std::floor(spacing[k] / kTooClose), 1.0, double(kMaxBins)));
    }
    const auto bin_of = [&](const Vec3& f) {
        int b = 0;
        for (std::size_t k = 0; k < 3; ++k) b = b * bins[k] + std::min(bins[k] - 1, static_cast<int>(f[k] * bins[k]));
        return b;
    };
    std::vector<std::vector<int>> members(static_cast<std::size_t>(bins[0] * bins[1] * bins[2]));
    for (std::size_t i = 0; i < cell_sites_.size(); ++i) {
        members[static_cast<std::size_t>(bin_of(cell_sites_[i].frac))].push_back(static_cast<int>(i));
    }
    std::vector<int> around;
    for (int b0 = 0; b0 < bins[0]; ++b0)
        for (int b1 = 0; b1 < bins[1]; ++b1)
            for (int b2 = 0; b2 < bins[2]; ++b2) {
                const auto& here = members[static_cast<std::size_t>((b0 * bins[1] + b1) * bins[2] + b2)];
                if (here.empty()) continue;
                around.clear();
                for (int d0 = -1; d0 <= 1; ++d0)
                    for (int d1 = -1; d1 <= 1; ++d1)
                        for (int d2 = -1; d2 <= 1; ++d2) {
                            around.push_back((modulo(b0 + d0, bins[0]) * bins[1] + modulo(b1 + d1, bins[1])) * bins[2] +
                                             modulo(b2 + d2, bins[2]));
                        }
                std::sort(around.begin(), around.end());
                around.erase(std::unique(around.begin(), around.end()), around.end());
                for (int i : here) {
                    for (int nb : around) {
                        for (int j : members[static_cast<std::size_t>(nb)]) {
                            if (j <= i) continue;
                            const auto& p = cell_sites_[static_cast<std::size_t>(i)];
                            const auto& q = cell_sites_[static_cast<std::size_t>(j)];
                            const double dist = distance_below(p.frac, q.frac, kTooClose);
                            if (dist < kTooClose) {
                                const std::string& li = sites_[static_cast<std::size_t>(p.site)].label;
                                const std::string& lj = sites_[static_cast<std::size_t>(q.site)].label;
                                throw textio::InputError(source_ + ": sites " + li + " and " + lj +
                                                            " (or their images) are " + fixed(dist, 4) +
                                                            " angstrom apart, closer than " + fixed(kTooClose, 1) +
                                                            " angstrom");
                            }
                        }
                    }
                }
            }
}

double Crystal::distance_below(const Vec3& p, const Vec3& q, double limit) const {
    // Along reciprocal axis i a vector of length d spans at most d / spacing[i]
    // cells: a pair farther apart than that along some axis is not close.
    const Vec3& s = spacing_;
    for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::abs(p[k] - q[k] - std::round(p[k] - q[k]));
        if (d * s[k] >= limit) return std::numeric_limits<double>::infinity();
    }
    return periodic_distance(p, q);
}

}  // namespace structure
