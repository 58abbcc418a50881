#include "xanes/calculation.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "phaseshift/compute.hpp"
#include "phaseshift/files.hpp"
#include "phaseshift/input.hpp"
#include "structure/deck.hpp"
#include "textio/errors.hpp"
#include "vizoz/capacities.hpp"
#include "vizoz/driver/driver.hpp"
#include "xanes/lifetime.hpp"

namespace xanes {

namespace {

namespace fs = std::filesystem;

constexpr double kRydbergEv = 13.6058;  // the cluster program's conversion
constexpr double kBohrAngstrom = 0.529; // the cluster program's bohr
constexpr int kMaxKPoints = 300;        // k mesh of the cluster program's plots
constexpr const char* kPhaseFile = "phase.dat";
constexpr const char* kXsecFile = "xsec.dat";
constexpr const char* kCommon = "xan";

std::string number(double v) {
    std::ostringstream o;
    o.precision(10);
    o << v;
    return o.str();
}

structure::DeckFiles deck_files() { return {kPhaseFile, kXsecFile, kCommon, ""}; }

// The k mesh of the cluster program's k-space plots inside the computed
// wave numbers (1/angstrom).
void k_mesh(double e_first, double e_last, structure::RunSettings& run) {
    const double k1 = std::sqrt(std::max(e_first, 0.0)) / kBohrAngstrom;
    const double k2 = std::sqrt(std::max(e_last, 0.0)) / kBohrAngstrom;
    const double span = k2 - k1;
    run.kmin = std::ceil((k1 + 0.1 * span) * 20.0) / 20.0;
    run.kmax = std::floor((k2 - 0.02 * span) * 20.0) / 20.0;
    if (!(run.kmax > run.kmin)) {
        run.kmin = k1;
        run.kmax = k2;
    }
    run.dk = 0.05;
    if ((run.kmax - run.kmin) / run.dk + 1.0 > kMaxKPoints) {
        run.dk = std::ceil((run.kmax - run.kmin) / (kMaxKPoints - 1) * 100.0) / 100.0;
    }
}

// A scratch folder of its own, made the working directory for the lifetime
// of the object (the cluster program reads and writes its files there), and
// removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder() : previous_(fs::current_path()) {
        static std::atomic<int> count{0};
        for (int attempt = 0;; ++attempt) {
            path_ = fs::temp_directory_path() /
                    ("xanes-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
            std::error_code ec;
            if (fs::create_directory(path_, ec)) break;
            if (attempt > 100) throw textio::InputError("cannot make a scratch folder in " + fs::temp_directory_path().string());
        }
        fs::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    fs::path previous_;
    fs::path path_;
};

std::string last_line(const std::string& log) {
    std::istringstream in(log);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    }
    const auto a = last.find_first_not_of(' ');
    return a == std::string::npos ? last : last.substr(a);
}

}  // namespace

std::string generator_input(const structure::TypedCluster& cluster, const Edge& edge, const Physics& physics,
                            const std::string& title) {
    std::ostringstream o;
    o << "title      " << title << "\n";
    o << "potential  overlapped\n";
    o << "deck       deck.in\n";
    const std::string level = std::to_string(edge.n) + (edge.lcore == 0 ? "s" : "p");
    o << "hole       "
      << (physics.hole == "level" ? level : physics.hole == "half" ? level + " 0.5" : physics.hole) << "\n";
    o << "core       " << (edge.lcore == 0 ? level : edge.level()) << "\n";
    o << "xc         " << physics.xc << "\n";
    if (physics.radial != "nr") o << "radial     " << physics.radial << "\n";
    if (physics.scf) o << "scf        yes\n";
    if (physics.overlap) o << "overlap    " << number(*physics.overlap) << "\n";
    if (physics.eps0) o << "eps0       " << number(*physics.eps0) << "\n";
    o << "broadening " << number(physics.convolve.value_or(physics.broadening.value_or(edge.width))) << "\n";
    if (physics.convolve) o << "step       sharp\n";
    o << "mesh       " << number(physics.mesh_min) << " " << number(physics.mesh_max) << " " << physics.mesh_points
      << (physics.mesh_above_v0 ? " above-v0" : "") << "\n";
    o << "spacing    e\n";
    o << "lmax       " << physics.lmax << "\n";
    if (physics.threads > 0) o << "threads    " << physics.threads << "\n";
    for (const auto& t : cluster.types) o << "type " << t.number << " z " << t.z << "\n";
    return o.str();
}

SiteSpectrum compute_site(const structure::TypedCluster& cluster, const Edge& edge, const Physics& physics,
                          const std::string& title) {
    SiteSpectrum out;
    out.inputs.generator = generator_input(cluster, edge, physics, title);
    out.broadening = physics.broadening.value_or(edge.width);
    if (physics.convolve) {
        if (!(*physics.convolve >= 0.0 && *physics.convolve <= out.broadening)) {
            throw textio::InputError("--convolve: the width kept in the scattering (" + number(*physics.convolve) +
                                     " eV) must lie from 0 to the full width (" + number(out.broadening) + " eV)");
        }
        out.convolved = out.broadening - *physics.convolve;
    }

    // The generator, on the deck's records 1-6 (the rest is not read).
    std::istringstream gen_in(out.inputs.generator);
    phaseshift::Settings s = phaseshift::read_settings(gen_in, "the generator's settings (--emin, --emax, --points)");
    structure::RunSettings run;
    run.edge_energy = edge.energy;
    run.mmax = std::max(3, edge.lcore + 1);
    {
        std::istringstream deck(structure::deck_text(cluster, deck_files(), edge.lcore, run));
        phaseshift::validate(s, deck, "deck");
    }
    const phaseshift::Tables tables = phaseshift::compute(s);
    const auto& m = tables.muffin;
    const double ev = 2.0 * kRydbergEv;
    out.v0 = m.v0 * ev;
    out.fermi = m.fermi * ev;
    {
        // As the cross-section file records it (4 decimals), so that the
        // separate programs and plot2txt give the same energies.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", (m.fermi - m.v0) * ev);
        out.fermi_above_v0 = std::strtod(buf, nullptr);
    }
    out.excitation = m.excitation * ev;
    out.excitation_cluster = m.excitation_cluster * ev;
    if (m.self_consistent) out.scf = m.scf;

    // The cluster program's deck, with its k mesh inside the computed one.
    run.nep = static_cast<int>(tables.points.size());
    k_mesh(tables.points.front().e, tables.points.back().e, run);
    out.inputs.deck = structure::deck_text(cluster, deck_files(), edge.lcore, run);

    // The energy loop in a scratch folder that holds the two data files.
    std::ostringstream log;
    ScratchFolder scratch;
    {
        std::ofstream ph(kPhaseFile), xs(kXsecFile);
        phaseshift::write_phase_file(ph, s, tables);
        phaseshift::write_xsec_file(xs, s, tables);
        ph.close();
        xs.close();
        if (!ph || !xs) throw textio::InputError("cannot write the data files in the scratch folder");
    }
    std::istringstream deck(out.inputs.deck);
    vizoz::Driver driver(deck, log);
    driver.set_threads(physics.threads);
    if (physics.debye && cluster.cluster.atoms.size() > 1) {
        // Atom 1 is a nearest neighbour of the absorber, the last one the farthest.
        std::vector<double> s2 = pair_disorder(*physics.debye, cluster.cluster);
        out.sigma2_nearest = s2.front();
        out.sigma2_farthest = s2[cluster.cluster.atoms.size() - 2];
        driver.set_pair_disorder(std::move(s2));
    }
    try {
        driver.run();
    } catch (const textio::FatalStop&) {
        throw textio::CannotCompute("the cluster program stopped: " + last_line(log.str()));
    }
    const auto& t = driver.tables();
    const int nch = driver.channels();
    for (int ken = 1; ken <= t.nen; ++ken) {
        const double eph = static_cast<double>(t.ener[static_cast<std::size_t>(ken - 1)]);
        float mu = 0.0f, mu0 = 0.0f;
        for (int ich = 1; ich <= nch; ++ich) {
            mu += t.sig0(ken, ich) * (1.0f + driver.chi(ich, ken));
            mu0 += t.sig0(ken, ich);
        }
        out.energy.push_back(edge.energy + kRydbergEv * eph - out.fermi_above_v0);
        out.mu.push_back(static_cast<double>(mu));
        out.mu0.push_back(static_cast<double>(mu0));
    }
    // The cluster program stops before the first energy whose scattering
    // matrix outgrows its capacity (the angular momenta of every atom grow
    // with the energy): a spectrum that ends early is refused, not written
    // short.
    if (out.energy.size() < tables.points.size()) {
        const double last = out.energy.back() - edge.energy;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", std::floor(10.0 * last) / 10.0);
        throw textio::CannotCompute("the scattering matrix of the " + std::to_string(cluster.cluster.atoms.size()) +
                                    "-atom cluster outgrows the cluster program's " + std::to_string(vizoz::NDM_) +
                                    " rows above E_F + " + buf + " eV (" + std::to_string(out.energy.size()) +
                                    " of " + std::to_string(tables.points.size()) +
                                    " energies): a smaller cluster (--atoms, --radius) or --emax " + buf +
                                    " at most");
    }
    if (out.convolved) {
        // The spectrum of every point without the step (the atomic
        // cross-sections as computed, the cluster program's signal), the
        // unoccupied part of it convolved; E_F lies at the tabulated edge.
        std::vector<double> mu(out.energy.size(), 0.0), mu0(out.energy.size(), 0.0);
        for (std::size_t ip = 0; ip < mu.size(); ++ip) {
            for (int ich = 1; ich <= nch; ++ich) {
                const double sigma = m.sigma_atomic[ip * static_cast<std::size_t>(nch) + static_cast<std::size_t>(ich - 1)];
                mu[ip] += sigma * (1.0 + static_cast<double>(driver.chi(ich, static_cast<int>(ip) + 1)));
                mu0[ip] += sigma;
            }
        }
        out.mu = convolve_unoccupied(out.energy, mu, edge.energy, *out.convolved);
        out.mu0 = convolve_unoccupied(out.energy, mu0, edge.energy, *out.convolved);
    }
    return out;
}

}  // namespace xanes
