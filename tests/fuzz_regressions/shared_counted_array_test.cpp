// Found by the round-trip fuzz target: a pointer to a counted array whose
// stream reference equals that of an earlier pointer with another target
// offset shares the earlier pointer's target without any check.  Below, `p`
// designates the second word of an 8-byte record (encoded_target_offset 4)
// and `v`, a pointer to an array of n = 50 u32s, carries the same reference:
// the decoder hands out a block of 36 bytes (20 on a 32-bit host) in which
// v[0..50) runs some 200 bytes past its end.  A decoded block is meant to be self-contained (a
// pointer that lands in another record's bytes must find room there for its own target); the same
// sharing also let the fuzz target build blocks that the encoder refuses with UNKNOWN_ERROR (partly
// overlapping extents).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

struct pair_of_words {
    uint32_t a;
    uint32_t b;
};
struct counted_root {
    uint8_t n;
    uint32_t *p;  // designates pair_of_words::b
    uint32_t *v;  // n elements
};

TEST(FuzzRegression, SharedReferenceToACountedArrayStaysInsideTheBlock) {
    grammar g;
    g.record({field(0, 4, ARRAY)});                                        // 1: array of u32
    g.record({BRSTK_FIELD(pair_of_words, a), BRSTK_FIELD(pair_of_words, b)});  // 2
    g.record({
        BRSTK_FIELD(counted_root, n).with(ELEMENT_COUNT),  // 4: counted_root, the root
        pointer(BRSTK_OFFSET(counted_root, p), 2).target(BRSTK_OFFSET(pair_of_words, b), 4),
        pointer(BRSTK_OFFSET(counted_root, v), 1),
    });

    // n = 50, p = v = 14 (the second word of the record at stream position 9).
    const uint8_t stream[] = {50, 14, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    const decoded_block d = decode_block(byte_order::little, g, 4, stream, sizeof stream);
    if (!d.ok()) return;  // refusing the stream is a fix

    const uint8_t *base = d.native.data();
    const auto *root = reinterpret_cast<const counted_root *>(base);
    ASSERT_EQ(root->n, 50);
    const auto *first = reinterpret_cast<const uint8_t *>(root->v);
    const auto *end = reinterpret_cast<const uint8_t *>(root->v + root->n);
    ASSERT_GE(first, base);
    EXPECT_LE(end, base + d.size()) << "v[0.." << unsigned{root->n} << ") ends " << (end - base)
                                    << " bytes into a " << d.size() << "-byte block";
}

}  // namespace
