// SPDX-License-Identifier: MIT
// The stored container: its size, where data and grammar lie, the
// writer's capacity checks, and data that does not encode.  Also the
// *_with_buffer functions given no buffer, and an allocating function whose
// fill writes another size than it measured.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>
#include <cstdint>

#include "container/container_bytes.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

// Natively 12 bytes, since b's 4-byte alignment leaves a two-byte gap after a. The stream omits
// the gap: 2 + 4 + 4 = 10.
struct triple {
    uint16_t a;
    uint32_t b;
    uint32_t c;
};  // 10 encoded bytes

// The grammar is rebuilt for each test, and both tests store the same record, so the offsets below
// hold for either of them.
struct StoredTriple : ::testing::Test {
    void SetUp() override {
        root = g.record({BRSTK_FIELD(triple, a), BRSTK_FIELD(triple, b), BRSTK_FIELD(triple, c)});
    }
    grammar g;
    uint32_t root = 0;
    const triple in{0x0102, 0x03040506, 0x0708090A};
    // Header of 32 bytes, then the encoded data, then 48 bytes for each of the three grammar
    // entries: 186.
    static constexpr uint32_t total = 32 + 10 + 3 * 48;
};

TEST_F(StoredTriple, DataThenEveryEntry) {
    const size_result m = __internal_get_stored_size(root, g.count(), g.data(), &in, 0);
    EXPECT_EQ(m.error, SUCCESS);
    EXPECT_EQ(m.size, total);

    const owned_result c{__internal_store(root, g.count(), g.data(), &in, 0, 0)};
    ASSERT_EQ(c->error, SUCCESS);
    ASSERT_EQ(c->size, total);
    // Counts the encoded record alone, without header or grammar.
    EXPECT_EQ(read_fields(c->data).data_size, 10u);
    // The data starts right after the header, low byte first in every field: a = 0x0102 is stored
    // as 02 01.
    EXPECT_EQ(std::vector<uint8_t>(c->data + 32, c->data + 42),
              bytes({0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0A, 0x09, 0x08, 0x07}));
    std::vector<uint8_t> grammar_bytes;
    // Entries are numbered from 1. Their serialized forms follow the data at 42 with no alignment
    // gap.
    for (uint32_t i = 1; i <= g.count(); ++i) {
        const std::vector<uint8_t> s = serialized(g.at(i));
        grammar_bytes.insert(grammar_bytes.end(), s.begin(), s.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(c->data + 42, c->data + total), grammar_bytes);
}

TEST_F(StoredTriple, WriterNeedsRoomForEverything) {
    const owned_result whole{__internal_store(root, g.count(), g.data(), &in, 0, 0)};
    ASSERT_EQ(whole->error, SUCCESS);
    struct named {
        const char *name;
        // The first case gives 500, more than the 186 needed, so only the null output can make it
        // fail.
        uint32_t capacity;
        bool null_output;
        error_code expected;
        size_t valid_prefix;  // bytes that must already be final
    } cases[] = {
        {"no buffer", 500, true, OUTPUT_BUFFER_OVERFLOW, 0},
        {"smaller than the header", 31, false, OUTPUT_BUFFER_OVERFLOW, 0},
        {"the header alone", 32, false, OUTPUT_BUFFER_OVERFLOW, 0},
        {"header and data", 42, false, OUTPUT_BUFFER_OVERFLOW, 42},
        {"one byte short", total - 1, false, OUTPUT_BUFFER_OVERFLOW, 42},
        {"exactly the total", total, false, SUCCESS, total},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sized to the full total whatever capacity is announced, so the prefix checks below stay
        // inside the vector.
        std::vector<uint8_t> out(total, 0xEE);
        const buffer_result w = __internal_store_with_buffer(
            root, g.count(), g.data(), &in, 0, 0, c.capacity, c.null_output ? nullptr : out.data());
        EXPECT_EQ(w.error, c.expected);
        if (c.expected != SUCCESS) {
            // A failed call reports no size and no data even when, as with capacities 42 and 185,
            // header and data are already in the buffer.
            EXPECT_EQ(w.size, 0u);
            EXPECT_EQ(w.data, nullptr);
        }
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.valid_prefix, whole->data));
        if (c.valid_prefix == 0) {
            EXPECT_EQ(out[0], 0xEE);  // no header without its data
        }
    }
}

// Data newer than the grammar stored with it could never be read back, so
// it is never written: both store functions refuse it before touching any
// buffer or taking any block.  The measure takes no grammar_version and
// keeps giving the size such a container would have.
TEST_F(StoredTriple, DataNewerThanItsGrammarIsNotWritten) {
    struct named {
        const char *name;
        uint32_t data_version;
        uint32_t grammar_version;
        error_code expected;
    } cases[] = {
        {"data one version ahead", 2, 1, INVALID_HEADER},
        {"grammar version 0", 1, 0, INVALID_HEADER},
        {"the largest data version", UINT32_MAX, UINT32_MAX - 1, INVALID_HEADER},
        {"equal versions", 3, 3, SUCCESS},
        {"grammar ahead of the data", 1, 4, SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_result m =
            __internal_get_stored_size(root, g.count(), g.data(), &in, c.data_version);
        EXPECT_EQ(m.error, SUCCESS);
        EXPECT_EQ(m.size, total);

        for (uint32_t capacity : {total, 8u, 0u}) {
            SCOPED_TRACE(capacity);
            std::vector<uint8_t> out(total, 0xEE);
            const buffer_result w =
                __internal_store_with_buffer(root, g.count(), g.data(), &in, c.data_version,
                                             c.grammar_version, capacity, out.data());
            const error_code expected =
                c.expected == SUCCESS && capacity < total ? OUTPUT_BUFFER_OVERFLOW : c.expected;
            EXPECT_EQ(w.error, expected);
            if (c.expected == INVALID_HEADER) {
                EXPECT_EQ(w.size, 0u);
                EXPECT_EQ(w.data, nullptr);
                EXPECT_EQ(w.data_version, 0u);
                EXPECT_EQ(out, std::vector<uint8_t>(total, 0xEE));
            }
        }
        const buffer_result none = __internal_store_with_buffer(
            root, g.count(), g.data(), &in, c.data_version, c.grammar_version, total, nullptr);
        EXPECT_EQ(none.error, c.expected == SUCCESS ? OUTPUT_BUFFER_OVERFLOW : c.expected);

        heap_probe::watch w;
        const owned_result a{
            __internal_store(root, g.count(), g.data(), &in, c.data_version, c.grammar_version)};
        EXPECT_EQ(a->error, c.expected);
        if (c.expected == SUCCESS) {
            ASSERT_EQ(a->size, total);
            const stored_fields h = read_fields(a->data);
            EXPECT_EQ(h.data_version, c.data_version);
            EXPECT_EQ(h.grammar_version, c.grammar_version);
        } else {
            EXPECT_EQ(a->size, 0u);
            EXPECT_EQ(a->data, nullptr);
            EXPECT_EQ(a->data_version, 0u);
            EXPECT_EQ(w.allocations(heap_probe::heap_user::container), 0u);
        }
    }
}

TEST(StoredContainer, DataThatDoesNotEncode) {
    struct named_record {
        uint32_t id;
        const char *name;  // not NULLABLE
    };
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(named_record, id), string_field(BRSTK_OFFSET(named_record, name))});
    const named_record in{1, nullptr};
    // The measure reports the encoder's position: after the 4 bytes of id.
    const size_result m = __internal_get_stored_size(root, g.count(), g.data(), &in, 0);
    EXPECT_EQ(m.error, NULL_POINTER);
    EXPECT_EQ(m.size, 4u);
    std::vector<uint8_t> out(256);
    // The 256 bytes exceed the header and two entries (32 + 96) plus the id, so the null name is
    // the error, not the capacity.
    const buffer_result w =
        __internal_store_with_buffer(root, g.count(), g.data(), &in, 0, 0, 256, out.data());
    EXPECT_EQ(w.error, NULL_POINTER);
    EXPECT_EQ(w.size, 0u);
    EXPECT_EQ(w.data, nullptr);
    // The allocating form still returns a result object on failure; it carries the error and null
    // data.
    const owned_result a{__internal_store(root, g.count(), g.data(), &in, 0, 0)};
    EXPECT_EQ(a->error, NULL_POINTER);
    EXPECT_EQ(a->data, nullptr);

    // A record with nothing to encode at the version cannot be stored.
    const uint32_t late = g.record({field(0, 4).version(3)});
    // The only field starts at version 3, so at version 2 it is skipped and the encoding comes out
    // empty.
    EXPECT_EQ(__internal_get_stored_size(late, g.count(), g.data(), &in, 2).error, EMPTY_OUTPUT);
    const owned_result e{__internal_store(late, g.count(), g.data(), &in, 2, 2)};
    EXPECT_EQ(e->error, EMPTY_OUTPUT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Container functions given a null output
// ---------------------------------------------------------------------------

namespace null_outputs {
namespace {

using namespace brstk_test;

struct item {
    uint32_t id;
    const char *label;
};

grammar item_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(item, id).named("id"),
              string_field(BRSTK_OFFSET(item, label)).named("label")});
    return g;
}

TEST(NullOutputs, EveryFunctionThatFillsABufferRefusesANullOne) {
    const grammar g = item_grammar();
    const item in{7, "seven"};
    std::vector<uint8_t> encoded, stored;
    {
        const buffer_result e = __internal_encode(1, g.count(), g.data(), &in, 0);
        ASSERT_EQ(e.error, SUCCESS);
        encoded.assign(e.data, e.data + e.size);
        heap_probe::release(e.data);
        const buffer_result s = __internal_store(1, g.count(), g.data(), &in, 0, 0);
        ASSERT_EQ(s.error, SUCCESS);
        stored.assign(s.data, s.data + s.size);
        heap_probe::release(s.data);
    }
    const auto esize = static_cast<uint32_t>(encoded.size());
    const auto ssize = static_cast<uint32_t>(stored.size());
    struct null_case {
        const char *name;
        buffer_result result;
        uint32_t data_version;
    };
    const null_case cases[] = {
        {"__internal_encode_with_buffer",
         __internal_encode_with_buffer(1, g.count(), g.data(), &in, 0, 4096, nullptr), 0},
        {"__internal_decode_with_buffer",
         __internal_decode_with_buffer(1, g.count(), g.data(), esize, encoded.data(), 0, 4096,
                                       nullptr),
         0},
        {"__internal_store_with_buffer",
         __internal_store_with_buffer(1, g.count(), g.data(), &in, 0, 0, 4096, nullptr), 0},
        {"__internal_load_with_buffer",
         __internal_load_with_buffer(1, g.count(), g.data(), ssize, stored.data(), 0, 4096,
                                     nullptr),
         0},
    };
    for (const null_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.error, OUTPUT_BUFFER_OVERFLOW);
        EXPECT_EQ(c.result.size, 0u);
        EXPECT_EQ(c.result.data, nullptr);
        EXPECT_EQ(c.result.data_version, c.data_version);
    }
}

}  // namespace
}  // namespace null_outputs

// ---------------------------------------------------------------------------
// An allocating function whose fill writes another size than its measure
// ---------------------------------------------------------------------------

namespace fill_of_another_size {
namespace {

using namespace brstk_test;

// The record callback hands the record a shorter label once it has been
// measured, so the fill writes fewer bytes than were measured.
struct shrinking {
    uint32_t id;
    const char *label;
};

int calls_seen = 0;

int shorten_after_measuring(const void *record, uint32_t) {
    if (++calls_seen == 2) {
        // The caller's own record, which it owns and may change.
        const_cast<shrinking *>(static_cast<const shrinking *>(record))->label = "ab";
    }
    return 1;
}

TEST(AllocatingFunctions, AFillOfAnotherSizeThanItsMeasureIsAnUnknownError) {
    grammar g;
    g.record({BRSTK_FIELD(shrinking, id).validate(shorten_after_measuring),
              string_field(BRSTK_OFFSET(shrinking, label))});
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "__internal_store" : "__internal_encode");
        shrinking in{3, "a longer label"};
        calls_seen = 0;
        heap_probe::watch w;
        const buffer_result r = store ? __internal_store(1, g.count(), g.data(), &in, 0, 0)
                                      : __internal_encode(1, g.count(), g.data(), &in, 0);
        EXPECT_EQ(calls_seen, 2);
        EXPECT_EQ(r.error, UNKNOWN_ERROR);
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(w.live(), 0u) << "the filled block was not released";
    }
}

}  // namespace
}  // namespace fill_of_another_size
