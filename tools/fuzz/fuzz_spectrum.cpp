// A spectrum file: read as xascompare reads it, then, when it reads, its edge
// analysed (the window of its Fermi level when the header gives one, else of
// its element's tabulated edge, else the whole data), reported and drawn.
#include <cmath>
#include <sstream>
#include <string>

#include "comparison/compare.hpp"
#include "textio/errors.hpp"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream{std::string(fuzz::as_text(data, size))};
    comparison::Spectrum s;
    try {
        s = comparison::read_spectrum(stream, "spectrum.xdi");
    } catch (const textio::InputError&) {
        return 0;
    }
    if (s.energy.size() < comparison::kMinPoints || s.energy.size() != s.mu.size()) __builtin_trap();
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        if (!std::isfinite(s.energy[i]) || !std::isfinite(s.mu[i])) __builtin_trap();
        if (i > 0 && !(s.energy[i] > s.energy[i - 1])) __builtin_trap();
    }
    try {
        const comparison::EdgeWindow w =
            s.fermi_level ? comparison::computed_window(s, s.fermi_level) : comparison::measured_window(s);
        const comparison::EdgeAnalysis a = comparison::analyse(s, w);
        const comparison::Normalized& n = a.normalized;
        if (!(n.e0 >= w.lo - comparison::kGridStep && n.e0 <= w.hi + comparison::kGridStep)) __builtin_trap();
        if (!(n.step > 0) || n.flat.size() != s.energy.size()) __builtin_trap();
        for (const comparison::Extremum& e : a.extrema) {
            if (!(e.energy >= comparison::kExtremaFrom - comparison::kGridStep &&
                  e.energy <= comparison::kExtremaTo + comparison::kGridStep))
                __builtin_trap();
            if (!(e.prominence >= comparison::kLeastProminence)) __builtin_trap();
        }
        fuzz::NullStream out;
        comparison::print_analysis(out, a);
        comparison::write_analysis_svg(out, a);
    } catch (const textio::InputError&) {
    } catch (const textio::CannotCompute&) {
    }
    return 0;
}
