// SPDX-License-Identifier: MIT
// A record graph that reaches every part of the engine that allocates or
// shares: a list of nodes (one pending record per node), labels that are
// shared and that lie inside one another (duplicate strings and strings
// inside strings), and a pointer into the inside of one node (the interior
// pass).  It comes in two versions of its program, so that a container
// written by the newer one is migrated when the older one loads it.
//
//   version 2: node.extra appeared (default extra_default).
//
// Grammars are built from the structs with offsetof, so they are right on
// 32-bit and 64-bit hosts.  The graph is made once and only read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/grammar_builder.hpp"

namespace brstk_test::robustness {

struct leaf {
    uint32_t value;
};

struct node_v2 {
    uint32_t id;
    uint32_t weight;
    node_v2 *next;
    const char *label;
    uint32_t extra;  // since version 2
};

struct node_v1 {
    uint32_t id;
    uint32_t weight;
    node_v1 *next;
    const char *label;
};

struct list_v2 {
    uint32_t count;
    node_v2 *first;
    const leaf *heavy;  // points at one node's weight
    const char *title;
};

struct list_v1 {
    uint32_t count;
    node_v1 *first;
    const leaf *heavy;
    const char *title;
};

inline constexpr uint32_t extra_default = 5;

// A grammar with the index of its root record.
struct rooted {
    grammar g;
    uint32_t root = 0;
};

// The grammar of one version: root (1-4), node (5-9 with `extra`, 5-8
// without), leaf (after the node).  Both versions are built here so that
// they differ only in the field that version 2 added.
template <class List, class Node>
rooted list_grammar() {
    constexpr bool has_extra = requires(const Node &n) { n.extra; };
    rooted r;
    const uint32_t node_index = 5, leaf_index = has_extra ? 10 : 9;
    r.root = r.g.record({
        BRSTK_FIELD(List, count).named("count"),
        pointer(BRSTK_OFFSET(List, first), node_index).named("first"),
        pointer(BRSTK_OFFSET(List, heavy), leaf_index).named("heavy"),
        string_field(BRSTK_OFFSET(List, title)).named("title"),
    });
    std::vector<entry> node = {
        BRSTK_FIELD(Node, id).named("id"),
        BRSTK_FIELD(Node, weight).named("weight"),
        pointer(BRSTK_OFFSET(Node, next), node_index, NULLABLE).named("next"),
        string_field(BRSTK_OFFSET(Node, label)).named("label"),
    };
    if constexpr (has_extra)
        node.push_back(BRSTK_FIELD(Node, extra).version(2, extra_default).named("extra"));
    r.g.record(node);
    r.g.record({BRSTK_FIELD(leaf, value).named("value")});
    return r;
}

inline rooted list_grammar_v2() { return list_grammar<list_v2, node_v2>(); }
inline rooted list_grammar_v1() { return list_grammar<list_v1, node_v1>(); }

// Every label is a tail of this text: four distinct addresses, each inside
// the ones before it, taken in turn, so that every string after the fourth
// is met again (shared), the containing ones after their tails.
inline constexpr char label_text[] = "alpha-beta-gamma-delta";
inline constexpr uint32_t label_step = 2;
inline constexpr uint32_t label_tails = 4;

inline const char *label_of(uint32_t node) {
    return label_text + (node % label_tails) * label_step;
}

class list_graph {
public:
    // More nodes than the duplicate index first has room for, so that it
    // grows while the list is resolved.
    explicit list_graph(uint32_t n = 60, uint32_t heavy_at = 30) : nodes_(n) {
        for (uint32_t i = 0; i < n; ++i) {
            nodes_[i] = node_v2{1000 + i, 7 * i + 1, i + 1 < n ? &nodes_[i + 1] : nullptr,
                                label_of(i), 100 + i};
        }
        root_ = list_v2{n, &nodes_[0], reinterpret_cast<const leaf *>(&nodes_[heavy_at].weight),
                        "list-title"};
        heavy_at_ = heavy_at;
    }
    list_graph(const list_graph &) = delete;
    list_graph &operator=(const list_graph &) = delete;

    const list_v2 &root() const { return root_; }
    uint32_t size() const { return static_cast<uint32_t>(nodes_.size()); }
    uint32_t heavy_at() const { return heavy_at_; }

private:
    std::vector<node_v2> nodes_;
    list_v2 root_{};
    uint32_t heavy_at_ = 0;
};

// How a decoded list is compared with the graph.
struct list_check {
    bool heavy_inside = true;       // heavy points at its node's weight (binary and containers)
    bool extra_is_default = false;  // node.extra holds the default (data written without it)
};

// Checks a decoded list against the graph: every node in order, ids,
// weights and labels equal, and, where the form keeps it, the heavy pointer
// landing on its node's weight field in the decoded block.  Nodes that have
// `extra` must hold the value written, or the default.
template <class Node, class List>
::testing::AssertionResult same_list(const list_graph &expected, const List &got,
                                     list_check check = {}) {
    const list_v2 &in = expected.root();
    if (got.count != in.count) return ::testing::AssertionFailure() << "count " << got.count;
    if (got.title == nullptr || std::strcmp(got.title, in.title) != 0)
        return ::testing::AssertionFailure() << "title";
    const Node *p = got.first;
    const node_v2 *q = in.first;
    uint32_t i = 0;
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next, ++i) {
        if (p->id != q->id || p->weight != q->weight)
            return ::testing::AssertionFailure() << "node " << i << " id/weight";
        if (p->label == nullptr || std::strcmp(p->label, q->label) != 0)
            return ::testing::AssertionFailure() << "node " << i << " label";
        if constexpr (requires(const Node &n) { n.extra; }) {
            if (p->extra != (check.extra_is_default ? extra_default : q->extra))
                return ::testing::AssertionFailure() << "node " << i << " extra " << p->extra;
        }
        if (check.heavy_inside && i == expected.heavy_at() &&
            reinterpret_cast<const void *>(got.heavy) != static_cast<const void *>(&p->weight))
            return ::testing::AssertionFailure() << "heavy does not point at node " << i;
    }
    if (p != nullptr || q != nullptr || i != in.count)
        return ::testing::AssertionFailure() << "list length " << i;
    if (got.heavy == nullptr || got.heavy->value != in.heavy->value)
        return ::testing::AssertionFailure() << "heavy value";
    return ::testing::AssertionSuccess();
}

}  // namespace brstk_test::robustness
