// SPDX-License-Identifier: MIT
// The pending list is searched in two ways: plain_lists scans it as the
// rules read (a scan from the head for each duplicate, every pair of
// extents for interior pointers) and indexed_lists, which the library
// uses, hashes pointer values and nests sorted extents; with it, lookups
// into wide records go through per-conversion shapes instead of scans of
// their entries (every record is shaped for half the graphs).  Both must
// give the same answers.  These tests build seeded pseudo-random native pointer
// graphs and convert each with both:
//
//   - encoding in both byte orders and as dry runs: same code, same size,
//     and the same bytes;
//   - decoding the encoded streams, and damaged copies of them (flipped
//     bytes, references rewritten to point anywhere, also into the middle
//     of targets), each search in turn into the same buffer: same code,
//     same size and the same native block, pointers included;
//   - re-encoding each decoded block within its bounds.
//
// Failed conversions are compared byte for byte too, except where the
// searches may legitimately stop at different pairs (comparable_on_failure).
//
// The graphs use shared targets, cycles through the root and elsewhere,
// null pointers with and without NULLABLE, pointers into the inside of
// other targets (a field of another record, a nested record, a pointer
// slot, a string slot), ANY_TARGET, one address seen as two record types or
// as a string, and pointer fields with their own target offsets.  A third,
// counting copy of the plain searches tallies which of these situations
// the library actually met, and the test requires each of them to occur,
// so that the generator cannot drift into graphs that test nothing.
//
// The check that lets indexed_lists skip nesting altogether (no two
// extents meet) is also compared on its own against the pairwise
// comparison, on named cases and on random interleavings of sorted runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/codecs.hpp"
#include "convert/pending.hpp"
#include "convert/walker.hpp"
// The passes after the root, compiled here for counting_lists.
#include "convert/resolve.inl"
#include "support/grammar_builder.hpp"
#include "support/walk_driver.hpp"

namespace {

using brstk::mode_decode;
using brstk::mode_encode;
using brstk::plain_lists;
using brstk_test::aligned_buffer;
using brstk_test::codec;
using brstk_test::every_record_shaped;
using brstk_test::library;
using brstk_test::plain_model;
using brstk_test::codec_name;
using brstk_test::is_dry;
using brstk_test::prng;
using brstk_test::request;
using brstk_test::run;

// ---------------------------------------------------------------------------
// The native records
// ---------------------------------------------------------------------------

struct node;

struct pair_rec {
    uint32_t x;
    uint32_t y;
};

struct cell {  // one u32, the target type of pointers to &n->b, &p->y, ...
    uint32_t v;
};

struct link_rec {  // one node pointer, the target type of pointers to &n->next
    node *to;
};

struct text_rec {  // one string, the target type of pointers to &n->name
    const char *s;
};

struct node {
    uint32_t a;
    uint32_t b;
    node *next;
    node *other;
    const char *name;
    pair_rec inl;     // nested record
    pair_rec *pp;     // a pair, a node seen as a pair, or &n->inl
    pair_rec *py;     // the y of a pair (target offset 4)
    uint32_t *pc;     // a cell: &n->b, &p->y, ...
    node **pl;        // a link: &n->next or &n->other
    const char **ps;  // a text: &n->name
    node *nb;         // the b of a node (target offset offsetof(node, b))
};

// Every u32 of the graphs is below 2^24, so a string that starts at one
// ends inside it.
constexpr uint32_t value_limit = 1u << 24;

// ---------------------------------------------------------------------------
// The plain searches again, counting what they meet
// ---------------------------------------------------------------------------

struct tally {
    uint64_t shared = 0;           // a pointer shares an earlier pointer's target
    uint64_t shared_root = 0;      // ... the root's (a cycle through the root)
    uint64_t shared_offsets = 0;   // ... met with another target offset
    uint64_t shared_types = 0;     // ... met as another target type, same offset
    uint64_t any_target = 0;       // ... and that pointer has ANY_TARGET
    uint64_t shared_string = 0;    // a string and a record at one address
    uint64_t redirected = 0;       // interior pointers redirected into a container
    uint64_t multi_container = 0;  // ... by more than one container
    uint64_t empty_inner = 0;      // ... that were duplicates themselves
    uint64_t string_inner = 0;     // ... that were strings
    uint64_t at_scalar = 0;        // ... onto a scalar field
    uint64_t at_pointer = 0;       // ... onto a POINTER field
    uint64_t at_string = 0;        // ... onto a STRING field
    uint64_t at_nested = 0;        // ... onto a nested record
    uint64_t root_interior = 0;    // pointers into the root (copied, never redirected)

    void add(const tally &o) {
        shared += o.shared;
        shared_root += o.shared_root;
        shared_offsets += o.shared_offsets;
        shared_types += o.shared_types;
        any_target += o.any_target;
        shared_string += o.shared_string;
        redirected += o.redirected;
        multi_container += o.multi_container;
        empty_inner += o.empty_inner;
        string_inner += o.string_inner;
        at_scalar += o.at_scalar;
        at_pointer += o.at_pointer;
        at_string += o.at_string;
        at_nested += o.at_nested;
        root_interior += o.root_interior;
    }
};

// What the counting searches report to; set only around a counted run.
struct probe_state {
    tally *t = nullptr;
    bool encoding = true;
    const grammar_entry *grammar = nullptr;
    uint32_t count = 0;
    uintptr_t root_span = 0;                 // native bytes of the root record
    std::vector<uint32_t> *slots = nullptr;  // slot positions of the pointers
    std::vector<uint32_t> *refs = nullptr;   // references written (encoding)
};
probe_state probe;

class probe_scope {
public:
    probe_scope(tally &t, bool encoding, const brstk_test::grammar &g,
                std::vector<uint32_t> *slots = nullptr, std::vector<uint32_t> *refs = nullptr) {
        probe.t = &t;
        probe.encoding = encoding;
        probe.grammar = g.data();
        probe.count = g.count();
        probe.root_span = sizeof(node);
        probe.slots = slots;
        probe.refs = refs;
    }
    ~probe_scope() { probe = probe_state{}; }
    probe_scope(const probe_scope &) = delete;
    probe_scope &operator=(const probe_scope &) = delete;
};

// The entry of `container`'s record that `inner` designates, by the
// library's rule; null when there is none.
template <bool Encoding>
const grammar_entry *designated_entry(const pending_pointer &container,
                                      const pending_pointer &inner) {
    const uintptr_t start = container.pointer_value -
                            (Encoding ? container.target_offset : container.encoded_target_offset);
    const uintptr_t d = inner.pointer_value - start;
    uint64_t encoded = 0;
    for (uint32_t i = container.target_index; i >= 1 && i <= probe.count; ++i) {
        const grammar_entry &e = probe.grammar[i - 1];
        if (Encoding ? e.offset == d : encoded == d) return &e;
        if ((e.flags & LAST) != 0) return nullptr;
        encoded += (e.flags & (POINTER | STRING)) != 0 ? 4 : e.size;
    }
    return nullptr;
}

struct counting_lists {
    class duplicates {
    public:
        explicit duplicates(pending_pointer *head) noexcept : plain_(head) {}
        bool ready() const noexcept { return plain_.ready(); }
        error_code first_with_value(const pending_pointer *r, bool encoding,
                                    const pending_pointer *&d,
                                    const pending_pointer *&peer) noexcept {
            const error_code e = plain_.first_with_value(r, encoding, d, peer);
            if (e == SUCCESS && d != nullptr && probe.t != nullptr) {
                tally &t = *probe.t;
                ++t.shared;
                if (d->field_index == 0) ++t.shared_root;
                const bool same_offset = probe.encoding
                                             ? d->target_offset == r->target_offset
                                             : d->encoded_target_offset == r->encoded_target_offset;
                if (!same_offset) ++t.shared_offsets;
                if (same_offset && d->target_index != r->target_index) {
                    ++t.shared_types;
                    if (r->field_index >= 1 && r->field_index <= probe.count &&
                        (probe.grammar[r->field_index - 1].flags & ANY_TARGET) != 0)
                        ++t.any_target;
                }
                if ((d->target_index == 0) != (r->target_index == 0)) ++t.shared_string;
            }
            return e;
        }

    private:
        plain_lists::duplicates plain_;
    };

    template <bool Encoding, class Redirect>
    static error_code interior(pending_pointer *head, Redirect &&redirect) {
        if (probe.t == nullptr) return plain_lists::interior<Encoding>(head, redirect);
        tally &t = *probe.t;
        for (pending_pointer *r = head; r != nullptr; r = r->next) {
            if (r->field_index == 0) continue;
            if (probe.slots != nullptr) probe.slots->push_back(r->slot_position);
            if (Encoding && probe.refs != nullptr)
                probe.refs->push_back(static_cast<uint32_t>(r->resolved_value));
            if (Encoding && r->pointer_value > head->pointer_value &&
                r->pointer_value - head->pointer_value < probe.root_span)
                ++t.root_interior;
        }
        std::unordered_map<const pending_pointer *, int> hits;
        auto counted = [&](pending_pointer &container, pending_pointer &inner) -> error_code {
            const error_code e = redirect(container, inner);
            if (e != SUCCESS) return e;
            ++t.redirected;
            if (++hits[&inner] == 2) ++t.multi_container;
            if (inner.extent == 0) ++t.empty_inner;
            if (inner.target_index == 0) ++t.string_inner;
            if (const grammar_entry *f = designated_entry<Encoding>(container, inner)) {
                if ((f->flags & POINTER) != 0) {
                    ++t.at_pointer;
                } else if ((f->flags & STRING) != 0) {
                    ++t.at_string;
                } else if (f->sub_index != 0) {
                    ++t.at_nested;
                } else {
                    ++t.at_scalar;
                }
            }
            return e;
        };
        return plain_lists::interior<Encoding>(head, counted);
    }
};

// The counting searches with the plain model's layout questions.
using counting_model = brstk_test::plain_model_of<counting_lists>;

// ---------------------------------------------------------------------------
// Grammars
// ---------------------------------------------------------------------------

struct grammar_set {
    brstk_test::grammar g;
    uint32_t pair_index = 0;
    uint32_t cell_index = 0;
    uint32_t link_index = 0;
    uint32_t text_index = 0;
    uint32_t node_index = 0;
};

struct grammar_choice {
    bool wild = false;    // also the choices that usually fail
    bool simple = false;  // every field, NULLABLE, natural offsets, no ANY_TARGET
};

#define NODE_OFFSET(member) static_cast<uint32_t>(offsetof(node, member))

// The records pair {x, y}, cell {v}, link {to}, text {s} and node, with a
// random choice of node fields, flags and encoded target offsets.
void make_grammar(grammar_set &gs, prng &r, grammar_choice c) {
    brstk_test::grammar &g = gs.g;
    // Null pointers without NULLABLE fail; wild grammars leave it out more often.
    auto nullable = [&](uint32_t p) {
        return c.simple || r.percent(c.wild ? p : (p + 100) / 2) ? uint32_t{NULLABLE} : 0u;
    };
    auto any_target = [&]() { return !c.simple && r.percent(25) ? uint32_t{ANY_TARGET} : 0u; };
    auto include = [&](uint32_t p) { return c.simple || r.percent(p); };

    gs.pair_index = g.record({BRSTK_FIELD(pair_rec, x), BRSTK_FIELD(pair_rec, y)});
    gs.cell_index = g.record({BRSTK_FIELD(cell, v)});
    // link comes before text and node: node's index is known ahead.
    gs.node_index = g.next_index() + 2;
    gs.link_index = g.record({brstk_test::pointer(0, gs.node_index, nullable(95) | any_target())});
    gs.text_index = g.record({brstk_test::string_field(0, nullable(95))});
    EXPECT_EQ(g.next_index(), gs.node_index);

    // A record pointer's encoded target offset: usually the natural one.
    auto encoded_offset = [&](uint32_t natural) -> uint32_t {
        if (c.simple || !c.wild || r.percent(75)) return natural;
        static constexpr uint32_t others[] = {0, 1, 2, 4, 8};
        return others[r.below(5)];
    };
    auto ptr = [&](uint32_t offset, uint32_t target, uint32_t native_to, uint32_t natural_eto) {
        brstk_test::entry e = brstk_test::pointer(offset, target, nullable(90) | any_target());
        e.target(native_to, encoded_offset(natural_eto));
        g.add(e);
    };

    g.add(brstk_test::field(NODE_OFFSET(a), 4));
    const bool with_b = include(95);
    if (with_b) g.add(brstk_test::field(NODE_OFFSET(b), 4));
    if (include(90)) ptr(NODE_OFFSET(next), gs.node_index, 0, 0);
    if (include(85)) ptr(NODE_OFFSET(other), gs.node_index, 0, 0);
    if (include(85))
        g.add(brstk_test::string_field(NODE_OFFSET(name), nullable(90) | any_target()));
    if (include(90)) g.add(brstk_test::nested(NODE_OFFSET(inl), sizeof(pair_rec), gs.pair_index));
    if (include(80)) ptr(NODE_OFFSET(pp), gs.pair_index, 0, 0);
    if (include(80)) ptr(NODE_OFFSET(py), gs.pair_index, 4, 4);
    if (include(80)) ptr(NODE_OFFSET(pc), gs.cell_index, 0, 0);
    if (include(80)) ptr(NODE_OFFSET(pl), gs.link_index, 0, 0);
    if (include(80)) ptr(NODE_OFFSET(ps), gs.text_index, 0, 0);
    if (include(80)) ptr(NODE_OFFSET(nb), gs.node_index, NODE_OFFSET(b), with_b ? 4 : 0);
    g.at(g.count()).flags |= LAST;
}

// ---------------------------------------------------------------------------
// Native graphs
// ---------------------------------------------------------------------------

struct graph {
    std::vector<uint64_t> arena;  // every record and string; zero after them
    std::vector<node *> nodes;    // nodes[0] is the root
    std::vector<pair_rec *> pairs;
    std::vector<char *> strings;
    std::vector<uint32_t> string_lengths;  // without the zero byte

    node *root() const { return nodes[0]; }
};

// Lays out `n_nodes` nodes, `n_pairs` pairs and strings of the given
// lengths in one zeroed arena, in random order with random gaps.
void lay_out(graph &gr, prng &r, uint32_t n_nodes, uint32_t n_pairs,
             const std::vector<uint32_t> &lengths, bool shuffle) {
    struct item {
        int kind;
        uint32_t index;
        size_t size;
        size_t at;
    };
    std::vector<item> items;
    for (uint32_t i = 0; i < n_nodes; ++i) items.push_back({0, i, sizeof(node), 0});
    for (uint32_t i = 0; i < n_pairs; ++i) items.push_back({1, i, sizeof(pair_rec), 0});
    for (uint32_t i = 0; i < lengths.size(); ++i) items.push_back({2, i, lengths[i] + 1u, 0});
    if (shuffle) {
        for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[r.below(i)]);
    }
    size_t pos = 0;
    for (item &it : items) {
        pos = (pos + 7) / 8 * 8;
        if (shuffle && r.percent(20)) pos += 8;
        it.at = pos;
        pos += it.size;
    }
    gr.arena.assign(pos / 8 + 8, 0);
    auto *base = reinterpret_cast<uint8_t *>(gr.arena.data());
    gr.nodes.assign(n_nodes, nullptr);
    gr.pairs.assign(n_pairs, nullptr);
    gr.strings.assign(lengths.size(), nullptr);
    gr.string_lengths = lengths;
    for (const item &it : items) {
        uint8_t *p = base + it.at;
        if (it.kind == 0) {
            gr.nodes[it.index] = new (p) node{};
        } else if (it.kind == 1) {
            gr.pairs[it.index] = new (p) pair_rec{};
        } else {
            char *s = reinterpret_cast<char *>(p);
            for (uint32_t k = 0; k < lengths[it.index]; ++k)
                s[k] = static_cast<char>('a' + r.below(26));
            s[lengths[it.index]] = '\0';
            gr.strings[it.index] = s;
        }
    }
}

// Pointer choices.  Clean choices succeed whenever the target they lie in is
// converted as its own type; wild ones may fail (partial overlaps, places
// that match no field, type conflicts), and both kinds must fail alike.
struct chooser {
    graph &gr;
    prng &r;
    bool wild;
    uint32_t density;  // percent of pointers that are not null

    bool none() { return !r.percent(density); }
    node *any_node() {
        if (r.percent(20)) return gr.nodes[0];
        return gr.nodes[r.below(static_cast<uint32_t>(gr.nodes.size()))];
    }
    pair_rec *any_pair() {
        return gr.pairs.empty() ? nullptr
                                : gr.pairs[r.below(static_cast<uint32_t>(gr.pairs.size()))];
    }

    node *node_ptr(node *self) {
        if (none()) return nullptr;
        if (r.percent(15)) return self;
        return any_node();
    }
    const char *name() {
        if (none()) return nullptr;
        switch (r.below(wild ? 10 : 6)) {
            case 0:
            case 1:
            case 2:
                if (!gr.strings.empty())
                    return gr.strings[r.below(static_cast<uint32_t>(gr.strings.size()))];
                [[fallthrough]];
            case 3:
            case 4: return reinterpret_cast<const char *>(&any_node()->b);
            case 5: {
                pair_rec *p = any_pair();
                return p ? reinterpret_cast<const char *>(&p->y) : nullptr;
            }
            case 6: return reinterpret_cast<const char *>(&any_node()->a);
            case 7: {
                pair_rec *p = any_pair();
                return p ? reinterpret_cast<const char *>(&p->x) : nullptr;
            }
            case 8: return reinterpret_cast<const char *>(&any_node()->inl.y);
            default: {
                if (gr.strings.empty()) return nullptr;
                const uint32_t i = r.below(static_cast<uint32_t>(gr.strings.size()));
                return gr.strings[i] + r.below(gr.string_lengths[i] + 1);
            }
        }
    }
    pair_rec *pp() {
        if (none()) return nullptr;
        const uint32_t pick = r.below(wild ? 4 : 3);
        if (pick == 0) return any_pair();
        if (pick == 1) return &any_node()->inl;
        if (pick == 2) return any_pair();
        return reinterpret_cast<pair_rec *>(any_node());  // a node seen as a pair
    }
    pair_rec *py() {
        if (none()) return nullptr;
        const uint32_t pick = r.below(wild ? 4 : 2);
        if (pick < 2) {
            pair_rec *p = any_pair();
            return p ? reinterpret_cast<pair_rec *>(&p->y) : nullptr;
        }
        if (pick == 2) return reinterpret_cast<pair_rec *>(&any_node()->b);
        return reinterpret_cast<pair_rec *>(&any_node()->inl.y);
    }
    uint32_t *pc() {
        if (none()) return nullptr;
        const uint32_t pick = r.below(wild ? 7 : 4);
        switch (pick) {
            case 0:
            case 1: return &any_node()->b;
            case 2: {
                pair_rec *p = any_pair();
                return p ? &p->y : nullptr;
            }
            case 3: return &any_node()->inl.x;
            case 4: return &any_node()->a;
            case 5: {
                pair_rec *p = any_pair();
                return p ? &p->x : nullptr;
            }
            default: return &any_node()->inl.y;
        }
    }
    node **pl() {
        if (none()) return nullptr;
        node *n = any_node();
        return r.percent(50) ? &n->next : &n->other;
    }
    const char **ps() {
        if (none()) return nullptr;
        return &any_node()->name;
    }
    node *nb() {
        if (none()) return nullptr;
        return reinterpret_cast<node *>(&any_node()->b);
    }
};

void make_graph(graph &gr, prng &r, bool wild) {
    const bool larger = r.percent(15);
    const uint32_t n_nodes = larger ? 10 + r.below(40) : 1 + r.below(9);
    const uint32_t n_pairs = larger ? r.below(8) : r.below(4);
    std::vector<uint32_t> lengths(r.below(4));
    for (uint32_t &len : lengths) len = r.below(11);
    lay_out(gr, r, n_nodes, n_pairs, lengths, true);

    static constexpr uint32_t densities[] = {25, 50, 80};
    chooser ch{gr, r, wild, densities[r.below(3)]};
    for (pair_rec *p : gr.pairs) {
        p->x = r.below(value_limit);
        p->y = r.below(value_limit);
    }
    for (node *n : gr.nodes) {
        n->a = r.below(value_limit);
        n->b = r.below(value_limit);
        n->inl.x = r.below(value_limit);
        n->inl.y = r.below(value_limit);
    }
    // Each pointer field is kept null now and then by a graph-wide choice,
    // so that graphs differ in which kinds of pointer they hold at all.
    bool use[9];
    for (bool &u : use) u = r.percent(70);
    for (node *n : gr.nodes) {
        n->next = use[0] ? ch.node_ptr(n) : nullptr;
        n->other = use[1] ? ch.node_ptr(n) : nullptr;
        n->name = use[2] ? ch.name() : nullptr;
        n->pp = use[3] ? ch.pp() : nullptr;
        n->py = use[4] ? ch.py() : nullptr;
        n->pc = use[5] ? ch.pc() : nullptr;
        n->pl = use[6] ? ch.pl() : nullptr;
        n->ps = use[7] ? ch.ps() : nullptr;
        n->nb = use[8] ? ch.nb() : nullptr;
    }
}

// ---------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------

// Two outputs are equal byte for byte.
::testing::AssertionResult same_bytes(const std::vector<uint8_t> &a,
                                      const std::vector<uint8_t> &b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return ::testing::AssertionFailure()
                   << "outputs differ at offset " << i << ": " << int{a[i]} << " vs " << int{b[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

// Which outputs must be equal byte for byte.  Every failure leaves the
// output as far as the conversion got, and both searches get exactly as far,
// except when the interior-pointer pass finds extents that overlap without
// nesting: the pairwise pass has redirected the pairs before the failing one
// by then, the sorted pass fails before redirecting any.  The output of a
// failed conversion is unspecified, so only the code and the size must agree
// there.
bool comparable_on_failure(error_code e) { return e != UNKNOWN_ERROR; }

struct stats {
    tally t;
    uint64_t graphs = 0;
    uint64_t encoded = 0;  // graphs whose encoding succeeded
    uint64_t encode_failures[24] = {};
    uint64_t graphs_redirected = 0;   // graphs with an interior redirection when encoding
    uint64_t graphs_shared = 0;       // graphs with a shared non-root target
    uint64_t decoded = 0;             // decodes of unchanged streams that succeeded
    uint64_t decoded_redirected = 0;  // ... with an interior redirection
    uint64_t damaged = 0;             // decodes of damaged streams
    uint64_t damaged_decoded = 0;     // ... that succeeded
    uint64_t damaged_redirected = 0;  // ... with an interior redirection
    uint64_t decode_failures[24] = {};
    uint64_t reencoded = 0;      // decoded blocks re-encoded within their bounds
    uint64_t short_buffers = 0;  // conversions given less output than they need
};

void count_failure(uint64_t (&table)[24], error_code e) {
    if (static_cast<uint32_t>(e) < 24) ++table[e];
}

// Library: the searches compared with plain_lists.
template <class Library>
class model_check {
public:
    model_check(const grammar_set &gs, prng &r, stats &st) : gs_(gs), r_(r), st_(st) {}

    // Encodes within the block [block, block + size) with both searches.
    void block_encode(const uint8_t *block, uint32_t size) {
        request q;
        q.g = &gs_.g;
        q.root = gs_.node_index;
        q.input = block;
        q.input_size = size;
        q.bound = block;
        q.bound_size = size;
        const size_result dp = run<plain_model, mode_encode>(codec::dry_little, q);
        const size_result di = run<Library, mode_encode>(codec::dry_little, q);
        EXPECT_SAME_RESULT(dp, di, "dry re-encode of a decoded block");
        const uint32_t cap = dp.error == SUCCESS ? dp.size : 16 * size + 256;
        std::vector<uint8_t> out_p(cap + 8, 0xA5), out_i(cap + 8, 0xA5);
        q.capacity = cap;
        q.output = out_p.data();
        const size_result rp = run<plain_model, mode_encode>(codec::little, q);
        q.output = out_i.data();
        const size_result ri = run<Library, mode_encode>(codec::little, q);
        EXPECT_SAME_RESULT(rp, ri, "re-encode of a decoded block");
        if (rp.error == ri.error && comparable_on_failure(rp.error)) {
            EXPECT_TRUE(same_bytes(out_p, out_i)) << "re-encode of a decoded block";
        }
        if (rp.error == SUCCESS) ++st_.reencoded;
    }

    // Decodes `stream` with both searches; returns the plain result.
    size_result decode(codec order, const std::vector<uint8_t> &stream, bool damaged) {
        const codec dry = order == codec::little ? codec::dry_little : codec::dry_big;
        request q;
        q.g = &gs_.g;
        q.root = gs_.node_index;
        q.input = stream.data();
        q.input_size = static_cast<uint32_t>(stream.size());
        const size_result dp = run<plain_model, mode_decode>(dry, q);
        const size_result di = run<Library, mode_decode>(dry, q);
        EXPECT_SAME_RESULT(dp, di, std::string("dry decode, ") + codec_name(order));

        uint32_t cap = dp.error == SUCCESS ? dp.size : 16 * q.input_size + 256;
        if (cap > 0 && r_.percent(8)) {
            cap = r_.below(cap);
            ++st_.short_buffers;
        }
        // Both decode into the same buffer, one after the other: what a
        // decode writes, and whether it succeeds, may depend on the block's
        // address (a decoded string that lies inside a record is checked for
        // its zero byte among the native pointers written there).
        aligned_buffer out(cap + 8);
        q.capacity = cap;
        q.output = out.data();
        const size_result rp = run<plain_model, mode_decode>(order, q);
        const std::vector<uint8_t> by_plain = out.bytes();
        std::memset(out.data(), 0xA5, out.size());
        const size_result ri = run<Library, mode_decode>(order, q);
        const std::string what =
            std::string(damaged ? "damaged " : "") + "decode, " + codec_name(order);
        EXPECT_SAME_RESULT(rp, ri, what);
        if (rp.error == ri.error && comparable_on_failure(rp.error)) {
            EXPECT_TRUE(same_bytes(by_plain, out.bytes())) << what;
        }

        tally t;
        {
            std::memset(out.data(), 0xA5, out.size());
            probe_scope scope(t, false, gs_.g);
            const size_result rc = run<counting_model, mode_decode>(order, q);
            EXPECT_SAME_RESULT(rp, rc, what + " (counted)");
        }
        // Back to the plain decode's block, whose pointers point into `out`.
        std::memcpy(out.data(), by_plain.data(), by_plain.size());
        st_.t.add(t);
        if (rp.error == SUCCESS) {
            if (damaged) {
                ++st_.damaged_decoded;
                if (t.redirected != 0) ++st_.damaged_redirected;
            } else {
                ++st_.decoded;
                if (t.redirected != 0) ++st_.decoded_redirected;
            }
            block_encode(out.data(), rp.size);
        } else {
            count_failure(st_.decode_failures, rp.error);
        }
        if (damaged) ++st_.damaged;
        return rp;
    }

    // Encodes the graph at `root` with both searches in every codec, then
    // decodes what was encoded, also after damaging it.
    void graph_round(const node *root) {
        request q;
        q.g = &gs_.g;
        q.root = gs_.node_index;
        q.input = root;
        q.input_size = sizeof(node);
        const size_result dl = run<plain_model, mode_encode>(codec::dry_little, q);
        const size_result dli = run<Library, mode_encode>(codec::dry_little, q);
        EXPECT_SAME_RESULT(dl, dli, "dry encode, little");
        const size_result db = run<plain_model, mode_encode>(codec::dry_big, q);
        const size_result dbi = run<Library, mode_encode>(codec::dry_big, q);
        EXPECT_SAME_RESULT(db, dbi, "dry encode, big");

        std::vector<uint8_t> streams[2];
        std::vector<uint32_t> slots, refs;
        for (int k = 0; k < 2; ++k) {
            const codec order = k == 0 ? codec::little : codec::big;
            uint32_t cap = dl.error == SUCCESS ? dl.size : 4096;
            bool cut = false;
            if (cap > 0 && r_.percent(8)) {
                cap = r_.below(cap);
                cut = true;
                ++st_.short_buffers;
            }
            std::vector<uint8_t> out_p(cap + 8, 0xA5), out_i(cap + 8, 0xA5), out_c(cap + 8, 0xA5);
            q.capacity = cap;
            q.output = out_p.data();
            const size_result rp = run<plain_model, mode_encode>(order, q);
            q.output = out_i.data();
            const size_result ri = run<Library, mode_encode>(order, q);
            const std::string what = std::string("encode, ") + codec_name(order);
            EXPECT_SAME_RESULT(rp, ri, what);
            if (rp.error == ri.error && comparable_on_failure(rp.error)) {
                EXPECT_TRUE(same_bytes(out_p, out_i)) << what;
            }
            if (k == 0) {
                tally t;
                {
                    probe_scope scope(t, true, gs_.g, &slots, &refs);
                    q.output = out_c.data();
                    const size_result rc = run<counting_model, mode_encode>(order, q);
                    EXPECT_SAME_RESULT(rp, rc, what + " (counted)");
                }
                st_.t.add(t);
                if (t.redirected != 0) ++st_.graphs_redirected;
                if (t.shared > t.shared_root) ++st_.graphs_shared;
                if (rp.error == SUCCESS) {
                    if (!cut) ++st_.encoded;
                } else {
                    count_failure(st_.encode_failures, rp.error);
                }
            }
            if (rp.error == SUCCESS && !cut) {
                out_p.resize(rp.size);
                streams[k] = std::move(out_p);
            }
        }

        for (int k = 0; k < 2; ++k) {
            if (streams[k].empty()) continue;
            decode(k == 0 ? codec::little : codec::big, streams[k], false);
        }
        for (int m = 0; m < 3; ++m) {
            const int k = static_cast<int>(r_.below(2));
            if (streams[k].size() < 4) continue;
            std::vector<uint8_t> s = streams[k];
            damage(s, k == 1, slots, refs);
            decode(k == 0 ? codec::little : codec::big, s, true);
        }
    }

private:
    void put_reference(std::vector<uint8_t> &s, size_t at, uint32_t v, bool big) {
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<uint8_t>(v >> (8 * i));
            s[at + (big ? 3 - i : i)] = byte;
        }
    }

    // One or two changes: a flipped byte, or a reference written into a
    // pointer's slot or anywhere, pointing anywhere in the stream, beyond
    // it, or a few bytes around the start of a target.
    void damage(std::vector<uint8_t> &s, bool big, const std::vector<uint32_t> &slots,
                const std::vector<uint32_t> &refs) {
        const auto size = static_cast<uint32_t>(s.size());
        const uint32_t changes = 1 + r_.below(2);
        for (uint32_t c = 0; c < changes; ++c) {
            const uint32_t kind = r_.below(4);
            if (kind == 0) {
                s[r_.below(size)] ^= static_cast<uint8_t>(1 + r_.below(255));
                continue;
            }
            size_t at = r_.below(size - 3);
            if (kind != 3 && !slots.empty()) {
                const uint32_t slot = slots[r_.below(static_cast<uint32_t>(slots.size()))];
                if (slot + 4 <= size) at = slot;
            }
            uint32_t v = 0;
            const uint32_t how = r_.below(8);
            if (how == 0) {
                v = 0;
            } else if (how == 1) {
                v = size + r_.below(8);  // at or beyond the end
            } else if (how <= 3 || refs.empty()) {
                v = 1 + r_.below(size);
            } else {
                const uint32_t base = refs[r_.below(static_cast<uint32_t>(refs.size()))];
                v = base + r_.below(20) - 4;  // around a target's start, also inside it
            }
            put_reference(s, at, v, big);
        }
    }

    const grammar_set &gs_;
    prng &r_;
    stats &st_;
};

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

TEST(PendingModel, RandomGraphsGiveThePlainAnswers) {
    stats st;
    constexpr uint64_t graphs = 4000;
    for (uint64_t seed = 1; seed <= graphs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        prng r(seed);
        grammar_choice choice;
        choice.wild = r.percent(40);
        choice.simple = !choice.wild && r.percent(30);
        grammar_set gs;
        make_grammar(gs, r, choice);
        graph gr;
        make_graph(gr, r, choice.wild);
        // Half the graphs with shapes for every record.
        if (seed % 2 == 0) {
            model_check<library> check(gs, r, st);
            check.graph_round(gr.root());
        } else {
            model_check<every_record_shaped> check(gs, r, st);
            check.graph_round(gr.root());
        }
        ++st.graphs;
        if (::testing::Test::HasFailure()) break;
    }

    const tally &t = st.t;
    // The counts, for a look with --gtest_output=xml.
    const std::pair<const char *, uint64_t> counts[] = {
        {"graphs", st.graphs},
        {"encoded", st.encoded},
        {"graphs_shared", st.graphs_shared},
        {"graphs_redirected", st.graphs_redirected},
        {"shared", t.shared},
        {"shared_root", t.shared_root},
        {"shared_offsets", t.shared_offsets},
        {"shared_types", t.shared_types},
        {"any_target", t.any_target},
        {"shared_string", t.shared_string},
        {"redirected", t.redirected},
        {"multi_container", t.multi_container},
        {"empty_inner", t.empty_inner},
        {"string_inner", t.string_inner},
        {"at_scalar", t.at_scalar},
        {"at_pointer", t.at_pointer},
        {"at_string", t.at_string},
        {"at_nested", t.at_nested},
        {"root_interior", t.root_interior},
        {"encode_invalid_type", st.encode_failures[INVALID_TYPE]},
        {"encode_unknown_error", st.encode_failures[UNKNOWN_ERROR]},
        {"encode_null_pointer", st.encode_failures[NULL_POINTER]},
        {"decoded", st.decoded},
        {"decoded_redirected", st.decoded_redirected},
        {"damaged", st.damaged},
        {"damaged_decoded", st.damaged_decoded},
        {"damaged_redirected", st.damaged_redirected},
        {"decode_invalid_pointer", st.decode_failures[INVALID_POINTER]},
        {"reencoded", st.reencoded},
        {"short_buffers", st.short_buffers},
    };
    for (const auto &[name, value] : counts) RecordProperty(name, std::to_string(value));

    // Every situation the generator is meant to produce did occur.
    EXPECT_GT(st.encoded, st.graphs / 4) << "too few graphs encode";
    EXPECT_GT(st.encode_failures[INVALID_TYPE], 0u);
    EXPECT_GT(st.encode_failures[UNKNOWN_ERROR], 0u) << "overlapping targets";
    EXPECT_GT(st.encode_failures[NULL_POINTER], 0u);
    EXPECT_GT(st.graphs_redirected, st.graphs / 10);
    EXPECT_GT(st.graphs_shared, st.graphs / 10);
    EXPECT_GT(t.shared_root, 0u);
    EXPECT_GT(t.shared_offsets, 0u);
    EXPECT_GT(t.shared_types, 0u);
    EXPECT_GT(t.any_target, 0u);
    EXPECT_GT(t.shared_string, 0u);
    EXPECT_GT(t.multi_container, 0u);
    EXPECT_GT(t.empty_inner, 0u);
    EXPECT_GT(t.string_inner, 0u);
    EXPECT_GT(t.at_scalar, 0u);
    EXPECT_GT(t.at_pointer, 0u);
    EXPECT_GT(t.at_string, 0u);
    EXPECT_GT(t.at_nested, 0u);
    EXPECT_GT(t.root_interior, 0u);
    EXPECT_GT(st.decoded, 0u);
    EXPECT_GT(st.decoded_redirected, 0u);
    EXPECT_GT(st.damaged_decoded, 0u);
    EXPECT_GT(st.damaged_redirected, 0u);
    EXPECT_GT(st.damaged - st.damaged_decoded, 0u);
    EXPECT_GT(st.decode_failures[INVALID_POINTER], 0u);
    EXPECT_GT(st.reencoded, 0u);
    EXPECT_GT(st.short_buffers, 0u);
}

// A long list: node i points to node i + 1 and the last one back to the
// root; on the way, pointers to a few shared nodes and strings, and
// pointers into the inside of nodes of the list (their b, their nested
// pair, their other and name slots).  `shuffled` places the nodes in random
// order in memory, so that the list order is not the address order.
// Without `interior` no pointer leads into the inside of a target, so no
// two targets meet, and the shared nodes and strings are met in address
// order.
void make_list(graph &gr, prng &r, uint32_t n, bool shuffled, bool interior) {
    std::vector<uint32_t> lengths(16);
    for (uint32_t &len : lengths) len = r.below(12);
    lay_out(gr, r, n, 0, lengths, shuffled);
    auto some = [&](uint32_t limit) { return gr.nodes[r.below(limit)]; };
    for (uint32_t i = 0; i < n; ++i) {
        node *x = gr.nodes[i];
        x->a = r.below(value_limit);
        x->b = r.below(value_limit);
        x->inl = {r.below(value_limit), r.below(value_limit)};
        x->next = gr.nodes[(i + 1) % n];
        if (!interior) {
            // Shared nodes and strings met in address order, as a list
            // whose nodes share hub records has them.
            if (i % 8 == 3) x->other = gr.nodes[i / 8 * 8];
            if (i % 4 == 1) x->name = gr.strings[(i / 256) % 16];
            continue;
        }
        if (i % 8 == 3) x->other = some(64);
        if (i % 4 == 1) x->name = gr.strings[r.below(16)];
        if (i % 16 == 5) x->pc = &some(n)->b;
        if (i % 16 == 9) x->pp = &some(n)->inl;
        if (i % 32 == 7) x->pl = &some(n)->other;
        if (i % 64 == 11) x->ps = &some(n)->name;
    }
}

// The plain searches take time that grows with the square of the number of
// pointers, so the lists are long enough to need an index but no longer.
TEST(PendingModel, LongListsGiveThePlainAnswers) {
    constexpr uint32_t nodes = 3000;
    struct list_case {
        const char *name;
        bool shuffled;
        bool interior;
    };
    const list_case cases[] = {
        {"nodes in list order", false, true},
        {"nodes in random order", true, true},
        // No target inside another: the nesting pass is told it has
        // nothing to do, from runs of extents sorted by start (one run) or
        // after all from the sort (far too many runs).
        {"no interior pointer, nodes in list order", false, false},
        {"no interior pointer, nodes in random order", true, false},
    };
    for (const list_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool shuffled = c.shuffled;
        prng r(shuffled ? 7 : 5);
        grammar_set gs;
        grammar_choice choice;
        choice.simple = true;
        make_grammar(gs, r, choice);
        graph gr;
        make_list(gr, r, nodes, shuffled, c.interior);

        request q;
        q.g = &gs.g;
        q.root = gs.node_index;
        q.input = gr.root();
        q.input_size = sizeof(node);
        const size_result measured = run<library, mode_encode>(codec::dry_little, q);
        ASSERT_EQ(measured.error, SUCCESS) << brstk_get_error(measured.error);
        std::vector<uint8_t> out_p(measured.size, 0xA5), out_i(measured.size, 0xA5);
        q.capacity = measured.size;
        tally t;
        size_result ep{};
        {
            probe_scope scope(t, true, gs.g);
            q.output = out_p.data();
            ep = run<counting_model, mode_encode>(codec::little, q);
        }
        q.output = out_i.data();
        const size_result ei = run<library, mode_encode>(codec::little, q);
        ASSERT_EQ(ep.error, SUCCESS) << brstk_get_error(ep.error);
        EXPECT_SAME_RESULT(ep, ei, "encode");
        EXPECT_TRUE(same_bytes(out_p, out_i));
        EXPECT_GT(t.shared, nodes / 4);
        if (c.interior) {
            EXPECT_GT(t.redirected, nodes / 8);
        } else {
            EXPECT_EQ(t.redirected, 0u);
        }

        request d;
        d.g = &gs.g;
        d.root = gs.node_index;
        d.input = out_p.data();
        d.input_size = ep.size;
        const size_result dm = run<library, mode_decode>(codec::dry_little, d);
        ASSERT_EQ(dm.error, SUCCESS) << brstk_get_error(dm.error);
        aligned_buffer out(dm.size);
        d.capacity = dm.size;
        d.output = out.data();
        tally u;
        size_result dp{};
        {
            probe_scope scope(u, false, gs.g);
            dp = run<counting_model, mode_decode>(codec::little, d);
        }
        const std::vector<uint8_t> by_plain = out.bytes();
        std::memset(out.data(), 0xA5, out.size());
        const size_result di = run<library, mode_decode>(codec::little, d);
        ASSERT_EQ(dp.error, SUCCESS) << brstk_get_error(dp.error);
        EXPECT_SAME_RESULT(dp, di, "decode");
        EXPECT_TRUE(same_bytes(by_plain, out.bytes()));
        if (c.interior) {
            EXPECT_GT(u.redirected, nodes / 8);
        } else {
            EXPECT_EQ(u.redirected, 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Telling that no two extents meet
// ---------------------------------------------------------------------------

using brstk::detail::extents_apart;
using brstk::detail::max_lanes;
using brstk::detail::run_item;

struct extent {
    uintptr_t start;
    uint32_t length;
};

// What the pairwise pass would find: true when no pair of the extents
// overlaps at all (so it would neither redirect nor fail).
bool pairwise_apart(const std::vector<extent> &xs) {
    std::vector<pending_pointer> records(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        records[i] = pending_pointer{};
        records[i].pointer_value = xs[i].start;
        records[i].extent = xs[i].length;
    }
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = i + 1; j < xs.size(); ++j)
            if (brstk::classify<true>(records[i], records[j]) != brstk::overlap::none) return false;
    return true;
}

bool told_apart(const std::vector<extent> &xs) {
    std::vector<run_item> items;
    for (const extent &x : xs) items.push_back({x.start, x.length, 0});
    return extents_apart(items.data(), static_cast<uint32_t>(items.size()));
}

// `count` extents of one byte, each starting before the one before it: as
// many runs as extents.
std::vector<extent> falling(uint32_t count) {
    std::vector<extent> xs;
    for (uint32_t i = count; i > 0; --i) xs.push_back({uintptr_t{16} * i, 1});
    return xs;
}

TEST(ExtentsApart, NamedCases) {
    const uintptr_t top = ~uintptr_t{0};
    struct extent_case {
        const char *name;
        std::vector<extent> extents;
        bool apart;
    };
    const extent_case cases[] = {
        {"one run in address order", {{0x100, 8}, {0x108, 8}, {0x110, 8}}, true},
        {"two arrays met in turn", {{0x100, 24}, {0x900, 16}, {0x118, 24}, {0x910, 16}, {0x130, 24}}, true},
        {"shared targets at the start of their first copy",
         {{0x100, 16}, {0x200, 12}, {0x110, 16}, {0x200, 0}, {0x100, 0}, {0x200, 0}}, true},
        {"an empty extent at the end of one", {{0x100, 16}, {0x110, 0}}, true},
        {"an empty extent inside one", {{0x100, 16}, {0x108, 0}}, false},
        {"an empty extent inside one met later", {{0x108, 0}, {0x100, 16}}, false},
        {"two extents with bytes starting together", {{0x100, 8}, {0x100, 8}}, false},
        {"one inside another", {{0x100, 32}, {0x108, 8}}, false},
        {"one inside another that starts with it", {{0x100, 32}, {0x100, 8}}, false},
        {"overlapping across runs", {{0x100, 16}, {0x900, 8}, {0x108, 16}}, false},
        {"touching across runs", {{0x100, 16}, {0x900, 8}, {0x110, 16}, {0x908, 8}}, true},
        {"overlapping the last of another run", {{0x200, 8}, {0x100, 16}, {0x10C, 4}}, false},
        {"as many runs as are kept", falling(max_lanes), true},
        {"one run more than are kept", falling(max_lanes + 1), false},
        {"ending at the top of the address space", {{top - 8, 8}, {0x100, 8}}, true},
        {"wrapping around the end of the address space", {{top - 3, 8}, {0x100, 8}}, false},
    };
    for (const extent_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(told_apart(c.extents), c.apart);
        // Whatever it tells, it never calls extents apart that meet.
        if (told_apart(c.extents)) {
            EXPECT_TRUE(pairwise_apart(c.extents));
        }
    }
}

// Extents that lie apart, dealt into `runs` sequences sorted by start and
// met in a random interleaving, some of them shared (empty, at the start of
// one already met); then, for some, one extent moved or stretched so that
// it may meet others.  The check must never call extents apart that meet,
// and must tell the untouched ones apart whenever they were dealt into no
// more runs than it keeps.
TEST(ExtentsApart, RandomInterleavingsAgreeWithThePairwiseComparison) {
    uint64_t told = 0, meeting = 0;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        prng r(seed);
        const uint32_t runs = 1 + r.below(max_lanes + 3);
        const uint32_t count = 1 + r.below(60);
        // Disjoint extents in address order, with gaps (some touching).
        std::vector<extent> laid;
        uintptr_t at = 0x1000 + 8 * r.below(64);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t length = r.percent(10) ? 0 : 1 + r.below(40);
            laid.push_back({at, length});
            at += length + (r.percent(30) ? 0 : r.below(24));
        }
        // Dealt into sorted runs, then interleaved.
        std::vector<std::vector<extent>> dealt(runs);
        for (const extent &x : laid) dealt[r.below(runs)].push_back(x);
        std::vector<size_t> next(runs, 0);
        std::vector<extent> xs;
        while (xs.size() < laid.size()) {
            const uint32_t k = r.below(runs);
            if (next[k] == dealt[k].size()) continue;
            const extent x = dealt[k][next[k]++];
            xs.push_back(x);
            // A shared target: met again, right away or later in its run.
            if (x.length != 0 && r.percent(20)) dealt[k].insert(dealt[k].begin() + next[k], {x.start, 0});
        }
        uint32_t used_runs = 0;
        for (const auto &d : dealt) used_runs += d.empty() ? 0 : 1;
        const bool touched = r.percent(50);
        if (touched) {
            extent &x = xs[r.below(static_cast<uint32_t>(xs.size()))];
            switch (r.below(3)) {
                case 0: x.start += r.below(48); break;
                case 1: x.start -= std::min<uintptr_t>(x.start, r.below(48)); break;
                default: x.length += r.below(48); break;
            }
        }
        const bool apart = told_apart(xs);
        if (apart) {
            ++told;
            EXPECT_TRUE(pairwise_apart(xs));
        }
        if (!touched && used_runs <= max_lanes) {
            EXPECT_TRUE(apart);
        }
        if (!pairwise_apart(xs)) ++meeting;
        if (::testing::Test::HasFailure()) break;
    }
    // Both kinds occurred.
    EXPECT_GT(told, 500u);
    EXPECT_GT(meeting, 300u);
}

}  // namespace
