// The native records of the record workloads, their grammars (with member
// names, for JSON) and their data.  flat16 and the message family are the
// records of bench/records.cpp; telemetry wraps a message with a counted
// array of 64 small records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peers_common.hpp"

namespace peers::records {

using bench::field;
using bench::nested;

// ---- A flat record of 16 scalars, with the gaps natural alignment leaves ----

struct flat16 {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    float e;
    double f;
    uint8_t g;
    uint32_t h;
    uint16_t i;
    uint64_t j;
    float k;
    uint8_t l;
    double m;
    uint16_t n;
    uint32_t o;
    uint64_t p;
};

inline const std::vector<grammar_entry> &flat16_grammar() {
    static const std::vector<grammar_entry> g = {
        named(field(BENCH_MEMBER(flat16, a)), "a"), named(field(BENCH_MEMBER(flat16, b)), "b"),
        named(field(BENCH_MEMBER(flat16, c)), "c"), named(field(BENCH_MEMBER(flat16, d)), "d"),
        named(field(BENCH_MEMBER(flat16, e)), "e"), named(field(BENCH_MEMBER(flat16, f)), "f"),
        named(field(BENCH_MEMBER(flat16, g)), "g"), named(field(BENCH_MEMBER(flat16, h)), "h"),
        named(field(BENCH_MEMBER(flat16, i)), "i"), named(field(BENCH_MEMBER(flat16, j)), "j"),
        named(field(BENCH_MEMBER(flat16, k)), "k"), named(field(BENCH_MEMBER(flat16, l)), "l"),
        named(field(BENCH_MEMBER(flat16, m)), "m"), named(field(BENCH_MEMBER(flat16, n)), "n"),
        named(field(BENCH_MEMBER(flat16, o)), "o"),
        named(field(BENCH_MEMBER(flat16, p), LAST), "p"),
    };
    return g;
}

inline flat16 make_flat16() {
    flat16 r;
    std::memset(&r, 0, sizeof r);  // gaps zero, so whole records compare
    r.a = 0x11;
    r.b = 0x2233;
    r.c = 0x44556677u;
    r.d = 0x8899AABBCCDDEEFFull;
    r.e = 1.5f;
    r.f = -2.25;
    r.g = 0x7F;
    r.h = 123456789u;
    r.i = 0xBEEF;
    r.j = 0x0123456789ABCDEFull;
    r.k = 3.75f;
    r.l = 0x42;
    r.m = 6.02214076e23;
    r.n = 0x0A0B;
    r.o = 0xDEADBEEFu;
    r.p = 42;
    return r;
}

// ---- Nested records, a union and a counted array of 64 small records ----------

struct vec3 {
    float x, y, z;
};
struct pose {
    vec3 position;
    vec3 velocity;
    uint32_t frame;
    uint16_t quality;
};
struct command {
    uint32_t code;
    uint16_t argument;
};
struct span {
    double low, high;
};
union payload {
    command cmd;   // kind 0
    span range;    // kind 1
    vec3 heading;  // kind 2
    uint64_t raw;  // kind 3
};
struct date {
    uint16_t year;
    uint8_t month, day;
};
struct message {
    uint32_t id;
    uint8_t kind;  // selects the payload variant
    payload body;
    pose where;
    date stamp;
    uint64_t sequence;
};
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

// Entry indices (1-based) of each record of the telemetry grammar.
enum : uint32_t {
    MESSAGE = 1,   // 6 entries
    VARIANTS = 7,  // 4 one-entry variant records, in selector order
    VEC3 = 11,     // 3
    POSE = 14,     // 4
    COMMAND = 18,  // 2
    SPAN = 20,     // 2
    DATE = 22,     // 3
    SAMPLE = 25,   // 4
    TELEMETRY = 29 // 3: the root
};

inline const std::vector<grammar_entry> &telemetry_grammar() {
    static const std::vector<grammar_entry> g = [] {
        grammar_entry samples =
            named(nested(offsetof(telemetry, samples), sizeof(sample), SAMPLE, ARRAY | LAST),
                  "samples");
        samples.count = samples_per_record;
        std::vector<grammar_entry> v = {
            // message
            named(field(BENCH_MEMBER(message, id)), "id"),
            named(field(BENCH_MEMBER(message, kind), SELECTOR), "kind"),
            named(nested(BENCH_MEMBER(message, body), VARIANTS, UNION), "body"),
            named(nested(BENCH_MEMBER(message, where), POSE), "where"),
            named(nested(BENCH_MEMBER(message, stamp), DATE), "stamp"),
            named(field(BENCH_MEMBER(message, sequence), LAST), "sequence"),
            // variants: each is a record of one entry at the union's start
            named(nested(0, sizeof(command), COMMAND, LAST), "cmd"),
            named(nested(0, sizeof(span), SPAN, LAST), "range"),
            named(nested(0, sizeof(vec3), VEC3, LAST), "heading"),
            named(field(0, sizeof(uint64_t), LAST), "raw"),
            // vec3
            named(field(BENCH_MEMBER(vec3, x)), "x"), named(field(BENCH_MEMBER(vec3, y)), "y"),
            named(field(BENCH_MEMBER(vec3, z), LAST), "z"),
            // pose
            named(nested(BENCH_MEMBER(pose, position), VEC3), "position"),
            named(nested(BENCH_MEMBER(pose, velocity), VEC3), "velocity"),
            named(field(BENCH_MEMBER(pose, frame)), "frame"),
            named(field(BENCH_MEMBER(pose, quality), LAST), "quality"),
            // command
            named(field(BENCH_MEMBER(command, code)), "code"),
            named(field(BENCH_MEMBER(command, argument), LAST), "argument"),
            // span
            named(field(BENCH_MEMBER(span, low)), "low"),
            named(field(BENCH_MEMBER(span, high), LAST), "high"),
            // date
            named(field(BENCH_MEMBER(date, year)), "year"),
            named(field(BENCH_MEMBER(date, month)), "month"),
            named(field(BENCH_MEMBER(date, day), LAST), "day"),
            // sample
            named(field(BENCH_MEMBER(sample, channel)), "channel"),
            named(field(BENCH_MEMBER(sample, status)), "status"),
            named(field(BENCH_MEMBER(sample, value)), "value"),
            named(field(BENCH_MEMBER(sample, level), LAST), "level"),
            // telemetry
            named(nested(BENCH_MEMBER(telemetry, head), MESSAGE), "head"),
            named(field(BENCH_MEMBER(telemetry, count), ELEMENT_COUNT), "count"),
            samples,
        };
        return v;
    }();
    return g;
}

inline void make_telemetry(telemetry &t) {
    std::memset(&t, 0, sizeof t);
    message &m = t.head;
    m.id = 77;
    m.kind = 1;
    m.body.range = {-40.0, 85.5};
    m.where.position = {1.0f, 2.0f, 3.0f};
    m.where.velocity = {-0.5f, 0.25f, 0.0f};
    m.where.frame = 1024;
    m.where.quality = 900;
    m.stamp = {2024, 5, 17};
    m.sequence = 0x1122334455667788ull;
    t.count = samples_per_record;
    for (uint32_t i = 0; i < samples_per_record; ++i) {
        t.samples[i].channel = static_cast<uint16_t>(i * 3 + 1);
        t.samples[i].status = static_cast<uint8_t>(i & 7);
        t.samples[i].value = (i + 1) * 2654435761u;
        t.samples[i].level = 0.25f * static_cast<float>(i) + 0.5f;
    }
}

}  // namespace peers::records
