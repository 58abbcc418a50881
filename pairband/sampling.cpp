/*
 * For each random set the stage draws parameters, maps them to two peaks, adds the peak curves to
 * g(r) and integrates that to n(r). Only a set that passes every check enters the running sums,
 * and the first of those are also written out curve by curve. After the loop the sums become means
 * and two-sigma errors. The generator and the decomposed covariance belong to the caller and carry
 * over from one partial to the next.
 */
#include "pairband/sampling.hpp"

#include <array>
#include <cstdint>
#include <cmath>
#include <vector>

#include "pairband/constraints.hpp"
#include "pairband/peaks.hpp"
#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace pairband {

namespace {

constexpr int PROGRESS_STEP_ = 4096;  // sets between two progress calls

// One line that says how many sets were left out of the partial and why.
void report_left_out(std::ostream& log, const PartialSummary& sum, int ngr) {
    std::vector<textio::Item> items = {"sets left out:", sum.left_out(), " of", ngr};
    if (sum.no_solution > 0) {
        items.push_back(" constraint without real solution:");
        items.push_back(sum.no_solution);
    }
    if (sum.bad_variance > 0) {
        items.push_back(" peak variance not above 0:");
        items.push_back(sum.bad_variance);
    }
    if (sum.not_finite > 0) {
        items.push_back(" peak quantity not finite:");
        items.push_back(sum.not_finite);
    }
    textio::write_free(log, items);
}

}  // namespace

PartialSummary sample_partial(const RunRecord& run, Gauran& gauran, RandomStream& rng,
                              Units& units, std::ostream& log, const Progress& progress) {
    static const textio::Layout band("(1X,F10.5,1X,F12.6,1X,F12.6)");
    const int nr = NR_;

    std::array<float, NR_> r{};
    // The zero start matters: gammas skips points with r not above 0, and there g1 and g2 must
    // still add up to 0.
    std::array<float, NR_> g1{};
    std::array<float, NR_> g2{};
    std::array<float, NR_> gr{};
    std::array<float, NR_> cn{};
    // The sums are kept in double because ngr may be large and the error comes from a difference
    // of two nearly equal sums.
    std::array<double, NR_> gsum{};
    std::array<double, NR_> gsq{};
    std::array<double, NR_> nsum{};
    std::array<double, NR_> nsq{};
    std::array<float, NX_> q{};
    PeakTable par{};

    // The divisor equals NR_, so the grid leaves out rmin and ends at rmax: 0 to 10 gives 0.1,
    // 0.2, up to 10.
    const float step = (run.rmax - run.rmin) / 100.0f;
    for (int i = 1; i <= nr; ++i) r[i - 1] = run.rmin + step * static_cast<float>(i);

    const float fourpirho = run.rho * (PI_ * 4.0f);
    PartialSummary sum;
    if (progress) progress(0, run.ngr);

    // The count runs in 64 bits: with ngr at the largest int, an int counter
    // would overflow on its last step instead of ending the loop.
    for (std::int64_t set = 1; set <= run.ngr; ++set) {
        const int s = static_cast<int>(set);
        // The draw comes before any check, so a set that is left out uses up its random numbers
        // too and later sets do not depend on why it failed.
        gauran.draw(run.npar, run.pav, run.cov, q, rng, log);
        SetStatus status = map_set(run, q, par);
        if (status == SetStatus::kept) {
            // Arguments go in the order N, R, sigma, beta. The table holds sigma^2, and its square
            // root is taken only after map_set has accepted the set.
            for (int c = 0; c < 2; ++c)
                gammas(NR_, 1, nr, r, c == 0 ? std::span<float>(g1) : std::span<float>(g2),
                       run.rho, par[c][3], par[c][0], std::sqrt(par[c][1]), par[c][2]);
            for (int i = 0; i < nr; ++i) {
                gr[i] = g1[i] + g2[i];
                // The square is tested as well because the sums below form it in float: 1e20 is
                // finite, but its square is not.
                if (!std::isfinite(gr[i]) || !std::isfinite(gr[i] * gr[i])) status = SetStatus::not_finite;
            }
        }
        if (status == SetStatus::kept) {
            // Running coordination number; a set whose n(r) overflows (a huge
            // density or r range) is left out like one whose g(r) does.
            float t = 0.0f;
            // The integral starts at the first grid point, not at r = 0, so n(r) counts from there
            // by the trapezoidal rule.
            cn[0] = 0.0f;
            for (int i = 1; i < nr; ++i) {
                t = (r[i] - r[i - 1]) *
                        ((fourpirho * (gr[i - 1] * (r[i - 1] * r[i - 1]) + (r[i] * r[i]) * gr[i])) /
                         2.0f) +
                    t;
                cn[i] = t;
                if (!std::isfinite(cn[i]) || !std::isfinite(cn[i] * cn[i])) status = SetStatus::not_finite;
            }
        }
        switch (status) {
            case SetStatus::kept: ++sum.kept; break;
            case SetStatus::no_solution: ++sum.no_solution; break;
            case SetStatus::bad_variance: ++sum.bad_variance; break;
            case SetStatus::not_finite: ++sum.not_finite; break;
        }
        // This stands before the continue so that sets left out still move the progress.
        if (progress && s % PROGRESS_STEP_ == 0) progress(s, run.ngr);
        if (status != SetStatus::kept) continue;

        // sum.kept already includes this set, so the limit counts kept sets, not drawn ones.
        const bool written = sum.kept <= NWRITE_;
        std::ostream* u60 = written ? &units.unit(60) : nullptr;
        for (int i = 0; i < nr; ++i) {
            if (u60) textio::write_free(*u60, {r[i], gr[i]});
            gsum[i] = gsum[i] + gr[i];
            gsq[i] = gsq[i] + static_cast<double>(gr[i] * gr[i]);
        }
        if (u60) textio::write_free(*u60, {" join"});

        std::ostream* u62 = written ? &units.unit(62) : nullptr;
        nsum[0] = 0.0;
        nsq[0] = 0.0;
        for (int i = 1; i < nr; ++i) {
            if (u62) textio::write_free(*u62, {r[i], cn[i]});
            nsum[i] = nsum[i] + cn[i];
            nsq[i] = nsq[i] + static_cast<double>(cn[i] * cn[i]);
        }
        if (u62) textio::write_free(*u62, {" join"});
    }
    // The loop has already reported the total when ngr is a multiple of the step: 8192 ends inside
    // the loop, 10000 needs this call.
    if (progress && run.ngr % PROGRESS_STEP_ != 0) progress(run.ngr, run.ngr);

    if (sum.left_out() > 0) report_left_out(log, sum, run.ngr);
    // Stopping here keeps the divisor of the means from being 0; the reasons have been logged just
    // before.
    if (sum.kept == 0) {
        textio::write_free(log, {"*** ERROR no random set kept: no mean g(r) to write"});
        textio::fatal_stop();
    }

    std::ostream& u61 = units.unit(61);
    std::ostream& u63 = units.unit(63);
    textio::write_free(u61, {" set order x y dy "});
    textio::write_free(u63, {" set order x y dy "});
    textio::write_free(u61, {"# binary system: partial igr = ", run.igr});
    textio::write_free(u63, {"# binary system: partial igr = ", run.igr});

    // Means and errors divide by the number of sets kept.
    const double count = static_cast<double>(static_cast<float>(sum.kept));
    // w is the sum of squared deviations. Kept values 1 and 3 give s1 = 4, s2 = 10, m = 2, w = 2
    // and e = 2. Rounding can push w below 0 when the values hardly differ; then the error is 0
    // and the point is logged.
    const auto band_point = [&](const char* what, int i, double s1, double s2, float& mean) {
        const double m = s1 / count;
        mean = static_cast<float>(m);
        const double w = s2 - m * s1;
        double e = 0.0;
        if (w >= 0.0) {
            e = 2.0 * std::sqrt(w / count);
        } else {
            textio::write_free(log, {what, r[i], " e=0 "});
        }
        return static_cast<float>(e);
    };
    // gr and cn are no longer needed for single sets, so band_point overwrites them with the
    // means.
    for (int i = 0; i < nr; ++i) {
        const float e = band_point(" err on deviations g(r) r=", i, gsum[i], gsq[i], gr[i]);
        band.write(u61, {r[i], gr[i], e});
    }
    for (int i = 0; i < nr - 1; ++i) {
        const float e = band_point(" err on deviations n(r) r=", i, nsum[i], nsq[i], cn[i]);
        band.write(u63, {r[i], cn[i], e});
    }
    return sum;
}

}  // namespace pairband
