// SPDX-License-Identifier: MIT
// A decoded block is self-contained: a string that an interior pointer puts
// inside a record must sit in a character field of that record and end
// there.  Pointer bytes depend on where the block lies, so a string landing
// on a pointer field is refused whatever the buffer's address.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

struct named {
    uint32_t a;
    char name[8];
};
struct linked {
    uint32_t a;
    linked *next;
};
struct root_named {
    named *r;
    const char *s;
};
struct root_linked {
    linked *r;
    const char *s;
};

using brstk_test::field;
using brstk_test::nested;

using codec = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t, const void *,
                              uint32_t, void *, uint32_t);
struct order {
    const char *name;
    codec encode;
    codec decode;
    bool big;
};
const order orders[] = {
    {"big", brstk_encode_big_endian, brstk_decode_big_endian, true},
    {"little", brstk_encode_little_endian, brstk_decode_little_endian, false},
};

void put32(std::vector<uint8_t> &out, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

TEST(SelfContained, StringInACharacterFieldReadsBack) {
    const grammar_entry g[] = {
        nested(offsetof(root_named, r), sizeof(void *), 3, POINTER),
        field(offsetof(root_named, s), sizeof(void *), STRING | LAST),
        field(offsetof(named, a), 4, 0),
        field(offsetof(named, name), 8, ZERO_TERMINATED | LAST),
    };
    named n{7, "abc"};
    root_named in{&n, n.name};
    for (const order &o : orders) {
        SCOPED_TRACE(o.name);
        uint8_t stream[64];
        const size_result e = o.encode(1, 4, g, sizeof in, &in, sizeof stream, stream, 0);
        ASSERT_EQ(e.error, SUCCESS);
        alignas(8) uint8_t block[128];
        const size_result d = o.decode(1, 4, g, e.size, stream, sizeof block, block, 0);
        ASSERT_EQ(d.error, SUCCESS);
        const auto *back = reinterpret_cast<const root_named *>(block);
        EXPECT_EQ(back->s, back->r->name);  // redirected into the record's copy
        EXPECT_STREQ(back->s, "abc");
    }
}

TEST(SelfContained, StringOnAPointerFieldIsRefused) {
    const grammar_entry g[] = {
        nested(offsetof(root_linked, r), sizeof(void *), 3, POINTER),
        field(offsetof(root_linked, s), sizeof(void *), STRING | LAST),
        field(offsetof(linked, a), 4, 0),
        nested(offsetof(linked, next), sizeof(void *), 3, POINTER | NULLABLE | LAST),
    };
    for (const order &o : orders) {
        SCOPED_TRACE(o.name);
        // root: r -> position 8, s -> position 12 (the target's null `next`
        // slot, whose zero byte ends a one-byte string); then r's target.
        std::vector<uint8_t> stream;
        put32(stream, 9, o.big);
        put32(stream, 13, o.big);
        put32(stream, 5, o.big);  // r->a
        put32(stream, 0, o.big);  // r->next, null
        for (size_t offset = 0; offset < 8; ++offset) {
            alignas(8) uint8_t block[136];
            const size_result d = o.decode(1, 4, g, static_cast<uint32_t>(stream.size()),
                                           stream.data(), sizeof block - offset, block + offset, 0);
            EXPECT_EQ(d.error, INVALID_POINTER) << "buffer offset " << offset;
        }
        const size_result dry =
            o.decode(1, 4, g, static_cast<uint32_t>(stream.size()), stream.data(), 0, nullptr, 0);
        EXPECT_EQ(dry.error, INVALID_POINTER);
    }
}

}  // namespace
