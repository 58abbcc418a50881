/*
 * Writes a plot command file for a weighted curve. The limits line stands before the data in the
 * output, so the mesh is walked twice: once to find the largest weighted magnitude, which
 * chi_scale turns into a symmetric y frame, and once to write the points. The titles come between
 * the two, and JOIN closes the file.
 */
#include "vizoz/plots/chiplot.hpp"

#include <cmath>
#include <stdexcept>

#include "textio/writer.hpp"

namespace vizoz {

float chi_scale(float ymax) {
    float s = 20.0f;
    // The bounds fall from test to test and the last one met decides: 3 passes the tests for 10
    // and 5 but not the one for 2, so s ends at 5.
    if (ymax < 10.0f) s = 10.0f;
    if (ymax < 5.0f) s = 5.0f;
    if (ymax < 2.0f) s = 2.0f;
    if (ymax < 1.0f) s = 1.0f;
    if (ymax < 0.5f) s = 0.5f;
    if (ymax < 0.2f) s = 0.2f;
    return s;
}

void chiplot(int npk, std::span<const float> kmesh, std::span<const float> chik, float ESP, std::string_view outname,
             std::ostream& out) {
    if (npk < 0 || static_cast<std::size_t>(npk) > kmesh.size() || static_cast<std::size_t>(npk) > chik.size())
        throw std::invalid_argument("chiplot: npk outside the mesh arrays");
    const auto n = static_cast<std::size_t>(npk);

    // The y range from the points above k = 2.5; values that are not a
    // number are passed over.
    float ymax = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        if (kmesh[i] > 2.5f) {
            const float y = std::fabs(std::pow(kmesh[i], ESP) * chik[i]);
            if (y > ymax) ymax = y;
        }
    }
    // With no point above 2.5, ymax is still 0 here and the frame is the smallest step, 0.2.
    const float s = chi_scale(ymax);

    static const textio::Layout title("(1X,'TITLE 3. 9.2 SIZE 3 \"',A11,'\"')");
    static const textio::Layout exponent("('TITLE 9.5 8. SIZE 2 \"k**',F3.1,'\"')");
    textio::write_free(out, {"SET MODE VECTOR"});
    textio::write_free(out, {"SET WINDOW X 2 12 Y 2 8.5"});
    textio::write_free(out, {"SET LIMITS X 0 12 Y ", -s, s});
    textio::write_free(out, {" 0.  0. "});
    textio::write_free(out, {" PLOT "});
    title.write(out, {outname});
    exponent.write(out, {ESP});
    textio::write_free(out, {"TITLE BOTTOM SIZE 2.5 \"k1(4A515O20-11)\""});
    textio::write_free(out, {"CASE                  \" U C CVUSVC  C \""});
    for (std::size_t i = 0; i < n; ++i) {
        const float f = ESP > 0.0f ? std::pow(kmesh[i], ESP) : 1.0f;
        textio::write_free(out, {kmesh[i], chik[i] * f});
    }
    textio::write_free(out, {"JOIN"});
}

}  // namespace vizoz
