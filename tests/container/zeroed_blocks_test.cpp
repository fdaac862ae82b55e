// SPDX-License-Identifier: MIT
// Blocks the allocating container functions hand over hold no old heap
// bytes.  The heap probe fills every fresh block with a pattern first, as a
// heap recycling old blocks would; then every byte no field writes (padding,
// a member the grammar leaves out, the bits of a bitfield unit no entry
// covers) must be zero: in the records decode and load return (directly and
// after a migration) and in the containers encode and store write.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "container/container_bytes.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

constexpr uint8_t heap_pattern = 0xA5;

// Padding after tag, after small and at the end; `skipped` is in no
// grammar; entries cover bits 0-2 and 8-11 of `unit` only.
struct gappy {
    uint8_t tag;
    uint32_t unit;
    uint16_t small;
    uint32_t skipped;
    uint64_t wide;
    uint8_t end;
};

// The same record as a newer program has it: `extra` since version 2.
struct gappy_v2 {
    uint8_t tag;
    uint32_t unit;
    uint16_t small;
    uint32_t skipped;
    uint64_t wide;
    uint8_t end;
    uint32_t extra;
};

// Both versions share their first members, so one set of offsets serves.
static_assert(offsetof(gappy, end) == offsetof(gappy_v2, end));

uint32_t gappy_root(grammar &g, bool with_extra) {
    std::vector<entry> entries = {
        BRSTK_FIELD(gappy, tag),
        bitfield(BRSTK_OFFSET(gappy, unit), 0, 3),
        bitfield(BRSTK_OFFSET(gappy, unit), 8, 4),
        BRSTK_FIELD(gappy, small),
        BRSTK_FIELD(gappy, wide),
        BRSTK_FIELD(gappy, end),
    };
    if (with_extra) entries.push_back(BRSTK_FIELD(gappy_v2, extra).version(2));
    return g.record(entries);
}

// A caller's record with every byte set, padding and `skipped` included.
template <class T>
T sample_record() {
    T r;
    std::memset(&r, 0x5A, sizeof r);
    r.tag = 0x81;
    r.unit = 0xFFFFFFFF;
    r.small = 0x1234;
    r.skipped = 0x12345678;
    r.wide = 0x0102030405060708;
    r.end = 0x7E;
    return r;
}

// The bytes of a gappy as decoded: the written fields and zero elsewhere.
std::vector<uint8_t> expected_gappy() {
    std::vector<uint8_t> b(sizeof(gappy), 0);
    const uint8_t tag = 0x81;
    const uint32_t unit = 0x00000F07;  // bits 0-2 and 8-11 of 0xFFFFFFFF
    const uint16_t small = 0x1234;
    const uint64_t wide = 0x0102030405060708;
    const uint8_t end = 0x7E;
    std::memcpy(b.data() + offsetof(gappy, tag), &tag, sizeof tag);
    std::memcpy(b.data() + offsetof(gappy, unit), &unit, sizeof unit);
    std::memcpy(b.data() + offsetof(gappy, small), &small, sizeof small);
    std::memcpy(b.data() + offsetof(gappy, wide), &wide, sizeof wide);
    std::memcpy(b.data() + offsetof(gappy, end), &end, sizeof end);
    return b;
}

struct ZeroedBlocks : ::testing::Test {
    void SetUp() override {
        root = gappy_root(g, false);
        root_v2 = gappy_root(g2, true);
    }

    grammar g;
    uint32_t root = 0;
    grammar g2;
    uint32_t root_v2 = 0;
    const gappy in = sample_record<gappy>();
    const gappy_v2 in_v2 = [] {
        gappy_v2 r = sample_record<gappy_v2>();
        r.extra = 0x0BADF00D;
        return r;
    }();
};

// The input of the records each loading call returns.
TEST_F(ZeroedBlocks, DecodedAndLoadedRecordsHoldZeroWhereNoFieldWrites) {
    const owned_result encoded{__internal_encode(root, g.count(), g.data(), &in, 1)};
    ASSERT_EQ(encoded->error, SUCCESS);
    const owned_result stored{__internal_store(root, g.count(), g.data(), &in, 1, 1)};
    ASSERT_EQ(stored->error, SUCCESS);
    const owned_result newer{__internal_store(root_v2, g2.count(), g2.data(), &in_v2, 2, 2)};
    ASSERT_EQ(newer->error, SUCCESS);

    struct named {
        const char *name;
        std::function<buffer_result()> call;
    } cases[] = {
        {"decode",
         [&] {
             return __internal_decode(root, g.count(), g.data(), encoded->size, encoded->data, 1);
         }},
        {"load, direct",
         [&] { return __internal_load(root, g.count(), g.data(), stored->size, stored->data, 1); }},
        {"load, migrating from version 2",
         [&] { return __internal_load(root, g.count(), g.data(), newer->size, newer->data, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heap_probe::watch w;
        w.fill_fresh_blocks(heap_pattern);
        const owned_result r{c.call()};
        ASSERT_EQ(r->error, SUCCESS);
        // The block ends at the last field or after the tail padding.
        ASSERT_GE(r->size, offsetof(gappy, end) + 1);
        ASSERT_LE(r->size, sizeof(gappy));
        const std::vector<uint8_t> expected = expected_gappy();
        EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + r->size),
                  std::vector<uint8_t>(expected.begin(), expected.begin() + r->size));
    }
}

// Encode and store against their buffer forms writing into zero bytes; the
// same call into a buffer of the heap's pattern shows that the record does
// leave bits unwritten, so the comparison can fail.
TEST_F(ZeroedBlocks, EncodedAndStoredContainersHoldZeroWhereNoFieldWrites) {
    struct named {
        const char *name;
        std::function<buffer_result()> allocate;
        std::function<buffer_result(uint32_t, uint8_t *)> into;
    } cases[] = {
        {"encode", [&] { return __internal_encode(root, g.count(), g.data(), &in, 1); },
         [&](uint32_t n, uint8_t *out) {
             return __internal_encode_with_buffer(root, g.count(), g.data(), &in, 1, n, out);
         }},
        {"store", [&] { return __internal_store(root, g.count(), g.data(), &in, 1, 1); },
         [&](uint32_t n, uint8_t *out) {
             return __internal_store_with_buffer(root, g.count(), g.data(), &in, 1, 1, n, out);
         }},
        {"store, version 2",
         [&] { return __internal_store(root_v2, g2.count(), g2.data(), &in_v2, 2, 2); },
         [&](uint32_t n, uint8_t *out) {
             return __internal_store_with_buffer(root_v2, g2.count(), g2.data(), &in_v2, 2, 2, n,
                                                 out);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heap_probe::watch w;
        w.fill_fresh_blocks(heap_pattern);
        const owned_result r{c.allocate()};
        ASSERT_EQ(r->error, SUCCESS);
        const std::vector<uint8_t> got(r->data, r->data + r->size);

        std::vector<uint8_t> zeroed(r->size, 0);
        ASSERT_EQ(c.into(r->size, zeroed.data()).error, SUCCESS);
        EXPECT_EQ(got, zeroed);

        std::vector<uint8_t> patterned(r->size, heap_pattern);
        ASSERT_EQ(c.into(r->size, patterned.data()).error, SUCCESS);
        EXPECT_NE(patterned, zeroed);
    }
}

// The probe's pattern does reach the library: a block it takes for itself
// and hands over without writing all of it would show it.
TEST(HeapProbe, FillsFreshBlocksWithThePattern) {
    heap_probe::watch w;
    w.fill_fresh_blocks(heap_pattern);
    void *block = brstk::heap_allocate(brstk::heap_user::engine, 16);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> bytes(static_cast<uint8_t *>(block),
                                     static_cast<uint8_t *>(block) + 16);
    brstk::heap_release(brstk::heap_user::engine, block);
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, heap_pattern));
}

}  // namespace
