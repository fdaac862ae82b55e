// SPDX-License-Identifier: MIT
/*
 * sensors.cpp - describe C structs in C++ with brastelwick.hpp, encode a
 * small linked list of sensors, decode it back, write it as JSON and see a
 * failure's code.  C++17; links with the library like any C++ program
 * (examples/CMakeLists.txt, or find_package(brastelwick) from outside).
 */
#include <cstdint>
#include <cstdio>

#include "brastelwick.hpp"

struct location {
    int32_t latitude_e6; /* microdegrees */
    int32_t longitude_e6;
};

struct sensor {
    uint32_t id;
    const char *name;
    location where;
    uint16_t count;     /* how many of samples[] are in use */
    int16_t samples[4]; /* tenths of a degree */
    sensor *next;
};

int main() {
    // Offsets, sizes, flags and indices come from the member pointers; the
    // count is tied to its array and `next` points at sensor's own record.
    brstk::grammar g = brstk::grammar_builder{}
        .record<sensor>("sensor")
            .field(&sensor::id, "id")
            .field(&sensor::name, "name")   // char *: a string
            .field(&sensor::where, "where") // nested record
            .field(&sensor::count, "count")
            .array(&sensor::samples, &sensor::count, "samples")
            .field(&sensor::next, "next", brstk::nullable)
        .record<location>("location")
            .field(&location::latitude_e6, "latitude_e6")
            .field(&location::longitude_e6, "longitude_e6")
        .build();
    if (!g.ok()) {
        std::fprintf(stderr, "grammar: %s\n", g.report().message);
        return 1;
    }
    std::printf("grammar: %u entries\n", static_cast<unsigned>(g.size()));

    sensor east = {2, "east", {52370216, 4895168}, 1, {195}, nullptr};
    sensor west = {1, "west", {52366000, 4880000}, 2, {215, -12}, &east};

    auto bytes = brstk::encode_big_endian(g, west);
    if (!bytes) {
        std::fprintf(stderr, "encode: %s\n", bytes.name());
        return 1;
    }
    std::printf("big-endian: %u bytes\n", static_cast<unsigned>(bytes->size()));

    auto back = brstk::decode_big_endian<sensor>(g, *bytes);
    if (!back) {
        std::fprintf(stderr, "decode: %s\n", back.name());
        return 1;
    }
    const sensor &w = *back.value();
    std::printf("decoded: %s (%u samples) -> %s (%u sample)\n", w.name,
                static_cast<unsigned>(w.count), w.next->name,
                static_cast<unsigned>(w.next->count));

    auto json = brstk::encode_json(g, east);
    std::printf("json: %s\n", json->c_str());

    sensor unnamed = east;
    unnamed.name = nullptr; // not nullable
    auto failed = brstk::encode_big_endian(g, unnamed);
    std::printf("unnamed: %s (%s)\n", failed.name(), failed.error().message().c_str());

    bool ok = bytes.ok() && w.next->samples[0] == 195 && w.samples[1] == -12 && failed.code() == NULL_POINTER;
    std::printf("%s\n", ok ? "round trip ok" : "round trip FAILED");
    return ok ? 0 : 1;
}
