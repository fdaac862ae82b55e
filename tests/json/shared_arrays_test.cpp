// SPDX-License-Identifier: MIT
// Counted arrays that several pointers share by number.  A pointer to a
// counted array designates as many elements as its record announced, so a
// number may name an array only when that array holds at least that many:
// otherwise the block read would lead every later walk past the array's end
// (the binary decoder refuses the same sharing in a stream).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "brastelwick.h"
#include "json/counted_list.hpp"
#include "json/read_helpers.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using json_test::read_json;

using node = json_test::counted_node;
using list_grammar = json_test::counted_list_grammar;

// The inner node's array is written in place with inner_count elements;
// the root names it by number with root_count.
std::string document(unsigned root_count, unsigned inner_count) {
    std::string inner = "[";
    for (unsigned i = 0; i < inner_count; ++i) inner += (i ? ", " : "") + std::to_string(i + 1);
    inner += "]";
    return R"({"__id__": 0, "next": {"__id__": 1, "next": null, "n": )" +
           std::to_string(inner_count) + R"(, "vals": {"__id__": 2, "v": )" + inner +
           R"(}}, "n": )" + std::to_string(root_count) + R"(, "vals": 2})";
}

struct count_case {
    const char *name;
    unsigned root_count;
    unsigned inner_count;
    error_code expected;
    error_code encoded = SUCCESS;  // encoding the block read again
};

class SharedCountedArrays : public ::testing::TestWithParam<count_case> {};

TEST_P(SharedCountedArrays, ANumberNeedsAsManyElementsAsItsPointerAnnounces) {
    const count_case &c = GetParam();
    const list_grammar lg;
    const std::string text = document(c.root_count, c.inner_count);
    const auto r = read_json(lg.g, lg.root, text);
    if (c.expected != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.expected)) << text;
        return;
    }
    ASSERT_TRUE(r.ok()) << text;
    const node &root = r.as<node>();
    ASSERT_NE(root.next, nullptr);
    EXPECT_EQ(root.vals, root.next->vals) << "the number shares the array";
    for (unsigned i = 0; i < c.inner_count; ++i) EXPECT_EQ(root.vals[i], i + 1);
    // The block read encodes again, and nothing reads past the shared
    // array (a pointer to an array of no elements has no size to encode).
    const size_result measured = brstk_encode_little_endian(
        lg.root, lg.g.count(), lg.g.data(), sizeof(node), &root, 0, nullptr, 0);
    EXPECT_EQ(measured.error, c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    JsonNumbers, SharedCountedArrays,
    ::testing::Values(count_case{"fewer", 1, 2, SUCCESS}, count_case{"as_many", 2, 2, SUCCESS},
                      count_case{"none", 0, 2, SUCCESS, NULL_SIZE},
                      count_case{"one_more", 3, 2, INVALID_POINTER},
                      count_case{"many_more", 200, 2, INVALID_POINTER},
                      count_case{"some_of_none", 1, 0, INVALID_POINTER}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
