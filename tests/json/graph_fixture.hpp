// SPDX-License-Identifier: MIT
// Generated record graphs for the JSON writer's tests: a pool of nodes that
// use every kind of entry the writer knows (nested records sharing their
// parent's address, a union, bitfields, 64-bit values, a fixed text, arrays
// of records, integers, strings and raw blocks, strings with every byte, and
// pointers that share targets, form cycles or point into the middle of a
// record), filled from a seeded generator so every run sees the same graphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/grammar_builder.hpp"
#include "support/xorshift.hpp"

// Inside json_graph: other tests have records of the same names.
namespace brstk_test::json_graph {

struct leaf {
    uint16_t x;
    uint32_t y;
};

struct node {
    leaf head;  // starts at the node's own address
    uint8_t kind;
    union {
        uint8_t small;
        uint32_t wide;
        leaf pair;
    } body;
    uint32_t bits;
    uint64_t big;
    char tag[5];
    uint8_t n;
    leaf pts[3];
    uint8_t m;
    uint16_t vals[4];
    const char *label;
    node *next;
    node *other;
    uint32_t *pick;  // points at some leaf's y
    uint8_t k;
    const char *names[2];
    uint8_t es;
    uint8_t ec;
    uint8_t blocks[6];
};

// The graphs come from the default stream of the tests' generator.
using generator = xorshift;

struct node_grammar {
    grammar g;
    uint32_t leaf_index = 0;
    uint32_t node_index = 0;

    node_grammar() {
#define F(member) BRSTK_FIELD(node, member)
#define O(member) BRSTK_OFFSET(node, member)
        leaf_index = g.record({BRSTK_FIELD(leaf, x).named("x"), BRSTK_FIELD(leaf, y).named("y")});
        const uint32_t variants = g.variants({
            field(0, 1).named("small"),
            field(0, 4).named("wide"),
            nested(0, sizeof(leaf), leaf_index).named("pair"),
        });
        node_index = g.next_index();
        g.record({
            nested(O(head), sizeof(leaf), leaf_index).named("head"),
            F(kind).with(SELECTOR).named("kind"),
            union_of(O(body), BRSTK_SIZEOF(node, body), variants).named("body"),
            bitfield(O(bits), 0, 3).named("b0"),
            bitfield(O(bits), 3, 13).named("b1"),
            bitfield(O(bits), 16, 16).named("b2"),
            F(big).named("big"),
            F(tag).with(ZERO_TERMINATED).named("tag"),
            F(n).with(ELEMENT_COUNT).named("n"),
            nested(O(pts), sizeof(leaf), leaf_index).with(ARRAY).count(3).named("pts"),
            F(m).with(ELEMENT_COUNT).named("m"),
            field(O(vals), 2).with(ARRAY).count(4).named("vals"),
            string_field(O(label), NULLABLE).named("label"),
            pointer(O(next), node_index, NULLABLE).named("next"),
            pointer(O(other), node_index, NULLABLE).named("other"),
            pointer(O(pick), leaf_index, NULLABLE).target(BRSTK_OFFSET(leaf, y), 0).named("pick"),
            F(k).with(ELEMENT_COUNT).named("k"),
            string_field(O(names), NULLABLE | ARRAY).count(2).named("names"),
            F(es).with(ELEMENT_SIZE).named("es"),
            F(ec).with(ELEMENT_COUNT).named("ec"),
            field(O(blocks), 1).with(ARRAY).count(6).named("blocks"),
        });
#undef F
#undef O
    }
};

// A pool of nodes; nodes[0] is the root.
struct node_graph {
    std::vector<node> nodes;
    std::vector<char> texts;  // every string, each zero-terminated

    // `printable` keeps strings to ASCII 0x01..0x7F; otherwise any byte
    // but 0.  `faults` lets a few fixed texts lack their zero byte.
    node_graph(uint64_t seed, uint32_t count, bool printable = false, bool faults = false) {
        generator r(seed);
        nodes.resize(count);
        texts.reserve(size_t{count} * 3 * 12);
        std::vector<size_t> text_at;
        for (node &x : nodes) {
            std::memset(&x, 0, sizeof x);
            x.head = {static_cast<uint16_t>(r.next()), static_cast<uint32_t>(r.next())};
            x.kind = static_cast<uint8_t>(r.below(3));
            if (x.kind == 0) x.body.small = static_cast<uint8_t>(r.next());
            if (x.kind == 1) x.body.wide = static_cast<uint32_t>(r.next());
            if (x.kind == 2)
                x.body.pair = {static_cast<uint16_t>(r.next()), static_cast<uint32_t>(r.next())};
            x.bits = static_cast<uint32_t>(r.next());
            x.big = r.one_in(4) ? ~uint64_t{0} : r.one_in(3) ? 0 : r.next() >> r.below(64);
            const uint32_t letters = r.below(5);
            for (uint32_t i = 0; i < letters; ++i) x.tag[i] = static_cast<char>('a' + r.below(26));
            if (faults && r.one_in(25)) std::memset(x.tag, 'z', sizeof x.tag);
            x.n = static_cast<uint8_t>(r.below(4));
            for (leaf &p : x.pts)
                p = {static_cast<uint16_t>(r.next()), static_cast<uint32_t>(r.below(1000))};
            x.m = static_cast<uint8_t>(r.below(5));
            for (uint16_t &v : x.vals) v = static_cast<uint16_t>(r.next());
            x.k = static_cast<uint8_t>(r.below(3));
            x.es = static_cast<uint8_t>(r.below(4));
            x.ec = static_cast<uint8_t>(r.below(x.es == 0 ? 7 : 6 / x.es + 1));
            for (uint8_t &b : x.blocks) b = static_cast<uint8_t>(r.next());
            for (int t = 0; t < 3; ++t) {
                text_at.push_back(r.one_in(4) ? SIZE_MAX : texts.size());
                if (text_at.back() == SIZE_MAX) continue;
                const uint32_t length = r.below(11);
                for (uint32_t i = 0; i < length; ++i)
                    texts.push_back(
                        static_cast<char>(printable ? 1 + r.below(127) : 1 + r.below(255)));
                texts.push_back('\0');
            }
        }
        // Links, now that every node and text has its final address.
        auto text = [&](size_t i) { return text_at[i] == SIZE_MAX ? nullptr : &texts[text_at[i]]; };
        auto any_node = [&]() { return r.one_in(3) ? nullptr : &nodes[r.below(count)]; };
        for (uint32_t i = 0; i < count; ++i) {
            node &x = nodes[i];
            x.label = text(3 * i);
            x.names[0] = text(3 * i + 1);
            x.names[1] = text(3 * i + 2);
            // Mostly a chain forward, so that most nodes are reached.
            x.next = i + 1 < count && !r.one_in(5) ? &nodes[i + 1] : any_node();
            x.other = any_node();
            node &t = nodes[r.below(count)];
            switch (r.below(5)) {
                case 0: x.pick = nullptr; break;
                case 1: x.pick = &t.head.y; break;
                case 2: x.pick = t.kind == 2 ? &t.body.pair.y : &t.head.y; break;
                default: x.pick = &t.pts[r.below(3)].y; break;
            }
        }
    }

    const node &root() const { return nodes[0]; }
};

}  // namespace brstk_test::json_graph
