// SPDX-License-Identifier: MIT
// STRING fields in the binary engine: a native char pointer on one side, a
// 4-byte stream reference on the other, with the string's bytes (zero byte
// included) after the root record in the stream and after it, unaligned,
// in the decoded block.  Strings that are tails of one another keep their
// sharing and their bytes through repeated round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#include <initializer_list>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"
#include "convert/node_graph.hpp"

namespace {

using namespace brstk_test;

constexpr uint8_t fill = default_fill;
constexpr uint32_t ptr_size = sizeof(void *);

class Strings : public ::testing::TestWithParam<byte_order> {
protected:
    byte_order order() const { return GetParam(); }
};

struct labeled {
    uint32_t id;
    const char *name;
    uint16_t tail;
};
// Native bytes up to the end of the last field, without trailing padding. With 8-byte pointers
// this is 16 + 2 = 18 although sizeof is 24, and the first string is expected right there.
constexpr uint32_t labeled_span = offsetof(labeled, tail) + 2;

uint32_t labeled_grammar(grammar &g, uint32_t string_flags = 0) {
    return g.record({BRSTK_FIELD(labeled, id),
                     string_field(BRSTK_OFFSET(labeled, name), string_flags),
                     BRSTK_FIELD(labeled, tail)});
}

TEST_P(Strings, StringBytesFollowTheRootRecord) {
    grammar g;
    const uint32_t root = labeled_grammar(g);
    const std::string long_text(300, 'x');
    for (const char *text : {"", "hello", long_text.c_str()}) {
        SCOPED_TRACE(std::strlen(text));
        const labeled in{0x01020304, text, 0xA1B2};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        // The root encodes to 4 + 4 + 2 bytes; the string starts at 10.
        EXPECT_EQ(r.stream,
                  stream_builder(order()).u32(in.id).u32(11).u16(in.tail).text(text).bytes());

        const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
        ASSERT_EQ(r.native.size(), labeled_span + n);
        const labeled back = r.copy_as<labeled>();
        EXPECT_EQ(back.id, in.id);
        EXPECT_EQ(back.tail, in.tail);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.name), r.native.data() + labeled_span);
        EXPECT_STREQ(back.name, text);
    }
}

TEST_P(Strings, NullStrings) {
    grammar g;
    const uint32_t nullable = labeled_grammar(g, NULLABLE);
    const uint32_t required = labeled_grammar(g);
    const labeled in{7, nullptr, 9};

    const roundtrip_result r = roundtrip(order(), g, nullable, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(7).u32(0).u16(9).bytes());
    EXPECT_EQ(r.native.size(), labeled_span);
    EXPECT_EQ(r.copy_as<labeled>().name, nullptr);  // the slot held fill bytes

    std::vector<uint8_t> out(16, fill);
    EXPECT_EQ(of(encode(order(), g, required, sizeof in, &in, 16, out.data())),
              (outcome{NULL_POINTER, 4}));
    EXPECT_EQ(of(encode(order(), g, required, sizeof in, &in, 0, nullptr)),
              (outcome{NULL_POINTER, 4}));
    aligned_buffer native(sizeof(labeled));
    EXPECT_EQ(of(decode(order(), g, required, r.stream.size(), r.stream.data(), sizeof(labeled),
                        native.data())),
              (outcome{NULL_POINTER, BRSTK_OFFSET(labeled, name)}));
}

struct two_names {
    const char *first;
    const char *second;
};

TEST_P(Strings, StringsAreCopiedOncePerAddressInWalkOrder) {
    grammar g;
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(two_names, first)),
                                    string_field(BRSTK_OFFSET(two_names, second))});
    const char shared[] = "shared";
    const char first[] = "ab";
    const char twin[] = "ab";  // same text, another address

    // Both references name the one copy at stream position 8.
    roundtrip_result r = roundtrip(order(), g, root, two_names{shared, shared});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(9).text(shared).bytes());
    two_names back = r.copy_as<two_names>();
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.first), r.native.data() + 2 * ptr_size);
    EXPECT_EQ(back.first, back.second);
    EXPECT_EQ(r.native.size(), 2 * ptr_size + sizeof shared);

    r = roundtrip(order(), g, root, two_names{first, twin});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(12).text(first).text(twin).bytes());
    back = r.copy_as<two_names>();
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.second), r.native.data() + 2 * ptr_size + 3);
    EXPECT_STREQ(back.first, "ab");
    EXPECT_STREQ(back.second, "ab");
}

// A string that is the tail of another string in memory (as merged string
// literals are) is redirected into the longer string's copy; its own copy
// stays in the stream, unreferenced.
struct text_and_word {
    const char *text;
    const uint32_t *word;
};

TEST_P(Strings, StringTailsShareTheLongerCopy) {
    grammar g;
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(two_names, first)),
                                    string_field(BRSTK_OFFSET(two_names, second))});
    const char text[] = "hello";

    roundtrip_result r = roundtrip(order(), g, root, two_names{text, text + 2});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(11).text("hello").text("llo").bytes());
    two_names back = r.copy_as<two_names>();
    EXPECT_EQ(back.second, back.first + 2);
    EXPECT_STREQ(back.second, "llo");

    r = roundtrip(order(), g, root, two_names{text + 2, text});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(15).u32(13).text("llo").text("hello").bytes());
    back = r.copy_as<two_names>();
    EXPECT_EQ(back.first, back.second + 2);

    // A string holds no fields: a record inside one has nowhere to go.
    grammar words;
    const uint32_t word = words.record({field(0, 4)});
    const uint32_t mixed = words.record({string_field(BRSTK_OFFSET(text_and_word, text)),
                                         pointer(BRSTK_OFFSET(text_and_word, word), word)});
    const char letters[] = "abcdefg";
    const text_and_word in{letters, reinterpret_cast<const uint32_t *>(letters + 1)};
    EXPECT_EQ(of(encode(order(), words, mixed, sizeof in, &in, 0, nullptr)),
              (outcome{UNKNOWN_ERROR, 8 + 8 + 4}));
}

struct name_list {
    uint32_t n;
    const char *v[3];
};

TEST_P(Strings, ArrayOfStrings) {
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(name_list, n).with(ELEMENT_COUNT),
                  string_field(BRSTK_OFFSET(name_list, v), ARRAY).count(3)});
    const name_list in{2, {"ab", "cde", nullptr}};  // the third is past the count
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(2).u32(13).u32(16).text("ab").text("cde")
                            .bytes());
    const name_list back = r.copy_as<name_list>();
    const uint32_t span = offsetof(name_list, v) + 2 * ptr_size;
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.v[0]), r.native.data() + span);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.v[1]), r.native.data() + span + 3);
    EXPECT_STREQ(back.v[1], "cde");
}

// A string slot of another width than a native pointer is refused where it
// is converted, and skipped like any slot where it is absent.
struct odd_slot {
    // The slot is a byte array so that it needs no alignment and lies at offset 4 natively as well
    // as in the stream. That is why both directions below expect their error at 4.
    uint32_t id;
    uint8_t slot[8];
    uint16_t tail;
};

TEST_P(Strings, VersionGatedAndMisSizedSlots) {
    grammar g;
    const uint32_t gated =
        g.record({BRSTK_FIELD(labeled, id),
                  string_field(BRSTK_OFFSET(labeled, name)).version(2),
                  BRSTK_FIELD(labeled, tail)});
    const labeled in{1, "not encoded", 2};
    roundtrip_result r = roundtrip(order(), g, gated, in, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(1).u16(2).bytes());
    EXPECT_EQ(r.copy_as<labeled>().name, nullptr);
    // From version 2 on the string is there.
    r = roundtrip(order(), g, gated, in, 2);
    ASSERT_TRUE(r.ok());
    EXPECT_STREQ(r.copy_as<labeled>().name, "not encoded");

    const uint32_t other = ptr_size == 8 ? 4 : 8;
    const uint32_t odd_present =
        g.record({BRSTK_FIELD(odd_slot, id), field(BRSTK_OFFSET(odd_slot, slot), other, STRING),
                  BRSTK_FIELD(odd_slot, tail)});
    const uint32_t odd_absent =
        g.record({BRSTK_FIELD(odd_slot, id),
                  field(BRSTK_OFFSET(odd_slot, slot), other, STRING).version(2),
                  BRSTK_FIELD(odd_slot, tail)});
    odd_slot slot_in{};
    slot_in.id = 3;
    slot_in.tail = 4;
    EXPECT_EQ(of(encode(order(), g, odd_present, sizeof slot_in, &slot_in, 0, nullptr)),
              (outcome{UNSUPPORTED, 4}));
    const std::vector<uint8_t> stream = stream_builder(order()).u32(3).u32(0).u16(4).bytes();
    aligned_buffer native(sizeof(odd_slot));
    EXPECT_EQ(of(decode(order(), g, odd_present, stream.size(), stream.data(), sizeof(odd_slot),
                        native.data())),
              (outcome{UNSUPPORTED, 4}));

    r = roundtrip(order(), g, odd_absent, slot_in, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(3).u16(4).bytes());
    const odd_slot back = r.copy_as<odd_slot>();
    for (uint32_t i = 0; i < other; ++i) EXPECT_EQ(back.slot[i], 0) << i;  // a null slot
    EXPECT_EQ(back.tail, 4);
}

// Every reference into (and just past) a stream of 8 bytes: the reference
// itself, then 'A' 0 'B' 'C'.  A string must start inside the input and end
// with a zero byte before the input's end; one that starts inside the
// reference bytes is a string like any other.
struct one_string {
    const char *s;
};

TEST_P(Strings, DecodedReferencesMustStayInsideTheInput) {
    grammar g;
    const uint32_t root = g.record({string_field(0)});
    // The list covers null, each position of the 8-byte stream, the first two positions past it,
    // and values so large that adding them to an address or size could wrap.
    for (uint32_t ref : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ref);
        std::vector<uint8_t> stream = ordered(order(), ref, 4);
        stream.insert(stream.end(), {'A', 0, 'B', 'C'});
        const uint32_t size = static_cast<uint32_t>(stream.size());

        outcome want{SUCCESS, 0};
        std::vector<uint8_t> text;
        if (ref == 0) {
            want = {NULL_POINTER, 0};
        } else if (ref == 1) {
            // Stream position 0 is the root record's own reference: a
            // string there would share the root, a target of another type.
            want = {INVALID_TYPE, ptr_size};
        } else if (ref - 1 >= size) {
            // Reference 0 was handled above, so ref - 1 cannot wrap here. Reference 9 means
            // position 8, the first one outside the input.
            want = {INVALID_POINTER, 0};
        } else {
            // The expected text is searched for in the stream itself, because references 2 to 4
            // start inside the reference bytes, which differ by byte order. Reference 4 reads as 4
            // 'A' 0 in big-endian, but as an empty string in little-endian.
            const auto zero = std::find(stream.begin() + (ref - 1), stream.end(), 0);
            if (zero == stream.end()) {
                want = {NO_ZERO_TERMINATOR, 0};
            } else {
                text.assign(stream.begin() + (ref - 1), zero + 1);
                want = {SUCCESS, ptr_size + static_cast<uint32_t>(text.size())};
            }
        }
        // The longest string accepted in this loop has three bytes, so 16 spare bytes rule out an
        // overflow error hiding the outcome under test.
        aligned_buffer native(ptr_size + 16);
        EXPECT_EQ(of(decode(order(), g, root, size, stream.data(), ptr_size + 16, native.data())),
                  want);
        EXPECT_EQ(of(decode(order(), g, root, size, stream.data(), 0, nullptr)), want);
        if (want.error == SUCCESS) {
            one_string back;
            std::memcpy(&back, native.data(), sizeof back);
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.s), native.data() + ptr_size);
            EXPECT_TRUE(std::equal(text.begin(), text.end(), native.data() + ptr_size));
        }
    }
}

TEST_P(Strings, StringCopyMustFitTheOutput) {
    grammar g;
    const uint32_t root = labeled_grammar(g);
    const labeled in{1, "hello", 2};
    // The buffer is larger than the capacity of 15 passed below, so the later check also catches
    // bytes written beyond that capacity.
    std::vector<uint8_t> out(32, fill);
    // "hello" needs 6 bytes and only 5 remain after the root. The error names position 10, where
    // the copy would start, and no part of the string may have been written.
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 10 + 5, out.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 10}));
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](uint8_t b) { return b == fill; }));

    const std::vector<uint8_t> stream =
        stream_builder(order()).u32(1).u32(11).u16(2).text("hello").bytes();
    // Sized to the exact need: one byte less must fail at the start of the string, and the exact
    // size must succeed, which pins the limit from both sides.
    aligned_buffer native(labeled_span + 6);
    EXPECT_EQ(of(decode(order(), g, root, stream.size(), stream.data(), labeled_span + 5,
                        native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, labeled_span}));
    EXPECT_EQ(of(decode(order(), g, root, stream.size(), stream.data(), labeled_span + 6,
                        native.data())),
              (outcome{SUCCESS, labeled_span + 6}));
}

// Strings met inside a pointer target join the list behind everything
// already pending.
struct titled {
    const char *t;
    uint32_t v;
};
struct titled_holder {
    titled *p;
    const char *s;
};

TEST_P(Strings, StringsOfTargetsFollowInListOrder) {
    grammar g;
    const uint32_t node = g.record({string_field(BRSTK_OFFSET(titled, t)),
                                    BRSTK_FIELD(titled, v)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(titled_holder, p), node),
                                    string_field(BRSTK_OFFSET(titled_holder, s))});
    titled target{"second", 0x0BADF00D};
    const titled_holder in{&target, "first"};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    // root [p s] at 0, the target [t v] at 8, "first" at 16, "second" at 22.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(17).u32(23).u32(target.v)
                            .text("first").text("second").bytes());

    // Natively: the root, the target aligned after it, then the two strings
    // unaligned in the same order.
    const titled_holder back = r.copy_as<titled_holder>();
    const uint32_t target_at = 2 * ptr_size;  // already a multiple of 8
    const uint32_t first_at = target_at + offsetof(titled, v) + 4;
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.p), r.native.data() + target_at);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.s), r.native.data() + first_at);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.p->t), r.native.data() + first_at + 6);
    EXPECT_STREQ(back.p->t, "second");
    EXPECT_EQ(back.p->v, target.v);
    EXPECT_EQ(r.native.size(), first_at + 6 + 7);
}

// Runs each Strings test once per byte order; a new TEST_P here must build its expected bytes
// through order() to hold for both.
INSTANTIATE_TEST_SUITE_P(ByteOrder, Strings, ::testing::ValuesIn(both_orders), order_name);

}  // namespace

namespace {

// Three strings side by side, for the cases in which some are tails of
// others.
struct three_strings {
    const char *a;
    const char *b;
    const char *c;
};

// Appends the record; returns its index.
uint32_t three_string_record(grammar &g) {
    return g.record({
        string_field(BRSTK_OFFSET(three_strings, a)),
        string_field(BRSTK_OFFSET(three_strings, b)),
        string_field(BRSTK_OFFSET(three_strings, c)),
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Found by the round-trip fuzz target: a string met twice whole and once as
// a tail ("list of three" and "of three", as a compiler merges literals)
// encodes, but the decoder refuses the stream it produced with
// INVALID_POINTER.  With the string met once whole and once as a tail it
// works, so the duplicate pointer to the whole string is what breaks the
// decoder's view of the tail.
// ---------------------------------------------------------------------------

namespace shared_string_tail {

namespace {

using namespace brstk_test;

TEST(StringTails, StringSharedWholeAndAsATailDecodes) {
    static char text[] = "list of three";
    grammar g;
    three_string_record(g);
    const three_strings in{text, text, text + 5};

    // What the encoder writes: all three references into one copy.
    const uint8_t want[] = {0x0d, 0,   0,   0,   0x0d, 0,   0,   0,   0x12, 0,   0,   0,
                            'l',  'i', 's', 't', ' ',  'o', 'f', ' ', 't',  'h', 'r', 'e',
                            'e',  0,   'o', 'f', ' ',  't', 'h', 'r', 'e',  'e', 0};
    uint8_t stream[64];
    const size_result e = encode(byte_order::little, g, 1, sizeof in, &in, sizeof stream, stream);
    ASSERT_EQ(e.error, SUCCESS);
    ASSERT_EQ(e.size, sizeof want);
    EXPECT_EQ(std::memcmp(stream, want, sizeof want), 0);

    const decoded_block d = decode_block(byte_order::little, g, 1, want, sizeof want);
    ASSERT_EQ(d.measured.error, SUCCESS) << brstk_get_error(d.measured.error);
    ASSERT_EQ(d.decoded.error, SUCCESS) << brstk_get_error(d.decoded.error);
    EXPECT_EQ(d.decoded.size, d.measured.size);
    const auto *back = reinterpret_cast<const three_strings *>(d.native.data());
    EXPECT_STREQ(back->a, "list of three");
    EXPECT_EQ(back->a, back->b);
    EXPECT_EQ(back->c, back->a + 5);
}

}  // namespace

}  // namespace shared_string_tail

// ---------------------------------------------------------------------------
// Found by the round-trip fuzz target: strings that are tails of one
// another ("\x97\x9a\n-\xfa\xfe\xff`" and the tails "\n-...", "\xff`",
// "`" and "") reach the stream through five string fields of three nodes.
// Decoding the stream, encoding the block, decoding that stream and
// encoding again gives a second stream that differs from the first: every
// string keeps its bytes, but the second block shares the tails between
// other copies than the first (which copy an interior string is redirected
// into depends on where the copies lie).  A block must encode to the same
// stream after one more round trip.
// ---------------------------------------------------------------------------

namespace string_tail_aliasing {

namespace {

using namespace brstk_test;
using node_graph::sparse_stream;

// Root node at 0 (next 42, other 170, n 3, vals 99, label 90); node at 41
// (name 89, label 91); the string bytes at 82..90; node at 110 (name 85,
// label 91), reached through the `mid` of the node at 169 (name 83, n 3,
// vals 99, mid 115, label 90).
std::vector<uint8_t> first_stream() {
    return sparse_stream({{11, 0x2a},  {15, 0xaa},  {24, 0x03},  {28, 0x63},  {40, 0x5a},
                          {60, 0x59},  {81, 0x5b},  {82, 0x97},  {83, 0x9a},  {84, 0x0a},
                          {85, 0x2d},  {86, 0xfa},  {87, 0xfe},  {88, 0xff},  {89, 0x60},
                          {129, 0x55}, {150, 0x5b}, {188, 0x53}, {193, 0x03}, {197, 0x63},
                          {201, 0x73}, {209, 0x5a}});
}

// Found again once the first was closed.  Root node at 0 (name 83, n 3,
// vals 99, mid 115, label 91); the string "\x97\x9a\n-\xfa\xfel oworld" at
// 82; node at 110, reached through `mid` (other 170, name 97, label 115:
// the node's own weight, where `mid` points too); node at 169 (name 96,
// label 84).
std::vector<uint8_t> second_stream() {
    return sparse_stream({{19, 0x53},  {24, 0x03},  {28, 0x63},  {32, 0x73}, {40, 0x5b},
                          {82, 0x97},  {83, 0x9a},  {84, 0x0a},  {85, 0x2d}, {86, 0xfa},
                          {87, 0xfe},  {88, 0x6c},  {89, 0x20},  {90, 0x6f}, {91, 0x77},
                          {92, 0x6f},  {93, 0x72},  {94, 0x6c},  {95, 0x64}, {125, 0xaa},
                          {129, 0x61}, {150, 0x73}, {188, 0x60}, {209, 0x54}});
}

struct coded {
    bool ok = false;
    std::vector<uint8_t> bytes;  // the block encoded again
    std::string json;            // the block as JSON text (strings by value); empty on failure
};

std::string json_text(const grammar &g, const decoded_block &d) {
    const uint32_t root = node_graph::root;
    const size_result m =
        brstk_encode_json(root, g.count(), g.data(), d.size(), d.native.data(), 0, nullptr, 0, 0);
    if (m.error != SUCCESS) return {};
    std::vector<char> text(m.size);
    const size_result j = brstk_encode_json(root, g.count(), g.data(), d.size(), d.native.data(),
                                            m.size, text.data(), 0, 0);
    return j.error == SUCCESS ? std::string(text.data()) : std::string();
}

// Decodes `in` (big-endian) and encodes the block again.
coded round_trip(const grammar &g, const std::vector<uint8_t> &in) {
    coded out;
    const uint32_t root = node_graph::root;
    const decoded_block d = decode_block(byte_order::big, g, root, in);
    if (!d.ok()) return out;
    const size_result m = encode(byte_order::big, g, root, d.size(), d.native.data(), 0, nullptr);
    if (m.error != SUCCESS) return out;
    out.bytes.resize(m.size);
    const size_result e =
        encode(byte_order::big, g, root, d.size(), d.native.data(), m.size, out.bytes.data());
    out.ok = e.error == SUCCESS && e.size == m.size;
    out.json = json_text(g, d);
    return out;
}

// A stream the encoder wrote must decode to the same data again; with
// `same_bytes` it must also encode to the same bytes.
void expect_stable(const std::vector<uint8_t> &in, bool same_bytes) {
    const grammar g = node_graph::grammar();
    const coded first = round_trip(g, in);
    if (!first.ok) return;  // refusing the stream is a fix
    const coded second = round_trip(g, first.bytes);
    ASSERT_TRUE(second.ok) << "a stream the encoder wrote does not round-trip";
    ASSERT_FALSE(first.json.empty()) << "a decoded block does not write as JSON";
    EXPECT_EQ(first.json, second.json) << "the data changed in a round trip";
    if (same_bytes) {
        EXPECT_EQ(first.bytes, second.bytes);
    }
}

TEST(StringTails, StringTailsKeepTheirSharingThroughARoundTrip) {
    expect_stable(first_stream(), true);
}

// A tail that is also a record's character field, reached through a pointer
// with another target offset: the strings keep their bytes, but which copy
// each tail shares may change from one round trip to the next (it follows
// where the copies lie), so the same data is promised here, not the same
// bytes.
TEST(StringTails, StringTailsInsideARecordReadBackThroughARoundTrip) {
    expect_stable(second_stream(), false);
}

}  // namespace

}  // namespace string_tail_aliasing

// ---------------------------------------------------------------------------
// Strings inside strings, with the containing string met again later
// ---------------------------------------------------------------------------

namespace tail_met_first {
namespace {

using namespace brstk_test;

TEST(StringTails, AStringMetAgainAfterOneOfItsTailsDecodes) {
    // b is a tail of a; c is a again.  The stream holds a once and b's
    // reference points into it; decoding must place every pointer on the
    // right text inside the block.
    static const char text[] = "alpha";
    grammar g;
    const uint32_t root = three_string_record(g);
    const three_strings in{text, text + 2, text};
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const roundtrip_result r = roundtrip(o, g, root, in);
        ASSERT_TRUE(r.ok());
        const auto &back = r.as<three_strings>();
        EXPECT_STREQ(back.a, "alpha");
        EXPECT_STREQ(back.b, "pha");
        EXPECT_EQ(back.c, back.a);
    }
}

}  // namespace
}  // namespace tail_met_first
