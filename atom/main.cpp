// atom: the ground state of one atom in the local-density approximation.
// Writes no file: the orbitals and the total energy go to standard output.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "atom/atom.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/program.hpp"

namespace {

// Turns the command line into one call of atom::solve and prints the result as a table. main
// parses the arguments and hands them to run, which checks Z, builds the configuration, optionally
// removes one electron, and solves. Problems with the input go through bad and problems with the
// physics through refuse; both leave by throwing a FatalStop that carries the exit status, so code
// after a call to either can rely on the check having passed. Orbitals are printed only after
// convergence is confirmed.
constexpr textio::ProgramHelp help{
    "atom", "atom Z [--scalar-relativistic] [--config TEXT] [--hole nl]",
    "Solves the spherical, spin-unpolarised Kohn-Sham atom of atomic number Z\n"
    "(1 to 92) in the local-density approximation (Slater exchange and\n"
    "Vosko-Wilk-Nusair correlation) to self-consistency, and prints one line per\n"
    "orbital, 'nl occupation eigenvalue', then the total energy 'Etot'\n"
    "(hartree).\n"
    "\n"
    "Options:\n"
    "  --scalar-relativistic  mass-velocity and Darwin terms (no spin-orbit) and\n"
    "                         the exchange of the relativistic electron gas\n"
    "  --config TEXT          the configuration instead of the ground state,\n"
    "                         e.g. \"[Ar] 3d9 4s2\" or \"1s2 2s1.5 2p0.5\"; it must\n"
    "                         hold Z electrons\n"
    "  --hole nl              take one electron out of level nl (a core hole)\n"
    "  -h, --help             show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "Exit status: 0 converged; 1 no self-consistency reached (message on\n"
    "standard output); 2 bad arguments (message on standard error), or standard\n"
    "output could not be written; 3 out of memory or an internal error.\n"};

constexpr textio::OptionSpec options_known[] = {
    {"--scalar-relativistic", false},
    {"--config", true},
    {"--hole", true},
};

// Bad arguments: the problem and the usage on standard error, status 2.
[[noreturn]] void bad(const std::string& message) {
    std::cerr << "atom: " << message << '\n';
    textio::print_usage(std::cerr, help);
    throw textio::FatalStop{2};
}

// The physics refuses (no self-consistency, a level that is not bound): the
// reason on standard output, status 1.
[[noreturn]] void refuse(const std::string& reason) {
    std::cout << "atom: " << reason << '\n';
    throw textio::FatalStop{1};
}

// The format must consume exactly one double. Output is cut at 63 characters, which leaves ample
// room for the energies and occupations printed here.
std::string number(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

void run(const textio::CommandLine& cl) {
    if (cl.operands.empty()) bad("the atomic number Z is missing");
    const std::string& z_text = cl.operands.front();
    atom::Options options;
    if (cl.has("--scalar-relativistic")) options.kind = atom::Kind::scalar_relativistic;

    int z = 0;
    const auto [ptr, ec] = std::from_chars(z_text.data(), z_text.data() + z_text.size(), z);
    // from_chars skips no blanks and takes no plus sign, and it reports overflow through ec. The
    // comparison of ptr with the end rejects trailing text: "29x" and "29.0" both parse as 29 but
    // stop early.
    if (ec != std::errc() || ptr != z_text.data() + z_text.size() || z < 1 || z > atom::max_z) {
        bad("the atomic number must be a whole number from 1 to 92, not " + z_text);
    }

    atom::Configuration config;
    try {
        const std::optional<std::string> config_text = cl.value("--config");
        config = config_text ? atom::parse_configuration(*config_text) : atom::ground_state(z);
        // Occupations may be fractional, so the sum is compared with a tolerance: "1s2 2s1.5
        // 2p0.5" holds 4 electrons and fits Z = 4. This must come before the hole is made, because
        // a hole leaves Z - 1 electrons on purpose; with Z = 29 the solver then gets 28 electrons
        // and still a nuclear charge of 29.
        if (config_text && std::abs(config.electrons() - z) > 1e-9) {
            bad("the configuration holds " + number("%g", config.electrons()) + " electrons, Z = " +
                std::to_string(z) + " needs " + std::to_string(z));
        }
        if (const std::optional<std::string> hole = cl.value("--hole")) {
            const atom::Shell level = atom::parse_level(*hole);
            bool present = false;
            for (const atom::Shell& s : config.shells) {
                // A shell that is listed with occupation 0 does not count as present, since there
                // is no electron to take from it.
                present = present || (s.n == level.n && s.l == level.l && s.occupation > 0.0);
            }
            if (!present) bad("the configuration has no electron in level " + *hole);
            atom::change_occupation(config, level.n, level.l, -1.0);
        }
    } catch (const textio::InputError& e) {
        bad(e.what());
    }

    atom::Result r;
    try {
        // Failure arrives in two ways. A level that stays unbound after the solver's back-offs is
        // thrown as CannotCompute, while running out of steps, or a potential change that is not
        // finite, returns normally with converged false. The second kind still carries energies,
        // so the flag has to be tested before anything is printed.
        r = atom::solve(z, config, options);
    } catch (const textio::CannotCompute& e) {
        refuse(e.what());
    }
    if (!r.converged) {
        refuse("no self-consistency for Z = " + std::to_string(z) + " after " + std::to_string(r.iterations) +
               " iterations");
    }
    for (const atom::Orbital& o : r.orbitals) {
        std::cout << atom::level_name(o.n, o.l) << "  " << number("%.6f", o.occupation) << "  "
                  << number("%.6f", o.energy) << '\n';
    }
    std::cout << "Etot  " << number("%.6f", r.total_energy) << '\n';
    // A standard output that could not take it all (a full disk) is an
    // error, status 2.
    textio::finish_log(std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl =
        textio::parse_command_line(argc, argv, help, options_known, 1, std::cout, std::cerr);
    // A status that is already set means parsing has settled the outcome, so run must not start.
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("atom", [&] { run(cl); });
}
