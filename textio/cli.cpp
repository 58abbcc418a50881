#include "textio/cli.hpp"

#include <algorithm>
#include <sstream>

#include "textio/errors.hpp"

#ifndef XAS_VERSION
#error "XAS_VERSION must be defined by the build (project version in the top CMakeLists.txt)"
#endif

namespace textio {

std::string_view version() { return XAS_VERSION; }

bool CommandLine::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
    std::optional<std::string> v;
    for (const auto& [n, val] : options) {
        if (n == name) v = val;
    }
    return v;
}

void print_usage(std::ostream& os, const ProgramHelp& help) {
    std::string_view rest = help.usage;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        os << (first ? "usage: " : "       ") << line << '\n';
        first = false;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    os << "Try '" << help.name << " --help' for more information.\n";
}

namespace {

CommandLine refuse(CommandLine cl, const ProgramHelp& help, std::ostream& err, const std::string& why) {
    err << help.name << ": " << why << '\n';
    print_usage(err, help);
    cl.exit_status = 2;
    return cl;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args, const ProgramHelp& help,
                               std::span<const OptionSpec> options, std::size_t max_operands, std::ostream& out,
                               std::ostream& err) {
    CommandLine cl;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i] ? args[i] : "";
        const bool is_option = !options_end && arg.size() > 1 && arg[0] == '-';
        if (!is_option) {
            if (cl.operands.size() >= max_operands) {
                return refuse(std::move(cl), help, err, "unexpected argument '" + std::string(arg) + "'");
            }
            cl.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            print_usage(out, help);
            if (!help.details.empty()) out << '\n' << help.details;
            out << std::flush;
            cl.exit_status = 0;
            return cl;
        }
        if (arg == "--version") {
            out << help.name << ' ' << version() << '\n' << std::flush;
            cl.exit_status = 0;
            return cl;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
        if (spec == options.end()) {
            return refuse(std::move(cl), help, err, "unknown option '" + std::string(arg) + "'");
        }
        if (!spec->takes_value) {
            if (eq != std::string_view::npos) {
                return refuse(std::move(cl), help, err, "option '" + std::string(name) + "' takes no value");
            }
            cl.options.emplace_back(name, "");
            continue;
        }
        if (eq != std::string_view::npos) {
            cl.options.emplace_back(name, arg.substr(eq + 1));
        } else if (i + 1 < args.size() && args[i + 1]) {
            cl.options.emplace_back(name, args[++i]);
        } else {
            return refuse(std::move(cl), help, err, "option '" + std::string(name) + "' needs a value");
        }
    }
    return cl;
}

namespace {

template <class T>
T number_option(const CommandLine& cl, std::string_view name, T fallback, T lo, T hi, const char* kind) {
    const auto v = cl.value(name);
    if (!v) return fallback;
    std::istringstream in(*v);
    T x{};
    if (!(in >> x) || !in.eof() || !(x >= lo && x <= hi)) {
        throw InputError(std::string(name) + " needs " + kind + " from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + *v + "'");
    }
    return x;
}

}  // namespace

int int_option(const CommandLine& cl, std::string_view name, int fallback, int lo, int hi) {
    return number_option(cl, name, fallback, lo, hi, "a whole number");
}

double real_option(const CommandLine& cl, std::string_view name, double fallback, double lo, double hi) {
    return number_option(cl, name, fallback, lo, hi, "a number");
}

}  // namespace textio
