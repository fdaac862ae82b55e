// SPDX-License-Identifier: MIT
// Bitfields that announce a role: a selector in a storage unit picks the
// union's variant, a count in one sizes the array after it, and a role
// announced twice within one unit is REDEFINE before the unit is taken.
// Bitfields go through the same role rules as whole scalars, in both byte
// orders and both directions.
//
// Records are real C structs described with offsetof/sizeof, so every
// expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"
#include "convert/bitfield_records.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using bitfield_test::counted;
using bitfield_test::selected;

class BitfieldRoles : public ::testing::TestWithParam<byte_order> {};

TEST_P(BitfieldRoles, SelectorBitsPickTheVariant) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t variants = g.variants({field(0, 2), field(0, 4)});
    const uint32_t root = g.record({
        bitfield(BRSTK_OFFSET(selected, unit), 0, 2, SELECTOR),
        bitfield(BRSTK_OFFSET(selected, unit), 2, 30),
        union_of(BRSTK_OFFSET(selected, u), BRSTK_SIZEOF(selected, u), variants),
    });
    struct variant_case {
        uint32_t kind;
        uint32_t width;
    };
    for (const variant_case &c : {variant_case{0, 2}, variant_case{1, 4}}) {
        SCOPED_TRACE(c.kind);
        selected in{};
        in.unit = c.kind | (0x2Bu << 2);
        in.u.wide = 0x11223344u;
        uint64_t variant = 0;
        std::memcpy(&variant, &in.u, c.width);

        const roundtrip_result r = roundtrip(order, g, root, in);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.stream, concat({ordered(order, in.unit, 4), ordered(order, variant, c.width)}));
        const selected &out = r.as<selected>();
        EXPECT_EQ(out.unit, in.unit);
        EXPECT_EQ(std::memcmp(&out.u, &in.u, c.width), 0);
    }
}

TEST_P(BitfieldRoles, CountBitsSizeTheArray) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({
        bitfield(BRSTK_OFFSET(counted, unit), 0, 4, ELEMENT_COUNT),
        bitfield(BRSTK_OFFSET(counted, unit), 4, 28),
        BRSTK_FIELD(counted, a).size(2).with(ARRAY).count(3),
    });
    for (uint32_t n : {0u, 2u, 3u}) {
        SCOPED_TRACE(n);
        const counted in{n | (0x5u << 4), {0x0102, 0x0304, 0x0506}};
        std::vector<uint8_t> want = ordered(order, in.unit, 4);
        for (uint32_t i = 0; i < n; ++i) want = concat({want, ordered(order, in.a[i], 2)});

        const roundtrip_result r = roundtrip(order, g, root, in);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.stream, want);
        const counted &out = r.as<counted>();
        EXPECT_EQ(out.unit, in.unit);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out.a[i], in.a[i]) << i;
    }
}

struct twice_case {
    const char *name;
    uint32_t first;
    uint32_t second;
    uint32_t unit;  // the storage unit, native and encoded
};

// The second announcement fails before the unit is taken: nothing of the
// record has been converted.
const twice_case twice[] = {
    {"selector", SELECTOR, SELECTOR, 0x00},
    {"element_count", ELEMENT_COUNT, ELEMENT_COUNT, 0x21},
    {"element_size", ELEMENT_SIZE, ELEMENT_SIZE, 0x21},
    {"sub_length", SUB_LENGTH, SUB_LENGTH, 0x00},
    // The first total covers the unit, so the second is read within it.
    {"total_length", TOTAL_LENGTH, TOTAL_LENGTH, 0x44},
    // One bitfield with two roles: the count is served first and fails.
    {"count_before_selector", ELEMENT_COUNT, ELEMENT_COUNT | SELECTOR, 0x01},
};

TEST_P(BitfieldRoles, RoleAnnouncedTwiceInOneUnitIsRedefine) {
    const byte_order order = GetParam();
    for (const twice_case &c : twice) {
        SCOPED_TRACE(c.name);
        grammar g;
        const uint32_t root = g.record({
            bitfield(0, 0, 4, c.first),
            bitfield(0, 4, 4, c.second),
            bitfield(0, 8, 24),
        });
        const uint32_t in = c.unit;
        uint8_t out[8];
        EXPECT_EQ(of(encode(order, g, root, sizeof in, &in, sizeof out, out)),
                  (outcome{REDEFINE, 0}));
        const std::vector<uint8_t> stream = ordered(order, c.unit, 4);
        uint32_t back = 0;
        EXPECT_EQ(of(decode(order, g, root, 4, stream.data(), sizeof back, &back)),
                  (outcome{REDEFINE, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, BitfieldRoles, ::testing::ValuesIn(both_orders), order_name);

}  // namespace
