// SPDX-License-Identifier: MIT
// The native records of the workloads both benchmarks run (bench/ and the
// peer comparison in bench/peers/), their grammars (with member names, so
// the JSON rows can use them too) and their data: a flat record of 16 mixed
// scalars, a message with nested records and a union, a counted array of
// u32 values, a list whose nodes share hub records, and a record with
// several strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace bench::workloads {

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

// flat16 with its floats and doubles BRSTK_FLOAT and nothing else changed:
// the binary forms ignore value flags, so its streams and costs are
// flat16's.
inline const std::vector<grammar_entry> &flat16_floats_grammar() {
    static const std::vector<grammar_entry> g = [] {
        std::vector<grammar_entry> v = flat16_grammar();
        for (grammar_entry &e : v) {
            const std::string_view n = e.name;
            if (n == "e" || n == "f" || n == "k" || n == "m") e.flags |= BRSTK_FLOAT;
        }
        return v;
    }();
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

// ---- Nested records and a union ----------------------------------------------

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
// Entry indices (1-based) of each record of the message grammar.
enum : uint32_t {
    MESSAGE = 1,   // 6 entries
    VARIANTS = 7,  // 4 one-entry variant records, in selector order
    VEC3 = 11,     // 3
    POSE = 14,     // 4
    COMMAND = 18,  // 2
    SPAN = 20,     // 2
    DATE = 22,     // 3
};

inline const std::vector<grammar_entry> &message_grammar() {
    static const std::vector<grammar_entry> g = {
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
    };
    return g;
}

inline message make_message() {
    message m;
    std::memset(&m, 0, sizeof m);
    m.id = 77;
    m.kind = 1;
    m.body.range = {-40.0, 85.5};
    m.where.position = {1.0f, 2.0f, 3.0f};
    m.where.velocity = {-0.5f, 0.25f, 0.0f};
    m.where.frame = 1024;
    m.where.quality = 900;
    m.stamp = {2024, 5, 17};
    m.sequence = 0x1122334455667788ull;
    return m;
}

// ---- A counted array of u32 values ----------------------------------------------

constexpr uint32_t u32_block_capacity = 1000000;

struct u32_block {
    uint32_t count;
    uint32_t values[u32_block_capacity];
};

inline const std::vector<grammar_entry> &block_grammar() {
    static const std::vector<grammar_entry> g = [] {
        grammar_entry values =
            named(field(offsetof(u32_block, values), sizeof(uint32_t), ARRAY | LAST), "values");
        values.count = u32_block_capacity;
        return std::vector<grammar_entry>{
            named(field(BENCH_MEMBER(u32_block, count), ELEMENT_COUNT), "count"),
            values,
        };
    }();
    return g;
}

// ---- A list whose nodes share hub records ----------------------------------------

constexpr uint32_t nodes_per_hub = 8;

struct hub {
    uint64_t key;
    uint32_t hits;
};

struct graph_node {
    uint32_t id;
    uint32_t weight;
    graph_node *next;
    hub *shared;
};

enum : uint32_t { GRAPH_NODE = 1, HUB = 5 };

inline const std::vector<grammar_entry> &graph_grammar() {
    static const std::vector<grammar_entry> g = {
        named(field(BENCH_MEMBER(graph_node, id)), "id"),
        named(field(BENCH_MEMBER(graph_node, weight)), "weight"),
        named(pointer(offsetof(graph_node, next), GRAPH_NODE, NULLABLE), "next"),
        named(pointer(offsetof(graph_node, shared), HUB, LAST), "shared"),
        named(field(BENCH_MEMBER(hub, key)), "key"),
        named(field(BENCH_MEMBER(hub, hits), LAST), "hits"),
    };
    return g;
}

// n nodes in a list, node i pointing to hub i / nodes_per_hub.
struct graph {
    std::vector<graph_node> nodes;
    std::vector<hub> hubs;
    explicit graph(uint32_t n) : nodes(n), hubs((n + nodes_per_hub - 1) / nodes_per_hub) {
        for (uint32_t h = 0; h < hubs.size(); ++h) hubs[h] = {0xABC00000ull + h, nodes_per_hub};
        for (uint32_t i = 0; i < n; ++i) {
            nodes[i] = {i, i * 3u, i + 1 < n ? &nodes[i + 1] : nullptr, &hubs[i / nodes_per_hub]};
        }
    }
    const graph_node *root() const { return nodes.data(); }
};

// ---- A record with several strings --------------------------------------------------

struct contact {
    uint32_t id;
    const char *name;
    const char *email;
    const char *city;
    const char *note;  // may be null
    uint16_t age;
};

inline const std::vector<grammar_entry> &contact_grammar() {
    static const std::vector<grammar_entry> g = {
        named(field(BENCH_MEMBER(contact, id)), "id"),
        named(string(offsetof(contact, name)), "name"),
        named(string(offsetof(contact, email)), "email"),
        named(string(offsetof(contact, city)), "city"),
        named(string(offsetof(contact, note), NULLABLE), "note"),
        named(field(BENCH_MEMBER(contact, age), LAST), "age"),
    };
    return g;
}

// The texts live in std::string objects, never as literals: a linker may
// store one literal as the tail of another, and a string inside another
// string's bytes is not something the encoder accepts.
struct contact_data {
    std::string name = "Grace Brewster Hopper";
    std::string email = "grace.hopper@navy.example";
    std::string city = "Arlington, Virginia";
    std::string note = "wrote the first compiler and found the first actual bug";
    contact record{};
    contact_data() { record = {1906, name.c_str(), email.c_str(), city.c_str(), note.c_str(), 85}; }
    contact_data(const contact_data &) = delete;
};

inline bool same_contact(const contact &a, const contact &b) {
    auto same = [](const char *x, const char *y) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || std::strcmp(x, y) == 0);
    };
    return a.id == b.id && a.age == b.age && same(a.name, b.name) && same(a.email, b.email) &&
           same(a.city, b.city) && same(a.note, b.note);
}

}  // namespace bench::workloads
