// SPDX-License-Identifier: MIT
// The tests' pseudo-random generator, xorshift64*: small, seeded and the
// same on every host, so generated inputs are the same on every run.
// Relies on nothing but <cstdint>.
#pragma once

#include <cstdint>

namespace brstk_test {

class xorshift {
public:
    // `stream` keeps generators with the same seeds apart: each user keeps
    // the one its generated inputs were first made with.
    explicit xorshift(uint64_t seed, uint64_t stream = 1)
        : s_(seed * 0x9E3779B97F4A7C15ull + stream) {}
    uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    // Mostly random, often an edge value (0, all ones, the top bit alone).
    uint64_t value(unsigned bits) {
        const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        switch (below(6)) {
            case 0: return 0;
            case 1: return mask;
            case 2: return uint64_t{1} << (bits - 1);
            default: return (next() >> below(bits)) & mask;
        }
    }

private:
    uint64_t s_;
};

}  // namespace brstk_test
