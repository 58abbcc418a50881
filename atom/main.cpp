// atom: the ground state of one atom in the local-density approximation.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "atom/atom.hpp"

namespace {

constexpr const char* usage =
    "usage: atom Z [--scalar-relativistic] [--config TEXT] [--hole nl]\n";

constexpr const char* help_text =
    "Solves the spherical, spin-unpolarised Kohn-Sham atom of atomic number Z\n"
    "(1 to 92) in the local-density approximation (Slater exchange and\n"
    "Vosko-Wilk-Nusair correlation) to self-consistency, and prints one line per\n"
    "orbital, 'nl occupation eigenvalue', then the total energy 'Etot'\n"
    "(hartree).\n"
    "\n"
    "options:\n"
    "  --scalar-relativistic  mass-velocity and Darwin terms (no spin-orbit)\n"
    "  --config TEXT          the configuration instead of the ground state,\n"
    "                         e.g. \"[Ar] 3d9 4s2\" or \"1s2 2s1.5 2p0.5\"; it must\n"
    "                         hold Z electrons\n"
    "  --hole nl              take one electron out of level nl (a core hole)\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "exit status: 0 converged, 1 no self-consistency reached, 2 bad arguments\n";

int bad(const std::string& message) {
    std::fprintf(stderr, "atom: %s\n%s", message.c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view z_text;
    std::string_view config_text;
    std::string_view hole_text;
    bool have_config = false;
    bool have_hole = false;
    atom::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::fputs("\n", stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("atom " XAS_VERSION);
            return 0;
        }
        if (arg == "--scalar-relativistic") {
            options.kind = atom::Kind::scalar_relativistic;
        } else if (arg == "--config" || arg == "--hole") {
            if (i + 1 >= argc) return bad(std::string(arg) + " needs a value");
            (arg == "--config" ? config_text : hole_text) = argv[++i];
            (arg == "--config" ? have_config : have_hole) = true;
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            return bad("unknown option " + std::string(arg));
        } else if (z_text.empty()) {
            z_text = arg;
        } else {
            return bad("one atomic number only, not also " + std::string(arg));
        }
    }
    if (z_text.empty()) return bad("the atomic number Z is missing");
    int z = 0;
    const auto [ptr, ec] = std::from_chars(z_text.data(), z_text.data() + z_text.size(), z);
    if (ec != std::errc() || ptr != z_text.data() + z_text.size() || z < 1 || z > atom::max_z) {
        return bad("the atomic number must be a whole number from 1 to 92, not " +
                   std::string(z_text));
    }

    atom::Configuration config;
    try {
        config = have_config ? atom::parse_configuration(config_text) : atom::ground_state(z);
        if (have_config && std::abs(config.electrons() - z) > 1e-9) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", config.electrons());
            return bad("the configuration holds " + std::string(buf) + " electrons, Z = " +
                       std::to_string(z) + " needs " + std::to_string(z));
        }
        if (have_hole) {
            const atom::Shell level = atom::parse_level(hole_text);
            bool present = false;
            for (const atom::Shell& s : config.shells) {
                present = present || (s.n == level.n && s.l == level.l && s.occupation > 0.0);
            }
            if (!present) {
                return bad("the configuration has no electron in level " + std::string(hole_text));
            }
            atom::change_occupation(config, level.n, level.l, -1.0);
        }
    } catch (const std::invalid_argument& e) {
        return bad(e.what());
    }

    try {
        const atom::Result r = atom::solve(z, config, options);
        if (!r.converged) {
            std::printf("atom: no self-consistency for Z = %d after %d iterations\n", z,
                        r.iterations);
            return 1;
        }
        for (const atom::Orbital& o : r.orbitals) {
            std::printf("%s  %.6f  %.6f\n", atom::level_name(o.n, o.l).c_str(), o.occupation,
                        o.energy);
        }
        std::printf("Etot  %.6f\n", r.total_energy);
    } catch (const std::exception& err) {
        std::printf("atom: %s\n", err.what());
        return 1;
    }
    return 0;
}
