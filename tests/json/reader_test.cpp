// SPDX-License-Identifier: MIT
// The JSON reader's record walk through brstk_decode_json: members found by
// name, numbers range-checked and written at their offsets, bitfields, byte
// lists, nested records, unions, arrays and their roles, absent fields, and
// the entry point's codes and sizes, gaps and element sizes, and references
// that must name a record of their own type.  Pointers and strings are in
// placing_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"
#include "json/reader_context.hpp"
#include "json/tokenized.hpp"
#include "limits.hpp"
#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using json_test::fill;
using json_test::read_json;

// ---------------------------------------------------------------------------
// Scalars
// ---------------------------------------------------------------------------

struct widths {
    // With natural alignment the members land at offsets 0, 2, 4 and 8, which leaves one unused
    // byte at offset 1 and none at the end, so the record takes 16 bytes.
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
};

// The grammar is built anew on each call, and its first entry has index 1, which is why tests with
// a single record pass 1 as the root.
grammar widths_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(widths, a).named("a"), BRSTK_FIELD(widths, b).named("b"),
              BRSTK_FIELD(widths, c).named("c"), BRSTK_FIELD(widths, d).named("d")});
    return g;
}

// The numbers are chosen so that each byte of b, c and d differs from its neighbours: 515 is
// 0x0203, 67305985 is 0x04030201 and the last is 0x100F0E0D0C0B0A09. A value written at the wrong
// width or offset therefore cannot compare equal by accident.
TEST(JsonReadScalars, ReadEveryWidthAtItsOffsetAndKeepTheGaps) {
    const auto r = read_json(widths_grammar(), 1,
                             R"({"__id__": 0, "a": 1, "b": 515, "c": 67305985,
                                 "d": 1157159078456920585})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(widths));
    const widths &w = r.as<widths>();
    EXPECT_EQ(w.a, 1u);
    EXPECT_EQ(w.b, 515u);
    EXPECT_EQ(w.c, 67305985u);
    EXPECT_EQ(w.d, 1157159078456920585ull);
    EXPECT_EQ(r.out[offsetof(widths, a) + 1], fill);  // the gap before b
}

// The unknown member zz holds a nested array and object, so the reader has to step over a whole
// subtree to reach c. Of the two b members the value 2 must win over 9, and the member A must not
// be taken for a, or a would not be 1.
TEST(JsonReadScalars, MembersMatchByNameInAnyOrderAndTheFirstOfTwoCounts) {
    const auto r = read_json(widths_grammar(), 1,
                             R"({"d": 4, "zz": [1, {}], "c": 3, "b": 2, "b": 9,
                                 "__id__": 0, "a": 1, "A": 7})");
    ASSERT_TRUE(r.ok());
    const widths &w = r.as<widths>();
    EXPECT_EQ(w.a, 1u);
    EXPECT_EQ(w.b, 2u);
    EXPECT_EQ(w.c, 3u);
    EXPECT_EQ(w.d, 4u);
}

// One number written into a field of the given size. When error is not SUCCESS, the stored value
// is not looked at and stands as 0.
struct range_case {
    const char *name;
    uint32_t size;
    const char *number;
    error_code error;
    uint64_t stored;  // the field's bytes as a little-endian value
};

void PrintTo(const range_case &c, std::ostream *os) { *os << c.name; }

class Ranges : public ::testing::TestWithParam<range_case> {};

// The accepted range joins the signed and the unsigned one, since the grammar entry carries a size
// but no sign here. For one byte that is -128 to 255, and negative numbers are kept in two's
// complement, so -128 is stored as 0x80. The bytes are joined with the lowest address as the least
// significant, which matches the expected values on a little-endian host.
TEST_P(Ranges, AFieldOfWBitsTakesMinusTwoToWMinusOneUpToTwoToWMinusOne) {
    const range_case &c = GetParam();
    grammar g;
    g.record({field(0, c.size).named("v")});
    const auto r = read_json(g, 1, std::string(R"({"__id__": 0, "v": )") + c.number + "}");
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error));
        return;
    }
    ASSERT_TRUE(r.ok());
    uint64_t stored = 0;
    for (uint32_t i = 0; i < c.size; ++i) stored |= uint64_t{r.out[i]} << (8 * i);
    EXPECT_EQ(stored, c.stored);
}

// The 64-bit cases sit around the places where a digit accumulator can wrap. Nineteen nines still
// fit, and adding one gives the smallest number of twenty digits, so the digit count alone cannot
// decide. 2 to the power 128 is 0 modulo 2 to the power 64, so a reader that let the sum wrap
// would store 0 and report success.
INSTANTIATE_TEST_SUITE_P(
    JsonRead, Ranges,
    ::testing::Values(range_case{"u8_max", 1, "255", SUCCESS, 0xFF},
                      range_case{"u8_min", 1, "-128", SUCCESS, 0x80},
                      range_case{"u8_above", 1, "256", JSON_VALUE_OVERFLOW, 0},
                      range_case{"u8_below", 1, "-129", JSON_VALUE_OVERFLOW, 0},
                      range_case{"minus_zero", 1, "-0", SUCCESS, 0},
                      range_case{"u16_min", 2, "-32768", SUCCESS, 0x8000},
                      range_case{"u16_minus_one", 2, "-1", SUCCESS, 0xFFFF},
                      range_case{"u32_max", 4, "4294967295", SUCCESS, 0xFFFFFFFF},
                      range_case{"u32_min", 4, "-2147483648", SUCCESS, 0x80000000},
                      range_case{"u32_above", 4, "4294967296", JSON_VALUE_OVERFLOW, 0},
                      range_case{"u64_max", 8, "18446744073709551615", SUCCESS, 0xFFFFFFFFFFFFFFFF},
                      range_case{"u64_min", 8, "-9223372036854775808", SUCCESS, 0x8000000000000000},
                      range_case{"u64_below", 8, "-9223372036854775809", JSON_VALUE_OVERFLOW, 0},
                      range_case{"u64_above", 8, "18446744073709551616", JSON_VALUE_OVERFLOW, 0},
                      range_case{"nineteen_nines", 8, "9999999999999999999", SUCCESS,
                                 0x8AC7230489E7FFFF},
                      range_case{"twenty_digits_that_fit", 8, "10000000000000000000", SUCCESS,
                                 0x8AC7230489E80000},
                      range_case{"twenty_digits_over_by_one", 8, "18446744073709551616",
                                 JSON_VALUE_OVERFLOW, 0},
                      range_case{"beyond_64_bits", 8, "340282366920938463463374607431768211456",
                                 JSON_VALUE_OVERFLOW, 0},
                      range_case{"leading_digits_then_huge", 1, "100000000000000000000",
                                 JSON_VALUE_OVERFLOW, 0}),
    [](const ::testing::TestParamInfo<range_case> &info) { return std::string(info.param.name); });

// A member of an unsuitable kind or form for a 4-byte number field, and the code that both the dry
// run and the real run must give.
struct member_case {
    const char *name;
    const char *member;  // the text after "v": , or empty for no member
    error_code error;
};

void PrintTo(const member_case &c, std::ostream *os) { *os << c.name; }

class ScalarMembers : public ::testing::TestWithParam<member_case> {};

// The test name speaks of missing members, but three codes are expected. Another JSON kind or no
// member gives JSON_MISSING_FIELD, a number with a fraction or exponent gives JSON_SYNTAX_ERROR,
// and a list is taken as the field's raw bytes, so two elements for four bytes give
// JSON_SIZE_MISMATCH.
TEST_P(ScalarMembers, OfTheWrongKindAreMissing) {
    grammar g;
    g.record({field(0, 4).named("v")});
    std::string text = R"({"__id__": 0)";
    // An empty string means that the member is left out altogether, not written with an empty
    // value, which would be malformed JSON.
    if (*GetParam().member) text += std::string(R"(, "v": )") + GetParam().member;
    text += "}";
    EXPECT_TRUE(read_json(g, 1, text).fails_with(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, ScalarMembers,
    ::testing::Values(member_case{"null", "null", JSON_MISSING_FIELD},
                      // An integer field's text has no fraction or exponent.
                      member_case{"fraction", "1.5", JSON_SYNTAX_ERROR},
                      member_case{"exponent", "1e3", JSON_SYNTAX_ERROR},
                      member_case{"string", R"("5")", JSON_MISSING_FIELD},
                      member_case{"object", R"({"__id__": 1})", JSON_MISSING_FIELD},
                      member_case{"absent", "", JSON_MISSING_FIELD},
                      // A byte list of the wrong length for the 4-byte field.
                      member_case{"short_byte_list", "[1, 2]", JSON_SIZE_MISMATCH}),
    [](const ::testing::TestParamInfo<member_case> &info) { return std::string(info.param.name); });

// true and false read as 1 and 0 (a bool member of a document written by
// hand), into every width and into a bitfield.
TEST(JsonReadScalars, TrueAndFalseReadAsOneAndZero) {
    // The explicit pad puts b at offset 4. The two bitfields are bits 0 and 1 of the last unit,
    // and the remaining 30 bits of that unit have no entry in the grammar.
    struct flags_record {
        uint8_t a;
        uint8_t pad[3];
        uint32_t b;
        uint64_t c;
        uint32_t bits;
    };
    grammar g;
    g.record({field(offsetof(flags_record, a), 1).named("a"),
              field(offsetof(flags_record, b), 4).named("b"),
              field(offsetof(flags_record, c), 8).named("c"),
              brstk_test::bitfield(offsetof(flags_record, bits), 0, 1).named("lo"),
              brstk_test::bitfield(offsetof(flags_record, bits), 1, 1).named("hi")});
    const auto r = read_json(
        g, 1, R"({"__id__": 0, "a": true, "b": false, "c": true, "lo": false, "hi": true})");
    ASSERT_TRUE(r.ok());
    const auto &v = r.as<flags_record>();
    // The fill byte 0xA5 ends in the bits 01, the opposite of what lo = false and hi = true ask
    // for. Both bits must change for the masked value to become 2, so an unwritten bitfield cannot
    // pass.
    EXPECT_EQ(v.a, 1u);
    EXPECT_EQ(v.b, 0u);
    EXPECT_EQ(v.c, 1u);
    EXPECT_EQ(v.bits & 3u, 2u);  // the unit's other bits keep the buffer's
    // A bool in a list of bytes or in an identity is no number.
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": true, "a": 1, "b": 1, "c": 1, "lo": 0, "hi": 0})")
                    .fails_with(JSON_MISSING_FIELD));
}

// A count given as a list of its native bytes (a document written by hand)
// counts what those bytes say, as the binary engine would read them back:
// the block it gives encodes like a native record of the same values.
TEST(JsonReadScalars, ACountGivenAsBytesCountsWhatItsBytesHold) {
    // The count has two bytes so that its list has a byte order to get right. With n at offset 0
    // and a at offset 2, the record takes 10 bytes without gaps.
    struct counted {
        uint16_t n;
        uint16_t a[4];
    };
    grammar g;
    const uint32_t root =
        g.record({field(offsetof(counted, n), 2, ELEMENT_COUNT).named("n"),
                  field(offsetof(counted, a), 2, ARRAY).count(4).named("a")});
    const counted want{2, {5, 6, 0, 0}};
    // The list is made from the host's own representation of 2, giving [2, 0] on a little-endian
    // host and [0, 2] on a big-endian one. Writing the list out literally would tie the test to
    // one byte order.
    uint8_t n_bytes[2];
    std::memcpy(n_bytes, &want.n, 2);
    const std::string text = std::string(R"({"n": [)") + std::to_string(n_bytes[0]) + ", " +
                             std::to_string(n_bytes[1]) + R"(], "a": [5, 6]})";
    const auto r = read_json(g, root, text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<counted>().n, 2u);
    EXPECT_EQ(r.as<counted>().a[1], 6u);
    // Both blocks are encoded with the same grammar and compared in encoded form, not in memory.
    // Their elements past the count differ, since want holds zeros there and the decoded block
    // keeps the fill, so the encodings match only if two elements are counted on both sides.
    uint8_t from_json[64], from_native[64];
    const size_result a = brstk_encode_little_endian(root, g.count(), g.data(), sizeof(counted),
                                                     &r.as<counted>(), sizeof from_json,
                                                     from_json, 0);
    const size_result b = brstk_encode_little_endian(root, g.count(), g.data(), sizeof(counted),
                                                     &want, sizeof from_native, from_native, 0);
    ASSERT_EQ(a.error, SUCCESS);
    ASSERT_EQ(b.error, SUCCESS);
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(std::memcmp(from_json, from_native, a.size), 0);
    // Counting none, a list of elements is another length than its count.
    EXPECT_TRUE(read_json(g, root, R"({"n": [0, 0], "a": [5]})").fails_with(JSON_MISSING_FIELD));
}

// The first document offers a prefix, a longer name and another case of ab, and none of them may
// match. In the second, abc comes before ab, so a comparison that stopped at the end of the
// shorter name would pick the wrong member, although this check looks at the result code and not
// at the value.
TEST(JsonReadScalars, NamesCompareWholeAndCaseSensitively) {
    grammar g;
    g.record({field(0, 1).named("ab")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "a": 1, "abc": 1, "AB": 1})")
                    .fails_with(JSON_MISSING_FIELD));
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "abc": 2, "ab": 1})").ok());
}

// A plain number needs a field of 1, 2, 4 or 8 bytes. A 3-byte field is not refused as such: the
// byte list tests fill one from a list of three elements. The code depends on the size together
// with the kind of the member.
TEST(JsonReadScalars, ANumberForASizeTheCodecsDoNotTakeIsUnknown) {
    grammar g;
    g.record({field(0, 3).named("v")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "v": 1})").fails_with(UNKNOWN_ERROR));
}

// ---------------------------------------------------------------------------
// Bitfields
// ---------------------------------------------------------------------------

struct flags_then_u16 {
    // The unit fills bytes 0 to 3 and after fills bytes 4 and 5. The two bytes of tail padding
    // that the compiler normally adds are not described by the grammar.
    uint32_t unit;
    uint16_t after;
};

// The widths 4, 3 and 25 add up to 32, so the three entries share the unit at offset 0 and leave
// no bit of it unowned.
grammar three_bitfields() {
    grammar g;
    g.record({bitfield(0, 0, 4).named("lo"), bitfield(0, 4, 3).named("mid"),
              bitfield(0, 7, 25).named("hi"), BRSTK_FIELD(flags_then_u16, after).named("after")});
    return g;
}

TEST(JsonReadBitfields, ShareOneUnitAndTheFieldAfterThemLandsAtItsOffset) {
    const auto r = read_json(three_bitfields(), 1,
                             R"({"__id__": 0, "lo": 9, "mid": 5, "hi": 33554431, "after": 7})");
    ASSERT_TRUE(r.ok());
    // The size is the end of the last field, 4 + 2 = 6, and not sizeof(flags_then_u16). The reader
    // adds no tail padding to a root record.
    EXPECT_EQ(r.result.size, offsetof(flags_then_u16, after) + 2);
    // 33554431 is 0x1FFFFFF, the largest value of 25 bits. The expected unit is 0xFFFFFF80 | 0x50
    // | 0x09 = 0xFFFFFFD9, and none of the fill may survive in it.
    EXPECT_EQ(r.as<flags_then_u16>().unit, 9u | 5u << 4 | 0x1FFFFFFu << 7);
    EXPECT_EQ(r.as<flags_then_u16>().after, 7u);
}

// A number for a 3-bit field at bit 4, with the whole 32-bit unit expected afterwards, so that a
// change to neighbouring bits shows up too.
struct bit_case {
    const char *name;
    const char *number;
    error_code error;
    uint32_t unit;  // starting from the buffer's fill 0xA5A5A5A5
};

void PrintTo(const bit_case &c, std::ostream *os) { *os << c.name; }

class BitfieldValues : public ::testing::TestWithParam<bit_case> {};

// The field owns the mask 0x70. Clearing it in the fill byte 0xA5 gives 0x85, and the value is
// then put in: 7 gives 0x85 | 0x70 = 0xF5, and -4, which is 100 in three bits, gives 0x85 | 0x40 =
// 0xC5. As with whole fields, the signed and unsigned ranges are joined, so -1 and 7 store the
// same bits.
TEST_P(BitfieldValues, OfWidthThreeTakeMinusFourToSevenAndKeepTheOtherBits) {
    grammar g;
    g.record({bitfield(0, 4, 3).named("f")});
    const auto r = read_json(g, 1, std::string(R"({"__id__": 0, "f": )") + GetParam().number + "}");
    if (GetParam().error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(GetParam().error));
        return;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<uint32_t>(), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(JsonRead, BitfieldValues,
                         ::testing::Values(bit_case{"seven", "7", SUCCESS, 0xA5A5A5F5},
                                           bit_case{"zero", "0", SUCCESS, 0xA5A5A585},
                                           bit_case{"minus_one", "-1", SUCCESS, 0xA5A5A5F5},
                                           bit_case{"minus_four", "-4", SUCCESS, 0xA5A5A5C5},
                                           bit_case{"eight", "8", JSON_VALUE_OVERFLOW, 0},
                                           bit_case{"minus_five", "-5", JSON_VALUE_OVERFLOW, 0}),
                         [](const ::testing::TestParamInfo<bit_case> &info) {
                             return std::string(info.param.name);
                         });

// A bitfield entry that must be refused because of its flags or version, even though the document
// supplies a member for it.
struct refused_bitfield_case {
    const char *name;
    entry bits;
    error_code error;
};

void PrintTo(const refused_bitfield_case &c, std::ostream *os) { *os << c.name; }

class RefusedBitfields : public ::testing::TestWithParam<refused_bitfield_case> {};

// The count n of 1 comes first and f holds one element, so the array case has an armed count that
// agrees with its list. Without that, the missing count would be reported as UNKNOWN_ERROR and the
// refusal of the bitfield would not be what is tested. The data version is 0, so the versioned
// entry is refused although it is not yet present.
TEST_P(RefusedBitfields, AreUnsupported) {
    grammar g;
    entry bits = GetParam().bits;
    g.record({field(0, 1).with(ELEMENT_COUNT).named("n"), bits.named("f")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "n": 1, "f": [1]})").fails_with(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, RefusedBitfields,
    ::testing::Values(
        // Gated or transient bitfields, whatever the data version.
        refused_bitfield_case{"versioned", bitfield(4, 0, 3).version(1), UNSUPPORTED},
        refused_bitfield_case{"transient", bitfield(4, 0, 3, TRANSIENT), UNSUPPORTED},
        // Repeated in place by an array walk.
        refused_bitfield_case{"in_an_array", bitfield(4, 0, 3, ARRAY).count(1), UNSUPPORTED}),
    [](const ::testing::TestParamInfo<refused_bitfield_case> &info) {
        return std::string(info.param.name);
    });

// The value 1 would fit into three bits and into one byte. The refusal rests on the entry alone,
// because its size says 1 where the other bitfields use a 4-byte unit.
TEST(JsonReadBitfields, NarrowerThanTheirUnitAreRefusedWhateverTheirValue) {
    grammar g;
    g.record({bitfield(0, 0, 3).size(1).named("f")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "f": 1})").fails_with(UNSUPPORTED));
}

// ---------------------------------------------------------------------------
// Byte lists
// ---------------------------------------------------------------------------

struct byte_fields {
    // Neither size, 3 nor 16, is one that a number can fill, so both members have to be given as
    // byte lists. Having an alignment of 1, name starts at offset 3 directly.
    uint8_t three[3];
    char name[16];
};

// The flags are passed in so that the same 16 bytes can be read with and without the demand for a
// terminating zero.
grammar byte_grammar(uint32_t name_flags) {
    grammar g;
    g.record({BRSTK_FIELD(byte_fields, three).named("three"),
              field(BRSTK_OFFSET(byte_fields, name), BRSTK_SIZEOF(byte_fields, name), name_flags)
                  .named("name")});
    return g;
}

// Builds a list of sixteen elements: the given text, then fifteen times 65. Since 65 is not zero,
// the first element alone decides whether the list contains a terminator.
std::string sixteen(const char *first) {
    std::string s = std::string("[") + first;
    for (int i = 1; i < 16; ++i) s += ", 65";
    return s + "]";
}

// The terminator may stand anywhere in the field, and what follows it is still copied. Here the
// text ends after two characters, yet the 7 in the last byte must arrive. Elements follow the
// one-byte range, so -128 becomes 0x80.
TEST(JsonReadByteLists, FillFieldsOfOtherSizesByteByByte) {
    const auto r = read_json(byte_grammar(ZERO_TERMINATED), 1,
                             R"({"__id__": 0, "three": [1, -128, 255],
                                 "name": [104, 105, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7]})");
    ASSERT_TRUE(r.ok());
    const byte_fields &b = r.as<byte_fields>();
    EXPECT_EQ(std::vector<uint8_t>(b.three, b.three + 3), bytes({1, 0x80, 255}));
    EXPECT_STREQ(b.name, "hi");
    EXPECT_EQ(b.name[15], 7);
}

// One list for the 16-byte name field, the flags the field has, and the expected code.
struct byte_case {
    const char *name;
    uint32_t flags;
    std::string list;
    error_code error;
};

void PrintTo(const byte_case &c, std::ostream *os) { *os << c.name; }

class ByteListCases : public ::testing::TestWithParam<byte_case> {};

// The member three is valid in each case, so a failure can come only from the list under test.
TEST_P(ByteListCases, AreCheckedElementByElement) {
    const byte_case &c = GetParam();
    const std::string text = R"({"__id__": 0, "three": [1, 2, 3], "name": )" + c.list + "}";
    const auto r = read_json(byte_grammar(c.flags), 1, text);
    if (c.error == SUCCESS) {
        EXPECT_TRUE(r.ok());
    } else {
        EXPECT_TRUE(r.fails_with(c.error));
    }
}

// The same list of nonzero bytes passes without ZERO_TERMINATED and fails with it. The text -0 has
// to count as a zero byte by its value and not by its spelling. Bad elements are placed at the
// front or at the very end, so that checking has to run from the first element through the
// sixteenth.
INSTANTIATE_TEST_SUITE_P(
    JsonRead, ByteListCases,
    ::testing::Values(
        byte_case{"sixteen_without_zero", 0, sixteen("66"), SUCCESS},
        byte_case{"sixteen_without_zero_terminated", ZERO_TERMINATED, sixteen("66"),
                  NO_ZERO_TERMINATOR},
        byte_case{"minus_zero_is_a_zero", ZERO_TERMINATED, sixteen("-0"), SUCCESS},
        byte_case{"fifteen", 0, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", JSON_SIZE_MISMATCH},
        byte_case{"seventeen", 0, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", JSON_SIZE_MISMATCH},
        byte_case{"element_too_big", 0, "[256,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]", JSON_VALUE_OVERFLOW},
        byte_case{"element_too_small", 0, "[-129,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]",
                  JSON_VALUE_OVERFLOW},
        byte_case{"element_not_a_number", 0, R"([1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"1"])",
                  JSON_MISSING_FIELD},
        byte_case{"element_an_array", 0, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,[]]", JSON_MISSING_FIELD}),
    [](const ::testing::TestParamInfo<byte_case> &info) { return std::string(info.param.name); });

// A field of size 0 adds nothing to the output, so v lands at offset 0 and the size is 1. A number
// is no substitute for the empty list, because there is no width to store it in.
TEST(JsonReadByteLists, AFieldOfSizeZeroTakesOnlyAnEmptyList) {
    grammar g;
    g.record({field(0, 0).named("z"), field(0, 1).named("v")});
    const auto r = read_json(g, 1, R"({"__id__": 0, "z": [], "v": 9})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, 1u);
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "z": 0, "v": 9})").fails_with(UNKNOWN_ERROR));
    // The writer writes no member for it, so none is needed.
    const auto without = read_json(g, 1, R"({"__id__": 0, "v": 9})");
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without.result.size, 1u);
    EXPECT_EQ(without.out[0], 9u);
}

// ---------------------------------------------------------------------------
// Absent fields
// ---------------------------------------------------------------------------

struct versioned {
    // The offsets are 0, 4, 8 and 10, which makes 12 bytes without a gap. Absent fields still
    // occupy their place, so d must stay at 10 whether b and c are read or defaulted.
    uint32_t a;
    uint32_t b;  // from version 3
    uint16_t c;  // transient
    uint16_t d;
};

// In version(3, 77) the first number is the data version from which b is present and the second is
// the default stored before that. The transient c takes its default 5 at the versions tested here.
grammar versioned_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(versioned, a).named("a"),
              BRSTK_FIELD(versioned, b).version(3, 77).named("b"),
              BRSTK_FIELD(versioned, c).with(TRANSIENT).default_value(5).named("c"),
              BRSTK_FIELD(versioned, d).named("d")});
    return g;
}

// At data version 2 both b and c are absent. Their members would fail if they were read, a string
// for a number and 999999 for a 16-bit field, so success shows that an absent field's member is
// not even checked.
TEST(JsonReadAbsentFields, ReceiveTheirDefaultAndTheirMemberIsIgnored) {
    const auto r = read_json(versioned_grammar(), 1,
                             R"({"__id__": 0, "a": 1, "b": "junk", "c": 999999, "d": 4})", 2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(versioned));
    EXPECT_EQ(r.as<versioned>().b, 77u);
    EXPECT_EQ(r.as<versioned>().c, 5u);
    EXPECT_EQ(r.as<versioned>().d, 4u);
    // Without the members at all.
    EXPECT_TRUE(read_json(versioned_grammar(), 1, R"({"__id__": 0, "a": 1, "d": 4})", 2).ok());
}

// The bound is inclusive: at version 3 itself b is read, its default no longer applies, and
// leaving the member out becomes an error.
TEST(JsonReadAbsentFields, ArePresentFromTheirVersionOn) {
    const auto r = read_json(versioned_grammar(), 1, R"({"__id__": 0, "a": 1, "b": 2, "d": 4})", 3);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<versioned>().b, 2u);
    EXPECT_TRUE(read_json(versioned_grammar(), 1, R"({"__id__": 0, "a": 1, "d": 4})", 3)
                    .fails_with(JSON_MISSING_FIELD));
}

// ---------------------------------------------------------------------------
// Nested records
// ---------------------------------------------------------------------------

struct inner {
    // With x at 0 and y at 4 the record takes 8 bytes, including two bytes of padding after x.
    uint16_t x;
    uint32_t y;
};

// The nested record starts at offset 4 and after follows at 12, so the whole takes 16 bytes. A
// reader that confused offsets within inner with offsets within outer would overwrite tag.
struct outer {
    uint8_t tag;
    inner in;
    uint32_t after;
};

// The inner record first, then the root; returns the root's index.
uint32_t outer_grammar(grammar &g, uint32_t inner_version = 0) {
    // The inner record has to be added first, because the nested entry refers to it by index. Its
    // two entries take indices 1 and 2, so the root starts at 3, and callers must use the returned
    // index instead of assuming 1.
    const uint32_t in =
        g.record({BRSTK_FIELD(inner, x).named("x"), BRSTK_FIELD(inner, y).named("y")});
    return g.record(
        {BRSTK_FIELD(outer, tag).named("tag"),
         nested(BRSTK_OFFSET(outer, in), sizeof(inner), in).version(inner_version).named("in"),
         BRSTK_FIELD(outer, after).named("after")});
}

// The document gives x and y relative to their own object, and the reader adds the nested entry's
// offset 4, so that y is written at byte 8 of the block.
TEST(JsonReadNestedRecords, AreReadFromTheirObjectAtTheirOffset) {
    grammar g;
    const uint32_t root = outer_grammar(g);
    const auto r = read_json(g, root,
                             R"({"__id__": 0, "tag": 1, "in": {"__id__": 1, "x": 2, "y": 3},
                                 "after": 4})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(outer));
    const outer &o = r.as<outer>();
    EXPECT_EQ(o.in.x, 2u);
    EXPECT_EQ(o.in.y, 3u);
    EXPECT_EQ(o.after, 4u);
}

// The nested entry begins at version 5 and the data has version 4. The zeros must have been
// written by the reader, since the buffer started out as 0xA5 bytes, and after must still land
// behind the space of the record.
TEST(JsonReadNestedRecords, AbsentOnesAreZeroFilled) {
    grammar g;
    const uint32_t root = outer_grammar(g, 5);
    const auto r = read_json(g, root, R"({"__id__": 0, "tag": 1, "after": 4})", 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<outer>().in.x, 0u);
    EXPECT_EQ(r.as<outer>().in.y, 0u);
    EXPECT_EQ(r.as<outer>().after, 4u);
}

// The value of the in member as raw JSON text, and the code it must lead to.
struct nested_case {
    const char *name;
    const char *in;
    error_code error;
};

void PrintTo(const nested_case &c, std::ostream *os) { *os << c.name; }

class NestedMembers : public ::testing::TestWithParam<nested_case> {};

// A faulty identity fails even though no pointer in this grammar could refer to it. The value
// under test is placed after the member named after, which has no effect because members are found
// by name and the walk follows the grammar's order.
TEST_P(NestedMembers, MustBeObjectsWithAnIdentity) {
    grammar g;
    const uint32_t root = outer_grammar(g);
    const std::string text =
        std::string(R"({"__id__": 0, "tag": 1, "after": 4, "in": )") + GetParam().in + "}";
    EXPECT_TRUE(read_json(g, root, text).fails_with(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, NestedMembers,
    ::testing::Values(nested_case{"a_number", "1", JSON_MISSING_FIELD},
                      nested_case{"an_array", "[]", JSON_MISSING_FIELD},
                      nested_case{"null", "null", JSON_MISSING_FIELD},
                      nested_case{"identity_a_fraction", R"({"__id__": 1.5, "x": 2, "y": 3})",
                                  JSON_SYNTAX_ERROR},
                      nested_case{"identity_a_string", R"({"__id__": "1", "x": 2, "y": 3})",
                                  JSON_MISSING_FIELD},
                      nested_case{"identity_too_big", R"({"__id__": 4294967296, "x": 2, "y": 3})",
                                  JSON_VALUE_OVERFLOW},
                      nested_case{"field_missing", R"({"__id__": 1, "x": 2})", JSON_MISSING_FIELD}),
    [](const ::testing::TestParamInfo<nested_case> &info) { return std::string(info.param.name); });

// An object without "__id__" (written by another tool) reads whole; it has
// no identity of its own.
TEST(JsonReadNestedRecords, OnesWithoutAnIdentityRead) {
    // The root has no identity here either, so the rule holds at both levels of the document.
    grammar g;
    const uint32_t root = outer_grammar(g);
    const auto r = read_json(g, root, R"({"tag": 1, "after": 4, "in": {"x": 2, "y": 3}})");
    ASSERT_TRUE(r.ok());
    const outer &o = r.as<outer>();
    EXPECT_EQ(o.tag, 1u);
    EXPECT_EQ(o.in.x, 2u);
    EXPECT_EQ(o.in.y, 3u);
    EXPECT_EQ(o.after, 4u);
}

TEST(JsonReadNestedRecords, ARecordContainingItselfStopsAtTheNestingLimit) {
    // The grammar's nested entry names index 1, its own record, which no C++ type could express.
    // That is why rest is a single byte standing at the offset where the recursion goes on.
    struct chain {
        uint8_t v;
        uint8_t rest;
    };
    grammar g;
    g.record(
        {BRSTK_FIELD(chain, v).named("v"), nested(BRSTK_OFFSET(chain, rest), 1, 1).named("r")});
    // Opens the given number of objects, each inside the member r of the one before, puts one last
    // object without r inside them, and closes them again. With levels = 2 the text holds three
    // objects, and the final string of braces closes the outer two.
    auto text = [](uint32_t levels) {
        std::string s;
        for (uint32_t i = 0; i < levels; ++i)
            s += R"({"__id__": )" + std::to_string(i) + R"(, "v": 1, "r": )";
        s += R"({"__id__": 0, "v": 1})";
        return s + std::string(levels, '}');
    };
    // Deep enough to reach the limit: refused before the stack is at risk.
    EXPECT_TRUE(read_json(g, 1, text(brstk::max_nesting_depth + 5)).fails_with(UNSUPPORTED));
    // Shallower: the walk reaches the innermost object, which lacks "r".
    EXPECT_TRUE(read_json(g, 1, text(10)).fails_with(JSON_MISSING_FIELD));
}

// ---------------------------------------------------------------------------
// Unions
// ---------------------------------------------------------------------------

struct tagged {
    // Where uint64_t is aligned to 8, the union starts at offset 8 and after at 16. The space for
    // the union is the size of its largest variant, whichever one is selected.
    uint8_t kind;
    union {
        uint16_t small;
        uint64_t big;
    } v;
    uint32_t after;
};

constexpr uint32_t union_size = sizeof(tagged::v);

// Variants first, then an optional selector program, then the root.
uint32_t tagged_grammar(grammar &g, const std::vector<uint8_t> &program = {}) {
    // The position in this list is the selector value: 0 chooses small and 1 chooses big. An empty
    // program leaves the carrier index at 0, which means that the selector has no check, and a
    // given program must be added before the root entry that refers to it.
    const uint32_t variants = g.variants({field(0, 2).named("small"), field(0, 8).named("big")});
    const uint32_t carrier = program.empty() ? 0 : g.program(program);
    return g.record({BRSTK_FIELD(tagged, kind).with(SELECTOR).program(carrier).named("kind"),
                     union_of(BRSTK_OFFSET(tagged, v), union_size, variants).named("v"),
                     BRSTK_FIELD(tagged, after).named("after")});
}

// The small variant writes two bytes and the field after the union is still found at its own
// offset, so the reader has to advance by the footprint of 8 and not by the variant's size.
TEST(JsonReadUnions, ReadTheSelectedVariantWithinTheirFootprint) {
    grammar g;
    const uint32_t root = tagged_grammar(g);
    const auto small = read_json(g, root,
                                 R"({"__id__": 0, "kind": 0, "v": {"__id__": 1, "small": 5},
                                     "after": 6})");
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.as<tagged>().v.small, 5u);
    EXPECT_EQ(small.as<tagged>().after, 6u);
    // Bytes of the footprint past the small variant keep the buffer's.
    EXPECT_EQ(small.out[offsetof(tagged, v) + 2], fill);

    const auto big = read_json(g, root,
                               R"({"__id__": 0, "kind": 1, "v": {"__id__": 1, "big": 7},
                                   "after": 6})");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.as<tagged>().v.big, 7u);
}

// No field follows the union here, so the end position alone tells how far the reader advanced. It
// must be the union's offset plus 8, even though small filled just two of those bytes.
TEST(JsonReadUnions, EndingARecordLeavesThePositionAtTheirFootprintsEnd) {
    grammar g;
    const uint32_t variants = g.variants({field(0, 2).named("small"), field(0, 8).named("big")});
    const uint32_t root =
        g.record({BRSTK_FIELD(tagged, kind).with(SELECTOR).named("kind"),
                  union_of(BRSTK_OFFSET(tagged, v), union_size, variants).named("v")});
    const auto r =
        read_json(g, root, R"({"__id__": 0, "kind": 0, "v": {"__id__": 1, "small": 5}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, offsetof(tagged, v) + union_size);
}

// The program pushes the selector's value and the constant 2 and compares them. For kind 2 the
// test 2 < 2 is false and gives INVALID_ENUM, and for kind 1 it holds and the big variant is read.
TEST(JsonReadUnions, SelectorsAreCheckedByTheirProgramAtTheSelectorAndAtTheUnion) {
    grammar g;
    // value < 2
    const uint32_t root = tagged_grammar(g, {OP_PUSH_VALUE, OP_PUSH_U8, 2, OP_LT, OP_END});
    EXPECT_TRUE(read_json(g, root,
                          R"({"__id__": 0, "kind": 2, "v": {"__id__": 1, "small": 5}, "after": 6})")
                    .fails_with(INVALID_ENUM));
    EXPECT_TRUE(
        read_json(g, root, R"({"__id__": 0, "kind": 1, "v": {"__id__": 1, "big": 5}, "after": 6})")
            .ok());
}

// The union sits in the root with no selector field before it, so there is nothing to choose a
// variant by. The cause lies in the grammar and not in the text, hence UNKNOWN_ERROR rather than a
// JSON code.
TEST(JsonReadUnions, WithoutASelectorAreAnInconsistentGrammar) {
    grammar g;
    const uint32_t variants = g.variants({field(0, 2).named("small")});
    const uint32_t root = g.record({union_of(0, 8, variants).named("v")});
    EXPECT_TRUE(read_json(g, root, R"({"__id__": 0, "v": {"__id__": 1, "small": 5}})")
                    .fails_with(UNKNOWN_ERROR));
}

// The second selector may be armed because the first union has already used up the first one. The
// word 70000 does not fit into 16 bits, which shows that v1 was read through its 4-byte variant,
// while k2 = 0 makes v2 a single byte.
TEST(JsonReadUnions, TwoPairsInOneRecordReadBoth) {
    struct two {
        uint8_t k1;
        uint32_t v1;
        uint8_t k2;
        uint32_t v2;
    };
    grammar g;
    const uint32_t variants = g.variants({field(0, 1).named("byte"), field(0, 4).named("word")});
    const uint32_t root = g.record({BRSTK_FIELD(two, k1).with(SELECTOR).named("k1"),
                                    union_of(BRSTK_OFFSET(two, v1), 4, variants).named("v1"),
                                    BRSTK_FIELD(two, k2).with(SELECTOR).named("k2"),
                                    union_of(BRSTK_OFFSET(two, v2), 4, variants).named("v2")});
    const auto r = read_json(g, root,
                             R"({"__id__": 0, "k1": 1, "v1": {"__id__": 1, "word": 70000},
                                 "k2": 0, "v2": {"__id__": 2, "byte": 9}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<two>().v1, 70000u);
    EXPECT_EQ(r.out[offsetof(two, v2)], 9u);
}

// ---------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------

struct counted {
    // The offsets are 0 for n, 2 for a and 12 for after, with two bytes of padding behind the
    // array, so the record takes 16 bytes.
    uint8_t n;
    uint16_t a[4];
    uint32_t after;
};

// With the defaults the array is present at the data version 0 that read_json uses when none is
// given. A higher array_version makes it absent below that version, and each counted element then
// takes array_default.
grammar counted_grammar(uint32_t array_version = 0, uint64_t array_default = 0) {
    grammar g;
    g.record({BRSTK_FIELD(counted, n).with(ELEMENT_COUNT).named("n"),
              field(BRSTK_OFFSET(counted, a), sizeof(uint16_t), ARRAY)
                  .count(4)
                  .version(array_version, array_default)
                  .named("a"),
              BRSTK_FIELD(counted, after).named("after")});
    return g;
}

// The array's capacity of four elements is reserved in the block although two are used. The
// position moves on to offset 12, and the unused elements are left as they were, so a caller must
// not read past the count.
TEST(JsonReadArrays, TakeTheCountedElementsAndTheFieldAfterKeepsItsOffset) {
    const auto r =
        read_json(counted_grammar(), 1, R"({"__id__": 0, "n": 2, "a": [5, 6], "after": 7})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(counted));
    const counted &c = r.as<counted>();
    EXPECT_EQ(c.a[0], 5u);
    EXPECT_EQ(c.a[1], 6u);
    EXPECT_EQ(c.a[2], 0xA5A5u);  // beyond the count: untouched
    EXPECT_EQ(c.after, 7u);
}

// A whole document for counted_grammar and its expected code, since these cases vary the count as
// well as the list.
struct array_case {
    const char *name;
    const char *text;
    error_code error;
};

void PrintTo(const array_case &c, std::ostream *os) { *os << c.name; }

class ArrayMembers : public ::testing::TestWithParam<array_case> {};

// The number of elements in the text has to equal n exactly, and a list that is too long fails
// just like one that is too short. The capacity of four plays no part, as none of the lists
// exceeds it.
TEST_P(ArrayMembers, MustHoldExactlyTheCountedElements) {
    const auto r = read_json(counted_grammar(), 1, GetParam().text);
    if (GetParam().error == SUCCESS) {
        EXPECT_TRUE(r.ok());
    } else {
        EXPECT_TRUE(r.fails_with(GetParam().error));
    }
}

// A count of 0 does not excuse a member that is left out: at a version where the array is present,
// the name must occur even if its value is then not a list. Elements follow the same rules as
// scalars, so true is taken as 1, 1.0 is a syntax error and 65536 overflows two bytes.
INSTANTIATE_TEST_SUITE_P(
    JsonRead, ArrayMembers,
    ::testing::Values(
        array_case{"empty_for_zero", R"({"__id__": 0, "n": 0, "a": [], "after": 7})", SUCCESS},
        // A member that is not an array counts as none.
        array_case{"not_an_array_for_zero", R"({"__id__": 0, "n": 0, "a": 3, "after": 7})",
                   SUCCESS},
        array_case{"one_too_many", R"({"__id__": 0, "n": 2, "a": [1, 2, 3], "after": 7})",
                   JSON_MISSING_FIELD},
        array_case{"one_too_few", R"({"__id__": 0, "n": 2, "a": [1], "after": 7})",
                   JSON_MISSING_FIELD},
        array_case{"not_an_array", R"({"__id__": 0, "n": 1, "a": 3, "after": 7})",
                   JSON_MISSING_FIELD},
        array_case{"missing", R"({"__id__": 0, "n": 0, "after": 7})", JSON_MISSING_FIELD},
        array_case{"element_of_the_wrong_kind", R"({"__id__": 0, "n": 1, "a": ["1"], "after": 7})",
                   JSON_MISSING_FIELD},
        array_case{"element_a_boolean", R"({"__id__": 0, "n": 1, "a": [true], "after": 7})",
                   SUCCESS},
        array_case{"element_a_fraction", R"({"__id__": 0, "n": 1, "a": [1.0], "after": 7})",
                   JSON_SYNTAX_ERROR},
        array_case{"element_too_big", R"({"__id__": 0, "n": 1, "a": [65536], "after": 7})",
                   JSON_VALUE_OVERFLOW}),
    [](const ::testing::TestParamInfo<array_case> &info) { return std::string(info.param.name); });

// 70000 elements exceed what a 16-bit index can count. The values repeat with period 251, which
// does not divide 65536, so a wrapped index shows: element 65536 holds 25, while element 0 holds
// 0. A period of 256 would hide such a wrap.
TEST(JsonReadArrays, BeyondSixteenBitsOfElementsAndTokensReadWhole) {
    constexpr uint32_t n = 70000;
    grammar g;
    g.record({field(0, 4, ELEMENT_COUNT).named("n"), field(4, 1, ARRAY).count(n).named("a")});
    std::string text = R"({"__id__": 0, "n": 70000, "a": [)";
    for (uint32_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string(i % 251);
    }
    text += "]}";
    const auto r = read_json(g, 1, text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, 4 + n);
    for (uint32_t i : {0u, 65535u, 65536u, n - 1}) EXPECT_EQ(r.out[4 + i], i % 251) << i;
}

// Even an empty list is refused, because the missing count is a problem of the grammar and comes
// before any comparison of lengths.
TEST(JsonReadArrays, WithoutACountAreAnInconsistentGrammar) {
    grammar g;
    g.record({field(0, 2, ARRAY).count(4).named("a")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "a": []})").fails_with(UNKNOWN_ERROR));
}

// The count is 2 to the power 32 plus 2. Cut to its lower 32 bits it would be 2 and match the list
// of two elements, so the comparison has to use the full 64 bits.
TEST(JsonReadArrays, ACountBeyondThirtyTwoBitsMatchesNoArray) {
    struct wide {
        uint64_t n;
        uint8_t a[2];
    };
    grammar g;
    g.record({BRSTK_FIELD(wide, n).with(ELEMENT_COUNT).named("n"),
              field(BRSTK_OFFSET(wide, a), 1, ARRAY).count(2).named("a")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "n": 4294967298, "a": [1, 2]})")
                    .fails_with(JSON_MISSING_FIELD));
}

// Array a uses up the count of 1, and b then finds none, even though its list has one element as
// well. Each array in a record needs a count field of its own in front of it.
TEST(JsonReadArrays, ConsumeTheirCountSoASecondArrayHasNone) {
    struct two_arrays {
        uint8_t n;
        uint8_t a[2];
        uint8_t b[2];
    };
    grammar g;
    g.record({BRSTK_FIELD(two_arrays, n).with(ELEMENT_COUNT).named("n"),
              field(BRSTK_OFFSET(two_arrays, a), 1, ARRAY).count(2).named("a"),
              field(BRSTK_OFFSET(two_arrays, b), 1, ARRAY).count(2).named("b")});
    EXPECT_TRUE(
        read_json(g, 1, R"({"__id__": 0, "n": 1, "a": [1], "b": [2]})").fails_with(UNKNOWN_ERROR));
}

// No array stands between the two count fields, so the first count is still pending when the
// second is armed. Silently replacing it would lose the value 1.
TEST(JsonReadArrays, ARoleArmedTwiceInOneRecordIsRedefined) {
    grammar g;
    g.record({field(0, 1, ELEMENT_COUNT).named("n"), field(1, 1, ELEMENT_COUNT).named("m")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "n": 1, "m": 1})").fails_with(REDEFINE));
}

// The element record's fields end before its size: elements still lie
// `size` apart, and the bytes in between keep what the buffer held.
struct sparse_element {
    // The described fields end at offset 8 while the type takes 12 bytes, because unused has no
    // entry in the grammar.
    uint16_t x;
    uint32_t y;
    uint32_t unused;
};

// The elements start at offsets 4, 16 and 28, and after follows at 40. Spacing them by the end of
// their fields instead would put the second one at 12.
struct sparse_array {
    uint8_t n;
    sparse_element e[3];
    uint32_t after;
};

// The grammar gives the distance between elements as the size in the nested entry, here 12.
// Checking unused in the last element too shows that the gap is kept behind it, and not just
// between two elements.
TEST(JsonReadArrays, OfRecordsLayTheirElementsSizeApart) {
    grammar g;
    const uint32_t element = g.record(
        {BRSTK_FIELD(sparse_element, x).named("x"), BRSTK_FIELD(sparse_element, y).named("y")});
    const uint32_t root =
        g.record({BRSTK_FIELD(sparse_array, n).with(ELEMENT_COUNT).named("n"),
                  nested(BRSTK_OFFSET(sparse_array, e), sizeof(sparse_element), element, ARRAY)
                      .count(3)
                      .named("e"),
                  BRSTK_FIELD(sparse_array, after).named("after")});
    const auto r = read_json(g, root,
                             R"({"__id__": 0, "n": 3, "after": 9, "e": [
                                   {"__id__": 1, "x": 1, "y": 2},
                                   {"__id__": 2, "x": 3, "y": 4},
                                   {"__id__": 3, "x": 5, "y": 6}]})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(sparse_array));
    const sparse_array &a = r.as<sparse_array>();
    for (int i = 0; i < 3; ++i) {
        // The document numbers the values 1 to 6 in order, so element i holds 2i + 1 and 2i + 2.
        // For i = 2 that is 5 and 6, and a wrong stride would mix them up.
        EXPECT_EQ(a.e[i].x, 2u * i + 1);
        EXPECT_EQ(a.e[i].y, 2u * i + 2);
        EXPECT_EQ(a.e[i].unused, 0xA5A5A5A5u);
    }
    EXPECT_EQ(a.after, 9u);
}

// Both structures consist of single bytes, so the nested list starts at offset 1 of the parent and
// its array at offset 2.
TEST(JsonReadArrays, PassTheirCountIntoANestedRecordWhichMayArmItAgain) {
    struct list {
        uint8_t n;
        uint8_t a[2];
    };
    struct parent {
        uint8_t n;
        list l;
    };
    grammar g;
    // The nested record's array uses the parent's count ...
    const uint32_t inherits =
        g.record({field(BRSTK_OFFSET(list, a), 1, ARRAY).count(2).named("a")});
    // ... or arms its own.
    const uint32_t rearms = g.record({BRSTK_FIELD(list, n).with(ELEMENT_COUNT).named("n"),
                                      field(BRSTK_OFFSET(list, a), 1, ARRAY).count(2).named("a")});
    // Puts a separate root into the same grammar for each nested record. The two roots differ only
    // in the index they refer to, so different results must come from the nested record.
    auto root_for = [&](uint32_t sub) {
        return g.record({BRSTK_FIELD(parent, n).with(ELEMENT_COUNT).named("n"),
                         nested(BRSTK_OFFSET(parent, l), sizeof(list), sub).named("l")});
    };
    const uint32_t root1 = root_for(inherits);
    const uint32_t root2 = root_for(rearms);
    const auto r1 =
        read_json(g, root1, R"({"__id__": 0, "n": 2, "l": {"__id__": 1, "a": [7, 8]}})");
    ASSERT_TRUE(r1.ok());
    EXPECT_EQ(r1.as<parent>().l.a[1], 8u);
    // The parent's count of 2 is still pending when the nested record arms 1. That is allowed
    // across a nesting level, while two count fields in the same record give REDEFINE. The nested
    // list has one element, so the inner count must have replaced the outer one.
    const auto r2 =
        read_json(g, root2, R"({"__id__": 0, "n": 2, "l": {"__id__": 1, "n": 1, "a": [7]}})");
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.as<parent>().l.a[0], 7u);
}

TEST(JsonReadArrays, NotPresentWithoutAMemberReadAsEmpty) {
    // Data version 1 lacks the array: with a count of 0 it reads as an
    // empty array; with any other count its elements take the default, as
    // binary decoding gives them (the writer writes no member for it).
    const grammar g = counted_grammar(2, 0x1234);
    // The array exists from version 2 on and the data has version 1. Contrast this with the
    // missing case of ArrayMembers, where the same text at a version that has the array is
    // refused.
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "n": 0, "after": 7})", 1).ok());
    const auto without = read_json(g, 1, R"({"__id__": 0, "n": 2, "after": 7})", 1);
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without.as<counted>().a[0], 0x1234u);
    EXPECT_EQ(without.as<counted>().a[1], 0x1234u);
    // The member's elements are counted but not read: each takes the default.
    const auto r = read_json(g, 1, R"({"__id__": 0, "n": 2, "a": [null, "x"], "after": 7})", 1);
    ASSERT_TRUE(r.ok());
    // Reading null or "x" as a 16-bit number would have failed, so these defaults show that the
    // elements were skipped. The third element keeps the fill, because the default goes into
    // counted elements and not into the whole capacity.
    EXPECT_EQ(r.as<counted>().a[0], 0x1234u);
    EXPECT_EQ(r.as<counted>().a[1], 0x1234u);
    EXPECT_EQ(r.as<counted>().a[2], 0xA5A5u);
}

// ---------------------------------------------------------------------------
// Layout, codes and sizes
// ---------------------------------------------------------------------------

TEST(JsonReadLayout, AFieldBeforeTheOffsetReachedIsAPaddingMismatch) {
    // The first field ends at offset 8 and the second claims to start at 2. The reader moves
    // forward through the block and does not go back, so entries must be listed in rising order of
    // offset.
    grammar g;
    g.record({field(4, 4).named("a"), field(2, 2).named("b")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "a": 1, "b": 2})").fails_with(PADDING_MISMATCH));
}

// The entry says offset 4, but with NO_GAP the field goes directly behind a, at offset 1. The
// block is thus packed to two bytes and no longer matches the offsets in the grammar.
TEST(JsonReadLayout, ANoGapFieldIsTakenAtThePositionReached) {
    grammar g;
    g.record({field(0, 1).named("a"), field(4, 1, NO_GAP).named("b")});
    const auto r = read_json(g, 1, R"({"__id__": 0, "a": 1, "b": 2})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, 2u);
    EXPECT_EQ(r.out[1], 2u);
}

// A document and a root index, either of which may be at fault, with the code that has to come
// back.
struct entry_case {
    const char *name;
    const char *text;
    uint32_t root;
    error_code error;
};

void PrintTo(const entry_case &c, std::ostream *os) { *os << c.name; }

class EntryPointCases : public ::testing::TestWithParam<entry_case> {};

// A syntax error must also report size 0, as no position in the output has been reached. The
// grammar has a single entry, so the valid root index is 1, and both 0 and 2 lie outside it.
TEST_P(EntryPointCases, RefusesWithTheCodeOfTheFirstProblem) {
    grammar g;
    g.record({field(0, 4).named("v")});
    const auto r = read_json(g, GetParam().root, GetParam().text);
    EXPECT_TRUE(r.fails_with(GetParam().error));
    if (GetParam().error == JSON_SYNTAX_ERROR) {
        EXPECT_EQ(r.result.size, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, EntryPointCases,
    ::testing::Values(
        entry_case{"array_document", "[]", 1, JSON_SYNTAX_ERROR},
        entry_case{"empty_document", "", 1, JSON_SYNTAX_ERROR},
        entry_case{"root_identity_null", R"({"__id__": null, "v": 1})", 1, JSON_MISSING_FIELD},
        entry_case{"root_identity_too_big", R"({"__id__": 4294967296, "v": 1})", 1,
                   JSON_VALUE_OVERFLOW},
        entry_case{"root_index_zero", R"({"__id__": 0, "v": 1})", 0, UNKNOWN_ERROR},
        entry_case{"root_index_past_the_grammar", R"({"__id__": 0, "v": 1})", 2, UNKNOWN_ERROR}),
    [](const ::testing::TestParamInfo<entry_case> &info) { return std::string(info.param.name); });

// The entries are added raw, without an end mark on the second. After b the walk would need a
// third entry, and it has to stop at the entry count instead of reading on, although both members
// were found.
TEST(JsonReadEntryPoint, ARecordRunningOffTheGrammarIsAnInconsistency) {
    grammar g;
    g.raw({field(0, 1).named("a"), field(1, 1).named("b")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "a": 1, "b": 2})").fails_with(UNKNOWN_ERROR));
}

// A root object without "__id__" reads; numbers cannot name it.
TEST(JsonReadEntryPoint, ARootWithoutIdentityReads) {
    // The single field starts at offset 0, so the value can be read back from the start of the
    // block.
    grammar g;
    g.record({field(0, 4).named("v")});
    const auto r = read_json(g, 1, R"({"v": 1})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<uint32_t>(), 1u);
}

// The identity follows the joined signed and unsigned range of a 32-bit field: -1 is taken here,
// while 4294967296 is refused elsewhere in these tests.
TEST(JsonReadEntryPoint, ANegativeRootIdentityIsAccepted) {
    grammar g;
    g.record({field(0, 1).named("v")});
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": -1, "v": 1})").ok());
}

// The record is read without a fault but holds no bytes, and that is reported as an error and not
// as a success of size 0. A caller that measures first thus never goes on to allocate an empty
// block.
TEST(JsonReadEntryPoint, NothingProducedIsEmptyOutput) {
    grammar g;
    g.record({field(0, 0).named("z")});
    const auto r = read_json(g, 1, R"({"__id__": 0, "z": []})");
    EXPECT_TRUE(r.fails_with(EMPTY_OUTPUT));
    EXPECT_EQ(r.measured.size, 0u);
    EXPECT_EQ(r.result.size, 0u);
}

// With 15 bytes of room, a, b and c fit and d would need bytes 8 to 15. The reported size is the
// position at which the field did not fit, 8, and not the size that would have been needed, so it
// cannot be used to enlarge the buffer.
TEST(JsonReadEntryPoint, ABufferOneByteShortOverflowsWithThePositionReached) {
    const grammar g = widths_grammar();
    const std::string text = R"({"__id__": 0, "a": 1, "b": 2, "c": 3, "d": 4})";
    brstk_test::aligned_buffer out(sizeof(widths));
    const size_result r = json_test::decode_text(g, 1, text, sizeof(widths) - 1, out.data());
    EXPECT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(r.size, offsetof(widths, d));
    EXPECT_EQ(json_test::decode_text(g, 1, text, sizeof(widths), out.data()).error, SUCCESS);
}

// Text behind the closing brace of the root is not looked at, so the trailing word does no harm.
// The first ten characters end just after the colon of the identity, and the cut has to be noticed
// from the length passed in, since the rest of the string still follows in memory.
TEST(JsonReadEntryPoint, TheTextEndsAtItsLength) {
    grammar g;
    g.record({field(0, 1).named("v")});
    const std::string text = R"({"__id__": 0, "v": 1}garbage)";
    EXPECT_TRUE(read_json(g, 1, text).ok());
    EXPECT_EQ(json_test::decode_text(g, 1, std::string_view(text).substr(0, 10), 0, nullptr).error,
              JSON_SYNTAX_ERROR);
}

// ---------------------------------------------------------------------------
// The member index against the plain scan
// ---------------------------------------------------------------------------

using json_test::tokenized;

// member_lookup must give the same answer as find_member, which serves as the reference here.
// Tokens are compared and not values, so with duplicate names the choice of the wrong one is
// noticed. The object under test is token 0, the root of the text.
TEST(JsonMemberIndex, FindsWhatTheScanFindsForEveryName) {
    // Objects of up to 40 members drawn from a small pool of names, so that
    // duplicates are common; every pool name is looked up, present or not,
    // and so are names that differ by a prefix or in case.
    const std::vector<std::string> pool = {
        "a", "b", "ab", "ba", "abc", "_", "A", "x1", "x2", "x10", "__id__", "long_member_name", ""};
    // The fixed seed makes each run produce the same 200 documents, so a failure can be repeated.
    std::mt19937 rng(12345);
    bool indexed_seen = false;
    for (int round = 0; round < 200; ++round) {
        // This gives 0 to 40 members, so both an empty object and sizes on either side of the
        // threshold can occur.
        const size_t members = rng() % 41;
        std::string text = "{";
        for (size_t i = 0; i < members; ++i) {
            if (i) text += ',';
            text += '"';
            text += pool[rng() % pool.size()];
            text += "\":";
            text += std::to_string(i);
        }
        text += "}";
        const tokenized t(text);
        const brstk::reader::member_lookup lookup(t.table, t.bytes(), 0);
        ASSERT_TRUE(lookup.ready());
        // The index is built when the object has more members than the threshold, with duplicates
        // counted. An object of exactly that size is still scanned.
        EXPECT_EQ(lookup.indexed(), members > brstk::json_index_threshold);
        indexed_seen |= lookup.indexed();
        for (const std::string &name : pool) {
            for (const std::string &probe : {name, name + "z", std::string("Z") + name}) {
                ASSERT_EQ(lookup.find(probe.c_str()),
                          brstk::reader::find_member(t.table, t.bytes(), 0, probe.c_str()))
                    << text << " / " << probe;
            }
        }
        // A grammar entry may have no name, and a null name has to find nothing, even in an object
        // that has a member with an empty name.
        EXPECT_EQ(lookup.find(nullptr), brstk::reader::json_none);
    }
    // Guards the test itself: if the threshold were raised to 40 or more, no object here would be
    // indexed, and the comparisons above would exercise the scan alone.
    EXPECT_TRUE(indexed_seen);
}

// A small object is searched from the member after the last match; the
// answers must not depend on the order of the lookups, nor skip the first of
// two members that share a name.
struct lookup_order_case {
    // A small document and the names to look up in it, in this order and through one and the same
    // lookup object.
    const char *name;
    const char *text;
    std::vector<std::string> probes;
};

void PrintTo(const lookup_order_case &c, std::ostream *os) { *os << c.name; }

class LookupOrders : public ::testing::TestWithParam<lookup_order_case> {};

// The lookup object is shared by the probes of a case, because what it remembers from one call
// affects where the next one starts. The reference find_member is handed no such state. The second
// assertion makes sure that the small-object path is the one being tested.
TEST_P(LookupOrders, FindWhatTheScanFinds) {
    const tokenized t(GetParam().text);
    const brstk::reader::member_lookup lookup(t.table, t.bytes(), 0);
    ASSERT_TRUE(lookup.ready());
    ASSERT_FALSE(lookup.indexed());
    for (const std::string &probe : GetParam().probes) {
        EXPECT_EQ(lookup.find(probe.c_str()),
                  brstk::reader::find_member(t.table, t.bytes(), 0, probe.c_str()))
            << probe;
    }
}

// In duplicate_after_a_match, finding b leaves the search just before the second a, yet the first
// a must be returned. In absent_between, failed lookups come between successful ones and must not
// disturb the remembered place. The names axb, ayb and azb agree in length and in their first and
// last letters, so they must be told apart by the letter between.
INSTANTIATE_TEST_SUITE_P(
    JsonMemberIndex, LookupOrders,
    ::testing::Values(
        lookup_order_case{"document_order", R"({"a":0,"bb":1,"c":2,"dd":3})",
                          {"a", "bb", "c", "dd", "a"}},
        lookup_order_case{"reverse_order", R"({"a":0,"bb":1,"c":2,"dd":3})",
                          {"dd", "c", "bb", "a"}},
        lookup_order_case{"same_name_twice", R"({"a":0,"bb":1})", {"bb", "bb", "a", "a"}},
        lookup_order_case{"absent_between", R"({"a":0,"bb":1,"c":2})",
                          {"a", "zz", "bb", "b", "c", "cc", "a"}},
        lookup_order_case{"duplicate_after_a_match", R"({"a":0,"b":1,"a":2})", {"b", "a", "a"}},
        lookup_order_case{"duplicates_with_one_digest", R"({"ab":0,"xy":1,"ab":2})",
                          {"xy", "ab", "xy", "ab"}},
        lookup_order_case{"names_sharing_a_digest", R"({"axb":0,"ayb":1,"azb":2})",
                          {"ayb", "azb", "axb", "ayb"}},
        lookup_order_case{"eight_members", R"({"a":0,"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7})",
                          {"h", "a", "g", "b", "h", "h", "e"}},
        lookup_order_case{"empty_name", R"({"a":0,"":1})", {"", "a", ""}}),
    [](const ::testing::TestParamInfo<lookup_order_case> &info) {
        return std::string(info.param.name);
    });

TEST(JsonMemberIndex, AManyMemberRecordReadsTheFirstOfEachName) {
    // Forty one-byte fields at offsets 0 to 39 make the output a direct list of which member was
    // chosen for each name.
    constexpr int n = 40;
    grammar g;
    // The entries are given c_str() pointers, so the strings have to stay alive and unmoved while
    // the grammar is in use. The vector is filled completely before the first pointer is taken
    // from it.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(json_test::numbered("f", i));
        return v;
    }();
    for (int i = 0; i < n; ++i) g.add(field(i, 1).named(names[i].c_str()));
    // Entries added one by one carry no end mark, so it is set by hand. Indices start at 1, which
    // makes n the last entry and not one past it.
    g.at(n).flags |= LAST;
    // Members in reverse order, each followed by a later duplicate.
    std::string text = R"({"__id__": 0)";
    // The document ends up with 81 members, the identity and two for each name. The first of each
    // pair holds the field's number and the later one 200. As 200 also fits into a byte, choosing
    // the wrong member gives a wrong value at out[i] and not an error code.
    for (int i = n - 1; i >= 0; --i) text += ", \"" + names[i] + "\": " + std::to_string(i);
    for (int i = 0; i < n; ++i) text += ", \"" + names[i] + "\": 200";
    text += "}";
    const auto r = read_json(g, 1, text);
    ASSERT_TRUE(r.ok());
    for (int i = 0; i < n; ++i) EXPECT_EQ(r.out[i], i);
}

}  // namespace

// ---------------------------------------------------------------------------
// Found by the JSON fuzz target: the reader lets a pointer member name, by
// its "__id__" number, a record object of another and smaller type.  The
// block it returns then holds a `node *` that designates a 4-byte `leaf`,
// and whatever walks the block as the grammar describes it (the library's
// own encoders included) reads past the leaf: brstk_encode_json and
// brstk_encode_little_endian ran off the end of the block under
// AddressSanitizer.  The binary decoder refuses the same shape with
// INVALID_POINTER ("decoded blocks are self-contained"); the reader must not
// hand out such a block either.
// ---------------------------------------------------------------------------

namespace json_reference_type {

namespace {

using namespace brstk_test;

// This is the smaller target type, 4 bytes long and described by the single grammar entry 1.
struct leaf {
    uint32_t a;
};
// Both pointers are nullable and refer to different records: other to a node and any to a leaf. On
// a 64-bit host the node takes 24 bytes, six times the size of a leaf.
struct node {
    uint32_t id;
    node *other;
    leaf *any;
};

// The test accepts two outcomes. Either the document is refused in one of the two runs, or the
// block that comes back must hold a complete node at the address in other.
TEST(JsonReaderReferences, JsonReferenceToARecordOfAnotherTypeStaysInsideTheBlock) {
    grammar g;
    g.record({BRSTK_FIELD(leaf, a).named("a")});  // 1
    g.record({
        BRSTK_FIELD(node, id).named("id"),  // 2: the root
        pointer(BRSTK_OFFSET(node, other), 2, NULLABLE).named("other"),
        pointer(BRSTK_OFFSET(node, any), 1, NULLABLE).named("any"),
    });

    // "other" names object 1, which is the leaf written in place for "any".
    const char doc[] =
        "{\"__id__\": 0, \"id\": 1, \"other\": 1, \"any\": {\"__id__\": 1, \"a\": 5}}";
    const uint32_t n = static_cast<uint32_t>(std::strlen(doc));
    const size_result dry = brstk_decode_json(2, g.count(), g.data(), n, doc, 0, nullptr, 0);
    if (dry.error != SUCCESS) return;  // refusing the document is a fix
    // The vector of 64-bit words gives the block 8-byte alignment. Adding one word covers sizes
    // that are not a multiple of 8, and the reader is still told the measured size as its
    // capacity.
    std::vector<uint64_t> block(dry.size / 8 + 1);
    const size_result r = brstk_decode_json(2, g.count(), g.data(), n, doc, dry.size, block.data(), 0);
    if (r.error != SUCCESS) return;

    // Accepted: then every node pointer must designate room for a node
    // inside the block.
    const auto *base = reinterpret_cast<const uint8_t *>(block.data());
    const auto *root = reinterpret_cast<const node *>(base);
    ASSERT_NE(root->other, nullptr);
    const auto *target = reinterpret_cast<const uint8_t *>(root->other);
    ASSERT_GE(target, base);
    // Suppose the leaf were placed right behind a 24-byte root and other pointed to it. The block
    // would end at 28, while a node at offset 24 would need room up to 48, so this comparison
    // would fail.
    EXPECT_LE(target + sizeof(node), base + r.size)
        << "the node pointer designates a " << sizeof(leaf) << "-byte leaf " << (target - base)
        << " bytes into a " << r.size << "-byte block";
}

}  // namespace

}  // namespace json_reference_type

// ---------------------------------------------------------------------------
// The JSON reader: gaps, element sizes, padding before a placed target
// ---------------------------------------------------------------------------

namespace reader_edges {
namespace {

using namespace brstk_test;

// Field a ends at offset 1 and b starts at 4. With a capacity of 3 the gap alone goes past the
// end, so the check must cover skipped bytes as well as written ones. With 8 bytes of room the
// result ends at 4 + 1 = 5.
TEST(JsonReaderEdges, AGapPastTheCapacityIsAnOutputOverflow) {
    grammar g;
    g.record({field(0, 1).named("a"), field(4, 1).named("b")});
    const std::string text = R"({"__id__": 0, "a": 1, "b": 2})";
    uint8_t out[8] = {};
    const auto size = static_cast<uint32_t>(text.size());
    EXPECT_EQ(brstk_decode_json(1, g.count(), g.data(), size, text.data(), 3, out, 0).error,
              OUTPUT_BUFFER_OVERFLOW);
    const size_result r = brstk_decode_json(1, g.count(), g.data(), size, text.data(), 8, out, 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(out[4], 2u);
}

// An element size is read and stored like any other number. In the first grammar the size of 3
// stays unused and that is no error, while the second grammar announces another size before the
// first was used and gets REDEFINE.
TEST(JsonReaderEdges, ElementSizesAreReadAndAnnouncedOnce) {
    struct sized {
        uint32_t width;
        uint32_t again;
    };
    grammar once;
    once.record({BRSTK_FIELD(sized, width).with(ELEMENT_SIZE).named("w"),
                 BRSTK_FIELD(sized, again).named("x")});
    grammar twice;
    twice.record({BRSTK_FIELD(sized, width).with(ELEMENT_SIZE).named("w"),
                  BRSTK_FIELD(sized, again).with(ELEMENT_SIZE).named("x")});
    const std::string text = R"({"__id__": 0, "w": 3, "x": 4})";
    const auto size = static_cast<uint32_t>(text.size());
    sized out{};
    const size_result r =
        brstk_decode_json(1, once.count(), once.data(), size, text.data(), sizeof out, &out, 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.again, 4u);
    EXPECT_EQ(
        brstk_decode_json(1, twice.count(), twice.data(), size, text.data(), sizeof out, &out, 0)
            .error,
        REDEFINE);
}

// Targets of pointers are placed behind the root, in the order of the fields that refer to them. A
// string needs no alignment, but a record is moved up to a multiple of 8, and it is the room for
// that padding which is tested here.
TEST(JsonReaderEdges, PaddingBeforeAPlacedRecordPastTheCapacity) {
    struct target {
        uint32_t v;
    };
    struct root_t {
        const char *s;
        const target *p;
    };
    grammar g;
    const uint32_t t = g.record({BRSTK_FIELD(target, v).named("v")});
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(root_t, s)).named("s"),
                                    pointer(BRSTK_OFFSET(root_t, p), t).named("p")});
    // The string is placed first, right after the root; the record after it
    // needs padding to the next multiple of 8.
    const std::string text = R"({"__id__": 0, "s": "ab", "p": {"__id__": 1, "v": 5}})";
    const auto size = static_cast<uint32_t>(text.size());
    const uint32_t root_size = sizeof(root_t);
    // The string takes three bytes, its two letters and the closing zero. With 8-byte pointers the
    // root ends at 16, the string at 19, the record starts at 24 and the block ends at 28.
    const uint32_t string_end = root_size + 3;
    const uint32_t target_at = (string_end + 7) / 8 * 8;
    const size_result m =
        brstk_decode_json(root, g.count(), g.data(), size, text.data(), 0, nullptr, 0);
    ASSERT_EQ(m.error, SUCCESS);
    EXPECT_EQ(m.size, target_at + 4);
    aligned_buffer out(64);
    // With 8-byte pointers these are 19, 20, 24 and 27 bytes: no room for padding, room for part
    // of it, room for the padding but not for the record, and one byte too few for the record.
    // Each has to be reported as an overflow.
    for (uint32_t capacity : {string_end, string_end + 1, target_at, target_at + 3}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(
            brstk_decode_json(root, g.count(), g.data(), size, text.data(), capacity, out.data(), 0)
                .error,
            OUTPUT_BUFFER_OVERFLOW);
    }
    // Exactly the measured size is enough, so the reader must not ask for padding after the last
    // record.
    const size_result r = brstk_decode_json(root, g.count(), g.data(), size, text.data(),
                                            target_at + 4, out.data(), 0);
    ASSERT_EQ(r.error, SUCCESS);
    const auto &back = *reinterpret_cast<const root_t *>(out.data());
    EXPECT_STREQ(back.s, "ab");
    // Comparing the distance from the start of the buffer checks both that the pointer leads into
    // the block and that the record was aligned as calculated.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.p) - out.data(), target_at);
    EXPECT_EQ(back.p->v, 5u);
}

}  // namespace
}  // namespace reader_edges
