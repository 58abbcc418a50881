// The phase-shift generator's keyword input on fuzzed text: read_settings,
// then, for the model potential, validate. Every refusal must be
// textio::InputError (status 2); any other exception escapes and is reported
// as a crash, as are crashes, hangs and sanitizer findings. Settings of the
// overlapped atoms are read but not validated (that reads the deck the input
// names).
//
// Settings the model accepts are also computed when that is cheap (at most
// three energies, l up to 8, and radial grids of at most 20000 steps): the
// radial solver must not refuse what the checks let through. Inputs longer
// than 4 KiB are skipped.
#include <sstream>
#include <string>

#include "phaseshift/compute.hpp"
#include "phaseshift/input.hpp"
#include "phaseshift/model.hpp"
#include "textio/errors.hpp"
#include "tools/fuzz/fuzz_support.hpp"

namespace {

constexpr int MAX_POINTS_ = 3;
constexpr int MAX_L_ = 8;
constexpr int MAX_STEPS_ = 20000;

bool cheap(const phaseshift::Settings& s) {
    if (s.npts > MAX_POINTS_ || s.lmax > MAX_L_) return false;
    phaseshift::RadialGrid grid;
    grid.steps = s.steps;
    for (const auto& p : phaseshift::energy_mesh(s))
        for (const auto& t : s.types)
            if (phaseshift::radial_steps(t.potential(), p.energy, grid) > MAX_STEPS_) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    std::istringstream in{std::string(fuzz::as_text(data, size))};
    try {
        phaseshift::Settings s = phaseshift::read_settings(in, "input");
        if (s.potential == phaseshift::Settings::Kind::overlapped) return 0;
        phaseshift::validate(s);
        if (cheap(s)) (void)phaseshift::compute(s);
    } catch (const textio::InputError&) {
    }
    return 0;
}
