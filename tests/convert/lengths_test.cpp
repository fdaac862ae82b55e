// SPDX-License-Identifier: MIT
// Length fields in the binary engine: a SUB_LENGTH bounding the next nested
// record or REPEATED run, a TOTAL_LENGTH covering its whole record, and the
// rewriting of either on the output side when the native and encoded forms
// of the covered bytes differ (native gaps, strides).  Also the fixed
// character fields that must hold a zero byte, the runs the engine
// refuses, and record arrays that are ARRAY and REPEATED at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "brastelwick.h"
#include "convert/item_record.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

constexpr uint8_t fill = default_fill;

class Lengths : public ::testing::TestWithParam<byte_order> {
protected:
    byte_order order() const { return GetParam(); }

    // Encode of a native record, real and dry, must both give `want`.
    template <class T>
    void expect_encode(const grammar &g, uint32_t root, const T &in, outcome want,
                       uint32_t version = 0) {
        // The 64 extra bytes keep the buffer larger than these encodings need, so an expected
        // error comes from the length rules and not from lack of room. The input size is
        // sizeof(T), trailing padding included.
        std::vector<uint8_t> out(sizeof(T) + 64, fill);
        EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, static_cast<uint32_t>(out.size()),
                            out.data(), version)),
                  want)
            << "encode";
        // With capacity 0 and a null output the walk must still reach the same code and size, also
        // when it fails midway.
        EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr, version)), want)
            << "dry-run encode";
    }
    // Decode of a stream, real and dry, must both give `want`.
    void expect_decode(const grammar &g, uint32_t root, const std::vector<uint8_t> &stream,
                       outcome want, uint32_t capacity = 256, uint32_t version = 0) {
        // The default capacity of 256 is well above the native structs used here, so an
        // OUTPUT_BUFFER_OVERFLOW expected in the tests below means that a run went past its
        // declared count, not past this buffer.
        aligned_buffer native(capacity);
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()),
                            stream.data(), capacity, native.data(), version)),
                  want)
            << "decode";
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()),
                            stream.data(), 0, nullptr, version)),
                  want)
            << "dry-run decode";
    }
};

// Native span 8 (three bytes of gap after a), encoded 5.
struct gapped {
    uint8_t a;
    uint32_t b;
};

// Adds the record to the caller's grammar and returns its index, which a nested entry takes as its
// target.
uint32_t gapped_grammar(grammar &g) {
    return g.record({BRSTK_FIELD(gapped, a), BRSTK_FIELD(gapped, b)});
}

// ---------------------------------------------------------------------------
// SUB_LENGTH before a nested record
// ---------------------------------------------------------------------------

struct with_len {
    // With the usual alignments len is at 0, r at 4 and after at 12. The two bytes between len and
    // r are outside the budget, which starts at the first byte of r.
    uint16_t len;
    gapped r;
    uint16_t after;
};

// Each side counts in its own layout: the native 8 is 1 + 3 of gap + 4 and must become 5 in the
// stream, and decoding must turn that 5 back into 8.
TEST_P(Lengths, SubLengthOfANestedRecordIsRewrittenForEachSide) {
    grammar g;
    const uint32_t gr = gapped_grammar(g);
    const uint32_t root = g.record({BRSTK_FIELD(with_len, len).with(SUB_LENGTH),
                                    nested(BRSTK_OFFSET(with_len, r), sizeof(gapped), gr),
                                    BRSTK_FIELD(with_len, after)});
    const with_len in{8, {0x11, 0x22334455}, 0x6677};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u16(5).u8(0x11).u32(0x22334455).u16(0x6677)
                            .bytes());
    const with_len back = r.copy_as<with_len>();
    EXPECT_EQ(back.len, 8);
    EXPECT_EQ(back.r.b, 0x22334455u);
    EXPECT_EQ(back.after, 0x6677);

    // Natively the budget covers a, its gap and b.
    struct len_case {
        uint16_t len;
        outcome want;
    };
    // A budget has to be used up exactly. With 7, a leaves 6 for the gap and b, which need 7. With
    // 3 the gap alone does not fit. With 9 the record ends with one byte unspent. The sizes count
    // encoded bytes: 2 + 1 = 3 when b is not reached, 2 + 5 = 7 when the record is complete.
    for (const len_case &c : {len_case{7, {SUB_LENGTH_OVERFLOW, 3}},
                              len_case{3, {SUB_LENGTH_OVERFLOW, 3}},
                              len_case{9, {SUB_LENGTH_OVERFLOW, 7}}}) {
        SCOPED_TRACE(c.len);
        with_len bad = in;
        bad.len = c.len;
        expect_encode(g, root, bad, c.want);
    }
    // In the stream it covers a and b only; the native side has reached
    // len, gap, a, gap when b does not fit.
    for (const len_case &c : {len_case{4, {SUB_LENGTH_OVERFLOW, 8}},
                              len_case{6, {SUB_LENGTH_OVERFLOW, 12}}}) {
        // With 4, a leaves 3 for the four bytes of b. With 6 the record is complete at native 4 +
        // 8 = 12 and one byte is left over.
        SCOPED_TRACE(c.len);
        expect_decode(g, root,
                      stream_builder(order()).u16(c.len).u8(1).u32(2).u16(3).bytes(), c.want);
    }
}

struct two_parts {
    uint16_t len1;
    gapped r1;
    uint16_t len2;
    gapped r2;
};

TEST_P(Lengths, ZeroSubLengthMakesTheRecordAbsent) {
    grammar g;
    const uint32_t gr = gapped_grammar(g);
    const uint32_t root = g.record({BRSTK_FIELD(two_parts, len1).with(SUB_LENGTH),
                                    nested(BRSTK_OFFSET(two_parts, r1), sizeof(gapped), gr),
                                    BRSTK_FIELD(two_parts, len2).with(SUB_LENGTH),
                                    nested(BRSTK_OFFSET(two_parts, r2), sizeof(gapped), gr)});
    // r1 holds nonzero values on purpose: with len1 zero, neither of them may appear in the
    // stream.
    const two_parts in{0, {1, 2}, 8, {3, 4}};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u16(0).u16(5).u8(3).u32(4).bytes());
    const two_parts back = r.copy_as<two_parts>();
    EXPECT_EQ(back.len1, 0);
    // On decode an absent record has its native space stepped over and left as it was, not
    // cleared, and len2 still lands at its own offset.
    EXPECT_TRUE(all_fill(&back.r1, sizeof back.r1));
    EXPECT_EQ(back.len2, 8);
    EXPECT_EQ(back.r2.a, 3);
    EXPECT_EQ(back.r2.b, 4u);

    // A second sub-length while the first still waits for its record.
    grammar twice;
    const uint32_t tr = gapped_grammar(twice);
    // In this input len1 is 0, yet it counts as announced until its record is reached, so len2 is
    // refused right after the two bytes of len1.
    const uint32_t bad = twice.record({BRSTK_FIELD(two_parts, len1).with(SUB_LENGTH),
                                       BRSTK_FIELD(two_parts, len2).with(SUB_LENGTH),
                                       nested(BRSTK_OFFSET(two_parts, r2), sizeof(gapped), tr)});
    expect_encode(twice, bad, in, {REDEFINE, 2});
}

// ---------------------------------------------------------------------------
// SUB_LENGTH before a REPEATED run
// ---------------------------------------------------------------------------

struct scalar_reps {
    uint8_t len;
    uint16_t v[4];
    uint8_t after;
};

TEST_P(Lengths, RepeatedScalarsRunUntilTheSubLengthIsUsedUp) {
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(scalar_reps, len).with(SUB_LENGTH),
                  field(BRSTK_OFFSET(scalar_reps, v), 2, REPEATED).count(4),
                  BRSTK_FIELD(scalar_reps, after)});
    // Elements are two bytes on both sides, so the length is the same in both forms: 6 gives three
    // elements and 8 gives four. A length of 0 is a valid run with no element.
    for (uint8_t len : {0, 6, 8}) {
        SCOPED_TRACE(static_cast<int>(len));
        const scalar_reps in{len, {0x0102, 0x0304, 0x0506, 0x0708}, 0x99};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        stream_builder want(order());
        want.u8(len);
        for (int i = 0; i < len / 2; ++i) want.u16(in.v[i]);
        want.u8(0x99);
        EXPECT_EQ(r.stream, want.bytes());
        const scalar_reps back = r.copy_as<scalar_reps>();
        // Elements past the end of the run keep the fill pattern. Natively, after stays at its
        // fixed offset whatever the length, although in the stream it directly follows the last
        // element.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back.v[i], i < len / 2 ? in.v[i] : 0xA5A5) << i;
        EXPECT_EQ(back.after, 0x99);
    }

    // Ending inside the third element, and asking for a fifth of four.
    expect_encode(g, root, scalar_reps{5, {1, 2, 3, 4}, 0}, {SUB_LENGTH_OVERFLOW, 5});
    // The declared count of 4 is the limit here. A fifth element would lie at 10..11, still inside
    // the 12-byte struct, but it is refused after 1 + 4 * 2 = 9 encoded bytes.
    expect_encode(g, root, scalar_reps{10, {1, 2, 3, 4}, 0}, {INPUT_BUFFER_OVERFLOW, 9});
    stream_builder five(order());
    // One stream serves both cases. Its length is a single byte at the front, the same in either
    // order, and is overwritten before each decode.
    five.u8(0).u16(1).u16(2).u16(3).u16(4).u16(5).u8(6);
    std::vector<uint8_t> stream = five.bytes();
    stream[0] = 5;
    // The native side has reached len, one byte of gap and two elements, 1 + 1 + 4 = 6; the fifth
    // byte of the budget cannot hold a third element.
    expect_decode(g, root, stream, {SUB_LENGTH_OVERFLOW, 6});
    stream[0] = 10;
    // Four elements are in place at 2 + 8 = 10 when the fifth is refused.
    expect_decode(g, root, stream, {OUTPUT_BUFFER_OVERFLOW, 10});
}

// Native 8 bytes (3 of them trailing padding), encoded 5.
using convert_test::item;
using convert_test::item_grammar;

struct item_reps {
    uint8_t len;
    item r[3];
};

TEST_P(Lengths, RepeatedRecordsRewriteTheSubLength) {
    grammar g;
    const uint32_t it = item_grammar(g);
    const uint32_t root =
        g.record({BRSTK_FIELD(item_reps, len).with(SUB_LENGTH),
                  nested(BRSTK_OFFSET(item_reps, r), sizeof(item), it, REPEATED).count(3)});
    for (uint8_t m : {0, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(m));
        item_reps in{};
        // For m = 2 the native length is 16 and the encoded one is 10. The padding after b counts
        // natively, after the last element as well.
        in.len = static_cast<uint8_t>(8 * m);  // each element's stride
        for (int i = 0; i < 3; ++i) in.r[i] = {0xA0B0C0D0u + i, uint8_t(0x10 + i)};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        stream_builder want(order());
        want.u8(5 * m);
        for (int i = 0; i < m; ++i) want.u32(in.r[i].a).u8(in.r[i].b);
        EXPECT_EQ(r.stream, want.bytes());
        const item_reps back = r.copy_as<item_reps>();
        EXPECT_EQ(back.len, 8 * m);
        for (int i = 0; i < m; ++i) {
            EXPECT_EQ(back.r[i].a, in.r[i].a);
            EXPECT_EQ(back.r[i].b, in.r[i].b);
        }
    }

    item_reps bad{};
    bad.len = 13;  // the second element needs 8, 5 are left
    // A record element is converted whole and then charged its full stride. The second element has
    // therefore written its 5 bytes when the budget is found short, and the size is 1 + 5 + 5 =
    // 11.
    expect_encode(g, root, bad, {SUB_LENGTH_OVERFLOW, 11});
    bad.len = 20;
    // Two strides take 16 and leave 4, half of a third. That element is written as well before the
    // failure, so the size is 1 + 3 * 5 = 16.
    expect_encode(g, root, bad, {SUB_LENGTH_OVERFLOW, 16});
    bad.len = 32;  // a fourth element of three
    // The size is 16 again but the reason differs: three elements leave 8 of the 32, enough for
    // one more stride, and the count of 3 allows no further element.
    expect_encode(g, root, bad, {INPUT_BUFFER_OVERFLOW, 16});
    // Encoded, the second element needs 5 with 2 left; natively both are
    // in place with their strides.
    expect_decode(g, root, stream_builder(order()).u8(7).u32(1).u8(2).u32(3).u8(4).bytes(),
                  {SUB_LENGTH_OVERFLOW, 20});
}

// Native pointers are wider than their 4-byte references on 64-bit hosts,
// and their targets are outside the run: the run's length counts only the
// elements, on each side in its own width.
struct leaf {
    uint32_t v;
    uint16_t w;
};
struct ref_item {
    uint32_t v;
    leaf *p;
};
struct ref_items {
    uint16_t len;
    ref_item r[2];
};

TEST_P(Lengths, RepeatedRecordsWithPointersRewriteTheSubLength) {
    grammar g;
    const uint32_t lf = g.record({BRSTK_FIELD(leaf, v), BRSTK_FIELD(leaf, w)});
    const uint32_t ri = g.record({BRSTK_FIELD(ref_item, v), pointer(BRSTK_OFFSET(ref_item, p), lf)});
    const uint32_t root =
        g.record({BRSTK_FIELD(ref_items, len).with(SUB_LENGTH),
                  nested(BRSTK_OFFSET(ref_items, r), sizeof(ref_item), ri, REPEATED).count(2)});
    leaf first{0x11111111, 0x2222};
    leaf second{0x33333333, 0x4444};
    // On a 64-bit host ref_item is 16 bytes with its gap, so len is 32 natively and 2 * (4 + 4) =
    // 16 in the stream.
    const ref_items in{2 * sizeof(ref_item), {{1, &first}, {2, &second}}};
    // The leaves follow the record in the order of their pointers and are not charged to len. A
    // reference holds the leaf's position plus one, so 18 and 24 appear as 19 and 25.
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    // len and two elements of 8 bytes, then the two leaves at 18 and 24.
    EXPECT_EQ(r.stream, stream_builder(order()).u16(16).u32(1).u32(19).u32(2).u32(25)
                            .u32(first.v).u16(first.w).u32(second.v).u16(second.w).bytes());
    const ref_items back = r.copy_as<ref_items>();
    EXPECT_EQ(back.len, 2 * sizeof(ref_item));
    EXPECT_EQ(back.r[1].p->w, second.w);
}

// ---------------------------------------------------------------------------
// TOTAL_LENGTH
// ---------------------------------------------------------------------------

struct framed {
    uint32_t total;
    uint16_t k;
    item r[3];
};

// No SUB_LENGTH precedes this run, so it goes on until the total of the enclosing record is spent.
// The total counts from the record's first byte and includes its own four bytes.
TEST_P(Lengths, TotalLengthUsedUpByARepeatedRunIsRewritten) {
    grammar g;
    const uint32_t it = item_grammar(g);
    const uint32_t root =
        g.record({BRSTK_FIELD(framed, total).with(TOTAL_LENGTH), BRSTK_FIELD(framed, k),
                  nested(BRSTK_OFFSET(framed, r), sizeof(item), it, REPEATED).count(3)});
    // Native: 8 + 8 per element (k's gap and the strides included);
    // encoded: 6 + 5 per element.
    for (uint32_t m : {0u, 2u, 3u}) {
        SCOPED_TRACE(m);
        framed in{};
        // For m = 0 the total is 8 and not 6, because the gap in front of the run is counted even
        // when no element follows.
        in.total = 8 + 8 * m;
        in.k = 0x4321;
        for (uint32_t i = 0; i < 3; ++i) in.r[i] = {0x01010101u * (i + 1), uint8_t(i + 1)};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        stream_builder want(order());
        want.u32(6 + 5 * m).u16(in.k);
        for (uint32_t i = 0; i < m; ++i) want.u32(in.r[i].a).u8(in.r[i].b);
        EXPECT_EQ(r.stream, want.bytes());
        const framed back = r.copy_as<framed>();
        EXPECT_EQ(back.total, 8 + 8 * m);
        EXPECT_EQ(back.k, in.k);
        for (uint32_t i = 0; i < m; ++i) EXPECT_EQ(back.r[i].a, in.r[i].a) << i;
    }

    framed bad{};
    // The second element ends at native 24. Both elements are already encoded when the total is
    // found too short, so the size is 6 + 2 * 5 = 16.
    bad.total = 20;  // ends inside the second element
    expect_encode(g, root, bad, {TOTAL_LENGTH_OVERFLOW, 16});
    // total and k use 6 bytes, and the gap up to offset 8 needs two where one is left. Nothing of
    // the run is written.
    bad.total = 7;  // ends inside the gap before the run
    expect_encode(g, root, bad, {TOTAL_LENGTH_OVERFLOW, 6});
    // Three elements end at native 32 and leave 8, a full stride, but the count stops the run at 6
    // + 15 = 21 encoded bytes.
    bad.total = 40;  // room for a fourth element of three
    expect_encode(g, root, bad, {INPUT_BUFFER_OVERFLOW, 21});
    // In the stream 13 leaves 7 after total and k: one element of 5 and two bytes of the next.
    // Natively both elements are in place, 8 + 2 * 8 = 24.
    expect_decode(g, root, stream_builder(order()).u32(13).u16(0).u32(1).u8(2).u32(3).u8(4)
                               .bytes(),
                  {TOTAL_LENGTH_OVERFLOW, 24});
    // Three elements need 6 + 15 = 21, so 22 leaves one byte over. The run tries a fourth element
    // for it, which the count of 3 refuses at native 8 + 24 = 32.
    expect_decode(g, root, stream_builder(order()).u32(22).u16(0).u32(1).u8(2).u32(3).u8(4)
                               .u32(5).u8(6).u8(7).bytes(),
                  {OUTPUT_BUFFER_OVERFLOW, 32});
}

struct mid_total {
    uint8_t a;
    uint32_t total;
    uint16_t c;
};

// The total is not the first field, so a and its gap have already gone by when it is read and must
// be charged to it afterwards: 1 + 3 + 4 + 2 natively, 1 + 4 + 2 in the stream.
TEST_P(Lengths, TotalLengthCoversTheRecordFromItsFirstByte) {
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(mid_total, a),
                                    BRSTK_FIELD(mid_total, total).with(TOTAL_LENGTH),
                                    BRSTK_FIELD(mid_total, c)});
    // Native span 10 (a, its gap, total, c), encoded 7.
    const mid_total in{0x5A, 10, 0xC0C1};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u8(0x5A).u32(7).u16(0xC0C1).bytes());
    EXPECT_EQ(r.copy_as<mid_total>().total, 10u);

    struct total_case {
        uint32_t total;
        outcome want;
    };
    // With 9, eight bytes are used once total has been read, and c needs two where one is left.
    // With 11 one byte remains at the end. A total of 3 is already exceeded when it is read, yet c
    // is still written and the error comes at the end of the record, with size 7.
    for (const total_case &c : {total_case{9, {TOTAL_LENGTH_OVERFLOW, 5}},
                                total_case{11, {TOTAL_LENGTH_OVERFLOW, 7}},
                                total_case{3, {TOTAL_LENGTH_OVERFLOW, 7}}}) {
        SCOPED_TRACE(c.total);
        expect_encode(g, root, mid_total{1, c.total, 2}, c.want);
    }
    // a and total use 5 of the 6 encoded bytes, which leaves one for the two of c. Natively a, its
    // gap and total make 8.
    expect_decode(g, root, stream_builder(order()).u8(1).u32(6).u16(2).bytes(),
                  {TOTAL_LENGTH_OVERFLOW, 8});
}

struct total_run {
    uint32_t total;
    uint16_t v[4];
};
struct total_then_tail {
    uint32_t total;
    uint16_t v[2];
    uint16_t tail;
};

TEST_P(Lengths, RepeatedScalarsRunOnTheTotalLength) {
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(total_run, total).with(TOTAL_LENGTH),
                  field(BRSTK_OFFSET(total_run, v), 2, REPEATED).count(4)});
    // The total includes its own four bytes, so 4 means an empty run, 10 three elements and 12
    // four. The struct has no gaps, hence the same number on both sides.
    for (uint32_t total : {4u, 10u, 12u}) {
        SCOPED_TRACE(total);
        const total_run in{total, {0x1111, 0x2222, 0x3333, 0x4444}};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        stream_builder want(order());
        want.u32(total);
        for (uint32_t i = 0; i < (total - 4) / 2; ++i) want.u16(in.v[i]);
        EXPECT_EQ(r.stream, want.bytes());
    }
    // Of the 9 bytes 5 are left for the run: two elements and one odd byte that cannot hold a
    // third.
    expect_encode(g, root, total_run{9, {1, 2, 3, 4}}, {TOTAL_LENGTH_OVERFLOW, 8});
    // A total smaller than its own field fails with size 0, so not even the total counts as
    // written.
    expect_encode(g, root, total_run{3, {1, 2, 3, 4}}, {TOTAL_LENGTH_OVERFLOW, 0});
    // The 10 bytes left for the run ask for five elements, and the walk stops after the four that
    // are declared, at 4 + 8 = 12.
    expect_encode(g, root, total_run{14, {1, 2, 3, 4}}, {INPUT_BUFFER_OVERFLOW, 12});
    expect_decode(g, root, stream_builder(order()).u32(14).u16(1).u16(2).u16(3).u16(4).u16(5)
                               .bytes(),
                  {OUTPUT_BUFFER_OVERFLOW, 12});

    // A run that uses the total up must be the record's last entry.
    grammar tail;
    // After a run bounded by a SUB_LENGTH other fields may follow, as in scalar_reps. Here the run
    // spends the whole total, 4 + 2 * 2 = 8, and nothing is left to cover tail.
    const uint32_t tail_root =
        tail.record({BRSTK_FIELD(total_then_tail, total).with(TOTAL_LENGTH),
                     field(BRSTK_OFFSET(total_then_tail, v), 2, REPEATED).count(2),
                     BRSTK_FIELD(total_then_tail, tail)});
    expect_encode(tail, tail_root, total_then_tail{8, {1, 2}, 3}, {TOTAL_LENGTH_OVERFLOW, 8});
    expect_decode(tail, tail_root, stream_builder(order()).u32(8).u16(1).u16(2).u16(3).bytes(),
                  {TOTAL_LENGTH_OVERFLOW, 8});
}

// ---------------------------------------------------------------------------
// Length fields in bitfields
// ---------------------------------------------------------------------------

struct bits_len {
    uint32_t unit;  // kind:4, len:12 (SUB_LENGTH), flags:16
    gapped r;
};
struct bits_total {
    uint32_t unit;  // low:8, total:8 (TOTAL_LENGTH), high:16
    uint8_t a;
    uint32_t b;
};

TEST_P(Lengths, BitfieldLengthIsRewrittenInItsOwnBits) {
    grammar g;
    const uint32_t gr = gapped_grammar(g);
    // The length sits between two other bitfields of the same unit. It stays announced while the
    // third bitfield is converted and is taken by the nested record after it.
    const uint32_t sub = g.record({bitfield(0, 0, 4), bitfield(0, 4, 12, SUB_LENGTH),
                                   bitfield(0, 16, 16),
                                   nested(BRSTK_OFFSET(bits_len, r), sizeof(gapped), gr)});
    // The unit is 0xBEEF0089 natively and 0xBEEF0059 in the stream: bits 4..15 go from 8 to 5,
    // while the 9 below and the 0xBEEF above must not change.
    const bits_len in{0xBEEF0000u | (8u << 4) | 0x9u, {0x12, 0x3456789A}};
    roundtrip_result r = roundtrip(order(), g, sub, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(0xBEEF0000u | (5u << 4) | 0x9u).u8(0x12).u32(0x3456789A)
                  .bytes());
    EXPECT_EQ(r.copy_as<bits_len>().unit, in.unit);

    const uint32_t total =
        g.record({bitfield(0, 0, 8), bitfield(0, 8, 8, TOTAL_LENGTH), bitfield(0, 16, 16),
                  BRSTK_FIELD(bits_total, a), BRSTK_FIELD(bits_total, b)});
    // Natively the record spans 4 + 1 + 3 of gap + 4 = 12 bytes and in the stream 4 + 1 + 4 = 9,
    // so 0xCAFE0C77 becomes 0xCAFE0977.
    const bits_total t{0xCAFE0000u | (12u << 8) | 0x77u, 0x01, 0x02030405};
    r = roundtrip(order(), g, total, t);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream,
              stream_builder(order()).u32(0xCAFE0000u | (9u << 8) | 0x77u).u8(1).u32(0x02030405)
                  .bytes());
    EXPECT_EQ(r.copy_as<bits_total>().unit, t.unit);
}

// ---------------------------------------------------------------------------
// Fixed character fields
// ---------------------------------------------------------------------------

struct labels {
    char tag[8];
    char code[3];
};

TEST_P(Lengths, ZeroTerminatedFieldsNeedAZeroByte) {
    grammar g;
    const uint32_t root = g.record({field(BRSTK_OFFSET(labels, tag), 8, ZERO_TERMINATED),
                                    field(BRSTK_OFFSET(labels, code), 3, ZERO_TERMINATED)});
    // The first text leaves several zero bytes in the field. The second fills it completely, with
    // its terminator as the eighth and last byte.
    for (const char *tag : {"abc", "abcdefg"}) {
        SCOPED_TRACE(tag);
        labels in{};
        std::memcpy(in.tag, tag, std::strlen(tag) + 1);
        std::memcpy(in.code, "ok", 3);
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        // Eight characters are converted like a u64, three cross unchanged.
        std::vector<uint8_t> want(in.tag, in.tag + 8);
        // On a little-endian host the native bytes already are the little-endian stream, so only
        // the big-endian form needs the reversal.
        if (order() == byte_order::big) std::reverse(want.begin(), want.end());
        want.insert(want.end(), in.code, in.code + 3);
        EXPECT_EQ(r.stream, want);
        const labels back = r.copy_as<labels>();
        EXPECT_STREQ(back.tag, tag);
        EXPECT_STREQ(back.code, "ok");
    }

    labels full{};
    std::memcpy(full.tag, "abcdefgh", 8);
    // All eight bytes are characters. The check comes before the field is converted, so nothing of
    // it counts as written.
    expect_encode(g, root, full, {NO_ZERO_TERMINATOR, 0});
    labels bad_code{};
    std::memcpy(bad_code.code, "xyz", 3);
    // Here tag is all zeros and passes, so its 8 bytes are counted and the failure belongs to
    // code.
    expect_encode(g, root, bad_code, {NO_ZERO_TERMINATOR, 8});
    std::vector<uint8_t> stream(11, 'q');
    expect_decode(g, root, stream, {NO_ZERO_TERMINATOR, 0});
    // The zero need not be the last byte, so the reversal in the big-endian order makes no
    // difference. tag now passes, and code, still three letters, fails after 8 bytes.
    stream[3] = 0;  // any byte of the eight will do
    expect_decode(g, root, stream, {NO_ZERO_TERMINATOR, 8});

    grammar empty;
    // A field of no bytes cannot contain a zero byte, so it fails for its missing terminator and
    // is not reported as empty output.
    const uint32_t empty_root = empty.record({field(0, 0, ZERO_TERMINATED)});
    expect_encode(empty, empty_root, labels{}, {NO_ZERO_TERMINATOR, 0});
}

// ---------------------------------------------------------------------------
// What the engine refuses
// ---------------------------------------------------------------------------

struct wide_len {
    uint8_t len[16];
    gapped r;
};

TEST_P(Lengths, LengthFieldsWiderThanEightBytesAreRefused) {
    for (uint32_t role : {uint32_t{SUB_LENGTH}, uint32_t{TOTAL_LENGTH}}) {
        SCOPED_TRACE(role);
        grammar g;
        const uint32_t gr = gapped_grammar(g);
        const uint32_t root =
            g.record({field(BRSTK_OFFSET(wide_len, len), 16, role),
                      nested(BRSTK_OFFSET(wide_len, r), sizeof(gapped), gr)});
        wide_len in{};
        // Both values fit the layout, 8 for r alone and 16 + 8 = 24 for the whole record, so the
        // refusal is due to the width of the field and not to a wrong length.
        in.len[0] = role == SUB_LENGTH ? 8 : 24;
        expect_encode(g, root, in, {UNSUPPORTED, 0});
        // The stream holds the length field alone. That is enough, because the refusal comes
        // before r is reached.
        expect_decode(g, root, std::vector<uint8_t>(in.len, in.len + 16), {UNSUPPORTED, 0});
    }
}

struct ptr_reps {
    uint8_t len;
    gapped *p[2];
};
struct str_reps {
    uint8_t len;
    const char *s[2];
};
struct block_reps {
    uint8_t n;
    uint8_t size;
    uint8_t len;
    uint8_t data[8];
};
struct counted_reps {
    uint8_t n;
    uint8_t len;
    uint16_t v[4];
};
struct bare_reps {
    uint8_t len;
    uint8_t v[4];
};

TEST_P(Lengths, RefusedRepeatedRuns) {
    constexpr uint32_t ptr = sizeof(void *);
    gapped target{1, 2};
    const ptr_reps pointers{uint8_t(2 * ptr), {&target, &target}};
    const str_reps strings{uint8_t(2 * ptr), {"a", "b"}};
    const block_reps raw_blocks{2, 2, 4, {1, 2, 3, 4}};
    const counted_reps counted{2, 4, {1, 2}};
    const bare_reps no_length{2, {1, 2}};
    const bare_reps nothing_to_repeat{2, {1, 2}};

    struct refusal {
        const char *name;
        grammar g;
        uint32_t root;
        // Untyped because the cases use different structs. It points at the locals above, which
        // must outlive the list of cases.
        const void *native;
        uint32_t native_size;
        std::vector<uint8_t> stream;
        outcome encoded;
        outcome decoded;
    };
    std::vector<refusal> cases;
    {
        // The encode has written len alone, hence 1. The decode has also passed the gap in front
        // of p, which is aligned like any pointer, so its size is sizeof(void *).
        refusal c{"pointer elements", {}, 0, &pointers, sizeof pointers,
                  {uint8_t(2 * ptr), 0, 0, 0, 1, 0, 0, 0, 1},
                  {UNSUPPORTED, 1}, {UNSUPPORTED, ptr}};
        const uint32_t gr = gapped_grammar(c.g);
        // The root index is known once the record has been added, so the 0 given above is
        // overwritten here.
        c.root = c.g.record({BRSTK_FIELD(ptr_reps, len).with(SUB_LENGTH),
                             pointer(BRSTK_OFFSET(ptr_reps, p), gr, REPEATED).count(2)});
        cases.push_back(std::move(c));
    }
    {
        refusal c{"string elements", {}, 0, &strings, sizeof strings,
                  {uint8_t(2 * ptr), 0, 0, 0, 1, 0, 0, 0, 1},
                  {UNSUPPORTED, 1}, {UNSUPPORTED, ptr}};
        c.root = c.g.record({BRSTK_FIELD(str_reps, len).with(SUB_LENGTH),
                             string_field(BRSTK_OFFSET(str_reps, s), REPEATED).count(2)});
        cases.push_back(std::move(c));
    }
    {
        // Two blocks of two bytes agree with a length of 4, so the numbers are consistent. It is
        // the combination of ARRAY and REPEATED on raw blocks that is refused, after the three
        // leading bytes have been converted.
        refusal c{"raw block elements", {}, 0, &raw_blocks, sizeof raw_blocks,
                  {2, 2, 4, 1, 2, 3, 4}, {UNSUPPORTED, 3}, {UNSUPPORTED, 3}};
        c.root = c.g.record({BRSTK_FIELD(block_reps, n).with(ELEMENT_COUNT),
                             BRSTK_FIELD(block_reps, size).with(ELEMENT_SIZE),
                             BRSTK_FIELD(block_reps, len).with(SUB_LENGTH),
                             field(BRSTK_OFFSET(block_reps, data), 1, ARRAY | REPEATED).count(8)});
        cases.push_back(std::move(c));
    }
    {
        // Count and length agree here too, 2 * 2 = 4, so the refusal is not caused by
        // contradictory values.
        refusal c{"counted and repeated scalars", {}, 0, &counted, sizeof counted,
                  {2, 4, 1, 0, 2, 0}, {UNSUPPORTED, 2}, {UNSUPPORTED, 2}};
        c.root = c.g.record({BRSTK_FIELD(counted_reps, n).with(ELEMENT_COUNT),
                             BRSTK_FIELD(counted_reps, len).with(SUB_LENGTH),
                             field(BRSTK_OFFSET(counted_reps, v), 2, ARRAY | REPEATED).count(4)});
        cases.push_back(std::move(c));
    }
    {
        // len is a plain field in this grammar: its 2 is converted but announces nothing, so the
        // run has no end to work towards. A grammar with this mistake gives UNKNOWN_ERROR, where
        // the cases above give UNSUPPORTED.
        refusal c{"no length in force", {}, 0, &no_length, sizeof no_length,
                  {2, 1, 2}, {UNKNOWN_ERROR, 1}, {UNKNOWN_ERROR, 1}};
        c.root = c.g.record({BRSTK_FIELD(bare_reps, len),
                             field(BRSTK_OFFSET(bare_reps, v), 1, REPEATED).count(4)});
        cases.push_back(std::move(c));
    }
    {
        // This time a length is in force, but the element has width 0 and no nested record, so
        // repeating it could never use the budget up.
        refusal c{"neither size nor record", {}, 0, &nothing_to_repeat,
                  sizeof nothing_to_repeat, {2, 1, 2}, {UNKNOWN_ERROR, 1}, {UNKNOWN_ERROR, 1}};
        c.root = c.g.record({BRSTK_FIELD(bare_reps, len).with(SUB_LENGTH),
                             field(BRSTK_OFFSET(bare_reps, v), 0, REPEATED).count(4)});
        cases.push_back(std::move(c));
    }
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // expect_encode takes the input size from the native type, which the void pointer has
        // lost, so the dry and the real encode are written out here.
        EXPECT_EQ(of(encode(order(), c.g, c.root, c.native_size, c.native, 0, nullptr)),
                  c.encoded);
        std::vector<uint8_t> out(64, fill);
        EXPECT_EQ(of(encode(order(), c.g, c.root, c.native_size, c.native, 64, out.data())),
                  c.encoded);
        expect_decode(c.g, c.root, c.stream, c.decoded);
    }
}

// Elements of a length-driven run must take input, or the run never ends.
struct versioned {
    uint16_t x;
};
struct versioned_reps {
    uint8_t len;
    versioned r[4];
};

TEST_P(Lengths, RepeatedElementsThatTakeNoInputAreRefused) {
    grammar g;
    // x begins at version 2. Decoding version 1 data writes 0x5555 natively and takes nothing from
    // the stream, so the two bytes announced by len would never be used up. The refusal comes
    // after the first element: len, one byte of gap and x make the size 4.
    const uint32_t vr = g.record({BRSTK_FIELD(versioned, x).version(2, 0x5555)});
    const uint32_t root = g.record(
        {BRSTK_FIELD(versioned_reps, len).with(SUB_LENGTH),
         nested(BRSTK_OFFSET(versioned_reps, r), sizeof(versioned), vr, REPEATED).count(4)});
    // Data version 1 has no x: a decoded element only writes its default.
    expect_decode(g, root, {2}, {UNSUPPORTED, 4}, 256, 1);

    // Encoding the same elements takes their native bytes and writes none,
    // so the run ends and its length becomes 0.
    const versioned_reps in{8, {{1}, {2}, {3}, {4}}};
    // Four elements of two native bytes use up the 8. The result is SUCCESS and not EMPTY_OUTPUT
    // because len itself is one byte of output.
    std::vector<uint8_t> out(8, fill);
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 8, out.data(), 1)),
              (outcome{SUCCESS, 1}));
    EXPECT_EQ(out[0], 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, Lengths, ::testing::ValuesIn(both_orders), order_name);

}  // namespace

// ---------------------------------------------------------------------------
// ARRAY and REPEATED together on records: the count runs the array, a length
// in force may end it first, and a length left over is an error.
// ---------------------------------------------------------------------------

namespace counted_runs {
namespace {

using namespace brstk_test;

struct counted_run_case {
    const char *name;
    uint32_t length_flag;        // SUB_LENGTH, TOTAL_LENGTH or 0 (none)
    uint32_t element_size;       // native size of each record element
    bool run_is_last;            // the run is the record's last entry
    bool scalar_elements;        // elements are size-0 scalars, not records
    std::vector<uint8_t> input;  // count, length, element bytes
    error_code expected;
    std::vector<uint8_t> stream;  // on success
};

void PrintTo(const counted_run_case &c, std::ostream *os) { *os << c.name; }

class CountedRuns : public ::testing::TestWithParam<counted_run_case> {};

TEST_P(CountedRuns, EndAsTheCountAndTheLengthSay) {
    const counted_run_case &c = GetParam();
    grammar g;
    const uint32_t element = g.record({field(0, 1)});
    std::vector<entry> root{field(0, 1, ELEMENT_COUNT)};
    if (c.length_flag != 0) root.push_back(field(1, 1, c.length_flag));
    const uint32_t at = c.length_flag != 0 ? 2 : 1;
    root.push_back(c.scalar_elements ? field(at, 0, ARRAY | REPEATED)
                                     : nested(at, c.element_size, element, ARRAY | REPEATED));
    if (!c.run_is_last) root.push_back(field(at, 1));
    const uint32_t r = g.record(root);
    const auto size = static_cast<uint32_t>(c.input.size());
    std::vector<uint8_t> out(64, 0xEE);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const size_result e = encode(o, g, r, size, c.input.data(), 64, out.data());
        EXPECT_EQ(e.error, c.expected) << brstk_get_error(e.error);
        if (c.expected == SUCCESS) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + e.size), c.stream);
        }
        EXPECT_EQ(decode(o, g, r, size, c.input.data(), 64, out.data()).error, c.expected);
        EXPECT_EQ(encode(o, g, r, size, c.input.data(), 0, nullptr).error, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , CountedRuns,
    ::testing::Values(
        counted_run_case{"CountAndSubLengthEndTogether",
                         SUB_LENGTH,
                         1,
                         true,
                         false,
                         {2, 2, 0xA1, 0xB2},
                         SUCCESS,
                         {2, 2, 0xA1, 0xB2}},
        counted_run_case{"CountEndsBeforeTheSubLength",
                         SUB_LENGTH,
                         1,
                         true,
                         false,
                         {1, 2, 0xA1, 0xB2},
                         SUB_LENGTH_OVERFLOW,
                         {}},
        // Elements of native size 0: the sub-length, not the count, ends
        // the run.
        counted_run_case{"SubLengthEndsRecordsOfSizeZero",
                         SUB_LENGTH,
                         0,
                         true,
                         false,
                         {5, 2, 0xA1, 0xB2, 0xC3},
                         SUCCESS,
                         {5, 2, 0xA1, 0xB2}},
        counted_run_case{"SizeZeroScalarsUnderASubLength",
                         SUB_LENGTH,
                         0,
                         true,
                         true,
                         {1, 1, 0xA1},
                         UNKNOWN_ERROR,
                         {}},
        // The total length covers the whole record: count, length, elements.
        counted_run_case{"TotalLengthEndsTheRecordAtTheLastEntry",
                         TOTAL_LENGTH,
                         0,
                         true,
                         false,
                         {5, 4, 0xA1, 0xB2, 0xC3},
                         SUCCESS,
                         {5, 4, 0xA1, 0xB2}},
        counted_run_case{"TotalLengthUsedUpBeforeTheLastEntry",
                         TOTAL_LENGTH,
                         0,
                         false,
                         false,
                         {5, 4, 0xA1, 0xB2, 0xC3},
                         UNKNOWN_ERROR,
                         {}},
        counted_run_case{"SizeZeroScalarsUnderATotalLength",
                         TOTAL_LENGTH,
                         0,
                         true,
                         true,
                         {5, 4, 0xA1, 0xB2},
                         UNKNOWN_ERROR,
                         {}},
        counted_run_case{"NoLengthInForce", 0, 1, true, false, {2, 0xA1, 0xB2}, UNKNOWN_ERROR, {}}),
    [](const ::testing::TestParamInfo<counted_run_case> &info) { return info.param.name; });

}  // namespace
}  // namespace counted_runs
