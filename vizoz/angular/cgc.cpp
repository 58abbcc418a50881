#include "vizoz/angular/cgc.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vizoz {

namespace {

// Non-negative integer of any size, 32-bit limbs, least significant first.
struct Natural {
    std::vector<std::uint32_t> limb;

    bool is_zero() const { return limb.empty(); }

    void set(std::uint32_t v) {
        limb.clear();
        if (v != 0) limb.push_back(v);
    }

    void mul(std::uint32_t f) {
        if (f == 0) {
            limb.clear();
            return;
        }
        std::uint64_t carry = 0;
        for (std::uint32_t& d : limb) {
            const std::uint64_t p = static_cast<std::uint64_t>(d) * f + carry;
            d = static_cast<std::uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0) limb.push_back(static_cast<std::uint32_t>(carry));
    }

    // Multiplies by a non-negative factor that may not fit 32 bits:
    // x*(hi*2^32 + lo) = x*lo + (x*hi)*2^32.
    void mul_wide(std::uint64_t f) {
        if (f <= 0xFFFFFFFFu) {
            mul(static_cast<std::uint32_t>(f));
            return;
        }
        Natural high = *this;
        high.mul(static_cast<std::uint32_t>(f >> 32));
        if (!high.is_zero()) high.limb.insert(high.limb.begin(), 0u);
        mul(static_cast<std::uint32_t>(f & 0xFFFFFFFFu));
        add(high);
    }

    // Compares magnitudes: -1, 0, 1.
    static int compare(const Natural& a, const Natural& b) {
        if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
        for (std::size_t i = a.limb.size(); i-- > 0;) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
        }
        return 0;
    }

    void add(const Natural& b) {
        if (limb.size() < b.limb.size()) limb.resize(b.limb.size(), 0u);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < limb.size(); ++i) {
            const std::uint64_t s = static_cast<std::uint64_t>(limb[i]) +
                                    (i < b.limb.size() ? b.limb[i] : 0u) + carry;
            limb[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
        if (carry != 0) limb.push_back(static_cast<std::uint32_t>(carry));
    }

    // this = this - b, requires this >= b.
    void sub(const Natural& b) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limb.size(); ++i) {
            std::int64_t d = static_cast<std::int64_t>(limb[i]) -
                             (i < b.limb.size() ? static_cast<std::int64_t>(b.limb[i]) : 0) - borrow;
            borrow = d < 0 ? 1 : 0;
            if (d < 0) d += (static_cast<std::int64_t>(1) << 32);
            limb[i] = static_cast<std::uint32_t>(d);
        }
        trim();
    }

    // this = b - this, requires b >= this.
    void sub_from(const Natural& b) {
        Natural t = b;
        t.sub(*this);
        limb.swap(t.limb);
    }

    void trim() {
        while (!limb.empty() && limb.back() == 0u) limb.pop_back();
    }
};

// A positive real as mantissa * 2^exponent, kept normalised so that products
// of many factorials neither overflow nor underflow.
struct Scaled {
    double mant = 1.0;
    int exp2 = 0;

    void normalise() {
        int e = 0;
        mant = std::frexp(mant, &e);
        exp2 += e;
    }
    void times(const Scaled& o) {
        mant *= o.mant;
        exp2 += o.exp2;
        normalise();
    }
    void over(const Scaled& o) {
        mant /= o.mant;
        exp2 -= o.exp2;
        normalise();
    }
    double value() const { return std::ldexp(mant, exp2); }
};

// The magnitude of a non-zero Natural, with a relative error below 3e-16.
Scaled to_scaled(const Natural& a) {
    const std::size_t n = a.limb.size();
    double v = 0.0;
    const std::size_t take = std::min<std::size_t>(n, 3);
    for (std::size_t i = 0; i < take; ++i) v = v * 4294967296.0 + a.limb[n - 1 - i];
    Scaled s{v, static_cast<int>(32 * (n - take))};
    s.normalise();
    return s;
}

// n! as a Scaled number, from exact products; the table grows on demand and
// is kept for the rest of the run.
const Scaled& factorial(int n) {
    static std::vector<Scaled> table;
    static Natural last;  // (table.size()-1)!
    if (table.empty()) {
        last.set(1);
        table.push_back(Scaled{});
    }
    while (static_cast<int>(table.size()) <= n) {
        last.mul(static_cast<std::uint32_t>(table.size()));
        table.push_back(to_scaled(last));
    }
    return table[static_cast<std::size_t>(n)];
}

}  // namespace

double cgc_double(int j1, int j2, int j, int m1, int m2) {
    const int m = m1 + m2;
    const std::array<int, 5> num = {j + j1 - j2, j - j1 + j2, j1 + j2 - j, j + m, j - m};
    const std::array<int, 5> den = {j1 + j2 + j + 1, j1 - m1, j1 + m1, j2 - m2, j2 + m2};
    const int kmin = std::max(0, j2 + m - j1);
    const int kmax = std::min(j - j1 + j2, j + m);
    for (int v : num)
        if (v < 0) return 0.0;
    for (int v : den)
        if (v < 0) return 0.0;
    if (kmin > kmax) return 0.0;

    // Racah's sum, term k:
    //   T_k = (-1)^(k+j2+m2) (j+j2+m1-k)! (j1-m1+k)! /
    //         [k! (j-j1+j2-k)! (j+m-k)! (j1-j2-m+k)!],
    // with T_k / T_(k-1) = -A_k / B_k,
    //   A_k = (j1-m1+k)(j-j1+j2-k+1)(j+m-k+1), B_k = (j1-j2-m+k) k (j+j2+m1-k+1).
    // Sum / T_kmin = (1 / prod B) * V with the integer
    //   V = sum_k prod_(i<=k) (-A_i) prod_(i>k) B_i,
    // built exactly by V <- V*B_t + P_t, P_t = prod_(i<=t) (-A_i).
    Natural v;       // |V|
    bool v_neg = false;
    Natural p;       // |P_t|
    Natural bprod;   // prod B
    v.set(1);
    p.set(1);
    bprod.set(1);
    for (int k = kmin + 1; k <= kmax; ++k) {
        const std::uint64_t a = static_cast<std::uint64_t>(j1 - m1 + k) *
                                static_cast<std::uint64_t>(j - j1 + j2 - k + 1) *
                                static_cast<std::uint64_t>(j + m - k + 1);
        const std::uint64_t b = static_cast<std::uint64_t>(j1 - j2 - m + k) *
                                static_cast<std::uint64_t>(k) *
                                static_cast<std::uint64_t>(j + j2 + m1 - k + 1);
        v.mul_wide(b);
        bprod.mul_wide(b);
        p.mul_wide(a);
        const bool p_neg = ((k - kmin) % 2) != 0;
        if (p_neg == v_neg) {
            v.add(p);
        } else if (Natural::compare(v, p) >= 0) {
            v.sub(p);
        } else {
            v.sub_from(p);
            v_neg = p_neg;
        }
        if (v.is_zero()) v_neg = false;
    }
    if (v.is_zero()) return 0.0;

    // Square-root prefactor, (2j+1) prod num! / prod den!.
    Scaled pre{static_cast<double>(2 * j + 1), 0};
    pre.normalise();
    for (int x : num) pre.times(factorial(x));
    for (int x : den) pre.over(factorial(x));
    if (pre.exp2 % 2 != 0) {
        pre.mant *= 2.0;
        pre.exp2 -= 1;
    }
    Scaled result{std::sqrt(pre.mant), pre.exp2 / 2};
    result.normalise();

    // First term T_kmin, then V / prod B.
    result.times(factorial(j + j2 + m1 - kmin));
    result.times(factorial(j1 - m1 + kmin));
    result.over(factorial(kmin));
    result.over(factorial(j - j1 + j2 - kmin));
    result.over(factorial(j + m - kmin));
    result.over(factorial(j1 - j2 - m + kmin));
    result.times(to_scaled(v));
    result.over(to_scaled(bprod));

    bool negative = v_neg;
    if ((kmin + j2 + m2) % 2 != 0) negative = !negative;
    const double mag = result.value();
    return negative ? -mag : mag;
}

float cgc(int j1, int j2, int j, int m1, int m2) {
    return static_cast<float>(cgc_double(j1, j2, j, m1, m2));
}

double c3j_double(int j1, int j2, int j3, int m1, int m2, int m3) {
    if (m1 + m2 + m3 != 0) return 0.0;
    const double c = cgc_double(j1, j2, j3, m1, m2);
    if (c == 0.0) return 0.0;
    const int e = j1 - j2 - m3;
    const double sign = (e % 2 == 0) ? 1.0 : -1.0;
    return c * sign / std::sqrt(2.0 * j3 + 1.0);
}

float c3j(int j1, int j2, int j3, int m1, int m2, int m3) {
    return static_cast<float>(c3j_double(j1, j2, j3, m1, m2, m3));
}

}  // namespace vizoz
