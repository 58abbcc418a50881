// Fixed-seed random stream: a combined 32-bit generator (multiplicative
// congruential XOR shift register) giving uniform numbers, and a fast
// table-driven generator of standard normal numbers on top of it.
//
// The stream starts from the seeds 12345 and 1073 and is advanced only by
// norran, uni and vni, so every run with the same input draws the same
// numbers. One object lives for the whole run and carries its state from one
// parameter set, and one partial, to the next.
#pragma once

#include <cstdint>

namespace pairband {

class RandomStream {
public:
    static constexpr std::uint32_t MCGN_START_ = 12345;
    static constexpr std::uint32_t SRGN_START_ = 1073;

    // One standard normal deviate.
    float norran();
    // Uniform on (0, 1); never 0, never 1.
    float uni();
    // Uniform on (-1, 1); never 0.
    float vni();
    // Sets and reads the two seeds (bit patterns as signed integers).
    void norrin(std::int32_t a, std::int32_t b);
    void norrut(std::int32_t& a, std::int32_t& b) const;

    // Slow path of norran for the part of the normal density outside the
    // tables; `word` is the combined word of the current norran call.
    float rnorth(std::int32_t word);

    // Advances both generators and returns the combined word.
    std::uint32_t advance();

private:
    std::uint32_t mcgn_ = MCGN_START_;
    std::uint32_t srgn_ = SRGN_START_;
};

// Conversions of one combined word, exposed for tests.
float uniform_from_word(std::uint32_t word);         // the value uni returns
float signed_uniform_from_word(std::uint32_t word);  // the value vni returns

}  // namespace pairband
