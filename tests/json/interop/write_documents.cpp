// SPDX-License-Identifier: MIT
// Writes JSON documents of records whose fields carry the value flags, for
// an independent parser to check (check_documents.py, run by ctest).  Each
// document is one line, followed by one line per field giving what the
// record held in native form: the field's name, its kind and its bytes in
// hex, little-endian.  The checker parses the document with its own JSON
// parser and compares every value with those bytes, so neither side's
// formatting is taken on trust.  Values: the boundaries of each type, then
// seeded random bit patterns.  Relies only on the public header.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "brastelwick.h"

namespace {

struct record {
    int8_t i8;
    uint8_t pad0;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    float f;
    uint32_t pad1;
    double d;
    char code[8];
    uint8_t n;
    uint8_t pad2[3];
    float levels[3];
};

grammar_entry entry(uint32_t flags, uint32_t offset, uint32_t size, const char *name,
                    uint32_t count = 0) {
    grammar_entry e{};
    e.flags = flags;
    e.offset = offset;
    e.size = size;
    e.count = count;
    e.name = name;
    return e;
}

const grammar_entry kGrammar[] = {
    entry(BRSTK_SIGNED, offsetof(record, i8), 1, "i8"),
    entry(BRSTK_SIGNED, offsetof(record, i16), 2, "i16"),
    entry(BRSTK_SIGNED, offsetof(record, i32), 4, "i32"),
    entry(BRSTK_SIGNED, offsetof(record, i64), 8, "i64"),
    entry(BRSTK_FLOAT, offsetof(record, f), 4, "f"),
    entry(BRSTK_FLOAT, offsetof(record, d), 8, "d"),
    entry(BRSTK_TEXT, offsetof(record, code), 8, "code"),
    entry(ELEMENT_COUNT, offsetof(record, n), 1, "n"),
    entry(BRSTK_FLOAT | ARRAY | LAST, offsetof(record, levels), 4, "levels", 3),
};

void hex(const char *name, const char *kind, const void *p, size_t n) {
    std::printf("%s %s ", name, kind);
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) std::printf("%02x", b[i]);
    std::printf("\n");
}

struct xorshift64 {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

bool emit(const record &r) {
    char text[1024];
    const size_result w = brstk_encode_json(1, sizeof kGrammar / sizeof kGrammar[0], kGrammar,
                                            sizeof r, &r, sizeof text, text, 0, 0);
    if (w.error != SUCCESS) {
        std::fprintf(stderr, "write failed: %s\n", brstk_get_error(w.error));
        return false;
    }
    std::printf("%s\n", text);
    hex("i8", "int", &r.i8, 1);
    hex("i16", "int", &r.i16, 2);
    hex("i32", "int", &r.i32, 4);
    hex("i64", "int", &r.i64, 8);
    hex("f", "float", &r.f, 4);
    hex("d", "double", &r.d, 8);
    hex("code", "text", r.code, 8);
    for (uint8_t i = 0; i < r.n; ++i) hex("levels", "float", &r.levels[i], 4);
    std::printf("end\n");
    return true;
}

}  // namespace

int main() {
    record r{};
    // Boundaries: the smallest and largest of each, zeros, subnormals and
    // the values no number spells.
    const float floats[] = {0.0f, -0.0f, FLT_TRUE_MIN, FLT_MIN, FLT_MAX, -FLT_MAX, 21.5f,
                            1e-7f, INFINITY, -INFINITY, NAN};
    const double doubles[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), DBL_MIN,
                              DBL_MAX, -DBL_MAX, 0.1, 1e21, INFINITY, -INFINITY, NAN};
    for (size_t k = 0; k < sizeof floats / sizeof floats[0]; ++k) {
        r.i8 = k % 2 ? INT8_MIN : INT8_MAX;
        r.i16 = k % 2 ? INT16_MIN : -4;
        r.i32 = k % 2 ? INT32_MIN : INT32_MAX;
        r.i64 = k % 2 ? INT64_MIN : INT64_MAX;
        r.f = floats[k];
        r.d = doubles[k];
        std::memset(r.code, 0, sizeof r.code);
        std::memcpy(r.code, k % 2 ? "a\"b\\c\t" : "ABCDEFGH", k % 2 ? 6 : 8);
        r.n = static_cast<uint8_t>(k % 4);
        for (uint8_t i = 0; i < 3; ++i) r.levels[i] = floats[(k + i) % 11];
        if (!emit(r)) return 1;
    }
    xorshift64 rng{0x2545F4914F6CDD1Dull};
    for (int k = 0; k < 2000; ++k) {
        uint64_t v = rng.next();
        std::memcpy(&r.i8, &v, 1);
        std::memcpy(&r.i16, &v, 2);
        std::memcpy(&r.i32, &v, 4);
        std::memcpy(&r.i64, &v, 8);
        const uint32_t fb = static_cast<uint32_t>(rng.next());
        std::memcpy(&r.f, &fb, 4);
        v = rng.next();
        std::memcpy(&r.d, &v, 8);
        // Printable ASCII, up to 8 of them.
        std::memset(r.code, 0, sizeof r.code);
        const uint64_t len = rng.next() % 9;
        for (uint64_t i = 0; i < len; ++i) r.code[i] = static_cast<char>(0x20 + rng.next() % 95);
        r.n = 3;
        for (auto &level : r.levels) {
            const uint32_t lb = static_cast<uint32_t>(rng.next());
            std::memcpy(&level, &lb, 4);
        }
        if (!emit(r)) return 1;
    }
    return 0;
}
