#include "phaseshift/bessel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "textio/errors.hpp"

namespace phaseshift {

void sph_bessel(cplx z, int lmax, std::span<cplx> j, std::span<cplx> y) {
    if (lmax < 0 || j.size() < static_cast<std::size_t>(lmax) + 1 ||
        y.size() < static_cast<std::size_t>(lmax) + 1) {
        throw textio::InternalError("sph_bessel: output spans too short");
    }
    if (z == cplx(0.0, 0.0)) {
        throw textio::InternalError("sph_bessel: zero argument");
    }
    const cplx s = std::sin(z);
    const cplx c = std::cos(z);
    const cplx j0 = s / z;
    const cplx j1 = s / (z * z) - c / z;

    // y by upward recurrence y_{l+1} = (2l+1)/z y_l - y_{l-1}.
    y[0] = -c / z;
    if (lmax >= 1) {
        y[1] = -c / (z * z) - s / z;
    }
    for (int l = 1; l < lmax; ++l) {
        y[l + 1] = (static_cast<double>(2 * l + 1) / z) * y[l] - y[l - 1];
    }

    // j by downward recurrence j_{l-1} = (2l+1)/z j_l - j_{l+1}, started well
    // above both lmax and |z| where j decays fast, with rescaling against
    // overflow, then normalised to whichever of j_0, j_1 is larger.
    const double az = std::abs(z);
    const int start = std::max(lmax, static_cast<int>(az)) + 30 + static_cast<int>(std::sqrt(40.0 * (az + 1.0)));
    std::vector<cplx> f(static_cast<std::size_t>(std::max(lmax, 1)) + 1);
    cplx fp1(0.0, 0.0);   // f_{l+1}
    cplx fl(1.0e-30, 0.0);  // f_l
    for (int l = start; l >= 1; --l) {
        const cplx fm1 = (static_cast<double>(2 * l + 1) / z) * fl - fp1;
        fp1 = fl;
        fl = fm1;
        // now fl = f_{l-1}, fp1 = f_l
        if (l - 1 < static_cast<int>(f.size())) {
            f[l - 1] = fl;
        }
        if (l < static_cast<int>(f.size())) {
            f[l] = fp1;
        }
        if (std::abs(fl) > 1.0e200) {
            fl *= 1.0e-200;
            fp1 *= 1.0e-200;
            for (int m = l - 1; m < static_cast<int>(f.size()); ++m) {
                if (m >= 0) {
                    f[m] *= 1.0e-200;
                }
            }
        }
    }
    const cplx scale = (std::abs(j0) >= std::abs(j1)) ? j0 / f[0] : j1 / f[1];
    for (int l = 0; l <= lmax; ++l) {
        j[l] = f[l] * scale;
    }
}

}  // namespace phaseshift
