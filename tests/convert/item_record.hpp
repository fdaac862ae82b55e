// SPDX-License-Identifier: MIT
// The small record the array and length tests run in ARRAY and REPEATED
// entries: natively 8 bytes (3 of them trailing padding), encoded 5, so a
// run whose element stride were taken from the stream would show.  Relies
// on support/grammar_builder.hpp.
#pragma once

#include <cstdint>

#include "support/grammar_builder.hpp"

namespace convert_test {

struct item {
    uint32_t a;
    uint8_t b;
};
static_assert(sizeof(item) == 8);

// Appends the record; returns its index.
inline uint32_t item_grammar(brstk_test::grammar &g) {
    return g.record({BRSTK_FIELD(item, a), BRSTK_FIELD(item, b)});
}

}  // namespace convert_test
