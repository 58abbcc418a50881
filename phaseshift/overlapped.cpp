#include "phaseshift/overlapped.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/constants.hpp"
#include "phaseshift/atoms.hpp"
#include "phaseshift/dipole.hpp"
#include "phaseshift/edge_in_cluster.hpp"
#include "phaseshift/fermi.hpp"
#include "phaseshift/photoelectron.hpp"
#include "phaseshift/potential.hpp"
#include "phaseshift/scattering.hpp"
#include "phaseshift/scf.hpp"

#include <cmath>
#include <memory>

namespace phaseshift {

namespace {

// The material the cluster stands for, for the loss function of the
// many-pole self-energy: its elements in the proportions of the cluster's
// atoms, and a volume per atom that is the mean of the Norman spheres' (which
// fill space nearly as the atomic cells do).
selfenergy::Material material(const Settings& s, const std::vector<int>& type_z, const std::vector<Site>& sites) {
    const muffintin::Cluster& cl = s.cluster;
    std::vector<double> count(sites.size(), 0.0);
    for (int t : cl.type) count[static_cast<std::size_t>(t - 1)] += 1.0;
    double volume = 0.0;
    for (std::size_t t = 0; t < sites.size(); ++t) {
        volume += count[t] * 4.0 * numerics::pi / 3.0 * std::pow(sites[t].norman, 3);
    }
    volume /= cl.size();
    selfenergy::Material m;
    m.eps0 = s.eps0;
    for (std::size_t t = 0; t < sites.size(); ++t) {
        const int z = type_z[t];
        auto same = std::find_if(m.constituents.begin(), m.constituents.end(), [&](const auto& c) { return c.z == z; });
        if (same == m.constituents.end()) {
            m.constituents.push_back({z, 0.0});
            same = m.constituents.end() - 1;
        }
        same->atoms_per_volume += count[t] / cl.size() / volume;
    }
    return m;
}

// The mean density of the material's valence electrons (those of the free
// ground-state atoms outside their frozen core), at which the loss
// function's poles apply.
double valence_density(const selfenergy::Material& m, const FreeAtoms& atoms) {
    double n = 0.0;
    for (const auto& c : m.constituents) n += valence_electrons(atoms.ground_atom(c.z)) * c.atoms_per_volume;
    return n;
}

}  // namespace

Tables compute_overlapped(const Settings& s) {
    const muffintin::Cluster& cl = s.cluster;
    constexpr double kHartreeEv = numerics::cluster::hartree_ev;

    // 1. Free atoms.
    const FreeAtoms atoms(s);

    // 2. Sites and muffin tins, in the final state.
    std::vector<double> rmt;
    std::vector<Site> sites = muffin_tin_sites(cl, atoms.final_state, s.overlap, rmt);

    // 3. Interstitial and Fermi level, from the ground-state atoms.
    auto inter = interstitial(cl, atoms.ground, rmt);
    double v0 = inter.potential;
    const FermiLevel fermi =
        fermi_level(s.fermi == Settings::Fermi::neutral, cl, atoms.ground, atoms.type_z, sites, inter, s.relativistic_radial);
    double ef = fermi.used;
    const double v0_free = v0;

    // 3a. With `scf yes`: the charge-self-consistent atoms in the same
    // muffin tins, ground state (V0, E_F, interstitial) and final state.
    std::unique_ptr<SelfConsistent> scf;
    AtomList final_state = atoms.final_state;
    if (s.scf) {
        scf = std::make_unique<SelfConsistent>(s, atoms, sites, rmt, ef);
        const ScfState& g = scf->report.ground;
        v0 = g.v0;
        ef = g.fermi;
        inter.potential = g.v0;
        inter.density = g.density;
        inter.rs = g.rs;
        inter.volume = g.volume;
        inter.kf = std::cbrt(3.0 * numerics::pi * numerics::pi * g.density);
        inter.fermi = v0 + 0.5 * inter.kf * inter.kf;
        final_state = scf->final_state;
    }
    const std::vector<double> eabs = absolute_mesh(s, ef, v0);

    // 4. The photoelectron's potential: site profiles on grids fine enough
    // for the largest kinetic energy.
    for (auto& st : sites) tabulate_site(cl, final_state, eabs.back(), s.steps, st);
    const selfenergy::Material mat = material(s, atoms.type_z, sites);
    const double pole_density = valence_density(mat, atoms);
    const Photoelectron pe(s.xc, mat, pole_density, v0, ef, inter.density);
    const double gamma = s.broadening / kHartreeEv;  // full width, hartree

    // 5. Scattering at every energy.
    Tables tab;
    tab.ntypes = cl.ntypes;
    tab.lmax = s.lmax;
    tab.nch = s.channels();
    tab.points = energy_points(s, pe, eabs, v0, gamma);
    const std::size_t np = eabs.size();
    tab.t.assign(np * static_cast<std::size_t>(tab.ntypes) * static_cast<std::size_t>(s.lmax + 1), cplx{});
    tab.sigma.assign(np * static_cast<std::size_t>(tab.nch), 0.0);
    tab.factor.assign(tab.sigma.size(), cplx{});
    MuffinReport& rep = tab.muffin;
    rep.sigma_atomic.assign(tab.sigma.size(), 0.0);
    rep.step.resize(np);
    rep.relative_ev.resize(np);
    for (std::size_t ip = 0; ip < np; ++ip) {
        rep.step[ip] = occupation_step(eabs[ip] - ef, s.sharp_step ? 0.0 : gamma);
        rep.relative_ev[ip] = (eabs[ip] - ef) * kHartreeEv;
    }
    scatter(s, sites, pe, eabs, atoms.core, tab);

    // What the report shows.
    rep.sigma_edge = edge_cross_section(s, sites[static_cast<std::size_t>(cl.type[0] - 1)], pe, atoms.core);
    for (const Site& st : sites) rep.types.push_back({st.z, st.atom + 1, st.norman, st.rmt});
    rep.v0 = v0;
    rep.fermi = ef;
    rep.fermi_gas = s.scf ? inter.fermi : fermi.gas;
    rep.fermi_neutral = fermi.neutral;
    rep.neutral_used = fermi.neutral_used;
    if (scf) {
        rep.self_consistent = true;
        rep.scf = scf->report;
        rep.scf.start_v0 = v0_free;
        rep.scf.start_fermi = fermi.used;
    }
    rep.rs = inter.rs;
    rep.density = inter.density;
    rep.volume = inter.volume;
    rep.core_energy = atoms.core.energy;
    rep.core_level = atom::level_name(atoms.core.n, atoms.core.l);
    rep.electrons = atoms.core.electrons;
    rep.excitation = atoms.excitation;
    const EdgeInCluster edge = edge_in_cluster(s, atoms, scf ? scf->ground : atoms.ground, final_state, ef);
    rep.excitation_cluster = edge.excitation;
    rep.gap_cluster = edge.cluster_gap;
    rep.gap_atom = edge.atom_gap;
    if (const selfenergy::PoleModel* poles = pe.exchange().poles()) {
        rep.poles = static_cast<int>(poles->poles().size());
        rep.lowest_pole = poles->poles().front().energy;
        rep.lowest_pole_weight = poles->poles().front().weight;
        rep.pole_density = poles->reference_density();
        rep.lowest_pole_interstitial = std::sqrt(poles->energy_squared(0, inter.density));
    }
    return tab;
}

}  // namespace phaseshift
