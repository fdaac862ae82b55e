// SPDX-License-Identifier: MIT
// The side hooks of the record walk (convert/walk_side.hpp): a side built on
// the binary one that counts what the walk meets sees every record opened
// and closed once, keeps its own part of each record's frame apart from its
// parent's, stops the walk with the error a hook returns, and leaves the
// bytes the binary side writes unchanged.  Scalars with value flags, which
// the binary forms ignore, stay in the plain lane as unflagged ones do.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"
#include "support/walk_driver.hpp"
// The passes after the root are compiled in the library for its own codecs
// only; this side's walk needs its own copy.
#include "convert/resolve.inl"

namespace {

using namespace brstk_test;

// What the counting side saw in one walk.
struct seen {
    uint32_t opened = 0;
    uint32_t closed = 0;
    uint32_t fields = 0;
    uint32_t mismatched = 0;       // a record closed with another's frame part
    uint32_t fail_at_depth = ~0u;  // open_record fails there with MEMORY_ERROR
};
seen counts;

struct counting_side : brstk::byte_side {
    // Set at the record's start, checked at its end: a nested record that
    // shared its parent's part would overwrite it.
    struct frame {
        uint32_t depth = ~0u;
    };
    template <class W>
    static error_code open_record(W &, typename W::record_frame &f, uint32_t depth) noexcept {
        if (depth == counts.fail_at_depth) return MEMORY_ERROR;
        f.side.depth = depth;
        ++counts.opened;
        return SUCCESS;
    }
    template <class W>
    static error_code close_record(W &, typename W::record_frame &f, uint32_t depth) noexcept {
        if (f.side.depth != depth) ++counts.mismatched;
        ++counts.closed;
        return SUCCESS;
    }
    template <class W>
    static error_code field(W &w, typename W::record_frame &f, walk_result &acc,
                            const grammar_entry &e, uint32_t index, uint32_t depth,
                            bool in_run) {
        ++counts.fields;
        return byte_side::field(w, f, acc, e, index, depth, in_run);
    }
};

struct counting_codec : brstk::little_endian_codec {
    using side_hooks = counting_side;
};

// The side's part of the frame takes no room when it holds nothing.
static_assert(sizeof(brstk::walk_frame<brstk::byte_side::frame>) <
              sizeof(brstk::walk_frame<uint64_t>));

struct inner {
    uint16_t x;
    uint16_t y;
};
struct outer {
    uint32_t a;
    inner b;
    inner c;
    uint32_t d;
};

struct side_case {
    const char *name;
    uint32_t fail_at_depth;
    error_code error;
    uint32_t opened;       // records opened (and closed on success)
    uint32_t value_flags;  // on the scalars of the grammar (FLOAT on the 4-byte ones)
};

class WalkSide : public ::testing::TestWithParam<side_case> {};

TEST_P(WalkSide, HooksSeeEveryRecordAndLeaveTheBytes) {
    const side_case &k = GetParam();
    grammar g;
    const uint32_t small = k.value_flags & BRSTK_SIGNED;  // FLOAT has no 2-byte form
    const uint32_t in_rec =
        g.record({BRSTK_FIELD(inner, x).with(small), BRSTK_FIELD(inner, y).with(small)});
    const uint32_t root = g.record({BRSTK_FIELD(outer, a).with(k.value_flags),
                                    nested(BRSTK_OFFSET(outer, b), sizeof(inner), in_rec),
                                    nested(BRSTK_OFFSET(outer, c), sizeof(inner), in_rec),
                                    BRSTK_FIELD(outer, d).with(k.value_flags)});
    const outer value{0x11223344u, {0x5566, 0x7788}, {0x99AA, 0xBBCC}, 0xDDEEFF00u};
    std::vector<uint8_t> plain(64, 0xA5), counted(64, 0xA5);
    request q;
    q.g = &g;
    q.root = root;
    q.input = &value;
    q.input_size = sizeof value;
    q.capacity = static_cast<uint32_t>(plain.size());

    q.output = plain.data();
    const size_result want =
        run_one<brstk::little_endian_codec, brstk::mode_encode, brstk_test::library>(
            q, brstk::table_little_endian);
    ASSERT_EQ(want.error, SUCCESS);

    counts = seen{};
    counts.fail_at_depth = k.fail_at_depth;
    q.output = counted.data();
    const size_result got = run_one<counting_codec, brstk::mode_encode, brstk_test::library>(
        q, brstk::table_little_endian);
    EXPECT_EQ(got.error, k.error);
    EXPECT_EQ(counts.opened, k.opened);
    EXPECT_EQ(counts.mismatched, 0u);
    if (k.error == SUCCESS) {
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(counted, plain);
        EXPECT_EQ(counts.closed, k.opened);
        EXPECT_EQ(counts.fields, 2u);  // the nested entries; scalars take the plain lane
    } else {
        EXPECT_EQ(counts.closed, 0u);  // the failure comes before any record's end
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkSide,
    ::testing::Values(side_case{"AllRecords", ~0u, SUCCESS, 3, 0},
                      side_case{"NestedOpenFails", 1, MEMORY_ERROR, 1, 0},
                      side_case{"RootOpenFails", 0, MEMORY_ERROR, 0, 0},
                      side_case{"AllRecordsSigned", ~0u, SUCCESS, 3, BRSTK_SIGNED},
                      side_case{"AllRecordsFloat", ~0u, SUCCESS, 3, BRSTK_FLOAT}),
    [](const ::testing::TestParamInfo<side_case> &i) { return std::string(i.param.name); });

}  // namespace
