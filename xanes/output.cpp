#include "xanes/output.hpp"

#include <cstdio>
#include <string>

#include "textio/cli.hpp"
#include "textio/format.hpp"
#include "tools/plot2svg/plotfile.hpp"
#include "tools/plot2svg/svg.hpp"

namespace xanes {

namespace {

using textio::fixed;

// Nine significant digits: every single-precision cross-section reads back.
std::string value(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The column labels and one row per energy: eV to 0.1 meV, mu and mu0.
void write_rows(std::ostream& o, const Spectrum& s) {
    o << "# energy mu mu0\n";
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        o << fixed(s.energy[i], 4) << ' ' << value(s.mu[i]) << ' ' << value(s.mu0[i]) << '\n';
    }
}

}  // namespace

void write_xdi(std::ostream& o, const Spectrum& s, const Header& h) {
    o << "# XDI/1.0 xanes/" << textio::version() << '\n';
    o << "# Column.1: energy eV\n";
    o << "# Column.2: mu Mbarn\n";
    o << "# Column.3: mu0 Mbarn\n";
    o << "# Element.symbol: " << h.element << '\n';
    o << "# Element.edge: " << h.edge << '\n';
    if (h.e0) o << "# Scan.edge_energy: " << fixed(*h.e0, 2) << " eV\n";
    o << "# Calculation.fermi_level: " << fixed(h.fermi_level, 2) << " eV\n";
    for (const auto& [name, text] : h.fields) o << "# " << name << ": " << text << '\n';
    o << "# ///\n";
    o << "# Computed absorption cross-section mu (Mbarn) of the absorber in its cluster, and the\n";
    o << "# atomic one mu0, on the photon-energy scale: the tabulated edge energy at the Fermi level.\n";
    o << "#----\n";
    write_rows(o, s);
}

void write_columns(std::ostream& o, const Spectrum& s, const Header& h) {
    o << "# " << h.element << ' ' << h.edge << " edge, computed by xanes " << textio::version() << '\n';
    o << "# E0 (first strong rise) " << (h.e0 ? fixed(*h.e0, 2) + " eV" : std::string("none in the spectrum"))
      << "; Fermi level at " << fixed(h.fermi_level, 2) << " eV (the tabulated edge)\n";
    o << "# column 1: photon energy (eV)\n";
    o << "# column 2: absorption cross-section of the absorber in its cluster (Mbarn)\n";
    o << "# column 3: atomic absorption cross-section (Mbarn)\n";
    write_rows(o, s);
}

void write_svg(std::ostream& o, const Spectrum& s, const Header& h, const std::string& name) {
    plot2svg::PlotFile plot;
    for (const auto* y : {&s.mu, &s.mu0}) {
        plot2svg::Curve c;
        c.line = true;
        for (std::size_t i = 0; i < s.energy.size(); ++i) c.points.push_back({s.energy[i], (*y)[i], true});
        plot.curves.push_back(std::move(c));
    }
    plot2svg::RenderOptions r;
    r.name = name;
    r.heading = h.element + " " + h.edge + " edge: mu (upper) and atomic mu0 (lower)" +
                (h.e0 ? "; E0 " + fixed(*h.e0, 1) + " eV" : std::string());
    r.xlabel = "photon energy (eV)";
    r.ylabel = "cross-section (Mbarn)";
    plot2svg::write_svg(plot, r, o);
}

}  // namespace xanes
