// SPDX-License-Identifier: MIT
// The variant a union picks, over the three walks that pick one: the binary
// engine (encoding, decoding, the dry-run check), the JSON writer and the
// JSON reader.  A UNION entry whose `count` is not 0 has that many
// variants, and a selector at or above it is refused with INVALID_ENUM
// everywhere; with `count` 0 a selector past the table walks whatever
// records follow it.  On a run of unions `count` is the run's capacity and
// bounds no selector.
//
// Each row is run against a twin grammar without the bound (count 0, no
// program), whose stream and JSON text are what the bounded grammar must
// write and read alike when it accepts the selector, and must refuse to read
// when it does not.
//
// Relies on support/conversions.hpp and the JSON test helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

union small_variant {
    uint32_t a;
    uint16_t b;
    uint8_t c;
};

struct one_union {
    uint64_t sel;
    small_variant u;
    uint32_t tail;
};

// Two unions in a run, both read by the one selector.
struct union_run {
    uint64_t sel;
    uint32_t n;
    small_variant items[2];
    uint32_t tail;
};

struct bound_case {
    const char *name;
    uint32_t count;  // the UNION entry's count
    bool run;        // an ARRAY of two unions: count is its capacity
    bool program;    // the union's program refuses selector 1
    uint64_t selector;
    error_code expected;
};
void PrintTo(const bound_case &c, std::ostream *os) { *os << c.name; }

constexpr uint64_t high_word = uint64_t{1} << 32;

// The root record, its union's variant table of three (a u32, a u16, a u8)
// and two single-entry records after it that a selector past the table
// walks into (3: a u32, 4: a u16).
struct union_grammar {
    grammar g;
    uint32_t root = 0;
};

union_grammar make_grammar(uint32_t count, bool run, bool program) {
    union_grammar u;
    grammar &g = u.g;
    if (run) {
        u.root =
            g.record("union_run",
                     {
                         BRSTK_FIELD(union_run, sel).with(SELECTOR).named("sel"),
                         BRSTK_FIELD(union_run, n).with(ELEMENT_COUNT).named("n"),
                         union_of(BRSTK_OFFSET(union_run, items), sizeof(small_variant), 0, ARRAY)
                             .count(count)
                             .named("items"),
                         BRSTK_FIELD(union_run, tail).named("tail"),
                     });
    } else {
        u.root =
            g.record("one_union", {
                                      BRSTK_FIELD(one_union, sel).with(SELECTOR).named("sel"),
                                      union_of(BRSTK_OFFSET(one_union, u), sizeof(small_variant), 0)
                                          .count(count)
                                          .named("u"),
                                      BRSTK_FIELD(one_union, tail).named("tail"),
                                  });
    }
    const uint32_t the_union = run ? u.root + 2 : u.root + 1;
    g.at(the_union).sub_index = g.variants(
        "small_variant", {field(0, 4).named("a"), field(0, 2).named("b"), field(0, 1).named("c")});
    g.record("after_three", {field(0, 4).named("d")});
    g.record("after_four", {field(0, 2).named("e")});
    if (program)  // selector != 1
        g.at(the_union).program =
            g.program({OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_EQ, OP_PUSH_U8, 0, OP_EQ, OP_END});
    return u;
}

std::vector<uint8_t> native_record(const bound_case &c) {
    if (c.run) {
        union_run r{};
        r.sel = c.selector;
        r.n = 2;
        r.items[0].a = 0x11223344;
        r.items[1].a = 0x55667788;
        r.tail = 0x99AABBCC;
        return bytes_of(r);
    }
    one_union r{};
    r.sel = c.selector;
    r.u.a = 0x11223344;
    r.tail = 0x99AABBCC;
    return bytes_of(r);
}

// The stream of a native block, or empty when encoding fails.
std::vector<uint8_t> encoded(byte_order order, const union_grammar &u, const uint8_t *block,
                             uint32_t size) {
    const size_result dry = encode(order, u.g, u.root, size, block, 0, nullptr);
    if (dry.error != SUCCESS) return {};
    std::vector<uint8_t> stream(dry.size);
    const size_result real = encode(order, u.g, u.root, size, block, dry.size, stream.data());
    if (real.error != SUCCESS) return {};
    stream.resize(real.size);
    return stream;
}

class UnionBounds : public ::testing::TestWithParam<bound_case> {};

TEST_P(UnionBounds, AllThreeWalksAgree) {
    const bound_case &c = GetParam();
    const union_grammar twin = make_grammar(0, c.run, false);
    const union_grammar bounded = make_grammar(c.count, c.run, c.program);
    const std::vector<uint8_t> in = native_record(c);
    const auto in_size = static_cast<uint32_t>(in.size());

    EXPECT_EQ(__internal_checking(bounded.root, bounded.g.count(), bounded.g.data(), in_size,
                                  in.data(), 0),
              c.expected);

    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        const std::vector<uint8_t> stream = encoded(order, twin, in.data(), in_size);
        ASSERT_FALSE(stream.empty());
        const auto stream_size = static_cast<uint32_t>(stream.size());
        EXPECT_EQ(encode(order, bounded.g, bounded.root, in_size, in.data(), 0, nullptr).error,
                  c.expected);
        const decoded_block back = decode_block(order, bounded.g, bounded.root, stream);
        EXPECT_EQ(back.measured.error, c.expected);
        if (c.expected != SUCCESS) {
            aligned_buffer out(in_size + 64);
            EXPECT_EQ(decode(order, bounded.g, bounded.root, stream_size, stream.data(),
                             static_cast<uint32_t>(out.size()), out.data())
                          .error,
                      c.expected);
            continue;
        }
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(encoded(order, bounded, in.data(), in_size), stream);
        EXPECT_EQ(encoded(order, bounded, back.native.data(), back.size()), stream);
    }

    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        const json_doc doc = write_json(twin.g, twin.root, in.data(), in_size, pretty);
        ASSERT_EQ(doc.result.error, SUCCESS);
        const json_doc written = write_json(bounded.g, bounded.root, in.data(), in_size, pretty);
        EXPECT_EQ(written.result.error, c.expected) << written.text;
        const json_test::read_result read = json_test::read_json(bounded.g, bounded.root, doc.text);
        if (c.expected != SUCCESS) {
            EXPECT_TRUE(read.fails_with(c.expected)) << doc.text;
            continue;
        }
        EXPECT_EQ(written.text, doc.text);
        ASSERT_TRUE(read.ok()) << doc.text;
        const auto read_size = static_cast<uint32_t>(read.result.size);
        EXPECT_EQ(encoded(byte_order::little, bounded, read.out.data(), read_size),
                  encoded(byte_order::little, twin, in.data(), in_size));
        EXPECT_EQ(write_json(bounded.g, bounded.root, read.out.data(), read_size, pretty).text,
                  doc.text);
    }
}

const bound_case bound_cases[] = {
    // count 0: no bound, a selector past the table walks the records after it.
    {"NoCountSelectorInTable", 0, false, false, 1, SUCCESS},
    {"NoCountSelectorPastTable", 0, false, false, 4, SUCCESS},
    // The variant comes from the selector's low word.
    {"NoCountHighWordIgnored", 0, false, false, high_word + 1, SUCCESS},
    {"BelowCount", 3, false, false, 2, SUCCESS},
    {"FirstVariantOfOne", 1, false, false, 0, SUCCESS},
    {"AtCount", 3, false, false, 3, INVALID_ENUM},
    {"AboveCount", 3, false, false, 4, INVALID_ENUM},
    {"AtCountOfOne", 1, false, false, 1, INVALID_ENUM},
    // The whole selector is compared, not the low word the variant uses.
    {"HighWordAboveCount", 3, false, false, high_word + 1, INVALID_ENUM},
    // The count bounds the selector, whatever the table holds.
    {"CountShorterThanTable", 2, false, false, 2, INVALID_ENUM},
    {"CountLongerThanTable", 5, false, false, 4, SUCCESS},
    // Below the count the program still has its say.
    {"ProgramRefusesBelowCount", 3, false, true, 1, INVALID_ENUM},
    {"ProgramAcceptsBelowCount", 3, false, true, 2, SUCCESS},
    {"CountRefusesWhatTheProgramAccepts", 3, false, true, 3, INVALID_ENUM},
    // A run of unions: count is the run's capacity, no variant count.
    {"RunNoCount", 0, true, false, 4, SUCCESS},
    {"RunSelectorAtCapacity", 2, true, false, 2, SUCCESS},
    {"RunSelectorAboveCapacity", 2, true, false, 3, SUCCESS},
    {"RunSelectorBelowCapacity", 2, true, false, 1, SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(, UnionBounds, ::testing::ValuesIn(bound_cases),
                         [](const ::testing::TestParamInfo<bound_case> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
