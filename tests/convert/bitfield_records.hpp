// SPDX-License-Identifier: MIT
// The records of the bitfield role tests, shared by the binary and the JSON
// writer's: a unit whose low bits select a union's variant, and a unit
// whose low bits count the array after it.
#pragma once

#include <cstdint>

namespace bitfield_test {

struct selected {
    uint32_t unit;  // kind in bits 0-1, the rest in bits 2-31
    union {
        uint16_t small;
        uint32_t wide;
    } u;
};

struct counted {
    uint32_t unit;  // n in bits 0-3, the rest in bits 4-31
    uint16_t a[3];
};

}  // namespace bitfield_test
