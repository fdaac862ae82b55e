// SPDX-License-Identifier: MIT
// A nested record whose entry carries a version newer than the data: the
// binary engine converts it and the JSON writer writes it whatever the data
// version (a nested record's version gates nothing there), so the reader
// reads its member too and the block comes back as it was written.  (The
// reader zero-filled it, losing the record's fields on the way through
// JSON.)  A document without the member still reads, zero-filled, as it
// always has.
//
// Records are real C structs described with offsetof/sizeof, so every
// expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

struct inner {
    uint32_t x;
    uint16_t y;
};

struct outer {
    uint16_t a;
    inner in;
};

struct versioned_grammar {
    grammar g;
    uint32_t root = 0;
    versioned_grammar() {
        const uint32_t in = g.record({BRSTK_FIELD(inner, x).named("x"),
                                      BRSTK_FIELD(inner, y).named("y")});
        root = g.record({BRSTK_FIELD(outer, a).named("a"),
                         nested(BRSTK_OFFSET(outer, in), BRSTK_SIZEOF(outer, in), in)
                             .version(2)
                             .named("in")});
    }
};

std::vector<uint8_t> little_endian(const versioned_grammar &v, const void *record, uint32_t size,
                                   uint32_t data_version) {
    std::vector<uint8_t> out(64);
    const size_result r = brstk_encode_little_endian(v.root, v.g.count(), v.g.data(), size, record,
                                                     static_cast<uint32_t>(out.size()), out.data(),
                                                     data_version);
    EXPECT_EQ(r.error, SUCCESS);
    out.resize(r.size);
    return out;
}

TEST(JsonVersionedNested, ReadsBackWhatTheWriterWrote) {
    const versioned_grammar v;
    const outer in{7, {0x01020304, 0x0506}};
    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty);
        const json_doc doc = write_record_json(v.g, v.root, in, pretty, 1);
        ASSERT_EQ(doc.result.error, SUCCESS);
        EXPECT_NE(doc.text.find("\"in\""), std::string::npos) << doc.text;

        const json_test::read_result back = json_test::read_json(v.g, v.root, doc.text, 1);
        ASSERT_TRUE(back.ok());
        const outer &out = back.as<outer>();
        EXPECT_EQ(out.a, in.a);
        EXPECT_EQ(out.in.x, in.in.x);
        EXPECT_EQ(out.in.y, in.in.y);
        // The read block encodes to the stream of the block itself.
        EXPECT_EQ(little_endian(v, &out, sizeof out, 1), little_endian(v, &in, sizeof in, 1));
    }
}

TEST(JsonVersionedNested, ADocumentWithoutTheMemberStillReadsZeroFilled) {
    const versioned_grammar v;
    const json_test::read_result back =
        json_test::read_json(v.g, v.root, R"({"__id__": 0, "a": 7})", 1);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.as<outer>().a, 7u);
    EXPECT_EQ(back.as<outer>().in.x, 0u);
    EXPECT_EQ(back.as<outer>().in.y, 0u);
    // At a data version that includes the record, its member is required.
    EXPECT_TRUE(json_test::read_json(v.g, v.root, R"({"__id__": 0, "a": 7})", 2)
                    .fails_with(JSON_MISSING_FIELD));
}

}  // namespace
