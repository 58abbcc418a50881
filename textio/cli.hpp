// Command-line options shared by every program: --help and --version are
// answered at once (without reading standard input) with status 0; an option
// the program does not know is refused with the usage on standard error and
// status 2. "--" ends the options; "-" alone is an operand.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

// The version of the programs, set once in the top CMakeLists.txt.
std::string_view version();

struct ProgramHelp {
    std::string_view name;     // program name, as in messages
    std::string_view usage;    // synopsis lines, each starting with the program name
    std::string_view details;  // what the program does and its options (--help only)
};

struct OptionSpec {
    std::string_view name;  // "--xdi", "-o"
    bool takes_value = false;
};

struct CommandLine {
    std::vector<std::pair<std::string, std::string>> options;  // in order; value "" for flags
    std::vector<std::string> operands;
    std::optional<int> exit_status;  // set: the program ends now with this status

    bool has(std::string_view name) const;
    // The value of the last occurrence of an option, if given.
    std::optional<std::string> value(std::string_view name) const;
};

// Reads the arguments after the program name. At most max_operands operands
// are taken; more are refused like an unknown option.
CommandLine parse_command_line(std::span<const char* const> args, const ProgramHelp& help,
                               std::span<const OptionSpec> options, std::size_t max_operands, std::ostream& out,
                               std::ostream& err);

// The usual call from main(argc, argv).
inline CommandLine parse_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                      std::span<const OptionSpec> options, std::size_t max_operands,
                                      std::ostream& out, std::ostream& err) {
    const std::span<const char* const> all(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
    return parse_command_line(all.empty() ? all : all.subspan(1), help, options, max_operands, out, err);
}

// The value of a numeric option in [lo, hi], or `fallback` when the option
// is absent. Throws textio::InputError naming the option, the range and the
// text for a value that does not read whole or lies outside.
int int_option(const CommandLine& cl, std::string_view name, int fallback, int lo, int hi);
double real_option(const CommandLine& cl, std::string_view name, double fallback, double lo, double hi);

// Prints "usage: ..." (every synopsis line) and a hint to --help.
void print_usage(std::ostream& os, const ProgramHelp& help);

}  // namespace textio
