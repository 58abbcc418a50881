#include "structure/deck.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "textio/errors.hpp"

namespace structure {

namespace {

constexpr std::size_t kMaxName = 80;  // characters of a file name the cluster program reads
constexpr int kMaxLcore = 3;

[[noreturn]] void refuse(const std::string& what) { throw textio::InputError("the deck: " + what); }

// Shortest text that reads back to v.
std::string real(double v, const char* what) {
    if (!std::isfinite(v)) refuse(std::string(what) + " is not a finite number");
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0);
    if (r.ec != std::errc()) throw textio::InternalError("deck: a real does not fit its buffer");
    return std::string(buf, r.ptr);
}

// Fixed with `decimals`, right-aligned in `width`, no negative zero.
std::string fixed(double v, int decimals, int width) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) refuse("a coordinate is too large to write");
    std::string s(buf, res.ptr);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

void check_name(const std::string& name, const char* what) {
    if (name.empty()) refuse(std::string("no ") + what);
    if (name.size() > kMaxName) refuse(std::string(what) + " '" + name + "' is longer than 80 characters");
    if (name.find_first_of("\n\r") != std::string::npos) refuse(std::string(what) + " holds a line break");
    if (name.back() == ' ' || name.back() == '\t') refuse(std::string(what) + " '" + name + "' ends in a blank");
}

}  // namespace

std::string deck_text(const TypedCluster& t, const DeckFiles& files, int lcore, const RunSettings& run) {
    check_name(files.phase_file, "phase-shift file name");
    check_name(files.xsec_file, "cross-section file name");
    if (files.common.size() != 3 || files.common.find_first_of("/ \t\n\r") != std::string::npos) {
        refuse("the common string '" + files.common + "' must be three characters without '/' or blanks");
    }
    const auto nat = static_cast<int>(t.cluster.atoms.size());
    if (nat < 2 || nat > kMaxAtoms || t.type.size() != t.cluster.atoms.size()) {
        refuse("the cluster must have 2 to " + std::to_string(kMaxAtoms) + " typed atoms, not " + std::to_string(nat));
    }
    for (int ty : t.type) {
        if (ty < 1 || ty > kMaxTypes) refuse("atom type " + std::to_string(ty) + " outside 1 to " + std::to_string(kMaxTypes));
    }
    if (lcore < 0 || lcore > kMaxLcore) refuse("lcore must be 0 to 3, not " + std::to_string(lcore));
    if (run.mmax < lcore + 1) refuse("Mmax " + std::to_string(run.mmax) + " is below lcore + 1 = " + std::to_string(lcore + 1));
    if (run.nep < 1) refuse("NEP must be at least 1, not " + std::to_string(run.nep));
    if (run.if1 < 0 || run.if1 > 2) refuse("IF1 must be 0, 1 or 2, not " + std::to_string(run.if1));
    if (run.if2 < 0 || run.if2 > 1) refuse("IF2 must be 0 or 1, not " + std::to_string(run.if2));
    const bool experiment = run.if1 > 0 && run.if2 == 1;
    if (experiment) check_name(files.experiment_file, "experimental data file name");

    std::string s;
    s += files.phase_file + '\n';
    s += files.xsec_file + '\n';
    s += files.common + '\n';
    s += std::to_string(nat) + '\n';
    for (std::size_t i = 0; i < t.cluster.atoms.size(); ++i) {
        const Vec3& p = t.cluster.atoms[i].position;
        s += fixed(p[0], 6, 12) + fixed(p[1], 6, 12) + fixed(p[2], 6, 12) + ' ' + ' ' + std::to_string(t.type[i]) + '\n';
    }
    s += std::to_string(lcore) + '\n';
    s += real(run.toll_lmax, "TOLL_lmax") + ' ' + std::to_string(run.mmax) + ' ' + real(run.eps, "EPS") + ' ' +
         std::to_string(run.nep) + '\n';
    s += std::to_string(run.iout) + ' ' + std::to_string(run.if1) + ' ' + std::to_string(run.if2) + ' ' +
         real(run.edge_energy, "the edge energy") + ' ' + real(run.fac, "FAC") + '\n';
    s += real(run.k_weight, "the k-weight exponent") + '\n';
    if (experiment) s += files.experiment_file + '\n';
    s += real(run.kmin, "kmin") + ' ' + real(run.kmax, "kmax") + ' ' + real(run.dk, "dk") + '\n';
    s += real(run.shift, "the energy shift") + '\n';
    return s;
}

void write_deck(std::ostream& out, const TypedCluster& cluster, const DeckFiles& files, int lcore,
                const RunSettings& run) {
    out << deck_text(cluster, files, lcore, run);
}

}  // namespace structure
