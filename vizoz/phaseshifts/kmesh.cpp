#include "vizoz/phaseshifts/kmesh.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "textio/writer.hpp"

namespace vizoz {

namespace {

void no_mesh(std::ostream& out, const std::string& why, int& npk) {
    textio::write_free(out, {" **** NO INTERPOLATION MESH: " + why + " ****"});
    npk = 0;
}

}  // namespace

bool interpmesh(float& kmin, float& kmax, float& dk, float& de0, int nen, std::span<const float> ener,
                std::span<float> xk, int& npk, int nord, std::span<float> kmesh, std::span<float> chik,
                std::span<int> ifst, textio::Reader& in, std::ostream& out) {
    if (nen < 0 || static_cast<std::size_t>(nen) > ener.size() || static_cast<std::size_t>(nen) > xk.size())
        throw std::invalid_argument("interpmesh: nen outside the data arrays");
    if (nord < 1) throw std::invalid_argument("interpmesh: nord below 1");

    textio::write_free(out, {" DAI KMIN K MAX, DK SPETTRO INTERPOLATO"});
    in.read("kmin, kmax, dk of the interpolation mesh", kmin, kmax, dk);
    textio::write_free(out, {" DISTANZA E0 TEORICO DA SOGLIA SPERIMENTALE"});
    in.read("de0, shift of the energy zero", de0);

    // Wave numbers; `first` is the first usable point (1-based).
    const float ev = 13.6f;
    int first = 1;
    for (int i = 1; i <= nen; ++i) {
        const float e = de0 + ener[static_cast<std::size_t>(i - 1)];
        if (e < 0.0f) {
            xk[static_cast<std::size_t>(i - 1)] = 0.0f;
            first = i + 1;
        } else {
            xk[static_cast<std::size_t>(i - 1)] = std::sqrt(ev * (0.263f * e));
        }
    }
    auto x = [&](int i) { return xk[static_cast<std::size_t>(i - 1)]; };
    if (first > 1) {
        textio::write_free(out, {" **** " + std::to_string(first - 1) +
                                 " DATA POINTS WITHOUT A REAL k (DE0 + E < 0) LEFT OUT OF THE MESH ****"});
    }
    const int usable = nen - first + 1;
    if (usable < nord) {
        no_mesh(out, std::to_string(std::max(usable, 0)) + " DATA POINTS WITH A REAL k, " + std::to_string(nord) +
                         " NEEDED",
                npk);
        return false;
    }

    // Keep the mesh inside the data.
    if (x(first) > kmin) {
        kmin = x(first);
        textio::write_free(out, {" MINIMUM k VALUE INCREASED =", kmin});
    }
    if (kmax > x(nen)) {
        kmax = x(nen);
        textio::write_free(out, {" MAXIMUM k VALUE DECREASED =", kmax});
    }
    if (!(dk > 0.0f)) {
        no_mesh(out, "THE STEP DK IS NOT POSITIVE", npk);
        return false;
    }

    // Number of points, truncated toward zero; an empty range gives none.
    const float count = 1.0f + (kmax - kmin) / dk;
    if (count >= 2147483520.0f) {
        npk = 2147483647;
    } else if (count < 0.0f) {
        npk = 0;
    } else {
        npk = static_cast<int>(count);
    }
    textio::write_free(out, {kmin, kmax, npk});
    if (npk == 0) {
        no_mesh(out, "KMIN ABOVE KMAX", npk);
        return false;
    }

    const int capacity = static_cast<int>(std::min({kmesh.size(), chik.size(), ifst.size()}));
    if (npk > capacity) {
        textio::write_free(out, {" **** DIMENSION ERROR NPI_ >", npk, " ****"});
        npk = capacity;
        textio::write_free(out, {" **** MESH CUT TO ITS FIRST " + std::to_string(capacity) + " POINTS ****"});
    }

    // First data point at or beyond each mesh point; the interpolation
    // starts nord/2 points below it, within the usable points.
    int j = first;
    const int last_start = nen - nord + 1;
    for (int k = 1; k <= npk; ++k) {
        const float km = dk * static_cast<float>(k - 1) + kmin;
        kmesh[static_cast<std::size_t>(k - 1)] = km;
        while (j < nen && km > x(j)) ++j;
        int f = j - nord / 2;
        if (f < first) f = first;
        if (f > last_start) f = last_start;
        ifst[static_cast<std::size_t>(k - 1)] = f;
    }
    for (int k = 0; k < npk; ++k) chik[static_cast<std::size_t>(k)] = 0.0f;
    textio::write_free(out, {" >>>>   INTERPOLATION MESH GENERATED   <<<<"});
    return true;
}

void interpchin(std::span<const float> xk, std::span<const float> amp, std::span<const float> pha, int nord,
                int npk, std::span<const float> kmesh, std::span<const int> ifst, std::span<float> chich,
                std::span<float> chik) {
    const auto n = static_cast<std::size_t>(nord);
    for (int k = 0; k < npk; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const auto f = static_cast<std::size_t>(ifst[kk] - 1);
        float a = 0.0f, p = 0.0f, unused = 0.0f;
        minterp(xk.subspan(f, n), amp.subspan(f, n), nord, kmesh[kk], a, unused, false);
        minterp(xk.subspan(f, n), pha.subspan(f, n), nord, kmesh[kk], p, unused, false);
        chich[kk] = a * std::sin(p);
        chik[kk] = chik[kk] + chich[kk];
    }
}

void minterp(std::span<const float> x, std::span<const float> y, int n, float xp, float& yp, float& dyp,
             bool derivative) {
    yp = 0.0f;
    dyp = 0.0f;
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < count; ++i) {
        float num = 1.0f;
        float den = 1.0f;
        for (std::size_t j = 0; j < count; ++j) {
            if (j == i) continue;
            num = num * (xp - x[j]);
            den = den * (x[i] - x[j]);
        }
        yp = yp + (y[i] * num) / den;
        if (derivative) {
            float s = 0.0f;
            for (std::size_t j = 0; j < count; ++j) {
                if (j == i) continue;
                float product = 1.0f;
                for (std::size_t m = 0; m < count; ++m) {
                    if (m == i || m == j) continue;
                    product = product * (xp - x[m]);
                }
                s = s + product;
            }
            dyp = dyp + (y[i] * s) / den;
        }
    }
}

}  // namespace vizoz
