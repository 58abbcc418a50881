#include "numerics/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "textio/errors.hpp"

namespace numerics {

namespace {
// A pivot below this makes the bordered system singular.
constexpr double smallest_pivot = 1e-300;
}  // namespace

AndersonMixer::AndersonMixer(std::span<const double> scale, const MixerSettings& settings)
    : settings_(settings), scale_(scale.begin(), scale.end()) {
    if (settings_.history < 1) throw textio::InternalError("AndersonMixer: the history needs a step");
    const auto slots = static_cast<std::size_t>(settings_.history);
    inputs_.assign(slots, std::vector<double>(scale_.size()));
    residuals_.assign(slots, std::vector<double>(scale_.size()));
    c_.reserve(slots + 1);
    a_.reserve((slots + 1) * (slots + 1));
    b_.reserve(slots + 1);
}

const std::vector<double>& AndersonMixer::input(int k) const {
    return inputs_[static_cast<std::size_t>((newest_ - kept_ + 1 + k + settings_.history) % settings_.history)];
}

const std::vector<double>& AndersonMixer::residual(int k) const {
    return residuals_[static_cast<std::size_t>((newest_ - kept_ + 1 + k + settings_.history) % settings_.history)];
}

void AndersonMixer::next(std::span<const double> x, std::span<const double> r, std::vector<double>& out) {
    const std::size_t n = scale_.size();
    if (x.size() != n || r.size() != n) throw textio::InternalError("AndersonMixer: a vector of another size");
    ++calls_;
    newest_ = (newest_ + 1) % settings_.history;
    kept_ = std::min(kept_ + 1, settings_.history);
    std::copy(x.begin(), x.end(), inputs_[static_cast<std::size_t>(newest_)].begin());
    std::copy(r.begin(), r.end(), residuals_[static_cast<std::size_t>(newest_)].begin());

    const auto m = static_cast<std::size_t>(kept_);
    if (calls_ > settings_.linear_calls && m > 1) {
        coefficients();
    } else {
        c_.assign(m, 0.0);
        c_[m - 1] = 1.0;
    }
    // Every step of the history enters the sum, with c_k = 0 where the
    // newest is taken alone.
    out.assign(n, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const std::vector<double>& xk = input(static_cast<int>(k));
        const std::vector<double>& rk = residual(static_cast<int>(k));
        for (std::size_t i = 0; i < n; ++i) out[i] += c_[k] * (xk[i] + settings_.weight * rk[i]);
    }
}

void AndersonMixer::coefficients() {
    const auto m = static_cast<std::size_t>(kept_);
    const std::size_t dim = m + 1;
    a_.assign(dim * dim, 0.0);
    b_.assign(dim, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        const std::vector<double>& rj = residual(static_cast<int>(j));
        for (std::size_t k = 0; k < m; ++k) {
            const std::vector<double>& rk = residual(static_cast<int>(k));
            double s = 0.0;
            for (std::size_t i = 0; i < rj.size(); ++i) s += rj[i] * rk[i] / scale_[i];
            a_[j * dim + k] = s;
        }
        a_[j * dim + m] = 1.0;
        a_[m * dim + j] = 1.0;
    }
    b_[m] = 1.0;
    for (std::size_t col = 0; col < dim; ++col) {
        std::size_t piv = col;
        for (std::size_t row = col + 1; row < dim; ++row) {
            if (std::abs(a_[row * dim + col]) > std::abs(a_[piv * dim + col])) piv = row;
        }
        if (std::abs(a_[piv * dim + col]) < smallest_pivot) {
            c_.assign(m, 0.0);
            c_[m - 1] = 1.0;
            return;
        }
        if (piv != col) {
            for (std::size_t k = 0; k < dim; ++k) std::swap(a_[col * dim + k], a_[piv * dim + k]);
            std::swap(b_[col], b_[piv]);
        }
        for (std::size_t row = col + 1; row < dim; ++row) {
            const double f = a_[row * dim + col] / a_[col * dim + col];
            for (std::size_t k = col; k < dim; ++k) a_[row * dim + k] -= f * a_[col * dim + k];
            b_[row] -= f * b_[col];
        }
    }
    // Back substitution; the last unknown (the multiplier) is not kept.
    c_.assign(dim, 0.0);
    for (std::size_t row = dim; row-- > 0;) {
        double s = b_[row];
        for (std::size_t k = row + 1; k < dim; ++k) s -= a_[row * dim + k] * c_[k];
        c_[row] = s / a_[row * dim + row];
    }
    c_.resize(m);
}

}  // namespace numerics
