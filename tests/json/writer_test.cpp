// SPDX-License-Identifier: MIT
// brstk_encode_json: the document's text for each kind of entry in both
// layouts, the walk's checks and where the text ends when one fails, the
// buffer rules (capacity, measuring, the zero byte), the worker, and runs of
// records closed when their sub-length is used up.
//
// Records are real C structs described with offsetof/sizeof, so every
// expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "json/writer.hpp"
#include "json/worked_example.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// Serves the entries built with field, nested, pointer, string_field and union_of, which take a
// plain offset where BRSTK_FIELD takes the member itself.
#define OFF(type, member) BRSTK_OFFSET(type, member)

// ---------------------------------------------------------------------------
// The worked example
// ---------------------------------------------------------------------------

using json_test::worked::point;
using json_test::worked::point_record;
using json_test::worked::shape;
using shape_fixture = json_test::worked::example;
using json_test::worked::compact;
using json_test::worked::indented;

// The reported size counts the text and its zero byte, so strlen + 1 is expected here. The measure
// inside write_json asks for one byte more than that.
TEST(JsonWorkedExample, BothLayouts) {
    const struct {
        uint32_t pretty;
        const char *text;
    } layouts[] = {{0, compact}, {1, indented}};
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.pretty);
        shape_fixture f;
        const json_doc d = write_record_json(f.g, f.root, f.s, l.pretty);
        ASSERT_EQ(d.result.error, SUCCESS);
        EXPECT_EQ(d.text, l.text);
        EXPECT_EQ(d.result.size, std::strlen(l.text) + 1);
    }
}

// Objects are numbered in the order they are opened, starting with 0 for the root. The number 3 on
// the owner therefore means that 0, 1 and 2 were given out before it. The search covers just this
// stretch of the text, so the fixture's other members can change without breaking the test, as
// long as they don't shift the numbering.
TEST(JsonWorkedExample, APointerToARecordNotYetWrittenCarriesItInPlace) {
    shape_fixture f;
    f.s.owner = &f.loose;
    const json_doc d = write_record_json(f.g, f.root, f.s, 0);
    ASSERT_EQ(d.result.error, SUCCESS);
    EXPECT_NE(d.text.find(R"("owner": {"__id__": 3, "x": 9, "y": 9}, "label")"), std::string::npos)
        << d.text;
}

// ---------------------------------------------------------------------------
// Values by kind of entry
// ---------------------------------------------------------------------------

// A record to write: its grammar, its root, and where it lives.
struct subject {
    grammar g;
    // Must be set by the build function: 0 names no record, and a walk from it ends in
    // UNKNOWN_ERROR, as the first failure case expects.
    uint32_t root = 0;
    const void *input = nullptr;
    uint32_t input_size = 0;
    // The data version handed to the walk. An entry marked with a higher version is left out,
    // while one marked with the same version is written.
    uint32_t version = 0;

    // Keeps the address and not a copy, so the record has to live until the test has finished
    // writing. A temporary would bind to the reference and leave input dangling once build
    // returns; that is why the records below have static storage. The size comes from the C type
    // and may be larger than what the entries describe.
    template <class T>
    void of(const T &record) {
        input = &record;
        input_size = sizeof record;
    }
};

// One row of the table behind JsonText. The build function runs inside the test on a fresh
// subject, so rows share no grammar, though several point at the same static records. Changing
// such a record means checking the expected text of each row that uses it.
struct text_case {
    const char *name;
    std::function<void(subject &)> build;
    const char *compact;
    const char *indented;  // null: the compact text is checked alone
};

// GoogleTest uses the result as the last part of the test name, so the names in the table must be
// unique and made of letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<text_case> &info) { return info.param.name; }
// GoogleTest finds this overload by argument-dependent lookup and prints the row by name. Without
// it, a failure message would show the struct as raw bytes.
void PrintTo(const text_case &c, std::ostream *os) { *os << c.name; }

class JsonText : public ::testing::TestWithParam<text_case> {};

// Compares a row with the compact layout first and then, if a second text is given, with the
// indented one. The ASSERT lines stop at a failed call, where the text is cut short and comparing
// it would add nothing but noise. write_json has by then checked measuring and the tight buffer
// for the same input.
TEST_P(JsonText, Layouts) {
    const text_case &c = GetParam();
    subject s;
    c.build(s);
    const json_doc compact = write_json(s.g, s.root, s.input, s.input_size, 0, s.version);
    ASSERT_EQ(compact.result.error, SUCCESS) << compact.text;
    EXPECT_EQ(compact.text, c.compact);
    if (c.indented != nullptr) {
        // The value 7 shows that a nonzero pretty other than 1 also selects the indented layout;
        // it is not an indent width, as the expected texts step by four spaces.
        const json_doc indented = write_json(s.g, s.root, s.input, s.input_size, 7, s.version);
        ASSERT_EQ(indented.result.error, SUCCESS) << indented.text;
        EXPECT_EQ(indented.text, c.indented);
    }
}

// One unsigned field for each codec size of 1, 2, 4 and 8 bytes, then a signed one and a zero. The
// alignment byte after a is a gap the walk has to skip to reach b at offset 2.
struct widths {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    int32_t negative;
    uint64_t zero;
};

struct odd_sizes {
    uint8_t three[3];
    char word[4];  // ZERO_TERMINATED of a codec size: a number
    char name[5];  // ZERO_TERMINATED of another size: a byte list
    uint8_t empty_tail;
};

struct flags_unit {
    uint32_t unit;
    uint16_t after;
};

struct versioned {
    uint32_t always;
    uint32_t later;
    uint32_t hidden;
    uint32_t tail;
};

// n says how many elements of a are in use, while a always takes room for four. The elements start
// at offset 2 and their room ends at 10, so x is at 12 after two bytes of alignment.
struct counted16 {
    uint8_t n;
    uint16_t a[4];
    uint32_t x;
};

struct repeated16 {
    uint8_t len;
    uint16_t v[3];
};

// Two announcements work together here: size is the length of one block and count the number of
// blocks. Their product is what is read from data, and after lies at offset 10, past all eight
// reserved bytes.
struct blob {
    uint8_t size;
    uint8_t count;
    uint8_t data[8];
    uint8_t after;
};

struct texts {
    uint8_t k;
    const char *s[3];
};

struct item {
    uint32_t v;
};

struct holder {
    uint8_t k;
    item *items[3];
};

struct triples {
    uint8_t k;
    uint8_t t[2][3];
};

// kind picks the variant by its position, counted from 0, so 0 is small and 1 is wide. The union
// starts at offset 4 and takes four bytes whichever variant is chosen, which puts tail at offset
// 8.
struct tagged {
    uint8_t kind;
    union {
        uint16_t small;
        uint32_t wide;
    } u;
    uint8_t tail;
};

struct wrapped {
    uint32_t a;
    point hidden;
    uint32_t b;
};

struct optional_point {
    uint8_t len;
    point p;
};

// n counts the values behind the pointer and not the pointers themselves: the count stays pending
// while the pointer is followed, and the array in the target record uses it.
struct counted_target {
    uint8_t n;
    uint16_t *vals;
};

struct self_ref {
    uint32_t v;
    self_ref *me;
};

struct three {
    uint32_t a, b, c;
};

struct into_middle {
    uint32_t *at_c;
    three *whole;
};

struct outer {
    point first;
    uint32_t z;
};

struct first_member {
    outer *whole;
    point *inner;
};

struct with_gap_nogap {
    uint8_t a;
    uint8_t b;  // NO_GAP entry at offset 3 still reads here, at offset 1
    uint8_t c[2];
};

struct totals {
    uint32_t total;
    uint32_t a;
    uint64_t b;
};

// On a 64-bit host the four alignment bytes before p belong to the total length as well: 4 + 4 + 8
// makes the 16 that sizeof gives. On a 32-bit host there is no gap and the total is 8.
struct total_and_pointer {
    uint32_t total;
    point *p;
};

// Static inputs: each case's record outlives the case's build function.
// {n, a[4] counted by n, x}; `array_flags` are added to a's.
void counted16_record(subject &s, uint32_t array_flags = 0) {
    // The entry reads as many elements as n says, but count(4) reserves the whole array. With n =
    // 2 the elements end at offset 6 and the walk still goes on to x at 12, without taking the
    // unused ones for data.
    s.root = s.g.record({
        BRSTK_FIELD(counted16, n).with(ELEMENT_COUNT).named("n"),
        field(OFF(counted16, a), 2).with(ARRAY | array_flags).count(4).named("a"),
        BRSTK_FIELD(counted16, x).named("x"),
    });
}

// {size, count, data: `count` raw blocks of `size` bytes}, then `after`
// unless the blocks end the record; `data_sub` is the data entry's
// sub_index, which raw blocks do not use.
void blob_record(subject &s, bool with_after, uint32_t data_sub = 0) {
    // The entry size of 1 with count(8) reserves the eight bytes of data, while ELEMENT_SIZE and
    // ELEMENT_COUNT before it turn the array into raw blocks. Both announcements have to come
    // before the array that uses them.
    std::vector<entry> entries = {
        BRSTK_FIELD(blob, size).with(ELEMENT_SIZE).named("size"),
        BRSTK_FIELD(blob, count).with(ELEMENT_COUNT).named("count"),
        field(OFF(blob, data), 1).with(ARRAY).count(8).sub(data_sub).named("data"),
    };
    // Leaving this entry out makes the blocks the last thing in the record, so the object's
    // closing brace follows the list directly. That is a different path for the line breaks of the
    // indented layout.
    if (with_after) entries.push_back(BRSTK_FIELD(blob, after).named("after"));
    s.root = s.g.record(entries);
}

// The entries carry a size and no sign, so the -1 in the fifth field is read as 0xFFFFFFFF and
// comes out as 4294967295. The fourth has all 64 bits set and gives the largest number the writer
// can print, 18446744073709551615.
const widths widths_in{200, 65535, 4000000000u, ~uint64_t{0}, -1, 0};
// word has a codec size, so its four bytes are one little-endian number: 'a' is 97 and 'b' is 98,
// and 97 + 98 * 256 = 25185. name has five bytes and becomes a list, zeros included.
const odd_sizes odd_in{{1, 2, 3}, {'a', 'b', 0, 0}, {'h', 'i', 0, 0, 0}, 0};
// Bits 0 to 2 hold 5, bits 3 to 7 hold 17 and bits 8 to 31 hold 0xABCDEF, which is 11259375 in
// decimal. Neighbouring fields have set bits at their borders, so a wrong shift or mask changes
// the text.
const flags_unit flags_in{5u | (17u << 3) | (0xABCDEFu << 8), 77};
const versioned versioned_in{1, 2, 3, 4};
const counted16 counted_in{2, {5, 6, 0, 0}, 99};
// The array still holds 5 and 6 although n is 0, so a writer that looked at the elements instead
// of the count would show them.
const counted16 counted_empty_in{0, {5, 6, 0, 0}, 99};
// The sub-length of 6 is three elements of two bytes. The alignment byte between len and v is not
// charged to it; if it were, five bytes would be left and the third element would not fit.
const repeated16 repeated_in{6, {1, 2, 3}};
// Three bytes times two blocks uses the values 1 to 6. The 7 and 8 fill the rest of the reserved
// room and must not appear in the list.
const blob blob_in{3, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 42};
const blob blob_no_blocks_in{3, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 42};
const blob blob_empty_blocks_in{0, 4, {1, 2, 3, 4, 5, 6, 7, 8}, 42};
const texts texts_in{3, {"a", nullptr, "b\"c"}};
// Not const, because holder's pointers are to plain item. Two other rows use it as their root
// record, so a new value here also changes what they are given.
item shared_item{5};
// The same address twice and then null: the first pointer carries the record in place as number 1,
// the second is written as that number, and the third as null.
const holder holder_in{3, {&shared_item, &shared_item, nullptr}};
const triples triples_in{2, {{1, 2, 3}, {4, 5, 6}}};
// A function, because brace initialisation of the struct could set just the first union member,
// and the test needs the second. The value 70000 does not fit 16 bits: reading it through the
// small variant would give 4464 on a little-endian host, so a wrongly chosen variant shows in the
// text.
tagged tagged_wide() {
    tagged t{};
    t.kind = 1;
    t.u.wide = 70000;
    t.tail = 9;
    return t;
}
const tagged tagged_in = tagged_wide();
const wrapped wrapped_in{1, {2, 3}, 4};
const shape transient_pts_in{3, 1, {{1, 2}, {3, 4}}, nullptr, nullptr, nullptr};
// The point holds 1 and 2 even though len says it is absent. Were the zero sub-length ignored,
// those values would turn up in the document.
const optional_point absent_in{0, {1, 2}};
uint16_t target_values[3] = {7, 8, 9};
// target_values sits outside the record, so input_size does not cover it; the six bytes read there
// follow from n = 3 and the element size of 2.
const counted_target counted_target_in{3, target_values};
three three_in{1, 2, 3};
// at_c points 8 bytes into three_in and whole at its start, so the two differ as addresses but
// mean the same record.
const into_middle middle_in{&three_in.c, &three_in};
outer outer_in{{1, 2}, 3};
const first_member first_in{&outer_in, &outer_in.first};
const with_gap_nogap nogap_in{1, 2, {3, 4}};
// 4 + 4 + 8 bytes: the total length includes the field that announces it.
const totals totals_in{16, 1, 2};
point far_point{5, 6};
const total_and_pointer total_pointer_in{sizeof(total_and_pointer), &far_point};

// Strings are written by value: which copy of the characters a string
// points into, or whether it shares one with another string or lies in a
// record's character field, does not show.
struct two_texts {
    const char *a;
    const char *b;
};
struct text_in_record {
    char chars[6];
    const char *s;
};
// Named arrays rather than literals, because a compiler may merge equal literals, and then the
// separate copies would quietly share one address and test the shared case again.
char one_copy[] = "list of three";
char copy_a[] = "list of three";
char copy_b[] = "list of three";
char tail_copy[] = "of three";
const two_texts shared_whole_in{one_copy, one_copy};
const two_texts separate_whole_in{copy_a, copy_b};
// "list " is five characters long, so one_copy + 5 starts at "of three" and ends at the same zero
// byte as the whole string.
const two_texts shared_tail_in{one_copy, one_copy + 5};
const two_texts separate_tail_in{copy_a, tail_copy};
// The record points into itself: chars + 1 is the text "bc", ended by the first zero byte of the
// field. Taking the address within its own initialiser works because the object has static
// storage.
const text_in_record inside_field_in{{'a', 'b', 'c', 0, 0, 0}, inside_field_in.chars + 1};
const text_in_record outside_field_in{{'a', 'b', 'c', 0, 0, 0}, "bc"};

void two_texts_record(subject &s) {
    s.root = s.g.record(
        {string_field(OFF(two_texts, a)).named("a"), string_field(OFF(two_texts, b)).named("b")});
}
void text_in_record_record(subject &s) {
    s.root = s.g.record({BRSTK_FIELD(text_in_record, chars).with(ZERO_TERMINATED).named("chars"),
                         string_field(OFF(text_in_record, s)).named("s")});
}

struct escapes {
    const char *text;
};
const escapes escapes_in{"q\"b\\s\b\f\n\r\t\x01\x1f\x7f\x80\xff."};

// The writer's escapes, and every other byte as it stands.
const char *const escapes_compact =
    "{\"__id__\": 0, \"text\": \"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\x80\xff.\"}";

// The numbers in the expected texts follow the order in which objects are opened, so adding or
// removing an object in a record renumbers those after it. Where a platform's pointer size
// matters, the row picks its text with sizeof(void *).
const text_case text_cases[] = {
    {"IntegersInEveryWidthAndAllBitsSet",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(widths, a).named("a"),
             BRSTK_FIELD(widths, b).named("b"),
             BRSTK_FIELD(widths, c).named("c"),
             BRSTK_FIELD(widths, d).named("d"),
             BRSTK_FIELD(widths, negative).named("negative"),
             BRSTK_FIELD(widths, zero).named("zero"),
         });
         s.of(widths_in);
     },
     R"({"__id__": 0, "a": 200, "b": 65535, "c": 4000000000, "d": 18446744073709551615, "negative": 4294967295, "zero": 0})",
     "{\n    \"__id__\": 0,\n    \"a\": 200,\n    \"b\": 65535,\n    \"c\": 4000000000,\n"
     "    \"d\": 18446744073709551615,\n    \"negative\": 4294967295,\n    \"zero\": 0\n}"},
    {"OtherSizesAreByteListsWhateverZeroTerminatedSays",
     [](subject &s) {
         // The last entry has size 0 and writes no member at all, neither name nor value, so
         // "nothing" is missing from the text. The closing brace still gets a line of its own in
         // the indented layout.
         s.root = s.g.record({
             BRSTK_FIELD(odd_sizes, three).named("three"),
             BRSTK_FIELD(odd_sizes, word).with(ZERO_TERMINATED).named("word"),
             BRSTK_FIELD(odd_sizes, name).with(ZERO_TERMINATED).named("name"),
             field(OFF(odd_sizes, empty_tail), 0).named("nothing"),
         });
         s.of(odd_in);
     },
     R"({"__id__": 0, "three": [1, 2, 3], "word": 25185, "name": [104, 105, 0, 0, 0]})",
     "{\n    \"__id__\": 0,\n    \"three\": [1, 2, 3],\n    \"word\": 25185,\n"
     "    \"name\": [104, 105, 0, 0, 0]\n}"},
    {"BitfieldsShareOneUnitAndTheNextFieldFollowsIt",
     [](subject &s) {
         // Each bitfield gives the unit's offset, its first bit and its width. All three name
         // offset 0, so the position must stay on the unit until the last one is done; after is
         // then read from offset 4.
         s.root = s.g.record({
             bitfield(0, 0, 3).named("a"),
             bitfield(0, 3, 5).named("b"),
             bitfield(0, 8, 24).named("c"),
             BRSTK_FIELD(flags_unit, after).named("after"),
         });
         s.of(flags_in);
     },
     R"({"__id__": 0, "a": 5, "b": 17, "c": 11259375, "after": 77})", nullptr},
    {"TransientAndLaterFieldsWriteNoMember",
     [](subject &s) {
         // The data version is 2: later needs 3 and is left out, while tail needs exactly 2 and
         // stays. Leaving out two fields must not shift the reading, so tail still gives the 4
         // from offset 12.
         s.root = s.g.record({
             BRSTK_FIELD(versioned, always).named("always"),
             BRSTK_FIELD(versioned, later).version(3).named("later"),
             BRSTK_FIELD(versioned, hidden).with(TRANSIENT).named("hidden"),
             BRSTK_FIELD(versioned, tail).version(2).named("tail"),
         });
         s.of(versioned_in);
         s.version = 2;
     },
     R"({"__id__": 0, "always": 1, "tail": 4})", nullptr},
    {"NoGapFieldIsWrittenFromTheCurrentPosition",
     [](subject &s) {
         // After a the position is 1. The NO_GAP entry claims offset 3 but reads at 1 and gives 2;
         // the next entry has no such flag, so the walk skips from position 2 to offset 3 and
         // gives 4. The 3 in c[0] falls in that gap.
         s.root = s.g.record({
             BRSTK_FIELD(with_gap_nogap, a).named("a"),
             field(3, 1, NO_GAP).named("b"),
             field(OFF(with_gap_nogap, c) + 1, 1).named("d"),
         });
         s.of(nogap_in);
     },
     R"({"__id__": 0, "a": 1, "b": 2, "d": 4})", nullptr},
    {"StringsAreEscaped",
     [](subject &s) {
         s.root = s.g.record({string_field(OFF(escapes, text)).named("text")});
         s.of(escapes_in);
     },
     escapes_compact, nullptr},
    {"StringsSharingOneCopyAreWrittenByValue",
     [](subject &s) {
         two_texts_record(s);
         s.of(shared_whole_in);
     },
     R"({"__id__": 0, "a": "list of three", "b": "list of three"})", nullptr},
    {"StringsInSeparateCopiesReadTheSame",
     [](subject &s) {
         two_texts_record(s);
         s.of(separate_whole_in);
     },
     R"({"__id__": 0, "a": "list of three", "b": "list of three"})", nullptr},
    {"StringTailOfAnotherIsWrittenByValue",
     [](subject &s) {
         two_texts_record(s);
         s.of(shared_tail_in);
     },
     R"({"__id__": 0, "a": "list of three", "b": "of three"})", nullptr},
    {"StringTailInACopyOfItsOwnReadsTheSame",
     [](subject &s) {
         two_texts_record(s);
         s.of(separate_tail_in);
     },
     R"({"__id__": 0, "a": "list of three", "b": "of three"})", nullptr},
    {"StringInsideACharacterFieldIsWrittenByValue",
     [](subject &s) {
         text_in_record_record(s);
         s.of(inside_field_in);
     },
     R"({"__id__": 0, "chars": [97, 98, 99, 0, 0, 0], "s": "bc"})", nullptr},
    {"StringOutsideTheCharacterFieldReadsTheSame",
     [](subject &s) {
         text_in_record_record(s);
         s.of(outside_field_in);
     },
     R"({"__id__": 0, "chars": [97, 98, 99, 0, 0, 0], "s": "bc"})", nullptr},
    {"CountedArrayAndTheFieldAfterItsCapacity",
     [](subject &s) {
         counted16_record(s);
         s.of(counted_in);
     },
     R"({"__id__": 0, "n": 2, "a": [5, 6], "x": 99})",
     "{\n    \"__id__\": 0,\n    \"n\": 2,\n    \"a\": [5, 6],\n    \"x\": 99\n}"},
    {"EmptyArrayIsAPairOfBrackets",
     [](subject &s) {
         counted16_record(s);
         s.of(counted_empty_in);
     },
     R"({"__id__": 0, "n": 0, "a": [], "x": 99})",
     "{\n    \"__id__\": 0,\n    \"n\": 0,\n    \"a\": [],\n    \"x\": 99\n}"},
    {"RepeatedRunOnASubLength",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(repeated16, len).with(SUB_LENGTH).named("len"),
             field(OFF(repeated16, v), 2).with(REPEATED).count(3).named("v"),
         });
         s.of(repeated_in);
     },
     R"({"__id__": 0, "len": 6, "v": [1, 2, 3]})", nullptr},
    {"RawBlocksAreOneFlatListOfBytes",
     [](subject &s) {
         // Commas tell the blocks apart in this list: bytes within a block are separated by a
         // comma and a space, and blocks by a comma alone, hence the "3,4" in the middle of the
         // expected text in both layouts.
         blob_record(s, true);
         s.of(blob_in);
     },
     R"({"__id__": 0, "size": 3, "count": 2, "data": [1, 2, 3,4, 5, 6], "after": 42})",
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 2,\n    \"data\": [1, 2, 3,4, 5, "
     "6],\n"
     "    \"after\": 42\n}"},
    {"RawBlocksCloseOnTheirLineWhateverTheEntrysRecord",
     [](subject &s) {
         const uint32_t pt = s.g.record({BRSTK_FIELD(point, x).named("x")});
         blob_record(s, false, pt);
         s.of(blob_in);
     },
     R"({"__id__": 0, "size": 3, "count": 2, "data": [1, 2, 3,4, 5, 6]})",
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 2,\n    \"data\": [1, 2, 3,4, 5, "
     "6]\n}"},
    {"NoRawBlocksAreAPairOfBrackets",
     [](subject &s) {
         blob_record(s, false);
         s.of(blob_no_blocks_in);
     },
     R"({"__id__": 0, "size": 3, "count": 0, "data": []})", nullptr},
    {"RawBlocksOfSizeZeroAreAPairOfBrackets",
     [](subject &s) {
         // Four blocks of no bytes must not leave four separators behind; the list is empty just
         // as it is for a count of zero.
         blob_record(s, false);
         s.of(blob_empty_blocks_in);
     },
     R"({"__id__": 0, "size": 0, "count": 4, "data": []})", nullptr},
    {"ArrayOfStringsStaysOnItsLine",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(texts, k).with(ELEMENT_COUNT).named("k"),
             string_field(OFF(texts, s), NULLABLE | ARRAY).count(3).named("s"),
         });
         s.of(texts_in);
     },
     R"({"__id__": 0, "k": 3, "s": ["a", null, "b\"c"]})",
     "{\n    \"__id__\": 0,\n    \"k\": 3,\n    \"s\": [\"a\", null, \"b\\\"c\"]\n}"},
    {"ArrayOfPointersCarriesTargetsOnItsLine",
     [](subject &s) {
         const uint32_t it = s.g.record({BRSTK_FIELD(item, v).named("v")});
         s.root = s.g.record({
             BRSTK_FIELD(holder, k).with(ELEMENT_COUNT).named("k"),
             pointer(OFF(holder, items), it, NULLABLE | ARRAY).count(3).named("items"),
         });
         s.of(holder_in);
     },
     R"({"__id__": 0, "k": 3, "items": [{"__id__": 1, "v": 5}, 1, null]})",
     "{\n    \"__id__\": 0,\n    \"k\": 3,\n    \"items\": [{\n        \"__id__\": 1,\n"
     "        \"v\": 5\n    }, 1, null]\n}"},
    {"ArrayOfByteLists",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(triples, k).with(ELEMENT_COUNT).named("k"),
             field(OFF(triples, t), 3).with(ARRAY).count(2).named("t"),
         });
         s.of(triples_in);
     },
     R"({"__id__": 0, "k": 2, "t": [[1, 2, 3], [4, 5, 6]]})", nullptr},
    {"UnionWritesTheSelectedVariant",
     [](subject &s) {
         // The variants describe their fields from the start of the union, hence offset 0 in both.
         // The chosen variant is written as an object of its own and takes a number, so u carries
         // identity 1.
         const uint32_t variants =
             s.g.variants({field(0, 2).named("small"), field(0, 4).named("wide")});
         s.root = s.g.record({
             BRSTK_FIELD(tagged, kind).with(SELECTOR).named("kind"),
             union_of(OFF(tagged, u), BRSTK_SIZEOF(tagged, u), variants).named("u"),
             BRSTK_FIELD(tagged, tail).named("tail"),
         });
         s.of(tagged_in);
     },
     R"({"__id__": 0, "kind": 1, "u": {"__id__": 1, "wide": 70000}, "tail": 9})",
     "{\n    \"__id__\": 0,\n    \"kind\": 1,\n    \"u\": {\n        \"__id__\": 1,\n"
     "        \"wide\": 70000\n    },\n    \"tail\": 9\n}"},
    {"TransientNestedRecordLastLeavesTheBraceOnTheLine",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         // The grammar stops before the struct does: b is not described and is not an error, since
         // input_size just limits the reads. In the indented layout the hidden record leaves no
         // line break for the brace, unlike a hidden scalar in the same place.
         s.root = s.g.record({
             BRSTK_FIELD(wrapped, a).named("a"),
             nested(OFF(wrapped, hidden), sizeof(point), pt).with(TRANSIENT).named("hidden"),
         });
         s.of(wrapped_in);
     },
     R"({"__id__": 0, "a": 1})", "{\n    \"__id__\": 0,\n    \"a\": 1}"},
    {"TransientArrayOfRecordsLastLeavesTheBraceOnTheLine",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         s.root = s.g.record({
             BRSTK_FIELD(shape, id).named("id"),
             BRSTK_FIELD(shape, n).with(ELEMENT_COUNT).named("n"),
             nested(OFF(shape, pts), sizeof(point), pt)
                 .with(ARRAY | TRANSIENT)
                 .count(2)
                 .named("pts"),
         });
         s.of(transient_pts_in);
     },
     R"({"__id__": 0, "id": 3, "n": 1})", "{\n    \"__id__\": 0,\n    \"id\": 3,\n    \"n\": 1}"},
    {"TransientNestedRecordInTheMiddle",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         s.root = s.g.record({
             BRSTK_FIELD(wrapped, a).named("a"),
             nested(OFF(wrapped, hidden), sizeof(point), pt).with(TRANSIENT).named("hidden"),
             BRSTK_FIELD(wrapped, b).named("b"),
         });
         s.of(wrapped_in);
     },
     R"({"__id__": 0, "a": 1, "b": 4})", "{\n    \"__id__\": 0,\n    \"a\": 1,\n    \"b\": 4\n}"},
    {"NestedRecordAbsentThroughAZeroSubLength",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         // The zero sub-length removes p together with its name and takes no number. As with a
         // hidden nested record at the end, the brace then stays on the line of the last member.
         s.root = s.g.record({
             BRSTK_FIELD(optional_point, len).with(SUB_LENGTH).named("len"),
             nested(OFF(optional_point, p), sizeof(point), pt).named("p"),
         });
         s.of(absent_in);
     },
     R"({"__id__": 0, "len": 0})", "{\n    \"__id__\": 0,\n    \"len\": 0}"},
    {"OnlyATransientScalarLeavesThreeLines",
     [](subject &s) {
         s.root = s.g.record({BRSTK_FIELD(item, v).with(TRANSIENT).named("v")});
         s.of(shared_item);
     },
     R"({"__id__": 0})", "{\n    \"__id__\": 0\n}"},
    {"TransientArrayWritesNothing",
     [](subject &s) {
         counted16_record(s, TRANSIENT);
         s.of(counted_in);
     },
     R"({"__id__": 0, "n": 2, "x": 99})", nullptr},
    {"PointerToACountedArray",
     [](subject &s) {
         // The target record is a single array with no fixed capacity, so its length comes
         // entirely from the count that n left pending. The target is still a record, which is why
         // the values sit inside an object with its own number instead of a bare list.
         const uint32_t values = s.g.record({field(0, 2).with(ARRAY).named("vals")});
         s.root = s.g.record({
             BRSTK_FIELD(counted_target, n).with(ELEMENT_COUNT).named("n"),
             pointer(OFF(counted_target, vals), values).named("vals"),
         });
         s.of(counted_target_in);
     },
     R"({"__id__": 0, "n": 3, "vals": {"__id__": 1, "vals": [7, 8, 9]}})", nullptr},
    {"PointerToTheRootIsZero",
     [](subject &s) {
         static self_ref r{1, nullptr};
         r.me = &r;
         // The index has to be known before the record is added, since the pointer entry inside it
         // names that same record. Adding another record between these two statements would make
         // root point at the wrong one.
         s.root = s.g.next_index();
         s.g.record(
             {BRSTK_FIELD(self_ref, v).named("v"), pointer(OFF(self_ref, me), s.root).named("me")});
         s.of(r);
     },
     R"({"__id__": 0, "v": 1, "me": 0})", nullptr},
    {"PointerIntoTheMiddleOfAWrittenRecordIsItsNumber",
     [](subject &s) {
         const uint32_t t =
             s.g.record({BRSTK_FIELD(three, a).named("a"), BRSTK_FIELD(three, b).named("b"),
                         BRSTK_FIELD(three, c).named("c")});
         // at_c comes first: its target is written in place from c's address
         // minus target_offset; the whole-record pointer then finds it.
         s.root = s.g.record({
             pointer(OFF(into_middle, at_c), t).target(OFF(three, c), 0).named("at_c"),
             pointer(OFF(into_middle, whole), t).named("whole"),
         });
         s.of(middle_in);
     },
     R"({"__id__": 0, "at_c": {"__id__": 1, "a": 1, "b": 2, "c": 3}, "whole": 1})", nullptr},
    {"SharedAddressIsTheLowestNumber",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         const uint32_t out =
             s.g.record({nested(OFF(outer, first), sizeof(point), pt).named("first"),
                         BRSTK_FIELD(outer, z).named("z")});
         // whole is written with number 1 and its first member, at the same
         // address, with 2; inner then finds the lower number.
         s.root = s.g.record({
             pointer(OFF(first_member, whole), out).named("whole"),
             pointer(OFF(first_member, inner), pt).named("inner"),
         });
         s.of(first_in);
     },
     R"({"__id__": 0, "whole": {"__id__": 1, "first": {"__id__": 2, "x": 1, "y": 2}, "z": 3}, "inner": 1})",
     nullptr},
    {"TotalLengthCoversTheWholeRecord",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(totals, total).with(TOTAL_LENGTH).named("total"),
             BRSTK_FIELD(totals, a).named("a"),
             BRSTK_FIELD(totals, b).named("b"),
         });
         s.of(totals_in);
     },
     R"({"__id__": 0, "total": 16, "a": 1, "b": 2})", nullptr},
    {"PointerTargetIsNotChargedToTheTotalLength",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         // The target's eight bytes lie outside the announced length. Charging them would overrun
         // a total that covers just the struct itself.
         s.root = s.g.record({
             BRSTK_FIELD(total_and_pointer, total).with(TOTAL_LENGTH).named("total"),
             pointer(OFF(total_and_pointer, p), pt).named("p"),
         });
         s.of(total_pointer_in);
     },
     sizeof(void *) == 8 ? R"({"__id__": 0, "total": 16, "p": {"__id__": 1, "x": 5, "y": 6}})"
                         : R"({"__id__": 0, "total": 8, "p": {"__id__": 1, "x": 5, "y": 6}})",
     nullptr},
};

// With an empty prefix the full names read JsonText.Layouts/ followed by the name of the row,
// which is what a test filter has to match. A second instantiation would need a prefix to keep the
// names apart.
INSTANTIATE_TEST_SUITE_P(, JsonText, ::testing::ValuesIn(text_cases), case_name);

// ---------------------------------------------------------------------------
// Failures: the code, and the text written before the failing piece
// ---------------------------------------------------------------------------

struct failure_case {
    const char *name;
    std::function<void(subject &)> build;
    error_code error;
    // What was written before the failing piece. A member's name goes out together with its value,
    // so a field refused before writing leaves no trace of its name, whereas a check made on a
    // written value, such as that of a selector or a second count, leaves the member in the text.
    const char *text;
};

std::string failure_name(const ::testing::TestParamInfo<failure_case> &info) {
    return info.param.name;
}
void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class JsonFailure : public ::testing::TestWithParam<failure_case> {};

// The document is left open: no closing brackets or braces are added after an error, but the zero
// byte is still there, so the text can be read as a string. write_json also requires the measuring
// call to fail with the same code and size.
TEST_P(JsonFailure, StopsWhereTheWalkFails) {
    const failure_case &c = GetParam();
    subject s;
    c.build(s);
    const json_doc d = write_json(s.g, s.root, s.input, s.input_size, 0, s.version);
    EXPECT_EQ(d.result.error, c.error) << brstk_get_error(d.result.error);
    EXPECT_EQ(d.text, c.text);
}

struct labelled {
    uint32_t a;
    const char *s;
    point *p;
};

struct two_counts {
    uint8_t n;
    uint8_t m;
    uint16_t a[2];
    uint16_t b[2];
};

struct sized_point {
    uint32_t len;
    point p;
};

struct fixed_text {
    uint8_t a;
    char t[4];
};

const labelled null_string_in{1, nullptr, nullptr};
const labelled null_pointer_in{1, "x", nullptr};
const tagged rejected_in{5, {0}, 0};
const two_counts two_counts_in{2, 2, {1, 2}, {3, 4}};
// Five bytes hold two elements of two bytes with one left over, so the run fails at the third
// element, after "[1, 2" has been written.
const repeated16 short_repeated_in{5, {1, 2, 3}};
// The announced 12 bytes exceed the point's 8, so four are left when the nested record ends. The
// error comes after its last member and before its closing brace.
const sized_point sized_point_in{12, {1, 2}};
// Four more than the 16 bytes the fields take. The walk cannot tell before the end of the record,
// so all three members are in the text and just the brace is missing.
const totals long_total_in{20, 1, 2};
const fixed_text unterminated_in{1, {'a', 'b', 'c', 'd'}};
// c lies 8 bytes into the record, so stepping back from address 4 would pass below zero. The
// pointer has to be refused on its value alone, before anything is read through it.
const into_middle low_pointer_in{reinterpret_cast<uint32_t *>(uintptr_t{4}), nullptr};

// value == 3 or value == 7
const std::vector<uint8_t> three_or_seven = {OP_PUSH_VALUE, OP_PUSH_U8, 3,     OP_EQ, OP_PUSH_VALUE,
                                             OP_PUSH_U8,    7,          OP_EQ, OP_OR, OP_END};

const failure_case failure_cases[] = {
    {"GrammarIndexZeroAfterTheIdentity",
     [](subject &s) {
         s.g.record({BRSTK_FIELD(item, v).named("v")});
         s.root = 0;
         s.of(shared_item);
     },
     UNKNOWN_ERROR, R"({"__id__": 0)"},
    {"NullStringWithoutNullable",
     [](subject &s) {
         s.root = s.g.record(
             {BRSTK_FIELD(labelled, a).named("a"), string_field(OFF(labelled, s)).named("s")});
         s.of(null_string_in);
     },
     NULL_POINTER, R"({"__id__": 0, "a": 1)"},
    {"NullPointerWithoutNullable",
     [](subject &s) {
         const uint32_t pt = s.g.record({BRSTK_FIELD(point, x).named("x")});
         s.root = s.g.record({BRSTK_FIELD(labelled, a).named("a"),
                              string_field(OFF(labelled, s)).named("s"),
                              pointer(OFF(labelled, p), pt).named("p")});
         s.of(null_pointer_in);
     },
     NULL_POINTER, R"({"__id__": 0, "a": 1, "s": "x")"},
    {"PointerBelowItsTargetOffset",
     [](subject &s) {
         const uint32_t t = s.g.record({BRSTK_FIELD(three, a).named("a")});
         s.root = s.g.record(
             {pointer(OFF(into_middle, at_c), t).target(OFF(three, c), 0).named("at_c")});
         s.of(low_pointer_in);
     },
     INVALID_POINTER, R"({"__id__": 0)"},
    {"PointerWithoutTargetRecord",
     [](subject &s) {
         // The pointer is null and the entry allows null, yet the result is an error: an entry
         // without a target record is refused before the pointer's value matters.
         s.root = s.g.record({BRSTK_FIELD(labelled, a).named("a"),
                              string_field(OFF(labelled, s)).named("s"),
                              pointer(OFF(labelled, p), 0, NULLABLE).named("p")});
         s.of(null_pointer_in);
     },
     UNKNOWN_ERROR, R"({"__id__": 0, "a": 1, "s": "x")"},
    {"SelectorRejectedAfterItsOwnMember",
     [](subject &s) {
         // The program runs on the selector 5: it compares with 3 and gets 0, compares with 7 and
         // gets 0, and the OR of both is 0, so the value is rejected. The member was written
         // before this, which is why "kind": 5 is in the text.
         const uint32_t program = s.g.program(three_or_seven);
         const uint32_t variants = s.g.variants({field(0, 2).named("small")});
         s.root = s.g.record({
             BRSTK_FIELD(tagged, kind).with(SELECTOR).program(program).named("kind"),
             union_of(OFF(tagged, u), BRSTK_SIZEOF(tagged, u), variants).named("u"),
         });
         s.of(rejected_in);
     },
     INVALID_ENUM, R"({"__id__": 0, "kind": 5)"},
    {"UnionRejectsItsSelector",
     [](subject &s) {
         // The same program on the union entry instead of the selector. The text is the same, but
         // here it ends there because the union is refused before its name is written.
         const uint32_t program = s.g.program(three_or_seven);
         const uint32_t variants = s.g.variants({field(0, 2).named("small")});
         s.root = s.g.record({
             BRSTK_FIELD(tagged, kind).with(SELECTOR).named("kind"),
             union_of(OFF(tagged, u), BRSTK_SIZEOF(tagged, u), variants)
                 .program(program)
                 .named("u"),
         });
         s.of(rejected_in);
     },
     INVALID_ENUM, R"({"__id__": 0, "kind": 5)"},
    {"UnionWithoutSelector",
     [](subject &s) {
         const uint32_t variants = s.g.variants({field(0, 2).named("small")});
         s.root = s.g.record({
             BRSTK_FIELD(tagged, kind).named("kind"),
             union_of(OFF(tagged, u), BRSTK_SIZEOF(tagged, u), variants).named("u"),
         });
         s.of(rejected_in);
     },
     UNKNOWN_ERROR, R"({"__id__": 0, "kind": 5)"},
    {"NestedRecordBeyondTheGrammar",
     [](subject &s) {
         s.root = s.g.record({BRSTK_FIELD(sized_point, len).named("len"),
                              nested(OFF(sized_point, p), sizeof(point), 99).named("p")});
         s.of(sized_point_in);
     },
     UNKNOWN_ERROR, R"({"__id__": 0, "len": 12)"},
    {"TransientBitfield",
     [](subject &s) {
         s.root = s.g.record(
             {bitfield(0, 0, 3).named("a"), bitfield(0, 3, 3).with(TRANSIENT).named("b")});
         s.of(flags_in);
     },
     UNSUPPORTED, R"({"__id__": 0, "a": 5)"},
    {"BitfieldNewerThanTheData",
     [](subject &s) {
         s.root = s.g.record({bitfield(0, 0, 3).version(4).named("a")});
         s.of(flags_in);
         s.version = 3;
     },
     UNSUPPORTED, R"({"__id__": 0)"},
    // A versioned bitfield is refused even at a data version that includes
    // it, as the binary engine and the reader refuse it: one of a unit's
    // bitfields cannot be left out alone, so no walk accepts what another
    // refuses.  (The writer once wrote it, into documents nothing read.)
    {"VersionedBitfieldPresentAtTheDataVersion",
     [](subject &s) {
         s.root = s.g.record(
             {bitfield(0, 0, 8).version(2).named("low"), bitfield(0, 8, 8).named("high")});
         s.of(flags_in);
         s.version = 2;
     },
     UNSUPPORTED, R"({"__id__": 0)"},
    {"BitfieldAsArrayElement",
     [](subject &s) {
         s.root = s.g.record({BRSTK_FIELD(two_counts, n).with(ELEMENT_COUNT).named("n"),
                              bitfield(4, 0, 3).with(ARRAY).named("a")});
         s.of(two_counts_in);
     },
     UNSUPPORTED, R"({"__id__": 0, "n": 2)"},
    {"CountAnnouncedTwice",
     [](subject &s) {
         // A count stays pending until an array uses it. m announces a second one while n's is
         // still open, and is itself written before the clash is reported.
         s.root = s.g.record({BRSTK_FIELD(two_counts, n).with(ELEMENT_COUNT).named("n"),
                              BRSTK_FIELD(two_counts, m).with(ELEMENT_COUNT).named("m")});
         s.of(two_counts_in);
     },
     REDEFINE, R"({"__id__": 0, "n": 2, "m": 2)"},
    {"SecondArrayHasNoCount",
     [](subject &s) {
         // The first array uses the count up, so the second finds none, even though its capacity
         // of 2 is known. One count serves one array.
         s.root = s.g.record({BRSTK_FIELD(two_counts, n).with(ELEMENT_COUNT).named("n"),
                              field(OFF(two_counts, a), 2).with(ARRAY).count(2).named("a"),
                              field(OFF(two_counts, b), 2).with(ARRAY).count(2).named("b")});
         s.of(two_counts_in);
     },
     UNKNOWN_ERROR, R"({"__id__": 0, "n": 2, "a": [1, 2])"},
    {"FieldsOutOfOrder",
     [](subject &s) {
         // m leaves the position at 2, and n's offset 0 lies behind it. The walk moves forward
         // only, so entries have to be listed in the order of their offsets.
         s.root = s.g.record(
             {BRSTK_FIELD(two_counts, m).named("m"), BRSTK_FIELD(two_counts, n).named("n")});
         s.of(two_counts_in);
     },
     PADDING_MISMATCH, R"({"__id__": 0, "m": 2)"},
    {"FieldPastTheInput",
     [](subject &s) {
         s.root = s.g.record(
             {BRSTK_FIELD(totals, total).named("total"), BRSTK_FIELD(totals, a).named("a")});
         s.input = &totals_in;
         // Cuts the input in the middle of a: the field takes bytes 4 to 7, and two of them are
         // missing. Nothing of a partly available field is written.
         s.input_size = 6;
     },
     INPUT_BUFFER_OVERFLOW, R"({"__id__": 0, "total": 16)"},
    {"GapPastTheInput",
     [](subject &s) {
         s.root = s.g.record(
             {BRSTK_FIELD(totals, total).named("total"), BRSTK_FIELD(totals, b).named("b")});
         s.input = &totals_in;
         // The same limit, but hit while skipping the alignment bytes from 4 to 8, before the walk
         // arrives at b.
         s.input_size = 6;
     },
     INPUT_BUFFER_OVERFLOW, R"({"__id__": 0, "total": 16)"},
    {"ArrayElementPastTheInput",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(counted16, n).with(ELEMENT_COUNT).named("n"),
             field(OFF(counted16, a), 2).with(ARRAY).count(4).named("a"),
             BRSTK_FIELD(counted16, x).named("x"),
         });
         s.input = &counted_in;
         // Five bytes in all: the first element takes bytes 2 and 3, and the second needs bytes 4
         // and 5, of which the last is missing. The list is therefore open with one value in it.
         s.input_size = OFF(counted16, a) + 3;
     },
     INPUT_BUFFER_OVERFLOW, R"({"__id__": 0, "n": 2, "a": [5)"},
    {"FirstArrayElementPastTheInput",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(counted16, n).with(ELEMENT_COUNT).named("n"),
             field(OFF(counted16, a), 2).with(ARRAY).count(4).named("a"),
             BRSTK_FIELD(counted16, x).named("x"),
         });
         s.input = &counted_in;
         // One byte less than the first element needs. The opening bracket is written with the
         // first element, so here neither the bracket nor the name "a" appears, unlike in the case
         // above.
         s.input_size = OFF(counted16, a) + 1;
     },
     INPUT_BUFFER_OVERFLOW, R"({"__id__": 0, "n": 2)"},
    {"RepeatedRunOverrunsItsSubLength",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(repeated16, len).with(SUB_LENGTH).named("len"),
             field(OFF(repeated16, v), 2).with(REPEATED).count(3).named("v"),
         });
         s.of(short_repeated_in);
     },
     SUB_LENGTH_OVERFLOW, R"({"__id__": 0, "len": 5, "v": [1, 2)"},
    {"NestedRecordShorterThanItsSubLength",
     [](subject &s) {
         const uint32_t pt = point_record(s.g);
         s.root = s.g.record({BRSTK_FIELD(sized_point, len).with(SUB_LENGTH).named("len"),
                              nested(OFF(sized_point, p), sizeof(point), pt).named("p")});
         s.of(sized_point_in);
     },
     SUB_LENGTH_OVERFLOW, R"({"__id__": 0, "len": 12, "p": {"__id__": 1, "x": 1, "y": 2})"},
    {"TotalLengthLeftOverAtTheEnd",
     [](subject &s) {
         s.root = s.g.record({
             BRSTK_FIELD(totals, total).with(TOTAL_LENGTH).named("total"),
             BRSTK_FIELD(totals, a).named("a"),
             BRSTK_FIELD(totals, b).named("b"),
         });
         s.of(long_total_in);
     },
     TOTAL_LENGTH_OVERFLOW, R"({"__id__": 0, "total": 20, "a": 1, "b": 2)"},
    {"FixedTextWithoutZeroByte",
     [](subject &s) {
         // The flag does not change how a four-byte field is written, but it does demand a zero
         // byte within it. The check comes before the number goes out.
         s.root = s.g.record({BRSTK_FIELD(fixed_text, a).named("a"),
                              BRSTK_FIELD(fixed_text, t).with(ZERO_TERMINATED).named("t")});
         s.of(unterminated_in);
     },
     NO_ZERO_TERMINATOR, R"({"__id__": 0, "a": 1)"},
};

INSTANTIATE_TEST_SUITE_P(, JsonFailure, ::testing::ValuesIn(failure_cases), failure_name);

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------

struct link {
    uint32_t v;
    link *next;
};

// A list opens one object deeper per node: the root is at depth 0, so 257
// nodes are written in place, and a longer list by the chain writer, with
// the same text.
TEST(JsonDepth, PointerChainsAreNotBoundedByTheDocumentDepth) {
    grammar g;
    const uint32_t root = g.next_index();
    g.record(
        {BRSTK_FIELD(link, v).named("v"), pointer(OFF(link, next), root, NULLABLE).named("next")});
    // 257 nodes just fit the depth limit, 258 is the first list beyond it, and 768 goes far past
    // it. The texts are built the same way for all three, so a difference at the switch between
    // the two ways of writing would show.
    for (uint32_t nodes : {BRSTK_JSON_MAX_DEPTH + 1, BRSTK_JSON_MAX_DEPTH + 2, 3 * BRSTK_JSON_MAX_DEPTH}) {
        SCOPED_TRACE(nodes);
        // Sized once and never grown, because the nodes hold pointers to each other and a
        // reallocation would leave them dangling.
        std::vector<link> chain(nodes);
        for (uint32_t i = 0; i < nodes; ++i)
            chain[i] = {i, i + 1 < nodes ? &chain[i + 1] : nullptr};
        const json_doc d = write_record_json(g, root, chain[0], 0);
        ASSERT_EQ(d.result.error, SUCCESS);
        const std::string n = std::to_string(nodes - 1);
        const std::string last = "{\"__id__\": " + n + ", \"v\": " + n + ", \"next\": null}";
        // Compares the end of the text first, which keeps the message short if the innermost node
        // is wrong. Each node but the last is still open at that point, so nodes - 1 braces follow
        // it.
        EXPECT_EQ(d.text.substr(d.text.size() - last.size() - (nodes - 1)),
                  last + std::string(nodes - 1, '}'));
        std::string whole;
        for (uint32_t i = 0; i + 1 < nodes; ++i)
            whole += "{\"__id__\": " + std::to_string(i) + ", \"v\": " + std::to_string(i) +
                     ", \"next\": ";
        EXPECT_EQ(d.text, whole + last + std::string(nodes - 1, '}'));
    }
}

TEST(JsonDepth, RecordContainingItselfInlineFails) {
    // {u32 x; the same record again} read from a long enough block.
    grammar g;
    // Taken before the record is added, so that the nested entry can name the record it is part
    // of.
    const uint32_t root = g.next_index();
    g.record({field(0, 4).named("x"), nested(4, 4, root).named("again")});
    // Each level reads one 4-byte word, and 257 levels are opened before the walk stops, so the
    // block has to hold at least that many. The eight on top leave some room.
    const std::vector<uint32_t> block(BRSTK_JSON_MAX_DEPTH + 8, 0);
    // The unbounded size keeps the input check out of the way; with the real size the test could
    // end on an input error instead of the depth limit.
    const json_doc d = write_json(g, root, block.data(), BRSTK_UNBOUNDED, 0);
    EXPECT_EQ(d.result.error, UNSUPPORTED);
    // The object at depth 256 is still written, along with the name of its nested record, and the
    // next object is refused. Records nested inline have no counterpart to the chain writer that
    // lets pointer lists go deeper.
    const std::string last = "{\"__id__\": 256, \"x\": 0, \"again\": ";
    EXPECT_EQ(d.text.substr(d.text.size() - last.size()), last);
}

// ---------------------------------------------------------------------------
// The caller's buffer
// ---------------------------------------------------------------------------

size_result write_into(shape_fixture &f, std::vector<char> &buffer, uint32_t capacity,
                       uint32_t pretty = 0) {
    // The capacity is passed apart from the buffer's own size, so a test can keep a guard byte
    // behind it. The caller has to make the buffer at least as long as the capacity.
    return brstk_encode_json(f.root, f.g.count(), f.g.data(), sizeof f.s, &f.s, capacity,
                             buffer.data(), 0, pretty);
}

// Buffers too short for the document: the code, the size, and every byte
// of a buffer one byte longer than the capacity (the byte past it must
// stay as it was).
TEST(JsonBuffer, TooShortBuffersEndTheirTextWithTheZeroByte) {
    const std::string text = compact;
    const uint32_t length = static_cast<uint32_t>(text.size());
    // The buffers are given with explicit lengths where they contain zero bytes, as a string built
    // from a plain literal would end at the first one. In the first row the text loses its brace,
    // so the size is length - 1 characters plus the zero byte, which is length.
    const struct {
        const char *name;
        uint32_t capacity;
        uint32_t size;
        std::string buffer;
    } cases[] = {
        // The closing brace does not fit beside the zero byte; the last
        // byte is zeroed first.
        {"OneByteShortEndsBeforeTheClosingBrace", length + 1, length,
         text.substr(0, length - 1) + std::string("\0\0\x7e", 3)},
        {"CapacityOneHoldsOnlyTheZeroByte", 1, 1, std::string("\0\x7e", 2)},
        {"CapacityZeroWritesNothing", 0, 0, "\x7e"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shape_fixture f;
        std::vector<char> buffer(c.capacity + 1, '\x7e');
        const size_result r = write_into(f, buffer, c.capacity);
        EXPECT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
        EXPECT_EQ(r.size, c.size);
        // Built from pointer and size to compare the whole buffer, including the bytes after the
        // first zero and the guard byte at the end.
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.buffer);
    }
}

TEST(JsonBuffer, NullOutputMeasuresWhateverTheCapacity) {
    shape_fixture f;
    const size_result r =
        brstk_encode_json(f.root, f.g.count(), f.g.data(), sizeof f.s, &f.s, 5, nullptr, 0, 1);
    EXPECT_EQ(r.error, SUCCESS);
    // Two more than the text: one for the zero byte and one because a buffer of length + 1 is
    // still refused, as the test above shows. The capacity of 5 has no effect without an output.
    EXPECT_EQ(r.size, std::strlen(indented) + 2);
}

// Every shorter buffer holds a prefix of the document, zero-terminated,
// with nothing written after it: a piece that does not fit is not started.
TEST(JsonBuffer, ShortBuffersHoldWholePiecesOnly) {
    shape_fixture f;
    for (uint32_t pretty : {0u, 1u}) {
        const std::string full = pretty != 0 ? indented : compact;
        // Runs up to the largest capacity that still fails, length + 1. One more would succeed and
        // break the first ASSERT.
        for (uint32_t capacity = 1; capacity <= full.size() + 1; ++capacity) {
            SCOPED_TRACE(capacity);
            std::vector<char> buffer(capacity, '\x7e');
            const size_result r = write_into(f, buffer, capacity, pretty);
            ASSERT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
            ASSERT_GE(r.size, 1u);
            ASSERT_EQ(std::string(buffer.data()), full.substr(0, r.size - 1));
            // Stops before the last byte of the capacity, because that one is zeroed at the start
            // whatever is written later. The bytes between the text's own zero and that one must
            // be as they were.
            for (uint32_t i = r.size; i + 1 < capacity; ++i) ASSERT_EQ(buffer[i], '\x7e') << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

struct wide_pair {
    uint64_t wide;
    uint32_t narrow;
};

// Every digit count from 1 to 20, on both sides of each power of ten and of
// the 32-bit boundary, and values with runs of zeros inside their groups of
// four and eight digits, or drawn at random over every width, are written
// as printf writes them, with the measured size to match (write_json checks
// that).
TEST(JsonNumbers, EveryDigitCountIsWrittenAsPrintfDoes) {
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(wide_pair, wide).named("w"),
                                    BRSTK_FIELD(wide_pair, narrow).named("n")});
    std::vector<uint64_t> values = {0, 1, 0xFFFFFFFFull, 0x100000000ull, ~uint64_t{0},
                                    0x8000000000000000ull};
    // Goes from 10 to 10^19, the largest power of ten in 64 bits, which has 20 digits. The test
    // for leaving sits before the multiplication, as 10^20 would wrap round and the loop would go
    // on with wrong values.
    for (uint64_t p = 10;; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
        if (p > UINT64_MAX / 10) break;
    }
    for (uint64_t v : {100000001ull, 10000000000000001ull, 12340000567800009ull,
                       4294967296000000001ull, 10000000100000000ull, 9999000099990000999ull})
        values.push_back(v);
    // A xorshift sequence from a fixed start, so a failure comes back with the same value on the
    // next run. The start must not be zero, because zero would produce nothing but zeros.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(x >> (i % 64));  // every width, every digit count
    }
    for (uint64_t v : values) {
        SCOPED_TRACE(v);
        // The low 32 bits go into the second field, so each value also tests the narrower width.
        const wide_pair in{v, static_cast<uint32_t>(v)};
        // The longest text takes 57 characters, with 20 digits for the first number and 10 for the
        // second, so 96 leaves ample room for it and its zero byte.
        char want[96];
        std::snprintf(want, sizeof want, "{\"__id__\": 0, \"w\": %llu, \"n\": %u}",
                      static_cast<unsigned long long>(v), static_cast<unsigned>(in.narrow));
        const json_doc doc = write_record_json(g, root, in, 0);
        ASSERT_EQ(doc.result.error, SUCCESS);
        EXPECT_EQ(doc.text, want);
    }
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

// One record object at depth 1 of the indented layout, appended at the
// context's output position; the end position is absolute.
TEST(JsonWorker, WritesOneObjectAtItsDepth) {
    grammar g;
    const uint32_t pt = point_record(g);
    const point p{1, 2};
    // Filled with zeros, so that reading the buffer back as a string ends right after the object,
    // whether or not the worker adds a zero byte itself.
    std::vector<char> buffer(64, '\0');
    std::memcpy(buffer.data(), "abc", 3);
    json_writer_context c{};
    c.grammar_count = g.count();
    c.grammar = g.data();
    c.input = reinterpret_cast<const uint8_t *>(&p);
    c.input_size = sizeof p;
    c.output = reinterpret_cast<uint8_t *>(buffer.data());
    c.output_pos = 3;
    c.output_limit = 63;
    c.pretty = 1;
    json_write_result r{};
    // At depth 1 the members are indented by eight spaces and the closing brace by four. The
    // opening brace gets no indent, since it continues a line the caller has begun. The numbering
    // still starts at 0, because that depends on the context and not on the depth.
    __internal_encode_json(&r, &c, pt, walk_state{}, 0, 1);
    // The worker is called directly here, without brstk_encode_json around it, so the test itself
    // has to release the identities the context holds.
    brstk::json_text_side::identities::release(c);
    const std::string want =
        "{\n        \"__id__\": 0,\n        \"x\": 1,\n        \"y\": 2\n    }";
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.consumed, sizeof p);
    EXPECT_EQ(r.end_position, 3 + want.size());
    EXPECT_EQ(std::string(buffer.data()), "abc" + want);
}

}  // namespace

// ---------------------------------------------------------------------------
// Found with the fuzz seed generator: the JSON writer never closes a
// REPEATED run of records that ends when its sub-length is used up.  The
// document then lacks the run's closing bracket, and the next member is
// written inside the array ("items": [{...},{...}, "x": 9}), which no JSON
// reader accepts.  A REPEATED run of scalars is closed correctly.
// ---------------------------------------------------------------------------

namespace json_repeated_records {

namespace {

struct element {
    uint16_t v;
};
struct run_record {
    uint8_t len;
    element items[4];
    uint8_t x;
};

using namespace brstk_test;

// 1 element, 2 run_record (the root).
grammar run_grammar() {
    // The order of the two calls matters: the nested entry names the element record as 1, and
    // write() below starts from 2.
    grammar g;
    g.record({field(0, 2).named("v")});
    g.record({
        BRSTK_FIELD(run_record, len).with(SUB_LENGTH).named("len"),
        nested(BRSTK_OFFSET(run_record, items), sizeof(element), 1, REPEATED)
            .count(4)
            .named("items"),
        BRSTK_FIELD(run_record, x).named("x"),
    });
    return g;
}

std::string write(const grammar &rg, const run_record &in, uint32_t pretty) {
    char out[512] = {};
    const size_result r = brstk_encode_json(2, rg.count(), rg.data(), sizeof in, &in, sizeof out, out, 0, pretty);
    // Does not stop on an error, so the caller's comparison still runs and shows how far the text
    // got.
    EXPECT_EQ(r.error, SUCCESS) << brstk_get_error(r.error);
    return std::string(out);
}

TEST(JsonWriterRuns, JsonWriterClosesARunOfRecordsEndedByItsSubLength) {
    const grammar rg = run_grammar();
    run_record in{};
    // Four bytes, which end the run after two of the four places. The closing bracket must
    // therefore come from the used-up sub-length and not from reaching the count of 4, and x still
    // has to be read from offset 10, behind the places left empty.
    in.len = 2 * sizeof(element);
    in.items[0].v = 1;
    in.items[1].v = 2;
    in.x = 9;
    EXPECT_EQ(write(rg, in, 0),
              "{\"__id__\": 0, \"len\": 4, \"items\": [{\"__id__\": 1, \"v\": 1},"
              "{\"__id__\": 2, \"v\": 2}], \"x\": 9}");
    EXPECT_EQ(write(rg, in, 1),
              "{\n"
              "    \"__id__\": 0,\n"
              "    \"len\": 4,\n"
              "    \"items\": [\n"
              "        {\n"
              "            \"__id__\": 1,\n"
              "            \"v\": 1\n"
              "        },\n"
              "        {\n"
              "            \"__id__\": 2,\n"
              "            \"v\": 2\n"
              "        }\n"
              "    ],\n"
              "    \"x\": 9\n"
              "}");
}

}  // namespace

}  // namespace json_repeated_records
