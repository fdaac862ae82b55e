// SPDX-License-Identifier: MIT
// The JSON tests' worked example: a shape with an id, a counted array of two
// points, an owner pointing at the second point, a label and a null extra,
// with its grammar and its document in both layouts.  The writer tests write
// it, the reader tests read it back and the parse test hands the written
// documents to Python.  Relies on support/grammar_builder.hpp.
#pragma once

#include <cstdint>

#include "support/grammar_builder.hpp"

namespace json_test::worked {

struct point {
    uint32_t x;
    uint32_t y;
};

// The record {x, y}; returns its index.
inline uint32_t point_record(brstk_test::grammar &g) {
    return g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
}

struct shape {
    uint16_t id;
    uint8_t n;
    point pts[2];
    point *owner;
    const char *label;
    point *extra;
};

// The grammar (point first, the shape's root after it) and the example's
// data: owner designates pts[1]; `loose` is a point outside the shape, for
// tests that point the owner elsewhere.
struct example {
    brstk_test::grammar g;
    uint32_t root = 0;
    point loose{9, 9};
    shape s{};

    example() {
        using namespace brstk_test;
        const uint32_t pt = point_record(g);
        root = g.record({
            BRSTK_FIELD(shape, id).named("id"),
            BRSTK_FIELD(shape, n).with(ELEMENT_COUNT).named("n"),
            nested(BRSTK_OFFSET(shape, pts), sizeof(point), pt).with(ARRAY).count(2).named("pts"),
            pointer(BRSTK_OFFSET(shape, owner), pt).named("owner"),
            string_field(BRSTK_OFFSET(shape, label)).named("label"),
            pointer(BRSTK_OFFSET(shape, extra), pt).with(NULLABLE).named("extra"),
        });
        s.id = 7;
        s.n = 2;
        s.pts[0] = {1, 2};
        s.pts[1] = {3, 4};
        s.owner = &s.pts[1];
        s.label = "tri";
        s.extra = nullptr;
    }
    example(const example &) = delete;  // s.owner points into s
    example &operator=(const example &) = delete;
};

inline constexpr const char *compact =
    R"({"__id__": 0, "id": 7, "n": 2, "pts": [{"__id__": 1, "x": 1, "y": 2},)"
    R"({"__id__": 2, "x": 3, "y": 4}], "owner": 2, "label": "tri", "extra": null})";

inline constexpr const char *indented = R"({
    "__id__": 0,
    "id": 7,
    "n": 2,
    "pts": [
        {
            "__id__": 1,
            "x": 1,
            "y": 2
        },
        {
            "__id__": 2,
            "x": 3,
            "y": 4
        }
    ],
    "owner": 2,
    "label": "tri",
    "extra": null
})";

}  // namespace json_test::worked
