#include "tools/plot2txt/export.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <span>
#include <vector>

#include "textio/cli.hpp"
#include "tools/plot2svg/convert.hpp"
#include "tools/plot2svg/label.hpp"

namespace plot2txt {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kind { channels, cross_section, weighted, transform, sets, bands, other };

std::string base_name(std::string_view file_name) {
    return std::filesystem::path(std::string(file_name)).filename().string();
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

Kind kind_of(std::string_view file_name) {
    const std::string name = base_name(file_name);
    if (name == "fort.60" || name == "fort.62") return Kind::sets;
    if (name == "fort.61" || name == "fort.63") return Kind::bands;
    if (ends_with(name, ".dat")) return Kind::channels;
    if (ends_with(name, ".sig")) return Kind::cross_section;
    if (ends_with(name, ".chi")) return Kind::weighted;
    if (ends_with(name, ".fou")) return Kind::transform;
    return Kind::other;
}

// One column of a block: label (one word), what it holds, unit ("" when none).
struct Column {
    std::string label;
    std::string what;
    std::string unit;
    std::vector<double> values;
};

struct Block {
    std::vector<double> x;  // NaN where no usable x
    std::vector<Column> columns;
};

// A curve or band as x and its y columns, before grouping.
struct Series {
    std::vector<double> x;
    std::vector<std::vector<double>> ys;  // one (curve) or two (band: mean, error)
    int curve = 0;                        // 1-based number among curves, 0 for a band
    int band = 0;                         // 1-based number among bands
    int symbol = 0;
    int partial = 0;
};

// The k-weighted signal and transform files mark the origin with one symbol
// at (0, 0): not data.
bool origin_mark(const plot2svg::Curve& c) {
    return c.points.size() == 1 && c.symbols && !c.line && c.points[0].ok && c.points[0].x == 0 && c.points[0].y == 0;
}

std::vector<Series> series_of(const plot2svg::PlotFile& plot, Kind kind) {
    std::vector<Series> all;
    int n = 0;
    for (const auto& c : plot.curves) {
        if ((kind == Kind::weighted || kind == Kind::transform) && origin_mark(c)) continue;
        Series s;
        s.curve = ++n;
        s.symbol = c.symbol;
        s.ys.resize(1);
        for (const auto& p : c.points) {
            s.x.push_back(p.ok ? p.x : kNaN);
            s.ys[0].push_back(p.ok ? p.y : kNaN);
        }
        all.push_back(std::move(s));
    }
    n = 0;
    for (const auto& b : plot.bands) {
        Series s;
        s.band = ++n;
        s.partial = b.partial;
        s.ys.resize(2);
        for (const auto& p : b.points) {
            s.x.push_back(p.ok ? p.x : kNaN);
            s.ys[0].push_back(p.ok ? p.mean : kNaN);
            s.ys[1].push_back(p.ok ? p.err : kNaN);
        }
        all.push_back(std::move(s));
    }
    return all;
}

// Same x values (a NaN matches anything: an unusable point does not split a block).
bool same_x(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!std::isnan(a[i]) && !std::isnan(b[i]) && a[i] != b[i]) return false;
    }
    return true;
}

struct Names {
    std::string x_label, x_what, x_unit;
};

// The title placed below the plot area (x axis) or turned upwards left of it (y axis).
std::string axis_title(const plot2svg::PlotFile& plot, bool x_axis) {
    for (const auto& t : plot.titles) {
        const bool below = t.place == plot2svg::Placement::bottom ||
                           (t.place == plot2svg::Placement::at && t.y < 1.5 && t.angle == 0);
        const bool left = t.place == plot2svg::Placement::left ||
                          (t.place == plot2svg::Placement::at && t.x < 1.5);
        if (x_axis ? below : left) return plot2svg::clean_label(t.text, t.case_text);
    }
    return {};
}

Names x_names(const plot2svg::PlotFile& plot, Kind kind) {
    switch (kind) {
        case Kind::channels:
        case Kind::weighted: return {"k", "photo-electron wave number", "1/angstrom"};
        case Kind::cross_section: return {"E", "photo-electron energy above the muffin-tin zero", "Ry"};
        case Kind::transform: return {"R", "distance", "angstrom"};
        case Kind::sets:
        case Kind::bands: return {"r", "distance", "angstrom"};
        case Kind::other: break;
    }
    const std::string title = axis_title(plot, true);
    return {"x", title.empty() ? "x" : title, ""};
}

std::string numbered(const std::string& stem, int n) { return stem + "_" + std::to_string(n); }

// Names the y columns of one series.
std::vector<Column> y_columns(const Series& s, Kind kind, const std::string& file_name, const plot2svg::PlotFile& plot,
                              int curves_of_symbol) {
    std::vector<Column> cols(s.ys.size());
    const std::string name = base_name(file_name);
    switch (kind) {
        case Kind::channels:
            cols[0] = {numbered("chi", s.curve), "k-weighted signal of final-state channel " + std::to_string(s.curve), "", {}};
            break;
        case Kind::cross_section:
            if (s.symbol == 6) {
                cols[0] = {numbered("exp", s.curve), "experimental data (scaled, shifted)", "Mbarn", {}};
            } else {
                const int channel = s.symbol == 3 ? 2 : 1;
                const bool atomic = curves_of_symbol % 2 == 0;
                cols[0] = {numbered(atomic ? "sigma0" : "sigma", channel),
                           std::string(atomic ? "atomic" : "total") + " cross-section, channel " + std::to_string(channel),
                           "Mbarn", {}};
            }
            break;
        case Kind::weighted:
            cols[0] = {numbered("kchi", s.curve), "k-weighted signal on the uniform k mesh", "", {}};
            break;
        case Kind::transform:
            cols[0] = {numbered("ft", s.curve), "modulus of the Fourier transform", "", {}};
            break;
        case Kind::sets:
        case Kind::bands: {
            const std::string q = (name == "fort.60" || name == "fort.61") ? "g" : "n";
            if (s.ys.size() == 1) {
                cols[0] = {numbered(q, s.curve), q + "(r) of sampled set " + std::to_string(s.curve), "", {}};
            } else {
                const int p = s.partial > 0 ? s.partial : s.band;
                cols[0] = {numbered(q + "_mean", p), "mean " + q + "(r), partial " + std::to_string(p), "", {}};
                cols[1] = {numbered(q + "_err", p), "error (two standard deviations), partial " + std::to_string(p), "", {}};
            }
            break;
        }
        case Kind::other: {
            const std::string title = axis_title(plot, false);
            const std::string what = title.empty() ? "y" : title;
            if (s.ys.size() == 1) {
                cols[0] = {numbered("y", s.curve), what + ", curve " + std::to_string(s.curve), "", {}};
            } else {
                cols[0] = {numbered("mean", s.band), what + ", mean of band " + std::to_string(s.band), "", {}};
                cols[1] = {numbered("err", s.band), what + ", error of band " + std::to_string(s.band), "", {}};
            }
            break;
        }
    }
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].values = s.ys[i];
    return cols;
}

std::vector<Block> blocks_of(const plot2svg::PlotFile& plot, std::string_view file_name) {
    const Kind kind = kind_of(file_name);
    std::vector<Block> blocks;
    std::array<int, 10> per_symbol{};
    for (const Series& s : series_of(plot, kind)) {
        const int curves_of_symbol = s.curve > 0 ? ++per_symbol[static_cast<std::size_t>(((s.symbol % 10) + 10) % 10)] : 0;
        std::vector<Column> cols = y_columns(s, kind, std::string(file_name), plot, curves_of_symbol);
        if (blocks.empty() || !same_x(blocks.back().x, s.x)) {
            blocks.push_back(Block{s.x, {}});
        } else {
            // Fill the block's unusable x values from this series.
            for (std::size_t i = 0; i < s.x.size(); ++i)
                if (std::isnan(blocks.back().x[i])) blocks.back().x[i] = s.x[i];
        }
        for (Column& c : cols) blocks.back().columns.push_back(std::move(c));
    }
    return blocks;
}

void write_block(const Block& b, const Names& xn, std::string_view file_name, int number, int count, std::ostream& out) {
    out << "# " << base_name(file_name) << ": plain columns written by plot2txt " << textio::version() << '\n';
    if (count > 1) out << "# block " << number << " of " << count << " (gnuplot: index " << number - 1 << ")\n";
    auto describe = [&](std::size_t n, const std::string& what, const std::string& unit) {
        out << "# column " << n << ": " << what;
        if (!unit.empty()) out << " (" << unit << ')';
        out << '\n';
    };
    describe(1, xn.x_what, xn.x_unit);
    for (std::size_t i = 0; i < b.columns.size(); ++i) describe(i + 2, b.columns[i].what, b.columns[i].unit);
    out << "# " << xn.x_label;
    for (const Column& c : b.columns) out << ' ' << c.label;
    out << '\n';
    for (std::size_t row = 0; row < b.x.size(); ++row) {
        out << shortest(b.x[row]);
        for (const Column& c : b.columns) out << ' ' << shortest(c.values[row]);
        out << '\n';
    }
}

constexpr std::array<std::string_view, 118> kElements{
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar",
    "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr",
    "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe",
    "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf",
    "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs",
    "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};

constexpr std::array<std::string_view, 27> kEdges{"K",  "L",  "L1", "L2", "L3", "M",  "M1", "M2", "M3",
                                                  "M4", "M5", "N",  "N1", "N2", "N3", "N4", "N5", "N6",
                                                  "N7", "O",  "O1", "O2", "O3", "O4", "O5", "O6", "O7"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char p, char q) { return lower(p) == lower(q); });
}

// The symbol as the dictionary writes it (first letter upper case).
std::string canonical(std::string_view s, bool element) {
    const auto& list = element ? std::span<const std::string_view>(kElements) : std::span<const std::string_view>(kEdges);
    for (std::string_view e : list)
        if (same_ignoring_case(e, s)) return std::string(e);
    return std::string(s);
}

}  // namespace

std::string shortest(double v) {
    if (std::isnan(v)) return "nan";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string shortest(float v) {
    if (std::isnan(v)) return "nan";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "nan";
    std::array<char, 400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    return std::string(buf.data(), r.ptr);
}

int block_count(const plot2svg::PlotFile& plot, std::string_view file_name) {
    return static_cast<int>(blocks_of(plot, file_name).size());
}

void write_columns(const plot2svg::PlotFile& plot, std::string_view file_name, int block, std::ostream& out) {
    const std::vector<Block> blocks = blocks_of(plot, file_name);
    const Names xn = x_names(plot, kind_of(file_name));
    const int count = static_cast<int>(blocks.size());
    if (count == 0) {
        out << "# " << base_name(file_name) << ": no data (plot2txt " << textio::version() << ")\n";
        return;
    }
    bool first = true;
    for (int n = 1; n <= count; ++n) {
        if (block != 0 && n != block) continue;
        if (!first) out << "\n\n";
        first = false;
        write_block(blocks[static_cast<std::size_t>(n - 1)], xn, file_name, n, count, out);
    }
}

bool valid_element(std::string_view symbol) {
    return std::any_of(kElements.begin(), kElements.end(), [&](std::string_view e) { return same_ignoring_case(e, symbol); });
}

bool valid_edge(std::string_view edge) {
    return std::any_of(kEdges.begin(), kEdges.end(), [&](std::string_view e) { return same_ignoring_case(e, edge); });
}

std::string write_xdi(const plot2svg::PlotFile& plot, std::string_view file_name, const XdiOptions& options,
                      std::ostream& out) {
    // The computed curves: symbol 2 for the first channel, 3 for the second;
    // in each channel the total cross-section comes first, then the atomic one.
    std::array<std::vector<const plot2svg::Curve*>, 2> channel;
    for (const auto& c : plot.curves) {
        if (c.symbol == 2) channel[0].push_back(&c);
        if (c.symbol == 3) channel[1].push_back(&c);
    }
    const std::size_t nch = channel[1].empty() ? 1 : 2;
    if (channel[0].size() != 2 || (nch == 2 && channel[1].size() != 2) || !plot.bands.empty()) {
        return "not a cross-section file of vizoz (its computed and atomic curves were not found)";
    }
    const std::size_t n = channel[0][0]->points.size();
    for (std::size_t ich = 0; ich < nch; ++ich) {
        for (const plot2svg::Curve* c : channel[ich]) {
            if (c->points.size() != n) return "the curves of the cross-section file do not have the same energies";
            for (std::size_t i = 0; i < n; ++i) {
                const auto& p = c->points[i];
                const auto& q = channel[0][0]->points[i];
                if (p.ok && q.ok && p.x != q.x) return "the curves of the cross-section file do not have the same energies";
            }
        }
    }
    if (n == 0) return "the cross-section file holds no data";

    const std::string name = base_name(file_name);
    out << "# XDI/1.0 plot2txt/" << textio::version() << '\n';
    out << "# Column.1: energy eV\n";
    out << "# Column.2: mu Mbarn\n";
    out << "# Column.3: mu0 Mbarn\n";
    if (nch == 2) {
        out << "# Column.4: mu_1 Mbarn\n";
        out << "# Column.5: mu_2 Mbarn\n";
    }
    out << "# Element.symbol: " << canonical(options.element, true) << '\n';
    out << "# Element.edge: " << canonical(options.edge, false) << '\n';
    out << "# Scan.edge_energy: " << shortest(options.edge_energy) << " eV\n";
    out << "# Plot2txt.source: " << name << '\n';
    out << "# Plot2txt.mu: computed absorption cross-section"
        << (nch == 2 ? " (sum of the two final-state channels)" : "") << '\n';
    out << "# Plot2txt.mu0: atomic cross-section (no neighbours)\n";
    if (nch == 2) out << "# Plot2txt.channels: mu_1 channel l = lcore - 1, mu_2 channel l = lcore + 1\n";
    if (options.fermi) {
        out << "# Plot2txt.energy: edge energy + " << shortest(kRydbergEv)
            << " eV/Ry * photo-electron energy above the muffin-tin zero (Ry) - (E_F - V0): the edge energy lies at the"
               " Fermi level\n";
        out << "# Plot2txt.fermi_level: E_F - V0 = " << shortest(*options.fermi) << " eV (" << options.fermi_source
            << ")\n";
    } else {
        out << "# Plot2txt.energy: edge energy + " << shortest(kRydbergEv)
            << " eV/Ry * photo-electron energy above the muffin-tin zero (Ry): the edge energy lies at the muffin-tin"
               " zero, not at the Fermi level (unknown: give --fermi or --xsec)\n";
    }
    if (options.element.empty() || options.edge.empty()) {
        out << "# Plot2txt.unknown: the file does not name the "
            << (options.element.empty() && options.edge.empty() ? "element and edge"
                : options.element.empty()                      ? "element"
                                                               : "edge")
            << "; give --element and --edge\n";
    }
    // Rows: the energy to 0.1 meV; one channel's values as the file has
    // them; the sum of two channels in single precision, as they were computed.
    int skipped = 0;
    std::ostringstream rows;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t1 = channel[0][0]->points[i];
        const auto& a1 = channel[0][1]->points[i];
        if (!t1.ok || !a1.ok || (nch == 2 && (!channel[1][0]->points[i].ok || !channel[1][1]->points[i].ok))) {
            ++skipped;
            continue;
        }
        rows << fixed(options.edge_energy + kRydbergEv * t1.x - options.fermi.value_or(0.0), 4) << ' ';
        if (nch == 1) {
            rows << shortest(t1.y) << ' ' << shortest(a1.y) << '\n';
        } else {
            const auto& t2 = channel[1][0]->points[i];
            const auto& a2 = channel[1][1]->points[i];
            rows << shortest(static_cast<float>(t1.y) + static_cast<float>(t2.y)) << ' '
                 << shortest(static_cast<float>(a1.y) + static_cast<float>(a2.y)) << ' ' << shortest(t1.y) << ' '
                 << shortest(t2.y) << '\n';
        }
    }
    if (skipped > 0) out << "# Plot2txt.skipped: " << skipped << " energy points whose values did not read\n";
    out << "# -------------\n";
    out << "# energy mu mu0" << (nch == 2 ? " mu_1 mu_2" : "") << '\n';
    out << rows.str();
    return {};
}

std::optional<double> fermi_of_xsec(std::string_view first_line) {
    constexpr std::string_view key = "| E_F - V0 = ";
    const auto at = first_line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = first_line.substr(at + key.size());
    double v = 0;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v) || std::string_view(r.ptr, rest.data() + rest.size()).rfind(" eV", 0) != 0) {
        return std::nullopt;
    }
    return v;
}

FermiSearch find_fermi(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, double>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        std::error_code ec_file;
        if (!entry.is_regular_file(ec_file)) continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // temporaries of a run under way
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        if (!std::getline(in, line)) continue;
        if (line.rfind("phaseshift cross-sections", 0) != 0) continue;
        if (const auto v = fermi_of_xsec(line)) found.emplace_back(name, *v);
    }
    std::sort(found.begin(), found.end());
    FermiSearch out;
    for (const auto& [name, v] : found) {
        out.source += (out.source.empty() ? "" : ", ") + name;
        if (out.result == FermiSearch::Result::none) {
            out.result = FermiSearch::Result::found;
            out.fermi = v;
        } else if (v != out.fermi) {
            out.result = FermiSearch::Result::conflict;
        }
    }
    return out;
}

}  // namespace plot2txt
