// The whole pairband dialogue and sampling on a fuzzed standard input, with
// the output units in memory. Work per input is capped: a partial that asks
// for more than 300 random sets is stopped when its sampling starts, and
// inputs longer than 16 KiB are skipped.
#include <sstream>
#include <string>

#include "pairband/dialogue.hpp"
#include "pairband/units.hpp"
#include "textio/errors.hpp"
#include "tools/fuzz/fuzz_support.hpp"

namespace {
struct TooMuchWork {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;
    std::istringstream in{std::string(fuzz::as_text(data, size))};
    fuzz::NullStream out;
    pairband::StringUnits units;
    const pairband::RunProgress cap = [](int, int done, int total) {
        if (done == 0 && total > 300) throw TooMuchWork{};
    };
    try {
        pairband::run_pairband(in, out, units, cap);
    } catch (const textio::FatalStop&) {
    } catch (const textio::InputError&) {
    } catch (const TooMuchWork&) {
    }
    return 0;
}
