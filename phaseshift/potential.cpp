#include "phaseshift/potential.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "selfenergy/selfenergy.hpp"
#include "textio/errors.hpp"

namespace phaseshift {

double nearest_neighbour(const muffintin::Cluster& cl) {
    double nearest = 1e30;
    for (int j = 1; j < cl.size(); ++j) {
        nearest = std::min(nearest, muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(j)]));
    }
    return nearest;
}

numerics::LogGrid norman_grid(double nearest) { return numerics::LogGrid::spanning(1e-5, nearest, kNormanPoints); }

std::vector<Site> muffin_tin_sites(const muffintin::Cluster& cl, const AtomList& atoms, double overlap,
                                   std::vector<double>& rmt) {
    const int nat = cl.size();
    std::vector<Site> sites(static_cast<std::size_t>(cl.ntypes));
    const double nearest = nearest_neighbour(cl);
    for (int t = 1; t <= cl.ntypes; ++t) {
        Site& st = sites[static_cast<std::size_t>(t - 1)];
        double best = 1e30;
        for (int i = 0; i < nat; ++i) {
            if (cl.type[static_cast<std::size_t>(i)] != t) continue;
            const double d = muffintin::distance(cl.position[0], cl.position[static_cast<std::size_t>(i)]);
            if (d < best) {
                best = d;
                st.atom = i;
            }
        }
        st.z = static_cast<int>(atoms[static_cast<std::size_t>(st.atom)]->z);
        const auto prof = muffintin::overlap(cl.position, atoms, st.atom, norman_grid(nearest));
        st.norman = muffintin::norman_radius(prof, st.z);
        if (!(st.norman > 0.0)) {
            throw textio::CannotCompute("type " + std::to_string(t) + ": no sphere within the nearest-neighbour distance holds " +
                                        std::to_string(st.z) + " electrons");
        }
    }
    std::vector<double> norman(static_cast<std::size_t>(nat));
    for (int i = 0; i < nat; ++i) norman[static_cast<std::size_t>(i)] = sites[static_cast<std::size_t>(cl.type[static_cast<std::size_t>(i)] - 1)].norman;
    rmt = muffintin::touching_radii(cl.position, norman, overlap);
    for (auto& st : sites) st.rmt = rmt[static_cast<std::size_t>(st.atom)];
    return sites;
}

int solver_steps(const muffintin::Cluster& cl, const AtomList& atoms, const Site& st, double emax, int minimum) {
    const auto prof = muffintin::overlap(cl.position, atoms, st.atom, numerics::LogGrid::sphere(kRadialFirst, st.rmt, 2000));
    const std::vector<double>& coarse = prof.grid.r;
    double fmax = 0.0;
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        const double v = prof.potential[i] + selfenergy::lda_vxc(std::max(prof.density[i], 0.0));
        fmax = std::max(fmax, coarse[i] * coarse[i] * std::abs(numerics::rydberg_from_hartree(v - emax).value()) * 1.1);
    }
    const double needed = std::ceil(std::log(st.rmt / kRadialFirst) * std::sqrt(fmax) / kMaxPhaseStep);
    return std::max(minimum, static_cast<int>(std::min(needed, 2.0e6)));
}

void tabulate_site(const muffintin::Cluster& cl, const AtomList& atoms, double emax, int minimum_steps, Site& st) {
    st.grid = numerics::LogGrid::sphere(kRadialFirst, st.rmt, solver_steps(cl, atoms, st, emax, minimum_steps));
    const auto p = muffintin::overlap(cl.position, atoms, st.atom, st.grid);
    st.vc = p.potential;
    st.n = p.density;
    for (auto& n : st.n) n = std::max(n, 0.0);
    st.vg.resize(st.n.size());
    for (std::size_t i = 0; i < st.n.size(); ++i) st.vg[i] = st.vc[i] + selfenergy::lda_vxc(st.n[i]);
}

muffintin::Interstitial interstitial(const muffintin::Cluster& cl, const AtomList& atoms,
                                     const std::vector<double>& rmt) {
    const auto inter = muffintin::interstitial(cl.position, atoms, rmt, [](double n) { return selfenergy::lda_vxc(n); });
    if (!(inter.volume > 0.0) || !(inter.density > 0.0)) {
        throw textio::CannotCompute("the spheres leave no interstitial in the absorber's cell");
    }
    return inter;
}

}  // namespace phaseshift
