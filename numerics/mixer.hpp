// Anderson (Pulay) mixing for a self-consistent field.
//
// A self-consistent field x solves x = F(x), F one step of the physics (a
// Kohn-Sham step: the density of the orbitals in the potential of x). Given
// the input x_k of each step and its residual R_k = F(x_k) - x_k, the mixer
// proposes the next input from the last m steps:
//   x_next = sum_k c_k (x_k + beta R_k),   sum_k c_k = 1,
// with the c_k that make the combined residual sum_k c_k R_k smallest in the
// norm <a, b> = sum_i a_i b_i / s_i (s_i > 0 a scale per component: all ones
// is the plain dot product). D. G. Anderson, J. ACM 12, 547 (1965); P. Pulay,
// Chem. Phys. Lett. 73, 393 (1980). The c_k solve the bordered system
//   sum_k <R_j, R_k> c_k + lambda = 0 (each j),  sum_k c_k = 1,
// by Gaussian elimination with partial pivoting; when it is singular the
// newest step is taken alone. The first `linear_calls` calls (and any call
// with a single step in the history) mix linearly: x + beta R.
//
// Plain vectors in and out, no physics: the free atom mixes its densities
// with it, and any other self-consistent loop can.
#pragma once

#include <span>
#include <vector>

namespace numerics {

struct MixerSettings {
    int history = 4;          // steps kept (m)
    double weight = 0.8;      // beta: the part of each residual taken
    int linear_calls = 1;     // calls that mix linearly before the history is used
};

class AndersonMixer {
public:
    // `scale`: s_i of the norm, one per component (copied).
    AndersonMixer(std::span<const double> scale, const MixerSettings& settings = {});

    // The next input from the input x of this step and its residual R(x)
    // (both of the scale's size), written to `next` (which may be x itself).
    void next(std::span<const double> x, std::span<const double> residual, std::vector<double>& next);

private:
    // Fills c_ for the steps in the history (oldest first).
    void coefficients();
    const std::vector<double>& input(int k) const;     // step k of the history, oldest first
    const std::vector<double>& residual(int k) const;

    MixerSettings settings_;
    std::vector<double> scale_;
    // The history as a ring of `history` slots; `newest_` is the last one written.
    std::vector<std::vector<double>> inputs_;
    std::vector<std::vector<double>> residuals_;
    int kept_ = 0;
    int newest_ = -1;
    int calls_ = 0;
    std::vector<double> c_;
    std::vector<double> a_, b_;  // the bordered system, (m + 1) x (m + 1)
};

}  // namespace numerics
