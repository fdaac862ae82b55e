// SPDX-License-Identifier: MIT
// Arrays whose entry writes no member of its own, or whose elements may
// write nothing: raw blocks of a TRANSIENT entry or of one newer than the
// data, and arrays of records under a sub-length of 0.  Each row checks the
// exact text in both layouts, that the document reads back, that the block
// read encodes to the stream of the original, and that writing the block
// read gives the same text again; the writer's plain model
// (writer_model.hpp) writes the same text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"
#include "json/writer_model.hpp"
#include "json/writer_support.hpp"

namespace {

using namespace brstk_test;

struct blocks_rec {
    uint8_t size;
    uint8_t count;
    uint8_t data[6];
    uint8_t after;
};

struct pair16 {
    uint16_t a;
    uint16_t b;
};

struct measured_items {
    uint32_t len;
    uint32_t n;
    pair16 items[2];
    uint32_t after;
};

// The items end the record.
struct measured_tail {
    uint32_t len;
    uint32_t n;
    pair16 items[2];
};

struct subject {
    grammar g;
    uint32_t root = 0;
    std::vector<uint8_t> block;
    uint32_t version = 0;
};

template <class T>
std::vector<uint8_t> block_of(const T &v) {
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return {p, p + sizeof v};
}

// {size, count, d: `count` raw blocks of `size` bytes, after}; `d_flags`
// and `d_version` go on the blocks' entry, `d_sub` is its sub_index (raw
// blocks do not use it, but it makes the entry look like records).
subject raw_blocks(uint8_t count, uint32_t d_flags, uint32_t d_version, bool d_sub,
                   uint32_t data_version) {
    subject s;
    const uint32_t rec = d_sub ? s.g.record({BRSTK_FIELD(pair16, a).named("a")}) : 0;
    s.root = s.g.record({
        BRSTK_FIELD(blocks_rec, size).with(ELEMENT_SIZE).named("size"),
        BRSTK_FIELD(blocks_rec, count).with(ELEMENT_COUNT).named("count"),
        field(BRSTK_OFFSET(blocks_rec, data), 1, ARRAY | d_flags)
            .count(6)
            .sub(rec)
            .version(d_version)
            .named("d"),
        BRSTK_FIELD(blocks_rec, after).named("after"),
    });
    const blocks_rec b{3, count, {1, 2, 3, 250, 0, 6}, 9};
    s.block = block_of(b);
    if (count == 0) {
        // No block: `after` follows the count.
        s.g.at(s.root + 3).offset = BRSTK_OFFSET(blocks_rec, data);
        s.block.resize(offsetof(blocks_rec, data));
        s.block.push_back(9);
    }
    s.version = data_version;
    return s;
}

// {len (SUB_LENGTH) = 0, n, items: records, after unless the items end the
// record}; with ARRAY in `flags`, n is their ELEMENT_COUNT.
subject zero_sub_length_items(uint32_t n, uint32_t flags, bool items_last) {
    subject s;
    const uint32_t it =
        s.g.record({BRSTK_FIELD(pair16, a).named("a"), BRSTK_FIELD(pair16, b).named("b")});
    std::vector<entry> entries = {
        BRSTK_FIELD(measured_items, len).with(SUB_LENGTH).named("len"),
        BRSTK_FIELD(measured_items, n).with((flags & ARRAY) != 0 ? ELEMENT_COUNT : 0).named("n"),
        nested(BRSTK_OFFSET(measured_items, items), sizeof(pair16), it, flags)
            .count(2)
            .named("items"),
    };
    if (!items_last) entries.push_back(BRSTK_FIELD(measured_items, after).named("after"));
    s.root = s.g.record(entries);
    const measured_items m{0, n, {{1, 2}, {3, 4}}, 7};
    s.block = block_of(m);
    if (items_last) s.block.resize(sizeof(measured_tail));
    return s;
}

struct row {
    const char *name;
    subject (*make)();
    uint32_t pretty;
    const char *text;
};

const row rows[] = {
    {"transient_blocks", [] { return raw_blocks(2, TRANSIENT, 0, false, 0); }, 0,
     R"({"__id__": 0, "size": 3, "count": 2, "d": [1, 2, 3,250, 0, 6], "after": 9})"},
    {"transient_blocks_indented", [] { return raw_blocks(2, TRANSIENT, 0, false, 0); }, 1,
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 2,\n"
     "    \"d\": [1, 2, 3,250, 0, 6],\n    \"after\": 9\n}"},
    {"absent_blocks", [] { return raw_blocks(2, 0, 2, false, 1); }, 0,
     R"({"__id__": 0, "size": 3, "count": 2, "d": [1, 2, 3,250, 0, 6], "after": 9})"},
    {"absent_blocks_indented", [] { return raw_blocks(2, 0, 2, false, 1); }, 1,
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 2,\n"
     "    \"d\": [1, 2, 3,250, 0, 6],\n    \"after\": 9\n}"},
    // A sub_index on the blocks' entry: the array still closes on the
    // member's line, and the record's brace on a line of its own.
    {"transient_blocks_of_record_entry", [] { return raw_blocks(2, TRANSIENT, 0, true, 0); }, 0,
     R"({"__id__": 0, "size": 3, "count": 2, "d": [1, 2, 3,250, 0, 6], "after": 9})"},
    {"transient_blocks_of_record_entry_indented",
     [] { return raw_blocks(2, TRANSIENT, 0, true, 0); }, 1,
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 2,\n"
     "    \"d\": [1, 2, 3,250, 0, 6],\n    \"after\": 9\n}"},
    {"present_blocks", [] { return raw_blocks(2, 0, 2, false, 2); }, 0,
     R"({"__id__": 0, "size": 3, "count": 2, "d": [1, 2, 3,250, 0, 6], "after": 9})"},
    // No block: a TRANSIENT or absent entry writes no member.
    {"transient_no_block", [] { return raw_blocks(0, TRANSIENT, 0, false, 0); }, 0,
     R"({"__id__": 0, "size": 3, "count": 0, "after": 9})"},
    {"absent_no_block_indented", [] { return raw_blocks(0, 0, 2, false, 1); }, 1,
     "{\n    \"__id__\": 0,\n    \"size\": 3,\n    \"count\": 0,\n    \"after\": 9\n}"},
    {"present_no_block", [] { return raw_blocks(0, 0, 0, false, 0); }, 0,
     R"({"__id__": 0, "size": 3, "count": 0, "d": [], "after": 9})"},
    // Records under a sub-length of 0: an empty counted array, and a
    // REPEATED run that the length ends before its first element.
    {"zero_sub_length_counted", [] { return zero_sub_length_items(0, ARRAY, false); }, 0,
     R"({"__id__": 0, "len": 0, "n": 0, "items": [], "after": 7})"},
    {"zero_sub_length_counted_indented", [] { return zero_sub_length_items(0, ARRAY, false); }, 1,
     "{\n    \"__id__\": 0,\n    \"len\": 0,\n    \"n\": 0,\n    \"items\": [],\n"
     "    \"after\": 7\n}"},
    {"zero_sub_length_counted_last_indented",
     [] { return zero_sub_length_items(0, ARRAY | REPEATED, true); }, 1,
     "{\n    \"__id__\": 0,\n    \"len\": 0,\n    \"n\": 0,\n    \"items\": []\n}"},
    {"zero_sub_length_repeated", [] { return zero_sub_length_items(2, REPEATED, false); }, 0,
     R"({"__id__": 0, "len": 0, "n": 2, "items": [], "after": 7})"},
    {"zero_sub_length_repeated_last_indented",
     [] { return zero_sub_length_items(2, REPEATED, true); }, 1,
     "{\n    \"__id__\": 0,\n    \"len\": 0,\n    \"n\": 2,\n    \"items\": []\n}"},
};

std::vector<uint8_t> little_endian(const subject &s, const void *block, size_t size) {
    std::vector<uint8_t> out(256);
    const size_result r =
        brstk_encode_little_endian(s.root, s.g.count(), s.g.data(),
                                   static_cast<uint32_t>(size), block,
                                   static_cast<uint32_t>(out.size()), out.data(), s.version);
    EXPECT_EQ(r.error, SUCCESS);
    out.resize(r.error == SUCCESS ? r.size : 0);
    return out;
}

class SilentArrays : public ::testing::TestWithParam<row> {};

TEST_P(SilentArrays, WritesValidTextThatReadsBack) {
    const row &r = GetParam();
    const subject s = r.make();
    const json_doc doc = write_json(s.g, s.root, s.block.data(),
                                    static_cast<uint32_t>(s.block.size()), r.pretty, s.version);
    ASSERT_EQ(doc.result.error, SUCCESS) << doc.text;
    EXPECT_EQ(doc.text, r.text);

    std::vector<char> model(doc.text.size() + 2, '\x7e');
    const size_result m = brstk::encode_json_document<json_model::model_side>(
        s.root, s.g.count(), s.g.data(), static_cast<uint32_t>(s.block.size()), s.block.data(),
        static_cast<uint32_t>(model.size()), model.data(), s.version, r.pretty);
    EXPECT_EQ(m.error, SUCCESS);
    EXPECT_EQ(std::string(model.data()), doc.text);

    const json_test::read_result back = json_test::read_json(s.g, s.root, doc.text, s.version);
    ASSERT_TRUE(back.ok()) << doc.text;
    // A block read holds no native bytes for a run a length ended early.
    const std::vector<uint8_t> stream = little_endian(s, s.block.data(), s.block.size());
    EXPECT_FALSE(stream.empty());
    EXPECT_EQ(little_endian(s, back.out.data(), back.out.size()), stream);

    const json_doc again = write_json(s.g, s.root, back.out.data(),
                                      static_cast<uint32_t>(back.out.size()), r.pretty, s.version);
    EXPECT_EQ(again.result.error, SUCCESS);
    EXPECT_EQ(again.text, doc.text);
}

INSTANTIATE_TEST_SUITE_P(, SilentArrays, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<row> &info) {
                             return std::string(info.param.name);
                         });

// A counted array of records whose first element a sub-length of 0 makes
// absent: the element takes no byte, so the walk refuses the run, as the
// binary forms do, and the text stops before the array was opened.
struct failing_row {
    const char *name;
    uint32_t n;
    uint32_t pretty;
    const char *text;
};

const failing_row failing_rows[] = {
    {"one_item", 1, 0, R"({"__id__": 0, "len": 0, "n": 1)"},
    {"two_items", 2, 0, R"({"__id__": 0, "len": 0, "n": 2)"},
    {"two_items_indented", 2, 1, "{\n    \"__id__\": 0,\n    \"len\": 0,\n    \"n\": 2"},
};

class ZeroSubLengthRuns : public ::testing::TestWithParam<failing_row> {};

TEST_P(ZeroSubLengthRuns, FailLikeTheBinaryForms) {
    const failing_row &r = GetParam();
    const subject s = zero_sub_length_items(r.n, ARRAY, false);
    const json_doc doc = write_json(s.g, s.root, s.block.data(),
                                    static_cast<uint32_t>(s.block.size()), r.pretty);
    std::vector<uint8_t> out(256);
    const size_result binary =
        brstk_encode_little_endian(s.root, s.g.count(), s.g.data(),
                                   static_cast<uint32_t>(s.block.size()), s.block.data(),
                                   static_cast<uint32_t>(out.size()), out.data(), 0);
    EXPECT_EQ(binary.error, UNSUPPORTED);
    EXPECT_EQ(doc.result.error, binary.error);
    EXPECT_EQ(doc.text, r.text);
}

INSTANTIATE_TEST_SUITE_P(, ZeroSubLengthRuns, ::testing::ValuesIn(failing_rows),
                         [](const ::testing::TestParamInfo<failing_row> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
