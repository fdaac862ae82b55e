// SPDX-License-Identifier: MIT
// The record workloads of the peer comparison: flat16 and the message
// family come from bench/workloads.hpp (shared with bench/records.cpp);
// telemetry, peers only, wraps a message with a counted array of 64 small
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peers_common.hpp"
#include "workloads.hpp"

namespace peers::records {

using namespace bench::workloads;
using bench::field;
using bench::nested;

// ---- A message with a counted array of 64 small records ----------------------

struct sample {
    uint16_t channel;
    uint8_t status;
    uint32_t value;
    float level;
};

constexpr uint32_t samples_per_record = 64;

struct telemetry {
    message head;
    uint32_t count;
    sample samples[samples_per_record];
};

// Entry indices (1-based) of the records the telemetry grammar adds after
// the message grammar's.
enum : uint32_t {
    SAMPLE = 25,    // 4
    TELEMETRY = 29  // 3: the root
};

inline const std::vector<grammar_entry> &telemetry_grammar() {
    static const std::vector<grammar_entry> g = [] {
        grammar_entry samples =
            named(nested(offsetof(telemetry, samples), sizeof(sample), SAMPLE, ARRAY | LAST),
                  "samples");
        samples.count = samples_per_record;
        // The message grammar's entries come first, at the same indices.
        std::vector<grammar_entry> v = message_grammar();
        v.insert(v.end(), {
            // sample
            named(field(BENCH_MEMBER(sample, channel)), "channel"),
            named(field(BENCH_MEMBER(sample, status)), "status"),
            named(field(BENCH_MEMBER(sample, value)), "value"),
            named(field(BENCH_MEMBER(sample, level), LAST), "level"),
            // telemetry
            named(nested(BENCH_MEMBER(telemetry, head), MESSAGE), "head"),
            named(field(BENCH_MEMBER(telemetry, count), ELEMENT_COUNT), "count"),
            samples,
        });
        return v;
    }();
    return g;
}

inline void make_telemetry(telemetry &t) {
    std::memset(&t, 0, sizeof t);
    const message head = make_message();
    std::memcpy(&t.head, &head, sizeof head);  // with its zero gaps
    t.count = samples_per_record;
    for (uint32_t i = 0; i < samples_per_record; ++i) {
        t.samples[i].channel = static_cast<uint16_t>(i * 3 + 1);
        t.samples[i].status = static_cast<uint8_t>(i & 7);
        t.samples[i].value = (i + 1) * 2654435761u;
        t.samples[i].level = 0.25f * static_cast<float>(i) + 0.5f;
    }
}

}  // namespace peers::records
