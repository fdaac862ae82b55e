// SPDX-License-Identifier: MIT
// The records most container tests share: an item with a string and a
// pointer to a part, in two versions of its program.  Version 2 added
// item.weight and part.revision; the version-1 program's structs lack them
// altogether, as an older program's would.  Grammars are built from the
// structs with offsetof, so they are right on 32-bit and 64-bit hosts.
#pragma once

#include <cstdint>

#include "support/grammar_builder.hpp"

namespace brstk_test::records {

struct part_v2 {
    uint32_t serial;
    uint16_t revision;  // since version 2
};

struct item_v2 {
    uint32_t id;
    const char *label;
    part_v2 *part;
    uint64_t weight;  // since version 2
};

struct part_v1 {
    uint32_t serial;
};

struct item_v1 {
    uint32_t id;
    const char *label;
    part_v1 *part;
};

inline constexpr uint64_t weight_default = 7;
inline constexpr uint64_t revision_default = 1;

// A grammar with the index of its root record.
struct rooted {
    grammar g;
    uint32_t root = 0;
};

// Item first (entries 1-4), part after it (5-6).
inline rooted item_grammar_v2() {
    rooted r;
    const uint32_t part_index = 5;
    r.root = r.g.record({
        BRSTK_FIELD(item_v2, id),
        string_field(BRSTK_OFFSET(item_v2, label)),
        pointer(BRSTK_OFFSET(item_v2, part), part_index),
        BRSTK_FIELD(item_v2, weight).version(2, weight_default),
    });
    r.g.record({
        BRSTK_FIELD(part_v2, serial),
        BRSTK_FIELD(part_v2, revision).version(2, revision_default),
    });
    return r;
}

inline rooted item_grammar_v1() {
    rooted r;
    const uint32_t part_index = 4;
    r.root = r.g.record({
        BRSTK_FIELD(item_v1, id),
        string_field(BRSTK_OFFSET(item_v1, label)),
        pointer(BRSTK_OFFSET(item_v1, part), part_index),
    });
    r.g.record({BRSTK_FIELD(part_v1, serial)});
    return r;
}

// A sample item with its part; the label lives in static storage.
struct sample {
    part_v2 part{0x55667788, 0x0102};
    item_v2 item{0x11223344, "bolt", &part, 0x0A0B0C0D0E0F1011};
    sample() {}
    sample(const sample &) = delete;
};

}  // namespace brstk_test::records
