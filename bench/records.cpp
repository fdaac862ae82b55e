// SPDX-License-Identifier: MIT
// Single records: a flat record of 16 mixed scalars, and a record with
// nested records and a union.  Each is encoded and decoded in both byte
// orders and measured (dry run), beside a memcpy of the encoded size.
#include <string>
#include <vector>

#include "common.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

using namespace workloads;

// ---- Benchmarks -----------------------------------------------------------------

// Registers the memcpy baseline and the seven conversions of one record
// type, after checking a round trip in both byte orders.
template <class Record>
void register_record(const std::string &workload, const std::vector<grammar_entry> &entries,
                     Record (*make)()) {
    const grammar_ref g{1, static_cast<uint32_t>(entries.size()), entries.data()};

    // The same number of bytes as one encoded record.
    const Record sample = make();
    const size_result measured =
        brstk_encode_little_endian(g.root, g.count, g.entries, sizeof sample, &sample, 0, nullptr, 0);
    const uint32_t encoded_size = measured.error == SUCCESS ? measured.size : 0;
    add(workload + "/memcpy", [encoded_size](benchmark::State &s) {
        memcpy_loop(s, encoded_size);
        per_item_counters(s, "", 1, "record");
    });

    for (order o : {order::big, order::little}) {
        add(workload + "/encode/" + order_name(o), [=](benchmark::State &s) {
            const Record in = make();
            aligned_buffer out;
            if (!encode_into(s, g, o, sizeof in, &in, out)) return;
            run_loop(s, {encoder(o), g, sizeof in, &in, out.size(), out.data()});
            per_item_counters(s, workload, 1, "record");
        });
        add(workload + "/decode/" + order_name(o), [=](benchmark::State &s) {
            const Record in = make();
            aligned_buffer encoded, out;
            if (!encode_into(s, g, o, sizeof in, &in, encoded)) return;
            if (!decode_into(s, g, o, encoded, out)) return;
            Record back;
            std::memset(&back, 0, sizeof back);
            std::memcpy(&back, out.data(), out.size() < sizeof back ? out.size() : sizeof back);
            if (!check(s, std::memcmp(&back, &in, sizeof in) == 0, "round trip differs")) return;
            run_loop(s, {decoder(o), g, encoded.size(), encoded.data(), out.size(), out.data()});
            per_item_counters(s, workload, 1, "record");
        });
    }
    add(workload + "/measure/encode", [=](benchmark::State &s) {
        const Record in = make();
        run_loop(s, {brstk_encode_little_endian, g, sizeof in, &in, 0, nullptr});
        per_item_counters(s, workload, 1, "record");
    });
    add(workload + "/measure/decode", [=](benchmark::State &s) {
        const Record in = make();
        aligned_buffer encoded;
        if (!encode_into(s, g, order::little, sizeof in, &in, encoded)) return;
        run_loop(s, {brstk_decode_little_endian, g, encoded.size(), encoded.data(), 0, nullptr});
        per_item_counters(s, workload, 1, "record");
    });
}

}  // namespace

void register_records() {
    register_record<flat16>("flat16", flat16_grammar(), make_flat16);
    register_record<flat16>("flat16_floats", flat16_floats_grammar(), make_flat16);
    register_record<message>("nested_union", message_grammar(), make_message);
}

}  // namespace bench
