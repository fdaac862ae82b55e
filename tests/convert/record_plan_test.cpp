// SPDX-License-Identifier: MIT
// Runs of plain scalars and arrays of plain records are converted from a
// plan made once per run.  Every result must be the one the field-by-field
// walk gives: the walk is forced by marking every entry as present from
// data version 1 (which changes nothing at version 1 but keeps the entries
// from counting as plain), and both grammars are run on every cut of the
// input and of the output, in both byte orders, both directions, with and
// without an output buffer, and in place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

constexpr uint8_t fill = 0xA5;
constexpr uint32_t version = 1;

using brstk_test::field;
using brstk_test::nested;

#define PLAN_MEMBER(type, member) offsetof(type, member), sizeof(type::member)

struct mixed {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    uint8_t e;
    double f;
    uint16_t g;
    uint8_t raw[3];  // crosses unchanged
    uint32_t h;
};

struct wide {
    uint16_t v[40];
    uint8_t tail;
};

struct element {
    uint8_t a;
    uint32_t b;
    uint16_t c;  // the native stride goes on past c
};
struct holder {
    uint32_t head;
    uint16_t count;
    element items[6];
    uint8_t after;
};

struct deep_holder {
    uint16_t count;
    element items[3];
};

struct many {
    uint8_t v[40];
};
struct many_holder {
    uint32_t count;
    many items[3];
};

struct skipping {
    uint32_t unused;  // not in the grammar: the element starts with a gap
    uint16_t x;
    uint16_t y;
};
struct skipping_holder {
    uint8_t count;
    skipping items[5];
};

template <class T>
std::vector<uint8_t> bytes_of(const T &v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Native bytes with every byte different, gaps included.
template <class T>
std::vector<uint8_t> patterned() {
    std::vector<uint8_t> b(sizeof(T));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

struct plan_case {
    std::string name;
    std::vector<grammar_entry> grammar;
    uint32_t root;
    std::vector<uint8_t> native;
    bool succeeds;  // whether the whole record converts
};
std::ostream &operator<<(std::ostream &os, const plan_case &c) { return os << c.name; }

std::vector<plan_case> cases() {
    std::vector<plan_case> v;
    v.push_back({"mixed_scalars_with_gaps",
                 {field(PLAN_MEMBER(mixed, a)), field(PLAN_MEMBER(mixed, b)),
                  field(PLAN_MEMBER(mixed, c)), field(PLAN_MEMBER(mixed, d)),
                  field(PLAN_MEMBER(mixed, e)), field(PLAN_MEMBER(mixed, f)),
                  field(PLAN_MEMBER(mixed, g)), field(PLAN_MEMBER(mixed, raw)),
                  field(PLAN_MEMBER(mixed, h), LAST)},
                 1,
                 patterned<mixed>(),
                 true});
    {
        // More fields than one plan holds.
        plan_case c{"longer_than_one_plan", {}, 1, patterned<wide>(), true};
        for (uint32_t i = 0; i < 40; ++i)
            c.grammar.push_back(field(offsetof(wide, v) + 2 * i, 2));
        c.grammar.push_back(field(PLAN_MEMBER(wide, tail), LAST));
        v.push_back(c);
    }
    {
        holder h{};
        std::memcpy(&h, patterned<holder>().data(), sizeof h);
        h.count = 6;
        grammar_entry items = nested(offsetof(holder, items), sizeof(element), 1, ARRAY);
        items.count = 6;
        v.push_back({"array_of_plain_records",
                     {field(PLAN_MEMBER(element, a)), field(PLAN_MEMBER(element, b)),
                      field(PLAN_MEMBER(element, c), LAST),
                      field(PLAN_MEMBER(holder, head)),
                      field(PLAN_MEMBER(holder, count), ELEMENT_COUNT), items,
                      field(PLAN_MEMBER(holder, after), LAST)},
                     4,
                     bytes_of(h),
                     true});
    }
    {
        skipping_holder h{};
        std::memcpy(&h, patterned<skipping_holder>().data(), sizeof h);
        h.count = 4;  // fewer elements than the array holds
        grammar_entry items =
            nested(offsetof(skipping_holder, items), sizeof(skipping), 1, ARRAY | LAST);
        items.count = 5;
        v.push_back({"array_elements_starting_with_a_gap",
                     {field(PLAN_MEMBER(skipping, x)), field(PLAN_MEMBER(skipping, y), LAST),
                      field(PLAN_MEMBER(skipping_holder, count), ELEMENT_COUNT), items},
                     3,
                     bytes_of(h),
                     true});
    }
    v.push_back({"overlapping_field_after_a_run",
                 {field(0, 4), field(4, 4), field(6, 2), field(8, 4, LAST)},
                 1,
                 patterned<uint64_t[2]>(),
                 false});
    v.push_back({"run_reaching_the_grammar_end_without_last",
                 {field(0, 4), field(4, 2), field(8, 8)},
                 1,
                 patterned<uint64_t[2]>(),
                 false});
    {
        holder h{};
        std::memcpy(&h, patterned<holder>().data(), sizeof h);
        h.count = 6;
        grammar_entry items = nested(offsetof(holder, items), sizeof(element), 1, ARRAY);
        items.count = 6;
        // The element record ends without LAST: no element converts.
        v.push_back({"array_of_records_running_off_the_grammar",
                     {field(PLAN_MEMBER(holder, head)),
                      field(PLAN_MEMBER(holder, count), ELEMENT_COUNT), items,
                      field(PLAN_MEMBER(element, a)), field(PLAN_MEMBER(element, b))},
                     1,
                     bytes_of(h),
                     false});
        v.back().grammar[2].sub_index = 4;
    }
    for (const uint32_t wrappers : {BRSTK_MAX_NESTING_DEPTH - 1, BRSTK_MAX_NESTING_DEPTH}) {
        // An array of plain records at the deepest level records may nest,
        // and one level past it: the elements there fail as any record would.
        deep_holder h{};
        std::memcpy(&h, patterned<deep_holder>().data(), sizeof h);
        h.count = 3;
        grammar_entry items = nested(offsetof(deep_holder, items), sizeof(element), 1, ARRAY | LAST);
        items.count = 3;
        plan_case c{wrappers == BRSTK_MAX_NESTING_DEPTH ? "array_past_the_nesting_limit"
                                                        : "array_at_the_nesting_limit",
                    {field(PLAN_MEMBER(element, a)), field(PLAN_MEMBER(element, b)),
                     field(PLAN_MEMBER(element, c), LAST),
                     field(PLAN_MEMBER(deep_holder, count), ELEMENT_COUNT), items},
                    6,
                    bytes_of(h),
                    wrappers != BRSTK_MAX_NESTING_DEPTH};
        // Records wrapping one another, each at the start of the one around it.
        for (uint32_t w = 0; w < wrappers; ++w) {
            const uint32_t next = w + 1 == wrappers ? 4 : 6 + w + 1;
            c.grammar.push_back(nested(0, sizeof(deep_holder), next, LAST));
        }
        v.push_back(c);
    }
    {
        // Elements with more fields than one plan holds.
        many_holder h{};
        std::memcpy(&h, patterned<many_holder>().data(), sizeof h);
        h.count = 3;
        plan_case c{"array_of_records_longer_than_one_plan", {}, 41, bytes_of(h), true};
        for (uint32_t i = 0; i < 40; ++i) c.grammar.push_back(field(i, 1, i == 39 ? LAST : 0));
        grammar_entry items = nested(offsetof(many_holder, items), sizeof(many), 1, ARRAY | LAST);
        items.count = 3;
        c.grammar.push_back(field(PLAN_MEMBER(many_holder, count), ELEMENT_COUNT));
        c.grammar.push_back(items);
        v.push_back(c);
    }
    return v;
}

// The same grammar with every entry present from data version 1 only.
std::vector<grammar_entry> walked(const std::vector<grammar_entry> &g) {
    std::vector<grammar_entry> w = g;
    for (grammar_entry &e : w) e.version = version;
    return w;
}

using convert_fn = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                   const void *, uint32_t, void *, uint32_t);

struct run {
    error_code error;
    uint32_t size;
    std::vector<uint8_t> out;  // the whole output buffer after the call
    bool operator==(const run &o) const {
        return error == o.error && size == o.size && out == o.out;
    }
};
std::ostream &operator<<(std::ostream &os, const run &r) {
    return os << brstk_get_error(r.error) << " size " << r.size << " over " << r.out.size()
              << " bytes";
}

// One call: `input_size` bytes of `input`, an output of `capacity` bytes
// filled with a pattern first (none when `dry`).
run call(convert_fn fn, const plan_case &c, const std::vector<grammar_entry> &g,
         const std::vector<uint8_t> &input, uint32_t input_size, uint32_t capacity, bool dry) {
    std::vector<uint8_t> in(input.begin(), input.begin() + input_size);
    std::vector<uint8_t> out(capacity + 1, fill);
    const size_result r = fn(c.root, static_cast<uint32_t>(g.size()), g.data(), input_size,
                             in.data(), dry ? 0 : capacity, dry ? nullptr : out.data(), version);
    out.pop_back();
    return {r.error, r.size, out};
}

class RecordPlan : public ::testing::TestWithParam<plan_case> {};

TEST_P(RecordPlan, GivesTheFieldByFieldResultOnEveryCut) {
    const plan_case &c = GetParam();
    const std::vector<grammar_entry> reference = walked(c.grammar);
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const convert_fn encode = big ? brstk_encode_big_endian : brstk_encode_little_endian;
        const convert_fn decode = big ? brstk_decode_big_endian : brstk_decode_little_endian;
        const auto native_size = static_cast<uint32_t>(c.native.size());

        const run whole = call(encode, c, c.grammar, c.native, native_size, native_size, false);
        EXPECT_EQ(whole, call(encode, c, reference, c.native, native_size, native_size, false));
        ASSERT_EQ(whole.error == SUCCESS, c.succeeds) << brstk_get_error(whole.error);

        for (uint32_t n = 0; n <= native_size; ++n) {
            SCOPED_TRACE("encoding " + std::to_string(n) + " input bytes");
            EXPECT_EQ(call(encode, c, c.grammar, c.native, n, native_size, false),
                      call(encode, c, reference, c.native, n, native_size, false));
            EXPECT_EQ(call(encode, c, c.grammar, c.native, n, 0, true),
                      call(encode, c, reference, c.native, n, 0, true));
            EXPECT_EQ(call(encode, c, c.grammar, c.native, native_size, n, false),
                      call(encode, c, reference, c.native, native_size, n, false));
        }
        if (!c.succeeds) continue;

        std::vector<uint8_t> encoded = whole.out;
        encoded.resize(whole.size);
        const auto encoded_size = static_cast<uint32_t>(encoded.size());
        const run back = call(decode, c, c.grammar, encoded, encoded_size, native_size, false);
        ASSERT_EQ(back.error, SUCCESS);
        // The decoded record encodes to the same bytes again.
        const run again = call(encode, c, c.grammar, back.out, native_size, encoded_size, false);
        EXPECT_EQ(again.error, SUCCESS);
        EXPECT_EQ(again.out, encoded);
        for (uint32_t n = 0; n <= encoded_size; ++n) {
            SCOPED_TRACE("decoding " + std::to_string(n) + " input bytes");
            EXPECT_EQ(call(decode, c, c.grammar, encoded, n, native_size, false),
                      call(decode, c, reference, encoded, n, native_size, false));
            EXPECT_EQ(call(decode, c, c.grammar, encoded, n, 0, true),
                      call(decode, c, reference, encoded, n, 0, true));
        }
        for (uint32_t n = 0; n <= native_size; ++n) {
            SCOPED_TRACE("decoding into " + std::to_string(n) + " bytes");
            EXPECT_EQ(call(decode, c, c.grammar, encoded, encoded_size, n, false),
                      call(decode, c, reference, encoded, encoded_size, n, false));
        }
    }
}

// Converting in place: the output is the input's own buffer, so every field
// must be read before a later field's bytes overwrite it, as field by field.
TEST_P(RecordPlan, ConvertsInPlaceAsFieldByField) {
    const plan_case &c = GetParam();
    const std::vector<grammar_entry> reference = walked(c.grammar);
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const convert_fn encode = big ? brstk_encode_big_endian : brstk_encode_little_endian;
        const convert_fn decode = big ? brstk_decode_big_endian : brstk_decode_little_endian;
        for (const convert_fn fn : {encode, decode}) {
            auto in_place = [&](const std::vector<grammar_entry> &g) {
                std::vector<uint8_t> buffer = c.native;
                const auto n = static_cast<uint32_t>(buffer.size());
                const size_result r = fn(c.root, static_cast<uint32_t>(g.size()), g.data(), n,
                                         buffer.data(), n, buffer.data(), version);
                return run{r.error, r.size, buffer};
            };
            const run planned = in_place(c.grammar);
            EXPECT_EQ(planned, in_place(reference));
            if (fn == encode && c.succeeds) {
                EXPECT_EQ(planned.error, SUCCESS);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RecordPlan, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<plan_case> &info) {
                             return info.param.name;
                         });

}  // namespace
