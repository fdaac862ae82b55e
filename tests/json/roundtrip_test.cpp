// SPDX-License-Identifier: MIT
// Seeded record graphs written with brstk_encode_json (compact and indented)
// and read back with brstk_decode_json, at several data versions.  Each
// graph is a pool of nodes, leaves, counted arrays and strings linked at
// random: shared targets, cycles through the root, pointers into the middle
// of a leaf or of a node (the root included), pointers and strings inside
// unions and array elements, null and non-null.  For every document:
//
//   - the writer's measure and its real run agree, and so do the reader's
//     dry run and its real run into an 8-aligned buffer of the measured size;
//   - the decoded block holds every native field of the original graph,
//     followed through its pointers: strings by content, pointers paired one
//     to one with the original targets (two pointers to one record read back
//     as two pointers to one record, and two records never read back as one),
//     absent and TRANSIENT scalars with their defaults, pointers and strings
//     whatever their version, gaps untouched;
//   - the little- and big-endian encodings of the decoded block are
//     byte-identical to those of the original.
//
// Left out of these graphs:
//   - raw-block arrays, REPEATED runs with their lengths, members the writer
//     omits, version-gated arrays and nested records, and shared member
//     names: their round trips are tables of their own
//     (omitted_members_test.cpp, versioned_nested_test.cpp);
//   - strings shared by two pointers: a string has no identity in the
//     document, so each pointer reads back its own copy (the binary encoding
//     of the copy then differs from the shared original);
//   - bitfields in arrays, version-gated or TRANSIENT (UNSUPPORTED);
//   - pointers to records nested inside other records: a pointer met before
//     the record around its target has its target written in place, so the
//     copy read back no longer lies inside that record (numbers naming the
//     record around the target are gated_pointers_test.cpp's);
//   - a target shared by a POINTER entry and an ARRAY of POINTER entry: the
//     binary engine refuses that sharing (INVALID_TYPE).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"
#include "support/xorshift.hpp"

namespace {

using namespace brstk_test;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct leaf {
    uint16_t x;
    uint32_t y;  // `pick` pointers point here
};

// Elements of `items` lie sizeof(item) apart: 3 bytes after `b` are padding.
struct item {
    uint32_t a;
    uint8_t b;
};

struct inner {
    uint8_t rgb[3];  // raw 3-byte field
    uint32_t flags;  // bitfields
    int16_t s;
    uint64_t wide;
};

// A pointer to a counted array: `n` elements at `vals`.
struct span {
    uint8_t n;
    uint16_t *vals;
};

// An element of an array of records that holds a string and a pointer.
struct cell {
    const char *name;
    leaf *to;
    uint16_t w;
};

// A nested record whose array takes its element count from the parent.
struct box {
    cell cells[3];
};

union body_u {
    uint8_t small;
    uint32_t wide;
    leaf pair;
    uint8_t five[5];
    leaf *link;
};

struct node {
    inner in;  // starts at the node's own address
    uint8_t kind;
    body_u body;
    uint32_t bits;
    uint8_t raw5[5];
    uint32_t whole;  // one bitfield of 32 bits
    char tag[6];
    uint16_t n_vals;
    uint16_t vals[4];
    uint64_t n_wides;
    uint64_t wides[3];
    uint32_t n_items;
    item items[4];
    const char *label;
    const char *note;
    uint8_t n_names;
    const char *names[3];
    node *next;
    node *other;
    const uint8_t *kind_at;  // points at some node's `kind`
    leaf *leafp;
    uint32_t *pick;
    uint8_t n_refs;
    leaf *refs[3];
    uint8_t n_cells;
    box bx;
    span sp;
    uint8_t v2_u8;
    uint16_t v3_u16;
    uint32_t v2_u32;
    uint64_t v4_u64;
    const char *v3_text;
    leaf *v2_leaf;
    uint32_t transient;
    inner hidden;
};

// Bytes the reader accounts for in a node: up to the end of its last field.
constexpr size_t node_span = offsetof(node, hidden) + sizeof(inner);

struct bit_field {
    uint16_t offset;
    uint16_t width;
    const char *name;
};

constexpr bit_field node_bits[] = {{0, 3, "b0"}, {3, 13, "b1"}, {17, 15, "b2"}};
constexpr bit_field inner_bits[] = {{0, 1, "f0"}, {1, 7, "f1"}, {12, 20, "f2"}};

uint32_t bits_of(uint32_t unit, const bit_field &f) {
    const uint32_t mask = f.width >= 32 ? 0xFFFFFFFFu : (1u << f.width) - 1;
    return (unit >> f.offset) & mask;
}

// Versions and defaults of the version-gated fields.
constexpr uint32_t v2 = 2, v3 = 3, v4 = 4;
constexpr uint8_t default_v2_u8 = 0x5C;
constexpr uint16_t default_v3_u16 = 0xBEEF;
constexpr uint32_t default_v2_u32 = 0xDEADBEEF;
constexpr uint64_t default_v4_u64 = 0x0123456789ABCDEFull;
constexpr uint32_t default_transient = 0x7777;

// Where `kind` lies in a node's stream: after rgb, the unit of the flags,
// s and wide of `in`.
constexpr uint32_t kind_encoded_offset = 3 + 4 + 2 + 8;

bool present(uint32_t field_version, uint32_t data_version) {
    return field_version == 0 || field_version <= data_version;
}

struct node_grammar {
    grammar g;
    uint32_t node_index = 0;

    node_grammar() {
#define F(type, member) BRSTK_FIELD(type, member)
#define O(type, member) BRSTK_OFFSET(type, member)
        std::vector<entry> in{F(inner, rgb).named("rgb")};
        for (const bit_field &b : inner_bits)
            in.push_back(bitfield(O(inner, flags), b.offset, b.width).named(b.name));
        in.push_back(F(inner, s).named("s"));
        in.push_back(F(inner, wide).named("wide"));
        const uint32_t inner_index = g.record(in);
        const uint32_t leaf_index = g.record({F(leaf, x).named("x"), F(leaf, y).named("y")});
        const uint32_t item_index = g.record({F(item, a).named("a"), F(item, b).named("b")});
        const uint32_t variants = g.variants({
            field(0, 1).named("small"),
            field(0, 4).named("wide"),
            nested(0, sizeof(leaf), leaf_index).named("pair"),
            field(0, 5).named("five"),
            pointer(0, leaf_index, NULLABLE).named("link"),
        });
        const uint32_t cell_index = g.record({
            string_field(O(cell, name), NULLABLE).named("name"),
            pointer(O(cell, to), leaf_index, NULLABLE).named("to"),
            F(cell, w).named("w"),
        });
        const uint32_t box_index = g.record(
            {nested(O(box, cells), sizeof(cell), cell_index).with(ARRAY).count(3).named("cells")});
        const uint32_t array_index = g.record({field(0, 2).with(ARRAY).count(4).named("v")});
        const uint32_t span_index = g.record({
            F(span, n).with(ELEMENT_COUNT).named("n"),
            pointer(O(span, vals), array_index, NULLABLE).named("vals"),
        });
        // The selector takes 0 to 4, the variants there are.
        const uint32_t selector_check = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 4, OP_LE, OP_END});
        node_index = g.next_index();
        std::vector<entry> e{
            nested(O(node, in), sizeof(inner), inner_index).named("in"),
            F(node, kind).with(SELECTOR).program(selector_check).named("kind"),
            union_of(O(node, body), sizeof(body_u), variants).named("body"),
        };
        for (const bit_field &b : node_bits)
            e.push_back(bitfield(O(node, bits), b.offset, b.width).named(b.name));
        const std::vector<entry> rest{
            F(node, raw5).named("raw5"),
            bitfield(O(node, whole), 0, 32).named("whole"),
            F(node, tag).with(ZERO_TERMINATED).named("tag"),
            F(node, n_vals).with(ELEMENT_COUNT).named("n_vals"),
            field(O(node, vals), 2).with(ARRAY).count(4).named("vals"),
            F(node, n_wides).with(ELEMENT_COUNT).named("n_wides"),
            field(O(node, wides), 8).with(ARRAY).count(3).named("wides"),
            F(node, n_items).with(ELEMENT_COUNT).named("n_items"),
            nested(O(node, items), sizeof(item), item_index).with(ARRAY).count(4).named("items"),
            string_field(O(node, label)).named("label"),
            string_field(O(node, note), NULLABLE).named("note"),
            F(node, n_names).with(ELEMENT_COUNT).named("n_names"),
            string_field(O(node, names), NULLABLE | ARRAY).count(3).named("names"),
            pointer(O(node, next), node_index, NULLABLE).named("next"),
            pointer(O(node, other), node_index, NULLABLE).named("other"),
            pointer(O(node, kind_at), node_index, NULLABLE)
                .target(O(node, kind), kind_encoded_offset)
                .named("kind_at"),
            pointer(O(node, leafp), leaf_index, NULLABLE).named("leafp"),
            pointer(O(node, pick), leaf_index, NULLABLE)
                .target(O(leaf, y), 2)  // y follows the 2 bytes of x in the stream
                .named("pick"),
            F(node, n_refs).with(ELEMENT_COUNT).named("n_refs"),
            pointer(O(node, refs), leaf_index, NULLABLE | ARRAY).count(3).named("refs"),
            // Counts the cells of bx; no count of this record may follow it,
            // since it stays announced here after bx has used it.
            F(node, n_cells).with(ELEMENT_COUNT).named("n_cells"),
            nested(O(node, bx), sizeof(box), box_index).named("bx"),
            nested(O(node, sp), sizeof(span), span_index).named("sp"),
            F(node, v2_u8).version(v2, default_v2_u8).named("v2_u8"),
            F(node, v3_u16).version(v3, default_v3_u16).named("v3_u16"),
            F(node, v2_u32).version(v2, default_v2_u32).named("v2_u32"),
            F(node, v4_u64).version(v4, default_v4_u64).named("v4_u64"),
            string_field(O(node, v3_text), NULLABLE).version(v3).named("v3_text"),
            pointer(O(node, v2_leaf), leaf_index, NULLABLE).version(v2).named("v2_leaf"),
            F(node, transient).with(TRANSIENT).default_value(default_transient).named("transient"),
            nested(O(node, hidden), sizeof(inner), inner_index).with(TRANSIENT).named("hidden"),
        };
        e.insert(e.end(), rest.begin(), rest.end());
        g.record(e);
#undef F
#undef O
    }
};

const node_grammar &the_grammar() {
    static const node_grammar g;
    return g;
}

// ---------------------------------------------------------------------------
// Generated graphs
// ---------------------------------------------------------------------------

// The round trips' own sequence of the tests' generator.
class generator : public xorshift {
public:
    explicit generator(uint64_t seed) : xorshift(seed, 0x632BE59BD9B4E019ull) {}
};

// Bytes a string may hold, most of them ones the writer escapes or passes
// through unchanged although they are not ASCII.
const char escaped_bytes[] = {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t', '\x01', '\x1f', 'u'};

struct graph {
    std::vector<node> nodes;                      // nodes[0] is the root
    std::vector<leaf> leaves;                     // targets of leafp and pick (shared by both)
    std::vector<leaf> listed;                     // targets of the refs arrays
    std::vector<leaf> gated;                      // v2_leaf targets, one per node, never shared
    std::vector<std::array<uint16_t, 4>> arrays;  // sp.vals targets, one per node
    std::deque<std::string> texts;                // every string, none shared

    explicit graph(uint64_t seed) {
        generator r(seed);
        const uint32_t count = 3 + r.below(10);
        nodes.resize(count);
        leaves.resize(2 + r.below(5));
        listed.resize(1 + r.below(4));
        gated.resize(count);
        arrays.resize(count);
        for (auto *pool : {&leaves, &listed, &gated})
            for (leaf &l : *pool)
                l = {static_cast<uint16_t>(r.value(16)), static_cast<uint32_t>(r.value(32))};
        for (auto &a : arrays)
            for (uint16_t &v : a) v = static_cast<uint16_t>(r.value(16));

        for (node &x : nodes) {
            std::memset(&x, 0, sizeof x);
            for (uint8_t &b : x.in.rgb) b = r.byte();
            x.in.flags = static_cast<uint32_t>(r.next());
            x.in.s = static_cast<int16_t>(r.value(16));
            x.in.wide = r.value(64);
            x.kind = static_cast<uint8_t>(r.below(5));
            switch (x.kind) {
                case 0: x.body.small = r.byte(); break;
                case 1: x.body.wide = static_cast<uint32_t>(r.value(32)); break;
                case 2:
                    x.body.pair = {static_cast<uint16_t>(r.value(16)),
                                   static_cast<uint32_t>(r.value(32))};
                    break;
                case 3:
                    for (uint8_t &b : x.body.five) b = r.byte();
                    break;
                default: break;  // link, set with the other pointers
            }
            x.bits = static_cast<uint32_t>(r.next());
            for (uint8_t &b : x.raw5) b = r.byte();
            x.whole = static_cast<uint32_t>(r.value(32));
            // Letters, the zero byte, then anything: all six bytes cross.
            const uint32_t letters = r.below(sizeof x.tag);
            for (uint32_t i = 0; i < sizeof x.tag; ++i)
                x.tag[i] = i < letters    ? static_cast<char>('a' + r.below(26))
                           : i == letters ? '\0'
                                          : static_cast<char>(r.byte());
            x.n_vals = static_cast<uint16_t>(r.below(5));
            for (uint16_t &v : x.vals) v = static_cast<uint16_t>(r.value(16));
            x.n_wides = r.below(4);
            for (uint64_t &v : x.wides) v = r.value(64);
            x.n_items = r.below(5);
            for (item &it : x.items) it = {static_cast<uint32_t>(r.value(32)), r.byte()};
            x.label = text(r);
            x.note = r.one_in(3) ? nullptr : text(r);
            x.n_names = static_cast<uint8_t>(r.below(4));
            for (uint8_t i = 0; i < x.n_names; ++i) x.names[i] = r.one_in(4) ? nullptr : text(r);
            x.n_cells = static_cast<uint8_t>(r.below(4));
            for (uint8_t i = 0; i < x.n_cells; ++i) {
                x.bx.cells[i].name = r.one_in(3) ? nullptr : text(r);
                x.bx.cells[i].w = static_cast<uint16_t>(r.value(16));
            }
            x.v2_u8 = r.byte();
            x.v3_u16 = static_cast<uint16_t>(r.value(16));
            x.v2_u32 = static_cast<uint32_t>(r.value(32));
            x.v4_u64 = r.value(64);
            x.v3_text = r.one_in(3) ? nullptr : text(r);
            x.transient = static_cast<uint32_t>(r.next());
            auto *hidden = reinterpret_cast<uint8_t *>(&x.hidden);
            for (size_t i = 0; i < sizeof x.hidden; ++i) hidden[i] = r.byte();
        }
        // Links, now that every pool has its final addresses.
        auto any_node = [&]() { return r.one_in(3) ? nullptr : &nodes[r.below(count)]; };
        for (uint32_t i = 0; i < count; ++i) {
            node &x = nodes[i];
            // Mostly a chain forward, so that most nodes are reached.
            x.next = i + 1 < count && !r.one_in(4) ? &nodes[i + 1] : any_node();
            x.other = r.one_in(4) ? &nodes[0] : any_node();
            x.kind_at = r.one_in(3)   ? nullptr
                        : r.one_in(3) ? &nodes[0].kind
                                      : &nodes[r.below(count)].kind;
            x.leafp =
                r.one_in(3) ? nullptr : &leaves[r.below(static_cast<uint32_t>(leaves.size()))];
            x.pick =
                r.one_in(3) ? nullptr : &leaves[r.below(static_cast<uint32_t>(leaves.size()))].y;
            auto any_leaf = [&]() {
                return r.one_in(3) ? nullptr
                                   : &leaves[r.below(static_cast<uint32_t>(leaves.size()))];
            };
            if (x.kind == 4) x.body.link = any_leaf();
            for (uint8_t k = 0; k < x.n_cells; ++k) x.bx.cells[k].to = any_leaf();
            x.n_refs = static_cast<uint8_t>(r.below(4));
            for (uint8_t k = 0; k < x.n_refs; ++k)
                x.refs[k] =
                    r.one_in(4) ? nullptr : &listed[r.below(static_cast<uint32_t>(listed.size()))];
            x.sp.n = static_cast<uint8_t>(r.below(5));
            x.sp.vals = x.sp.n == 0 ? nullptr : arrays[i].data();
            x.v2_leaf = r.one_in(3) ? nullptr : &gated[i];
        }
    }

    const node &root() const { return nodes[0]; }

private:
    const char *text(generator &r) {
        std::string s;
        const uint32_t length = r.below(13);
        for (uint32_t i = 0; i < length; ++i) {
            switch (r.below(4)) {
                case 0: s += escaped_bytes[r.below(sizeof escaped_bytes)]; break;
                case 1: s += static_cast<char>(0x7F + r.below(0x81)); break;  // 0x7F to 0xFF
                case 2: s += static_cast<char>(1 + r.below(0x1F)); break;     // control bytes
                default: s += static_cast<char>(0x20 + r.below(0x5F)); break;
            }
        }
        texts.push_back(s);
        return texts.back().c_str();
    }
};

constexpr uint64_t first_seed = 1;
constexpr uint64_t seed_count = 48;

// ---------------------------------------------------------------------------
// Comparing the decoded block with the original graph
// ---------------------------------------------------------------------------

class mismatches {
public:
    void add(const std::string &where, const std::string &what) {
        if (list_.size() < 12) list_.push_back(where + ": " + what);
        ++count_;
    }
    template <class A, class B>
    void equal(const std::string &where, const char *field, const A &want, const B &got) {
        if (static_cast<uint64_t>(want) != static_cast<uint64_t>(got))
            add(where, std::string(field) + " is " + std::to_string(static_cast<uint64_t>(got)) +
                           ", want " + std::to_string(static_cast<uint64_t>(want)));
    }
    void bytes(const std::string &where, const char *field, const void *want, const void *got,
               size_t n) {
        if (std::memcmp(want, got, n) != 0) add(where, std::string(field) + " bytes differ");
    }
    ::testing::AssertionResult none() const {
        if (count_ == 0) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        failure << count_ << " mismatches";
        for (const std::string &s : list_) failure << "\n  " << s;
        return failure;
    }

private:
    std::vector<std::string> list_;
    size_t count_ = 0;
};

// Walks the original graph and the decoded block side by side from their
// roots.  Every original target is paired with one decoded target and the
// other way round, so that sharing, cycles and distinctness all carry over.
class block_check {
public:
    block_check(const graph &original, const uint8_t *block, uint32_t size, uint32_t version,
                uint8_t fill)
        : g_(original), begin_(block), end_(block + size), version_(version), fill_(fill) {}

    ::testing::AssertionResult run() {
        const auto *root = reinterpret_cast<const node *>(begin_);
        if (!inside(root, node_span)) {
            m_.add("root", "block too small for the root");
            return m_.none();
        }
        pair(&g_.root(), root);
        queue_.push_back({&g_.root(), root});
        while (!queue_.empty()) {
            const auto [o, d] = queue_.front();
            queue_.pop_front();
            compare(*o, *d, "node " + std::to_string(o - g_.nodes.data()));
        }
        return m_.none();
    }

private:
    bool inside(const void *p, size_t n) const {
        const auto *b = static_cast<const uint8_t *>(p);
        return b >= begin_ && b <= end_ && n <= static_cast<size_t>(end_ - b);
    }
    static bool aligned(const void *p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

    // Pairs an original target with its decoded copy; true when the pair is
    // new.  An original met again must map to the same copy, and a copy
    // must not stand for two originals.
    bool pair(const void *o, const void *d, const std::string &where = "root") {
        const auto f = forward_.find(o);
        if (f != forward_.end()) {
            if (f->second != d) m_.add(where, "a shared target read back as two copies");
            return false;
        }
        if (!backward_.insert(d).second) {
            m_.add(where, "two targets read back as one");
            return false;
        }
        forward_.emplace(o, d);
        return true;
    }

    void fill_kept(const std::string &where, const char *what, const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i)
            if (b[i] != fill_) return m_.add(where, std::string(what) + " was written");
    }

    void inner_fields(const inner &o, const inner &d, const std::string &where) {
        m_.bytes(where, "in.rgb", o.rgb, d.rgb, sizeof o.rgb);
        for (const bit_field &b : inner_bits)
            m_.equal(where, b.name, bits_of(o.flags, b), bits_of(d.flags, b));
        m_.equal(where, "in.s", static_cast<uint16_t>(o.s), static_cast<uint16_t>(d.s));
        m_.equal(where, "in.wide", o.wide, d.wide);
    }

    void text(const char *o, const char *d, const std::string &where, const char *field) {
        if (o == nullptr || d == nullptr) {
            if (o != d) m_.add(where, std::string(field) + (o ? " is null" : " is not null"));
            return;
        }
        if (!inside(d, 1) ||
            std::memchr(d, 0, static_cast<size_t>(end_ - reinterpret_cast<const uint8_t *>(d))) ==
                nullptr)
            return m_.add(where, std::string(field) + " does not end inside the block");
        if (std::strcmp(o, d) != 0) m_.add(where, std::string(field) + " reads back different");
        pair(o, d, where + " " + field);
    }

    void leaf_target(const leaf *o, const leaf *d, const std::string &where, const char *field) {
        if (o == nullptr || d == nullptr) {
            if (o != d) m_.add(where, std::string(field) + (o ? " is null" : " is not null"));
            return;
        }
        if (!inside(d, sizeof(leaf)) || !aligned(d, alignof(leaf)))
            return m_.add(where, std::string(field) + " points outside the block");
        const std::string at = where + " " + field;
        if (!pair(o, d, at)) return;
        m_.equal(at, "x", o->x, d->x);
        m_.equal(at, "y", o->y, d->y);
    }

    // The leaf a `pick` pointer lies in.
    static const leaf *picked(const uint32_t *p) {
        if (p == nullptr) return nullptr;
        return reinterpret_cast<const leaf *>(reinterpret_cast<const uint8_t *>(p) -
                                              offsetof(leaf, y));
    }

    // The node a `kind_at` pointer lies in.
    static const node *node_of(const uint8_t *kind) {
        if (kind == nullptr) return nullptr;
        return reinterpret_cast<const node *>(kind - offsetof(node, kind));
    }

    void node_target(const node *o, const node *d, const std::string &where, const char *field) {
        if (o == nullptr || d == nullptr) {
            if (o != d) m_.add(where, std::string(field) + (o ? " is null" : " is not null"));
            return;
        }
        if (!inside(d, node_span) || !aligned(d, alignof(node)))
            return m_.add(where, std::string(field) + " points outside the block or unaligned");
        if (pair(o, d, where + " " + field)) queue_.push_back({o, d});
    }

    void compare(const node &o, const node &d, const std::string &where) {
        inner_fields(o.in, d.in, where);
        m_.equal(where, "kind", o.kind, d.kind);
        fill_kept(where, "the gap after kind", &d.kind + 1,
                  offsetof(node, body) - offsetof(node, kind) - 1);
        size_t variant = sizeof(body_u);
        switch (o.kind) {
            case 0:
                m_.equal(where, "body.small", o.body.small, d.body.small);
                variant = 1;
                break;
            case 1:
                m_.equal(where, "body.wide", o.body.wide, d.body.wide);
                variant = 4;
                break;
            case 2:
                m_.equal(where, "body.pair.x", o.body.pair.x, d.body.pair.x);
                m_.equal(where, "body.pair.y", o.body.pair.y, d.body.pair.y);
                variant = sizeof(leaf);
                break;
            case 3:
                m_.bytes(where, "body.five", o.body.five, d.body.five, sizeof o.body.five);
                variant = sizeof o.body.five;
                break;
            default:
                leaf_target(o.body.link, d.body.link, where, "body.link");
                variant = sizeof o.body.link;
                break;
        }
        fill_kept(where, "the union after its variant",
                  reinterpret_cast<const uint8_t *>(&d.body) + variant, sizeof(body_u) - variant);
        for (const bit_field &b : node_bits)
            m_.equal(where, b.name, bits_of(o.bits, b), bits_of(d.bits, b));
        m_.bytes(where, "raw5", o.raw5, d.raw5, sizeof o.raw5);
        m_.equal(where, "whole", o.whole, d.whole);
        m_.bytes(where, "tag", o.tag, d.tag, sizeof o.tag);

        m_.equal(where, "n_vals", o.n_vals, d.n_vals);
        for (size_t i = 0; i < o.n_vals && i < 4; ++i)
            m_.equal(where, "vals", o.vals[i], d.vals[i]);
        m_.equal(where, "n_wides", o.n_wides, d.n_wides);
        for (size_t i = 0; i < o.n_wides && i < 3; ++i)
            m_.equal(where, "wides", o.wides[i], d.wides[i]);
        m_.equal(where, "n_items", o.n_items, d.n_items);
        for (size_t i = 0; i < o.n_items && i < 4; ++i) {
            m_.equal(where, "items.a", o.items[i].a, d.items[i].a);
            m_.equal(where, "items.b", o.items[i].b, d.items[i].b);
            fill_kept(where, "the padding of an item", &d.items[i].b + 1,
                      sizeof(item) - offsetof(item, b) - 1);
        }

        text(o.label, d.label, where, "label");
        text(o.note, d.note, where, "note");
        m_.equal(where, "n_names", o.n_names, d.n_names);
        for (size_t i = 0; i < o.n_names && i < 3; ++i)
            text(o.names[i], d.names[i], where, "names");

        node_target(o.next, d.next, where, "next");
        node_target(o.other, d.other, where, "other");
        node_target(node_of(o.kind_at), node_of(d.kind_at), where, "kind_at");
        leaf_target(o.leafp, d.leafp, where, "leafp");
        if (d.pick != nullptr && !aligned(d.pick, alignof(uint32_t)))
            m_.add(where, "pick is unaligned");
        else
            leaf_target(picked(o.pick), picked(d.pick), where, "pick");
        m_.equal(where, "n_refs", o.n_refs, d.n_refs);
        for (size_t i = 0; i < o.n_refs && i < 3; ++i)
            leaf_target(o.refs[i], d.refs[i], where, "refs");

        m_.equal(where, "n_cells", o.n_cells, d.n_cells);
        for (size_t i = 0; i < o.n_cells && i < 3; ++i) {
            const cell &oc = o.bx.cells[i];
            const cell &dc = d.bx.cells[i];
            text(oc.name, dc.name, where, "cells.name");
            leaf_target(oc.to, dc.to, where, "cells.to");
            m_.equal(where, "cells.w", oc.w, dc.w);
        }

        m_.equal(where, "sp.n", o.sp.n, d.sp.n);
        if (o.sp.vals == nullptr || d.sp.vals == nullptr) {
            if (o.sp.vals != d.sp.vals) m_.add(where, "sp.vals differs in being null");
        } else if (!inside(d.sp.vals, 2u * o.sp.n) || !aligned(d.sp.vals, 8)) {
            m_.add(where, "sp.vals points outside the block or unaligned");
        } else if (pair(o.sp.vals, d.sp.vals, where + " sp.vals")) {
            for (size_t i = 0; i < o.sp.n; ++i)
                m_.equal(where, "sp.vals", o.sp.vals[i], d.sp.vals[i]);
        }

        m_.equal(where, "v2_u8", present(v2, version_) ? o.v2_u8 : default_v2_u8, d.v2_u8);
        m_.equal(where, "v3_u16", present(v3, version_) ? o.v3_u16 : default_v3_u16, d.v3_u16);
        m_.equal(where, "v2_u32", present(v2, version_) ? o.v2_u32 : default_v2_u32, d.v2_u32);
        m_.equal(where, "v4_u64", present(v4, version_) ? o.v4_u64 : default_v4_u64, d.v4_u64);
        // Pointers and strings are written whatever their version, and read
        // back as they were written.
        text(o.v3_text, d.v3_text, where, "v3_text");
        leaf_target(o.v2_leaf, d.v2_leaf, where, "v2_leaf");
        m_.equal(where, "transient", default_transient, d.transient);
        const inner zero{};
        m_.bytes(where, "hidden", &zero, &d.hidden, sizeof zero);
    }

    const graph &g_;
    const uint8_t *begin_;
    const uint8_t *end_;
    uint32_t version_;
    uint8_t fill_;
    mismatches m_;
    std::unordered_map<const void *, const void *> forward_;
    std::unordered_set<const void *> backward_;
    std::deque<std::pair<const node *, const node *>> queue_;
};

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

struct json_text {
    size_result measured{};
    size_result written{};
    std::string text;
};

json_text write_json(const node &root, uint32_t version, uint32_t pretty) {
    const grammar &g = the_grammar().g;
    const uint32_t index = the_grammar().node_index;
    json_text doc;
    doc.measured = brstk_encode_json(index, g.count(), g.data(), sizeof root, &root, 0, nullptr,
                                     version, pretty);
    if (doc.measured.error != SUCCESS) return doc;
    std::vector<char> buffer(doc.measured.size, '\x7e');
    doc.written = brstk_encode_json(index, g.count(), g.data(), sizeof root, &root,
                                    doc.measured.size, buffer.data(), version, pretty);
    doc.text = buffer.data();
    return doc;
}

struct binary {
    size_result measured{};
    size_result written{};
    std::vector<uint8_t> stream;
};

binary encode_binary(byte_order order, const void *root, uint32_t input_size, uint32_t version) {
    const grammar &g = the_grammar().g;
    const uint32_t index = the_grammar().node_index;
    binary b;
    b.measured = encode(order, g, index, input_size, root, 0, nullptr, version);
    if (b.measured.error != SUCCESS) return b;
    b.stream.assign(b.measured.size, 0);
    b.written =
        encode(order, g, index, input_size, root, b.measured.size, b.stream.data(), version);
    return b;
}

// ---------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------

struct roundtrip_case {
    const char *name;
    uint32_t data_version;
    uint32_t pretty;
};

void PrintTo(const roundtrip_case &c, std::ostream *os) { *os << c.name; }

class JsonRoundTrip : public ::testing::TestWithParam<roundtrip_case> {};

constexpr uint8_t fill = 0xA5;

TEST_P(JsonRoundTrip, ReadsBackEveryFieldAndEncodesToTheSameBytes) {
    const roundtrip_case &c = GetParam();
    const grammar &g = the_grammar().g;
    const uint32_t index = the_grammar().node_index;
    for (uint64_t seed = first_seed; seed < first_seed + seed_count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const graph original(seed);

        const json_text doc = write_json(original.root(), c.data_version, c.pretty);
        ASSERT_EQ(doc.measured.error, SUCCESS) << brstk_get_error(doc.measured.error);
        ASSERT_EQ(doc.written.error, SUCCESS) << brstk_get_error(doc.written.error);
        ASSERT_EQ(doc.written.size, doc.text.size() + 1);
        ASSERT_EQ(doc.measured.size, doc.written.size + 1);
        ASSERT_EQ(doc.text.find('\n') == std::string::npos, c.pretty == 0);

        const auto text_size = static_cast<uint32_t>(doc.text.size());
        const size_result measured = brstk_decode_json(index, g.count(), g.data(), text_size,
                                                       doc.text.data(), 0, nullptr, c.data_version);
        ASSERT_EQ(measured.error, SUCCESS) << brstk_get_error(measured.error) << "\n" << doc.text;
        aligned_buffer block(measured.size, fill);
        const size_result decoded =
            brstk_decode_json(index, g.count(), g.data(), text_size, doc.text.data(), measured.size,
                              block.data(), c.data_version);
        ASSERT_EQ(decoded.error, SUCCESS) << brstk_get_error(decoded.error) << "\n" << doc.text;
        ASSERT_EQ(decoded.size, measured.size);

        EXPECT_TRUE(block_check(original, block.data(), decoded.size, c.data_version, fill).run())
            << doc.text;

        for (const byte_order order : both_orders) {
            SCOPED_TRACE(to_string(order));
            const binary want =
                encode_binary(order, &original.root(), sizeof(node), c.data_version);
            ASSERT_EQ(want.written.error, SUCCESS) << brstk_get_error(want.measured.error) << " "
                                                   << brstk_get_error(want.written.error);
            const binary got = encode_binary(order, block.data(), decoded.size, c.data_version);
            ASSERT_EQ(got.measured.error, SUCCESS) << brstk_get_error(got.measured.error);
            ASSERT_EQ(got.written.error, SUCCESS) << brstk_get_error(got.written.error);
            EXPECT_EQ(got.written.size, got.measured.size);
            EXPECT_EQ(got.stream, want.stream) << doc.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, JsonRoundTrip,
                         ::testing::Values(roundtrip_case{"version0_compact", 0, 0},
                                           roundtrip_case{"version0_indented", 0, 1},
                                           roundtrip_case{"version2_compact", 2, 0},
                                           roundtrip_case{"version2_indented", 2, 1},
                                           roundtrip_case{"version3_compact", 3, 0},
                                           roundtrip_case{"version3_indented", 3, 1},
                                           roundtrip_case{"version4_compact", 4, 0},
                                           roundtrip_case{"version9_indented", 9, 1}),
                         [](const ::testing::TestParamInfo<roundtrip_case> &info) {
                             return std::string(info.param.name);
                         });

// The property above only means something if the graphs reach every
// construct: this counts what the roots reach across all seeds.
TEST(JsonRoundTripGraphs, ReachEveryConstructTheReaderReads) {
    std::unordered_map<std::string, uint32_t> seen;
    auto count = [&](const char *what, bool yes) { seen[what] += yes ? 1 : 0; };
    for (uint64_t seed = first_seed; seed < first_seed + seed_count; ++seed) {
        const graph x(seed);
        std::unordered_map<const void *, uint32_t> pointers_to;
        std::unordered_set<const leaf *> by_pick, by_leafp;
        std::unordered_set<const node *> reached{&x.root()};
        std::deque<const node *> queue{&x.root()};
        auto text = [&](const char *s, const char *null_name, const char *set_name) {
            if (null_name != nullptr) count(null_name, s == nullptr);
            count(set_name, s != nullptr);
            if (s == nullptr) return;
            count("empty string", *s == 0);
            for (const char *p = s; *p; ++p) {
                const auto b = static_cast<unsigned char>(*p);
                count("string byte \"", b == '"');
                count("string byte \\", b == '\\');
                count("string control byte", b < 0x20);
                count("string byte >= 0x80", b >= 0x80);
            }
        };
        auto shared = [&](const char *what, const void *target) {
            count(what, target != nullptr && ++pointers_to[target] == 2);
        };
        while (!queue.empty()) {
            const node &n = *queue.front();
            queue.pop_front();
            for (uint8_t k = 0; k < 5; ++k)
                count(("union variant " + std::to_string(k)).c_str(), n.kind == k);
            count("empty array of records", n.n_items == 0);
            count("full array of records", n.n_items == 4);
            count("full array of scalars", n.n_vals == 4);
            count("counted array target", n.sp.vals != nullptr);
            text(n.label, nullptr, "label");  // never null: the entry is not NULLABLE
            text(n.note, "null note", "note");
            text(n.v3_text, "null v3_text", "v3_text");
            for (uint32_t i = 0; i < n.n_names; ++i) text(n.names[i], "null name", "name");
            const node *kind_of =
                n.kind_at == nullptr
                    ? nullptr
                    : reinterpret_cast<const node *>(n.kind_at - offsetof(node, kind));
            count("kind_at into the root", kind_of == &x.root());
            count("kind_at into another node", kind_of != nullptr && kind_of != &x.root());
            for (const node *t : std::array<const node *, 3>{n.next, n.other, kind_of}) {
                count("null node pointer", t == nullptr);
                count("pointer to the root", t == &x.root());
                count("pointer to its own node", t == &n);
                shared("node shared by two pointers", t);
                if (t != nullptr && reached.insert(t).second) queue.push_back(t);
            }
            const auto *picked =
                n.pick == nullptr
                    ? nullptr
                    : reinterpret_cast<const leaf *>(reinterpret_cast<const uint8_t *>(n.pick) -
                                                     offsetof(leaf, y));
            count("null pick", picked == nullptr);
            count("null leafp", n.leafp == nullptr);
            count("null v2_leaf", n.v2_leaf == nullptr);
            count("v2_leaf", n.v2_leaf != nullptr);
            shared("leaf shared by two pointers", picked);
            shared("leaf shared by two pointers", n.leafp);
            if (picked != nullptr) by_pick.insert(picked);
            if (n.leafp != nullptr) by_leafp.insert(n.leafp);
            count("full box of cells", n.n_cells == 3);
            for (uint32_t i = 0; i < n.n_cells; ++i) {
                text(n.bx.cells[i].name, "null cell name", "cell name");
                shared("leaf shared by two pointers", n.bx.cells[i].to);
            }
            if (n.kind == 4) shared("leaf shared by two pointers", n.body.link);
            for (uint32_t i = 0; i < n.n_refs; ++i) {
                count("null ref", n.refs[i] == nullptr);
                shared("listed leaf shared by two refs", n.refs[i]);
            }
        }
        bool both = false;
        for (const leaf *l : by_pick) both = both || by_leafp.count(l) != 0;
        count("leaf reached by pick and by leafp", both);
    }
    for (const auto &[what, n] : seen) EXPECT_GT(n, 0u) << what;
}

}  // namespace
