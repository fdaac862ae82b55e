// Single records: a flat record of 16 mixed scalars, and a record with
// nested records and a union.  Each is encoded and decoded in both byte
// orders and measured (dry run), beside a memcpy of the encoded size.
#include "common.hpp"

#include <vector>

namespace bench {
namespace {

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

const std::vector<grammar_entry> &flat16_grammar() {
    static const std::vector<grammar_entry> g = {
        field(BENCH_MEMBER(flat16, a)), field(BENCH_MEMBER(flat16, b)),
        field(BENCH_MEMBER(flat16, c)), field(BENCH_MEMBER(flat16, d)),
        field(BENCH_MEMBER(flat16, e)), field(BENCH_MEMBER(flat16, f)),
        field(BENCH_MEMBER(flat16, g)), field(BENCH_MEMBER(flat16, h)),
        field(BENCH_MEMBER(flat16, i)), field(BENCH_MEMBER(flat16, j)),
        field(BENCH_MEMBER(flat16, k)), field(BENCH_MEMBER(flat16, l)),
        field(BENCH_MEMBER(flat16, m)), field(BENCH_MEMBER(flat16, n)),
        field(BENCH_MEMBER(flat16, o)), field(BENCH_MEMBER(flat16, p), LAST),
    };
    return g;
}

flat16 make_flat16() {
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

const std::vector<grammar_entry> &message_grammar() {
    static const std::vector<grammar_entry> g = [] {
        std::vector<grammar_entry> v = {
            // message
            field(BENCH_MEMBER(message, id)),
            field(BENCH_MEMBER(message, kind), SELECTOR),
            nested(BENCH_MEMBER(message, body), VARIANTS, UNION),
            nested(BENCH_MEMBER(message, where), POSE),
            nested(BENCH_MEMBER(message, stamp), DATE),
            field(BENCH_MEMBER(message, sequence), LAST),
            // variants: each is a record of one entry at the union's start
            nested(0, sizeof(command), COMMAND, LAST),
            nested(0, sizeof(span), SPAN, LAST),
            nested(0, sizeof(vec3), VEC3, LAST),
            field(0, sizeof(uint64_t), LAST),
            // vec3
            field(BENCH_MEMBER(vec3, x)), field(BENCH_MEMBER(vec3, y)),
            field(BENCH_MEMBER(vec3, z), LAST),
            // pose
            nested(BENCH_MEMBER(pose, position), VEC3), nested(BENCH_MEMBER(pose, velocity), VEC3),
            field(BENCH_MEMBER(pose, frame)), field(BENCH_MEMBER(pose, quality), LAST),
            // command
            field(BENCH_MEMBER(command, code)), field(BENCH_MEMBER(command, argument), LAST),
            // span
            field(BENCH_MEMBER(span, low)), field(BENCH_MEMBER(span, high), LAST),
            // date
            field(BENCH_MEMBER(date, year)), field(BENCH_MEMBER(date, month)),
            field(BENCH_MEMBER(date, day), LAST),
        };
        return v;
    }();
    return g;
}

message make_message() {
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
    register_record<message>("nested_union", message_grammar(), make_message);
}

}  // namespace bench
