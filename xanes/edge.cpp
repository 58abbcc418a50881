#include "xanes/edge.hpp"

#include <xraylib.h>

#include <array>
#include <cctype>

#include "textio/errors.hpp"

namespace xanes {

namespace {

struct Known {
    const char* name;
    int shell;  // xraylib's shell macro
    int n, lcore;
    bool lower_j;
};

constexpr std::array<Known, 4> kEdges{{
    {"K", K_SHELL, 1, 0, false},
    {"L1", L1_SHELL, 2, 0, false},
    {"L2", L2_SHELL, 2, 1, true},
    {"L3", L3_SHELL, 2, 1, false},
}};

// One value of xraylib in keV, as eV; 0 when the table has none.
template <class F>
double tabulated_ev(F f, int z, int shell) {
    xrl_error* error = nullptr;
    const double kev = f(z, shell, &error);
    if (error != nullptr) {
        xrl_error_free(error);
        return 0.0;
    }
    return kev * 1000.0;
}

}  // namespace

std::string Edge::level() const {
    std::string s = std::to_string(n);
    s += lcore == 0 ? "s" : "p";
    if (lcore > 0) s += lower_j ? "1/2" : "3/2";
    return s;
}

Edge edge_of(int z, std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Known& k : kEdges) {
        if (upper != k.name) continue;
        Edge e;
        e.name = std::string(k.name);
        e.n = k.n;
        e.lcore = k.lcore;
        e.lower_j = k.lower_j;
        e.energy = tabulated_ev(EdgeEnergy, z, k.shell);
        e.width = tabulated_ev(AtomicLevelWidth, z, k.shell);
        if (!(e.energy > 0.0)) {
            throw textio::InputError("element Z = " + std::to_string(z) + " has no " + e.name +
                                     " edge in the tables (xraylib)");
        }
        return e;
    }
    std::string what = "unknown edge '";
    what += name;
    what += "' (K, L1, L2 or L3)";
    throw textio::InputError(what);
}

}  // namespace xanes
