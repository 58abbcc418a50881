/*
 * Makes a sampled phase continuous in place, in one forward pass that carries a running count m of
 * whole turns from point to point.
 */
#include "vizoz/phaseshifts/piadj.hpp"

#include <cmath>
#include <stdexcept>

#include "textio/writer.hpp"

namespace vizoz {

void piadj(int n, std::span<const float> x, std::span<float> p, float s, std::ostream& out) {
    if (n > 0 && (static_cast<std::size_t>(n) > x.size() || static_cast<std::size_t>(n) > p.size()))
        throw std::invalid_argument("piadj: n outside the arrays");
    const float pi = 3.1415927f;
    const float to1 = 4.0f, to2 = 10.0f, to3 = 16.0f;
    int m = 0;
    for (int j = 1; j < n; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        const float turns = 2.0f * pi * static_cast<float>(m);
        // p[jj - 1] is already adjusted while p[jj] is still raw, so the turns counted so far are
        // added before comparing; d then shows only a new jump.
        const float d = p[jj - 1] + (x[jj] - x[jj - 1]) * s - (p[jj] + turns);
        if (d > to1 && d <= to2) m = m + 1;
        if (d > to2 && d <= to3) m = m + 2;
        if (-d > to1 && -d <= to2) m = m - 1;
        if (-d > to2 && -d <= to3) m = m - 2;
        if (std::fabs(d) > to3) {
            textio::write_free(out, {" ****  WARNING IN SUBROUTINE \"PIADJ\"", " USE A FINER ENERGY MESH  **** "});
        }
        p[jj] = p[jj] + 2.0f * pi * static_cast<float>(m);
    }
}

}  // namespace vizoz
