// SPDX-License-Identifier: MIT
// Pointers and strings in the JSON reader: strings placed after the root
// with their escapes decoded, pointer targets written in place and placed
// breadth first on aligned addresses, references by identity resolved at
// the end, and the identity index against the plain scan.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"
#include "json/worked_example.hpp"
#include "json/reader_context.hpp"
#include "limits.hpp"

namespace {

using namespace brstk_test;
using json_test::ptr_size;
using json_test::read_json;

// Integer division drops the remainder, so 25 becomes 32, 32 stays 32 and 0 stays 0. It works on
// offsets from the start of the output buffer, so a result stands for an aligned address only when
// the buffer itself starts on a multiple of 8.
constexpr size_t round_up8(size_t n) { return (n + 7) / 8 * 8; }

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

struct labelled {
    uint16_t id;
    // The pointer is the last member, so the struct has no tail padding and the record's bytes end
    // exactly at sizeof(labelled). The string tests rely on that when they expect the first string
    // at that offset; a smaller member added after it would change their sums.
    char *label;
};

// In a fresh grammar this record starts at entry 1, which is why the tests pass the literal 1 as
// the root. The defaults give a string that must not be null; a label_version of 1 makes the entry
// absent at data version 0.
grammar label_grammar(uint32_t label_flags = 0, uint32_t label_version = 0) {
    grammar g;
    g.record({BRSTK_FIELD(labelled, id).named("id"),
              string_field(BRSTK_OFFSET(labelled, label), label_flags)
                  .version(label_version)
                  .named("label")});
    return g;
}

// The value goes into the text verbatim, so a caller who wants a string must supply the quotes.
// The null cases use the same helper to put null, 5 or [] in the string's place.
std::string label_doc(const std::string &label_value) {
    return R"({"__id__": 0, "id": 7, "label": )" + label_value + "}";
}

// "tri" takes three characters and one zero byte, so the result grows by 4: from 16 to 20 with
// 8-byte pointers, from 8 to 12 with 4-byte ones.
TEST(JsonPlaceStrings, ArePlacedAfterTheRootWithTheirZeroByte) {
    const auto r = read_json(label_grammar(), 1, label_doc(R"("tri")"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(labelled) + 4);
    const labelled &l = r.as<labelled>();
    EXPECT_EQ(r.offset_of(l.label), sizeof(labelled));
    EXPECT_STREQ(l.label, "tri");
}

// An empty string differs from null: the pointer is set and one byte is used, while an allowed
// null leaves the pointer null and adds nothing to the size.
TEST(JsonPlaceStrings, AnEmptyStringIsOneZeroByte) {
    const auto r = read_json(label_grammar(), 1, label_doc(R"("")"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(labelled) + 1);
    EXPECT_EQ(r.offset_of(r.as<labelled>().label), sizeof(labelled));
    EXPECT_EQ(r.as<labelled>().label[0], 0);
}

// One row type serves two suites. Rows that must fail leave the expected bytes empty, since that
// suite checks only the error code.
struct escape_case {
    const char *name;
    std::string json;    // between the quotes
    std::string placed;  // the decoded bytes
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its parameter type. Without it a failing row would be printed as a dump of the struct's bytes
// instead of its name.
void PrintTo(const escape_case &c, std::ostream *os) { *os << c.name; }

class Escapes : public ::testing::TestWithParam<escape_case> {};

TEST_P(Escapes, AreDecodedWhenAStringIsPlacedAndMeasuredTheSame) {
    const auto r = read_json(label_grammar(), 1, label_doc(json_test::quoted(GetParam().json)));
    ASSERT_TRUE(r.ok());
    // The dry run measured the decoded length too (ok() compares the runs).
    EXPECT_EQ(r.result.size, sizeof(labelled) + GetParam().placed.size() + 1);
    // This comparison stops at the first zero byte, so by itself it would not notice extra bytes
    // after the string. The size check before it covers those.
    EXPECT_EQ(std::string(r.as<labelled>().label), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    JsonPlace, Escapes,
    ::testing::Values(escape_case{"quote", R"(a\"b)", "a\"b"},
                      escape_case{"backslash", R"(\\)", "\\"}, escape_case{"slash", R"(\/)", "/"},
                      escape_case{"controls", R"(\b\f\n\r\t)", "\b\f\n\r\t"},
                      escape_case{"ascii", R"(\u0041)", "A"},
                      escape_case{"lowest_two_byte", R"(\u0080)", "\xC2\x80"},
                      escape_case{"two_byte_lower_hex", R"(\u00e9)", "\xC3\xA9"},
                      escape_case{"two_byte_upper_hex", R"(\u00E9)", "\xC3\xA9"},
                      escape_case{"highest_two_byte", R"(\u07ff)", "\xDF\xBF"},
                      escape_case{"lowest_three_byte", R"(\u0800)", "\xE0\xA0\x80"},
                      escape_case{"euro", R"(\u20ac)", "\xE2\x82\xAC"},
                      escape_case{"highest_bmp", R"(\uffff)", "\xEF\xBF\xBF"},
                      escape_case{"surrogate_pair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
                      escape_case{"highest_pair", R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
                      escape_case{"escaped_backslash_then_u", R"(\\u0041)", "\\u0041"},
                      escape_case{"raw_bytes_unchanged", "\x01\x7F\xC3\xA9\xFF",
                                  "\x01\x7F\xC3\xA9\xFF"}),
    [](const ::testing::TestParamInfo<escape_case> &info) { return std::string(info.param.name); });

// A fixture class of its own keeps these rows apart from the decodable ones: GoogleTest runs every
// TEST_P of a fixture on every table instantiated for it.
class UnplaceableEscapes : public ::testing::TestWithParam<escape_case> {};

TEST_P(UnplaceableEscapes, AreSyntaxErrors) {
    EXPECT_TRUE(read_json(label_grammar(), 1, label_doc(json_test::quoted(GetParam().json)))
                    .fails_with(JSON_SYNTAX_ERROR));
}

INSTANTIATE_TEST_SUITE_P(
    JsonPlace, UnplaceableEscapes,
    ::testing::Values(escape_case{"nul", R"(a\u0000b)", ""},
                      escape_case{"high_surrogate_at_end", R"(a\ud83d)", ""},
                      escape_case{"high_surrogate_then_text", R"(\ud83dx)", ""},
                      escape_case{"high_surrogate_then_other_escape", R"(\ud83d\n)", ""},
                      escape_case{"high_surrogate_then_ascii", R"(\ud83d\u0041)", ""},
                      escape_case{"two_high_surrogates", R"(\ud83d\ud83d)", ""},
                      escape_case{"lone_low_surrogate", R"(\ude00)", ""}),
    [](const ::testing::TestParamInfo<escape_case> &info) { return std::string(info.param.name); });

// A string value as the writer escapes it.
std::string writer_escaped(const std::string &bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The loop variable has to be unsigned. Where plain char is signed, bytes from 0x80 up would
    // be negative, pass the test for values below 0x20 and index the hex table out of bounds.
    for (unsigned char c : bytes) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0D: out += "\\r"; break;
            case 0x09: out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

TEST(JsonPlaceStrings, EveryByteTheWriterEscapesReadsBackUnchanged) {
    std::string all;
    // The count starts at 1 because a zero byte would end the string. The counter is an int since
    // an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // This puts a backslash directly before a slash. Escaped, the text holds two backslashes and
    // then the slash; a decoder that took the second backslash as the start of a \/ escape would
    // lose a byte.
    all += "\"\\/";
    const auto r = read_json(label_grammar(), 1, label_doc(json_test::quoted(writer_escaped(all))));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::string(r.as<labelled>().label), all);
}

// The member is raw JSON text, placed where the string is expected. An error of SUCCESS means that
// the row reads back as a null pointer.
struct null_case {
    const char *name;
    uint32_t flags;
    uint32_t version;
    const char *member;
    error_code error;
};

void PrintTo(const null_case &c, std::ostream *os) { *os << c.name; }

class StringMembers : public ::testing::TestWithParam<null_case> {};

// Only the NULLABLE flag decides whether null is accepted; neither the entry's version nor
// TRANSIENT changes that once the member is in the text. Any other value that is not a string
// gives JSON_MISSING_FIELD, even on a nullable entry, as the boolean row shows.
TEST_P(StringMembers, AreStringsOrAllowedNulls) {
    const null_case &c = GetParam();
    const auto r = read_json(label_grammar(c.flags, c.version), 1, label_doc(c.member));
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error));
        return;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(labelled));
    EXPECT_EQ(r.as<labelled>().label, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    JsonPlace, StringMembers,
    ::testing::Values(null_case{"nullable_null", NULLABLE, 0, "null", SUCCESS},
                      null_case{"null_without_nullable", 0, 0, "null", NULL_POINTER},
                      // Not present at data version 0 (or TRANSIENT): the
                      // member the writer wrote is read like any other.
                      null_case{"absent", 0, 1, "5", JSON_MISSING_FIELD},
                      null_case{"transient", TRANSIENT, 0, "[]", JSON_MISSING_FIELD},
                      null_case{"absent_nullable_null", NULLABLE, 1, "null", SUCCESS},
                      null_case{"absent_null_without_nullable", 0, 1, "null", NULL_POINTER},
                      null_case{"number", 0, 0, "5", JSON_MISSING_FIELD},
                      null_case{"object", 0, 0, R"({"__id__": 1})", JSON_MISSING_FIELD},
                      null_case{"boolean", NULLABLE, 0, "false", JSON_MISSING_FIELD}),
    [](const ::testing::TestParamInfo<null_case> &info) { return std::string(info.param.name); });

TEST(JsonPlaceStrings, InAnArrayArePlacedInElementOrder) {
    struct names {
        uint8_t n;
        char *s[3];
    };
    grammar g;
    g.record({BRSTK_FIELD(names, n).with(ELEMENT_COUNT).named("n"),
              string_field(BRSTK_OFFSET(names, s), ARRAY).count(3).named("s")});
    const auto r = read_json(g, 1, R"({"__id__": 0, "n": 2, "s": ["ab", "c"]})");
    ASSERT_TRUE(r.ok());
    const names &v = r.as<names>();
    // The root ends after the two elements in use, not after the three declared ones. With 8-byte
    // pointers that is 8 + 16 = 24, although the struct takes 32 bytes.
    const size_t root = offsetof(names, s) + 2 * ptr_size;
    EXPECT_EQ(r.offset_of(v.s[0]), root);
    // "ab" and its zero byte take 3 bytes and the next string follows at once: strings are packed
    // without alignment.
    EXPECT_EQ(r.offset_of(v.s[1]), root + 3);
    EXPECT_STREQ(v.s[1], "c");
}

// ---------------------------------------------------------------------------
// Pointer targets written in place
// ---------------------------------------------------------------------------

struct point {
    // Two 32-bit members make 8 bytes, so points placed one after another stay on multiples of 8
    // with no padding between them. The size sums in these tests depend on that.
    uint32_t x;
    uint32_t y;
};

struct owner {
    uint8_t tag;
    point *p;
    point *q;
    // This byte after the pointers makes the root end off a multiple of 8, so the tests can see
    // the padding before the first target. With 8-byte pointers it lies at 24, the root ends at 25
    // and the first target starts at 32; with 4-byte pointers these are 12, 13 and 16.
    uint8_t tail;
};

// The root's bytes end after `tail`, so targets start at the next multiple of 8.
constexpr size_t owner_end = offsetof(owner, tail) + 1;

struct owner_grammar {
    grammar g;
    uint32_t point_index = 0;
    uint32_t root = 0;
    // The offsets say how far into the point each pointer points, and the flags go to both
    // pointers alike. The point record is added first because the pointer entries need its index.
    // The entry for p is root + 1, which the pointer cases use to change it afterwards.
    explicit owner_grammar(uint32_t p_offset = 0, uint32_t q_offset = 0, uint32_t flags = 0) {
        point_index =
            g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
        root = g.record({BRSTK_FIELD(owner, tag).named("tag"),
                         pointer(BRSTK_OFFSET(owner, p), point_index, flags)
                             .target(p_offset, p_offset)
                             .named("p"),
                         pointer(BRSTK_OFFSET(owner, q), point_index, flags)
                             .target(q_offset, q_offset)
                             .named("q"),
                         BRSTK_FIELD(owner, tail).named("tail")});
    }
};

// Both arguments are raw JSON: an object, a number or null. The text names the tail before the
// pointers, unlike the grammar, so members must be found by name and not by position.
std::string owner_doc(const std::string &p, const std::string &q) {
    return R"({"__id__": 0, "tag": 1, "tail": 2, "p": )" + p + R"(, "q": )" + q + "}";
}

// A target object without "__id__" is placed like any other, but no
// number names it: identity 0 is the root's, not the unnamed target's.
TEST(JsonPlacePointers, TargetsWithoutAnIdentityArePlacedAndNamedByNoNumber) {
    const owner_grammar og;
    const auto r =
        read_json(og.g, og.root, owner_doc(R"({"x": 3, "y": 4})", R"({"__id__": 2, "x": 5, "y": 6})"));
    ASSERT_TRUE(r.ok());
    const owner &o = r.as<owner>();
    EXPECT_EQ(r.offset_of(o.p), round_up8(owner_end));
    EXPECT_EQ(o.p->x, 3u);
    EXPECT_EQ(o.p->y, 4u);
    EXPECT_EQ(o.q->x, 5u);
    // Without identities anywhere, a number names nothing.
    const std::string text = R"({"tag": 1, "tail": 2, "p": {"x": 3, "y": 4}, "q": 0})";
    EXPECT_TRUE(read_json(og.g, og.root, text).fails_with(UNKNOWN_ERROR));
}

TEST(JsonPlacePointers, TargetsArePlacedAfterTheRootOnAlignedAddresses) {
    const owner_grammar og;
    const auto r = read_json(
        og.g, og.root,
        owner_doc(R"({"__id__": 1, "x": 3, "y": 4})", R"({"__id__": 2, "x": 5, "y": 6})"));
    ASSERT_TRUE(r.ok());
    const owner &o = r.as<owner>();
    EXPECT_EQ(r.offset_of(o.p), round_up8(owner_end));
    // No padding is needed between the two points. With 8-byte pointers they lie at 32 and 40 and
    // the result ends at 48.
    EXPECT_EQ(r.offset_of(o.q), round_up8(owner_end) + sizeof(point));
    EXPECT_EQ(o.p->y, 4u);
    EXPECT_EQ(o.q->x, 5u);
    EXPECT_EQ(r.result.size, round_up8(owner_end) + 2 * sizeof(point));
}

TEST(JsonPlacePointers, APointerIntoItsTargetHoldsTheStartPlusItsOffsetAlignedByThatAddress) {
    const uint32_t to_y = offsetof(point, y);
    // NULLABLE is needed only for q, which is null here, but the helper gives the flag to both
    // pointers.
    const owner_grammar og(to_y, 0, NULLABLE);
    const auto r = read_json(og.g, og.root, owner_doc(R"({"__id__": 1, "x": 3, "y": 4})", "null"));
    ASSERT_TRUE(r.ok());
    const owner &o = r.as<owner>();
    // The address the pointer holds is the one aligned to 8.
    const size_t pointed = r.offset_of(o.p);
    // With 8-byte pointers the root ends at 25; adding the offset gives 29, rounded up to 32. The
    // pointer therefore holds 32 and the point itself starts at 28, which is not a multiple of 8.
    EXPECT_EQ(pointed, round_up8(owner_end + to_y));
    EXPECT_EQ(r.as<point>(pointed - to_y).x, 3u);
    EXPECT_EQ(r.as<point>(pointed - to_y).y, 4u);
    EXPECT_EQ(o.q, nullptr);
}

TEST(JsonPlacePointers, TargetsArePlacedBreadthFirst) {
    struct node {
        uint32_t v;
        node *next;
    };
    struct two {
        node *a;
        node *b;
    };
    grammar g;
    // The index is taken before the record is added because the record's own pointer entry must
    // name it.
    const uint32_t node_index = g.next_index();
    g.record({BRSTK_FIELD(node, v).named("v"),
              pointer(BRSTK_OFFSET(node, next), node_index, NULLABLE).named("next")});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(two, a), node_index).named("a"),
                                    pointer(BRSTK_OFFSET(two, b), node_index).named("b")});
    const auto r = read_json(g, root, R"({"__id__": 0,
        "a": {"__id__": 1, "v": 1, "next": {"__id__": 2, "v": 3, "next": null}},
        "b": {"__id__": 3, "v": 2, "next": null}})");
    ASSERT_TRUE(r.ok());
    const two &t = r.as<two>();
    // root, A, B, then C (which A points to).
    EXPECT_EQ(r.offset_of(t.a), round_up8(sizeof(two)));
    // Depth-first placing would put the node behind a->next here instead. With 8-byte pointers the
    // root takes 16 bytes and the nodes lie at 16, 32 and 48, the last one being the node that a
    // points to.
    EXPECT_EQ(r.offset_of(t.b), r.offset_of(t.a) + round_up8(sizeof(node)));
    EXPECT_EQ(r.offset_of(t.a->next), r.offset_of(t.b) + round_up8(sizeof(node)));
    EXPECT_EQ(t.a->next->v, 3u);
    EXPECT_EQ(t.b->next, nullptr);
}

TEST(JsonPlacePointers, StringsAndRecordsArePlacedInTheOrderTheirMembersWereMet) {
    struct mixed {
        char *s;
        point *p;
    };
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(mixed, s)).named("s"),
                                    pointer(BRSTK_OFFSET(mixed, p), pt).named("p")});
    // A 5-byte string at a multiple of 8: 3 bytes of padding before the point.
    const auto r =
        read_json(g, root, R"({"__id__": 0, "p": {"__id__": 1, "x": 1, "y": 2}, "s": "abcd"})");
    ASSERT_TRUE(r.ok());
    const mixed &m = r.as<mixed>();
    // The string comes first although the text names p before s: the order is that of the
    // grammar's entries, not that of the document.
    EXPECT_EQ(r.offset_of(m.s), sizeof(mixed));
    EXPECT_EQ(r.offset_of(m.p), sizeof(mixed) + 8);
    EXPECT_EQ(r.result.size, sizeof(mixed) + 8 + sizeof(point));
    // "abcd" and its zero byte use offsets 0 to 4 after the root, so offset 5 is the first of the
    // three padding bytes. It must still hold the marker the buffer was filled with.
    EXPECT_EQ(r.out[sizeof(mixed) + 5], json_test::fill);  // padding is not written
}

struct pointer_case {
    const char *name;
    uint32_t flags;
    uint32_t version;
    const char *p;
    error_code error;
};

void PrintTo(const pointer_case &c, std::ostream *os) { *os << c.name; }

class PointerMembers : public ::testing::TestWithParam<pointer_case> {};

TEST_P(PointerMembers, AreNumbersObjectsOrAllowedNulls) {
    const pointer_case &c = GetParam();
    owner_grammar og(0, 0, c.flags);
    // Only p gets the version, so q stays present and a row's outcome comes from p alone.
    og.g.at(og.root + 1).version = c.version;
    // The object for q is complete and has identity 9. It cannot cause an error itself, and the
    // row that refers to 77 still finds no record of that number.
    const auto r = read_json(og.g, og.root, owner_doc(c.p, R"({"__id__": 9, "x": 0, "y": 0})"));
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error));
        return;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<owner>().p, nullptr);
}

// The two overflow numbers lie one past the ends of the 32-bit ranges: 4294967296 is above the
// largest unsigned value and -2147483649 below the smallest signed one. A number written with a
// fraction is refused even when its value is whole, as 1.0 is.
INSTANTIATE_TEST_SUITE_P(
    JsonPlace, PointerMembers,
    ::testing::Values(
        pointer_case{"nullable_null", NULLABLE, 0, "null", SUCCESS},
        pointer_case{"null_without_nullable", 0, 0, "null", NULL_POINTER},
        // Not present at data version 0: the member is read all the same.
        pointer_case{"absent", 0, 1, R"("junk")", JSON_MISSING_FIELD},
        pointer_case{"absent_nullable_null", NULLABLE, 1, "null", SUCCESS},
        pointer_case{"absent_null_without_nullable", 0, 1, "null", NULL_POINTER},
        pointer_case{"string", 0, 0, R"("1")", JSON_MISSING_FIELD},
        pointer_case{"boolean", 0, 0, "true", JSON_MISSING_FIELD},
        pointer_case{"array", 0, 0, "[1]", JSON_MISSING_FIELD},
        pointer_case{"object_identity_a_fraction", 0, 0, R"({"__id__": 1.5, "x": 1, "y": 2})",
                     JSON_SYNTAX_ERROR},
        pointer_case{"number_a_fraction", 0, 0, "1.0", JSON_SYNTAX_ERROR},
        pointer_case{"object_identity_a_string", 0, 0, R"({"__id__": "1", "x": 1, "y": 2})",
                     JSON_MISSING_FIELD},
        pointer_case{"object_identity_too_big", 0, 0, R"({"__id__": 4294967296, "x": 1, "y": 2})",
                     JSON_VALUE_OVERFLOW},
        pointer_case{"number_too_big", 0, 0, "4294967296", JSON_VALUE_OVERFLOW},
        pointer_case{"number_too_small", 0, 0, "-2147483649", JSON_VALUE_OVERFLOW},
        pointer_case{"number_of_no_record", 0, 0, "77", UNKNOWN_ERROR},
        // The target object is read when it is placed.
        pointer_case{"target_missing_a_field", 0, 0, R"({"__id__": 1, "x": 1})",
                     JSON_MISSING_FIELD}),
    [](const ::testing::TestParamInfo<pointer_case> &info) {
        return std::string(info.param.name);
    });

TEST(JsonPlacePointers, ReferencesAreResolvedEvenWhenPlacingFailed) {
    const owner_grammar og;
    // p's target lacks y; q names no record: the unresolved reference wins.
    EXPECT_TRUE(read_json(og.g, og.root, owner_doc(R"({"__id__": 1, "x": 1})", "55"))
                    .fails_with(UNKNOWN_ERROR));
    // Here q names the record whose placing failed. Its identity is still known, so the reference
    // resolves and the earlier error is the one reported.
    EXPECT_TRUE(read_json(og.g, og.root, owner_doc(R"({"__id__": 1, "x": 1})", "1"))
                    .fails_with(JSON_MISSING_FIELD));
}

TEST(JsonPlacePointers, PlacingPastTheCapacityOverflowsWithThePositionReached) {
    const auto doc = label_doc(R"("abc")");
    const grammar g = label_grammar();
    brstk_test::aligned_buffer out(64);
    // The text needs 4 bytes with its zero byte but the capacity leaves 3. The buffer is larger
    // than the capacity passed, so the limit comes from the argument alone.
    const size_result r = json_test::decode_text(g, 1, doc, sizeof(labelled) + 3, out.data());
    EXPECT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
    // The size reported is where the string would have started; the part that would have fitted is
    // not counted.
    EXPECT_EQ(r.size, sizeof(labelled));
}

// ---------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------

TEST(JsonReferences, ZeroIsTheRoot) {
    struct self {
        uint32_t v;
        self *me;
    };
    grammar g;
    // The pointer's target is entry 1, the record it belongs to. Since the document gives a number
    // and not an object, nothing is placed after the root and the size stays that of the struct.
    g.record({BRSTK_FIELD(self, v).named("v"), pointer(BRSTK_OFFSET(self, me), 1).named("me")});
    const auto r = read_json(g, 1, R"({"__id__": 0, "v": 1, "me": 0})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result.size, sizeof(self));
    EXPECT_EQ(r.as<self>().me, &r.as<self>());
}

TEST(JsonReferences, MayComeBeforeTheObjectTheyName) {
    const owner_grammar og;
    // The entry for p is met first, when no record with identity 5 is known yet. It can only be
    // filled in once q's object has been placed.
    const auto r = read_json(og.g, og.root, owner_doc("5", R"({"__id__": 5, "x": 1, "y": 2})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<owner>().p, r.as<owner>().q);
    EXPECT_EQ(r.as<owner>().p->y, 2u);
}

TEST(JsonReferences, MinusOneAndTheLargestIdentityAreTheSame) {
    const owner_grammar og;
    const auto r =
        read_json(og.g, og.root, owner_doc("-1", R"({"__id__": 4294967295, "x": 1, "y": 2})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<owner>().p, r.as<owner>().q);
}

TEST(JsonReferences, AddTheOffsetOfTheirOwnEntryNotThatOfThePlacingPointer) {
    const uint32_t to_y = offsetof(point, y);
    {
        // p places the point with offset 0; q refers to it with offset 4.
        const owner_grammar og(0, to_y);
        const auto r = read_json(og.g, og.root, owner_doc(R"({"__id__": 3, "x": 1, "y": 2})", "3"));
        ASSERT_TRUE(r.ok());
        // The difference is taken in bytes because arithmetic on point pointers would count in
        // steps of 8. Here q must lie 4 bytes past p.
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(r.as<owner>().q),
                  reinterpret_cast<const uint8_t *>(r.as<owner>().p) + to_y);
        EXPECT_EQ(*reinterpret_cast<const uint32_t *>(r.as<owner>().q), 2u);
    }
    {
        // The other way round.
        const owner_grammar og(to_y, 0);
        const auto r = read_json(og.g, og.root, owner_doc(R"({"__id__": 3, "x": 1, "y": 2})", "3"));
        ASSERT_TRUE(r.ok());
        // Here p holds the start of the point plus 4 and q the start itself. Copying p's value for
        // the reference would leave q on y.
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(r.as<owner>().q),
                  reinterpret_cast<const uint8_t *>(r.as<owner>().p) - to_y);
        EXPECT_EQ(r.as<owner>().q->x, 1u);
    }
}

struct with_inner {
    uint32_t n;
    point pts[2];
    point in;
    point *p;
    point *q;
};

struct inner_grammar {
    grammar g;
    uint32_t root = 0;
    inner_grammar() {
        const uint32_t pt =
            g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
        root = g.record(
            {BRSTK_FIELD(with_inner, n).with(ELEMENT_COUNT).named("n"),
             nested(BRSTK_OFFSET(with_inner, pts), sizeof(point), pt, ARRAY).count(2).named("pts"),
             nested(BRSTK_OFFSET(with_inner, in), sizeof(point), pt).named("in"),
             pointer(BRSTK_OFFSET(with_inner, p), pt).named("p"),
             pointer(BRSTK_OFFSET(with_inner, q), pt).named("q")});
    }
};

// Each point uses its identity as its x as well, so a record can be recognised by its content. The
// pointers are given as raw JSON, which allows either a number or an object written in place.
std::string inner_doc(int root_id, int pts1, int pts2, int in, const std::string &p,
                      const std::string &q) {
    auto pt = [](int id) {
        return R"({"__id__": )" + std::to_string(id) + R"(, "x": )" + std::to_string(id) +
               R"(, "y": 0})";
    };
    return R"({"__id__": )" + std::to_string(root_id) + R"(, "n": 2, "pts": [)" + pt(pts1) + ", " +
           pt(pts2) + R"(], "in": )" + pt(in) + R"(, "p": )" + p + R"(, "q": )" + q + "}";
}

TEST(JsonReferences, ReachArrayElementsAndNestedRecordsInsideTheirRecord) {
    const inner_grammar ig;
    // The identities are 1 and 2 for the array elements and 3 for the nested record. Both pointers
    // must lead into the root record itself, not to copies placed after it.
    const auto r = read_json(ig.g, ig.root, inner_doc(0, 1, 2, 3, "2", "3"));
    ASSERT_TRUE(r.ok());
    const with_inner &w = r.as<with_inner>();
    EXPECT_EQ(w.p, &w.pts[1]);
    EXPECT_EQ(w.q, &w.in);
}

TEST(JsonReferences, ToADuplicateIdentityTakeTheFirstInTheTargetList) {
    // Nested records go to the front of the list as they are met, so the
    // last nested record met comes first, then the root, then pointer
    // targets in the order their members were met.
    const inner_grammar ig;
    {
        // The list is then in (4), pts[1] (5), pts[0] (5), root (5). A search for 5 from the front
        // stops at pts[1], ahead of both pts[0] and the root.
        const auto r = read_json(ig.g, ig.root, inner_doc(5, 5, 5, 4, "5", "4"));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.as<with_inner>().p, &r.as<with_inner>().pts[1]);
    }
    {
        // Only the nested record and the root have identity 5 here, and the nested record was met
        // last, so it stands at the front.
        const auto r = read_json(ig.g, ig.root, inner_doc(5, 1, 2, 5, "5", "5"));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.as<with_inner>().p, &r.as<with_inner>().in);
    }
    {
        // The root comes before a pointer target with its identity: the
        // number names the root, a record of another type than the pointer's,
        // which the reader refuses (naming the point would have read back).
        const auto r = read_json(ig.g, ig.root,
                                 inner_doc(7, 1, 2, 3, R"({"__id__": 7, "x": 7, "y": 7})", "7"));
        // The list ends with root (7) and then the point (7), so q resolves to the root. The
        // measuring run and the writing run must both report the type error; a dry run that
        // succeeded would promise a size for a document that cannot be read.
        EXPECT_EQ(r.measured.error, INVALID_TYPE);
        EXPECT_EQ(r.result.error, INVALID_TYPE);
    }
}

// Many targets, so that resolution goes through the identity index: an
// array of records and an array of pointers naming them in reverse.
TEST(JsonReferences, ManyResolveToTheirRecords) {
    // This has to stay above the threshold at which the index replaces the scan, or the test would
    // no longer reach the index. The counts in the JSON text are written out as 30 and must change
    // with it.
    constexpr int n = 30;
    struct table {
        uint32_t count;
        point pts[n];
        // A second count is needed because this one sets the length of refs, while the first sets
        // that of pts.
        uint32_t count2;
        point *refs[n];
    };
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    const uint32_t root =
        g.record({BRSTK_FIELD(table, count).with(ELEMENT_COUNT).named("count"),
                  nested(BRSTK_OFFSET(table, pts), sizeof(point), pt, ARRAY).count(n).named("pts"),
                  BRSTK_FIELD(table, count2).with(ELEMENT_COUNT).named("count2"),
                  pointer(BRSTK_OFFSET(table, refs), pt, ARRAY).count(n).named("refs")});
    std::string text = R"({"__id__": 0, "count": 30, "count2": 30, "pts": [)";
    for (int i = 0; i < n; ++i) {
        if (i) text += ',';
        text += R"({"__id__": )" + std::to_string(100 + i) + R"(, "x": )" + std::to_string(i) +
                R"(, "y": 0})";
    }
    text += R"(], "refs": [)";
    for (int i = 0; i < n; ++i) {
        if (i) text += ',';
        // The references run backwards: element 0 names 129, the identity of pts[29], and element
        // 29 names 100, that of pts[0]. If the order of the records were used instead of their
        // identities, nearly every pointer would be wrong.
        text += std::to_string(100 + n - 1 - i);
    }
    text += "]}";
    const auto r = read_json(g, root, text);
    ASSERT_TRUE(r.ok());
    const table &t = r.as<table>();
    for (int i = 0; i < n; ++i) EXPECT_EQ(t.refs[i], &t.pts[n - 1 - i]) << i;
}

// ---------------------------------------------------------------------------
// Arrays of pointers and pointers to counted arrays
// ---------------------------------------------------------------------------

struct pointer_array {
    uint8_t n;
    point *ps[3];
};

// The root is entry 1; the point record follows it.
grammar pointer_array_grammar() {
    grammar g;
    // The root takes two entries, 1 and 2, so the point record starts at 3. The index is worked
    // out before either record exists; adding an entry to the root means changing the 2.
    const uint32_t pt = g.next_index() + 2;
    g.record({BRSTK_FIELD(pointer_array, n).with(ELEMENT_COUNT).named("n"),
              pointer(BRSTK_OFFSET(pointer_array, ps), pt, ARRAY | NULLABLE).count(3).named("ps")});
    g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    return g;
}

TEST(JsonPointerArrays, ReadObjectElementsAsTargetRecords) {
    const grammar g = pointer_array_grammar();
    // Two targets with one identity: a reference takes the first placed.
    const auto r = read_json(g, 1, R"({"__id__": 0, "n": 3, "ps": [
        {"__id__": 1, "x": 4, "y": 5}, {"__id__": 1, "x": 6, "y": 7}, 1]})");
    ASSERT_TRUE(r.ok());
    const pointer_array &a = r.as<pointer_array>();
    const size_t root_end = offsetof(pointer_array, ps) + 3 * ptr_size;
    // With 8-byte pointers the root ends at 8 + 24 = 32, already a multiple of 8, so the first
    // point follows without padding and the second lies at 40.
    EXPECT_EQ(r.offset_of(a.ps[0]), round_up8(root_end));
    EXPECT_EQ(r.offset_of(a.ps[1]), round_up8(root_end) + sizeof(point));
    EXPECT_EQ(a.ps[0]->y, 5u);
    EXPECT_EQ(a.ps[1]->y, 7u);
    EXPECT_EQ(a.ps[2], a.ps[0]);

    // A null element is accepted because the array entry is NULLABLE; no target is placed for it.
    const auto n = read_json(g, 1, R"({"__id__": 0, "n": 1, "ps": [null]})");
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.as<pointer_array>().ps[0], nullptr);
}

TEST(JsonPointerArrays, GiveNoMeaningToADataMember) {
    const grammar g = pointer_array_grammar();
    // The element is read as an ordinary point object. It has neither x nor y, and the extra
    // member does not make up for them.
    EXPECT_TRUE(read_json(g, 1, R"({"__id__": 0, "n": 1, "ps": [{"__id__": 1, "__data__": []}]})")
                    .fails_with(JSON_MISSING_FIELD));
}

TEST(JsonPointerArrays, ACountedArrayTargetIsReadThroughItsTargetEntry) {
    struct holder {
        uint8_t n;
        point *items;
    };
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    // The target is a record whose one entry is the array at offset 0, so the pointer leads
    // straight to the first element. The 4 is only the declared count; the number of elements read
    // comes from the n of the record that holds the pointer.
    const uint32_t items = g.record({nested(0, sizeof(point), pt, ARRAY).count(4).named("items")});
    const uint32_t root = g.record({BRSTK_FIELD(holder, n).with(ELEMENT_COUNT).named("n"),
                                    pointer(BRSTK_OFFSET(holder, items), items).named("items")});
    const auto r = read_json(g, root, R"({"__id__": 0, "n": 2, "items": {"__id__": 1, "items": [
                                            {"__id__": 2, "x": 1, "y": 2},
                                            {"__id__": 3, "x": 3, "y": 4}]}})");
    ASSERT_TRUE(r.ok());
    const holder &h = r.as<holder>();
    EXPECT_EQ(r.offset_of(h.items), round_up8(sizeof(holder)));
    EXPECT_EQ(h.items[1].x, 3u);
    // Two points are placed, not the four declared. With 8-byte pointers that is 16 + 16 = 32
    // bytes.
    EXPECT_EQ(r.result.size, round_up8(sizeof(holder)) + 2 * sizeof(point));
}

// ---------------------------------------------------------------------------
// The documented worked case, in both layouts
// ---------------------------------------------------------------------------

using json_test::worked::shape;

TEST(JsonWorkedCase, ReadsTheSameFromEitherLayout) {
    const json_test::worked::example f;
    for (const char *text : {json_test::worked::compact, json_test::worked::indented}) {
        const auto r = read_json(f.g, f.root, text);
        ASSERT_TRUE(r.ok()) << text;
        const shape &s = r.as<shape>();
        EXPECT_EQ(s.id, 7u);
        EXPECT_EQ(s.pts[1].x, 3u);
        EXPECT_EQ(s.owner, &s.pts[1]);
        // The owner is given as a number and the extra pointer is null, so neither places a target
        // and the label follows the root directly.
        EXPECT_EQ(r.offset_of(s.label), sizeof(shape));
        EXPECT_STREQ(s.label, "tri");
        EXPECT_EQ(s.extra, nullptr);
        EXPECT_EQ(r.result.size, sizeof(shape) + 4);
    }
}

TEST(JsonWorkedCase, AnOwnerWrittenInPlaceIsPlacedBeforeTheLabel) {
    const json_test::worked::example f;
    std::string text = json_test::worked::compact;
    // The 10 is the length of the text being replaced, quotes, colon and space included. If the
    // compact text stopped containing it, find would return npos and replace would throw
    // std::out_of_range.
    text.replace(text.find(R"("owner": 2)"), 10, R"("owner": {"__id__": 3, "x": 9, "y": 9})");
    const auto r = read_json(f.g, f.root, text);
    ASSERT_TRUE(r.ok());
    const shape &s = r.as<shape>();
    EXPECT_EQ(r.offset_of(s.owner), round_up8(sizeof(shape)));
    EXPECT_EQ(s.owner->y, 9u);
    // The owner's entry comes before the label's, so its 8-byte point is placed first and the
    // string follows it, with no padding in between.
    EXPECT_EQ(r.offset_of(s.label), round_up8(sizeof(shape)) + sizeof(point));
    EXPECT_EQ(r.result.size, round_up8(sizeof(shape)) + sizeof(point) + 4);
}

// ---------------------------------------------------------------------------
// The exported worker at depth 0
// ---------------------------------------------------------------------------

// A context as brstk_decode_json builds it, over a tokenized text.
struct root_context {
    // Value initialisation leaves every list empty, which the worker requires at the start: it
    // refuses a context that still has targets.
    json_reader_context ctx{};
    explicit root_context(const grammar &g, const std::string &text) {
        ctx.grammar_count = g.count();
        ctx.grammar = g.data();
        // The cursor and the grammar pointer refer to the caller's objects, so both must outlive
        // this struct. The tests declare them first, which means they are destroyed last.
        ctx.cursor = {reinterpret_cast<const uint8_t *>(text.data()), 0,
                      static_cast<uint32_t>(text.size())};
        ctx.output_capacity = BRSTK_UNBOUNDED;
        // An EXPECT is used because a fatal ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(brstk::reader::tokenize(ctx.tokens, ctx.cursor),
                  SUCCESS);
    }
    ~root_context() {
        brstk::reader::release_lists(ctx);
        brstk::reader::release_tokens(ctx.tokens);
    }
};

TEST(JsonRootWalk, PlacesEverythingAndLeavesTheListsEmpty) {
    const grammar g = label_grammar();
    const std::string text = label_doc(R"("abc")");
    root_context rc(g, text);
    const walk_result r = __internal_decode_json(&rc.ctx, 1, walk_state{}, 0, 0, 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.produced, sizeof(labelled) + 4);
    // A finished walk must have emptied its own lists. This is checked before the destructor runs,
    // since the destructor would release anything left and hide it.
    EXPECT_EQ(rc.ctx.targets, nullptr);
    EXPECT_EQ(rc.ctx.next_pending, nullptr);
    EXPECT_EQ(rc.ctx.references, nullptr);
}

TEST(JsonRootWalk, RefusesAContextWithTargetsLeftAndReleasesThem) {
    const grammar g = label_grammar();
    const std::string text = label_doc(R"("abc")");
    root_context rc(g, text);
    // The stale target comes from the C allocator, not from the test's stack, because the worker
    // takes it over and releases it. The test must not touch it after the call.
    auto *stale = static_cast<brstk::reader::json_target *>(
        std::calloc(1, sizeof(brstk::reader::json_target)));
    // Head and tail both point at the one node, so the list is well formed and its mere presence
    // is what gets refused.
    rc.ctx.targets = rc.ctx.targets_tail = stale;
    EXPECT_EQ(__internal_decode_json(&rc.ctx, 1, walk_state{}, 0, 0, 0).error, UNKNOWN_ERROR);
    EXPECT_EQ(rc.ctx.targets, nullptr);
    EXPECT_EQ(__internal_decode_json(nullptr, 1, walk_state{}, 0, 0, 0).error, UNKNOWN_ERROR);
}

// ---------------------------------------------------------------------------
// The identity index against the plain scan
// ---------------------------------------------------------------------------

TEST(JsonIdentityIndex, FindsWhatTheScanFindsForEveryIdentity) {
    using brstk::reader::json_target;
    // The seed is fixed and the sequence of std::mt19937 is set by the C++ standard, so a failing
    // round comes back on every run and host.
    std::mt19937 rng(777);
    bool indexed_seen = false;
    for (int round = 0; round < 200; ++round) {
        // A list of records and strings with identities from a small range,
        // so that duplicates are common.
        const size_t n = rng() % 60;
        std::vector<json_target> list(n);
        for (size_t i = 0; i < n; ++i) {
            list[i] = json_target{};
            list[i].identity = rng() % 24;
            list[i].is_string = rng() % 4 == 0;
            // The links point into the vector, which has its full size before the loop and is not
            // resized afterwards. Growing it would leave them dangling.
            list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
        }
        const json_target *head = n ? &list[0] : nullptr;
        size_t records = 0;
        // Strings are left out of the count: the threshold is compared with the records alone, so
        // a long list with few records is still scanned.
        for (const json_target &t : list) records += t.is_string ? 0 : 1;
        const brstk::reader::identity_lookup ids(head);
        ASSERT_TRUE(ids.ready());
        EXPECT_EQ(ids.indexed(), records > brstk::json_index_threshold);
        indexed_seen |= ids.indexed();
        // Identities in the list run from 0 to 23, so 24 and 25 are misses that the index must
        // report just as the scan does.
        for (uint32_t id = 0; id < 26; ++id)
            ASSERT_EQ(ids.find(id), brstk::reader::first_target(head, id)) << round << "/" << id;
        ASSERT_EQ(ids.find(0xFFFFFFFFu), brstk::reader::first_target(head, 0xFFFFFFFFu));
    }
    // Without this check the test could pass on short lists alone, comparing the scan with itself.
    EXPECT_TRUE(indexed_seen);
}

TEST(JsonIdentityIndex, OfTheWantedIdentitiesFindsWhatTheScanFinds) {
    using brstk::reader::json_reference;
    using brstk::reader::json_target;
    std::mt19937 rng(4242);
    bool grown_seen = false;
    for (int round = 0; round < 200; ++round) {
        // Up to 400 records and strings over 300 identities, and up to 300
        // references, some to identities no record has: enough distinct
        // wanted identities to grow the table several times.
        const size_t n = rng() % 400;
        const uint32_t range = 1 + rng() % 300;
        std::vector<json_target> list(n);
        for (size_t i = 0; i < n; ++i) {
            list[i] = json_target{};
            list[i].identity = rng() % range;
            list[i].is_string = rng() % 4 == 0;
            list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
        }
        const size_t m = rng() % 300;
        std::vector<json_reference> refs(m);
        for (size_t i = 0; i < m; ++i) {
            refs[i] = json_reference{};
            // The references reach 20 identities past those the records can have, so some of them
            // name nothing and the lookup has to miss as the scan does.
            refs[i].identity = rng() % (range + 20);
            refs[i].next = i + 1 < m ? &refs[i + 1] : nullptr;
        }
        const json_target *head = n ? &list[0] : nullptr;
        size_t records = 0;
        for (const json_target &t : list) records += t.is_string ? 0 : 1;
        // Given the references, the lookup covers only the identities they want. That is why the
        // loop below asks for those alone and not for every number in the range.
        const brstk::reader::identity_lookup ids(head, m ? &refs[0] : nullptr);
        ASSERT_TRUE(ids.ready());
        EXPECT_EQ(ids.indexed(), records > brstk::json_index_threshold);
        grown_seen |= ids.indexed() && m > 100;
        for (const json_reference &r : refs)
            ASSERT_EQ(ids.find(r.identity), brstk::reader::first_target(head, r.identity))
                << round << "/" << r.identity;
    }
    // At least one indexed round must have had more than 100 references; otherwise the rounds
    // would say little about a table that has to grow.
    EXPECT_TRUE(grown_seen);
}

}  // namespace
