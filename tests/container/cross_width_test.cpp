// SPDX-License-Identifier: MIT
// Stored containers written on a host of the other pointer width.  The
// fixtures were written by make_fixtures.c built for 32-bit and for 64-bit
// hosts; each build of this test reads both.  The encoded data does not
// depend on the width, so the direct path, which decodes with the caller's
// grammar, reads either file.  Migration decodes with the stored grammar
// laid out for this host, so it reads either file too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "container/fixtures/fixture_record.h"
#include "container/fixtures/rich_record.h"
#include "support/heap_probe.hpp"

namespace {

using brstk_test::owned_grammar;
using brstk_test::owned_result;

const uint8_t kIlp32[] = {
#include "container/fixtures/stored_ilp32.inc"
};

const uint8_t kLp64[] = {
#include "container/fixtures/stored_lp64.inc"
};

struct fixture {
    const char *name;
    const uint8_t *bytes;
    uint32_t size;
    uint32_t pointer_width;
};

const fixture kFixtures[] = {
    {"written on a 32-bit host", kIlp32, sizeof kIlp32, 4},
    {"written on a 64-bit host", kLp64, sizeof kLp64, 8},
};

const uint8_t kRichIlp32[] = {
#include "container/fixtures/rich_ilp32.inc"
};

const uint8_t kRichLp64[] = {
#include "container/fixtures/rich_lp64.inc"
};

const fixture kRichFixtures[] = {
    {"rich record written on a 32-bit host", kRichIlp32, sizeof kRichIlp32, 4},
    {"rich record written on a 64-bit host", kRichLp64, sizeof kRichLp64, 8},
};

struct host_grammar {
    grammar_entry entries[FIXTURE_ENTRIES];
    host_grammar() { fixture_grammar(entries); }
};

owned_result load(const fixture &f, uint32_t data_version) {
    const host_grammar g;
    return owned_result{
        __internal_load(FIXTURE_ROOT, FIXTURE_ENTRIES, g.entries, f.size, f.bytes, data_version)};
}

TEST(CrossWidth, DirectPathReadsEitherWidth) {
    for (const fixture &f : kFixtures) {
        SCOPED_TRACE(f.name);
        for (uint32_t caller : {2u, 9u}) {
            const owned_result l = load(f, caller);
            ASSERT_EQ(l->error, SUCCESS) << brstk_get_error(l->error);
            EXPECT_EQ(l->data_version, FIXTURE_DATA_VERSION);
            const auto &item = l.as<fixture_item>();
            EXPECT_EQ(item.id, FIXTURE_ID);
            EXPECT_STREQ(item.label, FIXTURE_LABEL);
            EXPECT_EQ(item.weight, FIXTURE_WEIGHT);
            ASSERT_NE(item.part, nullptr);
            EXPECT_EQ(item.part->serial, FIXTURE_SERIAL);
            EXPECT_EQ(item.part->revision, FIXTURE_REVISION);
        }
    }
}

// An older program migrates what either width stored at a newer version:
// the stored grammar is laid out for this host first.
TEST(CrossWidth, MigrationReadsEitherWidth) {
    for (const fixture &f : kFixtures) {
        SCOPED_TRACE(f.name);
        const owned_result l = load(f, 1);
        ASSERT_EQ(l->error, SUCCESS) << brstk_get_error(l->error);
        EXPECT_EQ(l->data_version, FIXTURE_DATA_VERSION);
        const auto &item = l.as<fixture_item>();
        EXPECT_EQ(item.id, FIXTURE_ID);
        EXPECT_STREQ(item.label, FIXTURE_LABEL);
        EXPECT_EQ(item.weight, FIXTURE_WEIGHT_DEFAULT);
        ASSERT_NE(item.part, nullptr);
        EXPECT_EQ(item.part->serial, FIXTURE_SERIAL);
        EXPECT_EQ(item.part->revision, FIXTURE_REVISION_DEFAULT);

        const host_grammar g;
        std::vector<uint64_t> out(64);
        const buffer_result b = __internal_load_with_buffer(
            FIXTURE_ROOT, FIXTURE_ENTRIES, g.entries, f.size, f.bytes, 1, 8 * 64, out.data());
        ASSERT_EQ(b.error, SUCCESS) << brstk_get_error(b.error);
        EXPECT_EQ(b.data_version, FIXTURE_DATA_VERSION);
        EXPECT_EQ(b.size, l->size);
        EXPECT_EQ(reinterpret_cast<const fixture_item *>(b.data)->id, FIXTURE_ID);
    }
}

// The generator's output on this width is the committed file of this width;
// the other width's file has the same header and data, and only its
// serialized native layout differs.
TEST(CrossWidth, WriterStillProducesTheFixtures) {
    struct kind {
        const char *name;
        buffer_result (*store)();
        const fixture *files;
    };
    const kind kinds[] = {{"fixture record", fixture_store, kFixtures},
                          {"rich record", rich_store, kRichFixtures}};
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.name);
        const owned_result c{k.store()};
        ASSERT_EQ(c->error, SUCCESS);
        const uint32_t data_size = c->data[8] | c->data[9] << 8;
        for (int i = 0; i < 2; ++i) {
            const fixture &f = k.files[i];
            SCOPED_TRACE(f.name);
            ASSERT_EQ(f.size, c->size);  // the same number of entries
            if (f.pointer_width == sizeof(void *)) {
                EXPECT_EQ(std::memcmp(f.bytes, c->data, c->size), 0);
            } else {
                EXPECT_EQ(std::memcmp(f.bytes, c->data, 32 + data_size), 0);
                EXPECT_NE(std::memcmp(f.bytes, c->data, c->size), 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The rich record (rich_record.h).

struct rich_host_grammar {
    grammar_entry entries[RICH_ENTRIES];
    rich_host_grammar() { rich_grammar(entries); }
};

owned_result load_rich(const fixture &f, uint32_t data_version) {
    const rich_host_grammar g;
    return owned_result{
        __internal_load(RICH_ROOT, RICH_ENTRIES, g.entries, f.size, f.bytes, data_version)};
}

uint32_t header_word(const fixture &f, uint32_t at) {
    return f.bytes[at] | f.bytes[at + 1] << 8 | f.bytes[at + 2] << 16 |
           static_cast<uint32_t>(f.bytes[at + 3]) << 24;
}

// What a program at `version` reads from the rich fixture.
void expect_rich(const rich_root &r, uint32_t version) {
    const bool v2 = version >= 2;
    EXPECT_EQ(r.id, RICH_ID);
    EXPECT_EQ(r.bits & 7u, RICH_KIND);
    EXPECT_EQ(r.bits >> 3 & 31u, RICH_LEVEL);
    ASSERT_EQ(r.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("leaf " + std::to_string(i));
        EXPECT_EQ(r.leaves[i].tag, RICH_LEAF_TAG(i));
        EXPECT_EQ(r.leaves[i].big, RICH_LEAF_BIG(i));
        EXPECT_EQ(r.leaves[i].since2, v2 ? RICH_LEAF_SINCE2(i) : RICH_SINCE2_DEFAULT);
    }
    ASSERT_NE(r.leaves[0].note, nullptr);
    EXPECT_STREQ(r.leaves[0].note, RICH_NOTE);
    EXPECT_EQ(r.leaves[1].note, nullptr);
    ASSERT_EQ(r.choice, 2u);
    ASSERT_NE(r.u.ref, nullptr);
    EXPECT_EQ(r.u.ref->tag, RICH_REF_TAG);
    EXPECT_EQ(r.u.ref->big, RICH_LEAF_BIG(7));
    EXPECT_STREQ(r.label, RICH_LABEL);
    ASSERT_NE(r.pick, nullptr);
    EXPECT_EQ(*r.pick, RICH_LEAF_BIG(9));
    const auto *picked = reinterpret_cast<const rich_leaf *>(
        reinterpret_cast<const uint8_t *>(r.pick) - offsetof(rich_leaf, big));
    EXPECT_EQ(picked->tag, RICH_PICK_TAG);
    EXPECT_EQ(picked->since2, v2 ? RICH_LEAF_SINCE2(9) : RICH_SINCE2_DEFAULT);
    EXPECT_EQ(r.extra, v2 ? RICH_EXTRA : RICH_EXTRA_DEFAULT);
}

TEST(CrossWidth, RichRecordReadsEitherWidthDirectlyAndMigrated) {
    for (const fixture &f : kRichFixtures) {
        SCOPED_TRACE(f.name);
        for (uint32_t caller : {1u, 2u, 9u}) {
            SCOPED_TRACE("caller at version " + std::to_string(caller));
            const owned_result l = load_rich(f, caller);
            ASSERT_EQ(l->error, SUCCESS) << brstk_get_error(l->error);
            EXPECT_EQ(l->data_version, RICH_DATA_VERSION);
            expect_rich(l.as<rich_root>(), caller);
        }
    }
}

// A migration from the other width gives what the same width's migration
// gives: the two blocks encode to the same stream.
TEST(CrossWidth, MigrationGivesWhatTheSameWidthGives) {
    const rich_host_grammar g;
    std::vector<std::vector<uint8_t>> streams;
    for (const fixture &f : kRichFixtures) {
        SCOPED_TRACE(f.name);
        const owned_result l = load_rich(f, 1);
        ASSERT_EQ(l->error, SUCCESS) << brstk_get_error(l->error);
        const owned_result e{__internal_encode(RICH_ROOT, RICH_ENTRIES, g.entries, l->data, 1)};
        ASSERT_EQ(e->error, SUCCESS) << brstk_get_error(e->error);
        streams.emplace_back(e->data, e->data + e->size);
    }
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], streams[1]);
}

// The host layout of either width's stored grammar is this host's C layout
// of the same structs: the other width's is laid out anew, this width's is
// the stored one as it is.
TEST(CrossWidth, HostLayoutIsThisHostsStructLayout) {
    const rich_host_grammar g;
    for (const fixture &f : kRichFixtures) {
        SCOPED_TRACE(f.name);
        const uint32_t data_size = header_word(f, 8);
        ASSERT_EQ(header_word(f, 20), RICH_ENTRIES);
        const owned_grammar laid{brstk_load_host_grammar(f.bytes + 32 + data_size, RICH_ENTRIES)};
        ASSERT_NE(laid->entries, nullptr) << brstk_get_error(laid->grammar_index);
        ASSERT_EQ(laid->grammar_count, RICH_ENTRIES);
        EXPECT_EQ(laid->grammar_index, 0u);
        for (uint32_t i = 0; i < RICH_ENTRIES; ++i) {
            SCOPED_TRACE("entry " + std::to_string(i + 1));
            const grammar_entry &a = laid->entries[i];
            const grammar_entry &b = g.entries[i];
            EXPECT_EQ(a.flags, b.flags);
            EXPECT_EQ(a.version, b.version);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(a.size, b.size);
            EXPECT_EQ(a.count, b.count);
            EXPECT_EQ(a.bit_offset, b.bit_offset);
            EXPECT_EQ(a.bit_width, b.bit_width);
            EXPECT_EQ(a.target_offset, b.target_offset);
            EXPECT_EQ(a.encoded_target_offset, b.encoded_target_offset);
            EXPECT_EQ(a.sub_index, b.sub_index);
            EXPECT_EQ(a.default_value, b.default_value);
        }
        const owned_grammar plain{__internal_load_grammar(f.bytes + 32 + data_size, RICH_ENTRIES)};
        ASSERT_NE(plain->entries, nullptr);
        const bool same = std::memcmp(plain->entries, laid->entries,
                                      sizeof(grammar_entry) * RICH_ENTRIES) == 0;
        EXPECT_EQ(same, f.pointer_width == sizeof(void *));
    }
}

// Decoding either file's data with its host grammar and encoding the block
// again gives back the stored data byte for byte.
TEST(CrossWidth, HostGrammarRoundTripsTheStoredData) {
    for (const fixture *files : {kFixtures, kRichFixtures}) {
        for (int k = 0; k < 2; ++k) {
            const fixture &f = files[k];
            SCOPED_TRACE(f.name);
            const uint32_t version = header_word(f, 4);
            const uint32_t data_size = header_word(f, 8);
            const uint32_t root = header_word(f, 16);
            const uint32_t count = header_word(f, 20);
            const owned_grammar laid{brstk_load_host_grammar(f.bytes + 32 + data_size, count)};
            ASSERT_NE(laid->entries, nullptr) << brstk_get_error(laid->grammar_index);
            const size_result need = brstk_decode_little_endian(
                root, count, laid->entries, data_size, f.bytes + 32, 0, nullptr, version);
            ASSERT_EQ(need.error, SUCCESS) << brstk_get_error(need.error);
            std::vector<uint64_t> native(need.size / 8 + 2);
            const size_result got =
                brstk_decode_little_endian(root, count, laid->entries, data_size, f.bytes + 32,
                                           static_cast<uint32_t>(native.size() * 8), native.data(),
                                           version);
            ASSERT_EQ(got.error, SUCCESS) << brstk_get_error(got.error);
            std::vector<uint8_t> again(data_size);
            const size_result back = brstk_encode_little_endian(
                root, count, laid->entries, BRSTK_UNBOUNDED, native.data(), data_size,
                again.data(), version);
            ASSERT_EQ(back.error, SUCCESS) << brstk_get_error(back.error);
            EXPECT_EQ(back.size, data_size);
            EXPECT_EQ(std::memcmp(again.data(), f.bytes + 32, data_size), 0);
        }
    }
}

}  // namespace
