// Full runs of the examples against their reviewed expected output: every
// line of the log (CPU-time fields masked) and every plot file, byte for byte.
// tools/update-expected writes the expected files.
#include "vizoz/driver/tests/example_run.hpp"

#include <string>
#include <tuple>

namespace {

using namespace example_run;

TEST(MaskCpuTimes, MasksOnlyTimeFields) {
    EXPECT_EQ(mask_cpu_times(" >>>>  initial CPU time            6.73 ms  <<<<\n"), " >>>>  initial CPU time # ms  <<<<\n");
    EXPECT_EQ(mask_cpu_times("  Ni= 5        12.12 msec CPU time  Signal= 0.25 ms\n"), "  Ni= 5 # msec CPU time  Signal= 0.25 ms\n");
    EXPECT_EQ(mask_cpu_times(" 2 ms  x ms \n"), " # ms  x ms \n");  // a unit after text is no time
}

// Every example with 1, 2, 3 and 8 threads: the output does not depend on it.
class ExampleRun : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ExampleRun, MatchesItsExpectedOutput) {
    const auto& [name, threads] = GetParam();
    const fs::path source = fs::path(XAS_SOURCE_DIR) / "examples" / name;
    expect_run_matches(source, {}, source / "expected", "", threads, "example_" + name);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun,
                         ::testing::Combine(::testing::Values("minimal", "cu13", "cu-l-edge", "cu13-model"),
                                            ::testing::Values(1, 2, 3, 8)),
                         [](const auto& param_info) { return case_name(param_info); });

}  // namespace
