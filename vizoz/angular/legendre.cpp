/*
 * Fills the orders m >= 0 one at a time, upwards in l, then mirrors them to the negative orders.
 * The limits are applied first and may change z and L in the caller, so the table size is checked
 * against the reduced L. The diagonal value is carried from one m to the next, so the outer loop
 * must run upwards from 0.
 */
#include "vizoz/angular/legendre.hpp"

#include <cmath>
#include <stdexcept>

#include "textio/writer.hpp"
#include "vizoz/angular/capacities.hpp"

namespace vizoz {

void legendre(double& z, int& L, std::span<double> Y, std::ostream& out) {
    if (L > LLEG_) {
        textio::write_free(out, {" DIMENSION ERROR IN SUBROUTINE \"LEGENDRE\" SET LMAX_ TO ", L});
        L = LLEG_;
        textio::write_free(out, {" CALCULATION LIMITED TO ANGULAR MOMENTUM ", L});
    }
    // A negative L returns with Y and z untouched.
    if (L < 0) return;
    const std::size_t need = static_cast<std::size_t>(L + 1) * static_cast<std::size_t>(L + 1);
    if (Y.size() < need) throw std::invalid_argument("legendre: table shorter than (L+1)^2");

    // Sine of the polar angle; it stays 0 when z is moved to +1 or -1, which matches the pole.
    double s = 0.0;
    if (z >= -1.0 && z <= 1.0) {
        s = std::sqrt(1.0 - z * z);
    } else if (z > 1.0) {
        textio::write_free(out, {" WARNING ORIGINAL VALUE OF Z =", z, " CHANGED INTO 1.D0"});
        z = 1.0;
    } else if (z < -1.0) {
        textio::write_free(out, {" WARNING ORIGINAL VALUE OF Z =", z, " CHANGED INTO -1.D0"});
        z = -1.0;
    }

    constexpr double qpi = 12.56637061435917;
    // Row l starts at index l*l and holds 2l+1 entries; (l, m) = (2, -1) maps to 5.
    auto at = [&](int l, int m) -> double& {
        return Y[static_cast<std::size_t>(l * (l + 1) + m)];
    };

    // For each m >= 0: the diagonal Y_m^m from Y_(m-1)^(m-1), then upwards in l
    //   Y_(m+1)^m = sqrt(2m+3) z Y_m^m,
    //   Y_l^m = a_lm (z Y_(l-1)^m - b_lm Y_(l-2)^m),
    //   a_lm = sqrt((4l^2-1)/(l^2-m^2)), b_lm = sqrt(((l-1)^2-m^2)/(4(l-1)^2-1)).
    double ymm = 1.0 / std::sqrt(qpi);
    for (int m = 0; m <= L; ++m) {
        if (m > 0) ymm = -std::sqrt((2.0 * m + 1.0) / (2.0 * m)) * s * ymm;
        if (s == 0.0 && m > 0) ymm = 0.0;  // exact zeros at the poles, without a sign
        at(m, m) = ymm;
        if (m + 1 <= L) at(m + 1, m) = std::sqrt(2.0 * m + 3.0) * z * ymm;
        // Starting at m + 2 ensures that both earlier rows are filled and that l2 - m2 is
        // positive.
        for (int l = m + 2; l <= L; ++l) {
            const double l2 = static_cast<double>(l) * l;
            const double m2 = static_cast<double>(m) * m;
            const double lm1 = static_cast<double>(l - 1) * (l - 1);
            const double a = std::sqrt((4.0 * l2 - 1.0) / (l2 - m2));
            const double b = std::sqrt((lm1 - m2) / (4.0 * lm1 - 1.0));
            at(l, m) = a * (z * at(l - 1, m) - b * at(l - 2, m));
        }
    }
    // Negative orders from the symmetry relation.
    for (int l = 1; l <= L; ++l) {
        double sign = 1.0;
        for (int m = 1; m <= l; ++m) {
            sign = -sign;
            at(l, -m) = at(l, m) * sign;
        }
    }
}

}  // namespace vizoz
