/*
 * Sums a finite series in w = i / (2 rho), making each term from the previous one so that no
 * factorial is formed.
 */
#include "vizoz/angular/hank.hpp"

#include <stdexcept>

namespace vizoz {

std::complex<float> hank(std::complex<float> rho, int l, float xl) {
    if (l <= 0) return {1.0f, 0.0f};
    if (rho == std::complex<float>(0.0f, 0.0f))
        throw std::domain_error("hank: the argument rho is zero");
    const std::complex<float> w = std::complex<float>(0.0f, 1.0f) / (2.0f * rho);
    std::complex<float> term = xl * w;
    std::complex<float> sum = 1.0f + term;
    for (int s = 2; s <= l; ++s) {
        // For l = 2, xl = 6, s = 2 this is 2, turning 6w into 12w^2.
        const float c = xl / static_cast<float>(s) - static_cast<float>(s - 1);
        term = (term * w) * c;
        sum = sum + term;
    }
    return sum;
}

}  // namespace vizoz
