// SPDX-License-Identifier: MIT
// Bitfield storage units: bitfields that share an `offset` share one 32-bit
// unit, and a bitfield whose offset differs from the one before it closes
// that unit and opens its own, in the binary engine, the JSON writer and the
// JSON reader alike.  (Merging them into one unit at the cursor lost the
// first one's bits: {u1 = 0xA, u2 = 0xBC} encoded as bc 00 00 00.)  A
// bitfield that carries a version or TRANSIENT is refused by every walk,
// whatever the data version: one bitfield of a unit cannot be left out alone.
//
// Records are real C structs described with offsetof/sizeof, so every
// expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brastelwick.h"
#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

struct two_units {
    uint32_t u1;
    uint32_t u2;
};

// Two bitfields, one per unit.
uint32_t two_unit_grammar(grammar &g) {
    return g.record({bitfield(BRSTK_OFFSET(two_units, u1), 0, 4).named("u1"),
                     bitfield(BRSTK_OFFSET(two_units, u2), 0, 8).named("u2")});
}

// The documented way: every bitfield of the unit at the unit's offset.
uint32_t one_unit_grammar(grammar &g) {
    return g.record({bitfield(BRSTK_OFFSET(two_units, u1), 0, 4).named("lo"),
                     bitfield(BRSTK_OFFSET(two_units, u1), 4, 8).named("hi"),
                     BRSTK_FIELD(two_units, u2).named("tail")});
}

class BitfieldUnits : public ::testing::TestWithParam<byte_order> {};

TEST_P(BitfieldUnits, AnotherOffsetOpensAnotherUnit) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = two_unit_grammar(g);
    const two_units in{0xA, 0xBC};
    // Bits no entry covers keep what the buffers held: zero them.
    const roundtrip_result r = roundtrip(order, g, root, in, 0, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, concat({ordered(order, 0xA, 4), ordered(order, 0xBC, 4)}));
    EXPECT_EQ(r.as<two_units>().u1, 0xAu);
    EXPECT_EQ(r.as<two_units>().u2, 0xBCu);
}

TEST_P(BitfieldUnits, BitfieldsOfOneOffsetShareTheirUnit) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = one_unit_grammar(g);
    const two_units in{0xA | (0x5Bu << 4), 0x01020304};
    const roundtrip_result r = roundtrip(order, g, root, in, 0, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, concat({ordered(order, in.u1, 4), ordered(order, in.u2, 4)}));
    EXPECT_EQ(r.as<two_units>().u1, in.u1);
    EXPECT_EQ(r.as<two_units>().u2, in.u2);
}

// A versioned or transient bitfield, at data versions that include it and
// that do not: refused by both directions of the binary engine.
TEST_P(BitfieldUnits, VersionedOrTransientBitfieldIsRefused) {
    const byte_order order = GetParam();
    struct refused_case {
        const char *name;
        uint32_t version;       // of the second bitfield
        uint32_t flags;         // of the second bitfield
        uint32_t data_version;  // of the conversion
    };
    for (const refused_case &c : {refused_case{"present", 2, 0, 2},
                                  refused_case{"newer than the data", 4, 0, 3},
                                  refused_case{"transient", 0, TRANSIENT, 0}}) {
        SCOPED_TRACE(c.name);
        grammar g;
        const uint32_t root =
            g.record({bitfield(BRSTK_OFFSET(two_units, u1), 0, 4).named("lo"),
                      bitfield(BRSTK_OFFSET(two_units, u1), 4, 8, c.flags).version(c.version)
                          .named("hi"),
                      BRSTK_FIELD(two_units, u2).named("tail")});
        const two_units in{0x5A, 7};
        const roundtrip_result r = roundtrip(order, g, root, in, c.data_version);
        EXPECT_EQ(r.encode_measured.error, UNSUPPORTED);
        // A stream of the same shape is refused by the decoder too.
        const std::vector<uint8_t> stream = concat({ordered(order, 0x5A, 4), ordered(order, 7, 4)});
        const decoded_block d = decode_block(order, g, root, stream, c.data_version);
        EXPECT_EQ(d.measured.error, UNSUPPORTED);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, BitfieldUnits, ::testing::ValuesIn(both_orders), order_name);

// The JSON writer and reader keep the units apart the same way: the text
// names each bitfield, and reading it back fills each unit.
TEST(BitfieldUnitsJson, AnotherOffsetOpensAnotherUnit) {
    grammar g;
    const uint32_t root = two_unit_grammar(g);
    const two_units in{0xA, 0xBC};
    const json_doc doc = write_record_json(g, root, in, 0);
    ASSERT_EQ(doc.result.error, SUCCESS);
    EXPECT_EQ(doc.text, R"({"__id__": 0, "u1": 10, "u2": 188})");
    const json_test::read_result back = json_test::read_json(g, root, doc.text);
    ASSERT_TRUE(back.ok());
    // Only the bitfields' own bits are written; the rest keep the fill.
    EXPECT_EQ(back.as<two_units>().u1 & 0xFu, 0xAu);
    EXPECT_EQ(back.as<two_units>().u2 & 0xFFu, 0xBCu);
}

TEST(BitfieldUnitsJson, VersionedBitfieldIsRefusedByWriterAndReader) {
    grammar g;
    const uint32_t root =
        g.record({bitfield(BRSTK_OFFSET(two_units, u1), 0, 4).version(2).named("lo"),
                  bitfield(BRSTK_OFFSET(two_units, u1), 4, 8).named("hi")});
    const two_units in{0x5A, 0};
    EXPECT_EQ(write_record_json(g, root, in, 0, 2).result.error, UNSUPPORTED);
    EXPECT_TRUE(json_test::read_json(g, root, R"({"__id__": 0, "lo": 10, "hi": 5})", 2)
                    .fails_with(UNSUPPORTED));
}

}  // namespace
