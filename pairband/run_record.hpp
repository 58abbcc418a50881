// The run record that the dialogue fills and the sampling stage reads.
#pragma once

#include <array>

#include "pairband/gauran.hpp"

namespace pairband {

constexpr int NR_ = 100;     // points of the r grid
constexpr int NSLOT_ = 25;   // internal slots of the binary-alloy mode
constexpr int NWRITE_ = 100; // sets whose curves go to units 60 and 62
constexpr int NALLOYPAR_ = 13; // largest number of fit parameters of the alloy mode

// Peak quantities: [peak c - 1][quantity k - 1], k = 1 R, 2 sigma^2, 3 beta, 4 N.
using PeakTable = std::array<std::array<float, 4>, 2>;
using ParamMap = std::array<std::array<int, 4>, 2>;

struct RunRecord {
    int npar = 0;
    std::array<float, NX_> pav{};
    std::array<float, NX_ * NX_> cov{};  // input record i is column i
    int icon = 0;
    ParamMap ipar{};   // parameter number of quantity k of peak c; 0 fixed, -1 from a constraint
    PeakTable par{};   // fixed values asked in the dialogue
    float n_tot = 0.0f;
    float m2 = 0.0f;
    std::array<int, NSLOT_> ialloy{};
    std::array<double, NSLOT_> valloy{};
    std::array<int, NSLOT_> islot{};
    float rho = 0.0f;
    int ngr = 0;
    float rmin = 0.0f;
    float rmax = 0.0f;
    int nr = NR_;
    int igr = 1;

    int partials() const { return icon == 4 ? 3 : 1; }
};

}  // namespace pairband
