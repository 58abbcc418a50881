// Energies where the hartree and the rydberg meet.
//
// The atoms, the self-energy and the muffin tin work in hartree atomic units
// (e^2/a0 = 1); the radial solver of the phase shifts and the files of the
// cluster program in rydberg units (hbar^2/2m = 1, so that k^2 = E). An
// energy handed to the radial solver is a Rydberg value, made from hartree by
// the named function rydberg_from_hartree (or, where a value is in rydberg by
// its own definition, by the explicit constructor), so no conversion is done
// by hand. 1 hartree = 2 rydberg exactly: the conversions multiply by a power
// of two and never round.
#pragma once

namespace numerics {

// An energy (or a potential, or r times a potential) in rydberg; T is double
// or std::complex<double>.
template <class T>
class Rydberg {
public:
    constexpr Rydberg() = default;
    constexpr explicit Rydberg(T rydberg) : value_(rydberg) {}
    // The number of rydberg.
    constexpr T value() const { return value_; }

private:
    T value_{};
};

template <class T>
constexpr Rydberg<T> rydberg_from_hartree(T hartree) {
    return Rydberg<T>(2.0 * hartree);
}

template <class T>
constexpr T hartree_from(Rydberg<T> e) {
    return 0.5 * e.value();
}

}  // namespace numerics
