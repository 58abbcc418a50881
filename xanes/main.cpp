// xanes: the near-edge absorption spectrum of a material, on the photon-energy
// scale, from its crystal structure (CIF) or a cluster (XYZ) in one command:
// the cluster of whole shells about the absorber, the phase shifts of its
// overlapped-atom muffin-tin potential and the full multiple-scattering
// cross-section, computed in this process. See README.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "comparison/compare.hpp"
#include "comparison/normalize.hpp"
#include "comparison/spectrum.hpp"
#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"
#include "structure/cif.hpp"
#include "structure/cluster.hpp"
#include "structure/xyz.hpp"
#include "textio/cli.hpp"
#include "textio/errors.hpp"
#include "textio/format.hpp"
#include "textio/output_set.hpp"
#include "textio/program.hpp"
#include "xanes/calculation.hpp"
#include "xanes/edge.hpp"
#include "xanes/output.hpp"

namespace {

namespace fs = std::filesystem;

constexpr textio::ProgramHelp kHelp{
    "xanes",
    "xanes STRUCTURE --absorber ELEMENT [--site LABEL | --average] [--edge K|L1|L2|L3]\n"
    "      [--radius ANGSTROM | --atoms N] [--majority] [--xc hl|dh|lda|mp] [--eps0 VALUE] [--hole none|level|half|z+1]\n"
    "      [--radial sr|nr] [--scf] [--overlap F] [--debye K [--temperature K]] [--broadening EV] [--convolve EV|off]\n"
    "      [--emin EV] [--emax EV] [--points N] [--threads N]\n"
    "      [--compare MEASURED] [--write-inputs DIR] [-o PREFIX]",
    "Computes the near-edge X-ray absorption spectrum of ELEMENT in STRUCTURE (a CIF\n"
    "crystal structure, or an XYZ cluster) on the photon-energy scale: the cluster\n"
    "of whole shells about the absorber, its muffin-tin potential of overlapped\n"
    "atoms and phase shifts (as phaseshift computes them), and the full multiple-\n"
    "scattering cross-section (as vizoz computes it), in one process. The tabulated\n"
    "edge energy (xraylib) is put at the Fermi level of the calculation; the log\n"
    "also gives the edge of the absorber in the cluster and the E0 it predicts.\n"
    "\n"
    "Writes PREFIX.xdi (XDI 1.0), PREFIX.dat (plain columns) and PREFIX.svg; with\n"
    "--compare also PREFIX-compare.svg and, on standard output, the comparison with\n"
    "the measured spectrum (correlation, extrema, E0 offset).\n"
    "\n"
    "Options:\n"
    "  --absorber ELEMENT  absorbing element (required)\n"
    "  --site LABEL        its site, when the element has several inequivalent sites\n"
    "  --average           average over all its inequivalent sites (by multiplicity)\n"
    "  --edge EDGE         K (default), L1, L2 or L3\n"
    "  --radius ANGSTROM   cluster of the whole shells within this radius\n"
    "  --atoms N           cluster of the whole shells that fill at most N atoms\n"
    "                      (default 99, the most the cluster program holds)\n"
    "  --majority          take the majority species of a partly occupied site\n"
    "  --xc MODEL          photoelectron exchange-correlation: hl (Hedin-Lundqvist,\n"
    "                      default), dh (Dirac-Hara), lda (ground state), mp (many-\n"
    "                      pole self-energy from the material's loss function)\n"
    "  --eps0 VALUE        static dielectric constant of an insulator, for mp\n"
    "                      (default: a metal)\n"
    "  --hole HOLE         core hole: none (default, the ground state), level\n"
    "                      (one electron from the core level into the valence),\n"
    "                      half (half an electron: Slater's transition state)\n"
    "                      or z+1\n"
    "  --radial KIND       radial equation of the states in the muffin tins: sr\n"
    "                      (scalar-relativistic, as the atoms are; default) or nr\n"
    "                      (non-relativistic; the default with --scf)\n"
    "  --scf               charge-self-consistent potential of the cluster (the\n"
    "                      cluster's Green function; default: overlapped free\n"
    "                      atoms), with non-relativistic states unless --radial\n"
    "                      sr is given; the log gives its iterations and the\n"
    "                      electrons each atom type gave away\n"
    "  --overlap F         muffin-tin radii: the Norman radii scaled until the\n"
    "                      closest spheres touch, times F (0.7 to 1.3; default 1)\n"
    "  --debye K           Debye temperature of the crystal: the bonds' thermal\n"
    "                      disorder in the correlated Debye model damps each\n"
    "                      propagator by exp(-sigma^2 k^2) (default: atoms at rest)\n"
    "  --temperature K     temperature of the sample, for --debye (default 300)\n"
    "  --broadening EV     full width added (default: the core-level width, xraylib)\n"
    "  --convolve EV|off   keep EV of the width in the scattering, with a sharp\n"
    "                      occupation step, and convolve the spectrum of the\n"
    "                      unoccupied states with a Lorentzian of the rest\n"
    "                      (default 1 eV, or the whole width when it is\n"
    "                      smaller); off: all of it in the scattering, the\n"
    "                      step broadened alike\n"
    "  --emin/--emax EV    energy range from the Fermi level (default -5 to 160;\n"
    "                      the default start moves up to 0.5 eV above the\n"
    "                      muffin-tin zero when it lies below it)\n"
    "  --points N          energy points, 20 to 150 (default 150)\n"
    "  --threads N         threads of both calculations (default: every processor)\n"
    "  --compare FILE      a measured spectrum (XDI or two columns) to compare with\n"
    "  --write-inputs DIR  also write DIR/deck.in and DIR/phaseshift.in, which the\n"
    "                      separate programs run to the same spectrum (without\n"
    "                      the thermal disorder of --debye)\n"
    "  -o PREFIX           output file prefix (default: STRUCTURE's name, element\n"
    "                      and edge, e.g. Cu_Cu_K, in the working directory)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 the physics refused (message on standard output);\n"
    "2 an option, a file or a value refused (standard error), nothing written;\n"
    "3 out of memory or an internal error.\n"};

constexpr std::array<textio::OptionSpec, 25> kOptions{{
    {"--scf", false},     {"--eps0", true},       {"--overlap", true},    {"--convolve", true},   {"--radial", true},
    {"--absorber", true}, {"--site", true},       {"--average", false},   {"--edge", true},
    {"--radius", true},   {"--atoms", true},      {"--majority", false},  {"--xc", true},
    {"--hole", true},     {"--broadening", true}, {"--emin", true},       {"--emax", true},
    {"--points", true},   {"--threads", true},    {"--compare", true},    {"--write-inputs", true},
    {"-o", true},         {"--mesh", true},       {"--debye", true},      {"--temperature", true},
}};

[[noreturn]] void refuse(const std::string& why) { throw textio::InputError(why); }

using textio::fixed;

// The structure: a crystal from a CIF, or the atoms of an XYZ file.
struct Structure {
    std::optional<structure::Crystal> crystal;
    std::optional<structure::AtomList> atoms;

    std::vector<structure::SiteCount> sites(const std::string& element) const {
        return crystal ? structure::sites_of(*crystal, element) : structure::sites_of(*atoms, element);
    }
    structure::Cluster cluster(const structure::Absorber& a, const structure::ClusterSize& size) const {
        return crystal ? structure::build_cluster(*crystal, a, size) : structure::build_cluster(*atoms, a, size);
    }
};

Structure read_structure(const fs::path& path, bool majority) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Structure s;
    if (ext == ".cif") {
        structure::CifOptions o;
        o.occupancy = majority ? structure::Occupancy::majority : structure::Occupancy::whole_only;
        s.crystal.emplace(structure::read_cif(path, o));
    } else if (ext == ".xyz") {
        s.atoms.emplace(structure::read_xyz(path));
    } else {
        refuse("'" + path.string() + "': a structure must be a CIF (.cif) or an XYZ cluster (.xyz)");
    }
    return s;
}

// How the charge self-consistency of a site ended: its iterations, the last
// change of the density, and the electrons each type gave away (Z less the
// electrons of its cell; negative: taken up), for the ground state and, when
// the absorber's type relaxed about its core hole, for the final state.
void print_scf(const phaseshift::ScfReport& scf, const std::vector<structure::AtomType>& types) {
    const auto state = [&](const char* what, const phaseshift::ScfState& st) {
        char change[32];
        std::snprintf(change, sizeof change, "%.1e", st.change);
        std::cout << "  " << what << ": " << st.iterations << " iterations (last change " << change
                  << " electrons); electrons given away (Z less the cell's):";
        for (std::size_t t = 0; t < st.types.size(); ++t) {
            const double q = st.types[t].transfer;
            std::cout << (t == 0 ? " " : ", ") << (t < types.size() ? types[t].element : "type " + std::to_string(t + 1))
                      << (t == 0 ? " (absorber) " : " ") << (q < 0 ? "" : "+") << fixed(q, 3);
        }
        std::cout << "\n";
    };
    state("charge self-consistency", scf.ground);
    if (scf.has_final) state("final state about the core hole", scf.final_state);
}

void run(const textio::CommandLine& cl) {
    if (cl.operands.empty()) refuse("no structure file given");
    const fs::path structure_path = cl.operands.front();
    const auto element = cl.value("--absorber");
    if (!element) refuse("--absorber ELEMENT is required");
    if (cl.has("--site") && cl.has("--average")) refuse("give --site or --average, not both");
    if (cl.has("--radius") && cl.has("--atoms")) refuse("give --radius or --atoms, not both");
    if (cl.has("--mesh")) refuse("the mesh is given by --emin, --emax and --points");
    const int z = structure::atomic_number(*element);
    if (z == 0) refuse("--absorber: '" + *element + "' is no element symbol");
    const xanes::Edge edge = xanes::edge_of(z, cl.value("--edge").value_or("K"));

    xanes::Physics physics;
    physics.xc = cl.value("--xc").value_or("hl");
    if (physics.xc != "hl" && physics.xc != "dh" && physics.xc != "lda" && physics.xc != "mp")
        refuse("--xc needs hl, dh, lda or mp");
    if (cl.has("--overlap")) physics.overlap = textio::real_option(cl, "--overlap", 1.0, phaseshift::kOverlapMin, phaseshift::kOverlapMax);
    if (cl.has("--eps0")) physics.eps0 = textio::real_option(cl, "--eps0", 0.0, 1.0001, 999.0);
    physics.hole = cl.value("--hole").value_or(physics.hole);
    if (physics.hole != "level" && physics.hole != "half" && physics.hole != "z+1" && physics.hole != "none")
        refuse("--hole needs level, half, z+1 or none");
    // With --scf the states are non-relativistic unless asked otherwise:
    // the scalar-relativistic ones do not bring every measured comparison
    // closer there (README.md).
    physics.scf = cl.has("--scf");
    physics.radial = cl.value("--radial").value_or(physics.scf ? "nr" : physics.radial);
    if (physics.radial != "nr" && physics.radial != "sr") refuse("--radial needs nr or sr");
    if (cl.has("--broadening")) physics.broadening = textio::real_option(cl, "--broadening", 0.0, 0.0, 50.0);
    const double full = physics.broadening.value_or(edge.width);
    if (cl.value("--convolve") == "off") {
        physics.convolve.reset();
    } else if (cl.has("--convolve")) {
        physics.convolve = textio::real_option(cl, "--convolve", 0.0, 0.0, 50.0);
        if (*physics.convolve > full) {
            refuse("--convolve: the width kept in the scattering must not exceed the full width (" + fixed(full, 2) +
                   " eV)");
        }
    } else {
        physics.convolve = std::min(xanes::kConvolveKept, full);
    }
    physics.mesh_min = textio::real_option(cl, "--emin", physics.mesh_min, -50.0, 4999.0);
    physics.mesh_above_v0 = !cl.has("--emin");  // a start the user gives is kept, or refused
    physics.mesh_max = textio::real_option(cl, "--emax", physics.mesh_max, -50.0, 5000.0);
    if (!(physics.mesh_max > physics.mesh_min)) refuse("--emax must lie above --emin");
    physics.mesh_points = textio::int_option(cl, "--points", physics.mesh_points, 20, 150);
    physics.threads = textio::int_option(cl, "--threads", 0, 0, 64);
    structure::ClusterSize size = structure::ClusterSize::of_atoms(structure::kMaxAtoms);
    if (cl.has("--radius")) size = structure::ClusterSize::within(textio::real_option(cl, "--radius", 0.0, 0.1, 100.0));
    if (cl.has("--atoms")) size = structure::ClusterSize::of_atoms(textio::int_option(cl, "--atoms", 0, 2, structure::kMaxAtoms));

    if (cl.has("--temperature") && !cl.has("--debye")) refuse("--temperature needs --debye");

    // Everything that can be refused is read before the calculation.
    std::optional<comparison::Spectrum> measured;
    if (const auto m = cl.value("--compare")) measured = comparison::read_spectrum(*m);
    const Structure st = read_structure(structure_path, cl.has("--majority"));
    if (cl.has("--debye")) {
        if (!st.crystal) refuse("--debye needs a crystal structure (CIF): the Debye model takes the crystal's atomic density");
        xanes::DebyeModel d;
        d.theta = textio::real_option(cl, "--debye", 0.0, 1.0, 5000.0);
        d.temperature = textio::real_option(cl, "--temperature", 300.0, 0.0, 5000.0);
        d.density = static_cast<double>(st.crystal->cell_sites().size()) / st.crystal->cell().volume();
        physics.debye = d;
    }
    const std::string symbol = structure::element_symbol(z);
    std::vector<structure::SiteCount> sites = st.sites(symbol);
    if (!cl.has("--average")) {
        const std::string label = cl.value("--site").value_or("");
        if (!label.empty()) {
            std::erase_if(sites, [&](const structure::SiteCount& s) { return s.label != label; });
            if (sites.empty()) refuse("--site: " + symbol + " has no site labelled '" + label + "' in " + structure_path.string());
        } else if (sites.size() > 1 && st.crystal) {
            std::string labels;
            for (const auto& s : sites) labels += " " + s.label + " (" + std::to_string(s.multiplicity) + ")";
            refuse(symbol + " has " + std::to_string(sites.size()) + " inequivalent sites in " + structure_path.string() +
                   ":" + labels + "; choose one with --site LABEL, or --average");
        } else {
            sites.resize(1);
        }
    }
    std::vector<structure::TypedCluster> clusters;
    for (const auto& site : sites) clusters.push_back(structure::assign_types(st.cluster({symbol, site.label}, size)));

    const fs::path prefix = cl.value("-o").value_or(structure_path.stem().string() + "_" + symbol + "_" + edge.name);
    const fs::path out_dir = fs::absolute(prefix).parent_path();
    const std::string base = prefix.filename().string();
    if (base.empty()) refuse("-o: '" + prefix.string() + "' names no file");
    std::optional<fs::path> inputs_dir;
    if (const auto d = cl.value("--write-inputs")) {
        inputs_dir = fs::absolute(*d);
        std::error_code ec;
        fs::create_directories(*inputs_dir, ec);
        if (ec) refuse("--write-inputs: cannot make the folder '" + *d + "'");
    }

    std::cout << " xanes " << textio::version() << ": " << symbol << " " << edge.name << " edge (" << edge.level()
              << ") of " << structure_path.string() << "\n";
    std::cout << "  tabulated edge " << fixed(edge.energy, 1) << " eV, core-level width " << fixed(edge.width, 2)
              << " eV (xraylib)\n";
    if (physics.debye) {
        std::cout << "  Debye temperature " << fixed(physics.debye->theta, 1) << " K at " << fixed(physics.debye->temperature, 1)
                  << " K; " << fixed(physics.debye->density, 5) << " atoms per A^3 in the crystal\n";
    }
    if (physics.convolve) {
        std::cout << "  broadening " << fixed(full, 2) << " eV: " << fixed(*physics.convolve, 2)
                  << " eV in the scattering with a sharp occupation step, " << fixed(full - *physics.convolve, 2)
                  << " eV a Lorentzian convolution of the unoccupied states\n";
    }

    // One calculation per site; the average weighs each by its multiplicity.
    xanes::Spectrum total;
    double weights = 0.0;
    std::vector<xanes::SiteSpectrum> results;
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("Calculation.program", "xanes " + std::string(textio::version()));
    fields.emplace_back("Calculation.structure", structure_path.filename().string());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const auto& tc = clusters[i];
        const auto& c = tc.cluster;
        std::cout << "  site " << (sites[i].label.empty() ? symbol : sites[i].label) << " (multiplicity "
                  << sites[i].multiplicity << "): cluster of " << c.atoms.size() << " atoms in " << c.shells.size()
                  << " shells to " << fixed(c.radius, 3) << " A, " << tc.types.size() << " atom types";
        if (c.dropped_shells > 0) {
            std::cout << "; left out " << c.dropped_shells << " shell" << (c.dropped_shells > 1 ? "s" : "") << " ("
                      << c.dropped_atoms << " atoms) that did not fit whole";
        }
        std::cout << "\n" << std::flush;
        const std::string title = symbol + " " + edge.name + " edge, " + structure_path.filename().string() +
                                  (sites[i].label.empty() ? "" : ", site " + sites[i].label);
        xanes::SiteSpectrum r = xanes::compute_site(tc, edge, physics, title);
        std::cout << "  V0 " << fixed(r.v0, 2) << " eV, E_F " << fixed(r.fermi, 2) << " eV, E_F - V0 "
                  << fixed(r.fermi_above_v0, 2) << " eV";
        if (!std::isnan(r.excitation)) {
            std::cout << "; edge by total energies of the free absorber " << fixed(r.excitation, 1) << " eV";
        }
        std::cout << "\n";
        if (r.scf) print_scf(*r.scf, tc.types);
        if (!std::isnan(r.excitation_cluster)) {
            const double moved = r.excitation_cluster - r.excitation;
            std::cout << "  edge of the absorber in the cluster (the core electron at E_F) " << fixed(r.excitation_cluster, 1)
                      << " eV: the free absorber's moved by " << (moved < 0 ? "" : "+") << fixed(moved, 1) << " eV\n";
        }
        if (physics.debye && c.atoms.size() > 1) {
            std::cout << "  thermal disorder of the bonds (correlated Debye model): sigma^2 " << fixed(r.sigma2_nearest, 5)
                      << " A^2 to the nearest neighbours (" << fixed(c.atoms[1].distance, 3) << " A), "
                      << fixed(r.sigma2_farthest, 5) << " A^2 to the farthest (" << fixed(c.atoms.back().distance, 3)
                      << " A)\n";
        }
        const double w = sites[i].multiplicity;
        if (total.energy.empty()) {
            total.energy = r.energy;
            total.mu.assign(r.mu.size(), 0.0);
            total.mu0.assign(r.mu0.size(), 0.0);
        }
        for (std::size_t k = 0; k < total.energy.size(); ++k) {
            total.mu[k] += w * comparison::interpolate(r.energy, r.mu, total.energy[k]);
            total.mu0[k] += w * comparison::interpolate(r.energy, r.mu0, total.energy[k]);
        }
        weights += w;
        const std::string tag = sites.size() > 1 ? "Calculation.site_" + std::to_string(i + 1) : "Calculation.site";
        fields.emplace_back(tag, (sites[i].label.empty() ? symbol : sites[i].label) + ", multiplicity " +
                                     std::to_string(sites[i].multiplicity) + ", " + std::to_string(c.atoms.size()) +
                                     " atoms to " + fixed(c.radius, 3) + " A, E_F - V0 " +
                                     fixed(r.fermi_above_v0, 4) + " eV");
        results.push_back(std::move(r));
    }
    for (auto& v : total.mu) v /= weights;
    for (auto& v : total.mu0) v /= weights;

    // The computed edge by the rule that finds a measured one.
    comparison::Spectrum computed;
    computed.energy = total.energy;
    computed.mu = total.mu;
    computed.source = base + ".xdi";
    computed.mu_from = "computed cross-section";
    computed.element = symbol;
    computed.edge = edge.name;
    computed.fermi_level = edge.energy;
    const auto window = comparison::computed_window(computed, edge.energy);
    // A spectrum that starts above its edge (--emin well above E_F) has no
    // rise there: it is written all the same, without an E0, unless it is
    // to be compared, which needs one.
    std::optional<double> e0;
    try {
        e0 = comparison::find_e0(computed, window.lo, window.hi);
    } catch (const textio::InputError&) {
        if (measured) throw;
    }
    if (e0) {
        std::cout << "  computed E0 (first strong rise) " << fixed(*e0, 2) << " eV, " << fixed(*e0 - edge.energy, 2)
                  << " eV above the Fermi level\n";
    } else {
        std::cout << "  computed E0: no strong rise from " << fixed(window.lo, 2) << " to " << fixed(window.hi, 2)
                  << " eV (the spectrum runs from " << fixed(computed.energy.front(), 2) << " to "
                  << fixed(computed.energy.back(), 2) << " eV), so no E0 is written or predicted\n";
    }
    // The edge in the cluster on the photon-energy scale: the sites' edges
    // weighted as their spectra are.
    double edge_cluster = 0.0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        edge_cluster += sites[i].multiplicity * results[i].excitation_cluster;
    }
    edge_cluster /= weights;
    // The E0 the edge in the cluster predicts: E0's distance from E_F above it.
    std::optional<double> predicted;
    if (!std::isnan(edge_cluster) && e0) predicted = edge_cluster + *e0 - edge.energy;
    if (predicted) {
        std::cout << "  predicted E0 " << fixed(*predicted, 2)
                  << " eV (the edge in the cluster at the Fermi level; the tabulated edge gives "
                  << fixed(*e0, 2) << " eV)\n";
    }

    fields.emplace_back("Calculation.potential", std::string(physics.scf ? "charge-self-consistent cluster"
                                                                         : "overlapped atoms") +
                                                    ", exchange-correlation " + physics.xc + ", core hole " +
                                                    physics.hole +
                                                    (physics.radial == "sr" ? ", scalar-relativistic muffin-tin states" : "") +
                                                    (physics.overlap ? ", muffin-tin overlap " + fixed(*physics.overlap, 3)
                                                                     : std::string()));
    if (physics.debye) {
        fields.emplace_back("Calculation.thermal_disorder",
                            "correlated Debye model, Debye temperature " + fixed(physics.debye->theta, 1) + " K at " +
                                fixed(physics.debye->temperature, 1) + " K");
    }
    const auto& first = results.front();
    fields.emplace_back("Calculation.broadening",
                        fixed(first.broadening, 3) + " eV" +
                            (first.convolved ? " (" + fixed(first.broadening - *first.convolved, 3) +
                                                   " eV in the scattering, " + fixed(*first.convolved, 3) +
                                                   " eV a Lorentzian convolution of the unoccupied states)"
                                             : std::string()));
    // The start the generator used (it may have moved above the muffin-tin
    // zero): the first energy of the spectrum, the tabulated edge at E_F.
    const double mesh_first = results.front().energy.front() - edge.energy;
    fields.emplace_back("Calculation.mesh", fixed(mesh_first, 2) + " to " + fixed(physics.mesh_max, 2) +
                                                " eV from the Fermi level, " + std::to_string(physics.mesh_points) +
                                                " points");
    fields.emplace_back("Calculation.tabulated_edge", fixed(edge.energy, 2) + " eV (xraylib), at the Fermi level");
    if (!std::isnan(results.front().excitation)) {
        fields.emplace_back("Calculation.edge_total_energies", fixed(results.front().excitation, 2) +
                                                                   " eV (free absorber, final - initial state)");
    }
    if (!std::isnan(edge_cluster)) {
        fields.emplace_back("Calculation.edge_in_cluster",
                            fixed(edge_cluster, 2) + " eV (core electron at the Fermi level" +
                                (predicted ? "; predicted E0 " + fixed(*predicted, 2) + " eV)" : std::string(")")));
    }
    xanes::Header header{symbol, edge.name, e0, edge.energy, fields};

    std::optional<comparison::Comparison> cmp;
    if (measured) {
        cmp = comparison::compare(*measured, comparison::measured_window(*measured), computed, window);
        comparison::print_comparison(std::cout, *cmp);
        if (!std::isnan(edge_cluster)) {
            const double offset = cmp->computed.normalized.e0 - edge.energy + edge_cluster - cmp->measured.normalized.e0;
            std::cout << "E0 offset by the edge in the cluster " << (offset < 0 ? "" : "+") << fixed(offset, 2)
                      << " eV (predicted - measured)\n";
        }
    }

    // The files, all put in place together at the end.
    textio::OutputSet outputs(out_dir);
    auto open = [&](textio::OutputSet& set, const std::string& name) {
        textio::OutputStream s = set.open(name);
        if (!s) refuse("cannot write the file '" + name + "'");
        return s;
    };
    {
        auto x = open(outputs, base + ".xdi");
        xanes::write_xdi(x, total, header);
        auto d = open(outputs, base + ".dat");
        xanes::write_columns(d, total, header);
        auto g = open(outputs, base + ".svg");
        xanes::write_svg(g, total, header, base);
        if (cmp) {
            auto c = open(outputs, base + "-compare.svg");
            comparison::write_comparison_svg(c, *cmp);
        }
    }
    std::optional<textio::OutputSet> inputs;
    if (inputs_dir) {
        inputs.emplace(*inputs_dir);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const std::string suffix = results.size() > 1 ? "-" + sites[i].label : "";
            auto d = open(*inputs, "deck" + suffix + ".in");
            d << results[i].inputs.deck;
            std::string gen = results[i].inputs.generator;
            if (!suffix.empty()) gen.replace(gen.find("deck.in"), 7, "deck" + suffix + ".in");
            auto g = open(*inputs, "phaseshift" + suffix + ".in");
            g << gen;
        }
    }
    textio::finish_log(std::cout);
    outputs.commit();
    if (inputs) inputs->commit();
    std::cout << "  wrote " << base << ".xdi, " << base << ".dat, " << base << ".svg"
              << (cmp ? ", " + base + "-compare.svg" : std::string()) << "\n";
    if (inputs && physics.debye) {
        std::cout << "  the inputs written hold no thermal disorder: the cluster program gives the spectrum of atoms at rest\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const textio::CommandLine cl = textio::parse_command_line(argc, argv, kHelp, kOptions, 1, std::cout, std::cerr);
    if (cl.exit_status) return *cl.exit_status;
    return textio::run_program("xanes", [&] { run(cl); });
}
