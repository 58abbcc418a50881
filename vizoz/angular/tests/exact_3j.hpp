// Reference Clebsch-Gordan coefficients and 3j symbols for the tests, from
// exact integer arithmetic: every term of Racah's sum is written as a
// product of prime powers, the terms are brought to their common factor and
// added as big integers, and the square of the coefficient is then an exact
// ratio of two big integers. Only the final ratio and square root are taken
// in double, so the reference is good to a few units of 1e-16.
//
// Kept deliberately independent of the library code: decimal limbs,
// prime-factorised terms, no recurrence between terms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace exact {

// Non-negative integer in base 10^9, least significant limb first.
struct Big {
    static constexpr std::uint32_t base = 1000000000u;
    std::vector<std::uint32_t> d;  // empty is zero

    static Big of(std::uint32_t v) {
        Big b;
        while (v != 0) {
            b.d.push_back(v % base);
            v /= base;
        }
        return b;
    }
    bool zero() const { return d.empty(); }
    void times(std::uint32_t f) {
        std::uint64_t carry = 0;
        for (auto& x : d) {
            const std::uint64_t p = static_cast<std::uint64_t>(x) * f + carry;
            x = static_cast<std::uint32_t>(p % base);
            carry = p / base;
        }
        while (carry != 0) {
            d.push_back(static_cast<std::uint32_t>(carry % base));
            carry /= base;
        }
        if (f == 0) d.clear();
    }
    Big times(const Big& o) const {
        Big r;
        if (zero() || o.zero()) return r;
        std::vector<std::uint64_t> acc(d.size() + o.d.size() + 1, 0);
        for (std::size_t i = 0; i < d.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < o.d.size(); ++j) {
                const std::uint64_t cur = acc[i + j] + static_cast<std::uint64_t>(d[i]) * o.d[j] + carry;
                acc[i + j] = cur % base;
                carry = cur / base;
            }
            std::size_t k = i + o.d.size();
            while (carry != 0) {
                const std::uint64_t cur = acc[k] + carry;
                acc[k] = cur % base;
                carry = cur / base;
                ++k;
            }
        }
        for (auto v : acc) r.d.push_back(static_cast<std::uint32_t>(v));
        while (!r.d.empty() && r.d.back() == 0) r.d.pop_back();
        return r;
    }
    static int cmp(const Big& a, const Big& b) {
        if (a.d.size() != b.d.size()) return a.d.size() < b.d.size() ? -1 : 1;
        for (std::size_t i = a.d.size(); i-- > 0;)
            if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
        return 0;
    }
    static Big add(const Big& a, const Big& b) {
        Big r;
        std::uint32_t carry = 0;
        for (std::size_t i = 0; i < std::max(a.d.size(), b.d.size()) || carry; ++i) {
            std::uint32_t s = carry + (i < a.d.size() ? a.d[i] : 0) + (i < b.d.size() ? b.d[i] : 0);
            carry = s >= base ? 1 : 0;
            r.d.push_back(s - carry * base);
        }
        return r;
    }
    // a - b with a >= b
    static Big sub(const Big& a, const Big& b) {
        Big r;
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < a.d.size(); ++i) {
            std::int64_t s = static_cast<std::int64_t>(a.d[i]) - borrow - (i < b.d.size() ? b.d[i] : 0);
            borrow = s < 0 ? 1 : 0;
            r.d.push_back(static_cast<std::uint32_t>(s + borrow * base));
        }
        while (!r.d.empty() && r.d.back() == 0) r.d.pop_back();
        return r;
    }
    // log10 of the value split as mantissa (from the top three limbs) and a
    // power of ten.
    void split(double& mant, int& pow10) const {
        mant = 0.0;
        const std::size_t n = d.size();
        const std::size_t take = std::min<std::size_t>(n, 3);
        for (std::size_t i = 0; i < take; ++i) mant = mant * base + d[n - 1 - i];
        pow10 = static_cast<int>(9 * (n - take));
    }
};

// Multiplies b by p^e (e >= 0), gathering factors into words below 2^32.
inline void times_power(Big& b, int p, int e) {
    std::uint64_t f = 1;
    for (int q = 0; q < e; ++q) {
        if (f * static_cast<std::uint64_t>(p) > 0xFFFFFFFFull) {
            b.times(static_cast<std::uint32_t>(f));
            f = 1;
        }
        f *= static_cast<std::uint64_t>(p);
    }
    if (f != 1) b.times(static_cast<std::uint32_t>(f));
}

struct Signed {
    Big mag;
    bool neg = false;
    void add(const Big& b, bool bneg) {
        if (b.zero()) return;
        if (mag.zero() || neg == bneg) {
            mag = Big::add(mag, b);
            neg = bneg;
        } else if (Big::cmp(mag, b) >= 0) {
            mag = Big::sub(mag, b);
        } else {
            mag = Big::sub(b, mag);
            neg = bneg;
        }
        if (mag.zero()) neg = false;
    }
};

inline const std::vector<int>& primes() {
    static const std::vector<int> p = [] {
        std::vector<int> v;
        for (int n = 2; n < 400; ++n) {
            bool is = true;
            for (int q : v)
                if (n % q == 0) is = false;
            if (is) v.push_back(n);
        }
        return v;
    }();
    return p;
}

// Exponent of prime p in n!.
inline int fact_exp_direct(int n, int p) {
    int e = 0;
    for (long q = p; q <= n; q *= p) e += static_cast<int>(n / q);
    return e;
}

// Exponents of every prime below 400 (in the order of primes()) in n!, for
// n < 400: one row per n.
inline const int* fact_row(int n) {
    static const std::vector<int> table = [] {
        const auto& p = primes();
        std::vector<int> t(400 * p.size());
        for (int k = 0; k < 400; ++k)
            for (std::size_t i = 0; i < p.size(); ++i) t[static_cast<std::size_t>(k) * p.size() + i] = fact_exp_direct(k, p[i]);
        return t;
    }();
    if (n < 0 || n >= 400) std::abort();  // far outside what the tests ask
    return table.data() + static_cast<std::size_t>(n) * primes().size();
}

// <j1 m1 j2 m2 | j m1+m2> in double, from exact arithmetic; exactly 0 when
// the exact value is 0.
inline double cgc(int j1, int j2, int j, int m1, int m2) {
    const int m = m1 + m2;
    const int num[5] = {j + j1 - j2, j - j1 + j2, j1 + j2 - j, j + m, j - m};
    const int den[5] = {j1 + j2 + j + 1, j1 - m1, j1 + m1, j2 - m2, j2 + m2};
    for (int v : num)
        if (v < 0) return 0.0;
    for (int v : den)
        if (v < 0) return 0.0;
    const int kmin = std::max(0, j2 + m - j1);
    const int kmax = std::min(j - j1 + j2, j + m);
    if (kmin > kmax) return 0.0;
    // Only primes up to the largest factorial argument can occur.
    const auto& all = primes();
    const std::vector<int> P(all.begin(),
                             std::upper_bound(all.begin(), all.end(), j1 + j2 + j + 1));
    const std::size_t np = P.size();
    // Exponents of every term.
    std::vector<std::vector<int>> e(static_cast<std::size_t>(kmax - kmin + 1), std::vector<int>(np));
    std::vector<int> emin(np, 1 << 30);
    for (int k = kmin; k <= kmax; ++k) {
        auto& ek = e[static_cast<std::size_t>(k - kmin)];
        const int* a = fact_row(j + j2 + m1 - k);
        const int* b = fact_row(j1 - m1 + k);
        const int* c = fact_row(k);
        const int* d = fact_row(j - j1 + j2 - k);
        const int* f = fact_row(j + m - k);
        const int* g = fact_row(j1 - j2 - m + k);
        for (std::size_t i = 0; i < np; ++i) {
            ek[i] = a[i] + b[i] - c[i] - d[i] - f[i] - g[i];
            emin[i] = std::min(emin[i], ek[i]);
        }
    }
    Signed s;
    for (int k = kmin; k <= kmax; ++k) {
        Big t = Big::of(1);
        const auto& ek = e[static_cast<std::size_t>(k - kmin)];
        for (std::size_t i = 0; i < np; ++i) times_power(t, P[i], ek[i] - emin[i]);
        s.add(t, ((k + j2 + m2) % 2 + 2) % 2 == 1);
    }
    if (s.mag.zero()) return 0.0;
    // C^2 = (2j+1) prod num! / prod den! * prod p^(2 emin) * S^2.
    Big top = s.mag.times(s.mag);
    top.times(static_cast<std::uint32_t>(2 * j + 1));
    Big bottom = Big::of(1);
    for (std::size_t i = 0; i < np; ++i) {
        const int p = P[i];
        int E = 2 * emin[i];
        for (int v : num) E += fact_row(v)[i];
        for (int v : den) E -= fact_row(v)[i];
        times_power(E > 0 ? top : bottom, p, std::abs(E));
    }
    double mt = 0, mb = 0;
    int et = 0, eb = 0;
    top.split(mt, et);
    bottom.split(mb, eb);
    const int de = et - eb;  // ratio = mt/mb * 10^de; take the root of each part
    double root = std::sqrt(mt / mb);
    if (de % 2 != 0) root *= std::sqrt(10.0) * std::pow(10.0, (de - 1) / 2);
    else root *= std::pow(10.0, de / 2);
    return s.neg ? -root : root;
}

inline double c3j(int j1, int j2, int j3, int m1, int m2, int m3) {
    if (m1 + m2 + m3 != 0) return 0.0;
    const double c = cgc(j1, j2, j3, m1, m2);
    const int e = j1 - j2 - m3;
    return ((e % 2 == 0) ? c : -c) / std::sqrt(2.0 * j3 + 1.0);
}

}  // namespace exact
