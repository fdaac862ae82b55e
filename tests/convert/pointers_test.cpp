// SPDX-License-Identifier: MIT
// POINTER fields in the binary engine: every target is written once, after
// the root record, in the order its first pointer was met; later pointers to
// the same place share it; pointers into the inside of another target are
// redirected into that target's copy.  Decoding places every target in the
// same block, record targets aligned to 8.  Also the checks that keep
// hostile streams from placing a pointer outside the decoded block, the
// shared targets the fuzz targets found wrong, and absent slots of every
// size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"
#include "convert/node_graph.hpp"

namespace {

using namespace brstk_test;

// Decoded bytes that still equal this value are taken as never written; the padding checks below
// rest on that.
constexpr uint8_t fill = default_fill;
// A pointer slot takes this many bytes natively but always 4 in the stream. Native expectations
// are written in terms of it, so they hold for 4-byte and 8-byte pointers alike.
constexpr uint32_t ptr_size = sizeof(void *);

// Rounds up to the next multiple of 8 and leaves multiples alone: 22 becomes 24 and 24 stays 24.
// The sum wraps for values within 7 of the 32-bit limit, which no offset in these tests comes
// near.
uint32_t align8(uint32_t x) { return (x + 7) & ~uint32_t{7}; }

// Where a decoded pointer points, as an offset into the decoded block.
template <class T>
ptrdiff_t at(const roundtrip_result &r, const T *p) {
    // The difference means something only while p points into r.native. It is signed, so a pointer
    // before the block shows up as a negative offset instead of a huge one.
    return reinterpret_cast<const uint8_t *>(p) - r.native.data();
}

// Each test runs once per byte order listed at the end of the file. Expected streams are therefore
// built through order() and not spelled out as raw bytes.
class Pointers : public ::testing::TestWithParam<byte_order> {
protected:
    byte_order order() const { return GetParam(); }

    // Offers the whole stream and the whole buffer. Tests that need a dry run, a shortened output
    // or a shifted output address call decode directly instead.
    size_result decode_into(const grammar &g, uint32_t root, const std::vector<uint8_t> &stream,
                            aligned_buffer &native) {
        return decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                      static_cast<uint32_t>(native.size()), native.data());
    }
};

// Encoded 6, natively 6 of 8 bytes.
struct leaf {
    uint32_t v;
    uint16_t w;
};
// Ends after w and leaves out the 2 bytes of trailing padding. A decoded block whose last target
// is a leaf ends here as well, so sizes are expected as the target's offset plus 6, not plus 8.
constexpr uint32_t leaf_span = 6;

// Returns the index of the new record. Every call adds another record, and two records with equal
// layout still count as different types, so pointers meant to share a target must use the same
// index.
uint32_t leaf_grammar(grammar &g) {
    return g.record({BRSTK_FIELD(leaf, v), BRSTK_FIELD(leaf, w)});
}

// One u32, used below mostly as a view of a single field inside a larger record.
struct word {
    uint32_t v;
};
uint32_t word_grammar(grammar &g) { return g.record({BRSTK_FIELD(word, v)}); }

// ---------------------------------------------------------------------------
// Shared targets and cycles
// ---------------------------------------------------------------------------

struct two_leaves {
    leaf *a;
    leaf *b;
};

TEST_P(Pointers, SharedTargetIsWrittenOnce) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    // Neither pointer is NULLABLE, so both must be set; both name the same record index, which is
    // what lets them share a target without further flags.
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                                    pointer(BRSTK_OFFSET(two_leaves, b), lf)});
    leaf one{0x01020304, 0x0506};
    leaf other{0x0A0B0C0D, 0x0E0F};

    // A reference is the target's stream position plus one, which leaves 0 to stand for null. The
    // leaf at position 8 is therefore written as 9 in both slots, and its 6 bytes appear once.
    roundtrip_result r = roundtrip(order(), g, root, two_leaves{&one, &one});
    ASSERT_TRUE(r.ok());
    // The target follows the root's two references, at stream position 8.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(9).u32(one.v).u16(one.w).bytes());
    // Only the root is copied out. The pointers in the copy still lead into r.native, so r must
    // stay alive and unchanged for as long as they are followed.
    two_leaves back = r.copy_as<two_leaves>();
    EXPECT_EQ(back.a, back.b);
    EXPECT_EQ(at(r, back.a), 2 * ptr_size);
    EXPECT_EQ(back.a->v, one.v);
    EXPECT_EQ(r.native.size(), 2 * ptr_size + leaf_span);

    // Assigning r replaces the block that back pointed into, so back has to be copied again before
    // it is used. In the stream the second leaf follows at once, at position 14, hence the
    // reference 15.
    r = roundtrip(order(), g, root, two_leaves{&one, &other});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(15).u32(one.v).u16(one.w)
                            .u32(other.v).u16(other.w).bytes());
    back = r.copy_as<two_leaves>();
    // Natively the second leaf does not follow directly: with 8-byte pointers the first ends at 16
    // + 6 = 22 and the second starts at 24.
    EXPECT_EQ(at(r, back.b), align8(2 * ptr_size + leaf_span));
    EXPECT_EQ(back.b->w, other.w);
}

struct node {
    uint32_t v;
    node *next;
};
// With 8-byte pointers this is 8 + 8 = 16, as padding follows v; with 4-byte pointers it is 4 + 4
// = 8.
constexpr uint32_t node_span = offsetof(node, next) + ptr_size;

// The index has to be asked for right before the record is added: any record added in between
// would take it, and the pointer would then name that record instead of its own.
uint32_t node_grammar(grammar &g, uint32_t pointer_flags = 0) {
    // The record points to itself: its first entry is the next index.
    const uint32_t self = g.next_index();
    return g.record({BRSTK_FIELD(node, v),
                     pointer(BRSTK_OFFSET(node, next), self, pointer_flags)});
}

TEST_P(Pointers, CyclesThroughTheRoot) {
    grammar g;
    const uint32_t root = node_grammar(g);
    node self{0x11, nullptr};
    // The pointer must hold the address of the very object handed to the encoder, because sharing
    // is decided by address.
    self.next = &self;
    roundtrip_result r = roundtrip(order(), g, root, self);
    ASSERT_TRUE(r.ok());
    // Reference 1 is position 0, the root. The root counts as already placed, so pointing back to
    // it adds no second copy and the stream stays at 8 bytes.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(0x11).u32(1).bytes());
    EXPECT_EQ(at(r, r.copy_as<node>().next), 0);
    EXPECT_EQ(r.native.size(), node_span);

    node a{0xAA, nullptr};
    node b{0xBB, &a};
    a.next = &b;
    // The second node is new and goes to position 8, reference 9. Its own pointer leads back to
    // the root and becomes 1, which ends the cycle after two records.
    r = roundtrip(order(), g, root, a);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(0xAA).u32(9).u32(0xBB).u32(1).bytes());
    const node back = r.copy_as<node>();
    EXPECT_EQ(at(r, back.next), align8(node_span));
    EXPECT_EQ(back.next->v, 0xBBu);
    EXPECT_EQ(at(r, back.next->next), 0);
}

TEST_P(Pointers, NullPointers) {
    grammar g;
    // The two records differ only in the flag, and each one points to itself, so the same native
    // node and the same stream can be tried against both.
    const uint32_t nullable = node_grammar(g, NULLABLE);
    const uint32_t required = node_grammar(g);
    const node lone{5, nullptr};

    const roundtrip_result r = roundtrip(order(), g, nullable, lone);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(5).u32(0).bytes());
    EXPECT_EQ(r.copy_as<node>().next, nullptr);  // the slot held fill bytes

    // An outcome pairs the error with the size reached. Here v's 4 bytes were counted before the
    // pointer was refused. A size of 0 with a null buffer makes the call a dry run, which still
    // finds the error.
    EXPECT_EQ(of(encode(order(), g, required, sizeof lone, &lone, 0, nullptr)),
              (outcome{NULL_POINTER, 4}));
    aligned_buffer native(64);
    // The zero reference written under the nullable record is refused under the required one. The
    // size reached is the slot's native offset, so padding in front of the slot is already
    // counted: 8 with 8-byte pointers, not 4.
    EXPECT_EQ(of(decode_into(g, required, r.stream, native)),
              (outcome{NULL_POINTER, BRSTK_OFFSET(node, next)}));
}

// ---------------------------------------------------------------------------
// Pointers to counted arrays
// ---------------------------------------------------------------------------

// Native 8 bytes (3 of them trailing padding), encoded 5.
struct item {
    uint32_t a;
    uint8_t b;
};
// The stride, the 3 padding bytes checked after each element and the expected block sizes all
// depend on this.
static_assert(sizeof(item) == 8);

struct item_ref {
    uint32_t n;
    item *items;
};
// With 8-byte pointers this is 16; with 4-byte pointers it is 8.
constexpr uint32_t item_ref_span = offsetof(item_ref, items) + ptr_size;

// The count lies in the outer record and the pointer in the inner one, so the record that holds
// the pointer announces no count itself.
struct nested_ref {
    uint32_t n;
    struct inner {
        item *items;
    } r;
};

// Builds one grammar with three roots over the same array record: nullable, required, and one
// whose count sits outside the pointing record. The grammar member is declared first because the
// constructor and all the indices depend on it.
struct counted_grammar {
    grammar g;
    uint32_t nullable = 0;
    uint32_t required = 0;
    uint32_t count_outside = 0;

    counted_grammar() {
        const uint32_t it = g.record({BRSTK_FIELD(item, a), BRSTK_FIELD(item, b)});
        // The array is a record with a single ARRAY entry at offset 0 and no count of its own. How
        // many elements it has is taken from the ELEMENT_COUNT field of the record holding the
        // pointer, so the same array record serves several roots.
        const uint32_t array = g.record({nested(0, sizeof(item), it, ARRAY)});
        // NULLABLE permits a null only together with a count of 0; a null next to a nonzero count
        // is still an error, as the cases further down show.
        nullable = g.record({BRSTK_FIELD(item_ref, n).with(ELEMENT_COUNT),
                             pointer(BRSTK_OFFSET(item_ref, items), array, NULLABLE)});
        required = g.record({BRSTK_FIELD(item_ref, n).with(ELEMENT_COUNT),
                             pointer(BRSTK_OFFSET(item_ref, items), array)});
        // This record holds the pointer but no count. The count comes one level further out, which
        // is not enough to size the target.
        const uint32_t inner =
            g.record({pointer(BRSTK_OFFSET(nested_ref::inner, items), array)});
        count_outside =
            g.record({BRSTK_FIELD(nested_ref, n).with(ELEMENT_COUNT),
                      nested(BRSTK_OFFSET(nested_ref, r), sizeof(nested_ref::inner), inner)});
    }
};

TEST_P(Pointers, PointerToACountedArrayOfRecords) {
    const counted_grammar cg;
    item items[3] = {{0x10203040, 1}, {0x50607080, 2}, {0x90A0B0C0, 3}};
    const roundtrip_result r = roundtrip(order(), cg.g, cg.nullable, item_ref{3, items});
    ASSERT_TRUE(r.ok());
    stream_builder want(order());
    // The array starts at position 8. Its elements are packed at 5 bytes each, so they begin at 8,
    // 13 and 18.
    want.u32(3).u32(9);
    for (const item &x : items) want.u32(x.a).u8(x.b);
    EXPECT_EQ(r.stream, want.bytes());

    // Natively the elements lie at their stride, each rest skipped.
    const item_ref back = r.copy_as<item_ref>();
    EXPECT_EQ(at(r, back.items), align8(item_ref_span));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.items[i].a, items[i].a);
        EXPECT_EQ(back.items[i].b, items[i].b);
        // The 5 skips a and b and lands on the three padding bytes, which must still hold the fill
        // value because decoding does not write them.
        const auto *rest = reinterpret_cast<const uint8_t *>(&back.items[i]) + 5;
        EXPECT_TRUE(std::all_of(rest, rest + 3, [](uint8_t x) { return x == fill; }));
    }
    // An array counts its last element at full stride, trailing padding included: with 8-byte
    // pointers 16 + 3 * 8 = 40. A single record as target ends after its last field instead.
    EXPECT_EQ(r.native.size(), align8(item_ref_span) + 3 * sizeof(item));
}

TEST_P(Pointers, ElementCountsAndNullsOfArrayTargets) {
    const counted_grammar cg;
    item one[1] = {{7, 8}};
    struct count_case {
        const char *name;
        uint32_t root;
        uint32_t n;
        item *items;
        error_code want;
    };
    // Count and pointer must agree. An array with a count of 0 is NULL_SIZE, a count without an
    // array is NULL_POINTER even where null is allowed, and neither of the two is accepted only
    // where the pointer is NULLABLE.
    const count_case cases[] = {
        {"array without a count", cg.nullable, 0, one, NULL_SIZE},
        {"count without an array", cg.nullable, 2, nullptr, NULL_POINTER},
        {"neither, nullable", cg.nullable, 0, nullptr, SUCCESS},
        {"neither, required", cg.required, 0, nullptr, NULL_POINTER},
    };
    for (const count_case &c : cases) {
        SCOPED_TRACE(c.name);
        const item_ref in{c.n, c.items};
        std::vector<uint8_t> out(64, fill);
        const size_result enc = encode(order(), cg.g, c.root, sizeof in, &in, 64, out.data());
        // Encoding stops at the pointer, after the count's 4 bytes.
        EXPECT_EQ(of(enc), (outcome{c.want, c.want == SUCCESS ? 8u : 4u})) << "encode";
        // The stream the encoder would write for these fields.
        const std::vector<uint8_t> stream =
            stream_builder(order()).u32(c.n).u32(c.items ? 9 : 0).u32(7).u8(8).bytes();
        aligned_buffer native(64);
        // A failure reports the native offset of the pointer slot, while success without a target
        // ends right behind that slot.
        const outcome decoded = c.want == SUCCESS ? outcome{SUCCESS, item_ref_span}
                                                  : outcome{c.want, BRSTK_OFFSET(item_ref, items)};
        EXPECT_EQ(of(decode_into(cg.g, c.root, stream, native)), decoded) << "decode";
    }

    // A count announced by the enclosing record does not size the target.
    const nested_ref outside{1, {one}};
    // The count of 1 is valid in itself, yet the target is treated as having none, and the call
    // stops after the count's 4 bytes.
    EXPECT_EQ(of(encode(order(), cg.g, cg.count_outside, sizeof outside, &outside, 0, nullptr)),
              (outcome{NULL_SIZE, 4}));
}

struct half_ref {
    uint32_t n;
    uint16_t *values;
};

TEST_P(Pointers, PointerToACountedArrayOfScalars) {
    grammar g;
    // A bare scalar entry serves as the array record: elements of 2 bytes from offset 0, each
    // converted to the stream's byte order, with the count again supplied by the pointing record.
    const uint32_t array = g.record({field(0, 2, ARRAY)});
    const uint32_t root = g.record({BRSTK_FIELD(half_ref, n).with(ELEMENT_COUNT),
                                    pointer(BRSTK_OFFSET(half_ref, values), array)});
    uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    const roundtrip_result r = roundtrip(order(), g, root, half_ref{3, values});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(3).u32(9).u16(0x0102).u16(0x0304).u16(0x0506).bytes());
    const half_ref back = r.copy_as<half_ref>();
    // With 8-byte pointers the slot ends at 16, which is already a multiple of 8, so the array
    // starts there.
    const uint32_t values_at = align8(offsetof(half_ref, values) + ptr_size);
    EXPECT_EQ(at(r, back.values), values_at);
    EXPECT_EQ(std::memcmp(back.values, values, sizeof values), 0);
    EXPECT_EQ(r.native.size(), values_at + sizeof values);

    // A stream announcing far more elements than it holds stops where its
    // input ends.
    std::vector<uint8_t> stream = r.stream;
    // Overwrites the count, the first 4 bytes of the stream, and leaves the reference and the
    // three elements as they are.
    const std::vector<uint8_t> huge = ordered(order(), 0xFFFFFFFF, 4);
    std::copy(huge.begin(), huge.end(), stream.begin());
    aligned_buffer native(64);
    // The three elements present are converted, 6 bytes in all, and the fourth finds no input. The
    // output has room to spare, so the error is about the input. The dry run below must stop at
    // the same place.
    EXPECT_EQ(of(decode_into(g, root, stream, native)),
              (outcome{INPUT_BUFFER_OVERFLOW, values_at + 6}));
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(), 0,
                        nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, values_at + 6}));
}

// Only the low 32 bits of a wider count decide whether an array target is
// sized; the target still runs on the whole count.
struct wide_count_ref {
    // Wider than the 4-byte counts used elsewhere, so the low half can be 0 while the count is
    // not.
    uint64_t n;
    uint16_t *values;
};

TEST_P(Pointers, WideElementCountOfAnArrayTarget) {
    grammar g;
    const uint32_t array = g.record({field(0, 2, ARRAY)});
    const uint32_t root = g.record({BRSTK_FIELD(wide_count_ref, n).with(ELEMENT_COUNT),
                                    pointer(BRSTK_OFFSET(wide_count_ref, values), array)});
    uint16_t values[3] = {1, 2, 3};
    // 2^32 has a low half of 0, so the array counts as unsized although the full count is not
    // zero. The size reached is 8, the width of the count.
    const wide_count_ref in{uint64_t{1} << 32, values};
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)), (outcome{NULL_SIZE, 8}));

    stream_builder s(order());
    s.u32(0).u32(0).u32(13).u16(1).u16(2).u16(3);  // n = 2^32 + 3, in either order
    std::vector<uint8_t> stream = s.bytes();
    // The two zero words only reserve 8 bytes, since the halves of a 64-bit value swap places with
    // the byte order. With 2^32 + 3 the low half is 3, so the array passes as sized.
    const std::vector<uint8_t> n = ordered(order(), (uint64_t{1} << 32) + 3, 8);
    std::copy(n.begin(), n.end(), stream.begin());
    aligned_buffer native(64);
    const uint32_t values_at = align8(offsetof(wide_count_ref, values) + ptr_size);
    // Had the loop used the low half only, the three elements would have been enough and decoding
    // would succeed. It goes on to a fourth element instead and runs out of input after 6 bytes.
    EXPECT_EQ(of(decode_into(g, root, stream, native)),
              (outcome{INPUT_BUFFER_OVERFLOW, values_at + 6}));
}

// ---------------------------------------------------------------------------
// Two pointers to one address
// ---------------------------------------------------------------------------

struct pair32 {
    uint32_t a;
    uint32_t b;
};

struct pointer_then_string {
    leaf *p;
    const char *s;
};
struct string_then_pointer {
    const char *s;
    leaf *p;
};
// The same leaf is reached once by a single pointer and once by an element of an array of pointers
// stored inside the record.
struct single_and_array {
    leaf *p;
    uint32_t n;
    leaf *arr[1];
};
struct second_field_twice {
    pair32 *at_b;  // designates b of a pair
    word *as_word;
};

TEST_P(Pointers, TwoPointersToOneAddress) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    const uint32_t wd = word_grammar(g);
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    // The first pointer sees a leaf and the second a word at the same address; only the flags of
    // the second pointer vary, because it is the one that meets an existing target.
    auto two_types = [&](uint32_t second_flags) {
        return g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                         pointer(BRSTK_OFFSET(two_leaves, b), wd, second_flags)});
    };
    const uint32_t other_type = two_types(0);
    const uint32_t other_type_any = two_types(ANY_TARGET);
    auto pointer_string = [&](uint32_t string_flags) {
        return g.record({pointer(BRSTK_OFFSET(pointer_then_string, p), lf),
                         string_field(BRSTK_OFFSET(pointer_then_string, s), string_flags)});
    };
    const uint32_t ptr_str = pointer_string(0);
    const uint32_t ptr_str_any = pointer_string(ANY_TARGET);
    // Here the string comes first, so the string is the existing target and the pointer is the
    // later one that asks to share it.
    const uint32_t str_ptr_any =
        g.record({string_field(BRSTK_OFFSET(string_then_pointer, s)),
                  pointer(BRSTK_OFFSET(string_then_pointer, p), lf, ANY_TARGET)});
    const uint32_t single_array =
        g.record({pointer(BRSTK_OFFSET(single_and_array, p), lf),
                  BRSTK_FIELD(single_and_array, n).with(ELEMENT_COUNT),
                  pointer(BRSTK_OFFSET(single_and_array, arr), lf, ARRAY).count(1)});
    // target gives the distance from the start of the target record to the place the pointer
    // names, first natively and then in the stream. The first pointer names b, 4 bytes into the
    // pair, while the second has no such distance.
    const uint32_t offsets_differ =
        g.record({pointer(BRSTK_OFFSET(second_field_twice, at_b), pr).target(4, 4),
                  pointer(BRSTK_OFFSET(second_field_twice, as_word), wd)});

    // In little endian memory the value is 61 62 63 00, a terminated string, so a string field and
    // a pointer can both refer to this address.
    leaf target{0x00636261, 0};  // also reads as the string "abc"
    const char *as_text = reinterpret_cast<const char *>(&target);
    const two_leaves same{&target, &target};
    const pointer_then_string ps{&target, as_text};
    const string_then_pointer sp{as_text, &target};
    const single_and_array sa{&target, 1, {&target}};

    struct type_case {
        const char *name;
        uint32_t root;
        const void *in;
        uint32_t in_size;
        outcome want;
    };
    // The sizes show that a mismatch is reported only after the shared target has been written: 8
    // bytes of root plus 6 of leaf, or plus 4 for the string with its terminator. ANY_TARGET lifts
    // the comparison between record types, but not the one between a record and a string. An
    // element of a pointer array does not match a single pointer either, even with the same
    // record.
    const type_case cases[] = {
        {"another record type", other_type, &same, sizeof same, {INVALID_TYPE, 8 + 6}},
        {"another record type, ANY_TARGET", other_type_any, &same, sizeof same, {SUCCESS, 8 + 6}},
        {"a string", ptr_str, &ps, sizeof ps, {INVALID_TYPE, 8 + 6}},
        {"a string, ANY_TARGET", ptr_str_any, &ps, sizeof ps, {INVALID_TYPE, 8 + 6}},
        {"after a string, ANY_TARGET", str_ptr_any, &sp, sizeof sp, {INVALID_TYPE, 8 + 4}},
        {"an array element", single_array, &sa, sizeof sa, {INVALID_TYPE, 12 + 6}},
    };
    for (const type_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(64, fill);
        EXPECT_EQ(of(encode(order(), g, c.root, c.in_size, c.in, 64, out.data())), c.want);
        // The dry run must report the same error and size as the run with a buffer.
        EXPECT_EQ(of(encode(order(), g, c.root, c.in_size, c.in, 0, nullptr)), c.want);
    }

    // Shared as another type, the second pointer names the first's copy.
    roundtrip_result r = roundtrip(order(), g, other_type_any, same);
    ASSERT_TRUE(r.ok());
    // The word adds no bytes of its own: both references are 9, and the stream ends after the
    // leaf.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(9).u32(target.v).u16(0).bytes());
    const two_leaves back = r.copy_as<two_leaves>();
    EXPECT_EQ(static_cast<const void *>(back.a), static_cast<const void *>(back.b));

    // With different target offsets there is no type to compare: the word
    // shares the copy made for the pair, at the pair's b.
    pair32 pair{0xAAAA0001, 0xBBBB0002};
    const second_field_twice twice{reinterpret_cast<pair32 *>(&pair.b),
                                   reinterpret_cast<word *>(&pair.b)};
    r = roundtrip(order(), g, offsets_differ, twice);
    ASSERT_TRUE(r.ok());
    // The pair starts at position 8, so b lies at 12 and both references are 13. The word is not
    // written separately.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(13).u32(13).u32(pair.a).u32(pair.b).bytes());
    const second_field_twice back2 = r.copy_as<second_field_twice>();
    EXPECT_EQ(static_cast<const void *>(back2.at_b), static_cast<const void *>(back2.as_word));
    EXPECT_EQ(back2.as_word->v, pair.b);
    // Stepping back one u32 from b reaches a, which shows that the whole pair was placed and not
    // just the part the pointers name.
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(back2.at_b)[-1], pair.a);
}

TEST_P(Pointers, DecodedSharingIsCheckedToo) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    const uint32_t wd = word_grammar(g);
    const uint32_t other_type = g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                                          pointer(BRSTK_OFFSET(two_leaves, b), wd)});
    const uint32_t other_type_any =
        g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                  pointer(BRSTK_OFFSET(two_leaves, b), wd, ANY_TARGET)});
    // The word claims to be 4 bytes into its record, which would start
    // before the leaf it shares: no such record is in the block.
    const uint32_t outside = g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                                       pointer(BRSTK_OFFSET(two_leaves, b), wd).target(4, 4)});
    const uint32_t outside_any =
        g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                  pointer(BRSTK_OFFSET(two_leaves, b), wd, ANY_TARGET).target(4, 4)});

    // One stream serves all four roots; both references name position 8, so only the grammar
    // decides whether sharing is accepted.
    const std::vector<uint8_t> same = stream_builder(order()).u32(9).u32(9).u32(1).u16(2).bytes();
    // Every outcome has this size, because the leaf has already been placed in full when the
    // second pointer is judged.
    const uint32_t full = 2 * ptr_size + leaf_span;
    struct shared_case {
        const char *name;
        uint32_t root;
        outcome want;
    };
    for (const shared_case &c : {shared_case{"another type", other_type, {INVALID_TYPE, full}},
                                 shared_case{"ANY_TARGET", other_type_any, {SUCCESS, full}},
                                 shared_case{"before the block", outside, {INVALID_POINTER, full}},
                                 shared_case{"before the block, ANY_TARGET", outside_any,
                                             {SUCCESS, full}}}) {
        SCOPED_TRACE(c.name);
        aligned_buffer native(64);
        EXPECT_EQ(of(decode_into(g, c.root, same, native)), c.want);
        if (c.want.error == SUCCESS) {
            two_leaves back;
            std::memcpy(&back, native.data(), sizeof back);
            EXPECT_EQ(static_cast<void *>(back.a), static_cast<void *>(back.b));
        }
    }
}

TEST_P(Pointers, PointerBackToTheRootAsAnotherType) {
    grammar g;
    // The same layout under another record index.
    const uint32_t twin = g.record({BRSTK_FIELD(node, v), BRSTK_FIELD(node, next)});
    const uint32_t as_twin = g.record(
        {BRSTK_FIELD(node, v), pointer(BRSTK_OFFSET(node, next), twin)});
    // The root takes part in sharing like any other target: its type is the record the conversion
    // began with. ANY_TARGET lets the pointer accept it under the twin's index.
    const uint32_t as_twin_any = g.record(
        {BRSTK_FIELD(node, v), pointer(BRSTK_OFFSET(node, next), twin, ANY_TARGET)});
    node self{3, nullptr};
    self.next = &self;
    // Types are compared by record index and not by layout, so the twin is refused although its
    // fields have the same places and sizes. All 8 bytes of the root are counted by then.
    EXPECT_EQ(of(encode(order(), g, as_twin, sizeof self, &self, 0, nullptr)),
              (outcome{INVALID_TYPE, 8}));
    const roundtrip_result r = roundtrip(order(), g, as_twin_any, self);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(3).u32(1).bytes());
    EXPECT_EQ(at(r, r.copy_as<node>().next), 0);
}

// ---------------------------------------------------------------------------
// Order and placement of targets
// ---------------------------------------------------------------------------

struct c_rec {
    uint32_t z;
};
struct b_rec {
    uint32_t y;
};
struct a_rec {
    c_rec *c;
    uint32_t x;
};
struct ab_root {
    a_rec *a;
    b_rec *b;
};

TEST_P(Pointers, TargetsFollowTheRootBreadthFirst) {
    grammar g;
    const uint32_t cr = g.record({BRSTK_FIELD(c_rec, z)});
    const uint32_t br = g.record({BRSTK_FIELD(b_rec, y)});
    // The pointer to C comes first in A, yet C is met only when A itself is converted. By then B
    // is already in the list, so C lands behind B.
    const uint32_t ar = g.record({pointer(BRSTK_OFFSET(a_rec, c), cr), BRSTK_FIELD(a_rec, x)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(ab_root, a), ar),
                                    pointer(BRSTK_OFFSET(ab_root, b), br)});
    c_rec c{0xCC};
    b_rec b{0xBB};
    a_rec a{&c, 0xAA};
    const roundtrip_result r = roundtrip(order(), g, root, ab_root{&a, &b});
    ASSERT_TRUE(r.ok());
    // root [a b] 0..7, A [c x] 8..15, B 16..19, then C (met inside A) 20..23.
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(9).u32(17).u32(21).u32(0xAA).u32(0xBB).u32(0xCC)
                  .bytes());

    // Each target starts at the next multiple of 8 after the one before it. With 8-byte pointers A
    // is at 16 and ends at 28, B is at 32 and ends at 36, and C is at 40, which makes a block of
    // 44 bytes.
    const uint32_t a_at = align8(2 * ptr_size);
    const uint32_t b_at = align8(a_at + offsetof(a_rec, x) + 4);
    const uint32_t c_at = align8(b_at + 4);
    const ab_root back = r.copy_as<ab_root>();
    EXPECT_EQ(at(r, back.a), a_at);
    EXPECT_EQ(at(r, back.b), b_at);
    EXPECT_EQ(at(r, back.a->c), c_at);
    EXPECT_EQ(back.a->c->z, 0xCCu);
    EXPECT_EQ(r.native.size(), c_at + 4);
}

// The 2-byte tag puts the pair at an odd multiple of 2 in the stream, which has no alignment of
// its own.
struct tagged_pair_ref {
    uint16_t tag;
    pair32 *p;  // designates b of the pair
};

TEST_P(Pointers, DecodedTargetsAlignTheDesignatedPlaceTo8) {
    grammar g;
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    const uint32_t root = g.record({BRSTK_FIELD(tagged_pair_ref, tag),
                                    pointer(BRSTK_OFFSET(tagged_pair_ref, p), pr).target(4, 4)});
    pair32 pair{0x11112222, 0x33334444};
    const tagged_pair_ref in{0x5A5A, reinterpret_cast<pair32 *>(&pair.b)};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    // The pair starts at stream position 6; the reference names its b.
    EXPECT_EQ(r.stream,
              stream_builder(order()).u16(0x5A5A).u32(11).u32(pair.a).u32(pair.b).bytes());

    // Natively the pair starts 4 bytes past a multiple of 8 so that its b
    // is aligned; the 4 bytes skipped are not written.
    const uint32_t span = offsetof(tagged_pair_ref, p) + ptr_size;
    const tagged_pair_ref back = r.copy_as<tagged_pair_ref>();
    EXPECT_EQ(at(r, back.p), span + 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.p) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(back.p)[0], pair.b);
    // The field before the designated place must have come along, at its usual distance.
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(back.p)[-1], pair.a);
    EXPECT_TRUE(std::all_of(r.native.data() + span, r.native.data() + span + 4,
                            [](uint8_t x) { return x == fill; }));
    // The 4 skipped bytes plus the 8 bytes of the pair.
    EXPECT_EQ(r.native.size(), span + 12);
}

struct one_leaf {
    leaf *p;
};

// The dry run places targets as if the output started at address 0; a
// buffer at another address may need more room.
TEST_P(Pointers, UnalignedOutputNeedsItsOwnPadding) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(one_leaf, p), lf)});
    leaf target{0x01020304, 0x0506};
    const one_leaf in{&target};
    // A 4-byte reference and the leaf's 6 bytes. The stream is made by the encoder first, so the
    // rest of the test varies only the output side.
    std::vector<uint8_t> stream(4 + leaf_span);
    ASSERT_EQ(encode(order(), g, root, sizeof in, &in, static_cast<uint32_t>(stream.size()),
                     stream.data())
                  .error,
              SUCCESS);
    const size_result dry = decode(order(), g, root, static_cast<uint32_t>(stream.size()),
                                   stream.data(), 0, nullptr);
    // For both pointer widths this is 8 + 6 = 14 bytes.
    ASSERT_EQ(of(dry), (outcome{SUCCESS, align8(ptr_size) + leaf_span}));

    for (uint32_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        // The target starts where shift + its offset is a multiple of 8.
        const uint32_t target_at = align8(shift + ptr_size) - shift;
        aligned_buffer buffer(64);
        uint8_t *out = buffer.data() + shift;
        outcome want{SUCCESS, target_at + leaf_span};
        if (target_at + leaf_span > dry.size) {
            // Picks the place where the output runs out. If even the target's start lies past the
            // end, only the root's slot counts; if v does not fit, the target's start counts;
            // otherwise v was written and w did not fit. With 8-byte pointers a shift of 1 gives
            // the first, 2 to 5 the second, and 6 and 7 the third.
            want = target_at > dry.size       ? outcome{OUTPUT_BUFFER_OVERFLOW, ptr_size}
                   : target_at + 4 > dry.size ? outcome{OUTPUT_BUFFER_OVERFLOW, target_at}
                                              : outcome{OUTPUT_BUFFER_OVERFLOW, target_at + 4};
        }
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()),
                            stream.data(), dry.size, out)),
                  want);
        // With room for the padding it fits, aligned.
        ASSERT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()),
                            stream.data(), target_at + leaf_span, out)),
                  (outcome{SUCCESS, target_at + leaf_span}));
        one_leaf back;
        std::memcpy(&back, out, sizeof back);
        // Decoded pointers are real addresses in the caller's buffer, so the shift is part of them
        // and moving the block afterwards would break them.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(back.p), out + target_at);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(back.p) % 8, 0u);
        EXPECT_EQ(back.p->w, target.w);
    }
}

TEST_P(Pointers, OutputEndingInsideATarget) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(one_leaf, p), lf)});
    leaf target{1, 2};
    const one_leaf in{&target};
    std::vector<uint8_t> out(16, fill);
    // There is room for the reference and 3 more bytes. v needs 4, so it is not written in part
    // and the size reached stays at 4.
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 4 + 3, out.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 4}));
    EXPECT_EQ(read_u32(order(), out.data()), 5u);  // the reference was written
    const std::vector<uint8_t> stream = stream_builder(order()).u32(5).u32(1).u16(2).bytes();
    aligned_buffer native(32);
    const uint32_t target_at = align8(ptr_size);
    // One byte remains after v, and w needs two. The size therefore counts v but nothing of w.
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                        target_at + 5, native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, target_at + 4}));
}

// ---------------------------------------------------------------------------
// What targets inherit from the pointing record
// ---------------------------------------------------------------------------

union payload {
    uint32_t word;
    uint16_t half;
};
struct selected_ref {
    uint32_t kind;
    payload *p;
};
struct blob_ref {
    uint32_t n;
    uint32_t size;
    uint8_t *data;
};
struct wrapped {
    uint32_t x;
};
struct framed_ref {
    uint32_t len;
    leaf *p;
    wrapped r;
};

TEST_P(Pointers, TargetsInheritSelectorCountAndElementSize) {
    grammar g;
    // The selector is an index into this list: 0 picks the 4-byte entry and 1 the 2-byte entry.
    const uint32_t variants = g.variants({field(0, 4), field(0, 2)});
    // The union's record has no selector field. It relies on the one read in the pointing record
    // before the pointer was met.
    const uint32_t pl = g.record({union_of(0, sizeof(payload), variants)});
    const uint32_t sel = g.record({BRSTK_FIELD(selected_ref, kind).with(SELECTOR),
                                   pointer(BRSTK_OFFSET(selected_ref, p), pl)});
    payload value{};
    value.half = 0xBEEF;
    roundtrip_result r = roundtrip(order(), g, sel, selected_ref{1, &value});
    ASSERT_TRUE(r.ok());
    // With selector 1 only the 2 bytes of half are written at position 8; the other bytes of the
    // union do not reach the stream.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(1).u32(9).u16(0xBEEF).bytes());
    const selected_ref back = r.copy_as<selected_ref>();
    EXPECT_EQ(back.p->half, 0xBEEF);
    value.word = 0x01020304;
    r = roundtrip(order(), g, sel, selected_ref{0, &value});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(0).u32(9).u32(0x01020304).bytes());

    // The entry says 1 byte per element, but the pointing record's ELEMENT_SIZE replaces that.
    // With a count of 2 and a size of 3 the array covers 6 bytes.
    const uint32_t blocks = g.record({field(0, 1, ARRAY)});
    const uint32_t blob = g.record({BRSTK_FIELD(blob_ref, n).with(ELEMENT_COUNT),
                                    BRSTK_FIELD(blob_ref, size).with(ELEMENT_SIZE),
                                    pointer(BRSTK_OFFSET(blob_ref, data), blocks)});
    uint8_t bytes6[6] = {1, 2, 3, 4, 5, 6};
    r = roundtrip(order(), g, blob, blob_ref{2, 3, bytes6});
    ASSERT_TRUE(r.ok());
    // The blocks are copied in the same order for both byte orders. The root takes 12 bytes here,
    // hence the reference 13.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(2).u32(3).u32(13).raw(bytes6, 6).bytes());
    const blob_ref back_blob = r.copy_as<blob_ref>();
    EXPECT_EQ(at(r, back_blob.data), align8(offsetof(blob_ref, data) + ptr_size));
    EXPECT_EQ(std::memcmp(back_blob.data, bytes6, 6), 0);
}

TEST_P(Pointers, TargetsDoNotInheritLengths) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    const uint32_t wr = g.record({BRSTK_FIELD(wrapped, x)});
    // The sub-length is the next nested record's; the 6-byte target met on
    // the way is not bounded by it.
    const uint32_t root = g.record({BRSTK_FIELD(framed_ref, len).with(SUB_LENGTH),
                                    pointer(BRSTK_OFFSET(framed_ref, p), lf),
                                    nested(BRSTK_OFFSET(framed_ref, r), sizeof(wrapped), wr)});
    leaf target{0x0A0B0C0D, 0x0E0F};
    // The length of 4 fits the nested record exactly. The leaf has 6 bytes, so the conversion
    // would fail if the length applied to it or were used up by it.
    const roundtrip_result r = roundtrip(order(), g, root, framed_ref{4, &target, {0x77}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(4).u32(13).u32(0x77).u32(target.v)
                            .u16(target.w).bytes());
    EXPECT_EQ(r.copy_as<framed_ref>().p->w, target.w);
}

// ---------------------------------------------------------------------------
// Record callbacks of targets
// ---------------------------------------------------------------------------

std::vector<const void *> checked_records;
std::vector<uint32_t> checked_values;

// A nonzero result accepts the record and 0 rejects it; only the value 0xDEAD is rejected. The
// record is noted before the verdict, so rejected ones are listed too.
int check_leaf(const void *record, uint32_t) {
    const uint32_t v = static_cast<const leaf *>(record)->v;
    checked_records.push_back(record);
    checked_values.push_back(v);
    return v != 0xDEAD;
}

TEST_P(Pointers, TargetsRunTheirRecordCallbacks) {
    grammar g;
    const uint32_t lf = g.record({BRSTK_FIELD(leaf, v).validate(check_leaf), BRSTK_FIELD(leaf, w)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(two_leaves, a), lf),
                                    pointer(BRSTK_OFFSET(two_leaves, b), lf)});
    leaf target{0x1234, 5};
    const two_leaves in{&target, &target};
    std::vector<uint8_t> stream(8 + leaf_span);

    // Encoding checks the native target once, however often it is shared.
    checked_records.clear();
    // Unlike decoding, a dry run of the encoder does call the check, because the native target
    // exists either way.
    ASSERT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)),
              (outcome{SUCCESS, 8 + leaf_span}));
    ASSERT_EQ(of(encode(order(), g, root, sizeof in, &in, static_cast<uint32_t>(stream.size()),
                        stream.data())),
              (outcome{SUCCESS, 8 + leaf_span}));
    // One entry comes from the dry run and one from the real run. Two pointers share the target,
    // so a check per pointer would have left four entries.
    EXPECT_EQ(checked_records, (std::vector<const void *>{&target, &target}));

    // Decoding checks the decoded copy once its bytes are in place; the dry
    // run has no copy to show.
    checked_records.clear();
    checked_values.clear();
    aligned_buffer native(64);
    ASSERT_EQ(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(), 0,
                     nullptr)
                  .error,
              SUCCESS);
    EXPECT_TRUE(checked_records.empty());
    ASSERT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                        64, native.data())),
              (outcome{SUCCESS, 2 * ptr_size + leaf_span}));
    // The one address noted is the copy inside the output, right after the root's two slots, and
    // not a place in the stream.
    EXPECT_EQ(checked_records, (std::vector<const void *>{native.data() + 2 * ptr_size}));
    // The value is already in host order when the callback sees it, so the check can read the
    // record like any native one.
    EXPECT_EQ(checked_values, (std::vector<uint32_t>{0x1234}));

    // A rejected target fails the whole conversion.
    target.v = 0xDEAD;
    // When encoding, the check runs before the target is written, so only the root's 8 bytes
    // count.
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)),
              (outcome{VALIDATOR_FAILED, 8}));
    const std::vector<uint8_t> rejected =
        stream_builder(order()).u32(9).u32(9).u32(0xDEAD).u16(5).bytes();
    // When decoding, the check needs the finished copy, so the size reached includes the whole
    // leaf although it is then rejected.
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(rejected.size()),
                        rejected.data(), 64, native.data())),
              (outcome{VALIDATOR_FAILED, 2 * ptr_size + leaf_span}));
}

// ---------------------------------------------------------------------------
// Interior pointers
// ---------------------------------------------------------------------------

struct triple {
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
struct whole_then_inner {
    triple *whole;
    word *inner;
};
struct inner_then_whole {
    word *inner;
    triple *whole;
};

// The members are initialized in the order they are declared, and both indices are made by calls
// on g, so g has to stay first.
struct interior_grammar {
    grammar g;
    uint32_t wd = word_grammar(g);
    uint32_t tr = g.record({BRSTK_FIELD(triple, a), BRSTK_FIELD(triple, b), BRSTK_FIELD(triple, c)});
};

TEST_P(Pointers, InteriorPointerIsRedirectedIntoItsContainer) {
    interior_grammar ig;
    grammar &g = ig.g;
    const uint32_t whole_first = g.record({pointer(BRSTK_OFFSET(whole_then_inner, whole), ig.tr),
                                           pointer(BRSTK_OFFSET(whole_then_inner, inner), ig.wd)});
    const uint32_t inner_first = g.record({pointer(BRSTK_OFFSET(inner_then_whole, inner), ig.wd),
                                           pointer(BRSTK_OFFSET(inner_then_whole, whole), ig.tr)});
    triple t{0xA1, 0xB2, 0xC3};
    // This address lies 8 bytes into the triple. No pointer to the triple has the same address, so
    // this is not plain sharing but a place inside another target.
    word *inner = reinterpret_cast<word *>(&t.c);

    // The container's copy is at 8, the inner place 8 bytes into it; the
    // inner pointer's own copy stays in the stream, unreferenced.
    roundtrip_result r = roundtrip(order(), g, whole_first, whole_then_inner{&t, inner});
    ASSERT_TRUE(r.ok());
    // The inner reference is 8 for the container's position, plus 8 for c, plus 1, which is 17.
    // Its own copy at position 20 would have been 21.
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(9).u32(17).u32(t.a).u32(t.b).u32(t.c).u32(t.c).bytes());
    const whole_then_inner back = r.copy_as<whole_then_inner>();
    EXPECT_EQ(static_cast<const void *>(back.inner), static_cast<const void *>(&back.whole->c));

    // With the order reversed the word is written first, at 8, and the triple follows at 12. The
    // first reference still becomes 12 + 8 + 1 = 21, so it is changed after a later target turned
    // out to contain it.
    r = roundtrip(order(), g, inner_first, inner_then_whole{inner, &t});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(21).u32(13).u32(t.c).u32(t.a).u32(t.b).u32(t.c).bytes());
    const inner_then_whole back2 = r.copy_as<inner_then_whole>();
    EXPECT_EQ(static_cast<const void *>(back2.inner), static_cast<const void *>(&back2.whole->c));
    EXPECT_EQ(back2.inner->v, t.c);
}

// The container's own pointer designates its b, and the record has a native
// gap, so native and encoded offsets differ.
struct gapped_triple {
    uint8_t a;
    uint32_t b;
    uint32_t c;
};
struct at_b_and_c {
    gapped_triple *at_b;
    word *at_c;
};

TEST_P(Pointers, InteriorOffsetsCountFromTheContainersStart) {
    interior_grammar ig;
    grammar &g = ig.g;
    const uint32_t gt = g.record({BRSTK_FIELD(gapped_triple, a), BRSTK_FIELD(gapped_triple, b),
                                  BRSTK_FIELD(gapped_triple, c)});
    const uint32_t root =
        g.record({pointer(BRSTK_OFFSET(at_b_and_c, at_b), gt)
                      .target(offsetof(gapped_triple, b), 1),
                  pointer(BRSTK_OFFSET(at_b_and_c, at_c), ig.wd)});
    gapped_triple t{0x01, 0x02020202, 0x03030303};
    // c is 4 bytes after the place at_b names but 8 bytes after the triple's start. The distance
    // from the start is the one to translate: 8 natively is 5 in the stream, which gives 8 + 5 + 1
    // = 14.
    const at_b_and_c in{reinterpret_cast<gapped_triple *>(&t.b), reinterpret_cast<word *>(&t.c)};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    // The triple is encoded at 8 (a at 8, b at 9, c at 13): its pointer
    // names b, the redirected inner pointer names c.
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(10).u32(14).u8(t.a).u32(t.b).u32(t.c).u32(t.c).bytes());
    const at_b_and_c back = r.copy_as<at_b_and_c>();
    // The decoded pointer names b, so the start of the copy is found by stepping back over the
    // native distance.
    const auto *copy = reinterpret_cast<const gapped_triple *>(
        reinterpret_cast<const uint8_t *>(back.at_b) - offsetof(gapped_triple, b));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.at_b) % 8, 0u);
    EXPECT_EQ(copy->a, t.a);
    EXPECT_EQ(static_cast<const void *>(back.at_c), static_cast<const void *>(&copy->c));
}

// A STRING field takes 4 encoded bytes, whatever its native width.
struct named_value {
    const char *name;
    uint32_t x;
};
struct named_and_x {
    named_value *whole;
    word *x;
};

TEST_P(Pointers, InteriorOffsetsCountStringsAsReferences) {
    interior_grammar ig;
    grammar &g = ig.g;
    // With 8-byte pointers x lies 8 bytes into the native record but 4 bytes into the encoded one,
    // since the name takes a 4-byte reference. The pointer to x must become 8 + 4 + 1 = 13.
    const uint32_t nv = g.record({string_field(BRSTK_OFFSET(named_value, name)),
                                  BRSTK_FIELD(named_value, x)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(named_and_x, whole), nv),
                                    pointer(BRSTK_OFFSET(named_and_x, x), ig.wd)});
    named_value v{"hi", 0x0C0FFEE0};
    // The text itself comes after all record targets, although its field was met before the word's
    // copy was written.
    const roundtrip_result r =
        roundtrip(order(), g, root, named_and_x{&v, reinterpret_cast<word *>(&v.x)});
    ASSERT_TRUE(r.ok());
    // root 0..7, the record [name x] 8..15, the word's copy 16..19, the
    // string 20..22.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(9).u32(13).u32(21).u32(v.x).u32(v.x)
                            .text("hi").bytes());
    const named_and_x back = r.copy_as<named_and_x>();
    EXPECT_EQ(static_cast<const void *>(back.x), static_cast<const void *>(&back.whole->x));
    EXPECT_STREQ(back.whole->name, "hi");
}

struct triple_ref {
    uint32_t a;
    uint32_t b;
    word *at_b;
};

// The root lies inside the record its pointer designates: the root's place
// in the stream is never rewritten.
struct box;
// Declared ahead because the two types need each other: the node points to a box, and the box
// holds a node by value.
struct boxed_node {
    uint32_t v;
    box *up;
};
struct box {
    uint32_t head;
    boxed_node n;
};

TEST_P(Pointers, RootIsNeverRedirected) {
    grammar g;
    // The node's record needs the box's index before the box exists. The node takes two entries,
    // so the box must come two further on; the assertion below stops the test if that does not
    // hold.
    const uint32_t box_index = g.next_index() + 2;
    const uint32_t bn = g.record({BRSTK_FIELD(boxed_node, v),
                                  pointer(BRSTK_OFFSET(boxed_node, up), box_index)});
    ASSERT_EQ(g.record({BRSTK_FIELD(box, head),
                        nested(BRSTK_OFFSET(box, n), sizeof(boxed_node), bn)}),
              box_index);
    box outer{0x0B0B0B0B, {0x1111, nullptr}};
    outer.n.up = &outer;
    // The root is the node inside the box. The pointer leads to the enclosing box, which contains
    // the root's own address range, so the root looks like an inner place of its target.
    const roundtrip_result r = roundtrip(order(), g, bn, outer.n);
    ASSERT_TRUE(r.ok());
    // The box's copy at 8 holds the node again, whose pointer shares the box.
    EXPECT_EQ(r.stream, stream_builder(order()).u32(0x1111).u32(9).u32(outer.head).u32(0x1111)
                            .u32(9).bytes());
    const boxed_node back = r.copy_as<boxed_node>();
    EXPECT_EQ(back.v, 0x1111u);
    EXPECT_EQ(back.up->head, outer.head);
    // The node inside the box's copy has its own pointer, and this one leads to the same box copy,
    // not to another.
    EXPECT_EQ(back.up->n.up, back.up);

    // A pointer into the root itself gets a copy of its own.
    grammar self;
    const uint32_t wd = word_grammar(self);
    const uint32_t root = self.record({BRSTK_FIELD(triple_ref, a), BRSTK_FIELD(triple_ref, b),
                                       pointer(BRSTK_OFFSET(triple_ref, at_b), wd)});
    triple_ref t{0x0A, 0x0B, nullptr};
    t.at_b = reinterpret_cast<word *>(&t.b);
    // The root already holds b at position 4, but it does not serve as a container. The word is
    // written again at 12 and the reference is 13.
    const roundtrip_result r2 = roundtrip(order(), self, root, t);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.stream, stream_builder(order()).u32(0x0A).u32(0x0B).u32(13).u32(0x0B).bytes());
    const triple_ref back2 = r2.copy_as<triple_ref>();
    EXPECT_EQ(at(r2, back2.at_b), align8(offsetof(triple_ref, at_b) + ptr_size));
}

// Three nested extents: each inner place is redirected by every container;
// the container met last in the list decides.
struct flat3 {
    uint32_t h;
    uint32_t x;
    uint32_t y;
};
struct three_views {
    flat3 *all;
    pair32 *tail;  // x and y
    word *last;    // y
};
struct three_views_tail_first {
    pair32 *tail;
    flat3 *all;
    word *last;
};

TEST_P(Pointers, LatestContainerInTheListDecides) {
    grammar g;
    const uint32_t wd = word_grammar(g);
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    const uint32_t f3 =
        g.record({BRSTK_FIELD(flat3, h), BRSTK_FIELD(flat3, x), BRSTK_FIELD(flat3, y)});
    const uint32_t all_first = g.record({pointer(BRSTK_OFFSET(three_views, all), f3),
                                         pointer(BRSTK_OFFSET(three_views, tail), pr),
                                         pointer(BRSTK_OFFSET(three_views, last), wd)});
    const uint32_t tail_first =
        g.record({pointer(BRSTK_OFFSET(three_views_tail_first, tail), pr),
                  pointer(BRSTK_OFFSET(three_views_tail_first, all), f3),
                  pointer(BRSTK_OFFSET(three_views_tail_first, last), wd)});
    flat3 f{0x10, 0x20, 0x30};
    auto *tail = reinterpret_cast<pair32 *>(&f.x);
    auto *last = reinterpret_cast<word *>(&f.y);

    // all 12..23, tail 24..31, last 32..35: tail lies 4 into all; last lies
    // 8 into all and 4 into tail, and tail comes later in the list.
    roundtrip_result r = roundtrip(order(), g, all_first, three_views{&f, tail, last});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(13).u32(17).u32(29).u32(0x10).u32(0x20)
                            .u32(0x30).u32(0x20).u32(0x30).u32(0x30).bytes());
    // tail 12..19, all 20..31, last 32..35: now all is the later container.
    r = roundtrip(order(), g, tail_first, three_views_tail_first{tail, &f, last});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(25).u32(21).u32(29).u32(0x20).u32(0x30)
                            .u32(0x10).u32(0x20).u32(0x30).u32(0x30).bytes());
    const three_views_tail_first back = r.copy_as<three_views_tail_first>();
    EXPECT_EQ(back.last->v, 0x30u);
    EXPECT_EQ(back.tail->b, 0x30u);
}

struct quad {
    uint32_t w[4];
};
struct two_triples {
    triple *x;
    triple *y;
};
struct triple_and_pair {
    triple *x;
    pair32 *y;  // designates the pair's b
};
struct triple_and_byte {
    triple *x;
    uint8_t *byte;
};

// Redirecting needs a target that lies wholly within another and begins at one of its fields. Each
// case overlaps a triple without meeting that.
TEST_P(Pointers, InteriorPointersThatFitNoField) {
    interior_grammar ig;
    grammar &g = ig.g;
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    const uint32_t by = g.record({field(0, 1)});
    const uint32_t overlapping = g.record({pointer(BRSTK_OFFSET(two_triples, x), ig.tr),
                                           pointer(BRSTK_OFFSET(two_triples, y), ig.tr)});
    const uint32_t same_start =
        g.record({pointer(BRSTK_OFFSET(triple_and_pair, x), ig.tr),
                  pointer(BRSTK_OFFSET(triple_and_pair, y), pr).target(4, 4)});
    const uint32_t mid_field = g.record({pointer(BRSTK_OFFSET(triple_and_byte, x), ig.tr),
                                         pointer(BRSTK_OFFSET(triple_and_byte, byte), by)});
    quad q{{1, 2, 3, 4}};
    // x covers words 0 to 2 and y covers words 1 to 3, so neither contains the other.
    const two_triples partly{reinterpret_cast<triple *>(&q.w[0]),
                             reinterpret_cast<triple *>(&q.w[1])};
    // y's pair starts where x's triple starts, and ends before it.
    const triple_and_pair starts{reinterpret_cast<triple *>(&q.w[0]),
                                 reinterpret_cast<pair32 *>(&q.w[1])};
    // The byte is 5 bytes into the triple, in the middle of b, and no field begins there that an
    // encoded offset could be derived from.
    const triple_and_byte inside{reinterpret_cast<triple *>(&q.w[0]),
                                 reinterpret_cast<uint8_t *>(&q.w[1]) + 1};
    struct misfit_case {
        const char *name;
        uint32_t root;
        const void *in;
        uint32_t in_size;
        uint32_t reached;  // all targets are written before the check
    };
    for (const misfit_case &c : {misfit_case{"partial overlap", overlapping, &partly,
                                             sizeof partly, 8 + 12 + 12},
                                 misfit_case{"same start, other end", same_start, &starts,
                                             sizeof starts, 8 + 12 + 8},
                                 misfit_case{"inside a field", mid_field, &inside, sizeof inside,
                                             8 + 12 + 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(encode(order(), g, c.root, c.in_size, c.in, 0, nullptr)),
                  (outcome{UNKNOWN_ERROR, c.reached}));
        std::vector<uint8_t> out(64, fill);
        EXPECT_EQ(of(encode(order(), g, c.root, c.in_size, c.in, 64, out.data())),
                  (outcome{UNKNOWN_ERROR, c.reached}));
    }

    // The same partial overlap in a stream: x at 8..19, y at 12..23.
    const std::vector<uint8_t> stream = stream_builder(order()).u32(9).u32(13).u32(1).u32(2)
                                            .u32(3).u32(4).bytes();
    // Large enough for both triples wherever they are placed, so the error cannot come from a lack
    // of output space.
    aligned_buffer native(128);
    EXPECT_EQ(decode_into(g, overlapping, stream, native).error, UNKNOWN_ERROR);
}

// ---------------------------------------------------------------------------
// References that cannot be placed
// ---------------------------------------------------------------------------

TEST_P(Pointers, EncodedPointerMustLieAboveItsTargetOffset) {
    grammar g;
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    const uint32_t root = g.record({BRSTK_FIELD(tagged_pair_ref, tag),
                                    pointer(BRSTK_OFFSET(tagged_pair_ref, p), pr).target(4, 4)});
    // The pointer names a place 4 bytes into its record. Address 3 would put the record's start
    // below 0, and address 4 would put it at 0. Both must be refused before anything is read
    // there, since these addresses hold no object.
    for (uintptr_t address : {uintptr_t{3}, uintptr_t{4}}) {
        SCOPED_TRACE(address);
        const tagged_pair_ref in{1, reinterpret_cast<pair32 *>(address)};
        // The size is the whole root, 2 bytes of tag and 4 of reference.
        EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)),
                  (outcome{INVALID_POINTER, 6}));
    }
}

struct tagged_word_ref {
    uint32_t tag;
    word *p;
};
struct tagged_pair_at_b {
    uint32_t tag;
    pair32 *p;  // designates b
};

// Every reference value around the edges of a 16-byte stream: the root's
// tag and reference, then 8 known bytes.
TEST_P(Pointers, HostileReferencesAroundTheInputsEdges) {
    grammar g;
    const uint32_t wd = word_grammar(g);
    const uint32_t pr = g.record({BRSTK_FIELD(pair32, a), BRSTK_FIELD(pair32, b)});
    const uint32_t to_word =
        g.record({BRSTK_FIELD(tagged_word_ref, tag),
                  pointer(BRSTK_OFFSET(tagged_word_ref, p), wd, NULLABLE)});
    const uint32_t to_pair_b =
        g.record({BRSTK_FIELD(tagged_pair_at_b, tag),
                  pointer(BRSTK_OFFSET(tagged_pair_at_b, p), pr, NULLABLE).target(4, 4)});
    const uint32_t span = offsetof(tagged_word_ref, p) + ptr_size;  // a multiple of 8
    // Equal offsets let the one span describe both root records.
    static_assert(offsetof(tagged_word_ref, p) == offsetof(tagged_pair_at_b, p));

    std::vector<uint32_t> refs;
    // Covers null, the root, places inside the root, the 8 known bytes, the end of the input and
    // some positions past it.
    for (uint32_t ref = 0; ref <= 24; ++ref) refs.push_back(ref);
    // With these values sums such as ref - 1 + 4 wrap around in 32 bits, so a bounds check made
    // only on the sum would let them pass.
    for (uint32_t ref : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) refs.push_back(ref);
    constexpr uint32_t size = 16;

    for (uint32_t ref : refs) {
        SCOPED_TRACE(ref);
        std::vector<uint8_t> stream = stream_builder(order()).u32(0x7A7A7A7A).u32(ref).bytes();
        // The eight bytes are all different, so a decoded value shows exactly which position it
        // was read from.
        for (uint8_t b = 0x10; b < 0x18; ++b) stream.push_back(b);
        ASSERT_EQ(stream.size(), size);

        // A word at stream position ref - 1.
        outcome want{SUCCESS, span};
        // References 2 to 13 leave room for a word and succeed, even where it overlaps the root's
        // bytes. 14 to 16 start inside the input but end past it, and from 17 on the start itself
        // is outside. The start is compared first, because for 0xFFFFFFFF the sum ref - 1 + 4
        // wraps to 2.
        if (ref == 1) {
            want = {INVALID_TYPE, span};  // position 0 is the root itself
        } else if (ref != 0 && ref - 1 >= size) {
            want = {INVALID_POINTER, span};
        } else if (ref != 0 && ref - 1 + 4 > size) {
            want = {INPUT_BUFFER_OVERFLOW, span};
        } else if (ref != 0) {
            want = {SUCCESS, span + 4};
        }
        aligned_buffer native(64);
        EXPECT_EQ(of(decode_into(g, to_word, stream, native)), want) << "word";
        if (want.error == SUCCESS) {
            tagged_word_ref back;
            std::memcpy(&back, native.data(), sizeof back);
            if (ref == 0) {
                EXPECT_EQ(back.p, nullptr);
            } else {
                // The target follows the root directly, because the span is already a multiple of
                // 8, whatever the position in the stream was.
                EXPECT_EQ(reinterpret_cast<uint8_t *>(back.p), native.data() + span);
                EXPECT_EQ(back.p->v, read_u32(order(), stream.data() + ref - 1));
            }
        }

        // A pair whose b is at stream position ref - 1, so the pair starts 4
        // bytes before; it is placed at span + 4, b aligned.
        const uint32_t placed = span + 4;
        // References 2 to 4 would start the pair before the input. 5 to 13 hold a whole pair, 14
        // to 20 start inside the input but end past it, and from 21 on the start is outside. The
        // test of ref - 1 against 4 comes first because ref - 5 wraps for the smallest values.
        if (ref == 0) {
            want = {SUCCESS, span};
        } else if (ref == 1) {
            // The root's own reference, seen 4 bytes into a pair: such a
            // pair would start before the block.
            want = {INVALID_POINTER, span};
        } else if (ref - 1 < 4 || ref - 5 >= size) {
            want = {INVALID_POINTER, placed};
        } else if (ref - 5 + 8 > size) {
            // For 14 to 17 the field a still fits into the input and b does not, so 4 more bytes
            // are counted. For 18 to 20 not even a fits.
            want = {INPUT_BUFFER_OVERFLOW, ref - 5 + 4 <= size ? placed + 4 : placed};
        } else {
            want = {SUCCESS, placed + 8};
        }
        EXPECT_EQ(of(decode_into(g, to_pair_b, stream, native)), want) << "pair";
        if (want.error == SUCCESS && ref != 0) {
            tagged_pair_at_b back;
            std::memcpy(&back, native.data(), sizeof back);
            const auto *b = reinterpret_cast<const uint32_t *>(back.p);
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(b), native.data() + placed + 4);
            EXPECT_EQ(b[0], read_u32(order(), stream.data() + ref - 1));   // b
            EXPECT_EQ(b[-1], read_u32(order(), stream.data() + ref - 5));  // a
        }
    }
}

// ---------------------------------------------------------------------------
// Grammar errors
// ---------------------------------------------------------------------------

struct odd_slot {
    uint32_t tag;
    // Raw bytes with room for either pointer width. They start at offset 4 for both, so the
    // expected sizes do not depend on the platform.
    uint8_t slot[8];
    uint16_t tail;
};

TEST_P(Pointers, MisSizedAndDanglingPointerEntries) {
    grammar g;
    const uint32_t wd = word_grammar(g);
    // The pointer width this build does not have.
    const uint32_t other = ptr_size == 8 ? 4 : 8;
    auto slot_record = [&](const entry &slot) {
        return g.record({BRSTK_FIELD(odd_slot, tag), slot, BRSTK_FIELD(odd_slot, tail)});
    };
    entry mis_sized = pointer(BRSTK_OFFSET(odd_slot, slot), wd).size(other);
    const uint32_t present = slot_record(mis_sized);
    // The same wrong width, but the entry exists only from version 2 on.
    const uint32_t absent = slot_record(entry(mis_sized).version(2));
    const uint32_t no_target = slot_record(pointer(BRSTK_OFFSET(odd_slot, slot), 0));
    const uint32_t past_end = slot_record(pointer(BRSTK_OFFSET(odd_slot, slot), 1000));

    odd_slot in{};
    in.tag = 1;
    in.tail = 2;
    const std::vector<uint8_t> stream = stream_builder(order()).u32(1).u32(0).u16(2).bytes();
    struct entry_case {
        const char *name;
        uint32_t root;
        error_code want;
    };
    for (const entry_case &c : {entry_case{"not the native pointer width", present, UNSUPPORTED},
                                entry_case{"no target record", no_target, UNKNOWN_ERROR},
                                entry_case{"target past the grammar", past_end, UNKNOWN_ERROR}}) {
        SCOPED_TRACE(c.name);
        // The slot and the reference are both zero, and the pointer is not NULLABLE, so looking at
        // the value first would give NULL_POINTER. The errors expected here show that the entry
        // itself is checked before the value.
        EXPECT_EQ(of(encode(order(), g, c.root, sizeof in, &in, 0, nullptr)), (outcome{c.want, 4}));
        aligned_buffer native(64);
        EXPECT_EQ(of(decode_into(g, c.root, stream, native)), (outcome{c.want, 4}));
    }

    // Absent at the data version, a slot of any width is skipped when
    // encoding and becomes a null when decoding.
    const roundtrip_result r = roundtrip(order(), g, absent, in, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u32(1).u16(2).bytes());
    const odd_slot back = r.copy_as<odd_slot>();
    // Only as many bytes as the entry's own size are expected to be cleared.
    for (uint32_t i = 0; i < other; ++i) EXPECT_EQ(back.slot[i], 0) << i;
    EXPECT_EQ(back.tail, 2);
}

// ---------------------------------------------------------------------------
// Many references
// ---------------------------------------------------------------------------

// Targets are converted one after the other, not nested: a long chain
// costs no stack.
TEST_P(Pointers, LongChainOfTargets) {
    grammar g;
    const uint32_t root = node_grammar(g, NULLABLE);
    constexpr uint32_t n = 100000;
    std::vector<node> chain(n);
    // The nodes must not move once they are linked; the vector has its full size from the start
    // and is not resized afterwards.
    for (uint32_t i = 0; i < n; ++i) chain[i] = {i, i + 1 < n ? &chain[i + 1] : nullptr};
    const roundtrip_result r = roundtrip(order(), g, root, chain[0]);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.stream.size(), 8 * n);
    // Mismatches are counted and checked once, so a broken chain gives one failure rather than a
    // hundred thousand.
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i) {
        wrong += read_u32(order(), r.stream.data() + 8 * i) != i;
        // Each node is met while the one before it is converted, so node i lies at 8 * i. Node 0
        // refers to node 1 as 8 + 1 = 9, and the last node holds 0.
        wrong += read_u32(order(), r.stream.data() + 8 * i + 4) != (i + 1 < n ? 8 * (i + 1) + 1 : 0);
    }
    EXPECT_EQ(wrong, 0u);
    const node first = r.copy_as<node>();
    uint32_t visited = 0;
    // The bound on visited ends the walk even if the decoded chain were to loop, and the count
    // would then differ from n.
    for (const node *p = &first; p != nullptr && visited <= n; p = p->next) wrong += p->v != visited++;
    EXPECT_EQ(visited, n);
    EXPECT_EQ(wrong, 0u);
}

struct many_refs {
    uint32_t n;
    leaf **refs;
};

TEST_P(Pointers, AMillionReferencesToOneTarget) {
    grammar g;
    const uint32_t lf = leaf_grammar(g);
    // The elements of this array are pointers themselves, so the target holds further references:
    // 4 bytes each in the stream and one pointer slot each natively.
    const uint32_t array = g.record({pointer(0, lf, ARRAY)});
    const uint32_t root = g.record({BRSTK_FIELD(many_refs, n).with(ELEMENT_COUNT),
                                    pointer(BRSTK_OFFSET(many_refs, refs), array)});
    constexpr uint32_t n = 1000000;
    leaf target{0x0D0E0A0D, 0x0B0E};
    std::vector<leaf *> refs(n, &target);
    const many_refs in{n, refs.data()};

    // root [n refs] 0..7, the array of n references from 8, then the leaf.
    const uint32_t leaf_ref = 8 + 4 * n + 1;
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.stream.size(), 8 + 4 * n + leaf_span);
    EXPECT_EQ(read_u32(order(), r.stream.data() + 4), 9u);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i)
        wrong += read_u32(order(), r.stream.data() + 8 + 4 * i) != leaf_ref;
    EXPECT_EQ(wrong, 0u);

    const uint32_t array_at = align8(offsetof(many_refs, refs) + ptr_size);
    // With 8-byte pointers the array runs from 16 to 8000016, already a multiple of 8, so the leaf
    // starts there without padding.
    const uint32_t leaf_at = align8(array_at + n * ptr_size);
    EXPECT_EQ(r.native.size(), leaf_at + leaf_span);
    const many_refs back = r.copy_as<many_refs>();
    EXPECT_EQ(at(r, back.refs), array_at);
    for (uint32_t i = 0; i < n; ++i) wrong += at(r, back.refs[i]) != static_cast<ptrdiff_t>(leaf_at);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(back.refs[n - 1]->w, target.w);
}

// Runs every test of the fixture for each byte order in both_orders, with order_name supplying the
// suffix of the test names.
INSTANTIATE_TEST_SUITE_P(ByteOrder, Pointers, ::testing::ValuesIn(both_orders), order_name);

}  // namespace

// ---------------------------------------------------------------------------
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
// ---------------------------------------------------------------------------

namespace interior_pointer_overlay {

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

TEST(SharedTargets, DecodedBlockEncodesAloneWhereverItLies) {
    const grammar og = overlay_grammar();
    bool refused = false;
    const std::vector<uint8_t> first = decode_and_encode(og, 0, &refused);
    if (refused) return;  // refusing the overlay is a fix
    const std::vector<uint8_t> second = decode_and_encode(og, 3, &refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(first, second) << "re-encoding a decoded block wrote bytes of a native address";
}

}  // namespace

}  // namespace interior_pointer_overlay

// ---------------------------------------------------------------------------
// Found by the round-trip fuzz target: the decoder accepts a stream whose
// block the encoder then refuses with INVALID_TYPE.  In the stream below
// three references carry the same value 115: `mid` (encoded_target_offset
// 4, so it designates the weight of the node at stream position 110), a
// STRING (`label` of that node) and a `uint32_t *` (`at_weight` of another
// node).  The decoder compares each with the first of them only, `mid`,
// whose target offset differs, so the type check is skipped and the string
// and the word pointer both receive the address of the node's weight.
// Encoding the block meets a STRING and a POINTER with target offset 0 at
// one address, which it refuses: a block the decoder returns must encode.
// ---------------------------------------------------------------------------

namespace shared_reference_types {

namespace {

using namespace brstk_test;

// 210 bytes, little-endian, zero but for these.  Root node at 0 (n 3, vals
// 99, mid 115, label 158); node at 110 (next 111, other 170, label 115);
// node at 169 (at_weight 115, label 158); the empty string at 157.
std::vector<uint8_t> stream() {
    return node_graph::sparse_stream({{24, 3},
                                      {25, 99},
                                      {29, 115},
                                      {37, 158},
                                      {118, 111},
                                      {122, 170},
                                      {147, 115},
                                      {189, 115},
                                      {206, 158}});
}

TEST(SharedTargets, DecodedSharedReferencesOfTwoTypesEncodeAgain) {
    const grammar g = node_graph::grammar(ANY_TARGET);
    const decoded_block d = decode_block(byte_order::little, g, node_graph::root, stream());
    if (!d.ok()) return;  // refusing the stream is a fix

    const size_result e =
        encode(byte_order::little, g, node_graph::root, d.size(), d.native.data(), 0, nullptr);
    EXPECT_EQ(e.error, SUCCESS) << "the decoded block does not encode: "
                                << brstk_get_error(e.error);
}

}  // namespace

}  // namespace shared_reference_types

// ---------------------------------------------------------------------------
// Found by the round-trip fuzz target: a pointer to a counted array whose
// stream reference equals that of an earlier pointer with another target
// offset shares the earlier pointer's target without any check.  Below, `p`
// designates the second word of an 8-byte record (encoded_target_offset 4)
// and `v`, a pointer to an array of n = 50 u32s, carries the same reference:
// the decoder hands out a block of 36 bytes (20 on a 32-bit host) in which
// v[0..50) runs some 200 bytes past its end.  A decoded block is meant to be self-contained (a
// pointer that lands in another record's bytes must find room there for its own target); the same
// sharing also let the fuzz target build blocks that the encoder refuses with UNKNOWN_ERROR (partly
// overlapping extents).
// ---------------------------------------------------------------------------

namespace shared_counted_array {

namespace {

using namespace brstk_test;

struct pair_of_words {
    uint32_t a;
    uint32_t b;
};
struct counted_root {
    uint8_t n;
    uint32_t *p;  // designates pair_of_words::b
    uint32_t *v;  // n elements
};

TEST(SharedTargets, SharedReferenceToACountedArrayStaysInsideTheBlock) {
    grammar g;
    g.record({field(0, 4, ARRAY)});                                        // 1: array of u32
    g.record({BRSTK_FIELD(pair_of_words, a), BRSTK_FIELD(pair_of_words, b)});  // 2
    g.record({
        BRSTK_FIELD(counted_root, n).with(ELEMENT_COUNT),  // 4: counted_root, the root
        pointer(BRSTK_OFFSET(counted_root, p), 2).target(BRSTK_OFFSET(pair_of_words, b), 4),
        pointer(BRSTK_OFFSET(counted_root, v), 1),
    });

    // n = 50, p = v = 14 (the second word of the record at stream position 9).
    const uint8_t stream[] = {50, 14, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    const decoded_block d = decode_block(byte_order::little, g, 4, stream, sizeof stream);
    if (!d.ok()) return;  // refusing the stream is a fix

    const uint8_t *base = d.native.data();
    const auto *root = reinterpret_cast<const counted_root *>(base);
    ASSERT_EQ(root->n, 50);
    const auto *first = reinterpret_cast<const uint8_t *>(root->v);
    const auto *end = reinterpret_cast<const uint8_t *>(root->v + root->n);
    ASSERT_GE(first, base);
    EXPECT_LE(end, base + d.size()) << "v[0.." << unsigned{root->n} << ") ends " << (end - base)
                                    << " bytes into a " << d.size() << "-byte block";
}

}  // namespace

}  // namespace shared_counted_array

// ---------------------------------------------------------------------------
// Found by the decode fuzz target (its self-containment check), after the
// shared counted array with another target offset was closed: two pointers
// to one counted array with the same reference and the same target offset,
// but different element counts.  The first (n = 1) places a one-element
// array; the second (n = 200) shares it as a plain duplicate, and the block
// then holds a pointer whose 200 elements run far past its end.  The same
// sharing on the encoding side writes only the first pointer's elements.
// ---------------------------------------------------------------------------

namespace shared_array_count {

namespace {

using namespace brstk_test;

struct counted {
    uint8_t n;
    uint32_t *a;  // n elements
    counted *next;
};

TEST(SharedTargets, SharedCountedArrayHasRoomForEveryCount) {
    grammar g;
    g.record({field(0, 4, ARRAY)});  // 1: array of u32
    g.record({
        BRSTK_FIELD(counted, n).with(ELEMENT_COUNT),  // 2: counted, the root
        pointer(BRSTK_OFFSET(counted, a), 1),
        pointer(BRSTK_OFFSET(counted, next), 2, NULLABLE),
    });

    // Root {n 1, a -> 19, next -> 10}; the record at 9 {n 200, a -> 19,
    // next null}; the one-element array at 18.
    const uint8_t stream[] = {1, 19, 0, 0, 0, 10, 0, 0, 0, 200, 19,
                              0, 0,  0, 0, 0, 0,  0, 7, 0, 0,   0};
    const decoded_block d = decode_block(byte_order::little, g, 2, stream, sizeof stream);
    if (!d.ok()) return;  // refusing the stream is a fix

    const uint8_t *base = d.native.data();
    const auto *root = reinterpret_cast<const counted *>(base);
    ASSERT_NE(root->next, nullptr);
    const counted *second = root->next;
    ASSERT_EQ(second->n, 200);
    const auto *end = reinterpret_cast<const uint8_t *>(second->a + second->n);
    EXPECT_LE(end, base + d.size()) << "a[0..200) ends " << (end - base) << " bytes into a "
                                    << d.size() << "-byte block";
}

}  // namespace

}  // namespace shared_array_count

// ---------------------------------------------------------------------------
// Absent pointer and string slots: any size is skipped when encoding; when
// decoding a null is written, which needs a size the codec can store.
// ---------------------------------------------------------------------------

namespace absent_slots {
namespace {

using namespace brstk_test;

struct absent_slot_case {
    const char *name;
    uint32_t size;
    error_code decoded;
};

void PrintTo(const absent_slot_case &c, std::ostream *os) { *os << c.name; }

class AbsentSlots : public ::testing::TestWithParam<absent_slot_case> {};

TEST_P(AbsentSlots, AreSkippedOrWrittenAsNull) {
    const absent_slot_case &c = GetParam();
    for (uint32_t kind : {uint32_t{POINTER}, uint32_t{STRING}}) {
        SCOPED_TRACE(kind == POINTER ? "pointer" : "string");
        grammar g;
        const uint32_t target = g.record({field(0, 1)});
        entry slot = field(1, c.size, kind).version(2);
        if (kind == POINTER) slot.sub(target);
        const uint32_t root = g.record({field(0, 1), slot, field(1 + c.size, 1)});
        std::vector<uint8_t> native(1 + c.size + 1, 0xAB);
        native[0] = 1;
        native.back() = 2;
        std::vector<uint8_t> out(64, 0xEE);
        for (byte_order o : both_orders) {
            const auto n = static_cast<uint32_t>(native.size());
            const size_result e = encode(o, g, root, n, native.data(), 64, out.data(), 1);
            EXPECT_EQ(e.error, SUCCESS);
            EXPECT_EQ(e.size, 2u);
            const uint8_t stream[2] = {1, 2};
            aligned_buffer back(64, 0xEE);
            const size_result d = decode(o, g, root, 2, stream, 64, back.data(), 1);
            EXPECT_EQ(d.error, c.decoded) << brstk_get_error(d.error);
            if (c.decoded == SUCCESS) {
                EXPECT_EQ(d.size, n);
                for (uint32_t i = 1; i <= c.size; ++i) EXPECT_EQ(back[i], 0u) << i;
                EXPECT_EQ(back[n - 1], 2u);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , AbsentSlots,
    ::testing::Values(absent_slot_case{"One", 1, SUCCESS}, absent_slot_case{"Two", 2, SUCCESS},
                      absent_slot_case{"Four", 4, SUCCESS}, absent_slot_case{"Eight", 8, SUCCESS},
                      absent_slot_case{"Three", 3, UNKNOWN_ERROR},
                      absent_slot_case{"Sixteen", 16, UNKNOWN_ERROR}),
    [](const ::testing::TestParamInfo<absent_slot_case> &info) { return info.param.name; });

}  // namespace
}  // namespace absent_slots
