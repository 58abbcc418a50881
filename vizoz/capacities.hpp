// Fixed capacities of vizoz. Every table of the program is dimensioned by
// these; nothing is sized by the input beyond them.
#pragma once

namespace vizoz {

constexpr int NAT_ = 99;                      // atoms in the cluster
constexpr int NER_ = 150;                     // energy points
constexpr int NPH_ = 6;                       // atom types (phase-shift sets)
constexpr int LMPH_ = 35;                     // largest l of the phase-shift table
constexpr int LMB_ = 20;                      // largest l of one atom's block and of gg
constexpr int NDM_ = 5000;                    // largest dimension of GT
constexpr int NPI_ = 300;                     // points of the uniform k mesh
constexpr int NBD_ = NAT_ * (NAT_ - 1) / 2;  // 4851 bonds
constexpr int NGG_ = (LMB_ + 1) * (LMB_ + 1); // 441 channels of the propagator block
constexpr int NYLM_ = (2 * LMB_ + 1) * (2 * LMB_ + 1);  // 1681 harmonics per bond
constexpr int NEXP_ = 2000;                   // experimental data points

}  // namespace vizoz
