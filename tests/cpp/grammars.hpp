// SPDX-License-Identifier: MIT
// Each record of records.hpp described with the builder and by hand, as
// one table: the suite compares the two entry by entry and converts the
// same record with both.  Relies on records.hpp.
#ifndef BRSTK_TESTS_CPP_GRAMMARS_HPP
#define BRSTK_TESTS_CPP_GRAMMARS_HPP

#include <cstring>
#include <vector>

#include "records.hpp"

namespace cpp_test {

// The order of calls fixes the entry numbers that sensor_hand() repeats: sensor comes first, then
// location, so moving a record or field here means renumbering there. kind and channel share the
// member tag, as bits 0-3 and bits 4-15.
inline brstk::grammar sensor_grammar() {
    return brstk::grammar_builder{}
        .record<sensor>("sensor")
        .field(&sensor::id, "id")
        .bits(&sensor::tag, "kind", 0, 4)
        .bits(&sensor::tag, "channel", 4, 12)
        .field(&sensor::where, "where")
        .field(&sensor::sample_count, "sample_count")
        .array(&sensor::samples, &sensor::sample_count, "samples")
        .field(&sensor::name, "name")
        .field(&sensor::next, "next", brstk::nullable)
        .field(&sensor::history_count, "history_count")
        .pointer(&sensor::history, &sensor::history_count, "history", brstk::nullable)
        .record<location>("location")
        .field(&location::latitude, "latitude")
        .field(&location::longitude, "longitude")
        .field(&location::altitude_m, "altitude_m")
        .build();
}

// Links to other entries are one-based, with 0 for none: where holds 11 for latitude at index 10,
// next holds 1 for sensor itself, and history holds 14 for index 13. That closing entry has no
// call of its own in the builder; it describes the int elements behind the history pointer, hence
// offset 0. LAST closes each run of entries, so a new final field must take the flag over.
inline std::vector<grammar_entry> sensor_hand() {
    const uint32_t ptr = sizeof(void *);
    return {
        entry(0, offsetof(sensor, id), 4, "id"),
        bits(0, offsetof(sensor, tag), sizeof(reading_tag), "kind", 0, 4),
        bits(0, offsetof(sensor, tag), sizeof(reading_tag), "channel", 4, 12),
        entry(0, offsetof(sensor, where), sizeof(location), "where", 11),
        entry(ELEMENT_COUNT, offsetof(sensor, sample_count), 2, "sample_count"),
        entry(ARRAY | BRSTK_FLOAT, offsetof(sensor, samples), 4, "samples", 0, 8),
        entry(STRING, offsetof(sensor, name), ptr, "name"),
        entry(POINTER | NULLABLE, offsetof(sensor, next), ptr, "next", 1),
        entry(ELEMENT_COUNT, offsetof(sensor, history_count), 1, "history_count"),
        entry(POINTER | NULLABLE | LAST, offsetof(sensor, history), ptr, "history", 14),
        entry(BRSTK_FLOAT, offsetof(location, latitude), 8, "latitude"),
        entry(BRSTK_FLOAT, offsetof(location, longitude), 8, "longitude"),
        entry(BRSTK_SIGNED | LAST, offsetof(location, altitude_m), 2, "altitude_m"),
        entry(ARRAY | BRSTK_SIGNED | LAST, 0, 2, "history"),
    };
}

// Only names, counts, the selector and the check are given here; SELECTOR, ELEMENT_COUNT,
// BRSTK_SIGNED and the text flags of label appear only in the hand-written table. The check
// below(2) admits 0 and 1, matching the two variants of shape_data.
inline brstk::grammar shape_grammar() {
    return brstk::grammar_builder{}
        .record<shape>("shape")
        .field(&shape::kind, "kind")
        .union_(&shape::data, &shape::kind, "data", brstk::checked_by(brstk::program::below(2)))
        .field(&shape::vertex_count, "vertex_count")
        .array(&shape::vertices, &shape::vertex_count, "vertices")
        .field(&shape::label, "label")
        .variants<shape_data>("shape_data")
        .field(&shape_data::radius, "radius")
        .field(&shape_data::corner, "corner")
        .record<vertex>("vertex")
        .field(&vertex::x, "x")
        .field(&vertex::y, "y")
        .build();
}

// Each variant is a run of one entry, so radius and corner both carry LAST and both sit at offset
// 0 of the union. The 6 in data leads to radius at index 5, and the 2 after it is the number of
// variants. vertices and corner share the vertex run at index 7, written as 8.
inline std::vector<grammar_entry> shape_hand() {
    std::vector<grammar_entry> g = {
        entry(SELECTOR, offsetof(shape, kind), 1, "kind"),
        entry(UNION, offsetof(shape, data), sizeof(shape_data), "data", 6, 2),
        entry(ELEMENT_COUNT, offsetof(shape, vertex_count), 1, "vertex_count"),
        entry(ARRAY, offsetof(shape, vertices), sizeof(vertex), "vertices", 8, 4),
        entry(ZERO_TERMINATED | BRSTK_TEXT | LAST, offsetof(shape, label), 12, "label"),
        entry(LAST, 0, 4, "radius"),
        entry(LAST, 0, sizeof(vertex), "corner", 8),
        entry(BRSTK_SIGNED, offsetof(vertex, x), 2, "x"),
        entry(BRSTK_SIGNED | LAST, offsetof(vertex, y), 2, "y"),
        entry(PROGRAM_BYTES, 0, 0, nullptr),
    };
    // One-based like the other links: 10 names the entry at index 9, which carries the check's
    // bytes.
    g[1].program = 10;
    // Postfix code for value < 2: push the value, push the byte 2, compare, end. The operand sits
    // inline after its opcode, which makes five bytes.
    const uint8_t program[] = {OP_PUSH_VALUE, OP_PUSH_U8, 2, OP_LT, OP_END};
    grammar_entry &carrier = g[9];
    // Resetting drops whatever entry() filled in, so bytes the program does not cover keep their
    // default state when the tables are compared.
    carrier = grammar_entry{};
    carrier.flags = PROGRAM_BYTES;
    // The program starts right behind the 32-bit flags and overlays the fields that follow, so
    // flags must stay the first member and keep its size.
    std::memcpy(reinterpret_cast<uint8_t *>(&carrier) + sizeof(uint32_t), program,
                sizeof program);
    return g;
}

// since() pairs the version that introduced a field with the value for older data; scratch has a
// default but no version, so versioned_hand() leaves its version alone.
inline brstk::grammar versioned_grammar() {
    return brstk::grammar_builder{}
        .record<versioned>("versioned")
        .field(&versioned::id, "id")
        .field(&versioned::offset, "offset", brstk::since(2, -5))
        .field(&versioned::gain, "gain", brstk::since(3, 1.5))
        .field(&versioned::scratch, "scratch", brstk::transient | brstk::default_value(9u))
        .build();
}

// Copies the value's object representation into the lowest-addressed bytes and leaves the rest
// zero, without sign extension: int16_t{-5} gives 0xFFFB on a little-endian machine. V must be
// trivially copyable and at most eight bytes, or the copy would overrun bits.
template <class V> uint64_t native_bits(V value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

inline std::vector<grammar_entry> versioned_hand() {
    std::vector<grammar_entry> g = {
        entry(0, offsetof(versioned, id), 4, "id"),
        entry(BRSTK_SIGNED, offsetof(versioned, offset), 2, "offset"),
        entry(BRSTK_FLOAT, offsetof(versioned, gain), 4, "gain"),
        entry(TRANSIENT | LAST, offsetof(versioned, scratch), 4, "scratch"),
    };
    g[1].version = 2;
    // The argument's type must match the field's width; a plain -5 would be an int and fill four
    // bytes instead of two.
    g[1].default_value = native_bits(int16_t{-5});
    g[2].version = 3;
    g[2].default_value = native_bits(1.5f);
    g[3].default_value = native_bits(uint32_t{9});
    return g;
}

inline brstk::grammar path_grammar() {
    return brstk::grammar_builder{}
        .record<path>("path")
        .field(&path::tag_count, "tag_count")
        .array(&path::tags, &path::tag_count, "tags")
        .field(&path::point_count, "point_count")
        .pointer(&path::points, &path::point_count, "points")
        .record<vertex>("vertex")
        .field(&vertex::x, "x")
        .field(&vertex::y, "y")
        .build();
}

// tags is an inline array of 3 string pointers and needs no element entry, so its link is 0.
// points takes two steps: 7 leads to the array entry at index 6, whose 5 leads to the vertex run
// at index 4. Without NULLABLE, points differs from the history pointer of sensor.
inline std::vector<grammar_entry> path_hand() {
    const uint32_t ptr = sizeof(void *);
    return {
        entry(ELEMENT_COUNT, offsetof(path, tag_count), 1, "tag_count"),
        entry(ARRAY | STRING, offsetof(path, tags), ptr, "tags", 0, 3),
        entry(ELEMENT_COUNT, offsetof(path, point_count), 4, "point_count"),
        entry(POINTER | LAST, offsetof(path, points), ptr, "points", 7),
        entry(BRSTK_SIGNED, offsetof(vertex, x), 2, "x"),
        entry(BRSTK_SIGNED | LAST, offsetof(vertex, y), 2, "y"),
        entry(ARRAY | LAST, 0, sizeof(vertex), "points", 5),
    };
}

} // namespace cpp_test

#endif
