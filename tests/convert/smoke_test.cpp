// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brastelwick.h"

namespace {

// Aligning b to 4 leaves three padding bytes after a that no grammar entry covers, so 8 bytes in
// memory become 1 + 4 = 5 in the stream.
struct pair_record {
    uint8_t a;
    uint32_t b;
};

TEST(Smoke, EncodesAndDecodesAGappedRecord) {
    grammar_entry g[2] = {};
    g[0].offset = offsetof(pair_record, a);
    g[0].size = 1;
    g[1].offset = offsetof(pair_record, b);
    g[1].size = 4;
    g[1].flags = LAST;
    pair_record in{7, 0x01020304};
    uint8_t out[16] = {};
    size_result r = brstk_encode_big_endian(1, 2, g, sizeof in, &in, sizeof out, out, 0);
    ASSERT_EQ(r.error, SUCCESS);
    ASSERT_EQ(r.size, 5u);
    const uint8_t want[5] = {7, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(out, want, 5), 0);
    pair_record back;
    // The fill differs from both expected values, so a field the decoder left unwritten would read
    // 0xAA or 0xAAAAAAAA and fail the checks below.
    std::memset(&back, 0xAA, sizeof back);
    r = brstk_decode_big_endian(1, 2, g, 5, out, sizeof back, &back, 0);
    ASSERT_EQ(r.error, SUCCESS);
    EXPECT_EQ(back.a, 7);
    EXPECT_EQ(back.b, 0x01020304u);
}

}  // namespace
