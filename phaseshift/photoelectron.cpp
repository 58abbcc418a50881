#include "phaseshift/photoelectron.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/lagrange.hpp"

namespace phaseshift {

using numerics::rydberg_from_hartree;

namespace {

// p^2/2 = above + kF^2/2 - Re[Sigma(p) - Sigma(kF)]: local_momentum solves
// p^2/2 = E - Vc - Re v_xc(n, p) with v_xc = lda_vxc + Sigma(p) - Sigma(kF),
// so E - Vc = above + kF^2/2 + lda_vxc. Either table of the self-energy.
template <class T>
cplx quasi_particle_xc(const T& table, double n, double above) {
    const double kf = selfenergy::fermi_momentum(n);
    return selfenergy::local_momentum(table, n, above + 0.5 * kf * kf + selfenergy::lda_vxc(n), 0.0).vxc;
}

}  // namespace

cplx photoelectron_xc(const selfenergy::Table& table, double n, double above) {
    return quasi_particle_xc(table, n, above);
}

cplx photoelectron_xc(const selfenergy::ManyPoleTable& table, double n, double above) {
    return quasi_particle_xc(table, n, above);
}

Exchange::Exchange(Settings::Xc xc, const selfenergy::Material& material, double pole_density) {
    if (xc == Settings::Xc::many_pole) {
        const selfenergy::LossFunction loss(material);
        many_ = std::make_unique<selfenergy::ManyPoleTable>(
            selfenergy::PoleModel(selfenergy::pole_representation(loss), pole_density));
    } else if (xc == Settings::Xc::hedin_lundqvist) {
        table_ = std::make_unique<selfenergy::Table>(selfenergy::Model::hedin_lundqvist);
    } else if (xc == Settings::Xc::dirac_hara) {
        table_ = std::make_unique<selfenergy::Table>(selfenergy::Model::dirac_hara);
    }
}

cplx Exchange::operator()(double n, double above) const {
    if (n <= 0.0 || (!table_ && !many_)) return selfenergy::lda_vxc(std::max(n, 0.0));
    return many_ ? photoelectron_xc(*many_, n, above) : photoelectron_xc(*table_, n, above);
}

Photoelectron::Photoelectron(Settings::Xc xc, const selfenergy::Material& material, double pole_density, double v0,
                             double ef, double density)
    : kind_(xc),
      xc_(xc, material, pole_density),
      v0_(v0),
      ef_(ef),
      density_(density),
      vxc_int_(selfenergy::lda_vxc(density)) {}

cplx Photoelectron::interstitial(double e) const { return v0_ + (xc_(density_, e - ef_) - vxc_int_); }

void Photoelectron::site_potential(const Site& st, double e, cplx vint, TabulatedPotential& pot,
                                   std::vector<cplx>& shift) const {
    pot.grid = st.grid;
    pot.r_v0 = rydberg_from_hartree(-static_cast<double>(st.z));
    const std::size_t size = st.grid.r.size();
    const int last = static_cast<int>(size) - 1;
    pot.v.resize(size);
    if (kind_ == Settings::Xc::lda) {
        for (std::size_t i = 0; i < size; ++i) pot.v[i] = rydberg_from_hartree(st.vg[i] - vint).value();
        return;
    }
    const int nodes = last / kXcStride + 1;  // at last, last - S, ...
    shift.resize(static_cast<std::size_t>(nodes));
    for (int j = 0; j < nodes; ++j) {
        const auto i = static_cast<std::size_t>(last - j * kXcStride);
        shift[static_cast<std::size_t>(j)] = xc_(st.n[i], e - ef_) - selfenergy::lda_vxc(st.n[i]);
    }
    for (int i = 0; i <= last; ++i) {
        const numerics::Lagrange4 s = numerics::lagrange4(static_cast<double>(last - i) / kXcStride, 0, nodes - 1);
        const cplx d = s([&](int j) { return shift[static_cast<std::size_t>(j)]; });
        pot.v[static_cast<std::size_t>(i)] = rydberg_from_hartree(st.vg[static_cast<std::size_t>(i)] + d - vint).value();
    }
}

}  // namespace phaseshift
