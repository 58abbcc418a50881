// The energy loop: for every final-state channel and energy point, assemble
// the multiple-scattering matrix of the cluster, get the diagonal elements of
// its inverse at the absorber's starting states, and form the signal.
#include <chrono>
#include <cmath>
#include <string>

#include "textio/writer.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/plots/output_file.hpp"

namespace vizoz {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void Driver::energy_loop() {
    const auto loop_start = std::chrono::steady_clock::now();
    const Deck& d = deck_;
    const PhaseTables& t = *tables_;

    // The channel plot file and its header.
    outname_.replace(8, 3, "dat");
    dat_ = open_output(outname_, out_);
    textio::write_free(dat_, {"SET FONT DUPLEX"});
    textio::write_free(dat_, {"SET WINDOW X 2 12 Y 2. 8.5"});
    textio::write_free(dat_, {"TITLE 3. 9.4 SIZE 2.5", " ", "\"" + outname_ + "\""});
    textio::write_free(dat_, {"TITLE 6. .7 SIZE 2.5 \"k (A)\""});
    textio::write_free(dat_, {"TITLE .5 4.5 SIZE 2.5 \"C\""});
    textio::write_free(dat_, {"CASE                  \"G\""});
    textio::write_free(dat_, {"SET SYMBOL 2P SIZE 0.8"});

    MatrixArea& m = *matrix_;
    for (int p = 1; p <= nmat_max_; ++p) m.gt(p, p) = cf(1.0f, 0.0f);

    textio::write_free(out_, {" ANGULAR MOMENTUM OF CORE ELECTRON =", d.lcore});
    textio::write_free(out_, {d.lcore == 0 ? " OLNY THE L+1 CHANNEL EXISTS" : " BOTH THE L-1 AND L+1 CHANNELS EXIST"});

    static const textio::Layout point_header(
        "(80('*'),/,                                                 1X,'>>> CALCULATING ENERGY POINT',I5,'    E= ',F10.4,' (Ry)')");
    static const textio::Layout phase_line("(1X,'    PHASE',20I4)");
    static const textio::Layout lmax_line("(1X,'    LMAX ',20I4)");
    static const textio::Layout dimension_line("(1X,'    MATRIX DIMENSION = ',I5)");
    static const textio::Layout inverse_heading(
        "(1X,'    L0   M0         INVERSE                            # OF ITER.    EST. ERROR')");
    static const textio::Layout inverse_line("(1X,I5,I5,3X,2F12.6,3X,I3,3X,E10.4)");
    static const textio::Layout time_line(
        "(1X,' >>>>  ',I3,'   Lm=',I2,'  Mm=',I2,'  Ni=',I2,3X,      F10.2,' msec CPU time ',3X,' Signal= ',F10.6,'  <<<<')");

    std::vector<textio::Item> types, cutoffs;
    for (int ich = 1; ich <= channels(); ++ich) {
        const int lch = d.lcore == 0 ? 1 : (ich == 1 ? d.lcore - 1 : d.lcore + 1);
        const float f = 1.0f / static_cast<float>(2 * lch + 1);

        for (int ken = 1; ken <= t.nen; ++ken) {
            if (d.IOUT > 2) {
                point_header.write(out_, {ken, t.ener[static_cast<std::size_t>(ken - 1)]});
                textio::write_free(out_, {"    MAXIMUM ANGULAR MOMENTA FOR THE ATOMS"});
                types.clear();
                cutoffs.clear();
                for (int type = 1; type <= t.nph; ++type) {
                    types.emplace_back(type);
                    cutoffs.emplace_back(t.lmxe(type, ken));
                }
                phase_line.write(out_, types);
                lmax_line.write(out_, cutoffs);
            }
            cf& sigc = sigc_[index2(ich, ken)];
            sigc = cf(0.0f, 0.0f);

            bool new_shape = ken == 1;
            for (int type = 1; type <= t.nph && !new_shape; ++type) {
                new_shape = t.lmxe(type, ken) != t.lmxe(type, ken - 1);
            }

            const auto assembly_start = std::chrono::steady_clock::now();
            // Assembly: pair blocks from the propagators times the t_l of the
            // column's atom; each call gives the block and its mirror.
            const cf k = t.ckw[static_cast<std::size_t>(ken - 1)];
            int pc = 0;
            int r0 = 0;
            for (int i = 1; i <= d.nat; ++i) {
                const int li = cutoff(i, ken);
                const int ni = ndim_of(li);
                const int ti = d.iph[static_cast<std::size_t>(i - 1)];
                if (new_shape) {
                    for (int a = 1; a <= ni; ++a)
                        for (int b = a + 1; b <= ni; ++b) {
                            m.gt(r0 + a, r0 + b) = cf(0.0f, 0.0f);
                            m.gt(r0 + b, r0 + a) = cf(0.0f, 0.0f);
                        }
                }
                int c0 = r0 + ni;
                for (int j = i + 1; j <= d.nat; ++j) {
                    const int lj = cutoff(j, ken);
                    const int nj = ndim_of(lj);
                    const int tj = d.iph[static_cast<std::size_t>(j - 1)];
                    lbond_ = std::max(li, lj);
                    ++pc;
                    const auto bond = static_cast<std::size_t>(pc - 1);
                    if (pc == 1) {
                        prop1_(LMB_, NGG_, lbond_, d.Mmax, k, r_[0], gg_, out_);
                    } else {
                        const std::span<const float> y(ylm_column(pc - 1), NYLM_);
                        if (phi_[bond] == 0.0f) {
                            prop2_(LMB_, NGG_, lbond_, d.Mmax, k, r_[bond], y, gg_, out_);
                        } else {
                            prop3_(LMB_, NGG_, lbond_, d.Mmax, k, r_[bond], y, phi_[bond], gg_, out_);
                        }
                    }
                    int a = 0;
                    for (int l = 0; l <= li; ++l) {
                        const int ml = std::min(l, d.Mmax);
                        const cf tl = t.til(ken, l, ti);
                        for (int mm = -ml; mm <= ml; ++mm) {
                            ++a;
                            int b = 0;
                            for (int lp = 0; lp <= lj; ++lp) {
                                const float s = (l + lp) % 2 == 0 ? 1.0f : -1.0f;
                                const int mlp = std::min(lp, d.Mmax);
                                const cf tlp = t.til(ken, lp, tj);
                                for (int mp = -mlp; mp <= mlp; ++mp) {
                                    ++b;
                                    m.gt(r0 + a, c0 + b) = gg(a, b) * tlp;
                                    m.gt(c0 + b, r0 + a) = (s * gg(b, a)) * tl;
                                }
                            }
                        }
                    }
                    c0 += nj;
                }
                r0 += ni;
            }
            nmat_ = r0;
            if (d.IOUT > 2) {
                dimension_line.write(out_, {nmat_});
                inverse_heading.write(out_, {});
            }

            // Row lists of the non-zero entries, rebuilt only when the shape changed.
            if (new_shape) {
                for (int p = 1; p <= nmat_; ++p) {
                    int count = 0;
                    for (int q = 1; q <= nmat_; ++q) {
                        const cf v = m.gt(p, q);
                        if (v.real() != 0.0f || v.imag() != 0.0f) m.nzrow(p, ++count) = q;
                    }
                    m.nzrow(p, 0) = count;
                }
            }

            loop_times_.assembly += seconds_since(assembly_start);
            const auto recursion_start = std::chrono::steady_clock::now();
            // Starting states of the absorber; without any azimuth m0 and -m0
            // give the same element.
            int ni_max = 0;
            for (int m0 = azflag_ ? -lch : 0; m0 <= lch; ++m0) {
                const float w = (azflag_ || m0 == 0) ? 1.0f : 2.0f;
                const int ist = lch * (lch + 1) + m0 + 1;
                int nit = 0;
                cf g;
                float err = 0;
                hayxan_.solve(m, nmat_, ist, 2, 20, d.EPS, nit, g, err, d.IOUT, out_);
                ni_max = std::max(ni_max, nit);
                if (d.IOUT > 2) inverse_line.write(out_, {lch, m0, g.real(), g.imag(), nit, err});
                sigc = sigc + w * g;
            }

            loop_times_.recursion += seconds_since(recursion_start);
            if (ich == 1) ++loop_times_.points;
            const float e = t.ener[static_cast<std::size_t>(ken - 1)];
            float& xk = xk_[static_cast<std::size_t>(ken - 1)];
            xk = e > 0.0f ? std::sqrt(e) / 0.529f : 0.0f;

            const cf q = (f * t.sig0c(ken, ich)) / t.til(ken, lch, d.iph[0]);
            sigc = (sigc - static_cast<float>(2 * lch + 1)) * q;
            chi_[index2(ich, ken)] = sigc.imag();
            chiamp_[index2(ich, ken)] = std::abs(sigc);
            if (sigc.real() == 0.0f && sigc.imag() == 0.0f) {
                if (ken == 1) textio::write_free(out_, {" ****  WARNING SIGNAL #", ich, "   IS 0.  ****"});
                chipha_[index0(ich, ken)] = 0.0f;
            } else {
                chipha_[index0(ich, ken)] = std::atan2(sigc.imag(), sigc.real());
            }

            const float now = cpu_seconds();
            time_line.write(out_, {ken, lbond_, d.Mmax, ni_max, 1000.0f * (now - t0_), chi_[index2(ich, ken)]});
            t0_ = now;

            const float y = d.ESP == 0.0f ? chi_[index2(ich, ken)] : std::pow(xk, d.ESP) * chi_[index2(ich, ken)];
            textio::write_free(dat_, {xk, y});
        }
        if (d.lcore > 0) {
            textio::write_free(dat_, {"PLOT"});
            textio::write_free(dat_, {"JOIN"});
            textio::write_free(dat_, {"SET SYMBOL 3P SIZE 0.8"});
        }
    }
    textio::write_free(dat_, {"PLOT"});
    textio::write_free(dat_, {"JOIN"});
    dat_.flush();
    textio::write_free(out_, {" "});
    loop_times_.passes = hayxan_.passes();
    loop_times_.loop = seconds_since(loop_start);
}

}  // namespace vizoz
