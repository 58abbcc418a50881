/*
 * Two integer recurrences are stepped together and XORed into one 32-bit word, from which the
 * uniform and normal numbers are made. A normal deviate usually costs one word: its top bits pick
 * a table interval and a sign, its low bits a place inside the interval. The remaining words go to
 * a slow path that draws more uniforms from the same stream. The number of words used per deviate
 * therefore varies, and adding or reordering a draw changes what follows.
 */
#include "pairband/random.hpp"

#include <array>
#include <cmath>

namespace pairband {

namespace {

constexpr float TWO_M24_ = 5.9604644775390625e-08f;  // 2^-24
constexpr float TWO_M28_ = 3.7252902984619141e-09f;  // 2^-28

// 16 times each entry of the lookup table of the normal generator. Entries
// 0..103 serve the byte lookup, 24..326 the 12-bit lookup; 327 is unused.
constexpr std::array<unsigned char, 328> TBL16_ = {
    0,  1,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  4,  9,  10, 10,
    10, 10, 10, 14, 14, 14, 18, 23, 0,  0,  0,  0,  0,  1,  1,  1,
    1,  1,  2,  2,  2,  2,  3,  3,  4,  5,  5,  5,  5,  5,  6,  6,
    6,  6,  6,  7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  9,  9,  9,
    9,  11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 15, 15,
    15, 16, 16, 16, 17, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22,
    22, 23, 24, 25, 26, 27, 28, 29, 5,  5,  5,  5,  5,  5,  5,  5,
    5,  5,  6,  6,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  8,  8,
    11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 15,
    15, 15, 15, 15, 15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16,
    17, 17, 17, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 20,
    20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 22, 22, 24,
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25,
    25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27,
    27, 27, 28, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
    30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31,
    32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 33, 33, 33, 33,
    33, 33, 33, 33, 33, 33, 34, 34, 34, 34, 34, 34, 34, 34, 34, 35,
    35, 35, 35, 35, 35, 35, 35, 36, 36, 36, 36, 36, 36, 36, 37, 37,
    37, 37, 37, 37, 38, 38, 38, 38, 38, 39, 39, 39, 39, 40, 40, 40,
    41, 41, 41, 42, 42, 43, 43, 0};

// Every entry is a multiple of 1/16, so the division is exact.
inline float tbl(std::uint32_t j) { return static_cast<float>(TBL16_[j]) / 16.0f; }

// Wedge correction of the slow path, index 1..45 (entry 0 unused).
constexpr std::array<float, 46> WEDGE_ = {
    0.0f,        0.98894304f, 0.98894304f, 0.97915155f, 0.9595685f,   0.949777f,
    0.93019396f, 0.9008194f,  0.8812364f,  0.85186183f, 0.8224873f,   0.78332126f,
    0.75394666f, 0.7147806f,  0.67561454f, 0.6364485f,  0.5972824f,   0.56790787f,
    0.52874184f, 0.48957574f, 0.4504097f,  0.42103517f, 0.38186908f,  0.35249454f,
    0.32312f,    0.29374546f, 0.26437092f, 0.23499638f, 0.21541333f,  0.18603879f,
    0.16645575f, 0.1468727f,  0.12728965f, 0.11749816f, 0.09791511f,  0.08812362f,
    0.078332126f, 0.06854057f, 0.058749095f, 0.04895758f, 0.039166063f, 0.029374547f,
    0.029374547f, 0.019583032f, 0.019583032f, 0.019583032f};

// Thresholds of the slow path on the combined word read as signed.
constexpr std::int32_t I1_ = -71085056;  // 0xFBC35400
constexpr std::int32_t I2_ = -25595858;  // 0xFE79702E

// A field of 24 bits as a real, 0 replaced by 0.5 so that no value is 0.
inline float field_value(std::uint32_t bits) {
    float f = static_cast<float>(bits);
    return f == 0.0f ? 0.5f : f;
}

}  // namespace

// 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and a zero field gives 2^-25.
float uniform_from_word(std::uint32_t word) { return field_value(word >> 8) * TWO_M24_; }

// Bit 31 is the sign and bits 7 to 30 the magnitude; the low 7 bits are dropped.
float signed_uniform_from_word(std::uint32_t word) {
    const std::uint32_t magnitude = (word >> 7) & 0xFFFFFFu;
    const int sign_bit = static_cast<int>(word >> 31);
    return field_value(magnitude) * (static_cast<float>(1 - 2 * sign_bit) * TWO_M24_);
}

// The order of the shifts and the multiplication by 69069 fix the sequence; both states change on
// each call, whichever conversion uses the word.
std::uint32_t RandomStream::advance() {
    srgn_ ^= srgn_ >> 15;
    srgn_ ^= srgn_ << 17;
    mcgn_ *= 69069u;
    return srgn_ ^ mcgn_;
}

float RandomStream::uni() { return uniform_from_word(advance()); }

float RandomStream::vni() { return signed_uniform_from_word(advance()); }

// The first seed goes to the multiplicative generator, the second to the shift register. Zero maps
// to itself in both recurrences, so a generator seeded with 0 adds nothing to the combined word.
void RandomStream::norrin(std::int32_t a, std::int32_t b) {
    mcgn_ = static_cast<std::uint32_t>(a);
    srgn_ = static_cast<std::uint32_t>(b);
}

void RandomStream::norrut(std::int32_t& a, std::int32_t& b) const {
    a = static_cast<std::int32_t>(mcgn_);
    b = static_cast<std::int32_t>(srgn_);
}

float RandomStream::norran() {
    const std::uint32_t word = advance();
    // Top bytes 0 to 103 give positive values and 104 to 207 the mirrored negative ones, together
    // 208 of 256 words. The low 24 bits times 2^-28 stay below 1/16, one table step; 0x800000 adds
    // 1/32.
    std::uint32_t j = word >> 24;
    if (j <= 103) return tbl(j) + field_value(word & 0xFFFFFFu) * TWO_M28_;
    if (j <= 207) return -(tbl(j - 104) + field_value(word & 0xFFFFFFu) * TWO_M28_);
    // The top byte is now at least 208, so j starts at 3328: 3328 - 3304 = 24 and 3631 - 3607 = 24
    // both reach the first 12-bit entry, and 3630 and 3933 reach entry 326.
    j = word >> 20;
    const float f = field_value((word & 0xFFFFFu) * 16u);
    if (j <= 3630) return tbl(j - 3304) + f * TWO_M28_;
    if (j <= 3933) return -(tbl(j - 3607) + f * TWO_M28_);
    return rnorth(static_cast<std::int32_t>(word));
}

float RandomStream::rnorth(std::int32_t word) {
    // Words arriving from norran have the top bit set, so the signed comparison orders them as the
    // unsigned one would.
    if (word <= I1_) {
        // Correction part: a coarse value from two uniforms, smoothed by a third and fourth.
        const float u1 = uni();
        const float u2 = uni();
        const int t = static_cast<int>(7.0f * (u1 + u2) + 37.0f * std::fabs(u1 - u2));
        // Each uniform has its own statement because C++ leaves the order of operands open, and
        // swapping these two would flip the sign. With u1 = 0.5, u2 = 0.25 and d = -0.5, t = 14
        // and the result is -0.90625.
        const float u3 = uni();
        const float u4 = uni();
        const float d = u3 - u4;
        return 0.0625f * (std::copysign(static_cast<float>(std::abs(t)), d) + d);
    }
    if (word <= I2_) {
        // Wedges between the tables and the density, by rejection.
        for (;;) {
            const float x = 2.75f * vni();
            const float ax = std::fabs(x);
            // j numbers the intervals of width 1/16 from 1; since 16 * 2.75 = 44, it stays inside
            // the wedge table. For |x| = 1, j = 17.
            const int j = static_cast<int>(16.0f * ax + 1.0f);
            const float s = j <= 14 ? static_cast<float>(2 * j - 1) * 0.001497466f
                                    : static_cast<float>(89 - 2 * j) * 0.000698817f;
            const float u = uni();
            const float w = 79.78846f * ((std::exp(-(x * (0.5f * x))) - WEDGE_[j]) -
                                         (static_cast<float>(j) - 16.0f * ax) * s);
            // u is above 0, so a negative w is a rejection and x is drawn afresh.
            if (u <= w) return x;
        }
    }
    // Tail beyond 2.75, by rejection.
    for (;;) {
        float v = vni();
        while (v == 0.0f) v = vni();
        // 7.5625 is 2.75^2 and |v| is below 1, so w lies beyond 2.75. For |v| = 0.5, w is about
        // 2.99 and is accepted when u is at most about 0.92.
        const float w = std::sqrt(7.5625f - 2.0f * std::log(std::fabs(v)));
        const float u = uni();
        if (u * w <= 2.75f) return std::copysign(w, v);
    }
}

}  // namespace pairband
