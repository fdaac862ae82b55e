// SPDX-License-Identifier: MIT
// Pointer graphs of 1,000 to 1,000,000 nodes: a singly linked list, and a
// list whose nodes also point to shared hub records (eight nodes per hub).
// Encoded and decoded little-endian; the ns_per_node counter shows how the
// cost per node grows with the size.
//
// The same shapes, a balanced binary tree and the flat record written as
// JSON (json_*/encode, compact, and /indented for the shallow ones): lists
// of 200 nodes are written in place, longer ones by the chain writer.
#include <memory>
#include <string>
#include <vector>

#include "common.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

// Registers conversions of pointer-linked shapes, and the JSON writing of such shapes and of one
// flat record. A shape's constructor links nodes held in one vector and root() hands out the
// first; the conversion gets that record and reaches the others through pointers. For the binary
// conversions, the same_* functions walk the decoded block beside the input before anything is
// timed. The lambdas keep only a pointer to the grammar entries, so each grammar must have static
// lifetime.
const uint32_t sizes[] = {1000, 10000, 100000, 1000000};

// ---- A linked list -------------------------------------------------------------

struct list_node {
    uint32_t id;
    uint32_t flags;
    double value;
    list_node *next;
};

// The 1 given to pointer() is also the root index that register_shape passes, so next leads to
// another record of this same grammar. NULLABLE admits the null that ends the list.
const std::vector<grammar_entry> list_grammar = {
    field(BENCH_MEMBER(list_node, id)),
    field(BENCH_MEMBER(list_node, flags)),
    field(BENCH_MEMBER(list_node, value)),
    pointer(offsetof(list_node, next), 1, NULLABLE | LAST),
};

// The vector gets its full size before any link is made, because growing it would move the nodes
// and leave next dangling. For the same reason a copied list would still point into the original's
// nodes. With n = 3 the links run 0, 1, 2, null.
struct list {
    std::vector<list_node> nodes;
    explicit list(uint32_t n) : nodes(n) {
        for (uint32_t i = 0; i < n; ++i) {
            nodes[i] = {i, i & 7u, i * 0.5, i + 1 < n ? &nodes[i + 1] : nullptr};
        }
    }
    const list_node *root() const { return nodes.data(); }
};

// Walks the decoded list in step with the input, starting at the block's first byte, where the
// root record lies. The input's length bounds the loop, so even a decoded list that loops back on
// itself ends the walk.
bool same_list(const list &in, const uint8_t *block, uint32_t block_size) {
    const auto *p = reinterpret_cast<const list_node *>(block);
    for (const list_node &want : in.nodes) {
        const auto *at = reinterpret_cast<const uint8_t *>(p);
        // Each node must lie wholly inside the block, and this is tested before any of its members
        // is read.
        if (p == nullptr || at < block || at + sizeof *p > block + block_size) return false;
        if (p->id != want.id || p->flags != want.flags || p->value != want.value) return false;
        p = p->next;
    }
    // A decoded list with more nodes than the input still has a pointer here and fails.
    return p == nullptr;
}

// ---- A list whose nodes share hub records ----------------------------------------

using namespace workloads;

// Compares values as same_list does, and also checks sharing: hubs are compared by address within
// a group, so a decoder that gave each node its own equal copy of the hub would fail.
bool same_graph(const graph &in, const uint8_t *block, uint32_t block_size) {
    auto inside = [&](const void *p, size_t n) {
        const auto *at = static_cast<const uint8_t *>(p);
        return p != nullptr && at >= block && at + n <= block + block_size;
    };
    const auto *p = reinterpret_cast<const graph_node *>(block);
    const hub *group_hub = nullptr;
    for (uint32_t i = 0; i < in.nodes.size(); ++i) {
        const graph_node &want = in.nodes[i];
        // The order matters: p->shared may be read only after p itself has been found inside the
        // block.
        if (!inside(p, sizeof *p) || !inside(p->shared, sizeof(hub))) return false;
        if (p->id != want.id || p->weight != want.weight) return false;
        if (p->shared->key != want.shared->key || p->shared->hits != want.shared->hits) return false;
        // One decoded hub per group: every node of a group shares it.
        if (i % nodes_per_hub == 0) {
            // With eight nodes per hub, node 8 sets the address that nodes 9 to 15 must match.
            group_hub = p->shared;
        } else if (p->shared != group_hub) {
            return false;
        }
        p = p->next;
    }
    return p == nullptr;
}

// ---- Benchmarks ---------------------------------------------------------------------

template <class Shape, class Node>
void register_shape(const std::string &workload, const std::vector<grammar_entry> &entries,
                    bool (*same)(const Shape &, const uint8_t *, uint32_t)) {
    // Copies the address of the entries, not the entries. The bodies run long after this function
    // returns, so a temporary vector must not be passed in.
    const grammar_ref g{1, static_cast<uint32_t>(entries.size()), entries.data()};
    for (uint32_t n : sizes) {
        const std::string count = std::to_string(n);
        add(workload + "/encode/" + count, [=](benchmark::State &s) {
            // Built inside the body, so a large shape takes memory only while its own benchmark
            // runs, and its construction is not timed.
            const Shape in(n);
            aligned_buffer out, back;
            // The input size is that of the root record alone, whatever n is; the other nodes are
            // found by following pointers.
            if (!encode_into(s, g, order::little, sizeof(Node), in.root(), out)) return;
            // The encode benchmark decodes as well, so that an encoding which does not survive the
            // round trip is never timed.
            if (!decode_into(s, g, order::little, out, back)) return;
            if (!check(s, same(in, back.data(), back.size()), "round trip differs")) return;
            run_loop(s, {brstk_encode_little_endian, g, sizeof(Node), in.root(), out.size(),
                         out.data()});
            per_item_counters(s, workload, n, "node");
        })->Unit(benchmark::kMicrosecond);
        add(workload + "/decode/" + count, [=](benchmark::State &s) {
            const Shape in(n);
            aligned_buffer encoded, out;
            if (!encode_into(s, g, order::little, sizeof(Node), in.root(), encoded)) return;
            if (!decode_into(s, g, order::little, encoded, out)) return;
            if (!check(s, same(in, out.data(), out.size()), "round trip differs")) return;
            run_loop(s, {brstk_decode_little_endian, g, encoded.size(), encoded.data(),
                         out.size(), out.data()});
            per_item_counters(s, workload, n, "node");
        })->Unit(benchmark::kMicrosecond);
    }
}

// ---- The JSON writer ---------------------------------------------------------------

const std::vector<grammar_entry> &named_list_grammar() {
    static const std::vector<grammar_entry> g = {
        named(field(BENCH_MEMBER(list_node, id)), "id"),
        named(field(BENCH_MEMBER(list_node, flags)), "flags"),
        named(field(BENCH_MEMBER(list_node, value)), "value"),
        named(pointer(offsetof(list_node, next), 1, NULLABLE | LAST), "next"),
    };
    return g;
}

// A balanced binary tree of n nodes, node i the parent of 2i + 1 and 2i + 2:
// shallow, so written in place at every size.
struct tree_node {
    uint32_t id;
    uint32_t weight;
    tree_node *left;
    tree_node *right;
};

const std::vector<grammar_entry> &tree_grammar() {
    static const std::vector<grammar_entry> g = {
        named(field(BENCH_MEMBER(tree_node, id)), "id"),
        named(field(BENCH_MEMBER(tree_node, weight)), "weight"),
        named(pointer(offsetof(tree_node, left), 1, NULLABLE), "left"),
        named(pointer(offsetof(tree_node, right), 1, NULLABLE | LAST), "right"),
    };
    return g;
}

// With n = 4, node 0 gets children 1 and 2, node 1 gets only child 3 because 4 is out of range,
// and nodes 2 and 3 are leaves. As in list, the links point into the vector, which must not be
// resized afterwards.
struct tree {
    std::vector<tree_node> nodes;
    explicit tree(uint32_t n) : nodes(n) {
        for (uint32_t i = 0; i < n; ++i) {
            // Computed in 64 bits so that doubling a large i cannot wrap to a small index that
            // would pass the range test.
            const uint64_t l = 2ull * i + 1, r = 2ull * i + 2;
            nodes[i] = {i, i * 5u, l < n ? &nodes[l] : nullptr, r < n ? &nodes[r] : nullptr};
        }
    }
    const tree_node *root() const { return nodes.data(); }
};

// Writes the document once (measured, then written) and then in the timing
// loop into the same buffer.
void json_loop(benchmark::State &s, const grammar_ref &g, uint32_t input_size, const void *input,
               uint32_t pretty, double items, const std::string &workload) {
    const size_result m =
        brstk_encode_json(g.root, g.count, g.entries, input_size, input, 0, nullptr, 0, pretty);
    if (!check(s, m, "measuring the document")) return;
    std::vector<char> text(m.size);
    // Has its own loop instead of run_loop because the JSON call takes an extra argument and does
    // not fit convert_fn.
    for (auto _ : s) {
        const size_result r = brstk_encode_json(g.root, g.count, g.entries, input_size, input,
                                                m.size, text.data(), 0, pretty);
        benchmark::DoNotOptimize(r);
        if (r.error != SUCCESS) {
            s.SkipWithError(brstk_get_error(r.error));
            break;
        }
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * (m.size - 2));
    per_item_counters(s, workload, items, "node");
}

template <class Shape, class Node>
void register_json_shape(const std::string &workload, const std::vector<grammar_entry> &entries,
                         std::initializer_list<uint32_t> counts, bool indented) {
    const grammar_ref g{1, static_cast<uint32_t>(entries.size()), entries.data()};
    for (uint32_t n : counts) {
        // Runs once with 0 for the compact form, and a second time with 1 when indented is set,
        // giving names such as json_tree/encode/1000/indented.
        for (uint32_t pretty = 0; pretty <= (indented ? 1u : 0u); ++pretty) {
            const std::string name =
                workload + "/encode/" + std::to_string(n) + (pretty != 0 ? "/indented" : "");
            add(name, [=](benchmark::State &s) {
                const Shape in(n);
                json_loop(s, g, sizeof(Node), in.root(), pretty, n, workload);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

void register_json() {
    register_json_shape<list, list_node>("json_list", named_list_grammar(),
                                         {200, 1000, 10000, 100000, 1000000}, false);
    register_json_shape<graph, graph_node>("json_shared_graph", graph_grammar(),
                                           {200, 1000, 100000}, false);
    register_json_shape<tree, tree_node>("json_tree", tree_grammar(), {1000, 100000}, true);
    // Bound by reference on purpose: the lambdas below keep flat.data(), and a local copy would be
    // gone by the time they run.
    const std::vector<grammar_entry> &flat = flat16_grammar();
    const grammar_ref g{1, static_cast<uint32_t>(flat.size()), flat.data()};
    for (uint32_t pretty : {0u, 1u}) {
        add(std::string("json_flat16/encode") + (pretty != 0 ? "/indented" : ""),
            [=](benchmark::State &s) {
                const flat16 in = make_flat16();
                json_loop(s, g, sizeof in, &in, pretty, 1, "json_flat16");
            });
    }
}

}  // namespace

void register_graphs() {
    register_shape<list, list_node>("list", list_grammar, same_list);
    register_shape<graph, graph_node>("shared_graph", graph_grammar(), same_graph);
    register_json();
}

}  // namespace bench
