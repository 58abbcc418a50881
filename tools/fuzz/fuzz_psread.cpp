// Phase-shift and cross-section files: the input is the phase-shift file, a
// line "%%", then the cross-section file. The first byte, when it is a digit,
// is the core-state l (one channel for 0, two otherwise).
#include <sstream>
#include <string>

#include "tools/fuzz/fuzz_support.hpp"
#include "vizoz/phaseshifts/psread.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all = fuzz::as_text(data, size);
    int lcore = 0;
    if (!all.empty() && all[0] >= '0' && all[0] <= '9') {
        lcore = all[0] - '0';
        all.remove_prefix(1);
    }
    const std::size_t cut = all.find("%%\n");
    const std::string_view phase_text = all.substr(0, cut);
    const std::string_view cross_text = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 3);

    std::istringstream phase_stream{std::string(phase_text)}, cross_stream{std::string(cross_text)};
    textio::Reader phase(phase_stream, "phase-shift file"), cross(cross_stream, "cross-section file");
    static vizoz::PhaseTables tables;  // large: kept between runs, psread resets what it reads
    fuzz::NullStream out;
    try {
        vizoz::psread(phase, cross, lcore, tables, out);
    } catch (const textio::InputError&) {
    } catch (const textio::FatalStop&) {
    }
    return 0;
}
