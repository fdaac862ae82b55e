// Every heap allocation of the JSON reader made to fail, one at a time: each
// failure must end the decode with MEMORY_ERROR and leave nothing allocated.
//
// This file compiles its own copy of the reader with BRSTK_FAULT_INJECTION
// defined, which turns on the countdown in the reader's allocation wrappers
// (json/reader_alloc.hpp).  That copy lives in an inline namespace of its
// own, so it links beside the library's reader without a clash, and the
// library itself is built without the hook.  The wrappers also count the
// blocks allocated and not yet released, which is how a leak shows here
// without a sanitizer.
#define BRSTK_FAULT_INJECTION 1

#include "json/placing.cpp"
#include "json/reader.cpp"
#include "json/tokenizer.cpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"

namespace {

using namespace brstk_test;
namespace reader = brstk::reader;

struct point {
    uint32_t x;
    uint32_t y;
};

constexpr int many = 12;  // above the index threshold

struct doc_root {
    uint32_t n;
    point pts[many];     // nested records: identities at the front of the list
    point *p;            // a target placed after the root
    point *q;            // a reference
    char *s;             // a string
    uint8_t wide[many];  // a record object with many members, indexed by name
};

struct wide_record {
    uint8_t f[many];
};

struct fixture {
    grammar g;
    uint32_t root = 0;
    std::string text;
    std::vector<std::string> names;

    fixture() {
        for (int i = 0; i < many; ++i) names.push_back(json_test::numbered("f", i));
        const uint32_t pt =
            g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
        const uint32_t wide = g.next_index();
        for (int i = 0; i < many; ++i) g.add(field(i, 1).named(names[i].c_str()));
        g.at(g.count()).flags |= LAST;
        root = g.record(
            {BRSTK_FIELD(doc_root, n).with(ELEMENT_COUNT).named("n"),
             nested(BRSTK_OFFSET(doc_root, pts), sizeof(point), pt, ARRAY).count(many).named("pts"),
             pointer(BRSTK_OFFSET(doc_root, p), pt).named("p"),
             pointer(BRSTK_OFFSET(doc_root, q), pt).named("q"),
             string_field(BRSTK_OFFSET(doc_root, s)).named("s"),
             nested(BRSTK_OFFSET(doc_root, wide), sizeof(wide_record), wide).named("wide")});

        // Enough tokens to grow the table more than once.
        text = R"({"__id__": 0, "n": 12, "pts": [)";
        for (int i = 0; i < many; ++i) {
            if (i) text += ", ";
            text += R"({"__id__": )" + std::to_string(i + 1) + R"(, "x": )" + std::to_string(i) +
                    R"(, "y": 0})";
        }
        text += R"(], "p": {"__id__": 50, "x": 5, "y": 6}, "q": 3, "s": "a\u00e9b",
                   "wide": {"__id__": 60)";
        for (int i = 0; i < many; ++i) text += ", \"" + names[i] + "\": " + std::to_string(i);
        text += "}}";
    }

    size_result decode(void *out, uint32_t capacity) const {
        return reader::decode_document(root, g.count(), g.data(),
                                       static_cast<uint32_t>(text.size()), text.data(), capacity,
                                       out, 0);
    }
};

class JsonReaderFaults : public ::testing::Test {
protected:
    void TearDown() override { reader::faults = reader::fault_plan{}; }
};

TEST_F(JsonReaderFaults, EveryAllocationFailureIsAMemoryErrorAndLeaksNothing) {
    const fixture f;
    brstk_test::aligned_buffer out(4096);

    // A clean run: what it allocates, and that it releases all of it.
    reader::faults = reader::fault_plan{};
    const size_result clean = f.decode(out.data(), 4096);
    ASSERT_EQ(clean.error, SUCCESS);
    const uint64_t allocations = reader::faults.allocations;
    EXPECT_EQ(reader::faults.live_blocks, 0);
    // Token table (first block and two growths), name index, twelve nested
    // identities, the root's, a placed target, a string, a reference and
    // the identity index at least.
    ASSERT_GE(allocations, 20u);

    const point &q = *reinterpret_cast<const doc_root *>(out.data())->q;
    EXPECT_EQ(q.x, 2u);

    for (void *output : {static_cast<void *>(out.data()), static_cast<void *>(nullptr)}) {
        for (uint64_t k = 1; k <= allocations; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k << (output ? "" : " (dry run)"));
            reader::faults = reader::fault_plan{};
            reader::faults.fail_at = k;
            const size_result r = f.decode(output, output ? 4096 : 0);
            EXPECT_EQ(r.error, MEMORY_ERROR);
            EXPECT_EQ(reader::faults.live_blocks, 0);
        }
    }
}

}  // namespace
