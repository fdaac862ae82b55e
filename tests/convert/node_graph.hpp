// SPDX-License-Identifier: MIT
// The pointer graph of the round-trip fuzz target's `pointers` grammar, which
// the pointer and string tests use to replay what that target found: nodes
// linking to nodes, an interior pointer to a node's weight, a counted array,
// a pointer with a target offset (`mid` designates the weight), a leaf and
// two strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/grammar_builder.hpp"

namespace node_graph {

struct leaf {
    uint32_t a;
    uint16_t b;
};
struct node {
    uint32_t id;
    uint32_t weight;
    node *next;
    node *other;
    char *name;
    uint32_t *at_weight;
    uint8_t n;
    uint32_t *vals;
    node *mid;  // designates weight
    leaf *any;
    char *label;
};

// Entries: 1 a word, 2 an array of u32, 3 leaf, 5 node (the root).
constexpr uint32_t root = 5;

// `any_flags` is added to the flags of `any` (NULLABLE).
inline brstk_test::grammar grammar(uint32_t any_flags = 0) {
    using namespace brstk_test;
    brstk_test::grammar g;
    g.record({field(0, 4)});
    g.record({field(0, 4, ARRAY)});
    g.record({BRSTK_FIELD(leaf, a), BRSTK_FIELD(leaf, b)});
    g.record({
        BRSTK_FIELD(node, id),
        BRSTK_FIELD(node, weight),
        pointer(BRSTK_OFFSET(node, next), root, NULLABLE),
        pointer(BRSTK_OFFSET(node, other), root, NULLABLE),
        string_field(BRSTK_OFFSET(node, name), NULLABLE),
        pointer(BRSTK_OFFSET(node, at_weight), 1, NULLABLE),
        BRSTK_FIELD(node, n).with(ELEMENT_COUNT),
        pointer(BRSTK_OFFSET(node, vals), 2, NULLABLE),
        pointer(BRSTK_OFFSET(node, mid), root, NULLABLE).target(BRSTK_OFFSET(node, weight), 4),
        pointer(BRSTK_OFFSET(node, any), 3, NULLABLE | any_flags),
        string_field(BRSTK_OFFSET(node, label)),
    });
    return g;
}

struct byte_at {
    size_t at;
    uint8_t value;
};

// A stream of 210 bytes (room for three encoded nodes and their strings),
// zero but for `set`.
inline std::vector<uint8_t> sparse_stream(std::initializer_list<byte_at> set) {
    std::vector<uint8_t> s(210, 0);
    for (const byte_at &x : set) s[x.at] = x.value;
    return s;
}

}  // namespace node_graph
