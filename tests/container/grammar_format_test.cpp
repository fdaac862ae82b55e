// SPDX-License-Identifier: MIT
// The little-endian byte helpers, the 48-byte serialized grammar entry of a
// stored container, and __internal_load_grammar rebuilding entries from it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/container_bytes.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

TEST(ByteHelpers, LittleEndianWithoutAlignment) {
    // Odd offsets inside a buffer whose neighbours must stay untouched.
    std::vector<uint8_t> b(20, 0xEE);
    __internal_write_u16(&b[1], 0x1234);
    __internal_write_u32(&b[3], 0x01020304);
    __internal_write_u64(&b[7], 0x0807060504030201ull);
    // clang-format off
    EXPECT_EQ(b, bytes({0xEE, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE,
                        0xEE, 0xEE, 0xEE, 0xEE}));
    // clang-format on
    EXPECT_EQ(__internal_read_u16(&b[1]), 0x1234);
    EXPECT_EQ(__internal_read_u32(&b[3]), 0x01020304u);
    EXPECT_EQ(__internal_read_u64(&b[7]), 0x0807060504030201ull);
    // High bits are not lost to sign extension.
    const std::vector<uint8_t> high = bytes({0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8});
    EXPECT_EQ(__internal_read_u16(high.data()), 0xFEFF);
    EXPECT_EQ(__internal_read_u32(high.data()), 0xFCFDFEFFu);
    EXPECT_EQ(__internal_read_u64(high.data()), 0xF8F9FAFBFCFDFEFFull);
}

int accept_all(const void *, uint32_t) { return 1; }

// Root record of one u32, an unreachable entry with a distinct value in
// every field, and a program carrier.
struct SerializedGrammar : ::testing::Test {
    void SetUp() override {
        root = g.record({field(0, 4)});
        grammar_entry every{};
        every.flags = ELEMENT_COUNT | NULLABLE;
        every.version = 0x11121314;
        every.offset = 0x21222324;
        every.size = 0x31323334;
        every.count = 0x41424344;
        every.bit_offset = 0x5152;
        every.bit_width = 0x6162;
        every.target_offset = 0x71727374;
        every.encoded_target_offset = 0x81828384;
        every.sub_index = 0x91929394;
        every.program = 0xA1A2A3A4;
        every.default_value = 0xB1B2B3B4B5B6B7B8ull;
        every.name = "every";
        every.struct_name = "every_record";
        every.validate = accept_all;
        g.add(every);
        std::vector<uint8_t> code(BRSTK_PROGRAM_BYTES_PER_ENTRY);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(0xC0 + i);
        g.program(code);
    }

    grammar g;
    uint32_t root = 0;
    const uint32_t value = 0xCAFEF00D;
};

TEST_F(SerializedGrammar, ContainerLayout) {
    std::vector<uint8_t> out(32 + 4 + 3 * 48, 0xA5);
    const buffer_result w = __internal_store_with_buffer(root, g.count(), g.data(), &value, 1, 6,
                                                         out.size(), out.data());
    ASSERT_EQ(w.error, SUCCESS);
    EXPECT_EQ(w.size, out.size());
    EXPECT_EQ(w.data_version, 0u);

    // clang-format off
    std::vector<uint8_t> want = bytes({
        'b', 'w', 'k', 'S', 1, 0, 0, 0,  // data_version 1
        4, 0, 0, 0, 6, 0, 0, 0,          // data_size 4, grammar_version 6
        1, 0, 0, 0, 3, 0, 0, 0,          // grammar_index 1, grammar_count 3
        0, 0, 0, 0, 0, 0, 0, 0,          // reserved
        0x0D, 0xF0, 0xFE, 0xCA,          // the data
        // entry 1: LAST, size 4
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // entry 2: every field, `program` left out, zero at 44
        0x00, 0x22, 0x00, 0x00, 0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21,
        0x34, 0x33, 0x32, 0x31, 0x44, 0x43, 0x42, 0x41, 0x52, 0x51, 0x62, 0x61,
        0x74, 0x73, 0x72, 0x71, 0x84, 0x83, 0x82, 0x81, 0x94, 0x93, 0x92, 0x91,
        0xB8, 0xB7, 0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0x00, 0x00, 0x00, 0x00,
        // entry 3: PROGRAM_BYTES, then the 44 bytes unchanged
        0x00, 0x00, 0x00, 0x40,
    });
    // clang-format on
    for (int i = 0; i < 44; ++i) want.push_back(static_cast<uint8_t>(0xC0 + i));
    EXPECT_EQ(out, want);
}

TEST_F(SerializedGrammar, LoadedEntries) {
    const owned_result c{__internal_store(root, g.count(), g.data(), &value, 0, 0)};
    ASSERT_EQ(c->error, SUCCESS);
    // The loaded grammar must not refer to the bytes it was built from.
    std::vector<uint8_t> section(c->data + 36, c->data + c->size);
    const owned_grammar d{__internal_load_grammar(section.data(), 3)};
    section.assign(section.size(), 0);
    ASSERT_NE(d->entries, nullptr);
    EXPECT_EQ(d->grammar_index, 0u);
    EXPECT_EQ(d->grammar_count, 3u);

    const grammar_entry &every = d->entries[1];
    const grammar_entry &original = g.at(2);
    EXPECT_EQ(every.flags, original.flags);
    EXPECT_EQ(every.version, original.version);
    EXPECT_EQ(every.offset, original.offset);
    EXPECT_EQ(every.size, original.size);
    EXPECT_EQ(every.count, original.count);
    EXPECT_EQ(every.bit_offset, original.bit_offset);
    EXPECT_EQ(every.bit_width, original.bit_width);
    EXPECT_EQ(every.target_offset, original.target_offset);
    EXPECT_EQ(every.encoded_target_offset, original.encoded_target_offset);
    EXPECT_EQ(every.sub_index, original.sub_index);
    EXPECT_EQ(every.default_value, original.default_value);
    EXPECT_EQ(every.program, 0u);
    EXPECT_STREQ(every.name, "(loaded)");
    EXPECT_STREQ(every.struct_name, "(loaded)");
    EXPECT_EQ(every.validate, nullptr);

    const grammar_entry &carrier = d->entries[2];
    EXPECT_EQ(carrier.flags, static_cast<uint32_t>(PROGRAM_BYTES));
    EXPECT_EQ(
        std::memcmp(program_bytes(carrier), program_bytes(g.at(3)), BRSTK_PROGRAM_BYTES_PER_ENTRY),
        0);
    EXPECT_EQ(carrier.name, nullptr);
    EXPECT_EQ(carrier.struct_name, nullptr);
    EXPECT_EQ(carrier.validate, nullptr);

    // The loaded root converts the data as the original did.
    uint32_t back = 0;
    const size_result r =
        brstk_decode_little_endian(1, 3, d->entries, 4, c->data + 32, sizeof back, &back, 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(back, value);
}

TEST(LoadGrammar, NoEntries) {
    const uint8_t none[1] = {};
    const grammar_descriptor d = __internal_load_grammar(none, 0);
    EXPECT_EQ(d.grammar_count, 0u);
    EXPECT_EQ(d.entries, nullptr);
}

// The value flags travel with a stored grammar: the entries read back carry
// them, and newer data migrated through the stored grammar keeps the values
// they describe, so the JSON of the loaded record is the original's.
TEST(StoredValueFlags, StoringLoadingAndMigrationKeepThem) {
    struct v2 {
        int16_t offset;
        uint8_t pad[2];
        float level;
        char code[8];
        double extra;  // new in version 2
    };
    struct v1 {
        int16_t offset;
        uint8_t pad[2];
        float level;
        char code[8];
    };
    grammar g2;
    g2.record({field(offsetof(v2, offset), 2, BRSTK_SIGNED).named("offset"),
               field(offsetof(v2, level), 4, BRSTK_FLOAT).named("level"),
               field(offsetof(v2, code), 8, BRSTK_TEXT | ZERO_TERMINATED).named("code"),
               field(offsetof(v2, extra), 8, BRSTK_FLOAT).version(2).named("extra")});
    grammar g1;
    g1.record({field(offsetof(v1, offset), 2, BRSTK_SIGNED).named("offset"),
               field(offsetof(v1, level), 4, BRSTK_FLOAT).named("level"),
               field(offsetof(v1, code), 8, BRSTK_TEXT | ZERO_TERMINATED).named("code")});
    const v2 in{-4, {}, 21.5f, "T-17", -0.0};
    const buffer_result stored = __internal_store(1, g2.count(), g2.data(), &in, 2, 2);
    ASSERT_EQ(stored.error, SUCCESS);
    const uint8_t *block = static_cast<const uint8_t *>(stored.data);

    // The stored entries, read back.
    const uint32_t data_size = __internal_read_u32(block + 8);
    const grammar_descriptor d =
        __internal_load_grammar(block + 32 + data_size, __internal_read_u32(block + 20));
    ASSERT_NE(d.entries, nullptr);
    ASSERT_EQ(d.grammar_count, g2.count());
    for (uint32_t i = 1; i <= g2.count(); ++i) EXPECT_EQ(d.entries[i - 1].flags, g2.at(i).flags);

    // Migrated to version 1 through the stored grammar.
    const buffer_result loaded = __internal_load(1, g1.count(), g1.data(), stored.size, block, 1);
    ASSERT_EQ(loaded.error, SUCCESS);
    const v1 &out = *reinterpret_cast<const v1 *>(loaded.data);
    EXPECT_EQ(out.offset, -4);
    EXPECT_EQ(out.level, 21.5f);
    EXPECT_STREQ(out.code, "T-17");
    char text[128];
    const size_result j =
        brstk_encode_json(1, g1.count(), g1.data(), sizeof out, &out, sizeof text, text, 1, 0);
    ASSERT_EQ(j.error, SUCCESS);
    EXPECT_STREQ(text, R"({"__id__": 0, "offset": -4, "level": 21.5, "code": "T-17"})");
    // The loaded grammar writes the values the same way (its names are
    // "(loaded)").
    const size_result k =
        brstk_encode_json(1, d.grammar_count, d.entries, sizeof in, &in, sizeof text, text, 2, 0);
    ASSERT_EQ(k.error, SUCCESS);
    EXPECT_STREQ(text, R"j({"__id__": 0, "(loaded)": -4, "(loaded)": 21.5, "(loaded)": "T-17", )j"
                       R"j("(loaded)": -0})j");
    std::free(d.entries);
    std::free(loaded.data);
    std::free(stored.data);
}

}  // namespace
