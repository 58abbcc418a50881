#include "structure/cluster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

#include "numerics/constants.hpp"
#include "textio/errors.hpp"
#include "textio/format.hpp"

namespace structure {

namespace {

constexpr double kMaxRadius = 1000.0;         // angstrom: a larger radius is surely a mistake
constexpr double kMaxImages = 2e7;            // cell images one search may look at
constexpr int kListed = 20;                   // labels named in a message before "and N more"

using textio::fixed;

std::int64_t rounded(double x) { return std::llround(x * 1e6); }

double norm(const Vec3& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// A neighbour found by a search: which site it is an image of, where.
struct Candidate {
    Vec3 position{};
    double distance = 0.0;
    int z = 0;
    int site = 0;  // index into the structure's sites or atoms
};

bool candidate_less(const Candidate& p, const Candidate& q) {
    const auto kp = std::make_tuple(rounded(p.distance), p.z, rounded(p.position[0]), rounded(p.position[1]),
                                    rounded(p.position[2]));
    const auto kq = std::make_tuple(rounded(q.distance), q.z, rounded(q.position[0]), rounded(q.position[1]),
                                    rounded(q.position[2]));
    if (kp != kq) return kp < kq;
    return std::tie(p.distance, p.position, p.site) < std::tie(q.distance, q.position, q.site);
}

// Start index of each shell of sorted candidates, and the end.
std::vector<std::size_t> shell_starts(const std::vector<Candidate>& c) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (starts.empty() || c[i].distance - c[starts.back()].distance > kShellWidth) starts.push_back(i);
    }
    starts.push_back(c.size());
    return starts;
}

void check_size(const ClusterSize& size) {
    if (size.atoms != 0) {
        if (size.atoms < 2 || size.atoms > kMaxAtoms) {
            throw textio::InputError("the number of atoms of the cluster must be 2 to " + std::to_string(kMaxAtoms) +
                                     ", not " + std::to_string(size.atoms));
        }
    } else if (!(size.radius > 0.0 && size.radius <= kMaxRadius)) {
        throw textio::InputError("the cluster radius must be above 0 and at most " + fixed(kMaxRadius, 0) +
                                 " angstrom");
    }
}

std::string list_sites(const std::vector<SiteCount>& sites) {
    std::string s;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (static_cast<int>(i) == kListed) {
            s += " and " + std::to_string(sites.size() - i) + " more";
            break;
        }
        s += (i ? ", " : "") + sites[i].label + " (multiplicity " + std::to_string(sites[i].multiplicity) + ")";
    }
    return s;
}

int element_number(std::string_view element) {
    const int z = atomic_number(element);
    if (z == 0) throw textio::InputError("'" + std::string(element) + "' is not an element symbol");
    return z;
}

// The label of the absorbing site among `sites` (all of one element).
std::string chosen_label(const std::string& source, const std::vector<SiteCount>& sites, const Absorber& absorber) {
    const std::string& element = sites.front().element;
    if (absorber.label.empty()) {
        if (sites.size() == 1) return sites.front().label;
        throw textio::InputError(source + ": " + element + " has " + std::to_string(sites.size()) +
                                    " inequivalent sites: " + list_sites(sites) + "; name the absorbing site");
    }
    for (const SiteCount& s : sites) {
        if (s.label == absorber.label) return s.label;
    }
    throw textio::InputError(source + ": no " + element + " site has the label '" + absorber.label + "'; the " +
                                element + " sites are " + list_sites(sites));
}

// Chooses whole shells from the sorted candidates and builds the cluster.
// `label_of` gives the label of a candidate's site.
template <class LabelOf>
Cluster select(const std::string& source, std::vector<Candidate>& sorted, const ClusterSize& size,
               const ClusterAtom& absorber, LabelOf label_of) {
    const std::vector<std::size_t> starts = shell_starts(sorted);
    const int nshells = static_cast<int>(starts.size()) - 1;
    const auto shell_size = [&](int s) {
        return static_cast<int>(starts[static_cast<std::size_t>(s) + 1] - starts[static_cast<std::size_t>(s)]);
    };
    const auto shell_first = [&](int s) { return sorted[starts[static_cast<std::size_t>(s)]].distance; };
    const auto shell_last = [&](int s) { return sorted[starts[static_cast<std::size_t>(s) + 1] - 1].distance; };

    Cluster c;
    c.source = source;
    c.atoms.push_back(absorber);
    int kept = 0;      // shells kept
    int neighbours = 0;
    if (size.atoms > 0) {
        const int wanted = std::min(size.atoms - 1, static_cast<int>(sorted.size()));
        while (kept < nshells && neighbours + shell_size(kept) <= wanted) neighbours += shell_size(kept++);
        int reached = neighbours;
        for (int s = kept; s < nshells && reached < wanted; ++s) {
            ++c.dropped_shells;
            reached += shell_size(s);
        }
        c.dropped_atoms = wanted - neighbours;
    } else {
        const double r = size.radius;
        while (kept < nshells && shell_last(kept) <= r && neighbours + shell_size(kept) <= kMaxAtoms - 1) {
            neighbours += shell_size(kept++);
        }
        for (int s = kept; s < nshells && shell_first(s) <= r; ++s) {
            ++c.dropped_shells;
            for (std::size_t i = starts[static_cast<std::size_t>(s)]; i < starts[static_cast<std::size_t>(s) + 1]; ++i) {
                if (sorted[i].distance <= r) ++c.dropped_atoms;
            }
        }
    }

    if (kept == 0) {
        std::string why;
        if (nshells == 0) {
            why = size.atoms > 0 ? "there is no other atom"
                                 : "no atom lies within " + fixed(size.radius, 4) + " angstrom of it";
        } else {
            const std::string first = "the first shell (" + std::to_string(shell_size(0)) + " atoms at " +
                                      fixed(shell_first(0), 4) + " angstrom)";
            if (size.atoms > 0) {
                why = first + " does not fit in " + std::to_string(size.atoms) + " atoms";
            } else if (shell_last(0) > size.radius) {
                why = first + " does not lie within " + fixed(size.radius, 4) + " angstrom";
            } else {
                why = first + " does not fit in the " + std::to_string(kMaxAtoms) + " atoms of the cluster program";
            }
        }
        throw textio::InputError(source + ": the cluster cannot hold the absorber and one whole shell: " + why);
    }

    for (int s = 0; s < kept; ++s) {
        c.shells.push_back({shell_first(s), shell_size(s)});
        for (std::size_t i = starts[static_cast<std::size_t>(s)]; i < starts[static_cast<std::size_t>(s) + 1]; ++i) {
            const Candidate& k = sorted[i];
            ClusterAtom a;
            a.label = label_of(k.site);
            a.z = k.z;
            a.element = element_symbol(k.z);
            a.position = k.position;
            a.distance = k.distance;
            a.shell = s + 1;
            c.atoms.push_back(std::move(a));
            c.radius = std::max(c.radius, k.distance);
        }
    }

    // No two atoms of the cluster closer than kTooClose.
    for (std::size_t i = 0; i < c.atoms.size(); ++i) {
        for (std::size_t j = i + 1; j < c.atoms.size(); ++j) {
            const Vec3& p = c.atoms[i].position;
            const Vec3& q = c.atoms[j].position;
            const double d = norm({p[0] - q[0], p[1] - q[1], p[2] - q[2]});
            if (d < kTooClose) {
                throw textio::InputError(source + ": atoms " + c.atoms[i].label + " and " + c.atoms[j].label +
                                            " are " + fixed(d, 4) + " angstrom apart, closer than " +
                                            fixed(kTooClose, 1) + " angstrom");
            }
        }
    }
    return c;
}

// Every image of the crystal's sites within `rs` of the absorber's position,
// the absorber itself left out.
std::vector<Candidate> crystal_images(const Crystal& crystal, int absorber, double rs) {
    const Vec3& s = crystal.plane_spacing();
    std::array<int, 3> n{};
    double images = static_cast<double>(crystal.cell_sites().size());
    for (std::size_t i = 0; i < 3; ++i) {
        n[i] = static_cast<int>(std::ceil(rs / s[i])) + 1;
        images *= 2.0 * n[i] + 1.0;
    }
    if (images > kMaxImages) {
        throw textio::CannotCompute(crystal.source() + ": a search to " + fixed(rs, 2) +
                                    " angstrom about the absorber needs more than " + fixed(kMaxImages, 0) +
                                    " images of the cell (the cell is very large or holds few atoms)");
    }
    const Vec3 origin = crystal.cell_sites()[static_cast<std::size_t>(absorber)].frac;
    std::vector<Candidate> out;
    for (std::size_t j = 0; j < crystal.cell_sites().size(); ++j) {
        const CellSite& cs = crystal.cell_sites()[j];
        const Vec3 d0{cs.frac[0] - origin[0], cs.frac[1] - origin[1], cs.frac[2] - origin[2]};
        for (int a = -n[0]; a <= n[0]; ++a) {
            if (std::abs(d0[0] + a) * s[0] > rs) continue;
            for (int b = -n[1]; b <= n[1]; ++b) {
                if (std::abs(d0[1] + b) * s[1] > rs) continue;
                for (int c = -n[2]; c <= n[2]; ++c) {
                    if (std::abs(d0[2] + c) * s[2] > rs) continue;
                    if (static_cast<int>(j) == absorber && a == 0 && b == 0 && c == 0) continue;
                    const Vec3 p = crystal.cartesian({d0[0] + a, d0[1] + b, d0[2] + c});
                    const double d = norm(p);
                    if (d <= rs) out.push_back({p, d, crystal.sites()[static_cast<std::size_t>(cs.site)].z, cs.site});
                }
            }
        }
    }
    std::sort(out.begin(), out.end(), candidate_less);
    return out;
}

}  // namespace

std::vector<SiteCount> sites_of(const Crystal& crystal, std::string_view element) {
    const int z = element_number(element);
    std::vector<SiteCount> out;
    std::vector<std::string> present;
    for (std::size_t i = 0; i < crystal.sites().size(); ++i) {
        const Site& s = crystal.sites()[i];
        if (s.z == z) out.push_back({s.label, s.element, s.z, crystal.multiplicity(static_cast<int>(i))});
        if (std::find(present.begin(), present.end(), s.element) == present.end()) present.push_back(s.element);
    }
    if (out.empty()) {
        std::string list;
        for (const std::string& e : present) list += (list.empty() ? "" : ", ") + e;
        throw textio::InputError(crystal.source() + ": no " + element_symbol(z) + " in the structure (its elements: " +
                                    list + ")");
    }
    std::sort(out.begin(), out.end(), [](const SiteCount& a, const SiteCount& b) { return a.label < b.label; });
    return out;
}

std::vector<SiteCount> sites_of(const AtomList& atoms, std::string_view element) {
    const int z = element_number(element);
    std::vector<SiteCount> out;
    std::vector<std::string> present;
    for (const Atom& a : atoms.atoms) {
        if (a.z == z) out.push_back({a.label, a.element, a.z, 1});
        if (std::find(present.begin(), present.end(), a.element) == present.end()) present.push_back(a.element);
    }
    if (out.empty()) {
        std::string list;
        for (const std::string& e : present) list += (list.empty() ? "" : ", ") + e;
        throw textio::InputError(atoms.source + ": no " + element_symbol(z) + " in the cluster (its elements: " +
                                    list + ")");
    }
    return out;  // in the file's order: 'Cu2' before 'Cu10'
}

Cluster build_cluster(const Crystal& crystal, const Absorber& absorber, const ClusterSize& size) {
    check_size(size);
    const std::string label = chosen_label(crystal.source(), sites_of(crystal, absorber.element), absorber);
    int site = 0;
    while (crystal.sites()[static_cast<std::size_t>(site)].label != label) ++site;
    int origin = 0;  // the site's first image in the canonical order
    while (crystal.cell_sites()[static_cast<std::size_t>(origin)].site != site) ++origin;

    const Site& s = crystal.sites()[static_cast<std::size_t>(site)];
    ClusterAtom centre;
    centre.label = s.label;
    centre.element = s.element;
    centre.z = s.z;
    const auto label_of = [&](int i) { return crystal.sites()[static_cast<std::size_t>(i)].label; };

    std::vector<Candidate> found;
    if (size.atoms == 0) {
        // Every shell that starts within the radius is whole below this.
        found = crystal_images(crystal, origin, size.radius + 2.0 * kShellWidth);
    } else {
        // Grow the search until the shells of the first size.atoms - 1
        // neighbours lie wholly inside it.
        const double per_atom = crystal.cell().volume() / static_cast<double>(crystal.cell_sites().size());
        double rs = std::cbrt(3.0 * (size.atoms + 12) * per_atom / (4.0 * numerics::pi)) + 1.0;
        for (;;) {
            found = crystal_images(crystal, origin, rs);
            const auto wanted = static_cast<std::size_t>(size.atoms - 1);
            if (found.size() > wanted) {
                // The shell of the last wanted neighbour starts no later than it.
                if (found[wanted - 1].distance + kShellWidth < rs) break;
            }
            rs *= 2.0;
        }
    }
    return select(crystal.source(), found, size, centre, label_of);
}

Cluster build_cluster(const AtomList& atoms, const Absorber& absorber, const ClusterSize& size) {
    check_size(size);
    const std::string label = chosen_label(atoms.source, sites_of(atoms, absorber.element), absorber);
    std::size_t centre_index = 0;
    while (atoms.atoms[centre_index].label != label) ++centre_index;
    const Atom& a0 = atoms.atoms[centre_index];
    ClusterAtom centre;
    centre.label = a0.label;
    centre.element = a0.element;
    centre.z = a0.z;

    std::vector<Candidate> found;
    for (std::size_t i = 0; i < atoms.atoms.size(); ++i) {
        if (i == centre_index) continue;
        const Atom& a = atoms.atoms[i];
        const Vec3 p{a.position[0] - a0.position[0], a.position[1] - a0.position[1], a.position[2] - a0.position[2]};
        const double d = norm(p);
        if (d < kTooClose) {
            throw textio::InputError(atoms.source + ": atoms " + a0.label + " (line " + std::to_string(a0.line) +
                                        ") and " + a.label + " (line " + std::to_string(a.line) + ") are " + fixed(d, 4) +
                                        " angstrom apart, closer than " + fixed(kTooClose, 1) + " angstrom");
        }
        if (size.atoms == 0 && d > size.radius + 2.0 * kShellWidth) continue;
        found.push_back({p, d, a.z, static_cast<int>(i)});
    }
    std::sort(found.begin(), found.end(), candidate_less);
    const auto label_of = [&](int i) {
        const Atom& a = atoms.atoms[static_cast<std::size_t>(i)];
        return a.label;
    };
    return select(atoms.source, found, size, centre, label_of);
}

TypedCluster assign_types(Cluster cluster, TypeRule rule) {
    TypedCluster t;
    t.type.reserve(cluster.atoms.size());
    std::map<std::pair<int, std::string>, int> number;  // (Z, label or "") -> type
    for (std::size_t i = 0; i < cluster.atoms.size(); ++i) {
        const ClusterAtom& a = cluster.atoms[i];
        if (i == 0) {
            t.types.push_back({1, a.element, a.z, a.label, 1});
            t.type.push_back(1);
            continue;
        }
        const auto key = std::make_pair(a.z, rule == TypeRule::per_site ? a.label : std::string());
        auto it = number.find(key);
        if (it == number.end()) {
            const int n = static_cast<int>(t.types.size()) + 1;
            it = number.emplace(key, n).first;
            t.types.push_back({n, a.element, a.z, key.second, 0});
        }
        ++t.types[static_cast<std::size_t>(it->second - 1)].atoms;
        t.type.push_back(it->second);
    }
    if (static_cast<int>(t.types.size()) > kMaxTypes) {
        std::string list;
        for (const AtomType& ty : t.types) {
            list += (list.empty() ? "" : ", ") + ty.element + (ty.label.empty() ? "" : " " + ty.label);
        }
        throw textio::CannotCompute(cluster.source + ": the cluster needs " + std::to_string(t.types.size()) +
                                    " atom types (" + list + "); the cluster program holds at most " +
                                    std::to_string(kMaxTypes));
    }
    t.cluster = std::move(cluster);
    return t;
}

}  // namespace structure
