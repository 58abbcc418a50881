/*
 * Writes the computed tables as text records, one file for scattering amplitudes and one for
 * cross-sections. Both walk the energies in the outer loop, so the records of one energy stay
 * together, and pass their real quantities through the same rounding helper. Imaginary parts are
 * negated as they are written, not in the tables.
 */
#include "phaseshift/files.hpp"

#include <cmath>
#include <cstdio>

#include "numerics/constants.hpp"
#include "textio/writer.hpp"

namespace phaseshift {

namespace {

// Single-precision value for the file; moduli below kSmallest (and -0) as 0.
float out(double v) {
    // A NaN fails this comparison and is passed on rather than turned into 0.
    if (std::abs(v) < kSmallest) {
        return 0.0f;
    }
    return static_cast<float>(v);
}

}  // namespace

void write_phase_file(std::ostream& o, const Settings& s, const Tables& t) {
    o << "phaseshift phase shifts, " << s.title
      << " | records: E(Ry) Re(k) -Im(k) (1/bohr) type l Re(t) -Im(t), conjugated\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        // Types are 0-based in the tables and 1-based in the file; a t of 0.2 + 0.3i is written as
        // 0.2 and -0.3.
        for (int it = 0; it < t.ntypes; ++it) {
            for (int l = 0; l <= t.lmax; ++l) {
                const cplx v = t.t_at(static_cast<int>(ip), it, l);
                textio::write_free(o, {out(p.e), out(p.k.real()), out(-p.k.imag()), it + 1, l,
                                       out(v.real()), out(-v.imag())});
            }
        }
    }
}

void write_xsec_file(std::ostream& o, const Settings& s, const Tables& t) {
    o << "phaseshift cross-sections, " << s.title;
    if (s.potential == Settings::Kind::overlapped) {
        // The Fermi level of the run, for the programs that place the edge.
        char buf[64];
        // Formatted apart from the stream, so the four decimals do not depend on its precision
        // settings.
        std::snprintf(buf, sizeof buf, "%.4f", (t.muffin.fermi - t.muffin.v0) * numerics::cluster::hartree_ev);
        o << " | E_F - V0 = " << buf << " eV";
    }
    o << " | records: E(Ry) Re(k) -Im(k) l sigma(Mbarn) Re(exp(2i delta)) -Im(exp(2i delta))\n";
    for (std::size_t ip = 0; ip < t.points.size(); ++ip) {
        const auto& p = t.points[ip];
        for (int ich = 1; ich <= t.nch; ++ich) {
            // Channels count from 1 but are stored from 0 within each energy: with nch = 2, ip = 3
            // and ich = 2 the index is 7.
            const std::size_t at = ip * t.nch + (ich - 1);
            const cplx f = t.factor[at];
            textio::write_free(o, {out(p.e), out(p.k.real()), out(-p.k.imag()),
                                   static_cast<float>(s.channel_l(ich)), out(t.sigma[at]),
                                   out(f.real()), out(-f.imag())});
        }
    }
}

}  // namespace phaseshift
