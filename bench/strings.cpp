// SPDX-License-Identifier: MIT
// Strings: a record with several STRING fields (per record, beside a memcpy
// of the encoded size), and linked lists of 1,000 to 1,000,000 nodes that
// each hold a STRING (per node, little-endian).
#include <memory>
#include <string>
#include <vector>

#include "common.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

// ---- A record with several strings --------------------------------------------------

using namespace workloads;

// ---- A list of labelled nodes ---------------------------------------------------------

const uint32_t sizes[] = {1000, 10000, 100000, 1000000};

// Both the input list and the decoded block use this layout: label_grammar takes its offsets from
// it and same_labels casts decoded bytes to it, so a changed member needs a matching grammar
// entry.
struct label_node {
    uint32_t id;
    const char *label;
    label_node *next;
};

// The pointer's target, 1, is the 1-based index of the first entry, so the grammar refers back to
// itself and covers a list of any length. NULLABLE admits the null next of the last node.
const std::vector<grammar_entry> label_grammar = {
    field(BENCH_MEMBER(label_node, id)),
    string(offsetof(label_node, label)),
    pointer(offsetof(label_node, next), 1, NULLABLE | LAST),
};

// The nodes hold raw pointers into both vectors, so neither may be resized after construction, and
// a copy would still point into the original.
struct label_list {
    std::vector<std::string> labels;
    std::vector<label_node> nodes;
    explicit label_list(uint32_t n) : labels(n), nodes(n) {
        // The product wraps modulo 2^32: i = 2 gives "sensor-15838", while i = 999999 gives
        // 7918992081 - 4294967296, hence "sensor-3624024785".
        for (uint32_t i = 0; i < n; ++i) labels[i].append("sensor-").append(std::to_string(i * 7919u));
        for (uint32_t i = 0; i < n; ++i) {
            // Each c_str() is taken once its label is final, since an append may move the
            // characters. With n = 3 the links run 0, 1, 2, null.
            nodes[i] = {i, labels[i].c_str(), i + 1 < n ? &nodes[i + 1] : nullptr};
        }
    }
    const label_node *root() const { return nodes.data(); }
};

// Walks the decoded list in step with the input nodes, so the input bounds the number of steps
// even if the decoded links form a cycle.
bool same_labels(const label_list &in, const uint8_t *block, uint32_t block_size) {
    const auto *p = reinterpret_cast<const label_node *>(block);
    for (const label_node &want : in.nodes) {
        const auto *at = reinterpret_cast<const uint8_t *>(p);
        // Must come before any read through p. A node that ends exactly at the end of the block is
        // accepted.
        if (p == nullptr || at < block || at + sizeof *p > block + block_size) return false;
        const auto *text = reinterpret_cast<const uint8_t *>(p->label);
        if (text < block || text >= block + block_size) return false;
        if (p->id != want.id || std::strcmp(p->label, want.label) != 0) return false;
        p = p->next;
    }
    // A decoded list longer than the input leaves a non-null pointer here and fails; a shorter one
    // has already failed in the loop.
    return p == nullptr;
}

}  // namespace

// The lambdas capture by copy because they run after this function has returned. The copied
// grammar_ref holds only a pointer to the entries, so the grammar vectors must outlive the
// benchmarks.
void register_strings() {
    const std::vector<grammar_entry> &contact_entries = contact_grammar();
    const grammar_ref cg{1, static_cast<uint32_t>(contact_entries.size()), contact_entries.data()};
    {
        const contact_data sample;
        // With a null output of capacity 0 the encoder only measures; a failed measurement makes
        // the baseline size 0.
        const size_result r = brstk_encode_little_endian(cg.root, cg.count, cg.entries,
                                                         sizeof(contact), &sample.record, 0,
                                                         nullptr, 0);
        const uint32_t encoded_size = r.error == SUCCESS ? r.size : 0;
        add("strings_record/memcpy", [=](benchmark::State &s) {
            memcpy_loop(s, encoded_size);
            per_item_counters(s, "", 1, "record");
        });
    }
    for (order o : {order::big, order::little}) {
        add(std::string("strings_record/encode/") + order_name(o), [=](benchmark::State &s) {
            const contact_data in;
            aligned_buffer out;
            if (!encode_into(s, cg, o, sizeof(contact), &in.record, out)) return;
            run_loop(s, {encoder(o), cg, sizeof(contact), &in.record, out.size(), out.data()});
            per_item_counters(s, "strings_record", 1, "record");
        });
        add(std::string("strings_record/decode/") + order_name(o), [=](benchmark::State &s) {
            const contact_data in;
            aligned_buffer encoded, out;
            if (!encode_into(s, cg, o, sizeof(contact), &in.record, encoded)) return;
            if (!decode_into(s, cg, o, encoded, out)) return;
            // Compares through same_contact, not memcmp, because the decoded text pointers differ
            // from the input's.
            if (!check(s, same_contact(in.record, *reinterpret_cast<const contact *>(out.data())),
                       "round trip differs"))
                return;
            run_loop(s, {decoder(o), cg, encoded.size(), encoded.data(), out.size(), out.data()});
            per_item_counters(s, "strings_record", 1, "record");
        });
    }

    const grammar_ref lg{1, static_cast<uint32_t>(label_grammar.size()), label_grammar.data()};
    for (uint32_t n : sizes) {
        const std::string count = std::to_string(n);
        add("string_list/encode/" + count, [=](benchmark::State &s) {
            const label_list in(n);
            aligned_buffer out, back;
            // The size given is that of the root node alone; the encoder reaches the other nodes
            // through next.
            if (!encode_into(s, lg, order::little, sizeof(label_node), in.root(), out)) return;
            // Decoding back is how the encoding gets checked; the timed loop doesn't use this
            // block.
            if (!decode_into(s, lg, order::little, out, back)) return;
            if (!check(s, same_labels(in, back.data(), back.size()), "round trip differs")) return;
            run_loop(s, {brstk_encode_little_endian, lg, sizeof(label_node), in.root(), out.size(),
                         out.data()});
            per_item_counters(s, "string_list", n, "node");
        })->Unit(benchmark::kMicrosecond);
        add("string_list/decode/" + count, [=](benchmark::State &s) {
            // Building the list here, not at registration, keeps up to 1,000,000 nodes in memory
            // only while this benchmark runs.
            const label_list in(n);
            aligned_buffer encoded, out;
            if (!encode_into(s, lg, order::little, sizeof(label_node), in.root(), encoded)) return;
            if (!decode_into(s, lg, order::little, encoded, out)) return;
            if (!check(s, same_labels(in, out.data(), out.size()), "round trip differs")) return;
            run_loop(s, {brstk_decode_little_endian, lg, encoded.size(), encoded.data(),
                         out.size(), out.data()});
            per_item_counters(s, "string_list", n, "node");
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
