#include "comparison/spectrum.hpp"

#include <xraylib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <system_error>

#include "textio/errors.hpp"
#include "textio/reader.hpp"

namespace comparison {
namespace {

// Most columns an XDI header may name.
constexpr int kMaxColumns = 256;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Blank-separated tokens of a line, at most `limit` of them.
std::vector<std::string_view> tokens(std::string_view line, std::size_t limit) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < limit) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A token as it appears in a diagnostic: quoted, cut after 40 characters.
std::string shown(std::string_view token) {
    std::string s(1, '\'');
    s.append(token.substr(0, 40));
    if (token.size() > 40) s += "...";
    s += '\'';
    return s;
}

std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

struct NamedColumn {
    std::string name;
    std::string unit;
    int line = 0;
};

// Which columns give the energy and mu, fixed at the first data line.
struct Layout {
    std::size_t energy = 0;  // 0-based column indices
    double energy_scale = 1.0;
    bool log_ratio = false;  // mu = ln(i0 / itrans)
    std::size_t i0 = 0, itrans = 0, mu = 1;
    std::size_t needed = 2;  // columns a data line must hold
    std::string mu_from;
};

class SpectrumParser {
public:
    SpectrumParser(const std::string& source, std::string_view column) : where_("file '" + source + "'"), column_(column) {
        spectrum_.source = source;
    }

    void take_line(std::string_view line, int number) {
        if (number == 1) xdi_ = is_xdi_signature(line);
        const std::string_view body = trim(line);
        if (!body.empty() && body.front() == '#') {
            if (xdi_ && !layout_) header_field(body.substr(1), number);
            return;
        }
        const std::string_view data = trim(body.substr(0, body.find('#')));
        if (data.empty()) return;
        if (!layout_) layout_ = choose_layout();
        data_line(data, number);
    }

    Spectrum finish() {
        const std::size_t n = spectrum_.energy.size();
        if (n < kMinPoints) {
            throw textio::InputError(where_ + ": " + std::to_string(n) + " data point" + (n == 1 ? "" : "s") +
                                     "; at least " + std::to_string(kMinPoints) + " are needed");
        }
        const double span = spectrum_.energy.back() - spectrum_.energy.front();
        if (!(span <= kMaxSpan)) {
            throw textio::InputError(where_ + ": the energies span " + number_text(span) + " eV; at most " +
                                     number_text(kMaxSpan) + " eV can be analysed");
        }
        return std::move(spectrum_);
    }

private:
    static bool is_xdi_signature(std::string_view line) {
        line = trim(line);
        if (line.empty() || line.front() != '#') return false;
        line = trim(line.substr(1));
        return line.size() >= 4 && same_text(line.substr(0, 4), "xdi/");
    }

    [[noreturn]] void refuse(int line, const std::string& what) const {
        throw textio::InputError(where_ + ", line " + std::to_string(line) + ": " + what);
    }

    // One "Family.field: value" line of an XDI header (text after the '#').
    void header_field(std::string_view text, int line) {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view key = trim(text.substr(0, colon));
        const std::string_view value = trim(text.substr(colon + 1));
        if (key.empty() || key.find('.') == std::string_view::npos) return;
        if (std::any_of(key.begin(), key.end(), is_blank)) return;
        const auto words = tokens(value, 2);
        const std::string_view family = key.substr(0, key.find('.'));
        const std::string_view field = key.substr(key.find('.') + 1);

        if (same_text(family, "column")) {
            int n = 0;
            if (!textio::parse_int(field, n) || n < 1 || n > kMaxColumns) {
                refuse(line, "expected a column number 1 to " + std::to_string(kMaxColumns) + " after 'Column.', found " +
                                 shown(field));
            }
            if (words.empty()) return;
            if (columns_.size() < static_cast<std::size_t>(n)) columns_.resize(static_cast<std::size_t>(n));
            NamedColumn& c = columns_[static_cast<std::size_t>(n - 1)];
            c.name = std::string(words[0]);
            c.unit = words.size() > 1 ? std::string(words[1]) : std::string();
            c.line = line;
        } else if (same_text(key, "element.symbol")) {
            if (!words.empty()) spectrum_.element = std::string(words[0]);
        } else if (same_text(key, "element.edge")) {
            if (!words.empty()) spectrum_.edge = std::string(words[0]);
        } else if (same_text(key, "calculation.fermi_level")) {
            double ef = 0;
            if (words.empty() || !textio::parse_real(words[0], ef) || std::fabs(ef) > kLargestValue) {
                refuse(line, "expected the Fermi level in eV after 'Calculation.fermi_level:', found " +
                                 shown(words.empty() ? std::string_view() : words[0]));
            }
            if (words.size() > 1 && !same_text(words[1], "eV")) {
                refuse(line, "expected the unit eV of the Fermi level, found " + shown(words[1]));
            }
            spectrum_.fermi_level = ef;
        }
    }

    // The 0-based index of the column named `name`, if the header names it.
    std::optional<std::size_t> named(std::string_view name) const {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (same_text(columns_[i].name, name)) return i;
        return std::nullopt;
    }

    std::string column_list() const {
        std::string s;
        for (const NamedColumn& c : columns_) {
            if (c.name.empty()) continue;
            if (!s.empty()) s += ", ";
            s += c.name;
        }
        return s;
    }

    Layout choose_layout() const {
        Layout l;
        if (const auto e = named("energy")) {
            l.energy = *e;
            const NamedColumn& c = columns_[*e];
            if (same_text(c.unit, "kev")) {
                l.energy_scale = 1000.0;
            } else if (!c.unit.empty() && !same_text(c.unit, "ev")) {
                refuse(c.line, "expected the energy unit eV or keV, found " + shown(c.unit));
            }
        }
        const auto mu_column = [&](std::size_t index) {
            l.mu = index;
            l.mu_from = index < columns_.size() && !columns_[index].name.empty()
                            ? "column " + columns_[index].name
                            : "column " + std::to_string(index + 1);
        };
        if (!column_.empty()) {
            int n = 0;
            if (const auto c = named(column_)) {
                mu_column(*c);
            } else if (textio::parse_int(column_, n) && n >= 1 && n <= kMaxColumns) {
                mu_column(static_cast<std::size_t>(n - 1));
            } else {
                const std::string list = column_list();
                throw textio::InputError(where_ + ": no column named " + shown(column_) + "; " +
                                         (list.empty() ? std::string("the file names no columns (give a column number)")
                                                       : "its columns: " + list));
            }
        } else if (const auto i0 = named("i0"), it = named("itrans") ? named("itrans") : named("i1"); i0 && it) {
            l.log_ratio = true;
            l.i0 = *i0;
            l.itrans = *it;
            l.mu_from = "ln(" + columns_[*i0].name + "/" + columns_[*it].name + ")";
        } else if (const auto m = named("mu") ? named("mu")
                                 : named("mutrans") ? named("mutrans")
                                 : named("xmu") ? named("xmu")
                                                : named("mu_trans")) {
            mu_column(*m);
        } else {
            mu_column(l.energy == 1 ? 0 : 1);
        }
        l.needed = 1 + std::max({l.energy, l.log_ratio ? std::max(l.i0, l.itrans) : l.mu});
        return l;
    }

    std::string column_role(std::size_t index) const {
        const Layout& l = *layout_;
        std::string role = index == l.energy ? "energy"
                           : l.log_ratio      ? (index == l.i0 ? columns_[l.i0].name : columns_[l.itrans].name)
                                              : "mu";
        return "column " + std::to_string(index + 1) + " (" + role + ")";
    }

    double value(const std::vector<std::string_view>& t, std::size_t index, int line) const {
        double v = 0;
        if (!textio::parse_real(t[index], v)) {
            refuse(line, "expected a real number in " + column_role(index) + ", found " + shown(t[index]));
        }
        if (std::fabs(v) > kLargestValue) {
            refuse(line, "the value " + shown(t[index]) + " in " + column_role(index) + " is out of range (above 1e30)");
        }
        return v;
    }

    void data_line(std::string_view text, int line) {
        const Layout& l = *layout_;
        const auto t = tokens(text, l.needed);
        if (t.size() < l.needed) {
            refuse(line, "expected " + std::to_string(l.needed) + " numbers (the " + column_role(l.needed - 1) +
                             " is the last one used), found " + std::to_string(t.size()));
        }
        const double e = value(t, l.energy, line) * l.energy_scale;
        double mu = 0;
        if (l.log_ratio) {
            const double i0 = value(t, l.i0, line);
            const double it = value(t, l.itrans, line);
            if (!(i0 > 0 && it > 0)) {
                refuse(line, "expected positive counts for ln(" + columns_[l.i0].name + "/" + columns_[l.itrans].name +
                                 "), found " + shown(t[l.i0]) + " and " + shown(t[l.itrans]));
            }
            mu = std::log(i0 / it);
            if (!std::isfinite(mu)) refuse(line, "the ratio of the counts is out of range");
        } else {
            mu = value(t, l.mu, line);
        }
        // A point measured again at the same energy (the joint of two scan
        // regions): the readings are averaged into one point.
        if (!spectrum_.energy.empty() && e == spectrum_.energy.back()) {
            ++repeats_;
            spectrum_.mu.back() += (mu - spectrum_.mu.back()) / static_cast<double>(repeats_ + 1);
            ++spectrum_.merged;
            last_line_ = line;
            return;
        }
        repeats_ = 0;
        if (!spectrum_.energy.empty() && !(e > spectrum_.energy.back())) {
            refuse(line, "expected an energy above " + number_text(spectrum_.energy.back()) + " eV (line " +
                             std::to_string(last_line_) + "), found " + number_text(e) +
                             " eV; the energies must increase");
        }
        spectrum_.energy.push_back(e);
        spectrum_.mu.push_back(mu);
        spectrum_.mu_from = l.mu_from;
        last_line_ = line;
    }

    std::string where_;
    std::string column_;
    Spectrum spectrum_;
    bool xdi_ = false;
    std::vector<NamedColumn> columns_;
    std::optional<Layout> layout_;
    int last_line_ = 0;
    int repeats_ = 0;  // further readings averaged into the last point
};

struct XrlErrorFree {
    void operator()(xrl_error* e) const { xrl_error_free(e); }
};
using XrlError = std::unique_ptr<xrl_error, XrlErrorFree>;

// Edge names in the order of the library's shell numbers (K = 0, L1 = 1, ...).
constexpr std::array<std::string_view, 31> kEdges{"K",  "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5", "N1", "N2",
                                                  "N3", "N4", "N5", "N6", "N7", "O1", "O2", "O3", "O4", "O5", "O6",
                                                  "O7", "P1", "P2", "P3", "P4", "P5", "Q1", "Q2", "Q3"};

}  // namespace

Spectrum read_spectrum(std::istream& in, const std::string& source, std::string_view column) {
    SpectrumParser parser(source, column);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) parser.take_line(line, ++number);
    if (in.bad()) throw textio::InputError("file '" + source + "': read error after line " + std::to_string(number));
    return parser.finish();
}

Spectrum read_spectrum(const std::filesystem::path& path, std::string_view column) {
    const std::string name = path.string();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) throw textio::InputError("file '" + name + "': no such file");
    if (std::filesystem::is_directory(status)) throw textio::InputError("file '" + name + "': is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw textio::InputError("file '" + name + "': cannot be opened for reading");
    return read_spectrum(in, name, column);
}

void check_spectrum(const Spectrum& s) {
    const std::string where = "file '" + s.source + "'";
    if (s.energy.size() != s.mu.size()) {
        throw textio::InputError(where + ": " + std::to_string(s.energy.size()) + " energies but " +
                                 std::to_string(s.mu.size()) + " values of mu");
    }
    if (s.energy.size() < kMinPoints) {
        throw textio::InputError(where + ": " + std::to_string(s.energy.size()) + " points; at least " +
                                 std::to_string(kMinPoints) + " are needed");
    }
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        if (!std::isfinite(s.energy[i]) || !std::isfinite(s.mu[i]) || std::fabs(s.energy[i]) > kLargestValue ||
            std::fabs(s.mu[i]) > kLargestValue) {
            throw textio::InputError(where + ": point " + std::to_string(i + 1) + " is not a finite value below 1e30");
        }
        if (i > 0 && !(s.energy[i] > s.energy[i - 1])) {
            throw textio::InputError(where + ": the energy of point " + std::to_string(i + 1) +
                                     " is not above the one before; the energies must increase");
        }
    }
    if (!(s.energy.back() - s.energy.front() <= kMaxSpan)) {
        throw textio::InputError(where + ": the energies span more than " + number_text(kMaxSpan) + " eV");
    }
}

double tabulated_edge_energy(std::string_view element, std::string_view edge) {
    std::string symbol(element);
    for (std::size_t i = 0; i < symbol.size(); ++i) symbol[i] = i == 0 ? upper(symbol[i]) : lower(symbol[i]);
    xrl_error* raw = nullptr;
    const int z = symbol.empty() || symbol.size() > 3 ? 0 : SymbolToAtomicNumber(symbol.c_str(), &raw);
    XrlError z_error(raw);
    if (z <= 0) throw textio::InputError("unknown element symbol " + shown(element));

    std::string name(edge);
    for (char& c : name) c = upper(c);
    const auto it = std::find(kEdges.begin(), kEdges.end(), name);
    if (it == kEdges.end()) {
        throw textio::InputError("unknown edge " + shown(edge) + " (expected K, L1 to L3, M1 to M5, N1 to N7, O1 to O7, " +
                                 "P1 to P5 or Q1 to Q3)");
    }
    raw = nullptr;
    const double kev = EdgeEnergy(z, static_cast<int>(it - kEdges.begin()), &raw);
    XrlError e_error(raw);
    if (e_error || !(kev > 0)) throw textio::InputError("no tabulated " + name + " edge energy for " + symbol);
    return kev * 1000.0;
}

}  // namespace comparison
