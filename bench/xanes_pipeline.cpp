// The one-command program against the two programs it joins: the Cu K edge of
// fcc copper from examples/structures/Cu.cif, cluster of 87 atoms (whole
// shells), 150 energies from -5 to 160 eV about the Fermi level, the other
// settings as xanes takes them by default.
//
//   (1) in process, as xanes does it: the CIF read, the cluster cut and typed,
//       xanes::compute_site (generator, then the cluster program's energy
//       loop); wall time and the process's CPU time (every thread);
//   (2) the same calculation as the separate programs, each a child process
//       in a folder of its own: `phaseshift phaseshift.in`, then
//       `vizoz < deck.in` on the inputs compute_site returns; wall time and
//       CPU time of each (getrusage of the waited-for children) and their sum;
//   (3) the ratio (1) / (2) of the best times over the repeats, and a check
//       that both give the same cross-section: the mu and mu0 of the
//       in-process run against the cross-section plot (.sig) of the separate
//       run, read through plot2txt's reader, equal in single precision (as
//       computed), energies to the file's printed digits.
// With --scf, all of it with the charge-self-consistent potential (and the
// non-relativistic states it brings): the generator's row against the
// cluster program's is the cost of the self-consistency. With --command,
// also `xanes` itself as a child process (exec, the same calculation, its
// output files written). Both sides run with the same
// number of threads: xanes's Physics::threads, the generator's `threads`
// keyword and OMP_NUM_THREADS for vizoz. In each repeat the in-process run
// comes first, then the separate programs, so that a change of the machine's
// load falls on both alike. On a shared machine the CPU times are the
// steadier measure; the load averages are printed before and after.
//
//   xanes_bench [--repeats N] [--threads N] [--bin DIR] [--dir DIR] [--command]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "structure/cif.hpp"
#include "structure/cluster.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/program.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2txt/export.hpp"
#include "xanes/calculation.hpp"
#include "xanes/edge.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAtoms = 87;                 // the cluster: whole shells up to 87 atoms
constexpr const char* kCommon = "xan";     // common string of the deck compute_site writes
constexpr double kEnergyTolerance = 5e-4;  // eV: the .sig file's printed energies (Ry, 5 decimals)

constexpr textio::ProgramHelp kHelp{
    "xanes_bench",
    "xanes_bench [--repeats N] [--threads N] [--bin DIR] [--dir DIR] [--command] [--scf]",
    "Times the Cu K edge of fcc copper (examples/structures/Cu.cif, 87 atoms, 150\n"
    "energies from -5 to 160 eV) computed in one process as xanes does it, against\n"
    "the same calculation by the separate programs phaseshift and vizoz (child\n"
    "processes), and checks that both give the same cross-section.\n"
    "\n"
    "Options:\n"
    "  --repeats N   repeats of each; the table gives the best (default 2)\n"
    "  --threads N   threads of both sides (default 1)\n"
    "  --bin DIR     folder of phaseshift, vizoz and xanes (default: this build's)\n"
    "  --dir DIR     run the separate programs in DIR and keep it (default: a\n"
    "                temporary folder, removed at the end)\n"
    "  --command     also time the program xanes as a child process\n"
    "  --scf         the charge-self-consistent potential (xanes --scf): the\n"
    "                generator's time against the cluster program's\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 the same cross-section on both sides; 1 they differ;\n"
    "2 an option or a file refused, or a child process failed.\n"};

constexpr std::array<textio::OptionSpec, 6> kOptions{{
    {"--repeats", true},
    {"--threads", true},
    {"--bin", true},
    {"--dir", true},
    {"--command", false},
    {"--scf", false},
}};

// Everything goes to std::cout (the program frame unties it from stdio).
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
    std::array<char, 512> buf{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    std::cout << buf.data() << std::flush;
}

// Wall time and CPU time (user + system, and the system part), seconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
    double sys = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// CPU time (user + system) and its system part.
std::pair<double, double> cpu_of(int who) {
    rusage u{};
    getrusage(who, &u);
    return {seconds(u.ru_utime) + seconds(u.ru_stime), seconds(u.ru_stime)};
}

Cost cost_since(Clock::time_point t0, std::pair<double, double> cpu0, int who) {
    const auto [cpu, sys] = cpu_of(who);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), cpu - cpu0.first, sys - cpu0.second};
}

Cost best_of(const std::vector<Cost>& runs) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Cost b{inf, inf, inf};
    for (const Cost& c : runs) {
        b.wall = std::min(b.wall, c.wall);
        b.cpu = std::min(b.cpu, c.cpu);
        b.sys = std::min(b.sys, c.sys);
    }
    return b;
}

std::string load_average() {
    std::array<double, 3> l{};
    if (getloadavg(l.data(), 3) != 3) return "unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

std::string slurp(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    if (!in) throw textio::InputError("cannot read '" + f.string() + "'");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& f, const std::string& text) {
    std::ofstream out(f, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw textio::InputError("cannot write '" + f.string() + "'");
}

// The environment of the children: ours, with OMP_NUM_THREADS set.
class ChildEnvironment {
public:
    explicit ChildEnvironment(int threads) {
        const std::string key = "OMP_NUM_THREADS=";
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, key.c_str(), key.size()) != 0) text_.emplace_back(*e);
        }
        text_.push_back(key + std::to_string(threads));
        for (std::string& s : text_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** envp() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

// Runs `program args...` in `dir`, standard input from `input` (/dev/null
// when empty), standard output and error to `log`; the wall time from fork to
// the end of the wait and the child's CPU time. A status other than 0 is
// refused, naming the log.
Cost run_child(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
               const std::string& input, const std::string& log, ChildEnvironment& env) {
    std::vector<std::string> text{program.string()};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string in_path = input.empty() ? std::string("/dev/null") : (dir / input).string();
    const std::string log_path = (dir / log).string();
    const std::string dir_path = dir.string();
    std::cout.flush();

    const auto cpu0 = cpu_of(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw textio::InputError("cannot start '" + program.string() + "' (fork failed)");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (chdir(dir_path.c_str()) != 0) _exit(126);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        execve(argv[0], argv.data(), env.envp());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw textio::InputError("lost the child process '" + program.string() + "'");
    }
    const Cost c = cost_since(t0, cpu0, RUSAGE_CHILDREN);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw textio::InputError("'" + program.string() + "' in " + dir_path + " ended with " +
                                 (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                                    : "signal " + std::to_string(WTERMSIG(status))) +
                                 " (its output: " + log_path + ")");
    }
    return c;
}

// One in-process run, as xanes/main.cpp does it for a crystal with one site
// of the absorber; `structure_cost` gets the cost of the CIF read and the
// cluster (the part the separate programs do not do), `cluster_text` what
// the cluster is.
xanes::SiteSpectrum in_process(const fs::path& cif, const xanes::Edge& edge, const xanes::Physics& physics,
                               Cost& structure_cost, std::string& cluster_text) {
    const auto cpu0 = cpu_of(RUSAGE_SELF);
    const auto t0 = Clock::now();
    const structure::Crystal crystal = structure::read_cif(cif);
    const std::vector<structure::SiteCount> sites = structure::sites_of(crystal, "Cu");
    const structure::TypedCluster tc = structure::assign_types(
        structure::build_cluster(crystal, {"Cu", sites.front().label}, structure::ClusterSize::of_atoms(kAtoms)));
    structure_cost = cost_since(t0, cpu0, RUSAGE_SELF);
    cluster_text = std::to_string(tc.cluster.atoms.size()) + " atoms in " + std::to_string(tc.cluster.shells.size()) +
                   " shells, " + std::to_string(tc.types.size()) + " atom type(s)";
    const std::string title = "Cu K edge, " + cif.filename().string() + ", site " + sites.front().label;
    return xanes::compute_site(tc, edge, physics, title);
}

// The cross-sections of both sides compared: the computed and the atomic
// curve of the .sig file (symbol 2: the one channel of a K edge) against the
// in-process spectrum, and E_F - V0 of the generator's file.
struct Agreement {
    std::size_t points = 0;
    std::size_t mu_differ = 0;
    double max_de = 0;  // eV
    bool fermi_same = false;
    std::string problem;
    bool ok() const { return problem.empty() && mu_differ == 0 && fermi_same && max_de <= kEnergyTolerance; }
};

Agreement compare(const xanes::SiteSpectrum& r, const xanes::Edge& edge, const fs::path& dir) {
    Agreement a;
    const std::string xsec = slurp(dir / "xsec.dat");
    const auto fermi = plot2txt::fermi_of_xsec(std::string_view(xsec).substr(0, xsec.find('\n')));
    a.fermi_same = fermi && *fermi == r.fermi_above_v0;
    const fs::path sig = dir / (std::string(kCommon) + "_xan.sig");
    const plot2svg::PlotFile plot = plot2svg::parse_plot(slurp(sig));
    std::vector<const plot2svg::Curve*> computed;
    for (const auto& c : plot.curves) {
        if (c.symbol == 2) computed.push_back(&c);
    }
    if (computed.size() != 2) {
        a.problem = sig.string() + " holds no computed and atomic curves";
        return a;
    }
    const auto& mu = computed[0]->points;
    const auto& mu0 = computed[1]->points;
    if (mu.size() != r.mu.size() || mu0.size() != r.mu.size()) {
        a.problem = sig.string() + " has " + std::to_string(mu.size()) + " energies, the in-process run " +
                    std::to_string(r.mu.size());
        return a;
    }
    a.points = mu.size();
    for (std::size_t i = 0; i < a.points; ++i) {
        if (!mu[i].ok || !mu0[i].ok || static_cast<float>(mu[i].y) != static_cast<float>(r.mu[i]) ||
            static_cast<float>(mu0[i].y) != static_cast<float>(r.mu0[i])) {
            ++a.mu_differ;
        }
        const double e = edge.energy + plot2txt::kRydbergEv * mu[i].x - fermi.value_or(0.0);
        a.max_de = std::max(a.max_de, std::abs(e - r.energy[i]));
    }
    return a;
}

void print_row(const char* what, const Cost& c) { say("  %-34s %9.2f %9.2f %9.2f\n", what, c.wall, c.cpu, c.sys); }

int run(const textio::CommandLine& cl) {
    const int repeats = textio::int_option(cl, "--repeats", 2, 1, 100);
    const int threads = textio::int_option(cl, "--threads", 1, 1, 64);
    const fs::path bin = cl.value("--bin").value_or(XAS_BIN_DIR);
    const fs::path cif = fs::path(XAS_SOURCE_DIR) / "examples" / "structures" / "Cu.cif";
    for (const char* p : {"phaseshift", "vizoz", "xanes"}) {
        if (std::string(p) == "xanes" && !cl.has("--command")) continue;
        if (access((bin / p).c_str(), X_OK) != 0) {
            throw textio::InputError("no program '" + (bin / p).string() + "' (build it, or give --bin DIR)");
        }
    }
    const bool keep = cl.has("--dir");
    const fs::path dir =
        fs::absolute(keep ? fs::path(*cl.value("--dir"))
                          : fs::temp_directory_path() / ("xanes_bench-" + std::to_string(getpid())));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw textio::InputError("cannot make the folder '" + dir.string() + "'");
    struct Cleanup {
        fs::path dir;
        bool keep;
        ~Cleanup() {
            std::error_code e;
            if (!keep) fs::remove_all(dir, e);
        }
    } cleanup{dir, keep};

    const xanes::Edge edge = xanes::edge_of(29, "K");
    xanes::Physics physics;  // xanes's defaults: hl, core hole, 150 energies, -5 to 160 eV, lmax 25
    physics.threads = threads;
    if (cl.has("--scf")) {
        physics.scf = true;  // with non-relativistic states, as xanes --scf takes them
        physics.radial = "nr";
    }
    ChildEnvironment env(threads);

    const std::string load_before = load_average();
    std::cout << "xanes_bench: Cu K edge of " << cif.filename().string() << ", " << physics.mesh_points
              << " energies from " << physics.mesh_min << " to " << physics.mesh_max << " eV, " << threads
              << " thread(s), " << repeats << " repeat(s)" << (physics.scf ? ", self-consistent potential" : "") << "\n";
    std::cout << "  load average before: " << load_before << "\n" << std::flush;

    std::vector<Cost> inproc, prep, gen, loop, sum, command;
    xanes::SiteSpectrum first, last;
    std::string cluster_text;
    bool repeat_same = true;
    for (int k = 0; k < repeats; ++k) {
        // (1) in process.
        const auto cpu0 = cpu_of(RUSAGE_SELF);
        const auto t0 = Clock::now();
        Cost structure_cost;
        last = in_process(cif, edge, physics, structure_cost, cluster_text);
        inproc.push_back(cost_since(t0, cpu0, RUSAGE_SELF));
        prep.push_back(structure_cost);
        if (k == 0) {
            first = last;
            std::cout << "  cluster: " << cluster_text << "\n";
            write_text(dir / "phaseshift.in", first.inputs.generator);
            write_text(dir / "deck.in", first.inputs.deck);
        } else {
            repeat_same = repeat_same && last.mu == first.mu && last.mu0 == first.mu0 && last.energy == first.energy;
        }
        // (2) the separate programs.
        gen.push_back(run_child(bin / "phaseshift", {"phaseshift.in"}, dir, "", "phaseshift.log", env));
        loop.push_back(run_child(bin / "vizoz", {}, dir, "deck.in", "vizoz.log", env));
        sum.push_back({gen.back().wall + loop.back().wall, gen.back().cpu + loop.back().cpu,
                       gen.back().sys + loop.back().sys});
        if (cl.has("--command")) {
            std::vector<std::string> args{cif.string(), "--absorber", "Cu", "--atoms", std::to_string(kAtoms),
                                          "--threads", std::to_string(threads), "-o", "command"};
            if (physics.scf) args.emplace_back("--scf");
            command.push_back(run_child(bin / "xanes", args, dir, "", "xanes.log", env));
        }
        say("  repeat %d: in process %.2f s wall, %.2f s cpu; separate %.2f + %.2f s wall, %.2f + %.2f s cpu\n",
                    k + 1, inproc.back().wall, inproc.back().cpu, gen.back().wall, loop.back().wall, gen.back().cpu,
                    loop.back().cpu);
    }
    const Agreement agree = compare(first, edge, dir);
    const std::string load_after = load_average();

    const Cost in = best_of(inproc), s = best_of(sum);
    say("\n  %-34s %9s %9s %9s\n", "best of the repeats", "wall (s)", "cpu (s)", "system");
    print_row("xanes in process", in);
    print_row("  of which CIF read and cluster", best_of(prep));
    print_row("phaseshift phaseshift.in", best_of(gen));
    print_row("vizoz < deck.in", best_of(loop));
    print_row("separate, sum", s);
    say("  %-34s %9.3f %9.3f\n", "ratio in process / separate", in.wall / s.wall, in.cpu / s.cpu);
    say("  %-34s %9.3f %9.3f\n", "ratio phaseshift / vizoz", best_of(gen).wall / best_of(loop).wall,
        best_of(gen).cpu / best_of(loop).cpu);
    if (!command.empty()) print_row("xanes as a command", best_of(command));
    std::cout << "  load average after: " << load_after << "\n";

    if (!agree.problem.empty()) {
        std::cout << "  cross-section: " << agree.problem << "\n";
    } else {
        say("  cross-section: %zu energies, %zu with mu or mu0 different in single precision; "
            "energies within %.1e eV; E_F - V0 %s%s\n",
            agree.points, agree.mu_differ, agree.max_de, agree.fermi_same ? "the same" : "DIFFERENT",
            repeats == 1 ? "" : repeat_same ? "; in-process repeats identical" : "; in-process repeats DIFFERENT");
    }
    const bool same = agree.ok() && repeat_same;
    std::cout << "  both sides " << (same ? "give the same cross-section" : "DIFFER") << "\n";
    if (keep) std::cout << "  the separate run's files are in " << dir.string() << "\n";
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, kOptions, 0, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    int status = 0;
    const int frame = textio::run_program("xanes_bench", [&] { status = run(cl); });
    return frame != 0 ? frame : status;
}
