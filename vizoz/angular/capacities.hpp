// Capacities of vizoz shared by the geometry, the special functions and the
// propagators. Every table of fixed size is dimensioned from these.
#pragma once

namespace vizoz {

constexpr int NAT_ = 99;                     // atoms of a cluster
constexpr int NBD_ = NAT_ * (NAT_ - 1) / 2;  // bonds (atom pairs): 4851
constexpr int LMB_ = 20;                     // largest l of one atom's block and of gg
constexpr int NGG_ = (LMB_ + 1) * (LMB_ + 1);          // channels of gg: 441
constexpr int NYLM_ = (2 * LMB_ + 1) * (2 * LMB_ + 1);  // harmonics per bond: 1681
constexpr int LLEG_ = 100;                   // largest l that legendre computes

}  // namespace vizoz
