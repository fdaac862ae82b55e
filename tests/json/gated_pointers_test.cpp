// SPDX-License-Identifier: MIT
// Pointers and strings through JSON and back where the reader used to lose
// them or refuse its own writer's documents:
//
//   - POINTER and STRING entries that are TRANSIENT or newer than the data
//     version: the writer writes them whatever their version and flag (and
//     the binary engine converts TRANSIENT ones), so the reader reads their
//     member like any other; a document without the member reads null, as
//     such documents always have;
//   - a pointer written as the number of a record of another type: the
//     writer names the lowest-numbered record at an address, which for a
//     record nested at offset 0 is the record around it.  The number is
//     accepted when the record it names has room for a record of the
//     pointer's type where it starts (a nested record of that type, or the
//     same pointer and string slots), as the binary decoder asks of a
//     pointer landing in another record's bytes; refused otherwise.
//
// Every accepted case is a round trip, compact and indented: block -> JSON ->
// block, whose little-endian stream is the original's and whose JSON text is
// the first one.  Records are real C structs described with offsetof and
// sizeof, so every expectation holds on 32-bit and 64-bit hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "json/read_helpers.hpp"
#include "json/writer_support.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using json_test::read_json;
using json_test::read_result;

std::vector<uint8_t> little_endian(const grammar &g, uint32_t root, const void *record,
                                   uint32_t size, uint32_t data_version, error_code &error) {
    const size_result measured = brstk_encode_little_endian(root, g.count(), g.data(), size, record,
                                                            0, nullptr, data_version);
    error = measured.error;
    if (measured.error != SUCCESS) return {};
    std::vector<uint8_t> out(measured.size);
    const size_result r = brstk_encode_little_endian(root, g.count(), g.data(), size, record,
                                                     measured.size, out.data(), data_version);
    error = r.error;
    out.resize(r.error == SUCCESS ? r.size : 0);
    return out;
}

// Writes `in` as JSON in both layouts, reads each text back and checks the
// round trip; returns the blocks read (compact first) for the row's own
// checks.  Empty when a step failed.
std::vector<read_result> round_trip(const grammar &g, uint32_t root, const void *in, uint32_t size,
                                    uint32_t data_version) {
    error_code original_error = SUCCESS;
    const std::vector<uint8_t> stream =
        little_endian(g, root, in, size, data_version, original_error);
    EXPECT_EQ(original_error, SUCCESS) << "the binary encoder refuses the block itself";
    std::vector<read_result> blocks;
    for (uint32_t pretty : {0u, 1u}) {
        SCOPED_TRACE(pretty != 0 ? "indented" : "compact");
        const json_doc doc = write_json(g, root, in, size, pretty, data_version);
        EXPECT_EQ(doc.result.error, SUCCESS);
        if (doc.result.error != SUCCESS) return {};
        read_result back = read_json(g, root, doc.text, data_version);
        EXPECT_TRUE(back.ok()) << doc.text;
        if (!back.ok()) return {};
        error_code again_error = SUCCESS;
        EXPECT_EQ(little_endian(g, root, back.out.data(), size, data_version, again_error), stream)
            << doc.text;
        EXPECT_EQ(again_error, SUCCESS);
        const json_doc again = write_json(g, root, back.out.data(), size, pretty, data_version);
        EXPECT_EQ(again.result.error, SUCCESS);
        EXPECT_EQ(again.text, doc.text);
        blocks.push_back(std::move(back));
    }
    return blocks;
}

// ---------------------------------------------------------------------------
// TRANSIENT and version-gated pointers and strings
// ---------------------------------------------------------------------------

struct leaf {
    uint32_t x;
    uint16_t y;
};

struct gated {
    uint32_t a;
    leaf *p;
    const char *s;
    leaf *q;  // always present
};

struct gated_case {
    const char *name;
    uint32_t p_flags;
    uint32_t p_version;
    uint32_t s_flags;
    uint32_t s_version;
    bool shared;  // q points where p does (the target is written at p)
    bool p_null;
    uint32_t data_version;
};

void PrintTo(const gated_case &c, std::ostream *os) { *os << c.name; }

struct gated_grammar {
    grammar g;
    uint32_t root = 0;
    explicit gated_grammar(const gated_case &c) {
        const uint32_t lf =
            g.record({BRSTK_FIELD(leaf, x).named("x"), BRSTK_FIELD(leaf, y).named("y")});
        root = g.record(
            {BRSTK_FIELD(gated, a).named("a"),
             pointer(BRSTK_OFFSET(gated, p), lf, c.p_flags).version(c.p_version).named("p"),
             string_field(BRSTK_OFFSET(gated, s), c.s_flags).version(c.s_version).named("s"),
             pointer(BRSTK_OFFSET(gated, q), lf).named("q")});
    }
};

class GatedSlots : public ::testing::TestWithParam<gated_case> {};

TEST_P(GatedSlots, ReadBackAsTheWriterWroteThem) {
    const gated_case &c = GetParam();
    const gated_grammar gg(c);
    leaf first{0x01020304, 0x0506};
    leaf second{7, 8};
    const gated in{0xA1A2A3A4, c.p_null ? nullptr : &first, "gated \"text\"",
                   c.shared ? &first : &second};
    const std::vector<read_result> blocks =
        round_trip(gg.g, gg.root, &in, sizeof in, c.data_version);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        const gated &out = b.as<gated>();
        if (c.p_null) {
            EXPECT_EQ(out.p, nullptr);
        } else {
            ASSERT_NE(out.p, nullptr);
            EXPECT_EQ(out.p->x, first.x);
            EXPECT_EQ(out.p->y, first.y);
        }
        ASSERT_NE(out.s, nullptr);
        EXPECT_EQ(std::string(out.s), in.s);
        // A shared target is one record in the block read, as it was.
        EXPECT_EQ(out.q == out.p, c.shared);
        EXPECT_EQ(out.q->x, in.q->x);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JsonGated, GatedSlots,
    ::testing::Values(
        gated_case{"newer_pointer_and_string", 0, 2, 0, 3, false, false, 1},
        gated_case{"transient_pointer_and_string", TRANSIENT, 0, TRANSIENT, 0, false, false, 1},
        // The target is written at the gated pointer, and the present one is
        // its number: the reader used to store null and then fail.
        gated_case{"newer_pointer_sharing_its_target", 0, 2, 0, 0, true, false, 1},
        gated_case{"transient_pointer_sharing_its_target", TRANSIENT, 0, 0, 0, true, false, 0},
        gated_case{"newer_nullable_pointer_null", NULLABLE, 2, NULLABLE, 2, false, true, 1},
        gated_case{"newer_and_transient", TRANSIENT, 5, TRANSIENT, 5, true, false, 1},
        gated_case{"present_at_the_data_version", 0, 2, 0, 2, true, false, 2}),
    [](const ::testing::TestParamInfo<gated_case> &info) { return std::string(info.param.name); });

struct gated_array {
    uint32_t n;
    leaf *ps[2];
    uint32_t m;
    const char *ss[2];
};

TEST(JsonGated, ArraysOfPointersAndStringsReadBackAsWritten) {
    for (uint32_t flags : {0u, uint32_t{TRANSIENT}}) {
        SCOPED_TRACE(flags);
        grammar g;
        const uint32_t lf =
            g.record({BRSTK_FIELD(leaf, x).named("x"), BRSTK_FIELD(leaf, y).named("y")});
        const uint32_t root =
            g.record({BRSTK_FIELD(gated_array, n).with(ELEMENT_COUNT).named("n"),
                      pointer(BRSTK_OFFSET(gated_array, ps), lf, ARRAY | flags)
                          .count(2)
                          .version(flags == 0 ? 2 : 0)
                          .named("ps"),
                      BRSTK_FIELD(gated_array, m).with(ELEMENT_COUNT).named("m"),
                      field(BRSTK_OFFSET(gated_array, ss), sizeof(char *), STRING | ARRAY | flags)
                          .count(2)
                          .version(flags == 0 ? 3 : 0)
                          .named("ss")});
        leaf a{1, 2}, b{3, 4};
        const gated_array in{2, {&a, &b}, 2, {"one", "two"}};
        const std::vector<read_result> blocks = round_trip(g, root, &in, sizeof in, 1);
        ASSERT_EQ(blocks.size(), 2u);
        for (const read_result &r : blocks) {
            const gated_array &out = r.as<gated_array>();
            ASSERT_NE(out.ps[1], nullptr);
            EXPECT_EQ(out.ps[1]->y, 4u);
            ASSERT_NE(out.ss[0], nullptr);
            EXPECT_EQ(std::string(out.ss[0]), "one");
        }
    }
}

struct missing_case {
    const char *name;
    uint32_t flags;
    uint32_t version;
    uint32_t data_version;
    error_code error;  // SUCCESS: both read null
};

void PrintTo(const missing_case &c, std::ostream *os) { *os << c.name; }

class GatedSlotsWithoutMembers : public ::testing::TestWithParam<missing_case> {};

// Documents written by hand, or before the writer wrote these members.
TEST_P(GatedSlotsWithoutMembers, ReadNullWhenNotPresent) {
    const missing_case &c = GetParam();
    const gated_case shape{c.name, c.flags, c.version, c.flags, c.version, false, false, 0};
    const gated_grammar gg(shape);
    const std::string text = R"({"__id__": 0, "a": 5, "q": {"__id__": 1, "x": 1, "y": 2}})";
    const read_result r = read_json(gg.g, gg.root, text, c.data_version);
    if (c.error != SUCCESS) {
        EXPECT_TRUE(r.fails_with(c.error));
        return;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.as<gated>().a, 5u);
    EXPECT_EQ(r.as<gated>().p, nullptr);
    EXPECT_EQ(r.as<gated>().s, nullptr);
    EXPECT_EQ(r.as<gated>().q->y, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    JsonGated, GatedSlotsWithoutMembers,
    ::testing::Values(missing_case{"newer", 0, 2, 1, SUCCESS},
                      missing_case{"transient", TRANSIENT, 0, 0, SUCCESS},
                      missing_case{"present_needs_its_member", 0, 2, 2, JSON_MISSING_FIELD},
                      missing_case{"unversioned_needs_its_member", 0, 0, 0, JSON_MISSING_FIELD}),
    [](const ::testing::TestParamInfo<missing_case> &info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Numbers naming a record of another type
// ---------------------------------------------------------------------------

struct point {
    uint32_t x;
    uint32_t y;
};

struct box {  // a point at its own address
    point corner;
    uint32_t w;
};

struct triple {  // the bytes of a point and more, no point in it
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

struct linked {  // a pointer where a point has its x and y
    point *to;
    uint32_t z;
};

struct in_nested {
    uint32_t tag;
    box b;
    point *p;  // &b.corner: written as b's number
};

struct in_scalars {
    uint32_t tag;
    triple t;
    point *p;  // &t: the same (no) slots as a point
};

struct wide {
    uint32_t v[3];
};

struct reaching_on {
    uint32_t tag;
    point pt;
    uint32_t more;
    wide *p;  // &pt: a wide reaches past the point into `more`
};

struct over_a_pointer {
    uint32_t tag;
    linked l;
    point *p;  // &l: a point's x would overlay l.to
};

struct at_the_root {
    point corner;
    point *p;  // the root's own place: the root's number
};

struct after_a_target {
    point *p;  // written in place first
    box *b;    // the same address: the point's number
};

struct tail {  // a point that ends the record
    uint32_t k;
    point pt;
};

struct to_tail {
    tail *t;
    wide *p;  // &t->pt: a wide would reach past the tail
};

struct other_type_grammar {
    grammar g;
    uint32_t pt = 0, bx = 0, tr = 0, wd = 0, ln = 0;
    uint32_t nested_root = 0, scalars_root = 0, reaching_root = 0, pointer_root = 0, self_root = 0,
             target_root = 0, tail_root = 0;
    other_type_grammar() {
        pt = g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
        bx = g.record({nested(BRSTK_OFFSET(box, corner), sizeof(point), pt).named("corner"),
                       BRSTK_FIELD(box, w).named("w")});
        tr = g.record({BRSTK_FIELD(triple, a).named("a"), BRSTK_FIELD(triple, b).named("b"),
                       BRSTK_FIELD(triple, c).named("c")});
        wd = g.record({BRSTK_FIELD(wide, v).named("v")});
        ln = g.record({pointer(BRSTK_OFFSET(linked, to), pt, NULLABLE).named("to"),
                       BRSTK_FIELD(linked, z).named("z")});
        nested_root = g.record({BRSTK_FIELD(in_nested, tag).named("tag"),
                                nested(BRSTK_OFFSET(in_nested, b), sizeof(box), bx).named("b"),
                                pointer(BRSTK_OFFSET(in_nested, p), pt).named("p")});
        scalars_root = g.record({BRSTK_FIELD(in_scalars, tag).named("tag"),
                                 nested(BRSTK_OFFSET(in_scalars, t), sizeof(triple), tr).named("t"),
                                 pointer(BRSTK_OFFSET(in_scalars, p), pt).named("p")});
        reaching_root =
            g.record({BRSTK_FIELD(reaching_on, tag).named("tag"),
                      nested(BRSTK_OFFSET(reaching_on, pt), sizeof(point), pt).named("pt"),
                      BRSTK_FIELD(reaching_on, more).named("more"),
                      pointer(BRSTK_OFFSET(reaching_on, p), wd).named("p")});
        pointer_root =
            g.record({BRSTK_FIELD(over_a_pointer, tag).named("tag"),
                      nested(BRSTK_OFFSET(over_a_pointer, l), sizeof(linked), ln).named("l"),
                      pointer(BRSTK_OFFSET(over_a_pointer, p), pt).named("p")});
        self_root =
            g.record({nested(BRSTK_OFFSET(at_the_root, corner), sizeof(point), pt).named("corner"),
                      pointer(BRSTK_OFFSET(at_the_root, p), pt).named("p")});
        const uint32_t tl =
            g.record({BRSTK_FIELD(tail, k).named("k"),
                      nested(BRSTK_OFFSET(tail, pt), sizeof(point), pt).named("pt")});
        tail_root = g.record({pointer(BRSTK_OFFSET(to_tail, t), tl).named("t"),
                              pointer(BRSTK_OFFSET(to_tail, p), wd).named("p")});
        target_root = g.record({pointer(BRSTK_OFFSET(after_a_target, p), pt).named("p"),
                                pointer(BRSTK_OFFSET(after_a_target, b), bx).named("b")});
    }
};

TEST(JsonOtherTypeNumbers, ThePointToANestedRecordAtOffsetZeroReadsBackInsideIt) {
    const other_type_grammar og;
    in_nested in{0x11, {{2, 3}, 4}, nullptr};
    in.p = &in.b.corner;
    const json_doc doc = write_json(og.g, og.nested_root, &in, sizeof in, 0);
    // The writer names the box, the record numbered first at that address.
    EXPECT_NE(doc.text.find(R"("p": 1)"), std::string::npos) << doc.text;
    const std::vector<read_result> blocks = round_trip(og.g, og.nested_root, &in, sizeof in, 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        const in_nested &out = b.as<in_nested>();
        // Where the binary decoder puts it: on the corner of the block's box.
        EXPECT_EQ(out.p, &out.b.corner);
    }
}

TEST(JsonOtherTypeNumbers, ARecordWithTheSameSlotsHasRoomForThePoint) {
    const other_type_grammar og;
    in_scalars in{0x11, {5, 6, 7}, nullptr};
    in.p = reinterpret_cast<point *>(&in.t);
    const std::vector<read_result> blocks = round_trip(og.g, og.scalars_root, &in, sizeof in, 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        const in_scalars &out = b.as<in_scalars>();
        EXPECT_EQ(static_cast<const void *>(out.p), static_cast<const void *>(&out.t));
        EXPECT_EQ(out.p->y, 6u);
    }
}

TEST(JsonOtherTypeNumbers, TheRoomIsThatOfTheRecordAroundTheOneNamed) {
    // The wide reaches past the point it is named by, into `more`: the root
    // around both holds it, as the binary decoder measures.
    const other_type_grammar og;
    reaching_on in{0x11, {1, 2}, 3, nullptr};
    in.p = reinterpret_cast<wide *>(&in.pt);
    const std::vector<read_result> blocks = round_trip(og.g, og.reaching_root, &in, sizeof in, 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        const reaching_on &out = b.as<reaching_on>();
        EXPECT_EQ(static_cast<const void *>(out.p), static_cast<const void *>(&out.pt));
        EXPECT_EQ(out.p->v[2], 3u);
    }
}

struct row {  // an array of points at its own address
    point pts[2];
};

struct in_a_row {
    uint32_t n;
    row r;
    point *p;  // &r.pts[0]: written as r's number
};

TEST(JsonOtherTypeNumbers, TheFirstElementOfAnArrayAtOffsetZeroReadsBackInsideIt) {
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    const uint32_t rw =
        g.record({nested(BRSTK_OFFSET(row, pts), sizeof(point), pt, ARRAY).count(2).named("pts")});
    const uint32_t root = g.record({BRSTK_FIELD(in_a_row, n).with(ELEMENT_COUNT).named("n"),
                                    nested(BRSTK_OFFSET(in_a_row, r), sizeof(row), rw).named("r"),
                                    pointer(BRSTK_OFFSET(in_a_row, p), pt).named("p")});
    in_a_row in{2, {{{1, 2}, {3, 4}}}, nullptr};
    in.p = &in.r.pts[0];
    const std::vector<read_result> blocks = round_trip(g, root, &in, sizeof in, 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        const in_a_row &out = b.as<in_a_row>();
        EXPECT_EQ(out.p, &out.r.pts[0]);
    }
}

// A chain of placed targets, each pointing at the corner of its own box:
// every number names a box nested in a placed target, found among many.
struct chain_node {
    uint32_t k;
    box b;
    point *p;  // &b.corner
    chain_node *next;
};

TEST(JsonOtherTypeNumbers, ManyTargetsEachNamedInsideItself) {
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    const uint32_t bx =
        g.record({nested(BRSTK_OFFSET(box, corner), sizeof(point), pt).named("corner"),
                  BRSTK_FIELD(box, w).named("w")});
    const uint32_t node = g.next_index();
    g.record({BRSTK_FIELD(chain_node, k).named("k"),
              nested(BRSTK_OFFSET(chain_node, b), sizeof(box), bx).named("b"),
              pointer(BRSTK_OFFSET(chain_node, p), pt).named("p"),
              pointer(BRSTK_OFFSET(chain_node, next), node, NULLABLE).named("next")});
    std::vector<chain_node> nodes(40);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto v = static_cast<uint32_t>(i);
        nodes[i] = chain_node{v,
                              {{v * 3, v * 3 + 1}, v * 3 + 2},
                              &nodes[i].b.corner,
                              i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    }
    const std::vector<read_result> blocks = round_trip(g, node, &nodes[0], sizeof(chain_node), 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (const read_result &b : blocks) {
        size_t count = 0;
        for (const chain_node *n = &b.as<chain_node>(); n != nullptr; n = n->next, ++count) {
            EXPECT_EQ(n->p, &n->b.corner) << "node " << count;
            EXPECT_EQ(n->b.corner.x, 3 * n->k);
        }
        EXPECT_EQ(count, nodes.size());
    }
}

struct two_boxes {
    box *a;
    box *b;
};

TEST(JsonOtherTypeNumbers, TheRecordAtTheStartOfATargetOfThePointersTypeNamesTheTarget) {
    // b names the corner of the box placed for a: the place of a's own
    // target, which b shares as the binary engine shares it.
    grammar g;
    const uint32_t pt =
        g.record({BRSTK_FIELD(point, x).named("x"), BRSTK_FIELD(point, y).named("y")});
    const uint32_t bx =
        g.record({nested(BRSTK_OFFSET(box, corner), sizeof(point), pt).named("corner"),
                  BRSTK_FIELD(box, w).named("w")});
    const uint32_t root = g.record({pointer(BRSTK_OFFSET(two_boxes, a), bx).named("a"),
                                    pointer(BRSTK_OFFSET(two_boxes, b), bx).named("b")});
    const read_result r = read_json(g, root,
                                    R"({"__id__": 0, "a": {"__id__": 1, "corner": )"
                                    R"({"__id__": 2, "x": 2, "y": 3}, "w": 4}, "b": 2})");
    ASSERT_TRUE(r.ok());
    const two_boxes &out = r.as<two_boxes>();
    EXPECT_EQ(out.b, out.a);
    box shared{{2, 3}, 4};
    const two_boxes expected{&shared, &shared};
    error_code e1 = SUCCESS, e2 = SUCCESS;
    EXPECT_EQ(little_endian(g, root, &out, sizeof out, 0, e1),
              little_endian(g, root, &expected, sizeof expected, 0, e2));
    EXPECT_EQ(e1, SUCCESS);
    EXPECT_EQ(e2, SUCCESS);
}

// Documents whose number names a record of another type without room for
// the pointer's: refused, as they always were.
struct refused_case {
    const char *name;
    uint32_t other_type_grammar::*root;
    std::string text;
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class OtherTypeRefusals : public ::testing::TestWithParam<refused_case> {};

TEST_P(OtherTypeRefusals, FailWithInvalidType) {
    const refused_case &c = GetParam();
    const other_type_grammar og;
    EXPECT_TRUE(read_json(og.g, og.*c.root, c.text).fails_with(INVALID_TYPE)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    JsonOtherTypeNumbers, OtherTypeRefusals,
    ::testing::Values(
        // A point's x and y would overlay l.to, an address.
        refused_case{"a_scalar_over_a_pointer", &other_type_grammar::pointer_root,
                     R"({"__id__": 0, "tag": 1, "l": {"__id__": 1, "to": null, "z": 2},)"
                     R"( "p": 1})"},
        // A box has no room in the point placed for another pointer (nor in
        // the root): it would reach past it.
        refused_case{"a_box_in_a_point", &other_type_grammar::target_root,
                     R"({"__id__": 0, "p": {"__id__": 1, "x": 1, "y": 2}, "b": 1})"},
        // The number of the root for a pointer to its own place: two
        // pointers to one place with one target offset disagree about what
        // lies there, as the binary engine refuses.
        refused_case{"the_root_place_as_another_type", &other_type_grammar::nested_root,
                     R"({"__id__": 0, "tag": 1, "b": {"__id__": 1, "corner": )"
                     R"({"__id__": 2, "x": 2, "y": 3}, "w": 4}, "p": 0})"},
        // The same at a placed target: the box placed for b, named by a
        // point pointer (naming its corner, 2, reads back).
        refused_case{"a_placed_target_place_as_another_type", &other_type_grammar::target_root,
                     R"({"__id__": 0, "p": 1, "b": {"__id__": 1, "corner": )"
                     R"({"__id__": 2, "x": 2, "y": 3}, "w": 4}})"},
        // The point ends the target placed around it, where a wide would
        // not end.
        refused_case{"a_wide_past_the_end_of_its_target", &other_type_grammar::tail_root,
                     R"({"__id__": 0, "t": {"__id__": 1, "k": 1, "pt": )"
                     R"({"__id__": 2, "x": 2, "y": 3}}, "p": 2})"}),
    [](const ::testing::TestParamInfo<refused_case> &info) {
        return std::string(info.param.name);
    });

// The blocks the writer writes such numbers for but the binary engine
// refuses: the reader refuses their documents too.
TEST(JsonOtherTypeNumbers, WriterDocumentsOfBlocksTheBinaryEngineRefusesStayRefused) {
    const other_type_grammar og;
    {
        at_the_root in{{1, 2}, nullptr};
        in.p = &in.corner;
        error_code e = SUCCESS;
        (void)little_endian(og.g, og.self_root, &in, sizeof in, 0, e);
        EXPECT_EQ(e, INVALID_TYPE);
        const json_doc doc = write_json(og.g, og.self_root, &in, sizeof in, 0);
        ASSERT_EQ(doc.result.error, SUCCESS);
        EXPECT_TRUE(read_json(og.g, og.self_root, doc.text).fails_with(INVALID_TYPE)) << doc.text;
    }
    {
        box target{{3, 4}, 5};
        const after_a_target in{&target.corner, &target};
        error_code e = SUCCESS;
        (void)little_endian(og.g, og.target_root, &in, sizeof in, 0, e);
        EXPECT_EQ(e, INVALID_TYPE);
        const json_doc doc = write_json(og.g, og.target_root, &in, sizeof in, 0);
        ASSERT_EQ(doc.result.error, SUCCESS);
        EXPECT_TRUE(read_json(og.g, og.target_root, doc.text).fails_with(INVALID_TYPE)) << doc.text;
    }
}

}  // namespace
