// SPDX-License-Identifier: MIT
// ARRAY entries in the binary engine: counted scalars, records laid out at
// the entry's stride, raw blocks of an announced size, and what happens at
// and beyond the entry's capacity.  Arrays of plain scalars move in bulk;
// the cut-off tests check that every way of stopping part way through an
// array leaves exactly what converting element by element would leave.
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

class Arrays : public ::testing::TestWithParam<byte_order> {
protected:
    byte_order order() const { return GetParam(); }
};

// ---------------------------------------------------------------------------
// Arrays of scalars
// ---------------------------------------------------------------------------

struct counted_u16 {
    uint8_t n;
    uint16_t a[4];
    uint32_t x;
};

uint32_t counted_u16_grammar(grammar &g) {
    return g.record({BRSTK_FIELD(counted_u16, n).with(ELEMENT_COUNT),
                     field(BRSTK_OFFSET(counted_u16, a), 2, ARRAY).count(4),
                     BRSTK_FIELD(counted_u16, x)});
}

TEST_P(Arrays, ScalarArrayCarriesOnlyTheCountedElements) {
    grammar g;
    const uint32_t root = counted_u16_grammar(g);
    for (uint8_t n : {0, 1, 2, 4}) {
        SCOPED_TRACE(static_cast<int>(n));
        const counted_u16 in{n, {0x1122, 0x3344, 0x5566, 0x7788}, 0x99AABBCC};
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());

        stream_builder want(order());
        want.u8(n);
        for (unsigned i = 0; i < n; ++i) want.u16(in.a[i]);
        want.u32(in.x);
        EXPECT_EQ(r.stream, want.bytes());

        // The elements past the count, and the gap before the array, are
        // left as the buffer held them; x lands at its own offset.
        const counted_u16 &out = r.as<counted_u16>();
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(out.a[i], i < n ? in.a[i] : 0xA5A5) << i;
        EXPECT_EQ(r.native[offsetof(counted_u16, n) + 1], fill);
        EXPECT_EQ(out.x, in.x);
    }
}

TEST_P(Arrays, CountBeyondCapacityFailsBeforeAnyElement) {
    grammar g;
    const uint32_t root = counted_u16_grammar(g);
    const counted_u16 in{5, {1, 2, 3, 4}, 5};
    std::vector<uint8_t> out(32, fill);
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 32, out.data())),
              (outcome{INPUT_BUFFER_OVERFLOW, 1}));
    EXPECT_TRUE(all_fill(out.data() + 1, out.size() - 1));
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 1}));

    // A stream announcing five elements, all of them present.
    stream_builder s(order());
    s.u8(5);
    for (int i = 0; i < 5; ++i) s.u16(0x0101 * (i + 1));
    s.u32(7);
    aligned_buffer native(sizeof(counted_u16) + 16);
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(s.bytes().size()),
                        s.bytes().data(), static_cast<uint32_t>(native.size()), native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 2}));
    EXPECT_TRUE(all_fill(native.data() + 1, native.size() - 1));
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(s.bytes().size()),
                        s.bytes().data(), 0, nullptr)),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 2}));
}

struct open_u16 {
    uint32_t n;
    uint16_t a[6];
};

TEST_P(Arrays, EntryCountZeroSetsNoBound) {
    grammar g;
    const uint32_t unbounded = g.record({BRSTK_FIELD(open_u16, n).with(ELEMENT_COUNT),
                                         field(BRSTK_OFFSET(open_u16, a), 2, ARRAY).count(0)});
    const uint32_t bounded = g.record({BRSTK_FIELD(open_u16, n).with(ELEMENT_COUNT),
                                       field(BRSTK_OFFSET(open_u16, a), 2, ARRAY).count(4)});
    const open_u16 in{6, {1, 2, 3, 4, 5, 6}};
    const roundtrip_result r = roundtrip(order(), g, unbounded, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream.size(), 4u + 12u);
    EXPECT_EQ(std::memcmp(r.as<open_u16>().a, in.a, sizeof in.a), 0);
    EXPECT_EQ(encode(order(), g, bounded, sizeof in, &in, 0, nullptr).error,
              INPUT_BUFFER_OVERFLOW);
}

// Elements of a field that a later data version added: nothing is encoded,
// and decoding writes the default into each counted element.
TEST_P(Arrays, ElementsAbsentAtTheDataVersion) {
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(open_u16, n).with(ELEMENT_COUNT),
                  field(BRSTK_OFFSET(open_u16, a), 2, ARRAY).count(6).version(3, 0x7E57)});
    const open_u16 in{4, {1, 2, 3, 4, 5, 6}};
    const roundtrip_result r = roundtrip(order(), g, root, in, 2);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, ordered(order(), 4, 4));
    const open_u16 &out = r.as<open_u16>();
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(out.a[i], i < 4 ? 0x7E57 : 0xA5A5) << i;
    EXPECT_EQ(r.native.size(), 4u + 8u);
}

TEST_P(Arrays, ArrayWithoutAnnouncedCountIsAGrammarError) {
    grammar g;
    const uint32_t root =
        g.record({field(BRSTK_OFFSET(open_u16, n), 4),
                  field(BRSTK_OFFSET(open_u16, a), 2, ARRAY).count(6)});
    const open_u16 in{2, {1, 2}};
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)), (outcome{UNKNOWN_ERROR, 4}));
    const uint8_t stream[8] = {};
    aligned_buffer native(sizeof(open_u16));
    EXPECT_EQ(of(decode(order(), g, root, sizeof stream, stream, sizeof(open_u16), native.data())),
              (outcome{UNKNOWN_ERROR, 4}));
}

struct count_outside {
    uint8_t n;
    struct inner {
        uint16_t a[3];
    } r;
};

TEST_P(Arrays, CountAnnouncedByTheEnclosingRecord) {
    grammar g;
    const uint32_t inner =
        g.record({field(BRSTK_OFFSET(count_outside::inner, a), 2, ARRAY).count(3)});
    const uint32_t root = g.record(
        {BRSTK_FIELD(count_outside, n).with(ELEMENT_COUNT),
         nested(BRSTK_OFFSET(count_outside, r), sizeof(count_outside::inner), inner)});
    const count_outside in{2, {{0x0102, 0x0304, 0x0506}}};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream, stream_builder(order()).u8(2).u16(0x0102).u16(0x0304).bytes());
    EXPECT_EQ(r.as<count_outside>().r.a[1], 0x0304);
}

// ---------------------------------------------------------------------------
// Bulk scalar arrays stop exactly where element-by-element conversion stops
// ---------------------------------------------------------------------------

// A record {u32 n; n elements of `width` bytes}, as raw native bytes, and
// its encoded form built element by element.  Widths 2, 4 and 8 are
// byte-order converted; 1 and 3 cross unchanged.
struct scalar_run {
    uint32_t width;
    uint32_t count;
    std::vector<uint8_t> native;
    std::vector<uint8_t> stream;
    grammar g;
    uint32_t root = 0;

    scalar_run(byte_order order, uint32_t w, uint32_t n = 8)
        : width(w), count(n), native(4 + n * w) {
        std::memcpy(native.data(), &n, 4);
        for (uint32_t i = 0; i < n * w; ++i) native[4 + i] = static_cast<uint8_t>(0x11 + i);
        stream = ordered(order, n, 4);
        for (uint32_t i = 0; i < n; ++i) {
            std::vector<uint8_t> element(native.begin() + 4 + i * w,
                                         native.begin() + 4 + (i + 1) * w);
            if (order == byte_order::big && (w == 2 || w == 4 || w == 8))
                std::reverse(element.begin(), element.end());
            stream.insert(stream.end(), element.begin(), element.end());
        }
        root = g.record({field(0, 4, ELEMENT_COUNT), field(4, w, ARRAY).count(n)});
    }

    // Element by element, a budget of `limit` bytes (counted from the start
    // of the record) fails with `code` at the last whole element.
    outcome cut(uint32_t limit, error_code code) const {
        const uint32_t full = 4 + count * width;
        if (limit >= full) return {SUCCESS, full};
        if (limit < 4) return {code, 0};
        return {code, 4 + (limit - 4) / width * width};
    }
};

constexpr uint32_t run_widths[] = {1, 2, 3, 4, 8};

// Runs long enough for the widest blocks the bulk loop moves, and a tail of
// every length after them.
TEST_P(Arrays, BulkScalarsMatchTheElementModelAtEveryLengthAndPlacement) {
    for (uint32_t width : run_widths) {
        for (uint32_t n = 0; n <= 80; ++n) {
            const scalar_run run(order(), width, n);
            const uint32_t full = static_cast<uint32_t>(run.native.size());
            // `want` at `at` in `buffer`, every other byte untouched.
            auto placed = [&](const std::vector<uint8_t> &buffer, size_t at,
                              const std::vector<uint8_t> &want) {
                return all_fill(buffer.data(), at) &&
                       std::equal(want.begin(), want.end(), buffer.begin() + at) &&
                       all_fill(buffer.data() + at + full, buffer.size() - at - full);
            };
            for (size_t src_at = 0; src_at < 8; ++src_at) {
                for (size_t dst_at = 0; dst_at < 8; ++dst_at) {
                    std::vector<uint8_t> in(8 + full, fill), out(8 + full + 8, fill);
                    std::copy(run.native.begin(), run.native.end(), in.begin() + src_at);
                    EXPECT_EQ(of(encode(order(), run.g, run.root, full, in.data() + src_at, full,
                                        out.data() + dst_at)),
                              (outcome{SUCCESS, full}));
                    EXPECT_TRUE(placed(out, dst_at, run.stream))
                        << "encode, width " << width << ", " << n << " elements, from "
                        << src_at << " to " << dst_at;

                    std::copy(run.stream.begin(), run.stream.end(), in.begin() + src_at);
                    out.assign(out.size(), fill);
                    EXPECT_EQ(of(decode(order(), run.g, run.root, full, in.data() + src_at, full,
                                        out.data() + dst_at)),
                              (outcome{SUCCESS, full}));
                    EXPECT_TRUE(placed(out, dst_at, run.native))
                        << "decode, width " << width << ", " << n << " elements, from "
                        << src_at << " to " << dst_at;
                }
            }

            // In place: the record and its stream take the same bytes.
            for (size_t at = 0; at < 8; ++at) {
                std::vector<uint8_t> buffer(8 + full + 8, fill);
                std::copy(run.native.begin(), run.native.end(), buffer.begin() + at);
                EXPECT_EQ(of(encode(order(), run.g, run.root, full, buffer.data() + at, full,
                                    buffer.data() + at)),
                          (outcome{SUCCESS, full}));
                EXPECT_TRUE(placed(buffer, at, run.stream))
                    << "encode in place, width " << width << ", " << n << " elements at " << at;
                EXPECT_EQ(of(decode(order(), run.g, run.root, full, buffer.data() + at, full,
                                    buffer.data() + at)),
                          (outcome{SUCCESS, full}));
                EXPECT_TRUE(placed(buffer, at, run.native))
                    << "decode in place, width " << width << ", " << n << " elements at " << at;
            }
        }
    }
}

TEST_P(Arrays, BulkScalarsStopAtTheLastWholeElement) {
    for (uint32_t width : run_widths) {
        for (uint32_t n : {8u, 80u}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(n);
            const scalar_run run(order(), width, n);
            const uint32_t full = static_cast<uint32_t>(run.native.size());
            for (uint32_t limit = 0; limit <= full; ++limit) {
                SCOPED_TRACE(limit);
                const outcome by_output = run.cut(limit, OUTPUT_BUFFER_OVERFLOW);
                const outcome by_input = run.cut(limit, INPUT_BUFFER_OVERFLOW);

                // Encoding into an output that ends at `limit`.
                std::vector<uint8_t> out(full + 8, fill);
                EXPECT_EQ(of(encode(order(), run.g, run.root, full, run.native.data(), limit,
                                    out.data())),
                          by_output);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + by_output.size,
                                       run.stream.begin()));
                EXPECT_TRUE(all_fill(out.data() + by_output.size, out.size() - by_output.size));

                // Decoding into a native buffer that ends at `limit`.
                aligned_buffer back(full + 8);
                EXPECT_EQ(of(decode(order(), run.g, run.root, full, run.stream.data(), limit,
                                    back.data())),
                          by_output);
                EXPECT_TRUE(std::equal(back.data(), back.data() + by_output.size,
                                       run.native.begin()));
                EXPECT_TRUE(all_fill(back.data() + by_output.size, back.size() - by_output.size));

                // Input and output ending together: the input is checked first.
                EXPECT_EQ(of(encode(order(), run.g, run.root, limit, run.native.data(), limit,
                                    out.data())),
                          by_input);
                EXPECT_EQ(of(decode(order(), run.g, run.root, limit, run.stream.data(), limit,
                                    back.data())),
                          by_input);

                // An input that ends at `limit`, real and dry in both directions.
                out.assign(full + 8, fill);
                EXPECT_EQ(of(encode(order(), run.g, run.root, limit, run.native.data(), full,
                                    out.data())),
                          by_input);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + by_input.size,
                                       run.stream.begin()));
                EXPECT_TRUE(all_fill(out.data() + by_input.size, out.size() - by_input.size));
                EXPECT_EQ(of(encode(order(), run.g, run.root, limit, run.native.data(), 0, nullptr)),
                          by_input);
                aligned_buffer part(full + 8);
                EXPECT_EQ(of(decode(order(), run.g, run.root, limit, run.stream.data(), full,
                                    part.data())),
                          by_input);
                EXPECT_TRUE(std::equal(part.data(), part.data() + by_input.size,
                                       run.native.begin()));
                EXPECT_TRUE(all_fill(part.data() + by_input.size, part.size() - by_input.size));
                EXPECT_EQ(of(decode(order(), run.g, run.root, limit, run.stream.data(), 0, nullptr)),
                          by_input);
            }
        }
    }
}

// An array inside a record bounded by its parent's sub-length: the inherited
// budget is charged element by element, the native gap included when
// encoding, and what the array took is gone for the field after it.
struct bounded_inner {
    uint8_t n;
    uint16_t a[4];
    uint16_t t;
};
struct bounded_outer {
    uint8_t len;
    bounded_inner r;
};
static_assert(offsetof(bounded_inner, a) == 2 && offsetof(bounded_inner, t) == 10 &&
              offsetof(bounded_outer, r) == 2 && sizeof(bounded_outer) == 14);

TEST_P(Arrays, InheritedSubLengthEndingInsideTheArray) {
    grammar g;
    const uint32_t inner =
        g.record({BRSTK_FIELD(bounded_inner, n).with(ELEMENT_COUNT),
                  field(BRSTK_OFFSET(bounded_inner, a), 2, ARRAY).count(4),
                  BRSTK_FIELD(bounded_inner, t)});
    const uint32_t root =
        g.record({BRSTK_FIELD(bounded_outer, len).with(SUB_LENGTH),
                  nested(BRSTK_OFFSET(bounded_outer, r), sizeof(bounded_inner), inner)});
    bounded_outer in{};
    in.r = {4, {0x0102, 0x0304, 0x0506, 0x0708}, 0x0909};

    // Encoding: len counts native bytes: n, its gap, 2 per element, then t;
    // the record spans 12 and encodes to 11.
    auto encode_expect = [](uint32_t len) -> outcome {
        if (len == 0) return {SUCCESS, 1};  // the record is absent
        if (len == 1) return {SUB_LENGTH_OVERFLOW, 2};  // the gap after n
        if (len < 10) return {SUB_LENGTH_OVERFLOW, 2 + (len - 2) / 2 * 2};
        if (len < 12) return {SUB_LENGTH_OVERFLOW, 10};  // t does not fit
        if (len == 12) return {SUCCESS, 12};
        return {SUB_LENGTH_OVERFLOW, 12};  // the record took fewer bytes
    };
    for (uint32_t len = 0; len <= 13; ++len) {
        SCOPED_TRACE(len);
        in.len = static_cast<uint8_t>(len);
        std::vector<uint8_t> out(16, fill);
        const outcome want = encode_expect(len);
        EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 16, out.data())), want);
        EXPECT_EQ(of(encode(order(), g, root, sizeof in, &in, 0, nullptr)), want);
        if (len == 12) {
            EXPECT_EQ(out[0], 11);  // rewritten with the encoded size
        }
    }
    // Where the input and the budget end at the same element, the input
    // is checked first.
    in.len = 7;
    EXPECT_EQ(of(encode(order(), g, root, 9, &in, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 6}));

    // Decoding: len counts encoded bytes: n, 2 per element, then t; the
    // record encodes to 11.  The native gaps are not charged.
    auto decode_expect = [](uint32_t len) -> outcome {
        if (len == 0) return {SUCCESS, 2};  // len and the gap before the absent record
        if (len < 9) return {SUB_LENGTH_OVERFLOW, 4 + (len - 1) / 2 * 2};
        if (len < 11) return {SUB_LENGTH_OVERFLOW, 12};
        if (len == 11) return {SUCCESS, 14};
        return {SUB_LENGTH_OVERFLOW, 14};
    };
    for (uint32_t len = 0; len <= 12; ++len) {
        SCOPED_TRACE(len);
        stream_builder s(order());
        s.u8(len).u8(4).u16(0x0102).u16(0x0304).u16(0x0506).u16(0x0708).u16(0x0909);
        const auto &bytes = s.bytes();
        aligned_buffer native(sizeof(bounded_outer));
        const outcome want = decode_expect(len);
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(bytes.size()), bytes.data(),
                            sizeof(bounded_outer), native.data())),
                  want);
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(bytes.size()), bytes.data(),
                            0, nullptr)),
                  want);
        if (len == 11) {
            EXPECT_EQ(native[0], 12);  // the native span again
        }
    }
}

// A total length covering a scalar array after a native gap: the array's
// bytes count towards the rewritten total, and a total that ends inside the
// array stops it at the last whole element.
struct totalled {
    uint8_t tag;
    uint32_t total;
    uint32_t n;
    uint16_t v[4];
};

TEST_P(Arrays, TotalLengthAcrossAScalarArray) {
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(totalled, tag),
                                    BRSTK_FIELD(totalled, total).with(TOTAL_LENGTH),
                                    BRSTK_FIELD(totalled, n).with(ELEMENT_COUNT),
                                    field(BRSTK_OFFSET(totalled, v), 2, ARRAY).count(4)});
    // Native span 12 + 2n, encoded 9 + 2n.
    const totalled in{7, 18, 3, {0x0102, 0x0304, 0x0506, 0}};
    const roundtrip_result r = roundtrip(order(), g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream,
              stream_builder(order()).u8(7).u32(15).u32(3).u16(0x0102).u16(0x0304).u16(0x0506)
                  .bytes());
    EXPECT_EQ(r.as<totalled>().total, 18u);

    totalled short_total = in;
    short_total.n = 4;  // needs 20
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &short_total, 0, nullptr)),
              (outcome{TOTAL_LENGTH_OVERFLOW, 15}));
    totalled long_total = in;
    long_total.n = 2;  // needs 16
    EXPECT_EQ(of(encode(order(), g, root, sizeof in, &long_total, 0, nullptr)),
              (outcome{TOTAL_LENGTH_OVERFLOW, 13}));

    // An encoded total of 15 with four elements announced: the fourth
    // does not fit; natively the record has reached 12 + 6.
    stream_builder s(order());
    s.u8(7).u32(15).u32(4).u16(1).u16(2).u16(3).u16(4);
    aligned_buffer native(sizeof(totalled));
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(s.bytes().size()),
                        s.bytes().data(), sizeof(totalled), native.data())),
              (outcome{TOTAL_LENGTH_OVERFLOW, 18}));
}

// ---------------------------------------------------------------------------
// Arrays of records
// ---------------------------------------------------------------------------

// Native 8 bytes (3 of them trailing padding), encoded 5.
using convert_test::item;
using convert_test::item_grammar;

struct item_list {
    uint32_t n;
    item items[4];
    uint16_t tail;
};

uint32_t item_list_grammar(grammar &g) {
    const uint32_t it = item_grammar(g);
    return g.record({BRSTK_FIELD(item_list, n).with(ELEMENT_COUNT),
                     nested(BRSTK_OFFSET(item_list, items), sizeof(item), it, ARRAY).count(4),
                     BRSTK_FIELD(item_list, tail)});
}

item_list sample_list(uint32_t n) {
    item_list in{};
    std::memset(&in, 0x5C, sizeof in);  // padding differs from the decode fill
    in.n = n;
    for (uint32_t i = 0; i < 4; ++i) in.items[i] = {0x01020304u * (i + 1), uint8_t(0x40 + i)};
    in.tail = 0xBEEF;
    return in;
}

TEST_P(Arrays, RecordElementsLieAtTheEntryStride) {
    grammar g;
    const uint32_t root = item_list_grammar(g);
    for (uint32_t n : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(n);
        const item_list in = sample_list(n);
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());

        stream_builder want(order());
        want.u32(n);
        for (uint32_t i = 0; i < n; ++i) want.u32(in.items[i].a).u8(in.items[i].b);
        want.u16(in.tail);
        EXPECT_EQ(r.stream, want.bytes());

        const item_list &out = r.as<item_list>();
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const uint8_t *element = r.native.data() + offsetof(item_list, items) + i * 8;
            if (i < n) {
                EXPECT_EQ(out.items[i].a, in.items[i].a);
                EXPECT_EQ(out.items[i].b, in.items[i].b);
                EXPECT_TRUE(all_fill(element + 5, 3));  // the stride's rest is skipped
            } else {
                EXPECT_TRUE(all_fill(element, 8));
            }
        }
        EXPECT_EQ(out.tail, 0xBEEF);
    }
}

TEST_P(Arrays, RecordArrayCutShort) {
    grammar g;
    const uint32_t root = item_list_grammar(g);
    const item_list in = sample_list(2);
    stream_builder s(order());
    s.u32(2).u32(in.items[0].a).u8(in.items[0].b).u32(in.items[1].a).u8(in.items[1].b).u16(
        in.tail);
    const std::vector<uint8_t> &stream = s.bytes();

    // Natively: n 0..3, element 0 at 4 (rest 9..11), element 1 at 12
    // (a 12..15, b 16, rest 17..19), a gap up to the tail at 36.
    struct capacity_case {
        uint32_t capacity;
        outcome want;
    };
    const capacity_case cases[] = {
        {12, {OUTPUT_BUFFER_OVERFLOW, 12}}, {16, {OUTPUT_BUFFER_OVERFLOW, 16}},
        {17, {OUTPUT_BUFFER_OVERFLOW, 17}}, {19, {OUTPUT_BUFFER_OVERFLOW, 17}},
        {30, {OUTPUT_BUFFER_OVERFLOW, 20}}, {37, {OUTPUT_BUFFER_OVERFLOW, 36}},
        {38, {SUCCESS, 38}},
    };
    for (const capacity_case &c : cases) {
        SCOPED_TRACE(c.capacity);
        aligned_buffer native(sizeof(item_list));
        EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                            c.capacity, native.data())),
                  c.want);
    }

    // Encoding from a native record that ends inside element 1's rest.
    EXPECT_EQ(of(encode(order(), g, root, 19, &in, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 14}));
    EXPECT_EQ(of(encode(order(), g, root, 20, &in, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 14}));  // the gap before the tail
    EXPECT_EQ(of(encode(order(), g, root, 38, &in, 0, nullptr)), (outcome{SUCCESS, 16}));

    item_list five = sample_list(5);
    EXPECT_EQ(of(encode(order(), g, root, sizeof five, &five, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 4}));
    stream_builder s5(order());
    s5.u32(5);
    for (int i = 0; i < 5; ++i) s5.u32(i).u8(i);
    s5.u16(0);
    aligned_buffer native(sizeof(item_list) + 16);
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(s5.bytes().size()),
                        s5.bytes().data(), static_cast<uint32_t>(native.size()), native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 4}));
}

// With an entry size of 0, or one no larger than what an element's fields
// span, elements follow each other natively with no stride.
TEST_P(Arrays, RecordElementsPackedWhenTheSizeDoesNotExceedTheirSpan) {
    for (uint32_t size : {0u, 3u, 5u}) {
        SCOPED_TRACE(size);
        grammar g;
        const uint32_t it = item_grammar(g);
        const uint32_t root =
            g.record({field(0, 4, ELEMENT_COUNT), nested(4, size, it, ARRAY).count(4)});
        // n = 3, then three packed {u32 a; u8 b} elements.
        std::vector<uint8_t> native(4 + 15);
        const uint32_t n = 3;
        std::memcpy(native.data(), &n, 4);
        stream_builder want(order());
        want.u32(n);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = 0x0A0B0C00u + i;
            std::memcpy(native.data() + 4 + 5 * i, &a, 4);
            native[4 + 5 * i + 4] = static_cast<uint8_t>(0xE0 + i);
            want.u32(a).u8(0xE0 + i);
        }
        const roundtrip_result r = roundtrip(order(), g, root, static_cast<const void *>(native.data()),
                                             static_cast<uint32_t>(native.size()));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.stream, want.bytes());
        EXPECT_EQ(r.native.bytes(), native);
    }
}

// The native length of a run of records includes each element's stride;
// the encoded length does not, and each side's length field is rewritten.
struct item_pair {
    uint32_t n;
    item items[2];
};
struct framed_pair {
    uint32_t len;
    item_pair r;
};
struct totalled_pair {
    uint32_t total;
    uint32_t n;
    item items[2];
};

TEST_P(Arrays, NativeLengthsCountTheStride) {
    grammar g;
    const uint32_t it = item_grammar(g);
    const uint32_t pair = g.record(
        {BRSTK_FIELD(item_pair, n).with(ELEMENT_COUNT),
         nested(BRSTK_OFFSET(item_pair, items), sizeof(item), it, ARRAY).count(2)});
    const uint32_t framed =
        g.record({BRSTK_FIELD(framed_pair, len).with(SUB_LENGTH),
                  nested(BRSTK_OFFSET(framed_pair, r), sizeof(item_pair), pair)});
    const uint32_t totalled = g.record(
        {BRSTK_FIELD(totalled_pair, total).with(TOTAL_LENGTH),
         BRSTK_FIELD(totalled_pair, n).with(ELEMENT_COUNT),
         nested(BRSTK_OFFSET(totalled_pair, items), sizeof(item), it, ARRAY).count(2)});

    for (uint32_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        framed_pair f{};
        f.len = 4 + 8 * n;
        f.r.n = n;
        f.r.items[0] = {0x11111111, 1};
        f.r.items[1] = {0x22222222, 2};
        roundtrip_result r = roundtrip(order(), g, framed, f);
        ASSERT_TRUE(r.ok());
        stream_builder want(order());
        want.u32(4 + 5 * n).u32(n);
        for (uint32_t i = 0; i < n; ++i) want.u32(f.r.items[i].a).u8(f.r.items[i].b);
        EXPECT_EQ(r.stream, want.bytes());
        EXPECT_EQ(r.as<framed_pair>().len, 4 + 8 * n);

        totalled_pair t{};
        t.total = 8 + 8 * n;
        t.n = n;
        t.items[0] = {0x33333333, 3};
        t.items[1] = {0x44444444, 4};
        r = roundtrip(order(), g, totalled, t);
        ASSERT_TRUE(r.ok());
        stream_builder want_total(order());
        want_total.u32(8 + 5 * n).u32(n);
        for (uint32_t i = 0; i < n; ++i) want_total.u32(t.items[i].a).u8(t.items[i].b);
        EXPECT_EQ(r.stream, want_total.bytes());
        EXPECT_EQ(r.as<totalled_pair>().total, 8 + 8 * n);

        // A native length without the last element's padding is wrong.
        f.len -= 3;
        EXPECT_EQ(encode(order(), g, framed, sizeof f, &f, 0, nullptr).error,
                  SUB_LENGTH_OVERFLOW);
        t.total -= 3;
        EXPECT_EQ(encode(order(), g, totalled, sizeof t, &t, 0, nullptr).error,
                  TOTAL_LENGTH_OVERFLOW);
    }
}

// ---------------------------------------------------------------------------
// Arrays of raw blocks
// ---------------------------------------------------------------------------

struct blocks {
    uint8_t n;
    uint8_t size;
    uint8_t data[20];
    uint16_t tail;
};

uint32_t blocks_grammar(grammar &g) {
    return g.record({BRSTK_FIELD(blocks, n).with(ELEMENT_COUNT),
                     BRSTK_FIELD(blocks, size).with(ELEMENT_SIZE),
                     field(BRSTK_OFFSET(blocks, data), 5, ARRAY).count(4),
                     BRSTK_FIELD(blocks, tail)});
}

blocks sample_blocks(uint8_t n, uint8_t size) {
    blocks in{};
    in.n = n;
    in.size = size;
    for (int i = 0; i < 20; ++i) in.data[i] = static_cast<uint8_t>(0x10 + i);
    in.tail = 0x1234;
    return in;
}

TEST_P(Arrays, RawBlocksCrossUnchanged) {
    grammar g;
    const uint32_t root = blocks_grammar(g);
    struct block_case {
        const char *name;
        uint8_t n;
        uint8_t size;
    };
    const block_case cases[] = {
        {"three blocks of five", 3, 5},
        {"full capacity", 4, 5},
        {"narrow blocks", 4, 2},
        {"element size zero", 3, 0},
        {"no elements", 0, 5},
    };
    for (const block_case &c : cases) {
        SCOPED_TRACE(c.name);
        const blocks in = sample_blocks(c.n, c.size);
        const roundtrip_result r = roundtrip(order(), g, root, in);
        ASSERT_TRUE(r.ok());
        const size_t copied = size_t{c.n} * c.size;
        stream_builder want(order());
        want.u8(c.n).u8(c.size).raw(in.data, copied).u16(in.tail);
        EXPECT_EQ(r.stream, want.bytes());
        const blocks &out = r.as<blocks>();
        EXPECT_EQ(std::memcmp(out.data, in.data, copied), 0);
        EXPECT_TRUE(all_fill(out.data + copied, sizeof out.data - copied));
        EXPECT_EQ(out.tail, in.tail);
    }
}

TEST_P(Arrays, RawBlocksCutShortOrBeyondCapacity) {
    grammar g;
    const uint32_t root = blocks_grammar(g);
    // The input ends two bytes into the second block of five.
    const blocks three = sample_blocks(3, 5);
    EXPECT_EQ(of(encode(order(), g, root, 2 + 7, &three, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 7}));
    std::vector<uint8_t> stream(2 + 15 + 2, 0x33);
    stream[0] = 3;
    stream[1] = 5;
    aligned_buffer native(sizeof(blocks));
    EXPECT_EQ(of(decode(order(), g, root, 2 + 7, stream.data(), sizeof(blocks), native.data())),
              (outcome{INPUT_BUFFER_OVERFLOW, 7}));
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                        2 + 11, native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 12}));

    const blocks five = sample_blocks(5, 1);
    EXPECT_EQ(of(encode(order(), g, root, sizeof five, &five, 0, nullptr)),
              (outcome{INPUT_BUFFER_OVERFLOW, 2}));
    stream[0] = 5;
    stream[1] = 1;
    EXPECT_EQ(of(decode(order(), g, root, static_cast<uint32_t>(stream.size()), stream.data(),
                        sizeof(blocks), native.data())),
              (outcome{OUTPUT_BUFFER_OVERFLOW, 2}));
}

// ---------------------------------------------------------------------------
// Elements that take no byte
// ---------------------------------------------------------------------------

struct cells {
    uint32_t n;
    uint32_t cell[2];
};

TEST_P(Arrays, ElementsThatTakeNoByteAreRefused) {
    grammar g;
    const uint32_t zero_width = g.record({BRSTK_FIELD(cells, n).with(ELEMENT_COUNT),
                                          field(BRSTK_OFFSET(cells, cell), 0, ARRAY).count(2)});
    const uint32_t hollow = g.record({field(0, 4, NO_GAP)});
    const uint32_t hollow_records =
        g.record({BRSTK_FIELD(cells, n).with(ELEMENT_COUNT),
                  nested(BRSTK_OFFSET(cells, cell), 0, hollow, ARRAY).count(2)});
    for (uint32_t root : {zero_width, hollow_records}) {
        SCOPED_TRACE(root);
        const cells two{2, {1, 2}};
        EXPECT_EQ(of(encode(order(), g, root, sizeof two, &two, 0, nullptr)),
                  (outcome{UNSUPPORTED, 4}));
        const std::vector<uint8_t> stream = ordered(order(), 2, 4);
        aligned_buffer native(sizeof(cells));
        EXPECT_EQ(of(decode(order(), g, root, 4, stream.data(), sizeof(cells), native.data())),
                  (outcome{UNSUPPORTED, 4}));

        // With no element there is nothing to refuse.
        const cells none{0, {1, 2}};
        const roundtrip_result r = roundtrip(order(), g, root, none);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.stream, ordered(order(), 0, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, Arrays, ::testing::ValuesIn(both_orders), order_name);

}  // namespace
