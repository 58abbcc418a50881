/*
 * Sums a sine and a cosine transform over the mesh for 201 distances and writes the modulus at
 * each as plot data. FouPlot holds one flag that puts the set-up lines before the first curve and
 * leaves them out after it, and fou_window supplies the factor that fades the signal at both
 * limits. The free function keeps one FouPlot for all its callers.
 */
#include "vizoz/plots/fouplot.hpp"

#include <cmath>
#include <stdexcept>

#include "textio/writer.hpp"

namespace vizoz {

float fou_window(float k, float ka, float kb) {
    // Three tests in this order, each overriding the one before.
    float window = 1.0f;
    if (k < ka || k > kb) window = 0.0f;
    if (ka <= k && k < ka + 1.5f) {
        // With ka = 3 and k = 3.75, d is 0.75 and the factor is exp(-0.5625 / 0.32), about 0.172;
        // d shrinks to 0 towards 4.5, where the taper meets the flat 1.
        const float d = ka + 1.5f - k;
        window = std::exp(-((d * d) / 0.32f));
    }
    if (kb - 1.5f < k && k <= kb) {
        const float d = kb - 1.5f - k;
        window = std::exp(-((d * d) / 0.32f));
    }
    return window;
}

void FouPlot::operator()(int npk, std::span<const float> kmesh, std::span<const float> chik, float ka, float kb,
                         float ESP, std::string_view outname, std::ostream& out) {
    if (npk < 0 || static_cast<std::size_t>(npk) > kmesh.size() || static_cast<std::size_t>(npk) > chik.size())
        throw std::invalid_argument("fouplot: npk outside the mesh arrays");

    if (new_) {
        textio::write_free(out, {"SET MODE VECTOR"});
        textio::write_free(out, {"SET WINDOW X 2 12 Y 2 8.5"});
        textio::write_free(out, {"SET LIMITS X 0 8.0 "});
        new_ = false;
    }

    for (int i = 0; i <= 200; ++i) {
        const float r = 0.04f * static_cast<float>(i);
        float s = 0.0f;
        float c = 0.0f;
        for (int j = 0; j < npk; ++j) {
            const float k = kmesh[static_cast<std::size_t>(j)];
            // The first point is its own predecessor, so its step is 0, and with ESP above 0 so is
            // its weight.
            const float kprev = kmesh[static_cast<std::size_t>(j == 0 ? 0 : j - 1)];
            const float window = fou_window(k, ka, kb);
            // Without k weighting the step is left out too, so a point counts as 1 whatever the
            // mesh spacing.
            const float weight = ESP > 0.0f ? std::pow(k, ESP) * (k - kprev) : 1.0f;
            const float x = chik[static_cast<std::size_t>(j)];
            s = s + std::sin(2.0f * r * k) * x * weight * window;
            c = c + std::cos(2.0f * r * k) * x * weight * window;
        }
        textio::write_free(out, {r, std::sqrt(c * c + s * s)});
    }

    static const textio::Layout title("(1X,'TITLE 3. 9.2 SIZE 3 \"',A11,'\"')");
    textio::write_free(out, {"JOIN"});
    textio::write_free(out, {"0. 0."});
    title.write(out, {outname});
    textio::write_free(out, {"TITLE 7 8. SIZE 2 \"Fourier Transform\""});
    textio::write_free(out, {"TITLE BOTTOM SIZE 2.5 \"R1(4A515O2)\""});
    textio::write_free(out, {"CASE                  \" U C CVUSV \""});
    textio::write_free(out, {"PLOT"});
}

void fouplot(int npk, std::span<const float> kmesh, std::span<const float> chik, float ka, float kb, float ESP,
             std::string_view outname, std::ostream& out) {
    static FouPlot plot;
    plot(npk, kmesh, chik, ka, kb, ESP, outname, out);
}

}  // namespace vizoz
