/*
 * Runs the command line parser on in-memory streams and checks the ways it can end: an answer on
 * standard output with status 0, a refusal on standard error with status 2, or a parsed result
 * with nothing printed. The parsing tests go through `parse`, which supplies a fixed help text and
 * option table and returns both streams' text beside the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "textio/cli.hpp"

namespace {

// Two usage lines, because the help test expects the second indented by seven blanks, the width of
// `usage: `.
constexpr textio::ProgramHelp kHelp{"tool", "tool [options] FILE\ntool --help", "Does things.\n"};
constexpr std::array<textio::OptionSpec, 2> kOptions{{{"--flag", false}, {"--value", true}}};

struct Parsed {
    textio::CommandLine cl;
    std::string out, err;
};

Parsed parse(std::vector<const char*> args, std::size_t max_operands = 1) {
    std::ostringstream out, err;
    Parsed p;
    p.cl = textio::parse_command_line(args, kHelp, kOptions, max_operands, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(CommandLine, VersionIsTheProjectVersion) { EXPECT_EQ(textio::version(), XAS_PROJECT_VERSION); }

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
    for (const char* arg : {"--help", "-h"}) {
        const Parsed p = parse({"--flag", arg, "--unknown"});  // answered before the unknown option
        ASSERT_EQ(p.cl.exit_status, 0) << arg;
        EXPECT_EQ(p.out, "usage: tool [options] FILE\n       tool --help\nTry 'tool --help' for more information.\n"
                         "\nDoes things.\n");
        EXPECT_EQ(p.err, "");
    }
    const Parsed v = parse({"--version"});
    ASSERT_EQ(v.cl.exit_status, 0);
    EXPECT_EQ(v.out, std::string("tool ") + XAS_PROJECT_VERSION + "\n");
}

TEST(CommandLine, RefusalsGiveTheUsageOnStandardErrorAndStatusTwo) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "tool: unknown option '--bogus'\n"},
        {{"-x", "file"}, "tool: unknown option '-x'\n"},
        {{"--value"}, "tool: option '--value' needs a value\n"},
        {{"--flag=1"}, "tool: option '--flag' takes no value\n"},
        {{"a", "b"}, "tool: unexpected argument 'b'\n"},
    };
    for (const Case& c : cases) {
        // The default limit of one operand applies: `a` is taken and `b` is refused.
        const Parsed p = parse(c.args);
        ASSERT_EQ(p.cl.exit_status, 2) << c.message;
        EXPECT_EQ(p.out, "");
        // Searching backwards from position 0 matches only at the start, so the message must come
        // before the usage.
        EXPECT_EQ(p.err.rfind(c.message, 0), 0u) << p.err;
        EXPECT_NE(p.err.find("usage: tool [options] FILE\n"), std::string::npos);
    }
}

TEST(CommandLine, OptionsValuesAndOperands) {
    // `1` is consumed as the value of `--value`, so `in` is the first operand and `-` the second,
    // which fills the limit of 2.
    const Parsed p = parse({"--value", "1", "in", "--flag", "--value=2", "--", "-"}, 2);
    ASSERT_FALSE(p.cl.exit_status);
    EXPECT_TRUE(p.cl.has("--flag"));
    EXPECT_EQ(p.cl.value("--value"), "2");  // the last one counts
    EXPECT_FALSE(p.cl.value("--other"));
    EXPECT_EQ(p.cl.operands, (std::vector<std::string>{"in", "-"}));
    EXPECT_EQ(p.out + p.err, "");

    const Parsed none = parse({}, 0);
    EXPECT_FALSE(none.cl.exit_status);
    EXPECT_TRUE(none.cl.operands.empty());
}

}  // namespace
