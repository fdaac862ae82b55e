// Stored containers written on a host of the other pointer width.  The
// fixtures were written by make_fixtures.c built for 32-bit and for 64-bit
// hosts; each build of this test reads both.  The encoded data does not
// depend on the width, so the direct path, which decodes with the caller's
// grammar, reads either file.  Migration decodes with the stored grammar
// laid out for this host, so it reads either file too.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container/fixtures/fixture_record.h"
#include "support/heap_probe.hpp"

namespace {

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

TEST(CrossWidth, WriterStillProducesTheFixtures) {
    fixture_part part{FIXTURE_SERIAL, FIXTURE_REVISION};
    const fixture_item item{FIXTURE_ID, FIXTURE_LABEL, &part, FIXTURE_WEIGHT};
    const host_grammar g;
    const owned_result c{__internal_store(FIXTURE_ROOT, FIXTURE_ENTRIES, g.entries, &item,
                                          FIXTURE_DATA_VERSION, FIXTURE_DATA_VERSION)};
    ASSERT_EQ(c->error, SUCCESS);
    const uint32_t data_size = c->data[8] | c->data[9] << 8;
    for (const fixture &f : kFixtures) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(f.size, c->size);  // the same number of entries
        if (f.pointer_width == sizeof(void *)) {
            EXPECT_EQ(std::memcmp(f.bytes, c->data, c->size), 0);
        } else {
            // Header and data are the same; only the serialized native
            // layout differs.
            EXPECT_EQ(std::memcmp(f.bytes, c->data, 32 + data_size), 0);
            EXPECT_NE(std::memcmp(f.bytes, c->data, c->size), 0);
        }
    }
}

}  // namespace
