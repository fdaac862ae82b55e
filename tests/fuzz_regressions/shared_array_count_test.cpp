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
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

struct counted {
    uint8_t n;
    uint32_t *a;  // n elements
    counted *next;
};

TEST(FuzzRegression, SharedCountedArrayHasRoomForEveryCount) {
    grammar g;
    g.record({field(0, 4, ARRAY)});  // 1: array of u32
    g.record({
        BRSTK_FIELD(counted, n).with(ELEMENT_COUNT),  // 2: counted, the root
        pointer(BRSTK_OFFSET(counted, a), 1),
        pointer(BRSTK_OFFSET(counted, next), 2, NULLABLE),
    });

    // Root {n 1, a -> 19, next -> 10}; the record at 9 {n 200, a -> 19,
    // next null}; the one-element array at 18.
    const uint8_t stream[] = {1, 19, 0, 0, 0, 10, 0, 0, 0, 200, 19,
                              0, 0,  0, 0, 0, 0,  0, 7, 0, 0,   0};
    const decoded_block d = decode_block(byte_order::little, g, 2, stream, sizeof stream);
    if (!d.ok()) return;  // refusing the stream is a fix

    const uint8_t *base = d.native.data();
    const auto *root = reinterpret_cast<const counted *>(base);
    ASSERT_NE(root->next, nullptr);
    const counted *second = root->next;
    ASSERT_EQ(second->n, 200);
    const auto *end = reinterpret_cast<const uint8_t *>(second->a + second->n);
    EXPECT_LE(end, base + d.size()) << "a[0..200) ends " << (end - base) << " bytes into a "
                                    << d.size() << "-byte block";
}

}  // namespace
