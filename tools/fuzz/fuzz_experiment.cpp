// The experimental data file: read as the run reads it, then written as the
// cross-section plot writes it.
#include <sstream>
#include <string>
#include <vector>

#include "textio/writer.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "vizoz/capacities.hpp"
#include "vizoz/driver/experiment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream{std::string(fuzz::as_text(data, size))};
    textio::Reader file(stream, "experimental data file");
    static std::vector<float> e(vizoz::NEXP_), s(vizoz::NEXP_);
    float smin = 0;
    fuzz::NullStream out;
    const int n = vizoz::read_experiment_points(file, e, s, smin, out);
    if (n < 0 || n > vizoz::NEXP_) __builtin_trap();
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (s[i] < smin) __builtin_trap();
        textio::write_free(out, {(e[i] - 8979.0f) / 13.6058f, 1.0f * (s[i] - smin)});
    }
    return 0;
}
