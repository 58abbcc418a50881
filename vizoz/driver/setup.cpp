// Cluster set-up: bond geometry, shortest bond, per-type angular-momentum
// cut-offs, the table of harmonics of every bond direction, the check of the
// matrix size, and the priming calls that build the propagator tables.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "textio/errors.hpp"
#include "textio/writer.hpp"
#include "vizoz/angular/angles.hpp"
#include "vizoz/angular/legendre.hpp"
#include "vizoz/driver/driver.hpp"

#include <stdexcept>
#include <string>

namespace vizoz {

float Driver::cpu_seconds() const { return static_cast<float>(std::clock()) / static_cast<float>(CLOCKS_PER_SEC); }

// Stops the run when no energy point is left to compute.
void Driver::check_energy_points_left(const char* after) {
    if (tables_->nen > 0) return;
    textio::write_free(out_, {std::string(" *** ERROR: NO ENERGY POINT IS LEFT ") + after + "; NOTHING TO COMPUTE ***"});
    textio::fatal_stop();
}

void Driver::cluster_setup() {
    const Deck& d = deck_;
    PhaseTables& t = *tables_;
    check_energy_points_left("IN THE PHASE-SHIFT FILE");

    // 1-2. Bonds and the shortest one.
    r_.assign(NBD_, 0.0f);
    cth_.assign(NBD_, 0.0f);
    phi_.assign(NBD_, 0.0f);
    const auto n = static_cast<std::size_t>(d.nat);
    angles(d.nat, std::span(d.x).first(n), std::span(d.y).first(n), std::span(d.z).first(n), r_, cth_, phi_, azflag_,
           out_);
    npair_ = d.nat * (d.nat - 1) / 2;
    if (!pair_sigma2_.empty() && pair_sigma2_.size() != static_cast<std::size_t>(npair_)) {
        throw std::invalid_argument("set_pair_disorder: " + std::to_string(pair_sigma2_.size()) +
                                    " values for the deck's " + std::to_string(npair_) + " pairs");
    }
    float rmin = r_[0];
    for (int b = 2; b <= npair_; ++b) rmin = std::min(rmin, r_[static_cast<std::size_t>(b - 1)]);
    chipha_[index0(1, 0)] = rmin;
    chipha_[index0(2, 0)] = rmin;

    // 3. Clock.
    tstart_ = cpu_seconds();
    t0_ = tstart_;
    static const textio::Layout initial("(1X,'>>>>  initial CPU time ',8X,F7.2,' ms  <<<<')");
    initial.write(out_, {1000.0f * tstart_});

    // 4. Cut-off per atom type and energy point: from the largest l of the
    // run down to the first l whose |t_l| exceeds TOLL_lmax times the largest
    // |t_l| met so far, never below 2 (or 0 when the file stops below 2).
    tmax_ = 0;
    lmaxrun_ = 0;
    for (int ken = 1; ken <= t.nen; ++ken) {
        const int ls = std::min(t.lmxall, LMB_);
        for (int l = 0; l <= ls; ++l)
            for (int type = 1; type <= t.nph; ++type) tmax_ = std::max(tmax_, std::abs(t.til(ken, l, type)));
        for (int type = 1; type <= t.nph; ++type) {
            int l = ls;
            while (!(std::abs(t.til(ken, l, type)) > d.TOLL_lmax * tmax_) && l != 2 && l > 0) --l;
            t.lmxe(type, ken) = l;
            lmaxrun_ = std::max(lmaxrun_, l);
        }
    }

    // 5-6. Harmonics of every bond direction from bond 2 on, up to 2*lmaxrun.
    std::vector<double> y(NYLM_);
    for (int b = 2; b <= npair_; ++b) {
        double z = cth_[static_cast<std::size_t>(b - 1)];
        int L = 2 * lmaxrun_;
        legendre(z, L, y, out_);
        float* column = ylm_column(b - 1);
        for (int i = 0; i < (L + 1) * (L + 1); ++i) column[i] = static_cast<float>(y[static_cast<std::size_t>(i)]);
    }
    const float now = cpu_seconds();
    static const textio::Layout ylm_time("(1X,' >>>>    Ylm FUNCTIONS  COMPUTED   ',F6.2,' msec  CPU time  <<<<')");
    ylm_time.write(out_, {1000.0f * (now - t0_)});
    t0_ = now;

    // 7-8. Matrix size at every energy point; the run stops before the first
    // point whose matrix would not fit.
    int last_usable = -1;
    int nmat_max = 0;
    for (int ken = 1; ken <= t.nen; ++ken) {
        int nmat = 0;
        for (int i = 1; i <= d.nat; ++i) nmat += ndim_of(cutoff(i, ken));
        if (nmat > NDM_) {
            textio::write_free(out_, {"  *** WARNING  DIMENSION OF MATRIX GT IN ",
                                      "PROGRAM \"VIZOZ\" IS NOT SUFFICIENT AT KEN=", ken, " ***"});
            textio::write_free(out_, {"  *** INCREASE PARAMETER NDM_=", NDM_, "  TO", nmat, " AT LEAST ***"});
            if (last_usable < 0) last_usable = ken - 1;
        } else if (last_usable < 0) {
            nmat_max = std::max(nmat_max, nmat);
        }
    }
    if (last_usable >= 0) {
        t.nen = last_usable;
        textio::write_free(out_, {"      "});
        textio::write_free(out_, {"  *** THE PRESENT CALCULATION WILL BE STOPPED AT KEN =", t.nen});
        textio::write_free(out_, {"      "});
        check_energy_points_left("BELOW THE MATRIX CAPACITY NDM_");
    }

    // The starting states of every channel must lie in the absorber's block.
    const int absorber_type = d.iph[0];
    for (int ken = 1; ken <= t.nen; ++ken) {
        for (int ich = 1; ich <= channels(); ++ich) {
            const int lch = d.lcore == 0 ? 1 : (ich == 1 ? d.lcore - 1 : d.lcore + 1);
            if (t.lmxe(absorber_type, ken) < lch) {
                textio::write_free(out_, {" *** ERROR: AT ENERGY POINT", ken, " THE CUT-OFF OF THE ABSORBING ATOM, L =",
                                          t.lmxe(absorber_type, ken), ", IS BELOW THE FINAL-STATE L =", lch});
                textio::fatal_stop();
            }
        }
    }

    // The propagators need a non-zero k*r: a zero wave number has no
    // outgoing wave.
    for (int ken = 1; ken <= t.nen; ++ken) {
        if (t.ckw[static_cast<std::size_t>(ken - 1)] == cf(0.0f, 0.0f)) {
            textio::write_free(out_, {" *** ERROR: THE WAVE NUMBER OF ENERGY POINT", ken, " IS ZERO ***"});
            textio::fatal_stop();
        }
    }
    nmat_max_ = nmat_max;

    // 9. Priming calls: each propagator builds its coefficient table for the
    // largest angular momentum of the run.
    prop1_(LMB_, NGG_, lmaxrun_, d.Mmax, t.ckw[0], r_[0], gg_, out_);
    if (npair_ > 1) {
        const std::span<const float> y1(ylm_column(1), NYLM_);
        prop2_(LMB_, NGG_, lmaxrun_, d.Mmax, t.ckw[0], r_[1], y1, gg_, out_);
        prop3_(LMB_, NGG_, lmaxrun_, d.Mmax, t.ckw[0], r_[1], y1, phi_[1], gg_, out_);
    }
}

}  // namespace vizoz
