// SPDX-License-Identifier: MIT
// Blocks whose JSON text leaves members out, writes runs and raw blocks as
// arrays, or repeats a member name, written with brstk_encode_json (compact
// and indented) and read back with brstk_decode_json.  For every row:
//
//   - the read block holds the bytes the binary decoder gives for the
//     block's little-endian stream (untouched bytes included: both buffers
//     start filled with the same marker), so the reader fills omitted
//     members, length fields and defaults as binary decoding does;
//   - it encodes to the stream the block itself encodes to;
//   - writing it as JSON gives the text it was read from.
//
// The rows: members the writer omits (a nested record made absent by a
// sub-length of 0, a scalar of size 0, TRANSIENT and version-absent arrays
// with a non-zero count), REPEATED runs of scalars and of records on a
// sub-length or a total length, raw blocks, and entries that share a member
// name (null names included), in records small and large enough for the
// reader's name index.  A second table holds runs that the binary engine
// refuses, which the reader refuses with the same code.
//
// Records are real C structs described with offsetof/sizeof, so every row
// holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct inner {
    uint16_t x;
    uint32_t y;
};

// A nested record measured by a sub-length.
struct measured {
    uint8_t len;
    inner in;
    uint16_t after;
};

struct zero_sized {
    uint8_t z[1];  // the size-0 entry lies at offset 0
    uint8_t v;
};

struct counted_words {
    uint8_t n;
    uint16_t a[3];
    uint16_t after;
};

struct item {
    uint32_t a;
    uint8_t b;  // 3 bytes of padding follow: elements lie sizeof(item) apart
};

struct counted_items {
    uint8_t n;
    item items[2];
    uint8_t after;
};

struct word_run {
    uint8_t len;
    uint16_t vals[2];
    uint8_t after;
};

struct item_run {
    uint16_t len;
    item items[2];
    uint16_t after;
};

struct total_items {
    uint32_t total;
    uint8_t k;
    item items[2];
};

struct total_words {
    uint16_t total;
    uint16_t vals[3];
};

struct blocks {
    uint8_t size;
    uint8_t count;
    uint8_t data[6];
    uint8_t after;
};

// A nested record whose REPEATED entry uses the sub-length its parent
// announced.
struct word_list {
    uint16_t vals[2];
};
struct measured_list {
    uint8_t len;
    word_list l;
    uint8_t after;
};

// An ARRAY of REPEATED records: the count ends the run, which the
// sub-length measures.  The sub-length of such a run is not rewritten, so
// the binary decoder takes only elements of the same size on both sides.
struct pair {
    uint16_t a;
    uint16_t b;
};
struct counted_run {
    uint8_t len;
    uint8_t n;
    pair items[2];
};

struct three {
    uint8_t a;
    uint16_t b;
    uint32_t c;
};

struct twelve {
    uint8_t v[12];
};

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

// A grammar, its root and a native block to write, at a data version.
struct fixture {
    grammar g;
    uint32_t root = 0;
    std::vector<uint8_t> block;
    uint32_t version = 0;
    // Text the document must hold (or, with a leading '!', must not hold).
    std::vector<std::string> text_checks;
};

template <class T>
std::vector<uint8_t> block_of(const T &value) {
    return bytes_of(value);
}

struct roundtrip_case {
    const char *name;
    std::function<fixture()> make;
};

void PrintTo(const roundtrip_case &c, std::ostream *os) { *os << c.name; }

fixture absent_through_zero_sub_length() {
    fixture f;
    const uint32_t in =
        f.g.record({BRSTK_FIELD(inner, x).named("x"), BRSTK_FIELD(inner, y).named("y")});
    f.root = f.g.record({BRSTK_FIELD(measured, len).with(SUB_LENGTH).named("len"),
                         nested(BRSTK_OFFSET(measured, in), sizeof(inner), in).named("in"),
                         BRSTK_FIELD(measured, after).named("after")});
    measured m;
    std::memset(&m, 0x5C, sizeof m);  // the absent record's bytes are not read
    m.len = 0;
    m.after = 0x1234;
    f.block = block_of(m);
    f.text_checks = {"!\"in\""};
    return f;
}

fixture measured_record() {
    fixture f = absent_through_zero_sub_length();
    measured m{};
    // The native bytes of `in`: x, its padding and y.
    m.len = static_cast<uint8_t>(offsetof(inner, y) + sizeof(uint32_t));
    m.in = {0x0102, 0x03040506};
    m.after = 7;
    f.block = block_of(m);
    f.text_checks = {"\"in\""};
    return f;
}

fixture size_zero_scalar() {
    fixture f;
    f.root = f.g.record({field(0, 0).named("z"), BRSTK_FIELD(zero_sized, v).named("v")});
    const zero_sized z{{9}, 8};
    f.block = block_of(z);
    f.text_checks = {"!\"z\""};
    return f;
}

fixture words(uint32_t flags, uint32_t entry_version, uint32_t data_version) {
    fixture f;
    f.root = f.g.record({BRSTK_FIELD(counted_words, n).with(ELEMENT_COUNT).named("n"),
                         field(BRSTK_OFFSET(counted_words, a), sizeof(uint16_t), ARRAY | flags)
                             .count(3)
                             .version(entry_version, 0x4321)
                             .named("a"),
                         BRSTK_FIELD(counted_words, after).named("after")});
    const counted_words c{2, {0x1111, 0x2222, 0x3333}, 0x0A0B};
    f.block = block_of(c);
    f.version = data_version;
    f.text_checks = {"!\"a\""};
    return f;
}

fixture transient_items() {
    fixture f;
    const uint32_t it =
        f.g.record({BRSTK_FIELD(item, a).named("a"), BRSTK_FIELD(item, b).named("b")});
    f.root =
        f.g.record({BRSTK_FIELD(counted_items, n).with(ELEMENT_COUNT).named("n"),
                    nested(BRSTK_OFFSET(counted_items, items), sizeof(item), it, ARRAY | TRANSIENT)
                        .count(2)
                        .named("items"),
                    BRSTK_FIELD(counted_items, after).named("after")});
    counted_items c;
    std::memset(&c, 0x77, sizeof c);
    c.n = 2;
    c.after = 5;
    f.block = block_of(c);
    f.text_checks = {"!\"items\""};
    return f;
}

fixture repeated_words() {
    fixture f;
    f.root =
        f.g.record({BRSTK_FIELD(word_run, len).with(SUB_LENGTH).named("len"),
                    field(BRSTK_OFFSET(word_run, vals), sizeof(uint16_t), REPEATED).named("vals"),
                    BRSTK_FIELD(word_run, after).named("after")});
    const word_run w{4, {0xBEEF, 0x0102}, 9};
    f.block = block_of(w);
    f.text_checks = {"48879", "258"};
    return f;
}

fixture repeated_items(uint16_t elements) {
    fixture f;
    const uint32_t it =
        f.g.record({BRSTK_FIELD(item, a).named("a"), BRSTK_FIELD(item, b).named("b")});
    f.root = f.g.record(
        {BRSTK_FIELD(item_run, len).with(SUB_LENGTH).named("len"),
         nested(BRSTK_OFFSET(item_run, items), sizeof(item), it, REPEATED).named("items"),
         BRSTK_FIELD(item_run, after).named("after")});
    item_run r;
    std::memset(&r, 0, sizeof r);
    // The native bytes of the run: whole strides.
    r.len = static_cast<uint16_t>(elements * sizeof(item));
    r.items[0] = {0x01020304, 5};
    r.items[1] = {0x0A0B0C0D, 6};
    r.after = 0x4455;
    // With no element, `after` follows a gap.
    f.block = block_of(r);
    return f;
}

fixture total_length_items() {
    fixture f;
    const uint32_t it =
        f.g.record({BRSTK_FIELD(item, a).named("a"), BRSTK_FIELD(item, b).named("b")});
    f.root = f.g.record(
        {BRSTK_FIELD(total_items, total).with(TOTAL_LENGTH).named("total"),
         BRSTK_FIELD(total_items, k).named("k"),
         nested(BRSTK_OFFSET(total_items, items), sizeof(item), it, REPEATED).named("items")});
    total_items t;
    std::memset(&t, 0, sizeof t);
    t.total = sizeof t;
    t.k = 3;
    t.items[0] = {10, 11};
    t.items[1] = {12, 13};
    f.block = block_of(t);
    return f;
}

fixture total_length_words() {
    fixture f;
    f.root = f.g.record(
        {BRSTK_FIELD(total_words, total).with(TOTAL_LENGTH).named("total"),
         field(BRSTK_OFFSET(total_words, vals), sizeof(uint16_t), REPEATED).named("vals")});
    const total_words t{sizeof(total_words), {1, 2, 65535}};
    f.block = block_of(t);
    return f;
}

fixture raw_blocks(uint8_t count) {
    fixture f;
    f.root = f.g.record({BRSTK_FIELD(blocks, size).with(ELEMENT_SIZE).named("size"),
                         BRSTK_FIELD(blocks, count).with(ELEMENT_COUNT).named("count"),
                         field(BRSTK_OFFSET(blocks, data), 3, ARRAY).count(2).named("data"),
                         field(BRSTK_OFFSET(blocks, data) + 6, 1).named("after")});
    const blocks b{3, count, {1, 2, 3, 250, 0, 6}, 0};
    f.block = block_of(b);
    // The blocks end where `after` begins only when both are there.
    f.block.resize(offsetof(blocks, data) + 3u * count);
    f.block.push_back(0x42);
    f.g.at(f.root + 3).offset = static_cast<uint32_t>(offsetof(blocks, data) + 3u * count);
    f.text_checks = {count == 2 ? "[1, 2, 3,250, 0, 6]" : "[]"};
    return f;
}

fixture inherited_sub_length() {
    fixture f;
    const uint32_t list = f.g.record(
        {field(BRSTK_OFFSET(word_list, vals), sizeof(uint16_t), REPEATED).named("vals")});
    f.root = f.g.record({BRSTK_FIELD(measured_list, len).with(SUB_LENGTH).named("len"),
                         nested(BRSTK_OFFSET(measured_list, l), sizeof(word_list), list).named("l"),
                         BRSTK_FIELD(measured_list, after).named("after")});
    const measured_list m{sizeof(word_list), {{0x0102, 0x0304}}, 5};
    f.block = block_of(m);
    return f;
}

fixture counted_repeated_items() {
    fixture f;
    const uint32_t it =
        f.g.record({BRSTK_FIELD(pair, a).named("a"), BRSTK_FIELD(pair, b).named("b")});
    f.root =
        f.g.record({BRSTK_FIELD(counted_run, len).with(SUB_LENGTH).named("len"),
                    BRSTK_FIELD(counted_run, n).with(ELEMENT_COUNT).named("n"),
                    nested(BRSTK_OFFSET(counted_run, items), sizeof(pair), it, ARRAY | REPEATED)
                        .count(2)
                        .named("items")});
    counted_run c;
    std::memset(&c, 0, sizeof c);
    c.len = 2 * sizeof(pair);
    c.n = 2;
    c.items[0] = {1, 2};
    c.items[1] = {3, 4};
    f.block = block_of(c);
    return f;
}

fixture shared_names(const char *name) {
    fixture f;
    f.root = f.g.record({BRSTK_FIELD(three, a).named(name), BRSTK_FIELD(three, b).named(name),
                         BRSTK_FIELD(three, c).named(name)});
    const three t{1, 0x0203, 0x04050607};
    f.block = block_of(t);
    return f;
}

// Twelve members: the reader indexes the object's names.
fixture many_shared_names() {
    fixture f;
    static const char *const names[] = {"p", "q", "p", "p", "r", "q", "p", "s", "q", "p", "t", "p"};
    for (uint32_t i = 0; i < 12; ++i) f.g.add(field(i, 1).named(names[i]));
    f.g.at(12).flags |= LAST;
    f.root = 1;
    twelve t{};
    for (uint8_t i = 0; i < 12; ++i) t.v[i] = static_cast<uint8_t>(20 + i);
    f.block = block_of(t);
    return f;
}

// ---------------------------------------------------------------------------
// The round trip
// ---------------------------------------------------------------------------

std::vector<uint8_t> little_endian(const fixture &f, const void *block, size_t size) {
    const auto n = static_cast<uint32_t>(size);
    const size_result m = encode(byte_order::little, f.g, f.root, n, block, 0, nullptr, f.version);
    EXPECT_EQ(m.error, SUCCESS);
    std::vector<uint8_t> out(m.size);
    const size_result r =
        encode(byte_order::little, f.g, f.root, n, block, m.size, out.data(), f.version);
    EXPECT_EQ(r.error, SUCCESS);
    out.resize(r.size);
    return out;
}

class OmittedMembers : public ::testing::TestWithParam<roundtrip_case> {};

TEST_P(OmittedMembers, ReadBackAsBinaryDecodingGivesThem) {
    const fixture f = GetParam().make();
    const std::vector<uint8_t> stream = little_endian(f, f.block.data(), f.block.size());
    ASSERT_FALSE(stream.empty());
    const decoded_block binary = decode_block(byte_order::little, f.g, f.root, stream, f.version);
    ASSERT_TRUE(binary.ok());

    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty != 0 ? "indented" : "compact");
        const json_doc doc = write_json(f.g, f.root, f.block.data(),
                                        static_cast<uint32_t>(f.block.size()), pretty, f.version);
        ASSERT_EQ(doc.result.error, SUCCESS) << doc.text;
        for (const std::string &check : f.text_checks) {
            if (check[0] == '!') {
                EXPECT_EQ(doc.text.find(check.substr(1)), std::string::npos) << doc.text;
            } else if (pretty == 0) {
                EXPECT_NE(doc.text.find(check), std::string::npos) << doc.text;
            }
        }

        const json_test::read_result back = json_test::read_json(f.g, f.root, doc.text, f.version);
        ASSERT_TRUE(back.ok()) << doc.text;
        EXPECT_EQ(back.out.bytes(), binary.native.bytes()) << doc.text;
        EXPECT_EQ(little_endian(f, back.out.data(), back.result.size), stream) << doc.text;
        const json_doc again =
            write_json(f.g, f.root, back.out.data(), back.result.size, pretty, f.version);
        ASSERT_EQ(again.result.error, SUCCESS);
        EXPECT_EQ(again.text, doc.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, OmittedMembers,
    ::testing::Values(
        // The writer leaves out a record whose sub-length is 0; the binary
        // decoder writes nothing for it.
        roundtrip_case{"record_absent_through_a_zero_sub_length", absent_through_zero_sub_length},
        // A non-zero sub-length is rewritten with the record's native bytes.
        roundtrip_case{"record_under_a_sub_length", measured_record},
        roundtrip_case{"scalar_of_size_zero", size_zero_scalar},
        // Elements without a member take the entry's default.
        roundtrip_case{"transient_array_of_two", [] { return words(TRANSIENT, 0, 0); }},
        roundtrip_case{"array_absent_in_the_data_version", [] { return words(0, 3, 2); }},
        roundtrip_case{"transient_array_of_records", transient_items},
        // Two u16 on a sub-length once read as one plain entry.
        roundtrip_case{"repeated_u16_on_a_sub_length", repeated_words},
        roundtrip_case{"repeated_records_on_a_sub_length", [] { return repeated_items(2); }},
        roundtrip_case{"empty_run_on_a_sub_length_of_zero", [] { return repeated_items(0); }},
        roundtrip_case{"repeated_records_on_a_total_length", total_length_items},
        roundtrip_case{"repeated_u16_on_a_total_length", total_length_words},
        roundtrip_case{"repeated_u16_on_the_parents_sub_length", inherited_sub_length},
        roundtrip_case{"array_of_repeated_records_on_a_sub_length", counted_repeated_items},
        roundtrip_case{"two_raw_blocks", [] { return raw_blocks(2); }},
        roundtrip_case{"no_raw_block", [] { return raw_blocks(0); }},
        // The k-th member of a name goes to the k-th entry of that name.
        roundtrip_case{"three_entries_sharing_a_name", [] { return shared_names("x"); }},
        roundtrip_case{"three_entries_without_a_name", [] { return shared_names(nullptr); }},
        roundtrip_case{"shared_names_in_an_indexed_object", many_shared_names}),
    [](const ::testing::TestParamInfo<roundtrip_case> &info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Runs the binary engine refuses
// ---------------------------------------------------------------------------

struct refused_case {
    const char *name;
    std::function<fixture()> make;
    const char *text;  // the document read
    error_code error;  // what the reader and the binary decoder both give
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

// A REPEATED entry of `flags` on the sub-length or total length `role`,
// followed by a last scalar.
fixture run_of(uint32_t role, uint32_t flags, bool last) {
    fixture f;
    std::vector<entry> entries = {
        BRSTK_FIELD(word_run, len).with(role).named("len"),
        field(BRSTK_OFFSET(word_run, vals), sizeof(uint16_t), REPEATED | flags).named("vals")};
    if (!last) entries.push_back(BRSTK_FIELD(word_run, after).named("after"));
    f.root = f.g.record(entries);
    return f;
}

class RefusedRuns : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedRuns, FailAsInTheBinaryEngine) {
    const fixture f = GetParam().make();
    EXPECT_TRUE(json_test::read_json(f.g, f.root, GetParam().text).fails_with(GetParam().error));
    // The binary decoder on the stream of the same values.
    const std::vector<uint8_t> stream = {4, 1, 0, 2, 0, 9};
    EXPECT_EQ(decode_block(byte_order::little, f.g, f.root, stream).measured.error,
              GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, RefusedRuns,
    ::testing::Values(
        refused_case{"on_a_total_length_not_last", [] { return run_of(TOTAL_LENGTH, 0, false); },
                     R"({"__id__": 0, "len": 4, "vals": [1, 2], "after": 9})",
                     TOTAL_LENGTH_OVERFLOW},
        refused_case{"without_a_length", [] { return run_of(0, 0, false); },
                     R"({"__id__": 0, "len": 4, "vals": [1, 2], "after": 9})", UNKNOWN_ERROR},
        refused_case{"of_transient_scalars", [] { return run_of(SUB_LENGTH, TRANSIENT, false); },
                     R"({"__id__": 0, "len": 4, "vals": [1, 2], "after": 9})", UNSUPPORTED}),
    [](const ::testing::TestParamInfo<refused_case> &info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Names shared by entries
// ---------------------------------------------------------------------------

TEST(JsonReadSharedNames, EachEntryTakesAMemberOfItsOwn) {
    const fixture f = shared_names("x");
    // Members of one name go to its entries in document order, wherever the
    // other members lie.
    const auto r = json_test::read_json(f.g, f.root, R"({"x": 1, "__id__": 0, "x": 515, "x": 7})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<three>().a, 1u);
    EXPECT_EQ(r.as<three>().b, 515u);
    EXPECT_EQ(r.as<three>().c, 7u);
    // Two members for three entries: the third has none.
    EXPECT_TRUE(json_test::read_json(f.g, f.root, R"({"__id__": 0, "x": 1, "x": 2})")
                    .fails_with(JSON_MISSING_FIELD));
}

TEST(JsonReadSharedNames, AnEntryWhoseMemberTheWriterOmitsTakesNone) {
    // The TRANSIENT entry "x" has no member in the writer's text, so the
    // one "x" there is the later entry's.
    grammar g;
    const uint32_t root =
        g.record({BRSTK_FIELD(three, a).with(TRANSIENT).default_value(9).named("x"),
                  BRSTK_FIELD(three, b).named("x")});
    const auto r = json_test::read_json(g, root, R"({"__id__": 0, "x": 300})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<three>().a, 9u);
    EXPECT_EQ(r.as<three>().b, 300u);
}

}  // namespace
