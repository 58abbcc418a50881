#include "phaseshift/symmetry.hpp"

#include <algorithm>

#include <bit>
#include <cmath>

#include "textio/errors.hpp"

namespace phaseshift {

MirrorSymmetry mirror_symmetry(const std::vector<Vec3>& position, const std::vector<int>& type, int lmax,
                               double tolerance) {
    const std::size_t n = position.size();
    if (type.size() != n || n == 0) throw textio::InternalError("mirror_symmetry: one type per atom");
    Vec3 centre{0.0, 0.0, 0.0};
    for (const Vec3& p : position) {
        for (int c = 0; c < 3; ++c) centre[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(c)];
    }
    for (double& c : centre) c /= static_cast<double>(n);
    auto flip = [](const Vec3& v, int op) {
        return Vec3{op & 1 ? -v[0] : v[0], op & 2 ? -v[1] : v[1], op & 4 ? -v[2] : v[2]};
    };

    MirrorSymmetry s;
    for (int op = 0; op < 8; ++op) {
        std::vector<int> img(n, -1);
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i) {
            const Vec3 rel{position[i][0] - centre[0], position[i][1] - centre[1], position[i][2] - centre[2]};
            const Vec3 to = flip(rel, op);
            for (std::size_t j = 0; j < n; ++j) {
                const double dx = position[j][0] - centre[0] - to[0];
                const double dy = position[j][1] - centre[1] - to[1];
                const double dz = position[j][2] - centre[2] - to[2];
                if (std::sqrt(dx * dx + dy * dy + dz * dz) <= tolerance) {
                    img[i] = static_cast<int>(j);
                    break;
                }
            }
            ok = img[i] >= 0 && type[static_cast<std::size_t>(img[i])] == type[i];
        }
        if (!ok) continue;
        s.ops.push_back(op);
        s.image.push_back(std::move(img));
    }

    // Orbits: each atom's images, the lowest atom first.
    s.orbit_of.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (s.orbit_of[i] >= 0) continue;
        const int o = static_cast<int>(s.orbit.size());
        s.orbit.emplace_back();
        s.via.emplace_back();
        for (std::size_t g = 0; g < s.ops.size(); ++g) {
            const int j = s.image[g][i];
            if (s.orbit_of[static_cast<std::size_t>(j)] >= 0) continue;
            s.orbit_of[static_cast<std::size_t>(j)] = o;
            s.orbit.back().push_back(j);
            s.via.back().push_back(static_cast<int>(g));
        }
    }

    // Parities of the real harmonics: Y_L at a direction of no symmetry and
    // at its image.
    const int nl = lm_count(lmax);
    const Vec3 probe{0.3141592653589793, 0.5772156649015329, 0.7548776662466927};
    std::vector<double> y0(static_cast<std::size_t>(nl)), y1(static_cast<std::size_t>(nl));
    real_harmonics(probe, lmax, y0);
    for (int mask = 0; mask < 8; ++mask) {
        real_harmonics(flip(probe, mask), lmax, y1);
        std::vector<int> p(static_cast<std::size_t>(nl));
        for (std::size_t a = 0; a < p.size(); ++a) {
            const double ratio = y1[a] / y0[a];
            if (!(std::abs(std::abs(ratio) - 1.0) < 1e-9)) throw textio::InternalError("mirror_symmetry: parity of a harmonic");
            p[a] = ratio > 0.0 ? 1 : -1;
        }
        s.flips.push_back(std::move(p));
    }

    // The distinct characters: (-1)^popcount(c & op) for c = 0..7 on the group.
    for (int c = 0; c < 8; ++c) {
        std::vector<int> chi;
        for (int op : s.ops) chi.push_back(std::popcount(static_cast<unsigned>(c & op)) % 2 == 0 ? 1 : -1);
        bool seen = false;
        for (const auto& x : s.character) seen = seen || x == chi;
        if (!seen) s.character.push_back(std::move(chi));
    }

    // The basis: a function of (orbit, L) belongs to the characters that
    // agree with p_L on the representative's stabiliser.
    s.basis.resize(s.character.size());
    for (std::size_t x = 0; x < s.character.size(); ++x) {
        for (std::size_t o = 0; o < s.orbit.size(); ++o) {
            const int rep = s.orbit[o][0];
            for (int a = 0; a < nl; ++a) {
                bool fits = true;
                for (std::size_t g = 0; g < s.ops.size(); ++g) {
                    if (s.image[g][static_cast<std::size_t>(rep)] == rep) {
                        fits = fits && s.character[x][g] * s.flips[static_cast<std::size_t>(s.ops[g])][static_cast<std::size_t>(a)] == 1;
                    }
                }
                if (fits) s.basis[x].push_back({static_cast<int>(o), a});
            }
        }
    }

    const std::size_t na = position.size();
    s.pair_shape.assign(s.orbit.size() * na, -1);
    s.pair_flip.assign(s.orbit.size() * na, 0);
    for (std::size_t o = 0; o < s.orbit.size(); ++o) {
        const auto r = static_cast<std::size_t>(s.orbit[o][0]);
        for (std::size_t j = 0; j < na; ++j) {
            if (j == r) continue;
            const Vec3 d{position[r][0] - position[j][0], position[r][1] - position[j][1], position[r][2] - position[j][2]};
            const Vec3 shape{std::abs(d[0]), std::abs(d[1]), std::abs(d[2])};
            const auto at = static_cast<std::size_t>(std::find(s.shapes.begin(), s.shapes.end(), shape) - s.shapes.begin());
            if (at == s.shapes.size()) s.shapes.push_back(shape);
            s.pair_shape[o * na + j] = static_cast<int>(at);
            s.pair_flip[o * na + j] = (d[0] < 0.0 ? 1 : 0) | (d[1] < 0.0 ? 2 : 0) | (d[2] < 0.0 ? 4 : 0);
        }
    }
    return s;
}

}  // namespace phaseshift
