// Found by the round-trip fuzz target: a stream reference that lands on a
// POINTER field inside another target's encoded copy is redirected onto
// that record's native pointer slot, so the decoded block holds a
// `word *` whose u32 overlays the low half of a native address.  Encoding
// the block again writes that address into the stream (in the word's own,
// unreferenced copy): the stream then depends on where the block lies, and
// a heap address leaks into the data.  The decoder lets a record land only
// where a record of its type has room; for strings it already refuses
// places other than plain scalar fields, since the bytes of pointers depend
// on where the block lies.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

struct word {
    uint32_t v;
};
struct linked {
    uint32_t x;
    linked *q;
    uint32_t y;
};
struct holder {
    linked *p;
    word *w;
};

using namespace brstk_test;

// 1 word, 2 linked, 5 holder (the root).
grammar overlay_grammar() {
    grammar g;
    g.record({field(0, 4)});
    g.record({
        BRSTK_FIELD(linked, x),
        pointer(BRSTK_OFFSET(linked, q), 2, NULLABLE),
        BRSTK_FIELD(linked, y),
    });
    g.record({
        pointer(BRSTK_OFFSET(holder, p), 2),
        pointer(BRSTK_OFFSET(holder, w), 1),
    });
    return g;
}

// holder{p -> linked at 8, w -> 12}: w designates the stream bytes of
// linked.q, which points back at linked itself.
const uint8_t kStream[] = {9, 0, 0, 0, 13, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0};

// Decodes kStream into a block `shift` words into its buffer and encodes
// the block again; an empty result when decoding refuses the stream.
std::vector<uint8_t> decode_and_encode(const grammar &og, size_t shift, bool *refused) {
    const size_result dry =
        brstk_decode_little_endian(5, og.count(), og.data(), sizeof kStream, kStream, 0, nullptr, 0);
    if (dry.error != SUCCESS) {
        *refused = true;
        return {};
    }
    std::vector<uint64_t> buffer(dry.size / 8 + 1 + shift);
    uint64_t *block = buffer.data() + shift;
    const size_result d =
        brstk_decode_little_endian(5, og.count(), og.data(), sizeof kStream, kStream, dry.size, block, 0);
    if (d.error != SUCCESS) {
        *refused = true;
        return {};
    }
    std::vector<uint8_t> stream(256);
    const size_result e = brstk_encode_little_endian(
        5, og.count(), og.data(), d.size, block, static_cast<uint32_t>(stream.size()), stream.data(), 0);
    EXPECT_EQ(e.error, SUCCESS) << brstk_get_error(e.error);
    stream.resize(e.size);
    return stream;
}

TEST(FuzzRegression, DecodedBlockEncodesAloneWhereverItLies) {
    const grammar og = overlay_grammar();
    bool refused = false;
    const std::vector<uint8_t> first = decode_and_encode(og, 0, &refused);
    if (refused) return;  // refusing the overlay is a fix
    const std::vector<uint8_t> second = decode_and_encode(og, 3, &refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(first, second) << "re-encoding a decoded block wrote bytes of a native address";
}

}  // namespace
