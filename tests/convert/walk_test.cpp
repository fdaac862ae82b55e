// SPDX-License-Identifier: MIT
// The record walk: scalars, gaps, bitfields, nested records, unions,
// announcements, version-gated and transient fields, record callbacks,
// grammar errors, nesting limits and buffer bounds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// Copies n bytes starting at from, with no bounds check of its own, so from + n must stay within
// the buffer.
std::vector<uint8_t> slice(const aligned_buffer &b, size_t from, size_t n) {
    return {b.data() + from, b.data() + from + n};
}

// Each Walk test runs once for each byte order in both_orders, through the instantiation at the
// end. Expected streams therefore go through ordered(), while native values are compared as they
// stand, since the order applies to the stream alone.
class Walk : public ::testing::TestWithParam<byte_order> {};

// ---------------------------------------------------------------------------
// Scalars, raw blocks and gaps
// ---------------------------------------------------------------------------

struct scalars {
    // One byte before a two-byte field leaves alignment padding here, and that padding is the gap
    // the test watches.
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    // Three bytes is not the width of an integer, so this block has no byte order to apply. The
    // 16-byte block below is treated the same way.
    uint8_t raw3[3];
    uint8_t raw16[16];
};

// Checks one record in both directions. The stream is packed, 1 + 2 + 4 + 8 + 3 + 16 = 34 bytes,
// while the native side keeps its alignment, so encoded and native positions drift apart after the
// first field.
TEST_P(Walk, ScalarsAreOrderedRawBlocksCrossUnchangedGapsAreSkipped) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(scalars, u8), BRSTK_FIELD(scalars, u16),
                                    BRSTK_FIELD(scalars, u32), BRSTK_FIELD(scalars, u64),
                                    BRSTK_FIELD(scalars, raw3), BRSTK_FIELD(scalars, raw16)});
    scalars in;
    std::memset(&in, 0x77, sizeof in);  // gap bytes too: they must not be encoded
    // The bytes within each scalar all differ, so a swapped, repeated or dropped byte changes the
    // expected stream.
    in.u8 = 0xF1;
    in.u16 = 0xE2D3;
    in.u32 = 0xC4B5A697;
    in.u64 = 0x8877665544332211ull;
    for (int i = 0; i < 3; ++i) in.raw3[i] = static_cast<uint8_t>(0x30 + i);
    for (int i = 0; i < 16; ++i) in.raw16[i] = static_cast<uint8_t>(0x40 + i);

    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    const std::vector<uint8_t> raw3(in.raw3, in.raw3 + 3);
    const std::vector<uint8_t> raw16(in.raw16, in.raw16 + 16);
    EXPECT_EQ(r.stream, concat({{0xF1}, ordered(order, 0xE2D3, 2), ordered(order, 0xC4B5A697, 4),
                             ordered(order, 0x8877665544332211ull, 8), raw3, raw16}));

    // Decoding writes every field and nothing of the gap between u8 and u16.
    const uint32_t native_end = BRSTK_OFFSET(scalars, raw16) + 16;
    // The decoded size is the native position after the last field, not sizeof(scalars). With
    // usual alignment raw16 starts at 19, giving 35, and the trailing padding of the struct is not
    // counted.
    EXPECT_EQ(r.decoded.size, native_end);
    const scalars &out = r.as<scalars>();
    EXPECT_EQ(out.u8, in.u8);
    EXPECT_EQ(out.u16, in.u16);
    EXPECT_EQ(out.u32, in.u32);
    EXPECT_EQ(out.u64, in.u64);
    EXPECT_EQ(std::memcmp(out.raw3, in.raw3, 3), 0);
    EXPECT_EQ(std::memcmp(out.raw16, in.raw16, 16), 0);
    // Starts at 1 because byte 0 is u8. The 0xA5 is what the native buffer held before decoding,
    // so finding it again shows the gap was stepped over and not cleared.
    for (uint32_t i = 1; i < BRSTK_OFFSET(scalars, u16); ++i) EXPECT_EQ(r.native[i], 0xA5) << i;
}

// ---------------------------------------------------------------------------
// Fields out of order
// ---------------------------------------------------------------------------

struct words {
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

// A set of entries that steps backwards, with the position at which each direction stops. The two
// positions are in different units and need not agree.
struct padding_case {
    const char *name;
    std::vector<entry> entries;
    // Stream bytes written before the offending entry. In "backwards" only b was converted, so
    // this is 4.
    uint32_t encoded_reached;
    // Native offset reached before the offending entry. In "backwards" the walk skipped 4 bytes to
    // reach b and then took its 4, so this is 8.
    uint32_t native_reached;
};

// The walk moves forward through native memory, and an entry whose offset lies before the current
// position is refused. In "overlapping", a ends at 4 and the next entry starts at 2. Repeating an
// offset fails for the same reason, since b has already moved the position to 8.
TEST_P(Walk, FieldBeforeTheEndOfThePreviousOneIsAPaddingMismatch) {
    const byte_order order = GetParam();
    const padding_case cases[] = {
        {"backwards", {BRSTK_FIELD(words, b), BRSTK_FIELD(words, a)}, 4, 8},
        {"overlapping", {BRSTK_FIELD(words, a), field(BRSTK_OFFSET(words, a) + 2, 2)}, 4, 4},
        {"same_offset_twice",
         {BRSTK_FIELD(words, a), BRSTK_FIELD(words, b), BRSTK_FIELD(words, b)}, 8, 8},
    };
    for (const padding_case &c : cases) {
        SCOPED_TRACE(c.name);
        grammar g;
        const uint32_t root = g.record(c.entries);

        const words in{1, 2, 3};
        uint8_t out[32];
        // The 32-byte output leaves ample room, so the padding error cannot be hidden by an
        // overflow.
        const size_result e = encode(order, g, root, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, PADDING_MISMATCH);
        EXPECT_EQ(e.size, c.encoded_reached);
        // Sixteen bytes are more than any case consumes, which rules out an input overflow in the
        // decoding half.
        const std::vector<uint8_t> stream(16, 0x01);
        aligned_buffer native(sizeof(words));
        const size_result d =
            decode(order, g, root, 16, stream.data(), sizeof(words), native.data());
        EXPECT_EQ(d.error, PADDING_MISMATCH);
        EXPECT_EQ(d.size, c.native_reached);
    }
}

// ---------------------------------------------------------------------------
// Bitfields
// ---------------------------------------------------------------------------

// Bitfields are described by hand on a plain 32-bit unit, so the test does
// not depend on how a compiler lays C bitfields out.
struct with_bits {
    // Three grammar entries share this one offset. That is no padding mismatch for bitfields,
    // unlike for scalars.
    uint32_t unit;
    // Follows the unit to show that the position advances by 4 once for the whole unit, and not
    // once per bitfield.
    uint16_t tail;
};

// Bits 0..2, 3..7 and 12..21 are covered; 8..11 and 22..31 are not.
constexpr uint32_t covered = 0x003FF0FFu;

// Builds a single record whose first entry has index 1, which is why the tests below pass 1 as the
// root. The bitfield arguments after the offset are the first bit and the width.
grammar bits_grammar() {
    grammar g;
    g.record({bitfield(BRSTK_OFFSET(with_bits, unit), 0, 3),
              bitfield(BRSTK_OFFSET(with_bits, unit), 3, 5),
              bitfield(BRSTK_OFFSET(with_bits, unit), 12, 10), BRSTK_FIELD(with_bits, tail)});
    return g;
}

// Encoding merges into the output unit instead of overwriting it, so what the output held
// beforehand matters. The capacity is exactly the 6 encoded bytes, and the buffer is longer to
// catch a write past it.
TEST_P(Walk, BitfieldsShareOneUnitAndEncodingKeepsUncoveredBits) {
    const byte_order order = GetParam();
    const grammar g = bits_grammar();
    const with_bits in{0x9ABCDEF1u, 0x0102};
    // Four different bytes, so that reading the old unit in the wrong order would give different
    // uncovered bits.
    const auto prior = bytes({0x11, 0x22, 0x33, 0x44});
    std::vector<uint8_t> out = concat({prior, {0xEE, 0xEE, 0xEE, 0xEE}});
    const size_result r = encode(order, g, 1, sizeof in, &in, 6, out.data());
    ASSERT_EQ(r.error, SUCCESS);
    ASSERT_EQ(r.size, 6u);
    // The old unit has to be read in the stream's order before masking. In little-endian order it
    // is 0x44332211, which keeps 0x44000200. The input contributes 0x003CD0F1, and the merged unit
    // is 0x443CD2F1. In big-endian order the same prior bytes keep 0x11000300 and give 0x113CD3F1.
    const uint32_t unit = (read_u32(order, prior.data()) & ~covered) | (in.unit & covered);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6),
              concat({ordered(order, unit, 4), ordered(order, 0x0102, 2)}));
    // First byte past the capacity of 6.
    EXPECT_EQ(out[6], 0xEE);

    // A dry run has no earlier output to merge with, yet must report the same size: 4 for the
    // shared unit and 2 for the tail.
    const size_result dry = encode(order, g, 1, sizeof in, &in, 0, nullptr);
    EXPECT_EQ(dry.error, SUCCESS);
    EXPECT_EQ(dry.size, 6u);
}

// The mirror of the encoding test: here the merge target is the native unit, so the caller's
// uncovered bits survive a decode.
TEST_P(Walk, BitfieldsDecodeIntoTheNativeUnitKeepingUncoveredBits) {
    const byte_order order = GetParam();
    const grammar g = bits_grammar();
    const std::vector<uint8_t> stream =
        concat({ordered(order, 0x9ABCDEF1u, 4), ordered(order, 0x0102, 2)});
    with_bits out;
    // Must be set before decoding, since the bits outside the mask are read back from it.
    out.unit = 0x44332211u;
    out.tail = 0;
    const size_result r = decode(order, g, 1, 6, stream.data(), sizeof out, &out);
    ASSERT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, BRSTK_OFFSET(with_bits, tail) + 2);
    // The mask is applied to values in host order on both sides, so the result is 0x443CD2F1 for
    // either stream order.
    EXPECT_EQ(out.unit, (0x44332211u & ~covered) | (0x9ABCDEF1u & covered));
    EXPECT_EQ(out.tail, 0x0102);

    const size_result dry = decode(order, g, 1, 6, stream.data(), 0, nullptr);
    EXPECT_EQ(dry.error, SUCCESS);
    EXPECT_EQ(dry.size, r.size);
}

// The leading tag puts the unit at stream position 1 but at an aligned native offset, so the two
// reported sizes can be told apart.
struct tagged_bits {
    uint8_t tag;
    uint32_t unit;
};

// Several bitfields share a unit, and the walk refuses one that is conditional. The refusal does
// not depend on the data version: a gated bitfield fails whether its version is present or absent.
TEST_P(Walk, VersionGatedOrTransientBitfieldIsUnsupported) {
    const byte_order order = GetParam();
    struct bit_case {
        const char *name;
        entry bits;
        uint32_t data_version;
    };
    const uint32_t unit = BRSTK_OFFSET(tagged_bits, unit);
    const bit_case cases[] = {
        {"gated_and_present", bitfield(unit, 0, 4).version(1), 1},
        {"gated_and_absent", bitfield(unit, 0, 4).version(5), 1},
        {"transient", bitfield(unit, 0, 4, TRANSIENT), 0},
    };
    for (const bit_case &c : cases) {
        SCOPED_TRACE(c.name);
        grammar g;
        g.record({BRSTK_FIELD(tagged_bits, tag), c.bits});
        const tagged_bits in{7, 0xF};
        uint8_t out[16];
        const size_result e = encode(order, g, 1, sizeof in, &in, sizeof out, out, c.data_version);
        EXPECT_EQ(e.error, UNSUPPORTED);
        // Only the tag was written, as the unit is refused before any of its bytes are produced.
        EXPECT_EQ(e.size, 1u);
        // A full tag and unit, so decoding cannot fail for lack of input before it reaches the
        // bitfield.
        const auto stream = bytes({7, 0, 0, 0, 0xF});
        aligned_buffer native(sizeof(tagged_bits));
        const size_result d = decode(order, g, 1, 5, stream.data(), sizeof(tagged_bits),
                                     native.data(), c.data_version);
        EXPECT_EQ(d.error, UNSUPPORTED);
        // The native gap between tag and unit is skipped before the entry is refused, so decoding
        // reports the unit's offset and not 1.
        EXPECT_EQ(d.size, BRSTK_OFFSET(tagged_bits, unit));
    }
}

// ---------------------------------------------------------------------------
// Nested records
// ---------------------------------------------------------------------------

struct inner {
    // Followed by padding up to y, a gap that lies inside the nested record and not between
    // entries of the parent.
    uint8_t x;
    uint32_t y;
};

// With uint32_t aligned to 4, in starts at 4, its y at 8 and after at 12. There is thus a gap
// before the nested record and another one inside it.
struct outer {
    uint16_t head;
    inner in;
    uint8_t after;
};

// The nested record adds no framing of its own: the stream is 2 + 1 + 4 + 1 = 8 bytes. Offsets of
// the nested entries count from the start of the nested record.
TEST_P(Walk, NestedRecordIsEncodedInlineAndItsGapsAreLeftAlone) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(outer, head),
                                    nested(BRSTK_OFFSET(outer, in), sizeof(inner), 0),
                                    BRSTK_FIELD(outer, after)});
    // The nested entry is first added with index 0, because the index of the inner record is known
    // only once it has been appended. The walk needs this link, as index 0 is not a valid record.
    g.at(root + 1).sub_index = g.record({BRSTK_FIELD(inner, x), BRSTK_FIELD(inner, y)});
    outer in;
    std::memset(&in, 0x66, sizeof in);
    in.head = 0xA1B2;
    in.in.x = 0xC3;
    in.in.y = 0xD4E5F607;
    in.after = 0x18;

    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, concat({ordered(order, 0xA1B2, 2), {0xC3}, ordered(order, 0xD4E5F607, 4),
                             {0x18}}));
    const outer &out = r.as<outer>();
    EXPECT_EQ(out.head, in.head);
    EXPECT_EQ(out.in.x, in.in.x);
    EXPECT_EQ(out.in.y, in.in.y);
    EXPECT_EQ(out.after, in.after);
    // The walk ends after the last field at 13, with usual alignment, and does not run on to
    // sizeof(outer).
    EXPECT_EQ(r.decoded.size, BRSTK_OFFSET(outer, after) + 1);
    // The gap inside the nested record stays as the buffer held it.
    const uint32_t inner_at = BRSTK_OFFSET(outer, in);
    // Covers the bytes after x and before y, counted from the nested record's own start.
    for (uint32_t i = inner_at + 1; i < inner_at + BRSTK_OFFSET(inner, y); ++i)
        EXPECT_EQ(r.native[i], 0xA5) << i;
}

// ---------------------------------------------------------------------------
// Unions and selectors
// ---------------------------------------------------------------------------

struct with_union {
    // Tag and selector are adjacent, so both the stream and the native side stand at 2 when the
    // walk comes to the union's gap.
    uint8_t tag;
    uint8_t selector;
    union {
        uint16_t small;
        uint32_t medium;
        // The widest member sets the union's footprint of 8 and its alignment, which leaves a gap
        // after the selector.
        uint64_t large;
    } u;
    uint32_t after;
};

// Keeps the grammar together with the indices into it, so a test can patch an entry, attach a
// program or append a record after it has been built.
struct union_grammar {
    grammar g;
    uint32_t root = 0;
    uint32_t variants = 0;
};

// Appends the root record first and the variant table after it, then links them. The root takes
// entries 1 to 4 and the table 5 to 7. Tests rely on the table being last, so that the entry after
// it is either absent or one they add.
union_grammar make_union_grammar() {
    union_grammar ug;
    ug.root = ug.g.record({BRSTK_FIELD(with_union, tag),
                           BRSTK_FIELD(with_union, selector).with(SELECTOR),
                           union_of(BRSTK_OFFSET(with_union, u), BRSTK_SIZEOF(with_union, u), 0),
                           BRSTK_FIELD(with_union, after)});
    // The position in this table is the selector value: 0 takes the 2-byte entry, 1 the 4-byte one
    // and 2 the 8-byte one. Offsets are relative to the union.
    ug.variants = ug.g.variants({field(0, 2), field(0, 4), field(0, 8)});
    ug.g.at(ug.root + 2).sub_index = ug.variants;
    return ug;
}

TEST_P(Walk, UnionEncodesOnlyTheSelectedVariant) {
    const byte_order order = GetParam();
    const union_grammar ug = make_union_grammar();
    struct variant_case {
        uint8_t selector;
        uint32_t width;
    };
    // Pairs each selector with the width of the table entry it picks.
    for (const variant_case &c : {variant_case{0, 2}, variant_case{1, 4}, variant_case{2, 8}}) {
        SCOPED_TRACE(int{c.selector});
        with_union in;
        std::memset(&in, 0x5E, sizeof in);
        in.tag = 0x3A;
        in.selector = c.selector;
        // Sets all 8 bytes of the union, so a walk that took too many bytes for a narrow variant
        // would carry visible extra ones.
        in.u.large = 0x1122334455667788ull;
        in.after = 0xCAFEF00D;
        uint64_t variant = 0;
        // Takes the variant's bytes as the host stores them and leaves the rest of the integer
        // zero. For width 2 on a little-endian host this gives 0x7788.
        std::memcpy(&variant, &in.u, c.width);

        const roundtrip_result r = roundtrip(order, ug.g, ug.root, in);
        ASSERT_TRUE(r.ok());
        // The stream shrinks with the variant: 2 + 2 + 4 = 8 bytes for selector 0 and 14 for
        // selector 2. No filler stands for the unused part of the union.
        EXPECT_EQ(r.stream, concat({{0x3A, c.selector}, ordered(order, variant, c.width),
                                 ordered(order, 0xCAFEF00D, 4)}));
        // The field after the union is at its own native offset; the union's
        // bytes beyond the variant are left alone.
        const with_union &out = r.as<with_union>();
        EXPECT_EQ(out.after, 0xCAFEF00Du);
        const uint32_t u_at = BRSTK_OFFSET(with_union, u);
        EXPECT_EQ(std::memcmp(r.native.data() + u_at, &in.u, c.width), 0);
        for (uint32_t i = u_at + c.width; i < u_at + BRSTK_SIZEOF(with_union, u); ++i)
            EXPECT_EQ(r.native[i], 0xA5) << i;
    }
}

// The union is the final entry here, so no later field forces the walk over the unused bytes of
// its footprint.
struct union_last {
    uint8_t selector;
    union {
        uint8_t small;
        uint32_t large;
    } u;
};

TEST_P(Walk, ShortVariantSkipsToTheEndOfTheUnionsFootprint) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(union_last, selector).with(SELECTOR),
                                    union_of(BRSTK_OFFSET(union_last, u), 4, 0)});
    g.at(root + 1).sub_index = g.variants({field(0, 1), field(0, 4)});
    // With the union at offset 4 this is 8, while the 1-byte variant ends at 5. The tests below
    // tell the two apart.
    const uint32_t union_end = BRSTK_OFFSET(union_last, u) + 4;
    union_last in;
    std::memset(&in, 0, sizeof in);
    in.u.small = 0x6B;

    // The native side runs to the union's end even when the union is the
    // record's last entry: decoding produces the whole footprint ...
    const auto stream = bytes({0, 0x6B});
    aligned_buffer native(union_end);
    // The capacity is exactly the footprint's end, the smallest one that succeeds.
    const size_result d = decode(order, g, root, 2, stream.data(), union_end, native.data());
    EXPECT_EQ(d.error, SUCCESS);
    EXPECT_EQ(d.size, union_end);
    EXPECT_EQ(native[BRSTK_OFFSET(union_last, u)], 0x6B);
    // The skipped bytes count towards the size but are not written, so they keep the buffer's
    // fill.
    EXPECT_EQ(slice(native, BRSTK_OFFSET(union_last, u) + 1, 3), bytes({0xA5, 0xA5, 0xA5}));
    const size_result short_out =
        decode(order, g, root, 2, stream.data(), union_end - 1, native.data());
    // Byte 4 would fit, but the capacity of 7 does not cover the footprint, so the decode still
    // fails.
    EXPECT_EQ(short_out.error, OUTPUT_BUFFER_OVERFLOW);

    // ... and encoding takes it from the input.
    uint8_t out[8];
    const size_result e = encode(order, g, root, union_end, &in, sizeof out, out);
    EXPECT_EQ(e.error, SUCCESS);
    // On the encoding side the footprint is required of the input but not of the stream, which
    // holds just the selector and the one variant byte.
    EXPECT_EQ(e.size, 2u);
    const size_result short_in = encode(order, g, root, union_end - 1, &in, sizeof out, out);
    EXPECT_EQ(short_in.error, INPUT_BUFFER_OVERFLOW);
    // The variant byte had already been written when the skip over the rest of the footprint ran
    // out of input, so the size includes it.
    EXPECT_EQ(short_in.size, 2u);
}

// A program on the selector entry judges the value as it is announced, and one on the union entry
// judges the same value when it is used. Both report INVALID_ENUM and differ in how far the walk
// has come.
TEST_P(Walk, SelectorProgramsRejectAtTheSelectorOrAtTheUnion) {
    const byte_order order = GetParam();
    union_grammar at_selector = make_union_grammar();
    // selector <= 1
    at_selector.g.at(at_selector.root + 1).program =
        at_selector.g.program({OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_LE, OP_END});
    // The program below makes an inequality out of two equality tests. For selector 1, OP_EQ gives
    // 1, and comparing that with 0 gives 0, a rejection. For selector 2 it gives 0 and then 1,
    // which passes.
    union_grammar at_union = make_union_grammar();
    // selector != 1
    at_union.g.at(at_union.root + 2).program = at_union.g.program(
        {OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_EQ, OP_PUSH_U8, 0, OP_EQ, OP_END});

    struct reject_case {
        const char *name;
        // Points at one of the two grammars above, which outlive the table.
        const union_grammar *ug;
        uint8_t selector;
        uint32_t encoded_reached;
        uint32_t native_reached;
    };
    const uint32_t u_at = BRSTK_OFFSET(with_union, u);
    const reject_case cases[] = {
        // Rejected at the selector: its own bytes are not counted.
        {"at_selector", &at_selector, 2, 1, 1},
        // Rejected at the union: tag and selector done, the native gap
        // before the union skipped.
        {"at_union", &at_union, 1, 2, u_at},
    };
    for (const reject_case &c : cases) {
        SCOPED_TRACE(c.name);
        with_union in{};
        in.tag = 9;
        in.selector = c.selector;
        uint8_t out[32];
        const size_result e = encode(order, c.ug->g, c.ug->root, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, INVALID_ENUM);
        EXPECT_EQ(e.size, c.encoded_reached);
        // The checking entry point takes the native value and no output, and must reach the same
        // verdict as encoding.
        EXPECT_EQ(__internal_checking(c.ug->root, c.ug->g.count(), c.ug->g.data(), sizeof in, &in,
                                      0),
                  INVALID_ENUM);

        const std::vector<uint8_t> stream(16, 0);
        // Sets just the tag and the selector. The remaining zeros ensure that input is left when
        // the rejection comes.
        std::vector<uint8_t> s = stream;
        s[0] = 9;
        s[1] = c.selector;
        aligned_buffer native(sizeof(with_union));
        const size_result d = decode(order, c.ug->g, c.ug->root, 16, s.data(), sizeof(with_union),
                                     native.data());
        EXPECT_EQ(d.error, INVALID_ENUM);
        EXPECT_EQ(d.size, c.native_reached);
    }
    // The values the programs accept go through.
    with_union ok{};
    // Satisfies selector <= 1.
    ok.selector = 0;
    EXPECT_EQ(__internal_checking(at_selector.root, at_selector.g.count(), at_selector.g.data(),
                                  sizeof ok, &ok, 0),
              SUCCESS);
    // Not equal to 1, so the union's program passes. The same value is the one the other grammar
    // rejects.
    ok.selector = 2;
    EXPECT_EQ(__internal_checking(at_union.root, at_union.g.count(), at_union.g.data(), sizeof ok,
                                  &ok, 0),
              SUCCESS);
}

// The table stores no length of its own. The variant's entry is found by adding the selector to
// the table's index, and what bounds it is the end of the grammar.
TEST_P(Walk, SelectorValueBeyondTheVariantTable) {
    const byte_order order = GetParam();
    // At the end of the grammar, variant 3 does not exist.
    const union_grammar ug = make_union_grammar();
    with_union in{};
    in.selector = 3;
    uint8_t out[32];
    const size_result e = encode(order, ug.g, ug.root, sizeof in, &in, sizeof out, out);
    // The table starts at index 5, so selector 3 asks for entry 8 of a 7-entry grammar. Tag and
    // selector had been converted by then, hence the size of 2 below.
    EXPECT_EQ(e.error, UNKNOWN_ERROR);
    EXPECT_EQ(e.size, 2u);

    // With a record right after the table, variant 3 is that record.
    union_grammar followed = make_union_grammar();
    // Becomes entry 8, directly behind the table, and is therefore reachable as variant 3.
    followed.g.record({field(0, 1)});
    in.u.large = 0;
    in.u.small = 0x4D;
    in.after = 0x01020304;
    const roundtrip_result r = roundtrip(order, followed.g, followed.root, in);
    ASSERT_TRUE(r.ok());
    // One byte for the variant, as the appended record describes, followed by the field after the
    // union.
    EXPECT_EQ(r.stream, concat({{0, 3, 0x4D}, ordered(order, 0x01020304, 4)}));
}

struct wide_selector {
    // Eight bytes wide, so that the value can exceed what selects the variant.
    uint64_t selector;
    uint8_t payload;
};

// The selector is written in full, but the choice uses its low 32 bits. Taken as a whole, either
// value here would index far beyond the grammar.
TEST_P(Walk, VariantIsChosenByTheSelectorsLowWord) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(wide_selector, selector).with(SELECTOR),
                                    union_of(BRSTK_OFFSET(wide_selector, payload), 1, 0)});
    // Variant 0 converts nothing (a NO_GAP scalar), variant 1 the byte.
    g.at(root + 1).sub_index = g.variants({field(0, 1, NO_GAP), field(0, 1)});
    // The low word of 0x100000001 is 1, so the payload byte is converted.
    const wide_selector in{0x100000001ull, 0x7C};
    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, concat({ordered(order, 0x100000001ull, 8), {0x7C}}));
    // The low word of 0x100000000 is 0, which picks the entry that converts nothing, so the stream
    // ends after the 8 selector bytes.
    const wide_selector in0{0x100000000ull, 0x7C};
    const roundtrip_result r0 = roundtrip(order, g, root, in0);
    ASSERT_TRUE(r0.ok());
    EXPECT_EQ(r0.stream, ordered(order, 0x100000000ull, 8));
}

// All members are single bytes, so there are no gaps, and encoded and native positions are equal
// throughout.
struct two_unions {
    uint8_t selector;
    uint8_t first;
    uint8_t second;
};

// The body has a selector byte of its own, but the grammar that uses this type leaves it out, so
// the value can come from the parent alone.
struct nested_union {
    uint8_t selector;
    two_unions body;
};

// A selector serves one union. In "used_up" the first union consumes it, and the second fails just
// as if nothing had been announced.
TEST_P(Walk, UnionNeedsASelectorAndUsesItUp) {
    const byte_order order = GetParam();
    struct no_selector_case {
        const char *name;
        bool announce;
        // One number serves both directions: 1 after the selector byte, or 2 once the first union
        // has also been converted.
        uint32_t reached;
    };
    // A union with no selector before it, and a second union after the
    // first one used the selector.
    for (const no_selector_case &c :
         {no_selector_case{"never_announced", false, 1}, no_selector_case{"used_up", true, 2}}) {
        SCOPED_TRACE(c.name);
        grammar g;
        const uint32_t root = g.record({
            BRSTK_FIELD(two_unions, selector).with(c.announce ? SELECTOR : 0),
            union_of(BRSTK_OFFSET(two_unions, first), 1, 0),
            union_of(BRSTK_OFFSET(two_unions, second), 1, 0),
        });
        // One table can serve both unions, as each refers to it by index.
        const uint32_t variants = g.variants({field(0, 1), field(0, 1)});
        g.at(root + 1).sub_index = variants;
        g.at(root + 2).sub_index = variants;
        // A missing selector is found before any program runs.
        const uint32_t reject_all = g.program({OP_END});
        g.at(root + 2).program = reject_all;
        // Attached to the first union only when that is the one expected to fail. In "used_up" the
        // first union has to succeed so that the second is reached. A program's verdict would show
        // as INVALID_ENUM, not as the UNKNOWN_ERROR expected below.
        if (!c.announce) g.at(root + 1).program = reject_all;
        const two_unions in{1, 2, 3};
        uint8_t out[8];
        const size_result e = encode(order, g, root, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, UNKNOWN_ERROR);
        EXPECT_EQ(e.size, c.reached);
        const auto stream = bytes({1, 2, 3});
        uint8_t native[8];
        const size_result d = decode(order, g, root, 3, stream.data(), sizeof native, native);
        EXPECT_EQ(d.error, UNKNOWN_ERROR);
        EXPECT_EQ(d.size, c.reached);
    }
}

// A pending announcement passes down into a nested record, so the union need not be in the record
// that holds its selector.
TEST_P(Walk, UnionInANestedRecordUsesTheInheritedSelector) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(nested_union, selector).with(SELECTOR),
                  nested(BRSTK_OFFSET(nested_union, body), sizeof(two_unions), 0)});
    // The body describes a single entry, the union over first. Its index is needed twice: as the
    // target of the nested entry and to reach the union entry itself.
    const uint32_t body = g.record({union_of(BRSTK_OFFSET(two_unions, first), 1, 0)});
    g.at(root + 1).sub_index = body;
    g.at(body).sub_index = g.variants({field(0, 1), field(0, 1)});
    // Selector 1 picks the second variant, a byte. The 0xEE bytes lie where the grammar has no
    // entry and must not show up in the stream.
    const nested_union in{1, {0xEE, 0x42, 0xEE}};
    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, bytes({1, 0x42}));
    EXPECT_EQ(r.as<nested_union>().body.first, 0x42);
}

// ---------------------------------------------------------------------------
// Announcements
// ---------------------------------------------------------------------------

struct announced {
    uint32_t first;
    uint32_t second;
};

// Names a role flag so that one test body can run over several roles, with the name shown in the
// failure trace.
struct role_case {
    const char *name;
    uint32_t flag;
};

// The order matters: NestedRecordMayReannounceWhatItInherited takes the first three by position.
const role_case roles[] = {
    {"element_count", ELEMENT_COUNT}, {"element_size", ELEMENT_SIZE}, {"selector", SELECTOR},
    {"sub_length", SUB_LENGTH},       {"total_length", TOTAL_LENGTH},
};

// A role may be pending once per record. The second announcement is refused even though the value
// is the same, since nothing used the first one in between.
TEST_P(Walk, AnnouncingARoleTwiceInOneRecordIsRedefine) {
    const byte_order order = GetParam();
    for (const role_case &c : roles) {
        SCOPED_TRACE(c.name);
        grammar g;
        g.record({BRSTK_FIELD(announced, first).with(c.flag),
                  BRSTK_FIELD(announced, second).with(c.flag)});
        // 16 covers the record for a total length; no nested record follows
        // a sub-length.
        const announced in{16, 16};
        uint8_t out[16];
        const size_result e = encode(order, g, 1, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, REDEFINE);
        // The second field is refused before its bytes are counted, so both directions stop after
        // the first 4.
        EXPECT_EQ(e.size, 4u);
        const std::vector<uint8_t> stream = concat({ordered(order, 16, 4), ordered(order, 16, 4)});
        announced back{};
        const size_result d = decode(order, g, 1, 8, stream.data(), sizeof back, &back);
        EXPECT_EQ(d.error, REDEFINE);
        EXPECT_EQ(d.size, 4u);
    }
}

struct parent_child {
    uint32_t announce;
    announced child;
    uint32_t again;
};

// A nested record starts with the inherited announcements but may replace them with its own. The
// replacement is confined to that record, and the parent's own announcement is still in force
// afterwards.
TEST_P(Walk, NestedRecordMayReannounceWhatItInherited) {
    const byte_order order = GetParam();
    // Roles whose announcement is simply dropped at the record's end when
    // nothing uses it.
    for (const role_case &c : {roles[0], roles[1], roles[2]}) {
        SCOPED_TRACE(c.name);
        grammar g;
        const uint32_t root = g.record({
            BRSTK_FIELD(parent_child, announce).with(c.flag),
            nested(BRSTK_OFFSET(parent_child, child), sizeof(announced), 0),
            BRSTK_FIELD(parent_child, again),
        });
        g.at(root + 1).sub_index = g.record(
            {BRSTK_FIELD(announced, first).with(c.flag), BRSTK_FIELD(announced, second)});
        const parent_child in{1, {2, 3}, 4};
        const roundtrip_result r = roundtrip(order, g, root, in);
        ASSERT_TRUE(r.ok());
        // Announcing changes nothing in the bytes: four plain 4-byte values in native order.
        EXPECT_EQ(r.stream, concat({ordered(order, 1, 4), ordered(order, 2, 4), ordered(order, 3, 4),
                                 ordered(order, 4, 4)}));

        // The nested record's announcement does not reach the parent, whose
        // own is still pending: announcing again there is REDEFINE.
        g.at(root + 2).flags |= c.flag;
        uint8_t out[16];
        const size_result e = encode(order, g, root, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, REDEFINE);
        // The parent's first field and the two in the child are done, 3 * 4 = 12 bytes, when the
        // repeated announcement is met.
        EXPECT_EQ(e.size, 12u);
    }
}

// ---------------------------------------------------------------------------
// Version-gated and transient fields
// ---------------------------------------------------------------------------

struct versioned {
    // The first and last fields carry no version, so they are present throughout and show that
    // positions stay right on both sides of the gated ones.
    uint32_t id;
    uint16_t since3;
    uint8_t since2;
    uint64_t since5;
    uint32_t tail;
};

// A field is in the stream when the data version is at least the field's own. An absent one takes
// no stream bytes, yet its native place is still filled on decoding and the walk moves past it.
TEST_P(Walk, FieldsOfLaterVersionsAreAbsentAndDecodeToTheirDefaults) {
    const byte_order order = GetParam();
    grammar g;
    g.record({BRSTK_FIELD(versioned, id),
              // Only the first `size` bytes of the default, in native order, are used.
              BRSTK_FIELD(versioned, since3).version(3, 0xAAAA0000BEEFull),
              BRSTK_FIELD(versioned, since2).version(2, 0x1D),
              BRSTK_FIELD(versioned, since5).version(5, 0x0DEFA017ull),
              BRSTK_FIELD(versioned, tail)});
    versioned in;
    std::memset(&in, 0, sizeof in);
    in.id = 0x01020304;
    // The values given to gated fields differ from their defaults, so it is plain which of the two
    // a decoded field holds.
    in.since3 = 0x3333;
    in.since2 = 0x22;
    in.since5 = 0x5555555555555555ull;
    in.tail = 0x0A0B0C0D;

    struct version_case {
        uint32_t data_version;
        bool has2, has3, has5;
    };
    // Covers the values at and just below the gates, and the largest version, which would fail the
    // comparison if it were signed.
    for (const version_case &c : {version_case{0, false, false, false},
                                  version_case{2, true, false, false},
                                  version_case{3, true, true, false},
                                  version_case{4, true, true, false},
                                  version_case{5, true, true, true},
                                  version_case{0xFFFFFFFFu, true, true, true}}) {
        SCOPED_TRACE(c.data_version);
        const roundtrip_result r = roundtrip(order, g, 1, in, c.data_version);
        ASSERT_TRUE(r.ok());
        // Built in grammar order, which puts the field of version 3 before that of version 2. The
        // lengths run from 8 bytes at version 0 through 11 at version 3 to 19 at version 5.
        std::vector<uint8_t> want = ordered(order, in.id, 4);
        if (c.has3) want = concat({want, ordered(order, in.since3, 2)});
        if (c.has2) want.push_back(in.since2);
        if (c.has5) want = concat({want, ordered(order, in.since5, 8)});
        want = concat({want, ordered(order, in.tail, 4)});
        EXPECT_EQ(r.stream, want);

        const versioned &out = r.as<versioned>();
        EXPECT_EQ(out.id, in.id);
        // On a little-endian host the default's first two bytes are EF BE, so the field reads
        // 0xBEEF and the higher part of the constant is dropped.
        EXPECT_EQ(out.since3, c.has3 ? in.since3 : 0xBEEF);
        EXPECT_EQ(out.since2, c.has2 ? in.since2 : 0x1D);
        EXPECT_EQ(out.since5, c.has5 ? in.since5 : 0x0DEFA017ull);
        EXPECT_EQ(out.tail, in.tail);
    }
}

struct odd_sizes {
    uint8_t head;
    // At offset 1 and large enough for each size in the test. The entry is described by hand
    // because its size varies from case to case.
    uint8_t block[16];
};

// A default is at most a 64-bit scalar. A decode that has to place one fails for sizes 3 and 0,
// while a 16-byte block is passed over without being written.
TEST_P(Walk, DefaultsOfSizesTheScalarCopyRefuses) {
    const byte_order order = GetParam();
    struct default_case {
        const char *name;
        uint32_t size;
        error_code decoded;
    };
    for (const default_case &c : {default_case{"size_3", 3, UNKNOWN_ERROR},
                                  default_case{"size_0", 0, UNKNOWN_ERROR},
                                  default_case{"size_16_left_alone", 16, SUCCESS}}) {
        SCOPED_TRACE(c.name);
        grammar g;
        g.record({BRSTK_FIELD(odd_sizes, head),
                  field(BRSTK_OFFSET(odd_sizes, block), c.size).version(2, 0x0102030405060708ull)});
        odd_sizes in;
        std::memset(&in, 0x44, sizeof in);
        uint8_t out[32];
        // Encoding just skips the absent bytes.
        const size_result e = encode(order, g, 1, sizeof in, &in, sizeof out, out, 1);
        // Encoding has no default to store, so the sizes that decoding refuses do no harm here.
        EXPECT_EQ(e.error, SUCCESS);
        EXPECT_EQ(e.size, 1u);

        // Holds the head alone, since data version 1 is below the block's version 2.
        const auto stream = bytes({0x44});
        aligned_buffer native(sizeof(odd_sizes));
        const size_result d =
            decode(order, g, 1, 1, stream.data(), sizeof(odd_sizes), native.data(), 1);
        EXPECT_EQ(d.error, c.decoded);
        if (c.decoded == SUCCESS) {
            // The position moves over the block although nothing was stored: 1 + 16 = 17.
            EXPECT_EQ(d.size, 1u + c.size);
            EXPECT_EQ(slice(native, 1, 16), std::vector<uint8_t>(16, 0xA5));
        } else {
            // The refused default does not move the position past the head.
            EXPECT_EQ(d.size, 1u);
        }
    }
}

struct cached {
    uint32_t id;
    uint32_t cache;
    // A transient entry that is itself a record with a gap inside, to tell clearing the whole area
    // from clearing it field by field.
    inner scratch;
    uint16_t tail;
};

// Transient fields leave the stream entirely, but decoding still gives their native bytes a
// defined value: the default for the scalar, zeros for the record.
TEST_P(Walk, TransientFieldsAreNotEncodedAndDecodeToDefaultsOrZeros) {
    const byte_order order = GetParam();
    grammar g;
    const uint32_t root = g.record({
        BRSTK_FIELD(cached, id),
        BRSTK_FIELD(cached, cache).with(TRANSIENT).default_value(0x77),
        nested(BRSTK_OFFSET(cached, scratch), sizeof(inner), 0, TRANSIENT),
        BRSTK_FIELD(cached, tail),
    });
    g.at(root + 2).sub_index = g.record({BRSTK_FIELD(inner, x), BRSTK_FIELD(inner, y)});
    cached in;
    // Fills the transient fields with a value that would stand out if any of it reached the stream
    // or came back after decoding.
    std::memset(&in, 0x99, sizeof in);
    in.id = 0x10203040;
    in.tail = 0x5060;

    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    // Six bytes: the id and the tail meet directly, with nothing to mark the two fields left out.
    EXPECT_EQ(r.stream, concat({ordered(order, in.id, 4), ordered(order, in.tail, 2)}));
    const cached &out = r.as<cached>();
    EXPECT_EQ(out.id, in.id);
    EXPECT_EQ(out.cache, 0x77u);
    // The whole footprint of the transient record is zeroed, its gap too.
    EXPECT_EQ(slice(r.native, BRSTK_OFFSET(cached, scratch), sizeof(inner)),
              std::vector<uint8_t>(sizeof(inner), 0));
    EXPECT_EQ(out.tail, in.tail);
}

// ---------------------------------------------------------------------------
// NO_GAP
// ---------------------------------------------------------------------------

struct no_gap_record {
    uint8_t a;
    uint8_t b;
    uint8_t c;
    // Ensures that d does not follow directly on c, so an entry at d needs a gap to be skipped.
    uint8_t pad;
    uint8_t d;
    uint8_t e;
    uint8_t f;
};

// On a scalar, NO_GAP suppresses both the conversion and the move. The walk is still at 1 after d,
// and the next entry then skips from there to e at 5.
TEST_P(Walk, NoGapScalarIsNotConverted) {
    const byte_order order = GetParam();
    grammar g;
    g.record({BRSTK_FIELD(no_gap_record, a), BRSTK_FIELD(no_gap_record, d).with(NO_GAP),
              BRSTK_FIELD(no_gap_record, e)});
    const no_gap_record in{1, 2, 3, 0, 4, 5, 6};
    const roundtrip_result r = roundtrip(order, g, 1, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, bytes({1, 5}));
    // The native byte keeps the fill, since the entry wrote neither a value nor a default.
    EXPECT_EQ(r.native[BRSTK_OFFSET(no_gap_record, d)], 0xA5);
    EXPECT_EQ(r.native[BRSTK_OFFSET(no_gap_record, e)], 5);
}

// On a nested record NO_GAP has another effect than on a scalar: the record is converted, but its
// stated offset is not used to move forward.
TEST_P(Walk, NoGapRecordIsTakenAtTheCurrentNativePosition) {
    const byte_order order = GetParam();
    // The pair record would lie at d, but without the gap it is taken
    // right after a: at b and c.
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(no_gap_record, a),
                                    nested(BRSTK_OFFSET(no_gap_record, d), 2, 0, NO_GAP)});
    g.at(root + 1).sub_index = g.record({field(0, 1), field(1, 1)});
    const no_gap_record in{1, 2, 3, 0, 4, 5, 6};
    const roundtrip_result r = roundtrip(order, g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, bytes({1, 2, 3}));
    // One byte for a and two for the pair, which ends at 3 and not at 6.
    EXPECT_EQ(r.decoded.size, 3u);
    EXPECT_EQ(slice(r.native, 0, 4), bytes({1, 2, 3, 0xA5}));

    // The same entry without NO_GAP takes d and e.
    g.at(root + 1).flags &= ~NO_GAP;
    // The walk now skips from 1 to 4, so the same inner record reads the values 4 and 5 in place
    // of 2 and 3.
    const roundtrip_result gapped = roundtrip(order, g, root, in);
    ASSERT_TRUE(gapped.ok());
    EXPECT_EQ(gapped.stream, bytes({1, 4, 5}));
}

// ---------------------------------------------------------------------------
// Record callbacks
// ---------------------------------------------------------------------------

struct checked_inner {
    uint16_t value;
};

struct checked_outer {
    uint32_t id;
    checked_inner part;
};

// Records what a callback was given and decides what it answers. Copying the watched buffer during
// the call is what lets a test check the order of callback and writes afterwards.
struct callback_log {
    int calls = 0;
    const void *address = nullptr;
    uint32_t version = 0;
    // Returned as the callback's result. Nonzero accepts the record, and 0 makes the walk fail
    // with VALIDATOR_FAILED.
    int verdict = 1;
    // What the watched buffer held when the callback ran.
    const uint8_t *watch = nullptr;
    // Must not exceed the size of the watched buffer, as that many bytes are copied on each call.
    size_t watch_size = 0;
    std::vector<uint8_t> seen;
};

// Global because a callback receives just the record and the version, with no argument through
// which a test could pass its own log.
callback_log outer_log;
callback_log inner_log;

// Overwrites the address, version and snapshot, so they describe the latest call, while the count
// adds up over several walks in one test.
int log_call(callback_log &log, const void *record, uint32_t version) {
    ++log.calls;
    log.address = record;
    log.version = version;
    if (log.watch != nullptr) log.seen.assign(log.watch, log.watch + log.watch_size);
    return log.verdict;
}

// One function per record, so that calls for the outer and the inner record land in separate logs.
int check_outer(const void *record, uint32_t version) { return log_call(outer_log, record, version); }
int check_inner(const void *record, uint32_t version) { return log_call(inner_log, record, version); }

// Shares one grammar and one input among the callback tests, with a callback on each of the two
// records.
class Callbacks : public ::testing::TestWithParam<byte_order> {
protected:
    void SetUp() override {
        // The logs outlive a test, so counts, verdicts and watched pointers left by the previous
        // one must be cleared. A stale pointer would otherwise be read by the next callback.
        outer_log = callback_log{};
        inner_log = callback_log{};
        // The callback sits on the first entry but speaks for the whole record: it gets the
        // record's address and, on decoding, runs after the last entry.
        root = g.record({BRSTK_FIELD(checked_outer, id).validate(check_outer),
                         nested(BRSTK_OFFSET(checked_outer, part), sizeof(checked_inner), 0)});
        g.at(root + 1).sub_index =
            g.record({BRSTK_FIELD(checked_inner, value).validate(check_inner)});
    }
    grammar g;
    uint32_t root = 0;
    const checked_outer in{0x01020304, {0x0506}};
};

TEST_P(Callbacks, EncodingChecksEachRecordBeforeWritingIt) {
    const byte_order order = GetParam();
    std::vector<uint8_t> out(8, 0xEE);
    // Both callbacks watch the output, so each snapshot shows what had been written when that
    // check ran.
    outer_log.watch = inner_log.watch = out.data();
    outer_log.watch_size = inner_log.watch_size = out.size();

    const size_result ok = encode(order, g, root, sizeof in, &in, 8, out.data(), 7);
    ASSERT_EQ(ok.error, SUCCESS);
    EXPECT_EQ(outer_log.calls, 1);
    EXPECT_EQ(outer_log.address, &in);
    EXPECT_EQ(outer_log.version, 7u);
    // The outer check came first, with no byte of the record written yet.
    EXPECT_EQ(outer_log.seen, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(inner_log.calls, 1);
    EXPECT_EQ(inner_log.address, &in.part);
    // The nested record's check runs after the id is written, before its own bytes.
    EXPECT_EQ(inner_log.seen, concat({ordered(order, in.id, 4), {0xEE, 0xEE, 0xEE, 0xEE}}));

    // Rejections: nothing of the rejected record is written.
    std::fill(out.begin(), out.end(), 0xEE);
    inner_log.verdict = 0;
    const size_result inner_no = encode(order, g, root, sizeof in, &in, 8, out.data(), 7);
    EXPECT_EQ(inner_no.error, VALIDATOR_FAILED);
    // The id belongs to the outer record, which had passed, so its 4 bytes stay written and
    // counted.
    EXPECT_EQ(inner_no.size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()), std::vector<uint8_t>(4, 0xEE));

    std::fill(out.begin(), out.end(), 0xEE);
    outer_log.verdict = 0;
    // The count carries over from the two encodes above, so the test compares against it rather
    // than against zero.
    const int inner_calls = inner_log.calls;
    const size_result outer_no = encode(order, g, root, sizeof in, &in, 8, out.data(), 7);
    EXPECT_EQ(outer_no.error, VALIDATOR_FAILED);
    EXPECT_EQ(outer_no.size, 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
    // A rejected parent stops the walk before the nested record is reached.
    EXPECT_EQ(inner_log.calls, inner_calls);

    // A dry-run encode checks too.
    const size_result dry = encode(order, g, root, sizeof in, &in, 0, nullptr, 7);
    // The outer verdict is still 0 here, so failing without an output buffer shows that the
    // callback ran on the input.
    EXPECT_EQ(dry.error, VALIDATOR_FAILED);
    EXPECT_EQ(dry.size, 0u);
}

// Order is reversed from encoding: the inner record is complete first, and the outer check comes
// after it. The outer one rejects here, which shows that its failure arrives with all bytes
// already in place.
TEST_P(Callbacks, DecodingChecksEachRecordOnceItsBytesAreInPlace) {
    const byte_order order = GetParam();
    const std::vector<uint8_t> stream = concat({ordered(order, in.id, 4), ordered(order, 0x0506, 2)});
    // The end of the last field, 6 with usual alignment, where sizeof(checked_outer) would include
    // trailing padding.
    const uint32_t native_size = BRSTK_OFFSET(checked_outer, part) + 2;
    aligned_buffer native(native_size + 8);
    outer_log.watch = inner_log.watch = native.data();
    outer_log.watch_size = inner_log.watch_size = native_size;
    outer_log.verdict = 0;

    const size_result r = decode(order, g, root, 6, stream.data(), native_size, native.data(), 3);
    EXPECT_EQ(r.error, VALIDATOR_FAILED);
    // The failure is found at the record's end, so the size covers the whole record and not 0 as
    // on encoding.
    EXPECT_EQ(r.size, native_size);
    EXPECT_EQ(outer_log.calls, 1);
    EXPECT_EQ(outer_log.address, native.data());
    EXPECT_EQ(outer_log.version, 3u);
    EXPECT_EQ(inner_log.calls, 1);
    EXPECT_EQ(inner_log.address, native.data() + BRSTK_OFFSET(checked_outer, part));
    // Each callback saw its record complete: the inner one its value, the
    // outer one everything.
    checked_outer seen_by_outer;
    // Copies the snapshot into a proper object, as the byte vector is no checked_outer. Just the
    // decoded bytes are copied, so the trailing padding is not set.
    std::memcpy(&seen_by_outer, outer_log.seen.data(), native_size);
    EXPECT_EQ(seen_by_outer.id, in.id);
    EXPECT_EQ(seen_by_outer.part.value, 0x0506);
    checked_outer seen_by_inner;
    std::memcpy(&seen_by_inner, inner_log.seen.data(), native_size);
    EXPECT_EQ(seen_by_inner.part.value, 0x0506);
}

// Without a native buffer there is no decoded record to show a callback. Both verdicts are set to
// reject, so the success below proves that neither was consulted.
TEST_P(Callbacks, DecodingDryRunDoesNotCallThem) {
    const byte_order order = GetParam();
    const std::vector<uint8_t> stream = concat({ordered(order, in.id, 4), ordered(order, 0x0506, 2)});
    outer_log.verdict = 0;
    inner_log.verdict = 0;
    const size_result r = decode(order, g, root, 6, stream.data(), 0, nullptr);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, BRSTK_OFFSET(checked_outer, part) + 2);
    EXPECT_EQ(outer_log.calls, 0);
    EXPECT_EQ(inner_log.calls, 0);
}

// With an empty prefix the test names start directly with the fixture's name.
INSTANTIATE_TEST_SUITE_P(, Callbacks, ::testing::ValuesIn(both_orders), order_name);

// ---------------------------------------------------------------------------
// Grammar indices and record extent
// ---------------------------------------------------------------------------

struct pair32 {
    uint32_t a;
    uint32_t b;
};

// Indices start at 1 and end at the grammar's count. A bad root fails before anything is
// converted, while a bad nested index or a missing end is found when the walk gets there, after
// the entries before it have been converted.
TEST_P(Walk, InvalidIndicesAndMissingLastAreUnknownErrors) {
    const byte_order order = GetParam();
    grammar single;
    single.record({field(0, 4)});
    grammar unterminated;  // the record runs off the end of the grammar
    unterminated.raw({BRSTK_FIELD(pair32, a)});
    grammar bad_nested;
    // The grammar has two entries, so index 9 points at nothing. The walk converts a and stops at
    // 4.
    bad_nested.record({BRSTK_FIELD(pair32, a), nested(BRSTK_OFFSET(pair32, b), 4, 9)});
    grammar nested_zero_extent;  // the nested record starts at the last entry, without LAST
    // The record takes entries 1 and 2, so index 3 is the raw entry appended next. It is converted
    // before the missing end is noticed, giving 4 + 2 = 6.
    nested_zero_extent.record({BRSTK_FIELD(pair32, a), nested(BRSTK_OFFSET(pair32, b), 4, 3)});
    nested_zero_extent.raw({field(0, 2)});

    struct index_case {
        const char *name;
        const grammar *g;
        uint32_t root;
        error_code expected;
        uint32_t encoded_reached;
        uint32_t native_reached;
    };
    const index_case cases[] = {
        {"root_1_of_1", &single, 1, SUCCESS, 4, 4},
        {"root_0", &single, 0, UNKNOWN_ERROR, 0, 0},
        {"root_beyond_count", &single, 2, UNKNOWN_ERROR, 0, 0},
        {"root_far_beyond", &single, 0xFFFFFFFFu, UNKNOWN_ERROR, 0, 0},
        {"no_last_before_the_end", &unterminated, 1, UNKNOWN_ERROR, 4, 4},
        {"nested_index_beyond_count", &bad_nested, 1, UNKNOWN_ERROR, 4, 4},
        {"nested_record_without_last", &nested_zero_extent, 1, UNKNOWN_ERROR, 6, 6},
    };
    const pair32 in{0x0A0B0C0D, 0x01020304};
    const std::vector<uint8_t> stream(8, 0x21);
    for (const index_case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[16];
        const size_result e = encode(order, *c.g, c.root, sizeof in, &in, sizeof out, out);
        EXPECT_EQ(e.error, c.expected);
        EXPECT_EQ(e.size, c.encoded_reached);
        aligned_buffer native(16);
        const size_result d = decode(order, *c.g, c.root, 8, stream.data(), 16, native.data());
        EXPECT_EQ(d.error, c.expected);
        EXPECT_EQ(d.size, c.native_reached);
    }
}

// ---------------------------------------------------------------------------
// Nesting depth
// ---------------------------------------------------------------------------

// A chain of records, each one byte followed by the next record; the
// record at depth `deepest` is a single byte.
grammar chain(uint32_t deepest) {
    // Each record but the last takes two entries, so the one at depth d starts at 2d + 1 and its
    // nested entry points to 2d + 3. From the root at 1 the chain goes to 3, then 5. With a
    // deepest of 0 there is just the single-byte record.
    grammar g;
    for (uint32_t d = 0; d < deepest; ++d) g.record({field(0, 1), nested(1, 1, 2 * d + 3)});
    g.record({field(0, 1)});
    return g;
}

// The limit itself is allowed. Depth counts from 0 at the root, so a chain to the maximum has one
// record more than the constant says.
TEST_P(Walk, NestingIsFollowedToTheMaximumDepth) {
    const byte_order order = GetParam();
    const grammar g = chain(BRSTK_MAX_NESTING_DEPTH);
    // One byte for each depth from 0 to the maximum.
    std::vector<uint8_t> in(BRSTK_MAX_NESTING_DEPTH + 1);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    const roundtrip_result r =
        roundtrip(order, g, 1, in.data(), static_cast<uint32_t>(in.size()));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, in);
    EXPECT_EQ(r.native.bytes(), in);
}

TEST_P(Walk, NestingBeyondTheMaximumDepthIsUnsupported) {
    const byte_order order = GetParam();
    // One record deeper than the limit, the smallest chain that must fail.
    const grammar g = chain(BRSTK_MAX_NESTING_DEPTH + 1);
    std::vector<uint8_t> in(BRSTK_MAX_NESTING_DEPTH + 2, 0x11);
    std::vector<uint8_t> out(in.size());
    // Every record from depth 0 to the maximum converted its byte.
    const size_result e = encode(order, g, 1, static_cast<uint32_t>(in.size()), in.data(),
                                 static_cast<uint32_t>(out.size()), out.data());
    EXPECT_EQ(e.error, UNSUPPORTED);
    // The bytes of depths 0 to the maximum are counted. The record below them is refused before
    // its own byte.
    EXPECT_EQ(e.size, BRSTK_MAX_NESTING_DEPTH + 1);
    const size_result d = decode(order, g, 1, static_cast<uint32_t>(in.size()), in.data(),
                                 static_cast<uint32_t>(out.size()), out.data());
    EXPECT_EQ(d.error, UNSUPPORTED);
    EXPECT_EQ(d.size, BRSTK_MAX_NESTING_DEPTH + 1);
}

// The depth limit is what ends a cycle in the grammar, even when the cycle consumes nothing and so
// no buffer could run out.
TEST_P(Walk, RecordContainingItselfIsUnsupported) {
    const byte_order order = GetParam();
    struct self_case {
        const char *name;
        std::vector<entry> entries;
        uint32_t reached;
    };
    const self_case cases[] = {
        // Takes a byte per level until the depth limit stops it.
        {"after_a_byte", {field(0, 1), nested(1, 1, 1)}, BRSTK_MAX_NESTING_DEPTH + 1},
        // Recurses without taking anything.
        {"at_its_start", {nested(0, 4, 1)}, 0},
    };
    // Both buffers must be larger than the nesting limit, or an overflow would be reported in
    // place of UNSUPPORTED.
    std::vector<uint8_t> in(4096, 0x33);
    std::vector<uint8_t> out(4096);
    for (const self_case &c : cases) {
        SCOPED_TRACE(c.name);
        grammar g;
        g.record(c.entries);
        for (bool dry : {false, true}) {
            SCOPED_TRACE(dry ? "dry" : "real");
            // The null pointer is what makes the run dry, as the capacity passed stays at 4096.
            // The result must be the same as with a buffer.
            void *dst = dry ? nullptr : out.data();
            const size_result e = encode(order, g, 1, 4096, in.data(), 4096, dst);
            EXPECT_EQ(e.error, UNSUPPORTED);
            EXPECT_EQ(e.size, c.reached);
            const size_result d = decode(order, g, 1, 4096, in.data(), 4096, dst);
            EXPECT_EQ(d.error, UNSUPPORTED);
            EXPECT_EQ(d.size, c.reached);
        }
    }
}

// ---------------------------------------------------------------------------
// Buffer bounds
// ---------------------------------------------------------------------------

struct bounded {
    // With usual alignment b is at 4, c at 8 and the last field ends at 10, against 7 bytes in the
    // stream.
    uint8_t a;
    uint32_t b;
    uint16_t c;
};

// Cuts either buffer at a gap, inside a field and exactly at the end. An entry is converted whole
// or not at all, so the size reported is a field boundary and not the point where the buffer
// ended.
TEST_P(Walk, BuffersAreNeverPassedAndTheSizeReachedIsReported) {
    const byte_order order = GetParam();
    grammar g;
    g.record({BRSTK_FIELD(bounded, a), BRSTK_FIELD(bounded, b), BRSTK_FIELD(bounded, c)});
    const bounded in{1, 0x02030405, 0x0607};
    const uint32_t b_at = BRSTK_OFFSET(bounded, b);
    const uint32_t c_at = BRSTK_OFFSET(bounded, c);
    const std::vector<uint8_t> stream =
        concat({{1}, ordered(order, in.b, 4), ordered(order, in.c, 2)});

    struct bound_case {
        const char *name;
        bool encoding;
        uint32_t input_size;
        // The size of the output, counted in stream bytes when encoding and in native bytes when
        // decoding.
        uint32_t capacity;
        error_code expected;
        uint32_t reached;
    };
    // A gap is skipped before the field is read. When decoding lacks input for b, the position is
    // therefore already b's offset. When the native buffer ends inside the gap, the skip itself
    // fails and the position stays at 1.
    const bound_case cases[] = {
        {"encode_output_ends_inside_b", true, sizeof in, 3, OUTPUT_BUFFER_OVERFLOW, 1},
        {"encode_output_ends_inside_c", true, sizeof in, 6, OUTPUT_BUFFER_OVERFLOW, 5},
        {"encode_output_exact", true, sizeof in, 7, SUCCESS, 7},
        {"encode_no_output_room", true, sizeof in, 0, OUTPUT_BUFFER_OVERFLOW, 0},
        {"encode_input_ends_in_the_gap", true, b_at - 1, 16, INPUT_BUFFER_OVERFLOW, 1},
        {"encode_input_ends_inside_c", true, c_at + 1, 16, INPUT_BUFFER_OVERFLOW, 5},
        {"encode_input_exact", true, c_at + 2, 16, SUCCESS, 7},
        {"decode_input_ends_inside_b", false, 3, 16, INPUT_BUFFER_OVERFLOW, b_at},
        {"decode_input_ends_inside_c", false, 6, 16, INPUT_BUFFER_OVERFLOW, c_at},
        {"decode_input_empty", false, 0, 16, INPUT_BUFFER_OVERFLOW, 0},
        {"decode_output_ends_in_the_gap", false, 7, b_at - 1, OUTPUT_BUFFER_OVERFLOW, 1},
        {"decode_output_ends_inside_c", false, 7, c_at + 1, OUTPUT_BUFFER_OVERFLOW, c_at},
        {"decode_output_exact", false, 7, c_at + 2, SUCCESS, c_at + 2},
    };
    for (const bound_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Serves as the stream for encoding and as the native record for decoding, so it needs
        // alignment for the latter. It is larger than any capacity in the table, which leaves
        // guard bytes to inspect.
        aligned_buffer out(32, 0xEE);
        const size_result r =
            c.encoding ? encode(order, g, 1, c.input_size, &in, c.capacity, out.data())
                       : decode(order, g, 1, c.input_size, stream.data(), c.capacity, out.data());
        EXPECT_EQ(r.error, c.expected);
        EXPECT_EQ(r.size, c.reached);
        // Starts at the capacity the walk was told, not at the size it reported, so it also checks
        // the failing cases.
        for (size_t i = c.capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "byte " << i << " beyond the capacity was written";
    }
}

// Runs the Walk tests for both byte orders, with order_name supplying the suffix of each test
// name.
INSTANTIATE_TEST_SUITE_P(, Walk, ::testing::ValuesIn(both_orders), order_name);

}  // namespace
