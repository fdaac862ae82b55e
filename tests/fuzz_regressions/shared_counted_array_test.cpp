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

namespace {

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
    grammar_entry g[6] = {};
    g[0].flags = ARRAY | LAST;  // 1: array of u32
    g[0].size = 4;
    g[1].size = 4;  // 2: pair_of_words
    g[2].flags = LAST;
    g[2].size = 4;
    g[2].offset = offsetof(pair_of_words, b);
    g[3].flags = ELEMENT_COUNT;  // 4: counted_root
    g[3].size = 1;
    g[3].offset = offsetof(counted_root, n);
    g[4].flags = POINTER;
    g[4].size = sizeof(void *);
    g[4].offset = offsetof(counted_root, p);
    g[4].sub_index = 2;
    g[4].target_offset = offsetof(pair_of_words, b);
    g[4].encoded_target_offset = 4;
    g[5].flags = POINTER | LAST;
    g[5].size = sizeof(void *);
    g[5].offset = offsetof(counted_root, v);
    g[5].sub_index = 1;

    // n = 50, p = v = 14 (the second word of the record at stream position 9).
    const uint8_t stream[] = {50, 14, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    const size_result dry =
        brstk_decode_little_endian(4, 6, g, sizeof stream, stream, 0, nullptr, 0);
    if (dry.error != SUCCESS) return;  // refusing the stream is a fix
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result d =
        brstk_decode_little_endian(4, 6, g, sizeof stream, stream, dry.size, block.data(), 0);
    if (d.error != SUCCESS) return;

    const auto *base = reinterpret_cast<const uint8_t *>(block.data());
    const auto *root = reinterpret_cast<const counted_root *>(base);
    ASSERT_EQ(root->n, 50);
    const auto *first = reinterpret_cast<const uint8_t *>(root->v);
    const auto *end = reinterpret_cast<const uint8_t *>(root->v + root->n);
    ASSERT_GE(first, base);
    EXPECT_LE(end, base + d.size) << "v[0.." << unsigned{root->n} << ") ends " << (end - base)
                                  << " bytes into a " << d.size << "-byte block";
}

}  // namespace
