// atom: the ground state of one atom in the local-density approximation.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <iostream>
#include <optional>

#include "atom/atom.hpp"
#include "textio/cli.hpp"

namespace {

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
    "Exit status: 0 converged; 1 no self-consistency reached; 2 bad arguments\n"
    "(message on standard error).\n"};

constexpr textio::OptionSpec options_known[] = {
    {"--scalar-relativistic", false},
    {"--config", true},
    {"--hole", true},
};

int bad(const std::string& message) {
    std::cerr << "atom: " << message << '\n';
    textio::print_usage(std::cerr, help);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl =
        textio::parse_command_line(argc, argv, help, options_known, 1, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    if (cl.operands.empty()) return bad("the atomic number Z is missing");
    const std::string& z_text = cl.operands.front();
    atom::Options options;
    if (cl.has("--scalar-relativistic")) options.kind = atom::Kind::scalar_relativistic;

    int z = 0;
    const auto [ptr, ec] = std::from_chars(z_text.data(), z_text.data() + z_text.size(), z);
    if (ec != std::errc() || ptr != z_text.data() + z_text.size() || z < 1 || z > atom::max_z) {
        return bad("the atomic number must be a whole number from 1 to 92, not " + z_text);
    }

    atom::Configuration config;
    try {
        const std::optional<std::string> config_text = cl.value("--config");
        config = config_text ? atom::parse_configuration(*config_text) : atom::ground_state(z);
        if (config_text && std::abs(config.electrons() - z) > 1e-9) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", config.electrons());
            return bad("the configuration holds " + std::string(buf) + " electrons, Z = " +
                       std::to_string(z) + " needs " + std::to_string(z));
        }
        if (const std::optional<std::string> hole = cl.value("--hole")) {
            const atom::Shell level = atom::parse_level(*hole);
            bool present = false;
            for (const atom::Shell& s : config.shells) {
                present = present || (s.n == level.n && s.l == level.l && s.occupation > 0.0);
            }
            if (!present) return bad("the configuration has no electron in level " + *hole);
            atom::change_occupation(config, level.n, level.l, -1.0);
        }
    } catch (const std::invalid_argument& e) {
        return bad(e.what());
    }

    try {
        const atom::Result r = atom::solve(z, config, options);
        if (!r.converged) {
            std::printf("atom: no self-consistency for Z = %d after %d iterations\n", z, r.iterations);
            return 1;
        }
        for (const atom::Orbital& o : r.orbitals) {
            std::printf("%s  %.6f  %.6f\n", atom::level_name(o.n, o.l).c_str(), o.occupation, o.energy);
        }
        std::printf("Etot  %.6f\n", r.total_energy);
    } catch (const std::exception& err) {
        std::printf("atom: %s\n", err.what());
        return 1;
    }
    return 0;
}
