#include "phaseshift/report.hpp"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "numerics/constants.hpp"
#include "phaseshift/model.hpp"

namespace phaseshift {

namespace {

constexpr double kBohr = numerics::cluster::bohr_angstrom;

// The charges of each type's site in one state of the self-consistency.
void report_scf_state(std::ostream& o, const char* what, const ScfState& st) {
    constexpr double ev = numerics::cluster::hartree_ev;
    o << std::setprecision(3) << "  " << what << ": " << st.iterations << " iterations (last change " << std::scientific
      << std::setprecision(1) << st.change << std::fixed << " electrons), E_F " << std::setprecision(3) << st.fermi * ev
      << " eV, V0 " << st.v0 * ev << " eV, E_F - V0 " << (st.fermi - st.v0) * ev << " eV\n";
    o << "    type  valence electrons in the sphere: s, p, d, f, all; in the cell: s, p, d, f; the cell's electrons, Z - them\n";
    for (std::size_t t = 0; t < st.types.size(); ++t) {
        const ScfTypeCharges& c = st.types[t];
        o << "    " << std::setw(4) << t + 1 << std::setprecision(4);
        for (std::size_t l = 0; l < 4 && l < c.sphere_l.size(); ++l) o << std::setw(8) << c.sphere_l[l];
        o << std::setw(9) << c.sphere << "  ";
        for (std::size_t l = 0; l < 4 && l < c.cell_l.size(); ++l) o << std::setw(8) << c.cell_l[l];
        o << std::setw(10) << c.cell << std::setw(9) << c.transfer << "\n";
    }
}

void report_overlapped(std::ostream& o, const Settings& s, const Tables& t) {
    const auto& m = t.muffin;
    constexpr double ev = numerics::cluster::hartree_ev;
    const char* xc = s.xc == Settings::Xc::hedin_lundqvist ? "Hedin-Lundqvist self-energy"
                     : s.xc == Settings::Xc::dirac_hara    ? "Dirac-Hara exchange"
                     : s.xc == Settings::Xc::many_pole     ? "many-pole self-energy (loss function of the atomic tables)"
                                                           : "ground-state LDA";
    std::ostringstream part;
    part << std::fixed << std::setprecision(2) << s.hole_fraction;
    const std::string hole = s.hole == Settings::Hole::level
                                 ? (s.hole_fraction == 1.0 ? std::string("core hole in the level (screened, neutral)")
                                                           : "core hole of " + part.str() +
                                                                 " electron in the level (screened, neutral)")
                             : s.hole == Settings::Hole::z_plus_1 ? std::string("Z+1")
                                                                  : std::string("no core hole");
    o << std::fixed;
    o << " phaseshift: " << s.title << "\n";
    o << "  overlapped atoms of " << s.cluster.size() << " (deck " << s.deck << "), "
      << (s.relativistic ? "scalar-relativistic" : "non-relativistic") << " LDA atoms"
      << (s.relativistic_radial ? ", scalar-relativistic states in the muffin tins" : "") << "\n";
    o << "  absorber: atom 1, type " << s.absorber << ", core level " << m.core_level << " ("
      << std::setprecision(2) << m.electrons << " electrons, eigenvalue " << std::setprecision(1)
      << m.core_energy * ev << " eV), " << hole << "\n";
    if (s.hole == Settings::Hole::level && !std::isnan(m.excitation)) {
        o << "  edge by total energies of the free absorber (final - initial state) " << std::setprecision(2)
          << m.excitation * ev << " eV\n";
    }
    if (!std::isnan(m.excitation_cluster)) {
        o << "  edge in the cluster " << std::setprecision(2) << m.excitation_cluster * ev
          << " eV (free absorber's edge by total energies, plus the gap E_F - core level in the cluster, "
          << m.gap_cluster * ev << " eV, less valence - core level in the free absorber, " << m.gap_atom * ev
          << " eV, both the mean of initial and final state)\n";
    }
    o << "  exchange-correlation: " << xc << ", broadening " << std::setprecision(2) << s.broadening
      << " eV (full width)" << (s.sharp_step ? ", occupation step sharp" : "") << "\n";
    if (m.poles > 0) {
        o << "  loss function: " << m.poles << " poles, the lowest at " << std::setprecision(2) << m.lowest_pole * ev
          << " eV (weight " << std::setprecision(3) << m.lowest_pole_weight << ")"
          << (std::isinf(s.eps0) ? ", a metal" : ", an insulator") << ", at the mean valence density "
          << std::setprecision(5) << m.pole_density << " /bohr^3 (r_s " << std::setprecision(3)
          << std::cbrt(3.0 / (4.0 * numerics::pi * m.pole_density)) << "); the pole energies scale with sqrt(n): the lowest at "
          << std::setprecision(2) << m.lowest_pole_interstitial * ev << " eV at the interstitial density\n";
    }
    o << "  type   Z  site   Norman (A)   muffin tin (A)   (bohr)\n";
    for (std::size_t i = 0; i < m.types.size(); ++i) {
        const auto& ty = m.types[i];
        o << "  " << std::setw(4) << i + 1 << std::setw(4) << ty.z << std::setw(6) << ty.atom << std::setprecision(4)
          << std::setw(13) << ty.norman * kBohr << std::setw(17) << ty.rmt * kBohr << "   " << ty.norman << " "
          << ty.rmt << "\n";
    }
    o << std::setprecision(3);
    o << "  interstitial (absorber's cell, ground-state atoms): volume " << m.volume << " bohr^3, density "
      << std::setprecision(5) << m.density << " /bohr^3, r_s " << std::setprecision(3) << m.rs << "\n";
    o << "  V0 " << m.v0 * ev << " eV, E_F " << m.fermi * ev << " eV, E_F - V0 " << (m.fermi - m.v0) * ev << " eV ("
      << (m.self_consistent ? "self-consistent cells neutral"
          : m.neutral_used  ? "ground-state cells neutral"
                            : "electron gas of the interstitial")
      << ")\n";
    if (m.neutral_used) {
        o << "  E_F - V0 of the interstitial electron gas " << (m.fermi_gas - m.v0) * ev << " eV\n";
    } else if (std::isnan(m.fermi_neutral)) {
        o << "  the ground-state cells are neutral at no level above V0\n";
    } else {
        o << "  E_F - V0 where the ground-state cells are neutral " << (m.fermi_neutral - m.v0) * ev << " eV\n";
    }
    if (m.self_consistent) {
        const ScfReport& c = m.scf;
        o << "  charge self-consistency: Green function of " << c.cluster_atoms << " atoms, lmax " << c.lmax << ", "
          << c.points << " contour points";
        if (c.temperature > 0.0) {
            o << " (" << Settings::kScfPoles << " of them Matsubara poles; electrons at " << std::setprecision(0)
              << c.temperature << " K)";
        }
        o << " from " << std::setprecision(2) << c.ground.bottom * ev
          << " eV; the absorber's cell " << std::setprecision(2)
          << c.ground.types[static_cast<std::size_t>(s.absorber - 1)].volume << " bohr^3 (charges in electrons)\n";
        o << "  overlapped free atoms: V0 " << std::setprecision(3) << c.start_v0 * ev << " eV, E_F "
          << c.start_fermi * ev << " eV, E_F - V0 " << (c.start_fermi - c.start_v0) * ev << " eV\n";
        report_scf_state(o, "ground state", c.ground);
        if (c.has_final) report_scf_state(o, "final state (the absorber's type relaxed about its core hole)", c.final_state);
    }
    o << "  atomic cross-section at the edge (E_F): " << std::setprecision(5) << m.sigma_edge << " Mbarn\n";
    o << "  " << t.points.size() << " energies from " << std::setprecision(2) << m.relative_ev.front() << " to "
      << m.relative_ev.back() << " eV from E_F (" << std::setprecision(4) << t.points.front().e << " to "
      << t.points.back().e << " Ry above V0), lmax " << t.lmax << "\n";
    o << "     E-E_F(eV)  E(Ry)   Re k    Im k (1/bohr)";
    for (int ich = 1; ich <= t.nch; ++ich) o << "  sigma_at l=" << s.channel_l(ich);
    o << "   step\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        o << "  " << std::setprecision(3) << std::setw(10) << m.relative_ev[ip] << std::setw(9) << p.e
          << std::setprecision(4) << std::setw(8) << p.k.real() << std::setw(9) << p.k.imag();
        for (int ich = 1; ich <= t.nch; ++ich) {
            o << std::setprecision(6) << std::setw(15) << m.sigma_atomic[ip * t.nch + (ich - 1)];
        }
        o << std::setprecision(4) << std::setw(9) << m.step[ip] << "\n";
    }
    o << std::defaultfloat;
}

}  // namespace

void report(std::ostream& o, const Settings& s, const Tables& t) {
    if (s.potential == Settings::Kind::overlapped) {
        report_overlapped(o, s, t);
    } else {
        report_model(o, s, t);
    }
    o << "  wrote " << s.phase_file << " and " << s.xsec_file << "\n";
}

}  // namespace phaseshift
