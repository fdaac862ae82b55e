// SPDX-License-Identifier: MIT
// Inputs built to make a call slow: a million references to one target,
// nesting at and past every limit, huge counts and lengths, runs of
// elements that take no bytes, long chains of strings inside strings,
// many pointers into one record, nested records that fan out.  Each must
// end with the right code and result.  Nothing here is timed: the test
// program's own report gives each case's duration.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// One hostile input and what must come of it.
struct slow_case {
    const char *name;
    std::function<void()> run;
};

void PrintTo(const slow_case &c, std::ostream *os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<slow_case> &info) { return info.param.name; }

// ---------------------------------------------------------------------------
// Many references to one target
// ---------------------------------------------------------------------------

struct leaf {
    uint32_t value;
};

struct refs_root {
    uint32_t n;
    const void **refs;
};

// Root {n, refs}: refs is an array of n pointers (or strings) to `target`.
grammar array_of_refs(bool strings, uint32_t &root) {
    grammar g;
    const uint32_t lf = g.record({BRSTK_FIELD(leaf, value).named("value")});
    const uint32_t array =
        g.record({strings ? string_field(0, ARRAY).named("s") : pointer(0, lf, ARRAY).named("p")});
    root = g.record({BRSTK_FIELD(refs_root, n).with(ELEMENT_COUNT).named("n"),
                     pointer(BRSTK_OFFSET(refs_root, refs), array).named("refs")});
    return g;
}

// A million pointers to one record, stored and loaded through a container.
void million_record_references_in_a_container() {
    constexpr uint32_t n = 1000000;
    uint32_t root = 0;
    const grammar g = array_of_refs(false, root);
    const leaf target{0xC0FFEE};
    std::vector<const void *> refs(n, &target);
    const refs_root in{n, refs.data()};
    const buffer_result s = __internal_store(root, g.count(), g.data(), &in, 0, 0);
    ASSERT_EQ(s.error, SUCCESS);
    std::unique_ptr<uint8_t, decltype(&std::free)> stored(s.data, &std::free);
    const buffer_result l = __internal_load(root, g.count(), g.data(), s.size, s.data, 0);
    ASSERT_EQ(l.error, SUCCESS);
    std::unique_ptr<uint8_t, decltype(&std::free)> loaded(l.data, &std::free);
    const auto &back = *reinterpret_cast<const refs_root *>(l.data);
    ASSERT_EQ(back.n, n);
    const void *first = back.refs[0];
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i) wrong += back.refs[i] != first;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(static_cast<const leaf *>(first)->value, target.value);
}

// Many string slots naming one string: one copy in the stream, every slot
// the same reference, every decoded pointer the same address.
void references_to_one_string(uint32_t n) {
    uint32_t root = 0;
    const grammar g = array_of_refs(true, root);
    const std::string text(64, 's');
    std::vector<const void *> refs(n, text.c_str());
    const refs_root in{n, refs.data()};
    const roundtrip_result r = roundtrip(byte_order::little, g, root, in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stream.size(), 8 + 4 * size_t{n} + text.size() + 1);
    const auto &back = r.as<refs_root>();
    ASSERT_EQ(back.n, n);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i) wrong += back.refs[i] != back.refs[0];
    EXPECT_EQ(wrong, 0u);
    EXPECT_STREQ(static_cast<const char *>(back.refs[0]), text.c_str());
}

// A JSON document whose million array elements all name one record.
void million_json_references() {
    constexpr uint32_t n = 1000000;
    uint32_t root = 0;
    const grammar g = array_of_refs(false, root);
    std::string text = R"({"__id__": 0, "n": 1000000, "refs": {"__id__": 1, "p": [)";
    text += R"({"__id__": 7, "value": 99})";
    text.reserve(text.size() + 3 * size_t{n});
    for (uint32_t i = 1; i < n; ++i) text += ", 7";
    text += "]}}";
    const auto size = static_cast<uint32_t>(text.size());
    const size_result m =
        brstk_decode_json(root, g.count(), g.data(), size, text.data(), 0, nullptr, 0);
    ASSERT_EQ(m.error, SUCCESS);
    aligned_buffer out(m.size);
    const size_result r =
        brstk_decode_json(root, g.count(), g.data(), size, text.data(), m.size, out.data(), 0);
    ASSERT_EQ(r.error, SUCCESS);
    EXPECT_EQ(r.size, m.size);
    const auto &back = *reinterpret_cast<const refs_root *>(out.data());
    ASSERT_EQ(back.n, n);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < n; ++i) wrong += back.refs[i] != back.refs[0];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(static_cast<const leaf *>(back.refs[0])->value, 99u);
}

// ---------------------------------------------------------------------------
// Nesting
// ---------------------------------------------------------------------------

// Records nested inline `levels` deep, each a byte and the next record.
grammar inline_chain(uint32_t levels) {
    grammar g;
    for (uint32_t d = 0; d < levels; ++d)
        g.record({field(0, 1).named("v"), nested(1, 1, 2 * d + 3).named("r")});
    g.record({field(0, 1).named("v")});
    return g;
}

void inline_nesting(uint32_t levels, error_code expected, error_code json_expected) {
    const grammar g = inline_chain(levels);
    std::vector<uint8_t> in(levels + 1, 0x5A);
    std::vector<uint8_t> out(in.size());
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const auto size = static_cast<uint32_t>(in.size());
        EXPECT_EQ(encode(o, g, 1, size, in.data(), size, out.data()).error, expected);
        EXPECT_EQ(decode(o, g, 1, size, in.data(), size, out.data()).error, expected);
    }
    // The JSON reader bounds the same nesting.
    std::string text;
    for (uint32_t i = 0; i < levels; ++i) text += R"({"__id__": 1, "v": 1, "r": )";
    text += R"({"__id__": 1, "v": 1})" + std::string(levels, '}');
    aligned_buffer native(in.size());
    EXPECT_EQ(brstk_decode_json(1, g.count(), g.data(), static_cast<uint32_t>(text.size()),
                                text.data(), static_cast<uint32_t>(in.size()), native.data(), 0)
                  .error,
              json_expected);
}

// A JSON text nested `levels` deep (the root object is level 1) inside a
// member the grammar does not name.
std::string json_nested(uint32_t levels) {
    return R"({"__id__": 0, "v": 3, "deep": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

void json_nesting(uint32_t levels, error_code expected) {
    grammar g;
    g.record({field(0, 1).named("v")});
    const std::string text = json_nested(levels);
    uint8_t out[8] = {};
    const size_result r =
        brstk_decode_json(1, g.count(), g.data(), static_cast<uint32_t>(text.size()), text.data(),
                          sizeof out, out, 0);
    EXPECT_EQ(r.error, expected);
    if (expected == SUCCESS) {
        EXPECT_EQ(r.size, 1u);
        EXPECT_EQ(out[0], 3u);
    }
}

void json_open_brackets_only() {
    grammar g;
    g.record({field(0, 1).named("v")});
    const std::string text = R"({"__id__": 0, "v": 3, "deep": )" + std::string(10000000, '[');
    EXPECT_EQ(brstk_decode_json(1, g.count(), g.data(), static_cast<uint32_t>(text.size()),
                                text.data(), 0, nullptr, 0)
                  .error,
              JSON_SYNTAX_ERROR);
}

struct link {
    uint32_t v;
    link *next;
};

grammar link_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(link, v).named("v"),
              pointer(BRSTK_OFFSET(link, next), 1, NULLABLE).named("next")});
    return g;
}

// A linked list of a million nodes: every target starts again at depth 1.
void million_node_list() {
    constexpr uint32_t n = 1000000;
    const grammar g = link_grammar();
    std::vector<link> nodes(n);
    for (uint32_t i = 0; i < n; ++i) nodes[i] = {i, i + 1 < n ? &nodes[i + 1] : nullptr};
    const roundtrip_result r = roundtrip(byte_order::big, g, 1, nodes[0]);
    ASSERT_TRUE(r.ok());
    uint32_t visited = 0, wrong = 0;
    for (const link *p = &r.as<link>(); p != nullptr; p = p->next) wrong += p->v != visited++;
    EXPECT_EQ(visited, n);
    EXPECT_EQ(wrong, 0u);
}

// The writer writes targets in place, each one level deeper, up to a list
// of BRSTK_JSON_MAX_DEPTH + 1 nodes; a longer one goes to the chain writer.
void json_list(uint32_t n, error_code write_code) {
    const grammar g = link_grammar();
    std::vector<link> nodes(n);
    for (uint32_t i = 0; i < n; ++i) nodes[i] = {i, i + 1 < n ? &nodes[i + 1] : nullptr};
    std::vector<char> text(64 * size_t{n} + 64);
    const size_result w = brstk_encode_json(1, g.count(), g.data(), sizeof(link), &nodes[0],
                                            static_cast<uint32_t>(text.size()), text.data(), 0, 0);
    EXPECT_EQ(w.error, write_code);
}

void json_read_deep_list(uint32_t n) {
    const grammar g = link_grammar();
    std::string text;
    for (uint32_t i = 0; i + 1 < n; ++i)
        text += R"({"__id__": )" + std::to_string(i) + R"(, "v": )" + std::to_string(i) +
                R"(, "next": )";
    text += R"({"__id__": 0, "v": )" + std::to_string(n - 1) + R"(, "next": null})";
    text += std::string(n - 1, '}');
    const auto size = static_cast<uint32_t>(text.size());
    const size_result m =
        brstk_decode_json(1, g.count(), g.data(), size, text.data(), 0, nullptr, 0);
    ASSERT_EQ(m.error, SUCCESS);
    aligned_buffer out(m.size);
    ASSERT_EQ(
        brstk_decode_json(1, g.count(), g.data(), size, text.data(), m.size, out.data(), 0).error,
        SUCCESS);
    uint32_t visited = 0, wrong = 0;
    for (const link *p = reinterpret_cast<const link *>(out.data()); p != nullptr; p = p->next)
        wrong += p->v != visited++;
    EXPECT_EQ(visited, n);
    EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------------------
// Huge counts and lengths, empty elements
// ---------------------------------------------------------------------------

struct counted {
    uint32_t n;
    uint32_t items[3];
};

// Root {n, items[n]} announcing 0xFFFFFFFF elements of `element` over a
// small input: the run must stop at the end of the input, or at once.
void huge_count(const entry &element, error_code encode_code, error_code decode_code) {
    grammar g;
    const uint32_t root = g.record({field(0, 4, ELEMENT_COUNT), element});
    std::vector<uint8_t> in(16, 0);
    for (int i = 0; i < 4; ++i) in[i] = 0xFF;  // the count, in either order
    std::vector<uint8_t> out(64);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        EXPECT_EQ(encode(o, g, root, 16, in.data(), 64, out.data()).error, encode_code);
        EXPECT_EQ(decode(o, g, root, 16, in.data(), 64, out.data()).error, decode_code);
        EXPECT_EQ(decode(o, g, root, 16, in.data(), 0, nullptr).error, decode_code);
    }
}

// A length field announcing 0xFFFFFFFF (or 2^64 - 1) bytes for a run that
// the input ends long before.
void huge_length(uint32_t length_flag, uint32_t width) {
    grammar g;
    const uint32_t root =
        g.record({field(0, width, length_flag), field(width, 1, REPEATED).count(0)});
    std::vector<uint8_t> in(32, 0xFF);
    std::vector<uint8_t> out(64);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        EXPECT_EQ(encode(o, g, root, 32, in.data(), 64, out.data()).error, INPUT_BUFFER_OVERFLOW);
        EXPECT_EQ(decode(o, g, root, 32, in.data(), 64, out.data()).error, INPUT_BUFFER_OVERFLOW);
    }
}

// A pointer to an array target whose announced count is 0xFFFFFFFF: the
// stream ends long before.
void huge_count_through_a_pointer() {
    grammar g;
    const uint32_t array = g.record({field(0, 4, ARRAY)});
    const uint32_t root = g.record({field(0, 4, ELEMENT_COUNT), pointer(4, array)});
    std::vector<uint8_t> stream(64, 0);
    for (int i = 0; i < 4; ++i) stream[i] = 0xFF;
    stream[4] = 9;  // the reference 9 in little-endian order: position 8
    std::vector<uint8_t> out(256);
    EXPECT_EQ(
        brstk_decode_little_endian(root, g.count(), g.data(), 64, stream.data(), 256, out.data(), 0)
            .error,
        INPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(
        brstk_decode_little_endian(root, g.count(), g.data(), 64, stream.data(), 0, nullptr, 0)
            .error,
        INPUT_BUFFER_OVERFLOW);
}

// 0xFFFFFFFF records whose only field is absent at the data version: each
// takes no input byte, so the walk gives up after BRSTK_MAX_IDLE_STEPS.
void idle_elements() {
    grammar g;
    const uint32_t empty = g.record({field(0, 4).version(3, 7)});
    const uint32_t root = g.record({field(0, 4, ELEMENT_COUNT), nested(4, 4, empty, ARRAY)});
    std::vector<uint8_t> in(8, 0xFF);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        EXPECT_EQ(decode(o, g, root, 8, in.data(), 0, nullptr).error, UNSUPPORTED);
    }
}

// ---------------------------------------------------------------------------
// Interior pointers and strings inside strings
// ---------------------------------------------------------------------------

struct wide_root {
    const uint8_t *wide;
    uint32_t n;
    const uint8_t **refs;
};

// Every reference of a round trip of `in` lands at the same place of the
// wide record's copy, on the same byte.
void expect_same_places(const roundtrip_result &r, const wide_root &in) {
    ASSERT_TRUE(r.ok());
    const auto &back = r.as<wide_root>();
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < in.n; ++k)
        wrong += back.refs[k] - back.wide != in.refs[k] - in.wide || *back.refs[k] != *in.refs[k];
    EXPECT_EQ(wrong, 0u);
}

// One record of `width` one-byte fields and n pointers into its inside,
// each to another field: every pointer is redirected into the record's
// copy.
void pointers_into_one_record(uint32_t width, uint32_t n) {
    grammar g;
    const uint32_t byte = g.record({field(0, 1).named("b")});
    std::vector<entry> fields;
    for (uint32_t i = 0; i < width; ++i) fields.push_back(field(i, 1));
    const uint32_t wide = g.record(fields);
    const uint32_t array = g.record({pointer(0, byte, ARRAY)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(wide_root, wide), wide),
                                    BRSTK_FIELD(wide_root, n).with(ELEMENT_COUNT),
                                    pointer(BRSTK_OFFSET(wide_root, refs), array)});
    std::vector<uint8_t> block(width);
    for (uint32_t i = 0; i < width; ++i) block[i] = static_cast<uint8_t>(i * 7);
    std::vector<const uint8_t *> refs(n);
    for (uint32_t k = 0; k < n; ++k) refs[k] = &block[1 + uint64_t{k} * (width - 2) / n];
    const wide_root in{block.data(), n, refs.data()};
    expect_same_places(roundtrip(byte_order::little, g, root, in), in);
}

// One record of `width` two-byte character fields and n strings, each at
// the start of another field but the first: every string is redirected into the
// record's copy and must end inside its field.
void strings_into_one_record(uint32_t width, uint32_t n) {
    grammar g;
    std::vector<entry> fields;
    for (uint32_t i = 0; i < width; ++i) fields.push_back(field(2 * i, 2));
    const uint32_t wide = g.record(fields);
    const uint32_t array = g.record({string_field(0, ARRAY)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(wide_root, wide), wide),
                                    BRSTK_FIELD(wide_root, n).with(ELEMENT_COUNT),
                                    pointer(BRSTK_OFFSET(wide_root, refs), array)});
    std::vector<uint8_t> block(2 * width, 0);
    for (uint32_t i = 0; i < width; ++i) block[2 * i] = static_cast<uint8_t>('a' + i % 26);
    std::vector<const uint8_t *> refs(n);
    for (uint32_t k = 0; k < n; ++k) refs[k] = &block[2 * (1 + uint64_t{k} * (width - 1) / n)];
    const wide_root in{block.data(), n, refs.data()};
    expect_same_places(roundtrip(byte_order::big, g, root, in), in);
}

// A pointer landing on an empty run whose element record fans out: 40
// levels of two nested records at one offset, never walked since the run
// has no element.  Looking for a nested record of the pointer's type there
// stops after a bounded number of records instead of visiting 2^40.
void pointer_onto_a_fanned_out_run() {
    struct host_rec {
        uint32_t count;
        uint8_t elements[4];
        uint32_t after;
    };
    struct pair_root {
        const host_rec *host;
        const uint8_t *inner;
    };
    grammar g;
    uint32_t element = g.record({field(0, 1)});
    for (int level = 0; level < 40; ++level)
        element = g.record({nested(0, 1, element), nested(0, 1, element)});
    const uint32_t host = g.record({BRSTK_FIELD(host_rec, count).with(ELEMENT_COUNT),
                                    nested(BRSTK_OFFSET(host_rec, elements), 1, element, ARRAY)
                                        .count(4),
                                    BRSTK_FIELD(host_rec, after)});
    const uint32_t byte = g.record({field(0, 1)});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(pair_root, host), host),
                                    pointer(BRSTK_OFFSET(pair_root, inner), byte)});
    const host_rec h{0, {}, 9};
    const pair_root in{&h, h.elements};
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const roundtrip_result r = roundtrip(o, g, root, in);
        ASSERT_TRUE(r.ok());
        const auto &back = r.as<pair_root>();
        EXPECT_EQ(back.inner, back.host->elements);
        EXPECT_EQ(back.host->after, 9u);
    }
}

// n strings, each one byte shorter than the one before, all tails of one
// text: each is copied on its own into the stream (so the stream grows with
// the square of n), and each is redirected into a copy of a string that
// contains it (the one met last: the tail one byte longer), so every
// decoded pointer lands inside the block on the right text.
void string_tail_chain(uint32_t n) {
    uint32_t root = 0;
    const grammar g = array_of_refs(true, root);
    std::string text(n, 't');
    for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    std::vector<const void *> refs(n);
    for (uint32_t k = 0; k < n; ++k) refs[k] = text.c_str() + k;
    const refs_root in{n, refs.data()};
    const roundtrip_result r = roundtrip(byte_order::big, g, root, in);
    ASSERT_TRUE(r.ok());
    // Root, the references, then every tail with its zero byte.
    EXPECT_EQ(r.stream.size(), 8 + 4 * uint64_t{n} + uint64_t{n} * (n + 3) / 2);
    const auto &back = r.as<refs_root>();
    const uint8_t *begin = r.native.data();
    const uint8_t *end = begin + r.decoded.size;
    uint32_t outside = 0, wrong = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const auto *p = static_cast<const uint8_t *>(back.refs[k]);
        if (p < begin || p >= end) {
            ++outside;
            continue;
        }
        wrong += std::strcmp(static_cast<const char *>(back.refs[k]), text.c_str() + k) != 0;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------------------
// Nested records that fan out
// ---------------------------------------------------------------------------

// `levels` levels of records made of two copies of the level below; the
// bottom record holds one 1-byte field absent at data version 0.  Every
// record of the tree (2^(levels+1) - 1 of them) takes no byte of input and
// writes none, so the walk must give up after BRSTK_MAX_IDLE_STEPS of them
// in either direction, whatever input bound the caller gives.
void idle_fan_out(uint32_t levels) {
    grammar g;
    uint32_t below = g.record({field(0, 1).version(1)});
    uint32_t size = 1;
    for (uint32_t k = 0; k < levels; ++k) {
        below = g.record({nested(0, size, below), nested(size, size, below)});
        size *= 2;
    }
    std::vector<uint8_t> in(16);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        EXPECT_EQ(decode(o, g, below, 16, in.data(), 0, nullptr).error, UNSUPPORTED);
        // Encoding skips the absent fields' native bytes, so the walk is
        // bounded by the native record: 16 bytes are soon used up.  (With an
        // unbounded input size the caller describes a record of 2^levels
        // bytes, and walking it is linear in that size.)
        EXPECT_EQ(encode(o, g, below, 16, in.data(), 0, nullptr).error, INPUT_BUFFER_OVERFLOW);
    }
    EXPECT_EQ(__internal_checking(below, g.count(), g.data(), 16, in.data(), 0),
              INPUT_BUFFER_OVERFLOW);
}

// The JSON reader looks members up by name; two entries of one record with
// the same name once read the same object, so `levels` levels of two such
// entries read one small text 2^levels times over.  Each entry now takes a
// member of its own: the second finds none and the call ends at once.
void json_fan_out_by_name(uint32_t levels) {
    grammar g;
    uint32_t below = g.record({field(0, 1).named("v")});
    uint32_t size = 1;
    for (uint32_t k = 0; k < levels; ++k) {
        below = g.record({nested(0, size, below).named("a"), nested(size, size, below).named("a")});
        size *= 2;
    }
    std::string text;
    for (uint32_t k = 0; k < levels; ++k) text += R"({"__id__": 1, "a": )";
    text += R"({"__id__": 1, "v": 9})" + std::string(levels, '}');
    const size_result r = brstk_decode_json(
        below, g.count(), g.data(), static_cast<uint32_t>(text.size()), text.data(), 0, nullptr, 0);
    EXPECT_EQ(r.error, JSON_MISSING_FIELD);
}

class SlowInputs : public ::testing::TestWithParam<slow_case> {};

TEST_P(SlowInputs, EndsWithTheRightResult) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(References, SlowInputs,
                         ::testing::Values(slow_case{"MillionRecordReferencesThroughAContainer",
                                                     million_record_references_in_a_container},
                                           slow_case{"MillionJsonReferencesToOneRecord",
                                                     million_json_references},
                                           slow_case{"ThousandStringReferencesToOneString",
                                                     [] { references_to_one_string(1000); }},
                                           slow_case{"TwentyThousandStringReferencesToOneString",
                                                     [] { references_to_one_string(20000); }}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(
    Nesting, SlowInputs,
    ::testing::Values(
        slow_case{"InlineAtTheLimit",
                  [] { inline_nesting(BRSTK_MAX_NESTING_DEPTH, SUCCESS, SUCCESS); }},
        slow_case{"InlinePastTheLimit",
                  [] { inline_nesting(BRSTK_MAX_NESTING_DEPTH + 1, UNSUPPORTED, UNSUPPORTED); }},
        slow_case{"InlineFarPastTheLimit",
                  [] {
                      // The text nests as deep; the reader stops at its own
                      // inline limit, as the binary engine does.
                      inline_nesting(100000, UNSUPPORTED, UNSUPPORTED);
                  }},
        slow_case{"JsonTextAtTheLimit", [] { json_nesting(BRSTK_JSON_MAX_NESTING, SUCCESS); }},
        slow_case{"JsonTextPastTheLimit",
                  [] { json_nesting(BRSTK_JSON_MAX_NESTING + 1, JSON_SYNTAX_ERROR); }},
        slow_case{"JsonTenMillionOpenBrackets", json_open_brackets_only},
        slow_case{"MillionNodeList", million_node_list},
        slow_case{"JsonWriterListAtItsDepth", [] { json_list(BRSTK_JSON_MAX_DEPTH + 1, SUCCESS); }},
        slow_case{"JsonWriterListPastItsInPlaceDepth",
                  [] { json_list(BRSTK_JSON_MAX_DEPTH + 2, SUCCESS); }},
        slow_case{"JsonReaderListSixtyThousandDeep", [] { json_read_deep_list(60000); }}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Counts, SlowInputs,
    ::testing::Values(slow_case{"ScalarsCounted0xFFFFFFFF",
                                [] {
                                    huge_count(field(4, 4, ARRAY), INPUT_BUFFER_OVERFLOW,
                                               INPUT_BUFFER_OVERFLOW);
                                }},
                      slow_case{"ZeroSizeScalarsCounted0xFFFFFFFF",
                                [] { huge_count(field(4, 0, ARRAY), UNSUPPORTED, UNSUPPORTED); }},
                      slow_case{
                          "RawBlocksOf0xFFFFFFFFBytes",
                          [] {
                              grammar g;
                              const uint32_t root =
                                  g.record({field(0, 4, ELEMENT_SIZE), field(4, 4, ELEMENT_COUNT),
                                            field(8, 1, ARRAY)});
                              std::vector<uint8_t> in(32, 0xFF);
                              std::vector<uint8_t> out(64);
                              for (byte_order o : both_orders) {
                                  EXPECT_EQ(encode(o, g, root, 32, in.data(), 64, out.data()).error,
                                            INPUT_BUFFER_OVERFLOW);
                                  EXPECT_EQ(decode(o, g, root, 32, in.data(), 64, out.data()).error,
                                            INPUT_BUFFER_OVERFLOW);
                              }
                          }},
                      slow_case{"PointerToAnArrayCounted0xFFFFFFFF", huge_count_through_a_pointer},
                      slow_case{"IdleRecordsCounted0xFFFFFFFF", idle_elements},
                      slow_case{"SubLength0xFFFFFFFF", [] { huge_length(SUB_LENGTH, 4); }},
                      slow_case{"TotalLength0xFFFFFFFF", [] { huge_length(TOTAL_LENGTH, 4); }},
                      slow_case{"SubLengthOfSixtyFourBits", [] { huge_length(SUB_LENGTH, 8); }}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Interior, SlowInputs,
    ::testing::Values(slow_case{"TenThousandPointersIntoOneRecord",
                                [] { pointers_into_one_record(10000, 10000); }},
                      slow_case{"HundredThousandPointersIntoOneRecord",
                                [] { pointers_into_one_record(100000, 100000); }},
                      slow_case{"HundredThousandStringsIntoOneRecord",
                                [] { strings_into_one_record(100000, 100000); }},
                      slow_case{"PointerOntoAFannedOutRun", pointer_onto_a_fanned_out_run},
                      slow_case{"FourThousandStringTails", [] { string_tail_chain(4000); }}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    FanOut, SlowInputs,
    ::testing::Values(slow_case{"IdleRecordsFanningOut", [] { idle_fan_out(22); }},
                      slow_case{"JsonMembersReadOverAndOver", [] {
                          json_fan_out_by_name(8);
                          json_fan_out_by_name(30);
                      }}),
    case_name);

}  // namespace
