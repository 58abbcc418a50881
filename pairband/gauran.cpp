#include "pairband/gauran.hpp"

#include <cmath>
#include <vector>

#include "pairband/eigen.hpp"
#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace pairband {

void Gauran::draw(int n, std::span<const float> avg, std::span<const float> a,
                  std::span<float> x, RandomStream& rng, std::ostream& log) {
    if (jcall_ == 0) {
        if (n > NX_) {
            textio::write_free(log, {"*** ERROR increase parameter nx in gauran"});
            textio::fatal_stop();
        }
        jcall_ = 1;
        eisrs1(NX_, n, a, eige_, eigv_, ierr_, array_);
        textio::write_free(log, {"ierr=", ierr_});
        std::vector<textio::Item> values(eige_.begin(), eige_.begin() + n);
        textio::write_free(log, values);

        // A covariance matrix has no negative eigenvalue. One that is
        // negative only by rounding is taken as 0; a clearly negative one
        // means the input is no covariance matrix, and its square root would
        // turn every later set into not-a-number.
        float largest = 0.0f;
        for (int k = 0; k < n; ++k) largest = std::fmax(largest, std::fabs(eige_[k]));
        const float tolerance = static_cast<float>(n) * 1.1920928955078125e-07f * largest;
        for (int k = 0; k < n; ++k) {
            if (eige_[k] >= 0.0f) continue;
            if (-eige_[k] <= tolerance) {
                eige_[k] = 0.0f;
                continue;
            }
            textio::write_free(log, {"*** ERROR the covariance matrix has the negative eigenvalue",
                                     eige_[k]});
            textio::write_free(log, {"*** it is no covariance matrix: no parameter set drawn"});
            textio::fatal_stop();
        }
    }

    for (int k = 0; k < n; ++k) {
        const float rnd = rng.norran();
        array_[k] = rnd * std::sqrt(eige_[k]);
    }
    for (int j = 0; j < n; ++j) {
        x[j] = avg[j];
        for (int k = 0; k < n; ++k) x[j] = array_[k] * eigv_[j + NX_ * k] + x[j];
    }
}

}  // namespace pairband
