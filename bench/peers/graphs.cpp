// SPDX-License-Identifier: MIT
// Workload (4): the pointer graph of bench/graphs.cpp (its records are in
// bench/workloads.hpp), a list of 1,000 to 1,000,000 nodes that also point
// to shared hub records (eight nodes per hub), against cereal
// (std::shared_ptr, as cereal requires for shared pointers) and
// Boost.Serialization (the same native structs with raw pointers, which
// Boost tracks).  Both peers recurse once per node; the harness gives them
// a large stack.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <cereal/types/memory.hpp>
#include <memory>
#include <sstream>

#include "rows.hpp"
#include "workloads.hpp"

namespace peers::graphs {

using namespace bench::workloads;

// Checks a decoded list against the input: values, one hub per group of
// eight nodes, and the end of the list.  `inside` bounds the decoded block
// for our decoder (null for the peers, which allocate).
template <class NodePtr, class HubPtr>
bool same_graph(const graph &in, NodePtr p, HubPtr (*hub_of)(NodePtr),
                NodePtr (*next_of)(NodePtr), const std::function<bool(const void *, size_t)> &inside) {
    HubPtr group_hub{};
    for (uint32_t i = 0; i < in.nodes.size(); ++i) {
        const graph_node &want = in.nodes[i];
        if (!p || (inside && !inside(&*p, sizeof(graph_node)))) return false;
        HubPtr h = hub_of(p);
        if (!h || (inside && !inside(&*h, sizeof(hub)))) return false;
        if (p->id != want.id || p->weight != want.weight) return false;
        if (h->key != want.shared->key || h->hits != want.shared->hits) return false;
        if (i % nodes_per_hub == 0) {
            group_hub = h;
        } else if (h != group_hub) {
            return false;
        }
        p = next_of(p);
    }
    return !p;
}

const graph_node *raw_next(const graph_node *p) { return p->next; }
const hub *raw_hub(const graph_node *p) { return p->shared; }

// ---- cereal: the same graph with std::shared_ptr -------------------------------------

struct c_hub {
    uint64_t key = 0;
    uint32_t hits = 0;
    template <class A>
    void serialize(A &ar) {
        ar(key, hits);
    }
};

struct c_node {
    uint32_t id = 0;
    uint32_t weight = 0;
    std::shared_ptr<c_node> next;
    std::shared_ptr<c_hub> shared;
    template <class A>
    void serialize(A &ar) {
        ar(id, weight, next, shared);
    }
};

// Releases a list without recursing once per node.
void release(std::shared_ptr<c_node> &head) {
    while (head) {
        std::shared_ptr<c_node> rest = std::move(head->next);
        head = std::move(rest);
    }
}

std::shared_ptr<c_node> cereal_graph(const graph &g) {
    std::vector<std::shared_ptr<c_hub>> hubs;
    for (const hub &h : g.hubs) {
        auto p = std::make_shared<c_hub>();
        p->key = h.key;
        p->hits = h.hits;
        hubs.push_back(std::move(p));
    }
    std::shared_ptr<c_node> head, tail;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        auto p = std::make_shared<c_node>();
        p->id = g.nodes[i].id;
        p->weight = g.nodes[i].weight;
        p->shared = hubs[i / nodes_per_hub];
        if (tail) {
            tail->next = p;
        } else {
            head = p;
        }
        tail = std::move(p);
    }
    return head;
}

const c_node *c_next(const c_node *p) { return p->next.get(); }
const c_hub *c_hub_of(const c_node *p) { return p->shared.get(); }

template <bool Portable>
void cereal_graph_rows(runner &r, const row_spec &base, const graph &g) {
    std::shared_ptr<c_node> in = cereal_graph(g), out;
    cereal_rows<Portable, std::shared_ptr<c_node>>(
        r, base, in, out,
        [&](const std::shared_ptr<c_node> &back) {
            return same_graph<const c_node *, const c_hub *>(g, back.get(), c_hub_of, c_next,
                                                             nullptr);
        },
        release);
    release(in);
}

}  // namespace peers::graphs

// ---- Boost.Serialization: the native structs, raw pointers tracked --------------------

namespace boost::serialization {

template <class A>
void serialize(A &ar, bench::workloads::hub &h, const unsigned int) {
    ar &h.key &h.hits;
}

template <class A>
void serialize(A &ar, bench::workloads::graph_node &n, const unsigned int) {
    ar &n.id &n.weight &n.next &n.shared;
}

}  // namespace boost::serialization

namespace peers::graphs {

// Releases a list that Boost allocated node by node; a group's nodes share
// one hub.
void release_boost(graph_node *&head) {
    hub *last = nullptr;
    while (head) {
        graph_node *next = head->next;
        if (head->shared != last) {
            delete last;
            last = head->shared;
        }
        delete head;
        head = next;
    }
    delete last;
}

void boost_graph_rows(runner &r, row_spec base, graph &g) {
    auto [e, d] = encode_decode_rows(base, "boost", "LE");
    if (!r.wanted(e) && !r.wanted(d)) return;
    const unsigned flags = boost::archive::no_header;
    graph_node *in = g.nodes.data();
    graph_node *out = nullptr;
    size_t size = 0;
    {
        std::ostringstream probe;
        boost::archive::binary_oarchive ar(probe, flags);
        ar << in;
        probe.flush();
        size = probe.str().size();
    }
    e.bytes = d.bytes = size;
    aligned_buffer buffer(size);
    span_buf sb;
    auto save = [&] {
        sb.reset_out(buffer.data(), buffer.size());
        try {
            boost::archive::binary_oarchive ar(sb, flags);
            ar << in;
        } catch (...) {
            return false;
        }
        return sb.written() == size;
    };
    auto load = [&] {
        sb.reset_in(buffer.data(), size);
        try {
            boost::archive::binary_iarchive ar(sb, flags);
            ar >> out;
        } catch (...) {
            return false;
        }
        return out != nullptr;
    };
    time_round_trip(
        r, e, d, save, load,
        [&] {
            return same_graph<const graph_node *, const hub *>(g, out, raw_hub, raw_next, nullptr);
        },
        [&] { release_boost(out); });
}

}  // namespace peers::graphs

namespace peers {

void run_graphs(runner &r) {
    using namespace graphs;
    for (uint32_t n : scaling_sizes()) {
        if (!r.wanted_workload("graph", n)) continue;
        graph g(n);
        row_spec base;
        base.workload = "graph";
        base.size = n;
        base.items = n;
        ours_binary(r, base, use(graph_grammar()), sizeof(graph_node), g.nodes.data(),
                    [&](const uint8_t *block, uint32_t size) {
                        auto inside = [=](const void *p, size_t len) {
                            const auto *at = static_cast<const uint8_t *>(p);
                            return at >= block && at + len <= block + size;
                        };
                        return same_graph<const graph_node *, const hub *>(
                            g, reinterpret_cast<const graph_node *>(block), raw_hub, raw_next,
                            inside);
                    });
        cereal_graph_rows<false>(r, base, g);
        cereal_graph_rows<true>(r, base, g);
        boost_graph_rows(r, base, g);
    }
}

}  // namespace peers
