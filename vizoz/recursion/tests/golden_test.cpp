// Whole runs of vizoz with IOUT = 3 (point headers, matrix dimensions, every
// A and B coefficient, one line per starting state) against output kept from
// the energy loop before it was reworked for speed: every line of the log
// (CPU-time fields masked) and every plot file, byte for byte. Each folder
// under golden/ holds deck.in, the name of the example whose data files it
// uses (or the data files phase.dat and xsec.dat themselves, when the example
// has moved on to other data), the masked log stdout.txt and the plot files
// with a .txt suffix.
#include "vizoz/driver/tests/example_run.hpp"

#include <string>
#include <tuple>

namespace {

using namespace example_run;

const fs::path golden_root = fs::path(XAS_SOURCE_DIR) / "vizoz" / "recursion" / "tests" / "golden";

// The masking itself is tested with the example runs (example_run.hpp).
class GoldenRun : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(GoldenRun, MatchesTheKeptOutput) {
    const auto& [name, threads] = GetParam();
    const fs::path golden = golden_root / name;
    std::string example = slurp(golden / "example");
    while (!example.empty() && (example.back() == '\n' || example.back() == ' ')) example.pop_back();
    expect_run_matches(fs::path(XAS_SOURCE_DIR) / "examples" / example, golden / "deck.in", golden, ".txt", threads,
                       "golden_" + name);
}

// cu-l-edge has two channels (their lines come from one assembly per point),
// minimal only zero-azimuth bonds (m0 and -m0 folded), cu13 and cu43 shape
// changes as the cut-offs grow; cu43 has a 1333-row matrix at its last point.
// Each with 1, 2, 3 and 8 threads.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenRun,
                         ::testing::Combine(::testing::Values("minimal", "cu13", "cu-l-edge", "cu43"),
                                            ::testing::Values(1, 2, 3, 8)),
                         [](const auto& param_info) { return case_name(param_info); });

}  // namespace
