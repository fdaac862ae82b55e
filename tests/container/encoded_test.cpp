// SPDX-License-Identifier: MIT
// The encoded container: its 16-byte header, the capacity checks of the
// writer, the version gate and header checks of the readers, and the
// allocating functions' exact blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "container/container_bytes.hpp"
#include "container/records.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

// With uint32_t aligned to 4, channel sits at 0, value at 4 and quality at 8. The encoded form has
// no padding: 2 + 4 bytes before version 4, and one more from version 4 on.
struct reading {
    uint16_t channel;
    uint32_t value;
    uint8_t quality;  // since version 4
};

// Must differ from kReading.quality (0x77), so that a decoded record shows whether the field was
// filled from the default or carried over.
constexpr uint8_t quality_default = 0x5A;

// The grammar and the index of its root record travel together, since the container functions need
// both. The two fields without a version are present at version 0 too.
records::rooted reading_grammar() {
    records::rooted r;
    r.root = r.g.record({
        BRSTK_FIELD(reading, channel),
        BRSTK_FIELD(reading, value),
        BRSTK_FIELD(reading, quality).version(4, quality_default),
    });
    return r;
}

// No byte value repeats, so a swapped or misplaced byte shows up in the comparison: 0x1234 must
// come out as 34 12.
const reading kReading{0x1234, 0xA1B2C3D4, 0x77};

// Decoded native bytes end with the last field; tail padding is not output.
constexpr uint32_t kNativeSize = offsetof(reading, quality) + 1;

// "bwkC", version 3, two zero words, then channel and value little-endian;
// quality is absent at version 3.
// clang-format off
const std::vector<uint8_t> kAtVersion3 = bytes({'b', 'w', 'k', 'C', 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1});
// clang-format on

TEST(EncodedContainer, HeaderThenLittleEndianData) {
    const auto r = reading_grammar();
    // Measuring takes no output buffer. At version 3 it gives 16 header bytes + 2 + 4 = 22.
    const size_result measured =
        __internal_get_encoded_size(r.root, r.g.count(), r.g.data(), &kReading, 3);
    EXPECT_EQ(measured.error, SUCCESS);
    EXPECT_EQ(measured.size, kAtVersion3.size());

    // The buffer is exactly as large as the container, and the filler makes a byte the writer
    // skipped show up in the whole-vector comparison below.
    std::vector<uint8_t> out(kAtVersion3.size(), 0xEE);
    const buffer_result w = __internal_encode_with_buffer(r.root, r.g.count(), r.g.data(),
                                                          &kReading, 3, out.size(), out.data());
    ASSERT_EQ(w.error, SUCCESS);
    EXPECT_EQ(w.size, kAtVersion3.size());
    EXPECT_EQ(w.data, out.data());
    // The writer leaves data_version at 0 even though it wrote version 3. In its output the
    // version appears only in the header, from byte 4.
    EXPECT_EQ(w.data_version, 0u);
    EXPECT_EQ(out, kAtVersion3);

    // The allocating form must produce the same bytes and report their exact count. owned_result
    // frees the block at the end of the test.
    const owned_result a{__internal_encode(r.root, r.g.count(), r.g.data(), &kReading, 3)};
    ASSERT_EQ(a->error, SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(a->data, a->data + a->size), kAtVersion3);
}

// Covers both places where capacity can run out. Below 16 nothing is written; from 16 up to total
// - 1 = 21 the header is already in the buffer when the data turns out not to fit.
TEST(EncodedContainer, WriterNeedsRoomForHeaderAndData) {
    const auto r = reading_grammar();
    const uint32_t total = static_cast<uint32_t>(kAtVersion3.size());
    struct named {
        const char *name;
        uint32_t capacity;
        bool null_output;
        error_code expected;
        size_t header_bytes_written;  // 0 or 16
    } cases[] = {
        {"no buffer", 64, true, OUTPUT_BUFFER_OVERFLOW, 0},
        {"smaller than the header", 15, false, OUTPUT_BUFFER_OVERFLOW, 0},
        {"the header alone", 16, false, OUTPUT_BUFFER_OVERFLOW, 16},
        {"one byte short", total - 1, false, OUTPUT_BUFFER_OVERFLOW, 16},
        {"exactly the total", total, false, SUCCESS, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The real buffer is 64 bytes in every case; only the capacity told to the writer changes.
        std::vector<uint8_t> out(64, 0xEE);
        const buffer_result w =
            __internal_encode_with_buffer(r.root, r.g.count(), r.g.data(), &kReading, 3, c.capacity,
                                          c.null_output ? nullptr : out.data());
        EXPECT_EQ(w.error, c.expected);
        // On overflow the result offers nothing to use, not even when the header did reach the
        // buffer, so callers must go by the error and not by the buffer's contents.
        if (c.expected != SUCCESS) {
            EXPECT_EQ(w.size, 0u);
            EXPECT_EQ(w.data, nullptr);
        }
        if (c.header_bytes_written == 0) {
            EXPECT_EQ(out[0], 0xEE);  // nothing written
        } else {
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, kAtVersion3.begin()));
        }
    }
}

// The only field starts at version 5, so at version 0 the record encodes to no bytes. All three
// writers then report EMPTY_OUTPUT instead of producing a bare 16-byte header.
TEST(EncodedContainer, EmptyRecordCannotBeWrapped) {
    struct late {
        uint32_t only;  // since version 5
    };
    grammar g;
    const uint32_t root = g.record({BRSTK_FIELD(late, only).version(5)});
    const late in{1};
    const size_result m = __internal_get_encoded_size(root, g.count(), g.data(), &in, 0);
    EXPECT_EQ(m.error, EMPTY_OUTPUT);
    EXPECT_EQ(m.size, 0u);
    // 32 bytes would hold a header, so lack of room cannot be the reason for the failure.
    uint8_t out[32];
    const buffer_result w =
        __internal_encode_with_buffer(root, g.count(), g.data(), &in, 0, sizeof out, out);
    EXPECT_EQ(w.error, EMPTY_OUTPUT);
    EXPECT_EQ(w.size, 0u);
    EXPECT_EQ(w.data, nullptr);
    const owned_result a{__internal_encode(root, g.count(), g.data(), &in, 0)};
    EXPECT_EQ(a->error, EMPTY_OUTPUT);
    EXPECT_EQ(a->data, nullptr);
}

// The version in the header selects the fields to read; the caller's version is only an upper
// limit for it.
TEST(EncodedContainer, DecodesAtTheWritersVersion) {
    const auto r = reading_grammar();
    const uint32_t n = static_cast<uint32_t>(kAtVersion3.size());
    // 3 equals the stream's version. 5 lies past version 4, where quality begins: reading by the
    // caller's version would look for a seventh data byte, and the stream has six.
    for (uint32_t caller : {3u, 5u}) {
        SCOPED_TRACE(caller);
        const size_result m = __internal_get_decoded_size(r.root, r.g.count(), r.g.data(), n,
                                                          kAtVersion3.data(), caller);
        ASSERT_EQ(m.error, SUCCESS);
        EXPECT_EQ(m.size, kNativeSize);
        aligned_buffer out(kNativeSize);
        // The measured size is passed on as the capacity, so this also shows that it is
        // sufficient.
        const buffer_result d = __internal_decode_with_buffer(
            r.root, r.g.count(), r.g.data(), n, kAtVersion3.data(), caller, m.size, out.data());
        ASSERT_EQ(d.error, SUCCESS);
        EXPECT_EQ(d.data_version, 3u);
        EXPECT_EQ(d.size, m.size);
        const auto &back = *reinterpret_cast<const reading *>(out.data());
        EXPECT_EQ(back.channel, kReading.channel);
        EXPECT_EQ(back.value, kReading.value);
        // Absent from a version-3 stream even though the caller knows it.
        EXPECT_EQ(back.quality, quality_default);
    }

    // An older reader refuses.
    EXPECT_EQ(__internal_get_decoded_size(r.root, r.g.count(), r.g.data(), n, kAtVersion3.data(), 2)
                  .error,
              HIGHER_VERSION);
    // Far more room than the record needs, which leaves the version as the only cause of the
    // refusal.
    aligned_buffer out(64);
    const buffer_result d = __internal_decode_with_buffer(r.root, r.g.count(), r.g.data(), n,
                                                          kAtVersion3.data(), 2, 64, out.data());
    EXPECT_EQ(d.error, HIGHER_VERSION);
    // The header was read and is valid, so its version is reported along with the refusal and the
    // caller can tell which version the data needs.
    EXPECT_EQ(d.data_version, 3u);
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.data, nullptr);
    const owned_result a{
        __internal_decode(r.root, r.g.count(), r.g.data(), n, kAtVersion3.data(), 2)};
    EXPECT_EQ(a->error, HIGHER_VERSION);
    EXPECT_EQ(a->data, nullptr);

    // Version 0 is accepted by every caller.
    std::vector<uint8_t> v0 = kAtVersion3;
    // Byte 4 is the low byte of the little-endian version word, so this turns 3 into 0. The data
    // still fits, because channel and value exist at every version.
    v0[4] = 0;
    const owned_result z{__internal_decode(r.root, r.g.count(), r.g.data(), n, v0.data(), 0)};
    EXPECT_EQ(z->error, SUCCESS);
    EXPECT_EQ(z->data_version, 0u);
}

TEST(EncodedContainer, ReadersRejectBadHeaders) {
    const auto r = reading_grammar();
    // Changes one byte of a valid container, so that each patched case fails for a single reason.
    // Offset 3 is the last magic letter; 8 and 15 are the first and last bytes of the two zero
    // words.
    auto patched = [](size_t at, uint8_t value) {
        std::vector<uint8_t> v = kAtVersion3;
        v[at] = value;
        return v;
    };
    struct named {
        const char *name;
        std::vector<uint8_t> input;
    } cases[] = {
        {"15 bytes", std::vector<uint8_t>(kAtVersion3.begin(), kAtVersion3.begin() + 15)},
        {"stored container magic", patched(3, 'S')},
        {"first reserved word", patched(8, 1)},
        {"second reserved word", patched(15, 0x80)},
        {"no input", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = static_cast<uint32_t>(c.input.size());
        // The empty case passes a null pointer together with length 0.
        const uint8_t *in = c.input.empty() ? nullptr : c.input.data();
        const size_result m =
            __internal_get_decoded_size(r.root, r.g.count(), r.g.data(), n, in, 9);
        EXPECT_EQ(m.error, INVALID_HEADER);
        EXPECT_EQ(m.size, 0u);
        aligned_buffer out(64);
        const buffer_result d = __internal_decode_with_buffer(r.root, r.g.count(), r.g.data(), n,
                                                              in, 9, 64, out.data());
        EXPECT_EQ(d.error, INVALID_HEADER);
        // Without a valid header there is no version to report, unlike the HIGHER_VERSION case,
        // which returns 3.
        EXPECT_EQ(d.data_version, 0u);
        EXPECT_EQ(d.data, nullptr);
        // Relies on aligned_buffer starting out filled with 0xA5.
        EXPECT_EQ(out[0], 0xA5);  // nothing decoded
        const owned_result a{__internal_decode(r.root, r.g.count(), r.g.data(), n, in, 9)};
        EXPECT_EQ(a->error, INVALID_HEADER);
        EXPECT_EQ(a->data_version, 0u);
    }
}

TEST(EncodedContainer, DataThatDoesNotDecodeKeepsTheHeaderVersion) {
    const auto r = reading_grammar();
    // Drops the last byte: the header stays whole and channel still fits, but value has three of
    // its four bytes left.
    const std::vector<uint8_t> cut(kAtVersion3.begin(), kAtVersion3.end() - 1);
    const uint32_t n = static_cast<uint32_t>(cut.size());
    const size_result m =
        __internal_get_decoded_size(r.root, r.g.count(), r.g.data(), n, cut.data(), 3);
    EXPECT_EQ(m.error, INPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(m.size, 0u);
    aligned_buffer out(64);
    const buffer_result d = __internal_decode_with_buffer(r.root, r.g.count(), r.g.data(), n,
                                                          cut.data(), 3, 64, out.data());
    EXPECT_EQ(d.error, INPUT_BUFFER_OVERFLOW);
    // The header passed its checks before the data failed, so its version is kept while size and
    // data are cleared.
    EXPECT_EQ(d.data_version, 3u);
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.data, nullptr);
    // A buffer too small for the native record.
    const buffer_result small = __internal_decode_with_buffer(
        r.root, r.g.count(), r.g.data(), static_cast<uint32_t>(kAtVersion3.size()),
        kAtVersion3.data(), 3, kNativeSize - 1, out.data());
    // The input is complete here and the capacity is 8 where 9 bytes are needed, so the error
    // names the output side and not the input.
    EXPECT_EQ(small.error, OUTPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(small.data_version, 3u);
}

// The item has a string and a nested record behind pointers, so the decoded block must hold these
// targets as well as the item itself.
TEST(EncodedContainer, MeasuredSizeHoldsEveryPointerTarget) {
    const auto r = records::item_grammar_v2();
    const records::sample s;
    const owned_result c{__internal_encode(r.root, r.g.count(), r.g.data(), &s.item, 2)};
    ASSERT_EQ(c->error, SUCCESS);

    const size_result m =
        __internal_get_decoded_size(r.root, r.g.count(), r.g.data(), c->size, c->data, 2);
    ASSERT_EQ(m.error, SUCCESS);
    aligned_buffer out(m.size);
    const buffer_result d = __internal_decode_with_buffer(r.root, r.g.count(), r.g.data(), c->size,
                                                          c->data, 2, m.size, out.data());
    ASSERT_EQ(d.error, SUCCESS);
    // Measuring, decoding into a buffer and the allocating decode must agree on one size; a
    // measure that was merely large enough would fail here.
    EXPECT_EQ(d.size, m.size);
    const owned_result a{__internal_decode(r.root, r.g.count(), r.g.data(), c->size, c->data, 2)};
    ASSERT_EQ(a->error, SUCCESS);
    EXPECT_EQ(a->size, m.size);

    // Runs the same checks on the caller's buffer and on the allocated block, each of which starts
    // with the item.
    for (const uint8_t *block :
         {static_cast<const uint8_t *>(out.data()), static_cast<const uint8_t *>(a->data)}) {
        const auto &item = *reinterpret_cast<const records::item_v2 *>(block);
        EXPECT_EQ(item.id, s.item.id);
        EXPECT_EQ(item.weight, s.item.weight);
        EXPECT_STREQ(item.label, "bolt");
        ASSERT_NE(item.part, nullptr);
        EXPECT_EQ(item.part->serial, s.part.serial);
        EXPECT_EQ(item.part->revision, s.part.revision);
        // Everything lies in the one block.
        for (const void *p :
             {static_cast<const void *>(item.label), static_cast<const void *>(item.part)}) {
            // Each target must start inside the half-open range from block to block + m.size, so
            // freeing or moving on from that one block leaves no separate piece behind.
            EXPECT_GE(static_cast<const uint8_t *>(p), block);
            EXPECT_LT(static_cast<const uint8_t *>(p), block + m.size);
        }
    }
}

}  // namespace
