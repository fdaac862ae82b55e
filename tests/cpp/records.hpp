// SPDX-License-Identifier: MIT
// The records the C++ header's tests describe, each with its grammar written
// by hand with offsetof and sizeof, entry by entry, as a C user writes it.
// The builder's grammars are compared with these and converted beside them.
// Relies on brastelwick.hpp and on each hand grammar listing its entries in
// the order the builder lays them out: described records first, then the
// records made for pointer targets, then program carriers.
#ifndef BRSTK_TESTS_CPP_RECORDS_HPP
#define BRSTK_TESTS_CPP_RECORDS_HPP

#include <cstddef>
#include <cstdint>

#include "brastelwick.hpp"

namespace cpp_test {

struct location {
    double latitude;
    double longitude;
    int16_t altitude_m;
};

struct reading_tag {
    unsigned kind : 4;
    unsigned channel : 12;
};

struct sensor {
    uint32_t id;
    reading_tag tag;
    location where;
    uint16_t sample_count;
    float samples[8];
    const char *name;
    sensor *next;
    uint8_t history_count;
    int16_t *history;
};

struct vertex {
    int16_t x, y;
};

union shape_data {
    uint32_t radius;
    vertex corner;
};

struct shape {
    uint8_t kind;
    shape_data data;
    uint8_t vertex_count;
    vertex vertices[4];
    char label[12];
};

struct versioned {
    uint32_t id;
    int16_t offset;   // since 2, default -5
    float gain;       // since 3, default 1.5
    uint32_t scratch; // transient, decodes as 9
};

// A counted pointer leaves its count announced in its record (the target
// inherits it), so the array's count comes first.
struct path {
    uint8_t tag_count;
    const char *tags[3];
    uint32_t point_count;
    vertex *points;
};

/* The entry the builder is expected to make, written out. */
inline grammar_entry entry(uint32_t flags, uint32_t offset, uint32_t size, const char *name,
                           uint32_t sub_index = 0, uint32_t count = 0) {
    grammar_entry e{};
    e.flags = flags;
    e.offset = offset;
    e.size = size;
    e.name = name;
    e.sub_index = sub_index;
    e.count = count;
    return e;
}

inline grammar_entry bits(uint32_t flags, uint32_t offset, uint32_t size, const char *name,
                          uint16_t first, uint16_t width) {
    grammar_entry e = entry(flags, offset, size, name);
    e.bit_offset = first;
    e.bit_width = width;
    return e;
}

} // namespace cpp_test

#endif
