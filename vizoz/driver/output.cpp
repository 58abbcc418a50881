// After the energy loop: the signal table, the absolute cross-section plot
// (optionally with the hydrogenic shape and experimental data), and the
// k-space plots of the summed channels.
#include <algorithm>
#include <cmath>
#include <string>

#include "textio/errors.hpp"
#include "textio/writer.hpp"
#include "vizoz/driver/driver.hpp"
#include "vizoz/driver/experiment.hpp"
#include "vizoz/phaseshifts/kmesh.hpp"
#include "vizoz/phaseshifts/piadj.hpp"
#include "vizoz/plots/chiplot.hpp"
#include "vizoz/plots/fouplot.hpp"
#include "vizoz/plots/output_file.hpp"

namespace vizoz {

namespace {

constexpr float RYDBERG_EV_ = 13.6058f;

// Shape of a hydrogenic absorption edge at photo-electron energy x (in units
// of the edge energy), 1 at threshold.
float hydrogenic(float x) {
    const float pi = 3.1415927f;
    const float sx = std::sqrt(x);
    const float y = 1.0f + x;
    const float y2 = y * y;
    return std::exp(-(4.0f / sx) * std::atan(sx)) / 0.01831564f / (y2 * y2) / (1.0f - std::exp(-(2.0f * pi) / sx));
}

}  // namespace

int read_experiment_points(textio::Reader& file, std::span<float> e, std::span<float> s, float& smin,
                           std::ostream& out) {
    smin = 1.0e20f;
    int n = 0;
    float ev = 0, signal = 0;
    while (file.try_read(ev, signal) == textio::ReadStatus::ok) {
        if (static_cast<std::size_t>(n) == e.size() || static_cast<std::size_t>(n) == s.size()) {
            textio::write_free(out, {"!!! WARNING experimental data file holds more than", n,
                                     " points: the rest of the file was not read"});
            break;
        }
        smin = std::min(smin, signal);
        if (ev <= 100.0f) ev = 1000.0f * ev;  // energies up to 100 are in keV
        e[static_cast<std::size_t>(n)] = ev;
        s[static_cast<std::size_t>(n)] = signal;
        ++n;
    }
    return n;
}

void Driver::hydrogenic_rescale() {
    // Matched at the last energy point; only meaningful when the edge energy
    // and the last photo-electron energy are positive.
    PhaseTables& t = *tables_;
    const Deck& d = deck_;
    const float elast = t.ener[static_cast<std::size_t>(t.nen - 1)];
    if (!(d.ENE > 0.0f) || !(elast > 0.0f)) {
        textio::write_free(out_, {" !!! WARNING hydrogenic cross-section not formed (ENE and the last energy must be",
                                  " positive): the file cross-section is kept"});
        return;
    }
    const float xn = RYDBERG_EV_ * (elast / d.ENE);
    const float c1 = t.sig0(t.nen, 1) / hydrogenic(xn);
    const float c2 = t.sig0(t.nen, 2) / hydrogenic(xn);
    // An edge energy so small that the shape over- or underflows gives no
    // usable scale: the file cross-section is kept, as for a bad ENE.
    std::vector<float> s1(static_cast<std::size_t>(t.nen)), s2(static_cast<std::size_t>(t.nen));
    for (int ken = 1; ken <= t.nen; ++ken) {
        const auto k = static_cast<std::size_t>(ken - 1);
        const float x = RYDBERG_EV_ * (t.ener[k] / d.ENE);
        s1[k] = t.sig0(ken, 1);
        s2[k] = t.sig0(ken, 2);
        if (x > 0.0f) {
            s1[k] = hydrogenic(x) * c1;
            s2[k] = hydrogenic(x) * c2;
        }
        if (!std::isfinite(s1[k]) || !std::isfinite(s2[k])) {
            textio::write_free(out_, {" !!! WARNING hydrogenic cross-section not formed (it overflows for ENE =", d.ENE,
                                      "): the file cross-section is kept"});
            return;
        }
    }
    for (int ken = 1; ken <= t.nen; ++ken) {
        t.sig0(ken, 1) = s1[static_cast<std::size_t>(ken - 1)];
        t.sig0(ken, 2) = s2[static_cast<std::size_t>(ken - 1)];
    }
}

void Driver::read_experiment() {
    Deck& d = deck_;
    smin_ = 1.0e20f;
    nexp_ = 0;
    if (d.IF2 != 1) return;
    textio::write_free(out_, {"> INPUT FILE NAME for comparison with experimental data"});
    const std::string name = in_.read_text(80, "the experimental data file name (record 10)");
    auto file = textio::Reader::open_existing(name);
    if (!file) {
        textio::write_free(out_, {"!!! WARNING experimental data file NOT FOUND"});
        d.IF2 = 0;
        return;
    }
    nexp_ = read_experiment_points(*file, eexp_, sexp_, smin_, out_);
}

// A k weight so large (or, at k = 0, so negative) that the k-weighted signal
// overflows: the plots would hold infinities, so the run stops.
void Driver::refuse_k_weight_overflow() {
    textio::write_free(out_, {" *** ERROR: THE K-WEIGHTED SIGNAL OVERFLOWS THE PLOTS, ESP =", deck_.ESP, " ***"});
    textio::fatal_stop();
}

void Driver::signal_output() {
    const Deck& d = deck_;
    PhaseTables& t = *tables_;

    // The channel plot file is complete: a write that failed in the energy
    // loop (a full disk) ends the run here.
    if (!dat_.flush()) throw textio::InputError("could not write the file '" + outname_ + "'");

    // A signal that is not a finite number (t_l or geometry so extreme that
    // the matrix or the continued fraction overflowed) would only fill the
    // table and the plots with NaN: the run stops here instead, and its
    // "dat" file goes with it.
    for (int ich = 1; ich <= channels(); ++ich) {
        for (int ken = 1; ken <= t.nen; ++ken) {
            if (!std::isfinite(chi(ich, ken)) || !std::isfinite(chiamp(ich, ken)) || !std::isfinite(chipha(ich, ken))) {
                textio::write_free(out_, {" *** ERROR: THE SIGNAL OF CHANNEL", ich, " AT ENERGY POINT", ken,
                                          " IS NOT A FINITE NUMBER ***"});
                textio::fatal_stop();
            }
        }
    }

    const float now = cpu_seconds();
    static const textio::Layout total_time("(1X,' >>>>  TOTAL SIGNAL COMPUTED CPU TIME ',F10.2,' msec  <<<<')");
    total_time.write(out_, {1000.0f * (now - tstart_)});
    t0_ = now;

    static const textio::Layout heading("(1X,'  E(eV)   K (1/A)       Xtot')");
    static const textio::Layout row("(1X,F8.4,3X,F8.4,4X,2F12.6)");
    textio::write_free(out_, {" "});
    heading.write(out_, {});
    textio::write_free(out_, {" "});
    for (int ken = 1; ken <= t.nen; ++ken) {
        const float ev = RYDBERG_EV_ * t.ener[static_cast<std::size_t>(ken - 1)];
        if (d.lcore == 0) {
            row.write(out_, {ev, xk(ken), chi(1, ken)});
        } else {
            row.write(out_, {ev, xk(ken), chi(1, ken), chi(2, ken)});
        }
    }

    if (d.IF1 > 0) {
        if (d.IF1 == 2) hydrogenic_rescale();
        read_experiment();

        float ymax = 0;
        for (int ken = 1; ken <= t.nen; ++ken) {
            ymax = std::max(ymax, t.sig0(ken, 1) * (1.0f + chi(1, ken)));
            if (d.lcore > 0) ymax = std::max(ymax, t.sig0(ken, 2) * (1.0f + chi(2, ken)));
        }
        // Values that overflow would leave infinities in the plot: refused.
        bool finite = std::isfinite(1.1f * ymax);
        for (int ken = 1; ken <= t.nen; ++ken) {
            finite = finite && std::isfinite(t.sig0(ken, 1) * (1.0f + chi(1, ken)));
            if (d.lcore > 0) finite = finite && std::isfinite(t.sig0(ken, 2) * (1.0f + chi(2, ken)));
        }
        if (d.IF2 == 1) {
            for (int n = 0; n < nexp_; ++n) {
                const auto k = static_cast<std::size_t>(n);
                finite = finite && std::isfinite((eexp_[k] - d.ENE) / RYDBERG_EV_) &&
                         std::isfinite(d.FAC * (sexp_[k] - smin_));
            }
        }
        if (!finite) {
            textio::write_free(out_, {" *** ERROR: THE CROSS-SECTION PLOT OVERFLOWS (CROSS-SECTION, SIGNAL OR FAC",
                                      " TOO LARGE) ***"});
            textio::fatal_stop();
        }
        outname_.replace(8, 3, "sig");
        textio::OutputStream sig = open_output(outputs_, outname_, out_);
        textio::write_free(sig, {"SET FONT DUPLEX"});
        textio::write_free(sig, {"SET WINDOW X 2 12 Y 2. 8.5"});
        textio::write_free(sig, {"SET LIMITS Y 0. ", 1.1f * ymax});
        textio::write_free(sig, {"TITLE 3. 9.4 SIZE 2.5", " ", "\"" + outname_ + "\""});
        textio::write_free(sig, {"TITLE 6.5 .7 SIZE 2.5 \"E (Ry)\""});
        textio::write_free(sig, {"TITLE .5 4.5 ANGLE 90 SIZE 2.5 \"S (Mbarn)\""});
        textio::write_free(sig, {"CASE                  \"G        \""});
        textio::write_free(sig, {"SET SYMBOL 2P SIZE 0.8"});
        auto curve = [&](auto value) {
            for (int ken = 1; ken <= t.nen; ++ken) {
                textio::write_free(sig, {t.ener[static_cast<std::size_t>(ken - 1)], value(ken)});
            }
            textio::write_free(sig, {"PLOT"});
            textio::write_free(sig, {"JOIN"});
        };
        curve([&](int ken) { return t.sig0(ken, 1) * (1.0f + chi(1, ken)); });
        curve([&](int ken) { return t.sig0(ken, 1); });
        if (d.lcore > 0) {
            textio::write_free(sig, {"SET SYMBOL 3P SIZE 0.8"});
            curve([&](int ken) { return t.sig0(ken, 2) * (1.0f + chi(2, ken)); });
            curve([&](int ken) { return t.sig0(ken, 2); });
        }
        if (d.IF2 == 1) {
            textio::write_free(sig, {"SET SYMBOL 6P SIZE 0.8"});
            for (int n = 0; n < nexp_; ++n) {
                const auto k = static_cast<std::size_t>(n);
                textio::write_free(sig, {(eexp_[k] - d.ENE) / RYDBERG_EV_, d.FAC * (sexp_[k] - smin_)});
            }
            textio::write_free(sig, {"PLOT"});
            textio::write_free(sig, {"JOIN"});
        }
        if (!sig) throw textio::InputError("could not write the file '" + outname_ + "'");
    }

    // Phases without their 2 pi jumps, then the uniform k mesh.
    std::vector<float> work(static_cast<std::size_t>(t.nen));
    std::vector<float> amp(static_cast<std::size_t>(t.nen));
    for (int ich = 1; ich <= channels(); ++ich) {
        for (int ken = 1; ken <= t.nen; ++ken) work[static_cast<std::size_t>(ken - 1)] = chipha(ich, ken);
        piadj(t.nen, std::span<const float>(xk_).first(work.size()), work, chipha(ich, 0), out_);
        for (int ken = 1; ken <= t.nen; ++ken) chipha_[index0(ich, ken)] = work[static_cast<std::size_t>(ken - 1)];
    }

    float kmin = 0, kmax = 0, dk = 0, de0 = 0;
    int npk = 0;
    std::vector<float> kmesh(NPI_), chik(NPI_), chich(NPI_);
    std::vector<int> ifst(NPI_);
    const bool mesh = interpmesh(kmin, kmax, dk, de0, t.nen, std::span<const float>(t.ener).first(static_cast<std::size_t>(t.nen)),
                                 std::span<float>(xk_).first(static_cast<std::size_t>(t.nen)), npk, 4, kmesh, chik, ifst, in_,
                                 out_);
    if (!mesh) {
        textio::write_free(out_, {" >>>>  NO k MESH: THE k-SPACE PLOTS ARE NOT MADE  <<<<"});
        return;
    }
    for (int ich = 1; ich <= channels(); ++ich) {
        for (int ken = 1; ken <= t.nen; ++ken) {
            work[static_cast<std::size_t>(ken - 1)] = chipha(ich, ken);
            amp[static_cast<std::size_t>(ken - 1)] = chiamp(ich, ken);
        }
        interpchin(std::span<const float>(xk_).first(work.size()), amp, work, 4, npk, kmesh, ifst, chich, chik);
    }

    // The transform sums the weighted signal over the mesh and squares the
    // sums: a k weight or a signal so large that this overflows would fill
    // the k-space plots with infinities, so the run stops before writing them.
    {
        float bound = 0.0f;
        for (int i = 0; i < npk; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const float weight = d.ESP > 0.0f ? std::pow(kmesh[k], d.ESP) * (kmesh[k] - kmesh[k == 0 ? 0 : k - 1]) : 1.0f;
            const float plotted = d.ESP > 0.0f ? std::pow(kmesh[k], d.ESP) * chik[k] : chik[k];
            bound += std::fabs(chik[k] * weight);
            if (!std::isfinite(plotted) || !(bound < 1.0e18f)) {
                refuse_k_weight_overflow();
            }
        }
    }

    outname_.replace(8, 3, "chi");
    {
        textio::OutputStream chifile = open_output(outputs_, outname_, out_);
        chiplot(npk, kmesh, chik, d.ESP, outname_, chifile);
        if (!chifile.flush()) throw textio::InputError("could not write the file '" + outname_ + "'");
    }
    textio::write_free(out_, {" >>>>    TOTAL SIGNAL PLOT DONE    <<<<"});

    outname_.replace(8, 3, "fou");
    {
        textio::OutputStream fou = open_output(outputs_, outname_, out_);
        fouplot(npk, kmesh, chik, std::max(kmin, 2.5f), kmax, d.ESP, outname_, fou);
        if (!fou.flush()) throw textio::InputError("could not write the file '" + outname_ + "'");
    }
    textio::write_free(out_, {" >>>>  FOURIER TRANSFORM PLOT DONE <<<<"});
}

}  // namespace vizoz
