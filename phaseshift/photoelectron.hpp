// Step 4 of the overlapped potential: the potential the photoelectron feels
// at an energy E, with its energy-dependent exchange-correlation.
//
// Inside a sphere V(r, E) = Vc(r) + v_xc(n) + Sigma(n, p) - Sigma(n, kF), the
// self-energy of the local electron gas (Hedin-Lundqvist plasmon pole or
// Dirac-Hara exchange; or the ground-state v_xc alone) at the local momentum
// p of the gas's quasi-particle at E - E_F, so that at the Fermi level the
// potential is the ground-state one everywhere. The interstitial potential at
// E is V0 plus the change of the interstitial gas's exchange-correlation
// from E_F.
//
// Units: hartree atomic units in; the tabulated potentials for the radial
// solver out in rydberg relative to the interstitial potential at E.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "phaseshift/potential.hpp"
#include "phaseshift/radial.hpp"
#include "phaseshift/settings.hpp"
#include "selfenergy/loss.hpp"
#include "selfenergy/manypole.hpp"
#include "selfenergy/selfenergy.hpp"

namespace phaseshift {

// The energy-dependent part of the exchange-correlation, Sigma(n, p) -
// Sigma(n, kF), varies slowly along the grid: it is evaluated at every
// kXcStride-th point (counted from rmt) and interpolated (4-point Lagrange
// in ln r) in between; the ground-state part is exact at every point.
constexpr int kXcStride = 8;

// Exchange-correlation of the photoelectron at `above` hartree above the
// Fermi level where the density is n: v_xc(n) + Sigma(n, p) - Sigma(n, kF)
// with the local momentum of the gas's quasi-particle,
// p^2/2 = above + kF^2/2 - Re[Sigma(n, p) - Sigma(n, kF)], so that at the
// Fermi level (above = 0) it is the ground-state v_xc(n) everywhere.
cplx photoelectron_xc(const selfenergy::Table& table, double n, double above);

cplx photoelectron_xc(const selfenergy::ManyPoleTable& table, double n, double above);

// The local exchange-correlation of the chosen model at a density n and
// `above` hartree above the Fermi level (the ground-state v_xc for `lda`).
// The many-pole self-energy needs the material (its loss function, from
// the atomic photoabsorption tables, gives the poles) and the density at
// which the material's pole energies apply: the mean density of its valence
// electrons, the gas whose excitations the loss function holds below the
// core levels (elsewhere the pole energies follow the local density,
// w_i^2 n / pole_density, so that those excitations keep the f-sum of the
// local density); the others ignore them.
class Exchange {
public:
    Exchange(Settings::Xc xc, const selfenergy::Material& material, double pole_density);
    cplx operator()(double n, double above) const;
    // The many-pole model, when that is the one used.
    const selfenergy::PoleModel* poles() const { return many_ ? &many_->model() : nullptr; }

private:
    std::unique_ptr<selfenergy::Table> table_;
    std::unique_ptr<selfenergy::ManyPoleTable> many_;
};

// The photoelectron's potential in a cluster whose muffin-tin zero is v0 and
// Fermi level ef (hartree), interstitial density `density`; `pole_density`
// as for Exchange.
class Photoelectron {
public:
    Photoelectron(Settings::Xc xc, const selfenergy::Material& material, double pole_density, double v0, double ef,
                  double density);

    // Interstitial potential at the absolute energy e (hartree).
    cplx interstitial(double e) const;

    // The potential of a site at the absolute energy e, in Ry relative to
    // `vint` (the interstitial potential at e), tabulated for the solver;
    // `shift` is a work buffer.
    void site_potential(const Site& st, double e, cplx vint, TabulatedPotential& pot, std::vector<cplx>& shift) const;

    double fermi() const { return ef_; }
    const Exchange& exchange() const { return xc_; }

private:
    Settings::Xc kind_;
    Exchange xc_;
    double v0_, ef_, density_, vxc_int_;
};

}  // namespace phaseshift
