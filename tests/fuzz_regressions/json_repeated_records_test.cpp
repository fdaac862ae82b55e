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
#include "support/grammar_builder.hpp"

namespace {

struct element {
    uint16_t v;
};
struct run_record {
    uint8_t len;
    element items[4];
    uint8_t x;
};

using namespace brstk_test;

// 1 element, 2 run_record (the root).
grammar run_grammar() {
    grammar g;
    g.record({field(0, 2).named("v")});
    g.record({
        BRSTK_FIELD(run_record, len).with(SUB_LENGTH).named("len"),
        nested(BRSTK_OFFSET(run_record, items), sizeof(element), 1, REPEATED)
            .count(4)
            .named("items"),
        BRSTK_FIELD(run_record, x).named("x"),
    });
    return g;
}

std::string write(const grammar &rg, const run_record &in, uint32_t pretty) {
    char out[512] = {};
    const size_result r = brstk_encode_json(2, rg.count(), rg.data(), sizeof in, &in, sizeof out, out, 0, pretty);
    EXPECT_EQ(r.error, SUCCESS) << brstk_get_error(r.error);
    return std::string(out);
}

TEST(FuzzRegression, JsonWriterClosesARunOfRecordsEndedByItsSubLength) {
    const grammar rg = run_grammar();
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
