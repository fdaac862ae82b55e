// Found with the fuzz seed generator: the JSON writer never closes a
// REPEATED run of records that ends when its sub-length is used up.  The
// document then lacks the run's closing bracket, and the next member is
// written inside the array ("items": [{...},{...}, "x": 9}), which no JSON
// reader accepts.  A REPEATED run of scalars is closed correctly.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "brastelwick.h"

namespace {

struct element {
    uint16_t v;
};
struct run_record {
    uint8_t len;
    element items[4];
    uint8_t x;
};

struct run_grammar {
    grammar_entry g[4] = {};
    run_grammar() {
        g[0].flags = LAST;  // 1: element {v}
        g[0].size = 2;
        g[0].name = "v";
        g[1].flags = SUB_LENGTH;  // 2: run_record
        g[1].size = 1;
        g[1].offset = offsetof(run_record, len);
        g[1].name = "len";
        g[2].flags = REPEATED;
        g[2].size = sizeof(element);
        g[2].count = 4;
        g[2].sub_index = 1;
        g[2].offset = offsetof(run_record, items);
        g[2].name = "items";
        g[3].flags = LAST;
        g[3].size = 1;
        g[3].offset = offsetof(run_record, x);
        g[3].name = "x";
    }
};

std::string write(const run_grammar &rg, const run_record &in, uint32_t pretty) {
    char out[512] = {};
    const size_result r = brstk_encode_json(2, 4, rg.g, sizeof in, &in, sizeof out, out, 0, pretty);
    EXPECT_EQ(r.error, SUCCESS) << brstk_get_error(r.error);
    return std::string(out);
}

TEST(FuzzRegression, JsonWriterClosesARunOfRecordsEndedByItsSubLength) {
    const run_grammar rg;
    run_record in{};
    in.len = 2 * sizeof(element);
    in.items[0].v = 1;
    in.items[1].v = 2;
    in.x = 9;
    EXPECT_EQ(write(rg, in, 0),
              "{\"__id__\": 0, \"len\": 4, \"items\": [{\"__id__\": 1, \"v\": 1},"
              "{\"__id__\": 2, \"v\": 2}], \"x\": 9}");
    EXPECT_EQ(write(rg, in, 1),
              "{\n"
              "    \"__id__\": 0,\n"
              "    \"len\": 4,\n"
              "    \"items\": [\n"
              "        {\n"
              "            \"__id__\": 1,\n"
              "            \"v\": 1\n"
              "        },\n"
              "        {\n"
              "            \"__id__\": 2,\n"
              "            \"v\": 2\n"
              "        }\n"
              "    ],\n"
              "    \"x\": 9\n"
              "}");
}

}  // namespace
