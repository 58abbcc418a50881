/*
 * Turns Cartesian atom positions into a bond list in a frame taken from the cluster itself. A
 * first pass over the pairs stops the run on a zero or non-finite length, so the second pass can
 * divide by each length. Bond 1 gives the z axis, and the first bond after it that leaves that
 * axis gives the x axis. The result therefore depends on atom order: renumbering the atoms can
 * change the angles, while the set of lengths stays the same.
 */
#include "vizoz/angular/angles.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "textio/errors.hpp"
#include "textio/writer.hpp"

namespace vizoz {

namespace {

// Length of the pair (i, j), 0-based atom indices, in single precision.
float pair_length(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                  int i, int j) {
    const float dx = x[i] - x[j];
    const float dy = y[i] - y[j];
    const float dz = z[i] - z[j];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The labels cross the argument names: cth is printed after COS(FI) and phi after THETA.
void print_bond(std::ostream& out, int b, int i, int j, float r, float cth, float phi) {
    static const textio::Layout layout(
        "(1X,' BOND ',I4,'   ATOMS',2I4,'   R=',F10.5,               "
        "'   COS(FI)=',F10.5,'  THETA=',F10.5)");
    layout.write(out, {b, i, j, r, cth, phi});
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float clamp_unit(float c) {
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return c;
}

}  // namespace

void angles(int nat, std::span<const float> x, std::span<const float> y, std::span<const float> z,
            std::span<float> r, std::span<float> cth, std::span<float> phi, bool& azflag,
            std::ostream& out) {
    if (nat < 2) throw std::invalid_argument("angles: a cluster needs at least two atoms");
    const std::size_t n = static_cast<std::size_t>(nat);
    // Formed in size_t so that the product cannot overflow int; 5 atoms give 5 * 4 / 2 = 10 bonds.
    const std::size_t nbond = n * (n - 1) / 2;
    if (x.size() < n || y.size() < n || z.size() < n)
        throw std::invalid_argument("angles: coordinate arrays shorter than the atom count");
    if (r.size() < nbond || cth.size() < nbond || phi.size() < nbond)
        throw std::invalid_argument("angles: bond arrays shorter than the bond count");

    // Coincident atoms would make every direction below undefined: refuse
    // them before anything is divided or printed.
    for (int i = 0; i < nat; ++i) {
        for (int j = i + 1; j < nat; ++j) {
            // The squares overflow first: a difference of 2e19 squares to 4e38, above the float
            // maximum of about 3.4e38.
            if (!std::isfinite(pair_length(x, y, z, i, j))) {
                // Coordinates far apart make the length overflow.
                textio::write_free(out, {" *** ATOMS", i + 1, " AND", j + 1,
                                         " ARE TOO FAR APART: THE BOND LENGTH OVERFLOWS ***"});
                textio::fatal_stop();
            }
            if (pair_length(x, y, z, i, j) == 0.0f) {
                textio::write_free(out, {" *** ATOMS", i + 1, " AND", j + 1,
                                         " ARE AT THE SAME POSITION: NO BOND DIRECTION ***"});
                textio::fatal_stop();
            }
        }
    }

    constexpr float pi = 3.14159274f;

    // Bond 1 fixes the z axis.
    const float dx = x[1] - x[0];
    const float dy = y[1] - y[0];
    const float dz = z[1] - z[0];
    r[0] = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float zz[3] = {dx / r[0], dy / r[0], dz / r[0]};
    cth[0] = 1.0f;
    phi[0] = 0.0f;
    azflag = false;
    print_bond(out, 1, 1, 2, r[0], cth[0], phi[0]);

    float xt0[3] = {0.0f, 0.0f, 0.0f};
    bool jtheta = false;  // the reference x axis has been chosen
    int b = 1;
    for (int i = 0; i < nat; ++i) {
        // The lower limit 2 keeps pair (0, 1) from being counted again as it is already bond 1;
        // three atoms give (0, 2), then (1, 2).
        for (int j = std::max(i + 1, 2); j < nat; ++j) {
            ++b;
            const std::size_t ib = static_cast<std::size_t>(b - 1);
            const float rb = pair_length(x, y, z, i, j);
            r[ib] = rb;
            const float u[3] = {(x[j] - x[i]) / rb, (y[j] - y[i]) / rb, (z[j] - z[i]) / rb};
            const float c = clamp_unit(u[0] * zz[0] + u[1] * zz[1] + u[2] * zz[2]);
            cth[ib] = c;
            // Removes the part of u along z. With z = (0, 0, 1), u = (0.6, 0, 0.8) has c = 0.8 and
            // leaves (0.6, 0, 0), which normalises to (1, 0, 0).
            float t[3] = {u[0] - c * zz[0], u[1] - c * zz[1], u[2] - c * zz[2]};
            const float tau = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            if (tau > 0.0f) {
                t[0] = t[0] / tau;
                t[1] = t[1] / tau;
                t[2] = t[2] / tau;
            } else {
                // An axial bond has no azimuth of its own. Once a reference exists, the zero
                // vector gives cx = 0 and so pi/2, which also sets azflag.
                t[0] = t[1] = t[2] = 0.0f;
            }
            if (!jtheta) {
                phi[ib] = 0.0f;
                // The bond that becomes the reference keeps azimuth 0, as do the axial bonds
                // before it.
                if (std::fabs(c) != 1.0f) {
                    xt0[0] = t[0];
                    xt0[1] = t[1];
                    xt0[2] = t[2];
                    jtheta = true;
                }
            } else {
                const float cx = clamp_unit(t[0] * xt0[0] + t[1] * xt0[1] + t[2] * xt0[2]);
                float az = std::acos(cx);
                // Sign of the azimuth: the triple product z . (x cross t).
                const float det = zz[0] * (xt0[1] * t[2] - xt0[2] * t[1]) +
                                  zz[1] * (xt0[2] * t[0] - xt0[0] * t[2]) +
                                  zz[2] * (xt0[0] * t[1] - xt0[1] * t[0]);
                // acos covers only [0, pi], so a negative triple product selects the other half
                // turn. For t along -y with x as reference, az = pi/2 and det = -1 give 3 pi/2.
                if (az != 0.0f && det < 0.0f) az = 2.0f * pi - az;
                phi[ib] = az;
                if (az != 0.0f) azflag = true;
            }
            if (b <= 50) print_bond(out, b, i + 1, j + 1, r[ib], cth[ib], phi[ib]);
        }
    }
}

}  // namespace vizoz
