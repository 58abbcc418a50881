#include "structure/xyz.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "textio/errors.hpp"
#include "textio/reader.hpp"

namespace structure {

namespace {

constexpr double kMaxCoordinate = 1e6;  // angstrom

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool next_line(std::istream& in, std::string& line, int& number) {
    if (!std::getline(in, line)) return false;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string shown(std::string_view line) {
    constexpr std::size_t kShown = 60;
    std::string s = "'";
    s += line.substr(0, kShown);
    s += line.size() > kShown ? "...'" : "'";
    return s;
}

}  // namespace

AtomList parse_xyz(std::istream& in, const std::string& name) {
    const auto refuse = [&](int line, const std::string& what) {
        throw textio::InputError(name + ", line " + std::to_string(line) + ": " + what);
    };
    AtomList list;
    list.source = name;
    std::string line;
    int number = 0;
    if (!next_line(in, line, number)) refuse(1, "the file is empty; expected the number of atoms");
    const auto head = fields(line);
    int count = 0;
    if (head.size() != 1 || !textio::parse_int(head[0], count) || count < 1) {
        refuse(number, "expected the number of atoms (a whole number of at least 1), found " + shown(line));
    }
    if (!next_line(in, line, number)) refuse(number + 1, "the file ends before the comment line");
    list.comment = line;

    std::map<int, int> running;  // atoms of each element so far
    while (static_cast<int>(list.atoms.size()) < count) {
        if (!next_line(in, line, number)) {
            refuse(number + 1, "the file ends after " + std::to_string(list.atoms.size()) + " atoms; the first line says " +
                                   std::to_string(count));
        }
        const auto f = fields(line);
        Atom a;
        if (f.size() != 4 || !textio::parse_real(f[1], a.position[0]) || !textio::parse_real(f[2], a.position[1]) ||
            !textio::parse_real(f[3], a.position[2])) {
            refuse(number, "expected 'Symbol x y z' (angstrom), found " + shown(line));
        }
        for (double x : a.position) {
            if (!(std::abs(x) <= kMaxCoordinate)) refuse(number, "a coordinate beyond " + std::to_string(int(kMaxCoordinate)) + " angstrom");
        }
        a.z = atomic_number(f[0]);
        if (a.z == 0) {
            std::string what = "'";
            what += f[0];
            what += "' is not an element symbol";
            refuse(number, what);
        }
        a.element = element_symbol(a.z);
        a.label = a.element + std::to_string(++running[a.z]);
        a.line = number;
        list.atoms.push_back(std::move(a));
    }
    while (next_line(in, line, number)) {
        if (!fields(line).empty()) {
            refuse(number, "more atom lines than the " + std::to_string(count) + " of the first line");
        }
    }
    if (in.bad()) throw textio::InputError(name + ": cannot be read");
    return list;
}

AtomList read_xyz(const std::filesystem::path& path) {
    const std::string name = "file '" + path.string() + "'";
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path);
    if (!in.is_open()) throw textio::InputError(name + " cannot be read");
    return parse_xyz(in, name);
}

}  // namespace structure
