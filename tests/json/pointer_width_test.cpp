// SPDX-License-Identifier: MIT
// A JSON pointer or string member is refused when its entry's slot is not
// the host's pointer width, as the binary engine refuses it: the address
// written there would be cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "brastelwick.h"

namespace {

TEST(JsonPointerWidth, NarrowSlotsAreRefused) {
    for (uint32_t kind : {uint32_t{POINTER}, uint32_t{STRING}}) {
        grammar_entry g[3] = {};
        g[0].size = 4;
        g[0].name = "tag";
        g[1].flags = kind | NULLABLE | LAST;
        g[1].offset = 4;
        g[1].size = 2;  // never a pointer width
        g[1].sub_index = kind == POINTER ? 3 : 0;
        g[1].name = "p";
        g[2].flags = LAST;
        g[2].size = 4;
        g[2].name = "x";
        const char *text = kind == POINTER ? R"({"__id__": 0, "tag": 1, "p": {"__id__": 1, "x": 5}})"
                                           : R"({"__id__": 0, "tag": 1, "p": "text"})";
        alignas(8) uint8_t out[64] = {};
        const size_result r = brstk_decode_json(1, 3, g, static_cast<uint32_t>(std::strlen(text)),
                                                text, sizeof out, out, 0);
        EXPECT_EQ(r.error, UNSUPPORTED) << (kind == POINTER ? "pointer" : "string");
        // The same member in a slot of the host's width reads back.
        g[1].size = sizeof(void *);
        g[1].offset = 8;
        const size_result ok = brstk_decode_json(
            1, 3, g, static_cast<uint32_t>(std::strlen(text)), text, sizeof out, out, 0);
        EXPECT_EQ(ok.error, SUCCESS) << (kind == POINTER ? "pointer" : "string");
    }
}

}  // namespace
