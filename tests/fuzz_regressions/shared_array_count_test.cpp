// Found by the decode fuzz target (its self-containment check), after the
// shared counted array with another target offset was closed: two pointers
// to one counted array with the same reference and the same target offset,
// but different element counts.  The first (n = 1) places a one-element
// array; the second (n = 200) shares it as a plain duplicate, and the block
// then holds a pointer whose 200 elements run far past its end.  The same
// sharing on the encoding side writes only the first pointer's elements.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brastelwick.h"

namespace {

struct counted {
    uint8_t n;
    uint32_t *a;  // n elements
    counted *next;
};

TEST(FuzzRegression, SharedCountedArrayHasRoomForEveryCount) {
    grammar_entry g[4] = {};
    g[0].flags = ARRAY | LAST;  // 1: array of u32
    g[0].size = 4;
    g[1].flags = ELEMENT_COUNT;  // 2: counted
    g[1].size = 1;
    g[1].offset = offsetof(counted, n);
    g[2].flags = POINTER;
    g[2].size = sizeof(void *);
    g[2].offset = offsetof(counted, a);
    g[2].sub_index = 1;
    g[3].flags = POINTER | NULLABLE | LAST;
    g[3].size = sizeof(void *);
    g[3].offset = offsetof(counted, next);
    g[3].sub_index = 2;

    // Root {n 1, a -> 19, next -> 10}; the record at 9 {n 200, a -> 19,
    // next null}; the one-element array at 18.
    const uint8_t stream[] = {1, 19, 0, 0, 0, 10, 0, 0, 0, 200, 19,
                              0, 0,  0, 0, 0, 0,  0, 7, 0, 0,   0};
    const size_result dry =
        brstk_decode_little_endian(2, 4, g, sizeof stream, stream, 0, nullptr, 0);
    if (dry.error != SUCCESS) return;  // refusing the stream is a fix
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result d =
        brstk_decode_little_endian(2, 4, g, sizeof stream, stream, dry.size, block.data(), 0);
    if (d.error != SUCCESS) return;

    const auto *base = reinterpret_cast<const uint8_t *>(block.data());
    const auto *root = reinterpret_cast<const counted *>(base);
    ASSERT_NE(root->next, nullptr);
    const counted *second = root->next;
    ASSERT_EQ(second->n, 200);
    const auto *end = reinterpret_cast<const uint8_t *>(second->a + second->n);
    EXPECT_LE(end, base + d.size) << "a[0..200) ends " << (end - base) << " bytes into a " << d.size
                                  << "-byte block";
}

}  // namespace
