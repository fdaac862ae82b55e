// SPDX-License-Identifier: MIT
// The binary entry points around the walk: byte orders, dry runs, the
// empty-output rule, sizes on failure, __internal_checking, and `convert`
// driven directly with codec tables of the test's own and with the
// library's, and the workers given no context.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "convert/pending.hpp"
#include "support/grammar_builder.hpp"
#include "convert/codecs.hpp"

namespace {

using namespace brstk_test;

// ---------------------------------------------------------------------------
// Byte orders of the four entry points
// ---------------------------------------------------------------------------

struct width_case {
    const char *name;
    // Size of the scalar in bytes: 1, 2, 4 or 8. It also sets the input size, the output capacity
    // and the length of the comparison.
    uint32_t width;
    uint64_t value;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const width_case &c, std::ostream *os) { *os << c.name; }

class EntryPointOrder : public ::testing::TestWithParam<width_case> {};

// Each width is encoded and decoded again in both byte orders. The expected stream comes from
// ordered(), not from the decoder, so an encoder and a decoder that were wrong in the same way
// could not hide each other.
TEST_P(EntryPointOrder, EncodersWriteTheirOrderAndDecodersReadIt) {
    const width_case &c = GetParam();
    grammar g;
    // The first record added is addressed as index 1, which is the root passed to encode and
    // decode below.
    g.record({field(0, c.width)});
    uint64_t native = 0;
    std::memcpy(&native, &c.value, c.width);  // low bytes on a little-endian host

    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        // Two bytes more than the capacity passed to encode, so the byte just past the capacity
        // can be inspected without reading outside the vector.
        std::vector<uint8_t> out(c.width + 2, 0xEE);
        const size_result r = encode(order, g, 1, c.width, &native, c.width, out.data());
        ASSERT_EQ(r.error, SUCCESS);
        ASSERT_EQ(r.size, c.width);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.width),
                  ordered(order, c.value, c.width));
        EXPECT_EQ(out[c.width], 0xEE) << "wrote past the capacity";

        // Decoding stores just c.width bytes. The zeros set here supply the rest of the 64-bit
        // value compared below, as with 0xA1B2 for the two-byte case.
        uint64_t back = 0;
        const size_result d = decode(order, g, 1, c.width, out.data(), c.width, &back);
        ASSERT_EQ(d.error, SUCCESS);
        EXPECT_EQ(d.size, c.width);
        EXPECT_EQ(back, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(, EntryPointOrder,
                         ::testing::Values(width_case{"u8", 1, 0xA7},
                                           width_case{"u16", 2, 0xA1B2},
                                           width_case{"u32", 4, 0xA1B2C3D4u},
                                           width_case{"u64", 8, 0xA1B2C3D4E5F60718ull}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dry runs
// ---------------------------------------------------------------------------

struct gapped {
    // With the usual alignments a is at 0, b at 4, c at 8 and raw at 10, so the native layout has
    // a gap after a that the encoded form does not carry.
    uint8_t a;
    uint32_t b;
    uint16_t c;
    uint8_t raw[3];
};

grammar gapped_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(gapped, a), BRSTK_FIELD(gapped, b), BRSTK_FIELD(gapped, c),
              BRSTK_FIELD(gapped, raw)});
    return g;
}

class DryRun : public ::testing::TestWithParam<byte_order> {};

// A null output turns the call into a dry run. The test checks that it reports the size a real run
// needs, for encoding and decoding, and that it leaves its input unchanged.
TEST_P(DryRun, MeasuresWhatARealRunWritesWhateverTheCapacity) {
    const byte_order order = GetParam();
    const grammar g = gapped_grammar();
    gapped in;
    // Filling the whole struct first gives the padding and raw a known value. The named fields are
    // then set on top, and raw keeps 0x3C.
    std::memset(&in, 0x3C, sizeof in);
    in.a = 1;
    in.b = 0x02030405;
    in.c = 0x0607;
    const std::vector<uint8_t> input_before = bytes_of(in);
    // The encoded fields are packed without gaps: 10 bytes.
    const uint32_t encoded_size = 1 + 4 + 2 + 3;
    // The native size ends at the last field and leaves out the tail padding. With raw at offset
    // 10 it is 13, while sizeof(gapped) would be 16.
    const uint32_t native_size = BRSTK_OFFSET(gapped, raw) + 3;

    // The capacity of a dry run is ignored, even when it is too small.
    for (uint32_t capacity : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(capacity);
        const size_result dry = encode(order, g, 1, sizeof in, &in, capacity, nullptr);
        EXPECT_EQ(dry.error, SUCCESS);
        EXPECT_EQ(dry.size, encoded_size);
    }
    EXPECT_EQ(bytes_of(in), input_before);

    std::vector<uint8_t> stream(encoded_size);
    // The real run gets exactly the measured size as its capacity, so a measurement that was too
    // small would make it fail here.
    ASSERT_EQ(encode(order, g, 1, sizeof in, &in, encoded_size, stream.data()).error, SUCCESS);
    const std::vector<uint8_t> stream_before = stream;
    for (uint32_t capacity : {0u, 3u}) {
        SCOPED_TRACE(capacity);
        const size_result dry = decode(order, g, 1, encoded_size, stream.data(), capacity, nullptr);
        EXPECT_EQ(dry.error, SUCCESS);
        EXPECT_EQ(dry.size, native_size);
    }
    EXPECT_EQ(stream, stream_before);
}

// A dry run must stop at the same entry as a real run, with the same error and the same position,
// so that a caller can rely on measuring first. Both directions are checked because their sizes
// count different things: encoded bytes when encoding, native bytes when decoding.
TEST_P(DryRun, FailsWhereARealRunFailsWithTheSameSize) {
    const byte_order order = GetParam();
    // u8, u16, then a u32 placed back over the u16: fails after 3 bytes.
    struct three {
        uint8_t a;
        uint8_t pad;
        uint16_t b;
        uint32_t c;
    };
    grammar g;
    // After b the native position is 4, but the last entry starts at offset 2. An entry that
    // begins behind the position reached cannot be explained by padding, hence PADDING_MISMATCH.
    g.record({BRSTK_FIELD(three, a), BRSTK_FIELD(three, b), field(BRSTK_OFFSET(three, b), 4)});
    three in{1, 0, 2, 3};
    uint8_t out[16];
    const size_result real = encode(order, g, 1, sizeof in, &in, sizeof out, out);
    const size_result dry = encode(order, g, 1, sizeof in, &in, 0, nullptr);
    EXPECT_EQ(real.error, PADDING_MISMATCH);
    // One byte for a and two for b. The native gap between them is not encoded, so this is 3 where
    // the decoder reports 4.
    EXPECT_EQ(real.size, 3u);
    EXPECT_EQ(dry.error, real.error);
    EXPECT_EQ(dry.size, real.size);

    // Seven bytes are enough for all three entries (1 + 2 + 4), so the failure below cannot come
    // from a stream that is too short.
    const auto stream = bytes({1, 0, 2, 0, 0, 0, 3});
    three back{};
    const size_result real_d = decode(order, g, 1, 7, stream.data(), sizeof back, &back);
    const size_result dry_d = decode(order, g, 1, 7, stream.data(), 0, nullptr);
    EXPECT_EQ(real_d.error, PADDING_MISMATCH);
    EXPECT_EQ(real_d.size, 4u);  // native bytes: a, the gap, b
    EXPECT_EQ(dry_d.error, real_d.error);
    EXPECT_EQ(dry_d.size, real_d.size);
}

INSTANTIATE_TEST_SUITE_P(, DryRun, ::testing::ValuesIn(both_orders), order_name);

// ---------------------------------------------------------------------------
// The empty-output rule
// ---------------------------------------------------------------------------

struct later_fields {
    uint32_t a;
    uint16_t b;
};

// Three grammars whose fields all yield no encoded byte, each for a different reason. Encoding
// must then report EMPTY_OUTPUT with size 0 rather than a successful conversion of nothing, and a
// dry run must agree.
TEST(EmptyOutput, EncodingThatProducesNoByteIsEmptyOutput) {
    struct empty_case {
        const char *name;
        // Held by value: the grammars are built in inner blocks and copied into the vector, so
        // they outlive the block that made them.
        grammar g;
        uint32_t data_version;
    };
    std::vector<empty_case> cases;
    {
        grammar g;  // every field appeared in version 2
        g.record({BRSTK_FIELD(later_fields, a).version(2), BRSTK_FIELD(later_fields, b).version(2)});
        // Data version 1 is older than version 2, in which both fields appeared, so neither is
        // part of the stream.
        cases.push_back({"all_fields_absent", g, 1});
    }
    {
        grammar g;
        g.record({BRSTK_FIELD(later_fields, a).with(TRANSIENT),
                  BRSTK_FIELD(later_fields, b).with(TRANSIENT)});
        cases.push_back({"all_fields_transient", g, 0});
    }
    {
        grammar g;
        g.record({BRSTK_FIELD(later_fields, a).with(NO_GAP)});
        cases.push_back({"only_a_no_gap_scalar", g, 0});
    }
    const later_fields in{0x11223344, 0x5566};
    for (const empty_case &c : cases) {
        for (byte_order order : both_orders) {
            SCOPED_TRACE(std::string(c.name) + " " + to_string(order));
            uint8_t out[8];
            std::memset(out, 0xEE, sizeof out);
            const size_result real = encode(order, c.g, 1, sizeof in, &in, sizeof out, out,
                                            c.data_version);
            EXPECT_EQ(real.error, EMPTY_OUTPUT);
            EXPECT_EQ(real.size, 0u);
            // The whole buffer still holds its fill: an empty result must not leave stray bytes
            // behind.
            EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0xEE));
            const size_result dry =
                encode(order, c.g, 1, sizeof in, &in, 0, nullptr, c.data_version);
            EXPECT_EQ(dry.error, EMPTY_OUTPUT);
            EXPECT_EQ(dry.size, 0u);
        }
    }
}

TEST(EmptyOutput, DecodingDefaultsIsNotEmpty) {
    // An empty stream decodes to the defaults of the absent fields: the
    // native record is written, so the result is SUCCESS with its size.
    grammar g;
    // The second argument of version() is the value a field takes when the data is older than the
    // field. Decoding at data version 1 below uses it for both fields.
    g.record({BRSTK_FIELD(later_fields, a).version(2, 0xCAFE),
              BRSTK_FIELD(later_fields, b).version(2, 0xBEEF)});
    later_fields out{};
    // Gives the decoder a valid input pointer although the input size is 0.
    const uint8_t nothing = 0;
    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        const size_result r = decode(order, g, 1, 0, &nothing, sizeof out, &out, 1);
        EXPECT_EQ(r.error, SUCCESS);
        // The end of the last field, not sizeof: 4 + 2 = 6 with the usual alignments, where the
        // struct itself takes 8.
        EXPECT_EQ(r.size, BRSTK_OFFSET(later_fields, b) + 2);
        EXPECT_EQ(out.a, 0xCAFEu);
        EXPECT_EQ(out.b, 0xBEEF);
    }
}

// The counterpart of the test above: here too the stream is empty, but a lone NO_GAP scalar leaves
// the native size at 0 as well, so the result is EMPTY_OUTPUT and not SUCCESS.
TEST(EmptyOutput, DecodingANoGapOnlyRecordIsEmpty) {
    grammar g;
    g.record({BRSTK_FIELD(later_fields, a).with(NO_GAP)});
    later_fields out{};
    const uint8_t nothing = 0;
    const size_result r = decode(byte_order::little, g, 1, 0, &nothing, sizeof out, &out);
    EXPECT_EQ(r.error, EMPTY_OUTPUT);
    EXPECT_EQ(r.size, 0u);
}

// ---------------------------------------------------------------------------
// __internal_checking
// ---------------------------------------------------------------------------

struct checked {
    uint8_t kind;
    uint32_t count;
    uint16_t tail;
};

// A nonzero return accepts the record and zero rejects it. A kind of 9 therefore ends in
// VALIDATOR_FAILED.
int reject_kind_9(const void *record, uint32_t) {
    return static_cast<const checked *>(record)->kind != 9;
}

// The check must return the same code as a little-endian encode with a null output, and must leave
// the record unchanged. The cases cover success, the value program, the callback, a short input
// and a role conflict.
TEST(InternalChecking, ReturnsTheCodeOfALittleEndianDryRunEncode) {
    grammar g;
    const uint32_t root = g.record({
        BRSTK_FIELD(checked, kind).with(SELECTOR).validate(reject_kind_9),
        BRSTK_FIELD(checked, count),
        BRSTK_FIELD(checked, tail),
    });
    // The program belongs to the record's first entry, kind. It pushes the field's value and then
    // 10 and compares them: 3 and 9 pass, 12 does not and gives INVALID_ENUM. Since 9 passes here,
    // the callback alone is what refuses it.
    g.at(root).program = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 10, OP_LT, OP_END});  // kind < 10
    grammar redefining = g;
    // The entries of a record are consecutive, so root + 1 is count. With the flag added, count
    // announces a second selector while the one from kind is still unused, which is REDEFINE. The
    // change is made on a copy, so g stays valid for the other cases.
    redefining.at(root + 1).flags |= SELECTOR;

    struct check_case {
        const char *name;
        const grammar *g;
        checked in;
        // Can be smaller than the record: one case stops one byte into the two-byte tail, so kind
        // and count are readable and tail is not.
        uint32_t input_size;
        error_code expected;
    };
    const check_case cases[] = {
        {"valid", &g, {3, 7, 8}, sizeof(checked), SUCCESS},
        {"selector_rejected", &g, {12, 7, 8}, sizeof(checked), INVALID_ENUM},
        {"callback_rejects", &g, {9, 7, 8}, sizeof(checked), VALIDATOR_FAILED},
        {"input_too_short", &g, {3, 7, 8}, BRSTK_OFFSET(checked, tail) + 1, INPUT_BUFFER_OVERFLOW},
        {"selector_announced_twice", &redefining, {3, 7, 8}, sizeof(checked), REDEFINE},
    };
    for (const check_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = bytes_of(c.in);
        const error_code got =
            __internal_checking(root, c.g->count(), c.g->data(), c.input_size, &c.in, 0);
        const size_result dry = brstk_encode_little_endian(root, c.g->count(), c.g->data(),
                                                           c.input_size, &c.in, 0, nullptr, 0);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got, dry.error);
        EXPECT_EQ(bytes_of(c.in), before);
    }
}

// ---------------------------------------------------------------------------
// Sizes on failure
// ---------------------------------------------------------------------------

TEST(FailureSize, IsTheOutputPositionReached) {
    struct four {
        uint32_t a;
        uint32_t b;
        uint32_t c;
        uint32_t d;
    };
    grammar g;
    g.record({BRSTK_FIELD(four, a), BRSTK_FIELD(four, b), BRSTK_FIELD(four, c),
              BRSTK_FIELD(four, d)});
    const four in{1, 2, 3, 4};
    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        uint8_t out[16];
        std::memset(out, 0xEE, sizeof out);
        // The capacity is 10 although the array has 16 bytes. a and b fill 8, and c would need to
        // reach 12, so it fails as a whole and the position stays at 8.
        const size_result r = encode(order, g, 1, sizeof in, &in, 10, out);
        EXPECT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
        EXPECT_EQ(r.size, 8u);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
                  concat({ordered(order, 1, 4), ordered(order, 2, 4)}));
        // Bytes 10 and 11 are where the end of c would have landed had it been written in spite of
        // the capacity.
        EXPECT_EQ(out[10], 0xEE);
        EXPECT_EQ(out[11], 0xEE);
    }
}

// ---------------------------------------------------------------------------
// `convert` with codec tables of the test's own
// ---------------------------------------------------------------------------

// A byte order of this test's own: the encoded form of a value is its
// big-endian bytes, each complemented.  copy_bytes complements too (it
// serves both directions, and complementing is its own inverse);
// convert_u8, copy_scalar and zero_fill behave as specified.  Every slot
// counts its calls.
enum slot { s_copy_scalar, s_zero_fill, s_copy_bytes, s_convert_u8, s_write_u16, s_write_u32,
            // slot_count stays last, so that it equals the number of slots and gives calls the
            // right length.
            s_write_u64, s_read_u16, s_read_u32, s_read_u64, slot_count };
// Shared by both tables below, which have no other place to keep state. The fixture clears it
// before each test, so the counts seen in a test are its own.
int calls[slot_count];

// Reads n native bytes, at most 8, through memcpy, so src need not be aligned. On a little-endian
// host the result is the value zero-extended to 64 bits.
uint64_t load_native(const uint8_t *p, unsigned n) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    return v;
}
void store_native(uint8_t *p, uint64_t v, unsigned n) { std::memcpy(p, &v, n); }
// native -> complemented big-endian
uint64_t put_inverted(uint8_t *dst, const uint8_t *src, unsigned n) {
    // The value is returned as it was before complementing, because the walk uses what a codec
    // returns for roles such as a selector.
    const uint64_t v = load_native(src, n);
    // The first byte written is the most significant one. For n = 2 and 0x0102, i = 0 shifts by 8
    // and stores ~0x01 = 0xFE, then i = 1 stores ~0x02 = 0xFD.
    for (unsigned i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(~(v >> (8 * (n - 1 - i))));
    return v;
}
// complemented big-endian -> value
uint64_t get_inverted(const uint8_t *src, unsigned n) {
    uint64_t v = 0;
    // ~ works on a promoted int, so the cast is needed to drop the high ones before the OR. The
    // bytes FE FD give 0x01 first and then 0x0102.
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(~src[i]);
    return v;
}

// The entries are matched to the members of codec_table by position, so their order must not
// change. Because this order is unlike both of the library's, a walk that bypassed the table for
// an encoded value would produce bytes the tests can tell apart.
const codec_table inverting_table = {
    [](uint8_t *dst, const uint8_t *src, uint32_t n) -> int {
        ++calls[s_copy_scalar];
        // A nonzero return reports a size that is not a scalar's, and the destination is left
        // alone in that case.
        if (n != 1 && n != 2 && n != 4 && n != 8) return 1;
        // Plain copy: this slot moves native values, such as a default, and must not complement
        // them.
        std::memcpy(dst, src, n);
        return 0;
    },
    [](uint8_t *dst, uint32_t n) {
        ++calls[s_zero_fill];
        std::memset(dst, 0, n);
    },
    [](uint8_t *dst, const uint8_t *src, uint32_t n) {
        ++calls[s_copy_bytes];
        for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    },
    [](uint8_t *dst, const uint8_t *src) -> uint64_t {
        // A single byte is passed through without complementing. That is why 0x81 appears
        // unchanged at the start of expected_stream() and 0x3E stays 0x3E in the walk-state test.
        ++calls[s_convert_u8];
        *dst = *src;
        return *src;
    },
    [](uint8_t *dst, const uint8_t *src) { ++calls[s_write_u16]; return put_inverted(dst, src, 2); },
    [](uint8_t *dst, const uint8_t *src) { ++calls[s_write_u32]; return put_inverted(dst, src, 4); },
    [](uint8_t *dst, const uint8_t *src) { ++calls[s_write_u64]; return put_inverted(dst, src, 8); },
    [](uint8_t *dst, const uint8_t *src) {
        ++calls[s_read_u16];
        const uint64_t v = get_inverted(src, 2);
        store_native(dst, v, 2);
        return v;
    },
    [](uint8_t *dst, const uint8_t *src) {
        ++calls[s_read_u32];
        const uint64_t v = get_inverted(src, 4);
        store_native(dst, v, 4);
        return v;
    },
    [](uint8_t *dst, const uint8_t *src) {
        ++calls[s_read_u64];
        const uint64_t v = get_inverted(src, 8);
        store_native(dst, v, 8);
        return v;
    },
};

// The same order as a dry run: values computed, nothing stored.
const codec_table dry_inverting_table = {
    [](uint8_t *, const uint8_t *, uint32_t n) -> int {
        // The size rule is the same as in inverting_table, so a dry run would refuse the same
        // sizes. The destination is never touched, which allows a null output.
        ++calls[s_copy_scalar];
        return (n == 1 || n == 2 || n == 4 || n == 8) ? 0 : 1;
    },
    [](uint8_t *, uint32_t) { ++calls[s_zero_fill]; },
    [](uint8_t *, const uint8_t *, uint32_t) { ++calls[s_copy_bytes]; },
    [](uint8_t *, const uint8_t *src) -> uint64_t { ++calls[s_convert_u8]; return *src; },
    [](uint8_t *, const uint8_t *src) { ++calls[s_write_u16]; return load_native(src, 2); },
    [](uint8_t *, const uint8_t *src) { ++calls[s_write_u32]; return load_native(src, 4); },
    [](uint8_t *, const uint8_t *src) { ++calls[s_write_u64]; return load_native(src, 8); },
    [](uint8_t *, const uint8_t *src) { ++calls[s_read_u16]; return get_inverted(src, 2); },
    [](uint8_t *, const uint8_t *src) { ++calls[s_read_u32]; return get_inverted(src, 4); },
    [](uint8_t *, const uint8_t *src) { ++calls[s_read_u64]; return get_inverted(src, 8); },
};

struct scratch_block {
    uint32_t x;
    uint32_t y;
};

// One field for every slot: a byte, 16/32/64-bit values, a raw block, a
// bitfield, a field absent at data version 0 (decoded from its default)
// and a transient nested record (decoded as zeros).
struct every_slot {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    uint8_t raw[3];
    uint32_t unit;
    uint16_t later;
    scratch_block scratch;
};

// Drives convert directly with a context built by hand. SetUp builds one grammar and one record
// that touch the table's slots, context() wraps the buffers, and expected_stream() is the encoded
// form that the encode test must produce and the decode test starts from.
class OwnCodecTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are global and would otherwise still hold the calls of the test that ran
        // before.
        std::memset(calls, 0, sizeof calls);
        root = g.record({
            BRSTK_FIELD(every_slot, a),
            BRSTK_FIELD(every_slot, b),
            BRSTK_FIELD(every_slot, c),
            BRSTK_FIELD(every_slot, d),
            BRSTK_FIELD(every_slot, raw),
            bitfield(BRSTK_OFFSET(every_slot, unit), 4, 8),
            BRSTK_FIELD(every_slot, later).version(9, 0x1234),
            nested(BRSTK_OFFSET(every_slot, scratch), sizeof(scratch_block), 0, TRANSIENT),
        });
        // The nested entry is the eighth, at root + 7. It was created with 0 as its sub_index, and
        // the real index is filled in here because the nested record is added after the root.
        g.at(root + 7).sub_index =
            g.record({BRSTK_FIELD(scratch_block, x), BRSTK_FIELD(scratch_block, y)});
        // Gives later and scratch nonzero contents. Neither belongs in the stream at data version
        // 0, so any byte of them that leaked would show.
        std::memset(&in, 0x5C, sizeof in);
        in.a = 0x81;
        in.b = 0x0102;
        in.c = 0x03040506;
        in.d = 0x0708090A0B0C0D0Eull;
        in.raw[0] = 0x10;
        in.raw[1] = 0x20;
        in.raw[2] = 0x30;
        // The bits outside the bitfield differ from those expected in the stream: the low nibble
        // is 0 here and F there. Copying the whole unit instead of its covered bits would
        // therefore be noticed.
        in.unit = 0xFFFF0AB0;  // bits 4..11 hold 0xAB
    }

    conversion_context context(const codec_table &table, const void *input, uint32_t input_size,
                               void *output, uint32_t capacity) const {
        // Value-initialisation puts both positions at 0 and leaves the pending list empty, which a
        // root conversion requires. The context just points at the buffers and the grammar, so
        // they must outlive it.
        conversion_context ctx{};
        ctx.grammar_count = g.count();
        ctx.grammar = g.data();
        ctx.input = static_cast<const uint8_t *>(input);
        ctx.input_size = input_size;
        ctx.output = static_cast<uint8_t *>(output);
        ctx.output_capacity = capacity;
        ctx.codec_table = table;
        return ctx;
    }

    // Complemented big-endian bytes, reasoned from the table.  The encoded
    // bitfield unit starts from what the output held (zero bytes, read back
    // as 0xFFFFFFFF) with bits 4..11 replaced by 0xAB: 0xFFFFFABF.
    static std::vector<uint8_t> expected_stream() {
        // 22 bytes in all: this one, then 2 for b, 4 for c, 8 for d, 3 for raw and 4 for the
        // bitfield unit. later and scratch contribute nothing.
        std::vector<uint8_t> s = {0x81};
        for (uint8_t b : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                          0x0C, 0x0D, 0x0E, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFA, 0xBF})
            s.push_back(static_cast<uint8_t>(~b));
        return s;
    }

    grammar g;
    uint32_t root = 0;
    every_slot in{};
};

TEST_F(OwnCodecTable, EncodeMovesEveryEncodedByteThroughTheTable) {
    // The zeros matter: the codec reads them back as 0xFFFFFFFF, and the bits of the unit that no
    // bitfield covers keep that value. Another fill would change the last four bytes expected.
    std::vector<uint8_t> out(40, 0x00);
    conversion_context ctx = context(inverting_table, &in, sizeof in, out.data(), 40);
    // Mode 1 encodes and mode 2 decodes.
    const walk_result r = convert(&ctx, root, 1, walk_state{}, 0, 0);
    ASSERT_EQ(r.error, SUCCESS) << brstk_get_error(r.error);
    const std::vector<uint8_t> want = expected_stream();
    EXPECT_EQ(r.produced, want.size());
    EXPECT_EQ(ctx.output_pos, want.size());
    // The input position moves past the transient record even though none of it is encoded, so
    // consumed runs to the end of scratch.
    EXPECT_EQ(r.consumed, BRSTK_OFFSET(every_slot, scratch) + sizeof(scratch_block));
    EXPECT_EQ(ctx.input_pos, r.consumed);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + want.size()), want);
    EXPECT_EQ(out[want.size()], 0x00);
    EXPECT_EQ(ctx.pending_head, nullptr);

    EXPECT_GT(calls[s_convert_u8], 0);
    EXPECT_GT(calls[s_write_u16], 0);
    EXPECT_GT(calls[s_write_u32], 0);
    EXPECT_GT(calls[s_write_u64], 0);
    EXPECT_GT(calls[s_copy_bytes], 0);
    EXPECT_GT(calls[s_read_u32], 0);  // the encoded unit is read back for the bitfield
    // Encoding never decodes a 16- or 64-bit value, never fills zeros.
    EXPECT_EQ(calls[s_read_u16], 0);
    EXPECT_EQ(calls[s_read_u64], 0);
    EXPECT_EQ(calls[s_zero_fill], 0);
}

TEST_F(OwnCodecTable, DecodeMovesEveryByteThroughTheTable) {
    const std::vector<uint8_t> stream = expected_stream();
    // A nonzero fill shows which bytes decoding really writes: scratch must turn into zeros, while
    // the uncovered bits of unit must keep the fill.
    aligned_buffer native(sizeof(every_slot), 0xA5);
    conversion_context ctx = context(inverting_table, stream.data(),
                                     static_cast<uint32_t>(stream.size()), native.data(),
                                     sizeof(every_slot));
    const walk_result r = convert(&ctx, root, 2, walk_state{}, 0, 0);
    ASSERT_EQ(r.error, SUCCESS) << brstk_get_error(r.error);
    EXPECT_EQ(r.consumed, stream.size());
    EXPECT_EQ(r.produced, BRSTK_OFFSET(every_slot, scratch) + sizeof(scratch_block));
    EXPECT_EQ(ctx.output_pos, r.produced);

    every_slot out;
    std::memcpy(&out, native.data(), sizeof out);
    // The raw block went through copy_bytes: complemented back.
    EXPECT_EQ(out.a, 0x81);
    EXPECT_EQ(out.b, 0x0102);
    EXPECT_EQ(out.c, 0x03040506u);
    EXPECT_EQ(out.d, 0x0708090A0B0C0D0Eull);
    EXPECT_EQ(out.raw[0], 0x10);
    EXPECT_EQ(out.raw[1], 0x20);
    EXPECT_EQ(out.raw[2], 0x30);
    // The native unit keeps its uncovered bits: 0xA5A5A5A5 with bits 4..11 = 0xAB.
    EXPECT_EQ(out.unit, 0xA5A5AAB5u);
    // This value is in no byte of the stream. It is the default given in the grammar, used because
    // data version 0 is older than 9.
    EXPECT_EQ(out.later, 0x1234);
    EXPECT_EQ(out.scratch.x, 0u);
    EXPECT_EQ(out.scratch.y, 0u);

    EXPECT_GT(calls[s_convert_u8], 0);
    EXPECT_GT(calls[s_read_u16], 0);
    EXPECT_GT(calls[s_read_u32], 0);
    EXPECT_GT(calls[s_read_u64], 0);
    EXPECT_GT(calls[s_copy_bytes], 0);
    EXPECT_GT(calls[s_copy_scalar], 0);  // the default and the native unit
    EXPECT_GT(calls[s_zero_fill], 0);    // the transient record
    EXPECT_EQ(calls[s_write_u16], 0);
    EXPECT_EQ(calls[s_write_u64], 0);
}

TEST_F(OwnCodecTable, DryTableWithNullOutputMeasures) {
    // convert is called without an entry point around it, so the test itself supplies what a dry
    // run needs: a table that stores nothing, a null output and an unbounded capacity.
    conversion_context enc = context(dry_inverting_table, &in, sizeof in, nullptr, BRSTK_UNBOUNDED);
    const walk_result e = convert(&enc, root, 1, walk_state{}, 0, 0);
    ASSERT_EQ(e.error, SUCCESS) << brstk_get_error(e.error);
    EXPECT_EQ(e.produced, expected_stream().size());
    EXPECT_EQ(enc.output_pos, expected_stream().size());

    const std::vector<uint8_t> stream = expected_stream();
    conversion_context dec = context(dry_inverting_table, stream.data(),
                                     static_cast<uint32_t>(stream.size()), nullptr,
                                     BRSTK_UNBOUNDED);
    const walk_result d = convert(&dec, root, 2, walk_state{}, 0, 0);
    ASSERT_EQ(d.error, SUCCESS) << brstk_get_error(d.error);
    EXPECT_EQ(d.produced, BRSTK_OFFSET(every_slot, scratch) + sizeof(scratch_block));
}

TEST_F(OwnCodecTable, ValuesForAnnouncementsComeFromTheTable) {
    // The selector's value is what the table returns: decoded from the
    // complemented stream, 2 chooses the third variant.
    struct chosen {
        uint16_t selector;
        uint8_t payload[4];
    };
    grammar sg;
    const uint32_t r = sg.record({
        BRSTK_FIELD(chosen, selector).with(SELECTOR),
        union_of(BRSTK_OFFSET(chosen, payload), 4, 0),
    });
    // Replaces the 0 given to union_of, now that the variants exist. They take 1, 2 and 4 bytes,
    // so the number of bytes consumed tells which one was chosen.
    sg.at(r + 1).sub_index = sg.variants({field(0, 1), field(0, 2), field(0, 4)});
    const auto stream = bytes({0xFF, 0xFD, 0xFE, 0xFD, 0xFC, 0xFB});  // ~00 02, then ~01..04
    aligned_buffer native(sizeof(chosen), 0);
    conversion_context ctx{};
    ctx.grammar_count = sg.count();
    ctx.grammar = sg.data();
    ctx.input = stream.data();
    ctx.input_size = static_cast<uint32_t>(stream.size());
    ctx.output = native.data();
    ctx.output_capacity = sizeof(chosen);
    ctx.codec_table = inverting_table;
    const walk_result w = convert(&ctx, r, 2, walk_state{}, 0, 0);
    ASSERT_EQ(w.error, SUCCESS) << brstk_get_error(w.error);
    // Two bytes of selector and four of payload. Either of the other variants would have consumed
    // 3 or 4 in total.
    EXPECT_EQ(w.consumed, 6u);
    const auto &out = *reinterpret_cast<const chosen *>(native.data());
    EXPECT_EQ(out.selector, 2);
    // The payload is a byte array at offset 2, so its 32-bit value is read through load_native
    // rather than through a possibly misaligned pointer.
    EXPECT_EQ(load_native(out.payload, 4), 0x01020304u);
}

// A caller can hand a selector to the walk. States 1 and 3 let the union use it, while 0 (none)
// and 2 (held by a run of the caller's) make the conversion fail.
TEST_F(OwnCodecTable, WalkStateFromTheCallerIsInheritedButNotItsRuns) {
    // A record that is only a union: the selector comes from the caller.
    grammar ug;
    const uint32_t r = ug.record({union_of(0, 1, 0)});
    ug.at(r).sub_index = ug.variants({field(0, 1), field(0, 1)});
    const uint8_t in_byte = 0x3E;
    struct state_case {
        const char *name;
        uint32_t selector_state;
        error_code expected;
    };
    for (const state_case &c : {state_case{"announced", 1, SUCCESS},
                                state_case{"inherited", 3, SUCCESS},
                                state_case{"in_use_by_a_run", 2, UNKNOWN_ERROR},
                                state_case{"none", 0, UNKNOWN_ERROR}}) {
        SCOPED_TRACE(c.name);
        uint8_t out = 0;
        conversion_context ctx{};
        ctx.grammar_count = ug.count();
        ctx.grammar = ug.data();
        ctx.input = &in_byte;
        ctx.input_size = 1;
        ctx.output = &out;
        ctx.output_capacity = 1;
        ctx.codec_table = inverting_table;
        walk_state st{};
        // The same value in all four cases, and valid for the two variants, so the outcome depends
        // on selector_state alone.
        st.selector = 1;
        st.selector_state = c.selector_state;
        const walk_result w = convert(&ctx, r, 1, st, 0, 0);
        EXPECT_EQ(w.error, c.expected);
        if (c.expected == SUCCESS) {
            EXPECT_EQ(w.produced, 1u);
            EXPECT_EQ(out, 0x3E);
        }
    }
}

// An unknown mode must be refused before the first entry is converted: the position stays at 0 and
// the output keeps its fill.
TEST_F(OwnCodecTable, ModesOtherThanEncodeAndDecodeFail) {
    for (uint32_t mode : {0u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> out(40, 0xEE);
        conversion_context ctx = context(inverting_table, &in, sizeof in, out.data(), 40);
        const walk_result r = convert(&ctx, root, mode, walk_state{}, 0, 0);
        EXPECT_EQ(r.error, UNKNOWN_ERROR);
        EXPECT_EQ(r.produced, 0u);
        EXPECT_EQ(ctx.output_pos, 0u);
        EXPECT_EQ(out, std::vector<uint8_t>(40, 0xEE));
    }
}

TEST_F(OwnCodecTable, RootConversionNeedsAnEmptyPendingList) {
    std::vector<uint8_t> out(40, 0xEE);
    conversion_context ctx = context(inverting_table, &in, sizeof in, out.data(), 40);
    auto *stale = static_cast<pending_pointer *>(std::calloc(1, sizeof(pending_pointer)));
    ASSERT_NE(stale, nullptr);
    // The node links to itself, so code that followed the list to its end would never return. The
    // call has to refuse the context without walking it.
    stale->next = stale;  // a list of the caller's own making
    stale->pointer_value = reinterpret_cast<uintptr_t>(&in);
    unsigned char before[sizeof(pending_pointer)];
    // A snapshot of the node, compared after the call to show that the refused conversion did not
    // write to a list it does not own.
    std::memcpy(before, stale, sizeof before);
    ctx.pending_head = stale;
    ctx.pending_cursor = stale;
    const walk_result r = convert(&ctx, root, 1, walk_state{}, 0, 0);
    EXPECT_EQ(r.error, UNKNOWN_ERROR);
    EXPECT_EQ(ctx.output_pos, 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(40, 0xEE));
    EXPECT_EQ(ctx.pending_head, stale);
    EXPECT_EQ(ctx.pending_cursor, stale);
    EXPECT_EQ(std::memcmp(stale, before, sizeof before), 0);
    // A failed root conversion releases the list; free it here otherwise.
    if (ctx.pending_head != nullptr) std::free(ctx.pending_head);
}

}  // namespace

// ---------------------------------------------------------------------------
// The workers given a null context
// ---------------------------------------------------------------------------

namespace null_contexts {
namespace {

using namespace brstk_test;

TEST(NullContexts, TheWorkersReportAnUnknownErrorAndTouchNothing) {
    // The result starts with values that look like a success, so the checks below show that the
    // worker overwrote all three fields.
    json_write_result w{SUCCESS, 5, 5};
    __internal_encode_json(&w, nullptr, 1, walk_state{}, 0, 0);
    EXPECT_EQ(w.error, UNKNOWN_ERROR);
    EXPECT_EQ(w.consumed, 0u);
    EXPECT_EQ(w.end_position, 0u);
    // No result to fill: nothing happens.
    __internal_encode_json(nullptr, nullptr, 1, walk_state{}, 0, 0);

    const walk_result r = __internal_decode_json(nullptr, 1, walk_state{}, 0, 0, 0);
    EXPECT_EQ(r.error, UNKNOWN_ERROR);
    const walk_result c = convert(nullptr, 1, 1, walk_state{}, 0, 0);
    EXPECT_EQ(c.error, UNKNOWN_ERROR);
}

}  // namespace
}  // namespace null_contexts

// ---------------------------------------------------------------------------
// The library's codec tables through convert(): every byte through the
// table's functions must give exactly what the entry points give.
// ---------------------------------------------------------------------------

namespace codec_tables {
namespace {

using namespace brstk_test;

struct every_kind {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    uint8_t raw[3];   // a raw block
    uint8_t gone[4];  // a transient nested record: zeros when decoding
    // The one member reached through a pointer. Its text is not part of the struct's own bytes, so
    // converting it exercises more than the scalar codecs.
    const char *s;
};

TEST(CodecTables, ConvertWithALibraryTableMatchesTheEntryPoints) {
    grammar g;
    // Added first, so that its index is known when the nested entry refers to it. It has a single
    // entry, which puts the root at quad + 1.
    const uint32_t quad = g.record({field(0, 4)});
    g.record({BRSTK_FIELD(every_kind, a), BRSTK_FIELD(every_kind, b), BRSTK_FIELD(every_kind, c),
              BRSTK_FIELD(every_kind, d), BRSTK_FIELD(every_kind, raw),
              nested(BRSTK_OFFSET(every_kind, gone), 4, quad, TRANSIENT),
              string_field(BRSTK_OFFSET(every_kind, s))});
    const uint32_t root = quad + 1;
    // gone holds nonzero bytes so that its zeros after decoding cannot be mistaken for a copy of
    // the input.
    const every_kind in{0x11,      0x2233,       0x44556677, 0x8899AABBCCDDEEFF,
                        {1, 2, 3}, {9, 9, 9, 9}, "xyz"};

    struct table_case {
        const char *name;
        const codec_table *table;
        byte_order order;
        // Set for the tables that store nothing. For them the output is null and the sizes are
        // compared, not the bytes.
        bool dry;
    };
    const table_case tables[] = {
        {"little", &brstk::table_little_endian, byte_order::little, false},
        {"big", &brstk::table_big_endian, byte_order::big, false},
        {"dry little", &brstk::table_dry_little_endian, byte_order::little, true},
        {"dry big", &brstk::table_dry_big_endian, byte_order::big, true},
    };
    for (const table_case &t : tables) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> expected(256);
        // The entry point for the same byte order supplies the reference. Its result is cut to the
        // size reported and serves both as the expected stream and as the input for decoding.
        const size_result e = encode(t.order, g, root, sizeof in, &in, 256, expected.data());
        ASSERT_EQ(e.error, SUCCESS);
        expected.resize(e.size);

        std::vector<uint8_t> stream(256, 0xEE);
        conversion_context ctx{};
        ctx.grammar_count = g.count();
        ctx.grammar = g.data();
        ctx.codec_table = *t.table;
        ctx.input = reinterpret_cast<const uint8_t *>(&in);
        ctx.input_size = sizeof in;
        ctx.output = t.dry ? nullptr : stream.data();
        ctx.output_capacity = t.dry ? BRSTK_UNBOUNDED : 256;
        const walk_result w = convert(&ctx, root, 1, walk_state{}, 0, 0);
        ASSERT_EQ(w.error, SUCCESS);
        EXPECT_EQ(ctx.output_pos, e.size);
        // No entry is left waiting in the pending list once the conversion has succeeded.
        EXPECT_EQ(ctx.pending_head, nullptr);
        if (!t.dry) {
            EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + e.size), expected);
        }

        // And back.
        aligned_buffer native(256, 0x5C);
        // Decoding needs a context of its own, since the first one's positions have already
        // advanced.
        conversion_context back{};
        back.grammar_count = g.count();
        back.grammar = g.data();
        back.codec_table = *t.table;
        // The reference stream, not the one made above: after a dry encode that one still holds
        // nothing but its fill.
        back.input = expected.data();
        back.input_size = static_cast<uint32_t>(expected.size());
        back.output = t.dry ? nullptr : native.data();
        back.output_capacity = t.dry ? BRSTK_UNBOUNDED : 256;
        const walk_result d = convert(&back, root, 2, walk_state{}, 0, 0);
        ASSERT_EQ(d.error, SUCCESS);
        // A dry-run decode, for which the capacity of 0 is ignored. It gives the native size that
        // every table, dry or not, has to reach.
        const size_result reference = decode(
            t.order, g, root, static_cast<uint32_t>(expected.size()), expected.data(), 0, nullptr);
        EXPECT_EQ(back.output_pos, reference.size);
        if (!t.dry) {
            const auto &out = *reinterpret_cast<const every_kind *>(native.data());
            EXPECT_EQ(out.a, in.a);
            EXPECT_EQ(out.b, in.b);
            EXPECT_EQ(out.c, in.c);
            EXPECT_EQ(out.d, in.d);
            EXPECT_EQ(std::memcmp(out.raw, in.raw, 3), 0);
            EXPECT_EQ(std::vector<uint8_t>(out.gone, out.gone + 4), std::vector<uint8_t>(4, 0));
            // Compares the text and not the pointers, since the decoded string need not be at the
            // address of the original.
            EXPECT_STREQ(out.s, in.s);
        }
    }
}

}  // namespace
}  // namespace codec_tables
