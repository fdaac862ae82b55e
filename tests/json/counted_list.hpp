// SPDX-License-Identifier: MIT
// The list the shared-counted-array tests walk: nodes whose `vals` point at
// counted arrays of u32 sized by the node's own `n`, so that two nodes can
// share one array with different counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/grammar_builder.hpp"

namespace json_test {

struct counted_node {
    counted_node *next;
    uint8_t n;
    uint32_t *vals;
};

struct counted_list_grammar {
    brstk_test::grammar g;
    uint32_t values = 0;
    uint32_t root = 0;
    counted_list_grammar() {
        using brstk_test::field;
        using brstk_test::pointer;
        values = g.record({field(0, 4, ARRAY).named("v")});
        root = g.next_index();
        g.record({
            pointer(offsetof(counted_node, next), root, NULLABLE).named("next"),
            field(offsetof(counted_node, n), 1, ELEMENT_COUNT).named("n"),
            pointer(offsetof(counted_node, vals), values, NULLABLE).named("vals"),
        });
    }
};

}  // namespace json_test
