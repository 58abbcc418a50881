#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/constants.hpp"
#include "textio/errors.hpp"
#include "textio/reader.hpp"
#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/model.hpp"
#include "phaseshift/report.hpp"

using phaseshift::cplx;
using phaseshift::Settings;

namespace {

// One phase-shift record as the cluster program reads it, with the complex
// values conjugated back to the physical convention.
struct PhaseRecord {
    float e;
    std::complex<float> k;
    int type, l;
    std::complex<float> t;
};

struct XsecRecord {
    float e, kr, ki, lch, sigma;
    std::complex<float> factor;
};

std::vector<PhaseRecord> read_phase(const std::string& text) {
    std::istringstream is(text);
    textio::Reader in(is, "phase file");
    float a = 0, b = 0;
    EXPECT_EQ(in.try_read(a, b), textio::ReadStatus::bad_value) << "first line must be a comment";
    std::vector<PhaseRecord> out;
    for (;;) {
        float e, kr, ki, tr, ti;
        int type, l;
        const auto st = in.try_read(e, kr, ki, type, l, tr, ti);
        if (st == textio::ReadStatus::end) break;
        EXPECT_EQ(st, textio::ReadStatus::ok) << in.last_error();
        if (st != textio::ReadStatus::ok) break;
        out.push_back({e, std::conj(std::complex<float>(kr, ki)), type, l,
                       std::conj(std::complex<float>(tr, ti))});
    }
    return out;
}

std::vector<XsecRecord> read_xsec(const std::string& text) {
    std::istringstream is(text);
    textio::Reader in(is, "cross-section file");
    float a = 0, b = 0;
    EXPECT_EQ(in.try_read(a, b), textio::ReadStatus::bad_value) << "first line must be a comment";
    std::vector<XsecRecord> out;
    for (;;) {
        XsecRecord r{};
        float fr, fi;
        const auto st = in.try_read(r.e, r.kr, r.ki, r.lch, r.sigma, fr, fi);
        if (st == textio::ReadStatus::end) break;
        EXPECT_EQ(st, textio::ReadStatus::ok) << in.last_error();
        if (st != textio::ReadStatus::ok) break;
        r.factor = std::conj(std::complex<float>(fr, fi));
        out.push_back(r);
    }
    return out;
}

Settings small(int lcore) {
    std::istringstream in(
        "title test\n"
        "lcore " + std::to_string(lcore) + "\n"
        "energy 0.5 20.0 7   # Ry\n"
        "damping gamma 0.1\n"
        "lmax 6\n"
        "type 1 z 29 rmt 1.278 coulomb corehole\n"
        "type 2 z 29 rmt 1.278 coulomb\n"
        "type 3 z 0 rmt 1.2 well 1.5\n");
    Settings s = phaseshift::read_settings(in, "test input");
    phaseshift::validate(s);
    return s;
}

std::string phase_text(const Settings& s, const phaseshift::Tables& t) {
    std::ostringstream o;
    phaseshift::write_phase_file(o, s, t);
    return o.str();
}

std::string xsec_text(const Settings& s, const phaseshift::Tables& t) {
    std::ostringstream o;
    phaseshift::write_xsec_file(o, s, t);
    return o.str();
}

}  // namespace

// The phase-shift file reads back as seven-value records with integer type
// and l, in energy-type-l order, and holds the complex conjugates.
TEST(Files, PhaseFileReadsBackConjugated) {
    const Settings s = small(0);
    const auto tab = phaseshift::compute(s);
    const auto rec = read_phase(phase_text(s, tab));
    ASSERT_EQ(rec.size(), 7u * 3u * 7u);
    std::size_t n = 0;
    float last_e = -1.0f;
    for (int ip = 0; ip < 7; ++ip) {
        for (int it = 0; it < 3; ++it) {
            for (int l = 0; l <= 6; ++l, ++n) {
                const auto& r = rec[n];
                const auto& p = tab.points[ip];
                EXPECT_EQ(r.type, it + 1);
                EXPECT_EQ(r.l, l);
                EXPECT_EQ(r.e, static_cast<float>(p.e));
                // Conjugated back: Im k > 0 as the damping requires.
                EXPECT_GT(r.k.imag(), 0.0f);
                EXPECT_NEAR(r.k.real(), p.k.real(), 1e-6 * p.k.real());
                EXPECT_NEAR(r.k.imag(), p.k.imag(), 1e-6 * p.k.imag());
                const cplx t = tab.t_at(ip, it, l);
                EXPECT_NEAR(r.t.real(), t.real(), 1e-6 * (std::abs(t) + 1e-30));
                EXPECT_NEAR(r.t.imag(), t.imag(), 1e-6 * (std::abs(t) + 1e-30));
            }
        }
        EXPECT_GT(rec[n - 1].e, last_e) << "energies must increase and differ";
        last_e = rec[n - 1].e;
    }
}

// One cross-section record per energy for lcore = 0, two (l-1, then l+1)
// otherwise; the channel factor is exp(2 i delta_l) of the absorber, i.e.
// 1 + 2i t_l of the same file set.
TEST(Files, CrossSectionRecordsPerChannel) {
    for (int lcore : {0, 1, 2}) {
        const Settings s = small(lcore);
        const auto tab = phaseshift::compute(s);
        const auto ph = read_phase(phase_text(s, tab));
        const auto xs = read_xsec(xsec_text(s, tab));
        const int nch = lcore == 0 ? 1 : 2;
        ASSERT_EQ(xs.size(), static_cast<std::size_t>(7 * nch)) << "lcore " << lcore;
        for (int ip = 0; ip < 7; ++ip) {
            for (int ich = 0; ich < nch; ++ich) {
                const auto& r = xs[static_cast<std::size_t>(ip * nch + ich)];
                const int lch = lcore == 0 ? 1 : (ich == 0 ? lcore - 1 : lcore + 1);
                EXPECT_EQ(r.lch, static_cast<float>(lch));
                EXPECT_EQ(r.e, static_cast<float>(tab.points[ip].e));
                EXPECT_LT(r.ki, 0.0f);  // conjugated wave number, as in the phase file
                EXPECT_GT(r.sigma, 0.0f);
                // absorber = type 1: record (ip, type 1, l = lch)
                const auto& t = ph[static_cast<std::size_t>(ip * 3 * 7 + lch)];
                ASSERT_EQ(t.l, lch);
                ASSERT_EQ(t.type, 1);
                const std::complex<float> s_from_t = 1.0f + std::complex<float>(0.0f, 2.0f) * t.t;
                EXPECT_LT(std::abs(r.factor - s_from_t), 1e-6f);
            }
            if (nch == 2) {
                const float a = xs[static_cast<std::size_t>(ip * 2)].sigma;
                const float b = xs[static_cast<std::size_t>(ip * 2 + 1)].sigma;
                EXPECT_NEAR(a / b, s.ratio, 1e-5);
                EXPECT_NEAR(a + b, s.sigma * phaseshift::hydrogenic(13.6058 * tab.points[ip].e / s.edge), 1e-7);
            }
        }
    }
}

TEST(Files, HydrogenicShape) {
    EXPECT_NEAR(phaseshift::hydrogenic(1e-6), 1.0, 1e-3);
    double prev = 2.0;
    for (double x : {0.001, 0.01, 0.1, 0.5, 1.0, 3.0}) {
        const double h = phaseshift::hydrogenic(x);
        EXPECT_LT(h, prev) << x;
        EXPECT_GT(h, 0.0);
        prev = h;
    }
}

// Settings: defaults, each keyword, and the errors a user meets.
TEST(Settings, KeywordsDefaultsAndErrors) {
    std::istringstream empty("");
    Settings d = phaseshift::read_settings(empty, "empty");
    phaseshift::validate(d);
    ASSERT_EQ(d.types.size(), 2u);
    EXPECT_TRUE(d.types[0].corehole);
    EXPECT_FALSE(d.types[1].corehole);
    EXPECT_EQ(d.types[0].potential().z, 30.0);
    EXPECT_EQ(d.lmax, 25);
    // Default mesh: 60 points from 0.2 to 30 Ry, even steps in sqrt(E).
    const auto dm = phaseshift::energy_mesh(d);
    ASSERT_EQ(dm.size(), 60u);
    EXPECT_NEAR(dm.front().e, 0.2, 1e-7);
    EXPECT_NEAR(dm.back().e, 30.0, 1e-5);
    const double dk = (std::sqrt(30.0) - std::sqrt(0.2)) / 59;
    for (std::size_t i = 1; i < dm.size(); ++i) {
        EXPECT_NEAR(std::sqrt(dm[i].e) - std::sqrt(dm[i - 1].e), dk, 1e-6);
        EXPECT_NEAR(dm[i].energy.value().imag(), 0.1, 1e-15);  // gamma 0.1 Ry
        EXPECT_GT(dm[i].k.imag(), 0.0);
    }

    std::istringstream full(
        "# all keywords\n"
        "title  Cu L edge  # comment\n"
        "phase p.dat\nxsec x.dat\nlcore 1\nedge 932.7\nsigma 0.4\nratio 0.2\n"
        "energy 0.3 10 20\nspacing e\ndamping mfp 8.0\nlmax 30\nabsorber 2\nsteps 3000\n"
        "type 2 z 29 rmt 1.3 screen 1.5 corehole\ntype 1 z 8 rmt 0.9 well 2.0\n");
    Settings s = phaseshift::read_settings(full, "full");
    phaseshift::validate(s);
    EXPECT_EQ(s.title, "Cu L edge");
    EXPECT_EQ(s.phase_file, "p.dat");
    EXPECT_EQ(s.xsec_file, "x.dat");
    EXPECT_EQ(s.channels(), 2);
    EXPECT_EQ(s.channel_l(1), 0);
    EXPECT_EQ(s.channel_l(2), 2);
    EXPECT_FALSE(s.k_spacing);
    EXPECT_EQ(s.absorber, 2);
    EXPECT_EQ(s.types[0].kind, phaseshift::Potential::Kind::well);
    EXPECT_EQ(s.types[1].screen, 1.5);
    const auto mesh = phaseshift::energy_mesh(s);
    ASSERT_EQ(mesh.size(), 20u);
    EXPECT_NEAR(mesh[1].e - mesh[0].e, (10.0 - 0.3) / 19, 1e-6);
    for (const auto& p : mesh) {
        EXPECT_NEAR(p.k.imag(), 0.529 / 8.0, 1e-12);  // mean free path in angstrom
        EXPECT_LT(std::abs(p.k * p.k - p.energy.value()), 1e-12 * std::abs(p.energy.value()));
    }

    const char* bad[] = {
        "lmax 36\n",             // above the reader's largest l
        "energy 0.5 20 151\n",   // too many points
        "energy 0 20 10\n",      // energies must be positive
        "nonsense 1\n",          // unknown keyword
        "lcore 1.5\n",           // integer required
        "type 2 z 29\n",         // gap in the type numbers
        "type 7 z 29\n",         // above the reader's type limit
        "lcore 3\nlmax 3\n",     // the l+1 channel must be tabulated
        "absorber 3\n",          // only two default types
        "damping gamma -0.1\n",  // damping must be positive
        "energy 1.0 1.0000001 3\n",  // energies that coincide in single precision
    };
    for (const char* text : bad) {
        std::istringstream in(text);
        EXPECT_THROW(
            {
                Settings b = phaseshift::read_settings(in, "bad");
                phaseshift::validate(b);
            },
            textio::InputError)
            << text;
    }
}

// Physics of the data through the simplest cluster: single back-scattering
// by one neighbour at distance R in the plane-wave limit, built from what the
// files hold after conjugation:
//   chi(k) = Im[ exp(2i delta_1) f(pi) exp(2ikR) / (k R^2) ],
//   f(pi) = (1/k) sum_l (2l+1) (-1)^l t_l.
// Its Fourier transform must peak near R, and the signal must fall off faster
// with R when the damping is larger (this pins the sign of Im k in the file).
namespace {

std::vector<double> dimer_chi(const std::vector<PhaseRecord>& ph, const std::vector<XsecRecord>& xs,
                              int ntypes, int lmax, double r_ang, std::vector<double>& kgrid) {
    const double r = r_ang / 0.529;
    std::vector<double> chi;
    kgrid.clear();
    const std::size_t per_point = static_cast<std::size_t>(ntypes * (lmax + 1));
    for (std::size_t ip = 0; ip < xs.size(); ++ip) {
        const PhaseRecord* base = &ph[ip * per_point];
        const std::complex<double> k(base->k.real(), base->k.imag());
        std::complex<double> f(0.0, 0.0);
        for (int l = 0; l <= lmax; ++l) {
            const auto& t = base[static_cast<std::size_t>(lmax + 1 + l)].t;  // neighbour = type 2
            f += (2.0 * l + 1.0) * ((l % 2) ? -1.0 : 1.0) * std::complex<double>(t.real(), t.imag());
        }
        f /= k;
        const std::complex<double> s1(xs[ip].factor.real(), xs[ip].factor.imag());
        const std::complex<double> v = s1 * f * std::exp(std::complex<double>(0.0, 2.0) * k * r) / (k * r * r);
        chi.push_back(v.imag());
        kgrid.push_back(std::sqrt(static_cast<double>(base->e)) / 0.529);  // 1/angstrom
    }
    return chi;
}

Settings dimer_settings(double gamma) {
    std::istringstream in("energy 0.5 30.0 80\ndamping gamma " + std::to_string(gamma) + "\nlmax 25\n");
    Settings s = phaseshift::read_settings(in, "dimer");
    phaseshift::validate(s);
    return s;
}

}  // namespace

TEST(Physics, DimerTransformPeaksNearBondLength) {
    const Settings s = dimer_settings(0.1);
    const auto tab = phaseshift::compute(s);
    const auto ph = read_phase(phase_text(s, tab));
    const auto xs = read_xsec(xsec_text(s, tab));
    std::vector<double> k;
    const auto chi = dimer_chi(ph, xs, 2, 25, 2.55, k);
    // |sum k chi(k) exp(2ikr) dk| over 3 <= k <= 10 1/angstrom, Hann window.
    double best_r = 0.0, best = 0.0;
    for (double rr = 0.5; rr <= 6.0; rr += 0.01) {
        std::complex<double> sum(0.0, 0.0);
        for (std::size_t i = 1; i < k.size(); ++i) {
            if (k[i] < 3.0 || k[i] > 10.0) continue;
            const double w = 0.5 - 0.5 * std::cos(2.0 * numerics::pi * (k[i] - 3.0) / 7.0);
            sum += w * k[i] * chi[i] * std::exp(std::complex<double>(0.0, 2.0 * k[i] * rr)) * (k[i] - k[i - 1]);
        }
        if (std::abs(sum) > best) {
            best = std::abs(sum);
            best_r = rr;
        }
    }
    EXPECT_NEAR(best_r, 2.55, 0.8);
    // A sensible size: a few percent to a few tenths near the edge.
    double amax = 0.0;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i] > 3.0 && k[i] < 5.0) amax = std::max(amax, std::abs(chi[i]));
    }
    EXPECT_GT(amax, 0.005);
    EXPECT_LT(amax, 1.0);
}

TEST(Physics, LargerDampingShortensTheRange) {
    auto falloff = [](double gamma) {
        const Settings s = dimer_settings(gamma);
        const auto tab = phaseshift::compute(s);
        const auto ph = read_phase(phase_text(s, tab));
        const auto xs = read_xsec(xsec_text(s, tab));
        auto rms = [&](double r) {
            std::vector<double> k;
            const auto chi = dimer_chi(ph, xs, 2, 25, r, k);
            double sum = 0.0;
            int n = 0;
            for (std::size_t i = 0; i < k.size(); ++i) {
                if (k[i] >= 3.0 && k[i] <= 10.0) {
                    sum += chi[i] * chi[i] * r * r * r * r;  // remove the 1/R^2 spreading
                    ++n;
                }
            }
            return std::sqrt(sum / n);
        };
        return rms(5.1) / rms(2.55);
    };
    const double weak = falloff(0.02);
    const double strong = falloff(0.3);
    EXPECT_LT(weak, 1.0);
    EXPECT_LT(strong, 0.8 * weak);
}

// The example data under examples/ are what the tool makes of the input
// committed next to them.
TEST(Examples, DataFilesMatchTheirInputs) {
    const char* src = std::getenv("XAS_SOURCE_DIR");
    const std::filesystem::path root =
        src != nullptr ? std::filesystem::path(src)
                       : std::filesystem::path(__FILE__).parent_path() / ".." / "..";
    for (const std::string ex : {"cu13", "cu43", "cu79", "cu-l-edge", "cu13-model"}) {
        const auto dir = root / "examples" / ex;
        std::ifstream in(dir / "phaseshift.in");
        ASSERT_TRUE(in) << dir;
        Settings s = phaseshift::read_settings(in, "phaseshift.in");
        s.base = dir.string();  // the deck, for overlapped atoms
        phaseshift::validate(s);
        const auto tab = phaseshift::compute(s);
        if (ex == "cu79") {
            // fcc copper: the Norman radius of a Cu neighbour is near the
            // Wigner-Seitz radius (2.67 bohr), the interstitial is a metal's,
            // and the K-shell cross-section 10-20 eV above the edge is
            // within 20% of the tabulated 0.027 Mbarn.
            const auto& m = tab.muffin;
            EXPECT_NEAR(m.types[1].norman, 2.67, 0.05);
            EXPECT_GT(m.rs, 1.8);
            EXPECT_LT(m.rs, 2.5);
            EXPECT_GT((m.fermi - m.v0) * 27.2116, 7.0);
            EXPECT_LT((m.fermi - m.v0) * 27.2116, 13.0);
            // The cells are neutral above V0 (that level is used), near the
            // electron gas of the interstitial.
            EXPECT_TRUE(m.neutral_used);
            EXPECT_EQ(m.fermi, m.fermi_neutral);
            EXPECT_LT(std::abs(m.fermi_neutral - m.fermi_gas) * 27.2116, 1.5);
            for (std::size_t i = 0; i < tab.points.size(); ++i) {
                if (m.relative_ev[i] > 10.0 && m.relative_ev[i] < 20.0) {
                    EXPECT_NEAR(m.sigma_atomic[i], 0.027, 0.2 * 0.027) << m.relative_ev[i] << " eV";
                }
            }
        }
        auto slurp = [](const std::filesystem::path& p) {
            std::ifstream f(p);
            std::stringstream ss;
            ss << f.rdbuf();
            return ss.str();
        };
        const auto want_ph = read_phase(phase_text(s, tab));
        const auto got_ph = read_phase(slurp(dir / s.phase_file));
        ASSERT_EQ(got_ph.size(), want_ph.size()) << ex;
        for (std::size_t i = 0; i < got_ph.size(); ++i) {
            ASSERT_EQ(got_ph[i].e, want_ph[i].e) << ex << " record " << i;
            ASSERT_EQ(got_ph[i].l, want_ph[i].l);
            ASSERT_LT(std::abs(got_ph[i].t - want_ph[i].t), 1e-6f) << ex << " record " << i;
        }
        const auto want_xs = read_xsec(xsec_text(s, tab));
        const auto got_xs = read_xsec(slurp(dir / s.xsec_file));
        ASSERT_EQ(got_xs.size(), want_xs.size()) << ex;
        for (std::size_t i = 0; i < got_xs.size(); ++i) {
            ASSERT_LT(std::abs(got_xs[i].factor - want_xs[i].factor), 1e-6f) << ex;
            ASSERT_NEAR(got_xs[i].sigma, want_xs[i].sigma, 1e-6f * want_xs[i].sigma) << ex;
        }
    }
}
