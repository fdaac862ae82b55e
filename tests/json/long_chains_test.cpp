// SPDX-License-Identifier: MIT
// Long pointer chains through brstk_encode_json and back: lists and trees
// far deeper than the writer recurses, written compact, read back with
// brstk_decode_json, encoded again as a stream and as a document.  Each row
// of the table is a shape of graph (a list, a tree that branches off its
// spine, a chain through a nested record or an array of pointers, strings
// along the chain, links back to nodes already written); each must give
// the original's little-endian stream from the block read back and the
// same text when that block is written again.  The indented layout of such
// a chain grows with the square of its depth: it fails with
// OUTPUT_BUFFER_OVERFLOW, keeping the text that fitted, and a chain short
// enough for it round-trips too.
//
// Optimised builds run the list a million nodes deep and the other shapes
// a hundred thousand; unoptimised builds (the sanitizer's) run the list a
// hundred thousand deep and the other shapes 25,000.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/conversions.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

#ifdef __OPTIMIZE__
constexpr uint32_t list_depth = 1000000;
constexpr uint32_t tree_depth = 100000;
#else
constexpr uint32_t list_depth = 100000;
constexpr uint32_t tree_depth = 25000;
#endif
// Deeper than the writer recurses, short enough for the indented layout.
constexpr uint32_t indented_depth = 3 * BRSTK_JSON_MAX_DEPTH;

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

struct link {
    uint32_t v;
    link *next;
};

// A spine through `left`; `right` holds a leaf of its own, a link back to
// the root or nothing.
struct tree {
    uint32_t v;
    tree *left;
    tree *right;
};

// The pointer inside a nested record, with members after it on both levels.
struct wrapped {
    uint32_t v;
    struct inner_t {
        uint16_t w;
        wrapped *next;
        uint16_t after;
    } inner;
    uint8_t tail;
};

// An array of pointers: the first goes down the chain, the second back to
// the node before.
struct fan {
    uint8_t n;
    fan *kids[2];
    uint32_t v;
};

struct named {
    const char *name;
    named *next;
};

// One shape built `depth` nodes deep: the grammar, the root and its size,
// and the storage that keeps the nodes alive.
struct built {
    grammar g;
    uint32_t root_index = 0;
    const void *root = nullptr;
    uint32_t root_size = 0;
    std::vector<link> links;
    std::vector<tree> trees;
    std::vector<wrapped> wraps;
    std::vector<fan> fans;
    std::vector<named> names;
    std::vector<std::string> texts;
};

void build_list(built &b, uint32_t depth) {
    b.root_index = b.g.next_index();
    b.g.record({BRSTK_FIELD(link, v).named("v"),
                pointer(BRSTK_OFFSET(link, next), b.root_index, NULLABLE).named("next")});
    b.links.resize(depth);
    for (uint32_t i = 0; i < depth; ++i)
        b.links[i] = {i * 7u, i + 1 < depth ? &b.links[i + 1] : nullptr};
    b.root = b.links.data();
    b.root_size = sizeof(link);
}

void build_tree(built &b, uint32_t depth) {
    b.root_index = b.g.next_index();
    b.g.record({BRSTK_FIELD(tree, v).named("v"),
                pointer(BRSTK_OFFSET(tree, left), b.root_index, NULLABLE).named("left"),
                pointer(BRSTK_OFFSET(tree, right), b.root_index, NULLABLE).named("right")});
    // The spine, then one leaf for every third node.
    b.trees.resize(depth + depth / 3 + 1);
    uint32_t leaves = depth;
    for (uint32_t i = 0; i < depth; ++i) {
        tree &t = b.trees[i];
        t = {i, i + 1 < depth ? &b.trees[i + 1] : nullptr, nullptr};
        if (i % 3 == 0) {
            b.trees[leaves] = {1000000000u + i, nullptr, nullptr};
            t.right = &b.trees[leaves++];
        } else if (i % 3 == 1) {
            t.right = &b.trees[0];
        }
    }
    b.root = b.trees.data();
    b.root_size = sizeof(tree);
}

void build_wrapped(built &b, uint32_t depth) {
    b.root_index = b.g.next_index();
    // The outer record's three entries, then the inner record's.
    const uint32_t inner = b.root_index + 3;
    b.g.record({BRSTK_FIELD(wrapped, v).named("v"),
                nested(BRSTK_OFFSET(wrapped, inner), sizeof(wrapped::inner_t), inner).named("inner"),
                BRSTK_FIELD(wrapped, tail).named("tail")});
    b.g.record({BRSTK_FIELD(wrapped::inner_t, w).named("w"),
                pointer(BRSTK_OFFSET(wrapped::inner_t, next), b.root_index, NULLABLE).named("next"),
                BRSTK_FIELD(wrapped::inner_t, after).named("after")});
    b.wraps.resize(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        wrapped &x = b.wraps[i];
        x = wrapped{};
        x.v = i;
        x.inner.w = static_cast<uint16_t>(i);
        x.inner.next = i + 1 < depth ? &b.wraps[i + 1] : nullptr;
        x.inner.after = static_cast<uint16_t>(i * 3);
        x.tail = static_cast<uint8_t>(i);
    }
    b.root = b.wraps.data();
    b.root_size = sizeof(wrapped);
}

void build_fan(built &b, uint32_t depth) {
    b.root_index = b.g.next_index();
    b.g.record({BRSTK_FIELD(fan, n).with(ELEMENT_COUNT).named("n"),
                pointer(BRSTK_OFFSET(fan, kids), b.root_index, NULLABLE | ARRAY).named("kids"),
                BRSTK_FIELD(fan, v).named("v")});
    b.fans.resize(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        fan &x = b.fans[i];
        x = fan{};
        x.n = 2;
        x.kids[0] = i + 1 < depth ? &b.fans[i + 1] : nullptr;
        x.kids[1] = i == 0 ? nullptr : &b.fans[i - 1];
        x.v = i;
    }
    b.root = b.fans.data();
    b.root_size = sizeof(fan);
}

void build_named(built &b, uint32_t depth) {
    b.root_index = b.g.next_index();
    b.g.record({string_field(BRSTK_OFFSET(named, name), NULLABLE).named("name"),
                pointer(BRSTK_OFFSET(named, next), b.root_index, NULLABLE).named("next")});
    b.names.resize(depth);
    b.texts.resize(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        b.texts[i] = "n\"" + std::to_string(i);
        b.names[i] = {i % 5 == 4 ? nullptr : b.texts[i].c_str(),
                      i + 1 < depth ? &b.names[i + 1] : nullptr};
    }
    b.root = b.names.data();
    b.root_size = sizeof(named);
}

struct shape {
    const char *name;
    std::function<void(built &, uint32_t)> build;
    uint32_t depth;
};

void PrintTo(const shape &s, std::ostream *os) { *os << s.name; }

const shape shapes[] = {
    {"List", build_list, list_depth},
    {"TreeBranchingOffItsSpine", build_tree, tree_depth},
    {"ChainThroughANestedRecord", build_wrapped, tree_depth},
    {"ChainThroughAnArrayOfPointers", build_fan, tree_depth},
    {"StringsAlongTheChain", build_named, tree_depth},
};

// ---------------------------------------------------------------------------
// The round trip
// ---------------------------------------------------------------------------

std::vector<uint8_t> little_endian(const built &b, const void *root) {
    const size_result m = brstk_encode_little_endian(b.root_index, b.g.count(), b.g.data(),
                                                     b.root_size, root, BRSTK_UNBOUNDED, nullptr, 0);
    EXPECT_EQ(m.error, SUCCESS);
    std::vector<uint8_t> out(m.size);
    const size_result r = brstk_encode_little_endian(b.root_index, b.g.count(), b.g.data(),
                                                     b.root_size, root, m.size, out.data(), 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, m.size);
    return out;
}

// The document, measured and then written into a buffer of the measured
// size (and one byte less fails).
std::string document(const built &b, const void *root, uint32_t pretty) {
    const size_result m = brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size,
                                            root, 0, nullptr, 0, pretty);
    EXPECT_EQ(m.error, SUCCESS);
    if (m.error != SUCCESS) return {};
    std::vector<char> text(m.size);
    const size_result r = brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size,
                                            root, m.size, text.data(), 0, pretty);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, m.size - 1);
    std::string written(text.data());
    EXPECT_EQ(brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size, root,
                                m.size - 1, text.data(), 0, pretty)
                  .error,
              OUTPUT_BUFFER_OVERFLOW);
    return written;
}

void round_trip(const built &b, uint32_t pretty) {
    const std::string text = document(b, b.root, pretty);
    ASSERT_FALSE(text.empty());
    const auto size = static_cast<uint32_t>(text.size());
    const size_result m =
        brstk_decode_json(b.root_index, b.g.count(), b.g.data(), size, text.data(), 0, nullptr, 0);
    ASSERT_EQ(m.error, SUCCESS);
    aligned_buffer block(m.size);
    const size_result r = brstk_decode_json(b.root_index, b.g.count(), b.g.data(), size,
                                            text.data(), m.size, block.data(), 0);
    ASSERT_EQ(r.error, SUCCESS);
    EXPECT_TRUE(little_endian(b, block.data()) == little_endian(b, b.root))
        << "the block read back encodes to another stream";
    EXPECT_TRUE(document(b, block.data(), pretty) == text)
        << "the block read back writes another document";
}

class LongChains : public ::testing::TestWithParam<shape> {};

TEST_P(LongChains, CompactDocumentsRoundTrip) {
    built b;
    GetParam().build(b, GetParam().depth);
    round_trip(b, 0);
}

TEST_P(LongChains, IndentedDocumentsRoundTripWhileTheirTextFits) {
    built b;
    GetParam().build(b, indented_depth);
    round_trip(b, 1);
}

INSTANTIATE_TEST_SUITE_P(, LongChains, ::testing::ValuesIn(shapes),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The stack
// ---------------------------------------------------------------------------

// A list written, read back and encoded on a thread whose stack holds a few
// hundred levels of the walk (the in-place writing of the first targets),
// a hundred times fewer than the nodes: a walk that recursed per node would
// overflow it.  Unoptimised frames with the sanitizer's redzones are about
// sixteen times larger.
#ifdef __OPTIMIZE__
constexpr size_t small_stack = size_t{4} << 20;
#else
constexpr size_t small_stack = size_t{64} << 20;
#endif

TEST(LongChainsStack, ListRoundTripsOnASmallStack) {
    built b;
    build_list(b, 100000);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, small_stack), 0);
    pthread_t thread;
    auto body = [](void *list) -> void * {
        round_trip(*static_cast<const built *>(list), 0);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &b), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

// ---------------------------------------------------------------------------
// The indented layout of a deep chain
// ---------------------------------------------------------------------------

// The indented text of a list, object by object, up to `bytes` bytes.
std::string indented_list_prefix(const built &b, size_t bytes) {
    std::string text;
    for (uint32_t i = 0; i < b.links.size() && text.size() < bytes; ++i) {
        const std::string in(4 * size_t{i + 1}, ' ');
        text += "{\n" + in + "\"__id__\": " + std::to_string(i) + ",\n" + in +
                "\"v\": " + std::to_string(b.links[i].v) + ",\n" + in + "\"next\": ";
    }
    return text;
}

// Too big for any buffer: the measuring call says OUTPUT_BUFFER_OVERFLOW,
// and a real call keeps the text that fitted, whole pieces only, with its
// zero byte.
TEST(LongChainsIndented, TextPastFourGigabytesFailsCleanly) {
    built b;
    build_list(b, tree_depth);
    const size_result m = brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size,
                                            b.root, 0, nullptr, 0, 1);
    EXPECT_EQ(m.error, OUTPUT_BUFFER_OVERFLOW);
    constexpr uint32_t capacity = 8u << 20;
    std::vector<char> buffer(capacity, '\x7e');
    const size_result r = brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size,
                                            b.root, capacity, buffer.data(), 0, 1);
    ASSERT_EQ(r.error, OUTPUT_BUFFER_OVERFLOW);
    const std::string text(buffer.data());
    EXPECT_EQ(r.size, text.size() + 1);
    EXPECT_GT(text.size(), capacity - 4096u);
    const std::string want = indented_list_prefix(b, capacity);
    EXPECT_TRUE(want.compare(0, text.size(), text) == 0) << "not the document's beginning";
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Each allocation of a chain's document fails in turn: MEMORY_ERROR, text
// that begins the document, and nothing left allocated.
TEST(LongChainsMemory, EveryAllocationFailureIsAMemoryErrorWithoutLeak) {
    built b;
    build_tree(b, 2 * BRSTK_JSON_MAX_DEPTH);
    for (uint32_t pretty : {0u, 1u}) {
        const std::string whole = document(b, b.root, pretty);
        ASSERT_FALSE(whole.empty());
        const auto capacity = static_cast<uint32_t>(whole.size() + 2);
        for (uint64_t fail_at = 1;; ++fail_at) {
            SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " pretty " << pretty);
            std::vector<char> buffer(capacity, '\x7e');
            size_result r{};
            uint64_t asked = 0;
            {
                heap_probe::watch w(fail_at);
                r = brstk_encode_json(b.root_index, b.g.count(), b.g.data(), b.root_size, b.root,
                                      capacity, buffer.data(), 0, pretty);
                asked = w.allocations();
                EXPECT_EQ(w.live(), 0u) << "blocks left behind";
                EXPECT_EQ(w.strays(), 0u);
            }
            if (asked < fail_at) {
                EXPECT_EQ(r.error, SUCCESS);
                EXPECT_EQ(std::string(buffer.data()), whole);
                EXPECT_GT(fail_at, 4u) << "the chain writer allocates";
                break;
            }
            ASSERT_EQ(r.error, MEMORY_ERROR);
            const std::string text(buffer.data());
            EXPECT_EQ(r.size, text.size() + 1);
            EXPECT_EQ(whole.compare(0, text.size(), text), 0) << "not a prefix of the document";
        }
    }
}

}  // namespace
