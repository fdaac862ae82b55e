// SPDX-License-Identifier: MIT
// The value flags through brstk_encode_json and brstk_decode_json: signed
// integers, floats and texts each way, at their boundaries, in arrays,
// with versions and defaults; documents written by hand; and random float
// and double bit patterns that must come back bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using brstk_test::field;
using brstk_test::grammar;
using brstk_test::write_record_json;
using json_test::read_json;

// The object representation of v as an integer: 21.5f gives 0x41AC0000. On the little-endian hosts
// these tests assume, a narrower type fills the low bytes and the rest stay zero. v may have at
// most 8 bytes.
template <class T>
uint64_t bits_of(T v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// The member text after "v": in a compact document.
std::string member_text(const std::string &doc, const char *name = "v") {
    // The quotes and the colon are part of the key, so asking for e cannot match the end of
    // another name such as code. The first match in the document wins.
    const std::string key = std::string("\"") + name + "\": ";
    const size_t at = doc.find(key);
    if (at == std::string::npos) return "<none>";
    size_t end = at + key.size();
    // Counts open arrays, so that the commas inside [1, 2] do not end the value. Braces are not
    // counted: a member whose value is an object would be cut short at its first inner comma.
    int depth = 0;
    bool in_string = false;
    for (; end < doc.size(); ++end) {
        const char c = doc[end];
        if (in_string) {
            // Steps over the escaped character; otherwise the quote in \" would end the string
            // early.
            if (c == '\\') ++end;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[') ++depth;
        else if (c == ']') --depth;
        if (depth == 0 && (c == ',' || c == '}')) break;
        if (depth < 0) break;
    }
    // For {"v": [1, 2], "n": 3} this is [1, 2], without the comma after it.
    return doc.substr(at + key.size(), end - at - key.size());
}

// ---------------------------------------------------------------------------
// One scalar field "v" of 1, 2, 4 or 8 bytes, each way
// ---------------------------------------------------------------------------

struct scalar_case {
    const char *name;
    uint32_t flags;
    uint32_t size;
    uint64_t bits;     // the native value
    const char *text;  // what the writer writes for it
};

void PrintTo(const scalar_case &c, std::ostream *os) { *os << c.name; }

class Scalars : public ::testing::TestWithParam<scalar_case> {};

// Encodes one field, compares the spelling, then decodes the same document and compares the bits.
// Two errors that cancel out in the round trip are still caught by the fixed text.
TEST_P(Scalars, WriteTheirTextAndReadBackTheirBits) {
    const scalar_case &c = GetParam();
    grammar g;
    g.record({field(0, c.size, c.flags).named("v")});
    alignas(8) uint8_t in[8] = {};
    std::memcpy(in, &c.bits, c.size);  // little-endian host
    const auto doc = brstk_test::write_json(g, 1, in, c.size, 0);
    ASSERT_EQ(doc.result.error, SUCCESS) << doc.text;
    EXPECT_EQ(member_text(doc.text), c.text) << doc.text;
    const auto r = read_json(g, 1, doc.text);
    ASSERT_TRUE(r.ok()) << doc.text;
    uint64_t back = 0;
    std::memcpy(&back, r.out.data(), c.size);
    EXPECT_EQ(back, c.bits) << doc.text;
}

constexpr uint32_t S = BRSTK_SIGNED;
constexpr uint32_t F = BRSTK_FLOAT;

// Floats are written with the fewest digits that read back to the same value at their own width:
// FLT_TRUE_MIN is about 1.4e-45, yet 1e-45 already identifies it. Infinities and NaN are strings
// because JSON has no number for them. Integers take their sign from the field's width: 0xFFFC in
// 2 bytes is 65532 - 65536 = -4. Both NaN cases use the quiet pattern, since other NaN patterns do
// not come back bit for bit.
INSTANTIATE_TEST_SUITE_P(
    JsonValueFlags, Scalars,
    ::testing::Values(
        scalar_case{"int8_min", S, 1, 0x80, "-128"}, scalar_case{"int8_max", S, 1, 0x7F, "127"},
        scalar_case{"int8_minus_one", S, 1, 0xFF, "-1"},
        scalar_case{"int16_minus_four", S, 2, 0xFFFC, "-4"},
        scalar_case{"int16_min", S, 2, 0x8000, "-32768"},
        scalar_case{"int32_min", S, 4, 0x80000000u, "-2147483648"},
        scalar_case{"int32_max", S, 4, 0x7FFFFFFFu, "2147483647"},
        scalar_case{"int64_min", S, 8, 0x8000000000000000ull, "-9223372036854775808"},
        scalar_case{"int64_max", S, 8, 0x7FFFFFFFFFFFFFFFull, "9223372036854775807"},
        scalar_case{"int64_zero", S, 8, 0, "0"},
        scalar_case{"float_21_5", F, 4, bits_of(21.5f), "21.5"},
        scalar_case{"float_tenth", F, 4, bits_of(0.1f), "0.1"},
        scalar_case{"float_max", F, 4, bits_of(FLT_MAX), "3.4028235e+38"},
        scalar_case{"float_lowest", F, 4, bits_of(-FLT_MAX), "-3.4028235e+38"},
        scalar_case{"float_smallest_normal", F, 4, bits_of(FLT_MIN), "1.1754944e-38"},
        scalar_case{"float_smallest_subnormal", F, 4, bits_of(FLT_TRUE_MIN), "1e-45"},
        scalar_case{"float_minus_zero", F, 4, bits_of(-0.0f), "-0"},
        scalar_case{"float_zero", F, 4, 0, "0"},
        scalar_case{"float_infinity", F, 4, bits_of(INFINITY), R"("Infinity")"},
        scalar_case{"float_minus_infinity", F, 4, bits_of(-INFINITY), R"("-Infinity")"},
        scalar_case{"float_nan", F, 4, 0x7FC00000u, R"("NaN")"},
        scalar_case{"double_1e_minus_7", F, 8, bits_of(1e-7), "1e-07"},
        scalar_case{"double_tenth", F, 8, bits_of(0.1), "0.1"},
        scalar_case{"double_large", F, 8, bits_of(1e21), "1e+21"},
        scalar_case{"double_integer", F, 8, bits_of(100.0), "100"},
        scalar_case{"double_max", F, 8, bits_of(DBL_MAX), "1.7976931348623157e+308"},
        scalar_case{"double_smallest_subnormal", F, 8, bits_of(std::numeric_limits<double>::denorm_min()),
                    "5e-324"},
        scalar_case{"double_minus_zero", F, 8, bits_of(-0.0), "-0"},
        scalar_case{"double_infinity", F, 8, bits_of(static_cast<double>(INFINITY)), R"("Infinity")"},
        scalar_case{"double_nan", F, 8, 0x7FF8000000000000ull, R"("NaN")"}),
    [](const ::testing::TestParamInfo<scalar_case> &info) { return std::string(info.param.name); });

// The writer's lane of plain scalars takes unflagged members only: a
// flagged one met in the middle of a run of plain ones is spelled by its
// flag, and the plain ones after it are still written as before.
struct mixed {
    uint16_t a;
    int16_t b;  // BRSTK_SIGNED
    uint16_t c;
    // Named in the grammar like the others, so the bytes between c and d are encoded too. With it
    // the struct has no unnamed padding: its members fill all 24 bytes, which the memcmp of the
    // whole struct in the test relies on.
    uint16_t pad;
    float d;  // BRSTK_FLOAT
    uint32_t e;
    char f[4];  // BRSTK_TEXT
    int32_t g;  // BRSTK_SIGNED, the record's last
};

TEST(JsonValueFlags, FlaggedMembersAmongPlainOnesLeaveTheWritersLane) {
    grammar g;
    g.record({field(offsetof(mixed, a), 2).named("a"),
              field(offsetof(mixed, b), 2, S).named("b"),
              field(offsetof(mixed, c), 2).named("c"),
              field(offsetof(mixed, pad), 2).named("pad"),
              field(offsetof(mixed, d), 4, F).named("d"),
              field(offsetof(mixed, e), 4).named("e"),
              field(offsetof(mixed, f), 4, BRSTK_TEXT).named("f"),
              field(offsetof(mixed, g), 4, S).named("g")});
    mixed m{};
    m.a = 1;
    m.b = -4;
    // As a plain field this must read 65535; a signed reading carried over from b would give -1.
    m.c = 0xFFFF;
    m.d = 21.5f;
    m.e = 7;
    // Three bytes take in the zero after ab, and the fourth is zero already. The reader fills the
    // rest of a text field with zeros, so the field can match byte for byte.
    std::memcpy(m.f, "ab", 3);
    m.g = -2;
    const auto doc = write_record_json(g, 1, m, 0);
    ASSERT_EQ(doc.result.error, SUCCESS) << doc.text;
    EXPECT_EQ(member_text(doc.text, "a"), "1") << doc.text;
    EXPECT_EQ(member_text(doc.text, "b"), "-4") << doc.text;
    EXPECT_EQ(member_text(doc.text, "c"), "65535") << doc.text;
    EXPECT_EQ(member_text(doc.text, "d"), "21.5") << doc.text;
    EXPECT_EQ(member_text(doc.text, "e"), "7") << doc.text;
    EXPECT_EQ(member_text(doc.text, "f"), R"("ab")") << doc.text;
    EXPECT_EQ(member_text(doc.text, "g"), "-2") << doc.text;
    const auto r = read_json(g, 1, doc.text);
    ASSERT_TRUE(r.ok()) << doc.text;
    ASSERT_EQ(r.out.size(), sizeof m);
    EXPECT_EQ(std::memcmp(r.out.data(), &m, sizeof m), 0) << doc.text;
}

// A NaN's payload and sign are not kept: it reads back as the quiet NaN.
TEST(JsonValueFlags, ANaNReadsBackAsTheQuietNaN) {
    grammar g;
    // The second field starts at offset 8, so bytes 4 to 7 are outside the grammar and do not show
    // up in the document.
    g.record({field(0, 4, F).named("f"), field(8, 8, F).named("d")});
    struct {
        // Held as integers: moving a signaling NaN through a floating-point type may change its
        // bits before the writer sees them. The first pattern is negative and quiet with payload
        // 0x1234, the second negative and signaling with payload 0x123.
        uint32_t f;
        uint32_t pad;
        uint64_t d;
    } in{0xFFC01234u, 0, 0xFFF0000000000123ull};
    const auto doc = write_record_json(g, 1, in, 0);
    ASSERT_EQ(doc.result.error, SUCCESS);
    EXPECT_EQ(doc.text, R"({"__id__": 0, "f": "NaN", "d": "NaN"})");
    const auto r = read_json(g, 1, doc.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<uint32_t>(0), 0x7FC00000u);
    EXPECT_EQ(r.as<uint64_t>(8), 0x7FF8000000000000ull);
}

// ---------------------------------------------------------------------------
// What the reader takes for them
// ---------------------------------------------------------------------------

struct read_case {
    const char *name;
    uint32_t flags;
    uint32_t size;
    const char *member;
    error_code error;
    uint64_t bits;  // on success
};

void PrintTo(const read_case &c, std::ostream *os) { *os << c.name; }

// 310 digits: past the largest double without an exponent.
const std::string kHugeInteger(310, '9');

class Readings : public ::testing::TestWithParam<read_case> {};

// Reads one hand-written member. A refusal is checked by its exact code and ends the test, since
// there are no bits to compare then.
TEST_P(Readings, GiveTheNearestValueOrTheirCode) {
    const read_case &c = GetParam();
    grammar g;
    g.record({field(0, c.size, c.flags).named("v")});
    const auto r = read_json(g, 1, std::string(R"({"__id__": 0, "v": )") + c.member + "}");
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error));
        return;
    }
    ASSERT_TRUE(r.ok());
    uint64_t back = 0;
    std::memcpy(&back, r.out.data(), c.size);
    EXPECT_EQ(back, c.bits);
}

// Integers must fit the signed range: 255 is refused for one byte even though its bits would fit.
// Overflow is an error, but underflow gives a zero that keeps the sign. 16777217 is 2^24 + 1,
// halfway between two floats, and goes down to the even 16777216; 9007199254740995 is 2^53 + 3,
// halfway between two doubles, and goes up to the even one. The pointer from kHugeInteger.c_str()
// stays valid because the string is constant and lives at namespace scope.
INSTANTIATE_TEST_SUITE_P(
    JsonValueFlags, Readings,
    ::testing::Values(
        read_case{"int8_below", S, 1, "-129", JSON_VALUE_OVERFLOW, 0},
        read_case{"int8_above", S, 1, "128", JSON_VALUE_OVERFLOW, 0},
        read_case{"int8_unsigned_max", S, 1, "255", JSON_VALUE_OVERFLOW, 0},
        read_case{"int64_above", S, 8, "9223372036854775808", JSON_VALUE_OVERFLOW, 0},
        read_case{"int64_below", S, 8, "-9223372036854775809", JSON_VALUE_OVERFLOW, 0},
        read_case{"int16_boolean", S, 2, "true", SUCCESS, 1},
        read_case{"int32_fraction", S, 4, "1.5", JSON_SYNTAX_ERROR, 0},
        read_case{"unsigned_fraction", 0, 4, "2.0", JSON_SYNTAX_ERROR, 0},
        read_case{"float_integer", F, 4, "3", SUCCESS, bits_of(3.0f)},
        read_case{"float_exponent", F, 4, "25E-1", SUCCESS, bits_of(2.5f)},
        read_case{"float_plus_exponent", F, 8, "1.5e+3", SUCCESS, bits_of(1500.0)},
        // Rounded once, to the float itself (not through a double).
        read_case{"float_tenth", F, 4, "0.1", SUCCESS, bits_of(0.1f)},
        read_case{"float_halfway_ties_to_even", F, 4, "16777217", SUCCESS, bits_of(16777216.0f)},
        read_case{"double_halfway_up_to_even", F, 8, "9007199254740995", SUCCESS,
                  bits_of(9007199254740996.0)},
        read_case{"float_too_large", F, 4, "3.5e38", JSON_VALUE_OVERFLOW, 0},
        read_case{"double_too_large", F, 8, "1e309", JSON_VALUE_OVERFLOW, 0},
        read_case{"double_long_integer_too_large", F, 8, kHugeInteger.c_str(),
                  JSON_VALUE_OVERFLOW, 0},
        read_case{"double_too_small", F, 8, "1e-400", SUCCESS, 0},
        read_case{"double_too_small_negative", F, 8, "-0.0000001e-330", SUCCESS, bits_of(-0.0)},
        read_case{"float_too_small", F, 4, "1e-50", SUCCESS, 0},
        read_case{"float_subnormal", F, 4, "1.4e-45", SUCCESS, bits_of(FLT_TRUE_MIN)},
        read_case{"float_true", F, 4, "true", SUCCESS, bits_of(1.0f)},
        read_case{"float_infinity", F, 4, R"("Infinity")", SUCCESS, bits_of(INFINITY)},
        read_case{"double_minus_infinity", F, 8, R"("-Infinity")", SUCCESS,
                  bits_of(-static_cast<double>(INFINITY))},
        read_case{"float_other_string", F, 4, R"("nan")", JSON_MISSING_FIELD, 0},
        read_case{"float_null", F, 4, "null", JSON_MISSING_FIELD, 0},
        read_case{"text_number", BRSTK_TEXT, 4, "12", JSON_MISSING_FIELD, 0},
        read_case{"text_fraction", BRSTK_TEXT, 4, "1.5", JSON_SYNTAX_ERROR, 0}),
    [](const ::testing::TestParamInfo<read_case> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

struct coded {
    uint32_t id;
    char code[8];
    // At most three characters, since the fourth byte has to stay zero.
    char tag[4];  // ZERO_TERMINATED
};

grammar coded_grammar() {
    grammar g;
    g.record({field(offsetof(coded, id), 4).named("id"),
              field(offsetof(coded, code), 8, BRSTK_TEXT).named("code"),
              field(offsetof(coded, tag), 4, BRSTK_TEXT | ZERO_TERMINATED).named("tag")});
    return g;
}

TEST(JsonValueFlags, TextsAreStringsUpToTheirZeroByte) {
    const grammar g = coded_grammar();
    coded c{};
    c.id = 7;
    std::memcpy(c.code, "A\"\\\n\x01", 5);
    std::memcpy(c.tag, "xyz", 4);
    auto doc = write_record_json(g, 1, c, 0);
    ASSERT_EQ(doc.result.error, SUCCESS);
    EXPECT_EQ(doc.text, R"({"__id__": 0, "id": 7, "code": "A\"\\\n\u0001", "tag": "xyz"})");
    // A field with no zero byte is written whole.
    std::memcpy(c.code, "ABCDEFGH", 8);
    // The same struct is written again. The eight bytes of code now run straight into tag, so a
    // writer that looked for a zero byte beyond the field would add xyz.
    doc = write_record_json(g, 1, c, 0);
    EXPECT_EQ(member_text(doc.text, "code"), R"("ABCDEFGH")");
    const auto r = read_json(g, 1, doc.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::memcmp(r.as<coded>().code, "ABCDEFGH", 8), 0);
    EXPECT_EQ(std::memcmp(r.as<coded>().tag, "xyz", 4), 0);
    // ZERO_TERMINATED still needs its zero byte.
    std::memcpy(c.tag, "wxyz", 4);
    EXPECT_EQ(write_record_json(g, 1, c, 0).result.error, NO_ZERO_TERMINATOR);
}

struct text_case {
    const char *name;
    const char *code;
    const char *tag;
    error_code error;
    const char *code_bytes;  // 8 bytes on success
};

void PrintTo(const text_case &c, std::ostream *os) { *os << c.name; }

class TextReadings : public ::testing::TestWithParam<text_case> {};

TEST_P(TextReadings, ZeroFillOrDoNotFit) {
    const text_case &c = GetParam();
    const std::string text = std::string(R"({"id": 1, "code": )") + c.code + R"(, "tag": )" +
                             c.tag + "}";
    const auto r = read_json(coded_grammar(), 1, text);
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error)) << text;
        return;
    }
    ASSERT_TRUE(r.ok()) << text;
    // All eight bytes are compared, so the zeros after a short text are checked as well.
    EXPECT_EQ(std::memcmp(r.as<coded>().code, c.code_bytes, 8), 0);
    // Accepted tags have at most three characters, which leaves this byte as their terminator.
    EXPECT_EQ(r.as<coded>().tag[3], 0);
}

INSTANTIATE_TEST_SUITE_P(
    JsonValueFlags, TextReadings,
    ::testing::Values(
        text_case{"short", R"("ab")", R"("t")", SUCCESS, "ab\0\0\0\0\0\0"},
        text_case{"empty", R"("")", R"("")", SUCCESS, "\0\0\0\0\0\0\0\0"},
        text_case{"full_without_zero", R"("12345678")", R"("abc")", SUCCESS, "12345678"},
        text_case{"escapes_decoded", R"("\u00e9\t\"")", R"("a")", SUCCESS, "\xC3\xA9\t\"\0\0\0\0"},
        text_case{"one_too_long", R"("123456789")", R"("a")", JSON_SIZE_MISMATCH, nullptr},
        text_case{"no_room_for_the_zero_byte", R"("a")", R"("abcd")", JSON_SIZE_MISMATCH,
                  nullptr},
        text_case{"escape_makes_it_long", R"("1234567\u00e9")", R"("a")", JSON_SIZE_MISMATCH,
                  nullptr},
        text_case{"nul_escape", R"("a\u0000")", R"("a")", JSON_SYNTAX_ERROR, nullptr},
        // A list of bytes is still taken for the field.
        text_case{"byte_list", "[65, 66, 0, 0, 0, 0, 0, 0]", R"("a")", SUCCESS, "AB\0\0\0\0\0\0"}),
    [](const ::testing::TestParamInfo<text_case> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Arrays, versions, defaults, and the binary forms
// ---------------------------------------------------------------------------

// Each array with its own count, in one record.
struct series {
    uint8_t nd;
    int8_t deltas[4];
    uint8_t nl;
    uint8_t pad[2];
    float levels[4];
    uint8_t nw;
    uint8_t pad2[7];
    double weights[4];
    uint8_t nn;
    char names[4][3];
};

TEST(JsonValueFlags, ArraysOfSignedFloatsAndTexts) {
    grammar g;
    // Each count comes just before its array. count(4) is the room in the struct; with nd = 3 only
    // three deltas are written. pad and pad2 are not in the grammar.
    g.record({field(offsetof(series, nd), 1, ELEMENT_COUNT).named("nd"),
              field(offsetof(series, deltas), 1, ARRAY | S).count(4).named("deltas"),
              field(offsetof(series, nl), 1, ELEMENT_COUNT).named("nl"),
              field(offsetof(series, levels), 4, ARRAY | F).count(4).named("levels"),
              field(offsetof(series, nw), 1, ELEMENT_COUNT).named("nw"),
              field(offsetof(series, weights), 8, ARRAY | F).count(4).named("weights"),
              field(offsetof(series, nn), 1, ELEMENT_COUNT).named("nn"),
              field(offsetof(series, names), 3, ARRAY | BRSTK_TEXT).count(4).named("names")});
    series s{};
    s.nd = 3;
    s.deltas[0] = -128;
    s.deltas[1] = 0;
    s.deltas[2] = 127;
    s.nl = 3;
    s.levels[0] = -1.5f;
    s.levels[1] = FLT_TRUE_MIN;
    s.levels[2] = INFINITY;
    s.nw = 2;
    s.weights[0] = 0.1;
    // Compares equal to 0.0, so the check after reading goes by bytes.
    s.weights[1] = -0.0;
    s.nn = 2;
    std::memcpy(s.names[0], "ab", 3);
    // Fills its three bytes with no zero, which a text without ZERO_TERMINATED may do.
    std::memcpy(s.names[1], "xyz", 3);
    const auto doc = write_record_json(g, 1, s, 0);
    ASSERT_EQ(doc.result.error, SUCCESS) << doc.text;
    EXPECT_EQ(member_text(doc.text, "deltas"), "[-128, 0, 127]");
    EXPECT_EQ(member_text(doc.text, "levels"), R"([-1.5, 1e-45, "Infinity"])");
    EXPECT_EQ(member_text(doc.text, "weights"), "[0.1, -0]");
    EXPECT_EQ(member_text(doc.text, "names"), R"(["ab", "xyz"])");
    // The indented layout keeps them on the member's line too.
    const auto pretty = write_record_json(g, 1, s, 1);
    EXPECT_NE(pretty.text.find(R"("levels": [-1.5, 1e-45, "Infinity"])"), std::string::npos)
        << pretty.text;
    const auto r = read_json(g, 1, doc.text);
    ASSERT_TRUE(r.ok());
    const series &b = r.as<series>();
    EXPECT_EQ(std::memcmp(b.deltas, s.deltas, 3), 0);
    EXPECT_EQ(std::memcmp(b.levels, s.levels, sizeof(float) * 3), 0);
    EXPECT_EQ(std::memcmp(b.weights, s.weights, sizeof(double) * 2), 0);
    EXPECT_EQ(std::memcmp(b.names, s.names, 6), 0);
    // The binary stream is the one the flags' absence gives.
    grammar plain = g;
    // Grammar entries are numbered from 1. Clearing the three flags leaves ELEMENT_COUNT and ARRAY
    // in place, so both grammars describe the same layout.
    for (uint32_t i = 1; i <= plain.count(); ++i) plain.at(i).flags &= ~uint32_t{S | F | BRSTK_TEXT};
    uint8_t with[256], without[256];
    const size_result a =
        brstk_encode_little_endian(1, g.count(), g.data(), sizeof s, &s, sizeof with, with, 0);
    const size_result p = brstk_encode_little_endian(1, plain.count(), plain.data(), sizeof s, &s,
                                                     sizeof without, without, 0);
    ASSERT_EQ(a.error, SUCCESS);
    ASSERT_EQ(p.error, SUCCESS);
    ASSERT_EQ(a.size, p.size);
    EXPECT_EQ(std::memcmp(with, without, a.size), 0);
}

// An absent field takes its default bits; a present one is read.
TEST(JsonValueFlags, VersionsAndDefaultsKeepTheirBits) {
    grammar g;
    // Both later fields appear from version 2 on, so a document read as version 1 must not need
    // them.
    g.record({field(0, 4).named("a"), field(8, 8, F).version(2).named("d"),
              field(16, 2, S).version(2).named("s")});
    // Entry 2 is d and entry 3 is s. A default is given as raw bits, so the double goes through
    // bits_of and -2 is its 16-bit pattern, 65536 - 2 = 0xFFFE.
    g.at(2).default_value = bits_of(-2.5);
    g.at(3).default_value = 0xFFFE;
    // The last argument is the version: at 1 both fields take their defaults, at 2 below both are
    // read from the text.
    const auto r = read_json(g, 1, R"({"a": 1})", 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<double>(8), -2.5);
    EXPECT_EQ(r.as<int16_t>(16), -2);
    const auto r2 = read_json(g, 1, R"({"a": 1, "d": -7.25e0, "s": -300})", 2);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.as<double>(8), -7.25);
    EXPECT_EQ(r2.as<int16_t>(16), -300);
}

// A document as another tool writes it: no identities, booleans, floats in
// any spelling, texts, members in any order and some the grammar ignores.
TEST(JsonValueFlags, AHandWrittenDocumentReads) {
    struct sensor {
        char code[8];
        int16_t offset;
        uint8_t enabled;
        uint8_t pad;
        float celsius;
        double ratio;
        struct {
            int32_t x;
            int32_t y;
        } at;
    };
    grammar g;
    // This record takes entries 1 to 6, so the nested record that at refers to starts at entry 7.
    // A field added here would move it, and the 7 would have to follow.
    g.record({field(offsetof(sensor, code), 8, BRSTK_TEXT).named("code"),
              field(offsetof(sensor, offset), 2, S).named("offset"),
              field(offsetof(sensor, enabled), 1).named("enabled"),
              field(offsetof(sensor, celsius), 4, F).named("celsius"),
              field(offsetof(sensor, ratio), 8, F).named("ratio"),
              brstk_test::nested(offsetof(sensor, at), 8, 7).named("at")});
    g.record({field(0, 4, S).named("x"), field(4, 4, S).named("y")});
    // The members are out of grammar order, even inside at, and comment and extra have no field.
    // extra holds an array with an object in it, so skipping it must pass over a whole subtree.
    const char *text = R"({
        "ratio": 2.5E-3, "celsius": 21.5, "code": "T-17",
        "enabled": true, "offset": -4, "comment": "ignored", "extra": [1.5, {"k": null}],
        "at": {"y": -2, "x": 2147483647}
    })";
    const auto r = read_json(g, 1, text);
    ASSERT_TRUE(r.ok());
    const sensor &s = r.as<sensor>();
    EXPECT_STREQ(s.code, "T-17");
    EXPECT_EQ(s.offset, -4);
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.celsius, 21.5f);
    EXPECT_EQ(s.ratio, 2.5e-3);
    EXPECT_EQ(s.at.x, 2147483647);
    EXPECT_EQ(s.at.y, -2);
    // Written back, it carries identities and the writer's spellings.
    const auto doc = write_record_json(g, 1, s, 0);
    // Members come back in grammar order, true is now 1 and 2.5E-3 is 0.0025. The nested record
    // has its own number.
    EXPECT_EQ(doc.text, R"({"__id__": 0, "code": "T-17", "offset": -4, "enabled": 1, )"
                        R"("celsius": 21.5, "ratio": 0.0025, "at": {"__id__": 1, "x": 2147483647, "y": -2}})");
}

// ---------------------------------------------------------------------------
// Random bit patterns, both ways
// ---------------------------------------------------------------------------

struct xorshift64 {
    // Must not start at zero: shifts and xors of zero give zero for ever. A fixed seed gives the
    // same sequence on each run, so a failure can be repeated.
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Bits must be the unsigned integer as wide as T, since sizeof(T) bytes are copied between them.
// Each round encodes one pattern, decodes the document and compares; an ASSERT that fails ends
// this helper at the first bad pattern.
template <class T, class Bits>
void check_random_patterns(uint64_t seed, uint32_t rounds) {
    grammar g;
    g.record({field(0, sizeof(T), F).named("v")});
    xorshift64 rng{seed};
    uint32_t nans = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        const auto bits = static_cast<Bits>(rng.next());
        T v;
        std::memcpy(&v, &bits, sizeof v);
        // Ample: 19 characters lead up to the value, a double takes at most 24, and the brace and
        // the zero byte make 45.
        char doc[96];
        const size_result w =
            brstk_encode_json(1, g.count(), g.data(), sizeof v, &v, sizeof doc, doc, 0, 0);
        ASSERT_EQ(w.error, SUCCESS) << bits;
        alignas(8) uint8_t out[8];
        // w.size counts the closing zero byte, which is not part of the text, hence the - 1.
        const size_result r =
            brstk_decode_json(1, g.count(), g.data(), w.size - 1, doc, sizeof out, out, 0);
        ASSERT_EQ(r.error, SUCCESS) << doc;
        T back;
        std::memcpy(&back, out, sizeof back);
        if (std::isnan(v)) {
            ++nans;
            EXPECT_TRUE(std::isnan(back)) << doc;
            continue;
        }
        // Bits are compared, not values with ==, which would take -0 for 0.
        Bits back_bits;
        std::memcpy(&back_bits, &back, sizeof back_bits);
        ASSERT_EQ(back_bits, bits) << doc;
    }
    // Random patterns include NaNs: the NaN path was taken.
    EXPECT_GT(nans, 0u);
}

TEST(JsonValueFlagsProperty, RandomFloatBitsComeBackWhole) {
    check_random_patterns<float, uint32_t>(0x9E3779B97F4A7C15ull, 200000);
}

TEST(JsonValueFlagsProperty, RandomDoubleBitsComeBackWhole) {
    check_random_patterns<double, uint64_t>(0xD1B54A32D192ED03ull, 200000);
}

}  // namespace
