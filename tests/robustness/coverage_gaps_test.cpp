// Behaviour that no other test reached: rare branches of the run control,
// refusals of the *_with_buffer functions and of the workers, a fill that
// writes another size than its measure, the library's codec tables driven
// through convert(), absent slots of odd sizes, strings met again after one
// of their tails, and the JSON reader's gaps, element sizes and padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "support/grammar_builder.hpp"
#include "support/heap_probe.hpp"

namespace {

using namespace brstk_test;

// ---------------------------------------------------------------------------
// ARRAY and REPEATED together on records: the count runs the array, a length
// in force may end it first, and a length left over is an error.
// ---------------------------------------------------------------------------

struct counted_run_case {
    // Used for the failure output through PrintTo and as the name of the generated test, so it
    // must be unique in the list and made of letters, digits or underscores.
    const char *name;
    // Besides the flag itself, this decides the layout: with a flag the record has a length byte
    // at offset 1 and the run starts at offset 2; with 0 there is no length byte and the run
    // starts at offset 1.
    uint32_t length_flag;        // SUB_LENGTH, TOTAL_LENGTH or 0 (none)
    // Used when the elements are records; with scalar_elements set the run is built with size 0
    // whatever stands here.
    uint32_t element_size;       // native size of each record element
    // When false, a one-byte field follows the run, so the walk still has an entry to handle after
    // the length has been used up.
    bool run_is_last;            // the run is the record's last entry
    bool scalar_elements;        // elements are size-0 scalars, not records
    // The same bytes serve as the native record for encoding and as the stream for decoding. That
    // works because each field involved is one byte wide, so byte order and padding change
    // nothing.
    std::vector<uint8_t> input;  // count, length, element bytes
    error_code expected;
    std::vector<uint8_t> stream;  // on success
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// parameter type. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const counted_run_case &c, std::ostream *os) { *os << c.name; }

class CountedRuns : public ::testing::TestWithParam<counted_run_case> {};

// Builds a record of a count byte, an optional length byte, a run that is both ARRAY and REPEATED,
// and an optional trailing byte. Each case is then encoded, decoded and measured in both byte
// orders, and the three must agree on the error code.
TEST_P(CountedRuns, EndAsTheCountAndTheLengthSay) {
    const counted_run_case &c = GetParam();
    grammar g;
    const uint32_t element = g.record({field(0, 1)});
    std::vector<entry> root{field(0, 1, ELEMENT_COUNT)};
    if (c.length_flag != 0) root.push_back(field(1, 1, c.length_flag));
    // The run starts right behind the header bytes: offset 2 after count and length, offset 1
    // after the count alone.
    const uint32_t at = c.length_flag != 0 ? 2 : 1;
    root.push_back(c.scalar_elements ? field(at, 0, ARRAY | REPEATED)
                                     : nested(at, c.element_size, element, ARRAY | REPEATED));
    // The trailing field has the same offset as the run. In the case that uses it the elements
    // have native size 0, so the run adds nothing to the declared layout.
    if (!c.run_is_last) root.push_back(field(at, 1));
    const uint32_t r = g.record(root);
    const auto size = static_cast<uint32_t>(c.input.size());
    std::vector<uint8_t> out(64, 0xEE);
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const size_result e = encode(o, g, r, size, c.input.data(), 64, out.data());
        EXPECT_EQ(e.error, c.expected) << brstk_get_error(e.error);
        if (c.expected == SUCCESS) {
            // The output has to be compared here, before the decode below writes into the same
            // vector. The filler 0xEE lies past e.size and is left out of the comparison.
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + e.size), c.stream);
        }
        EXPECT_EQ(decode(o, g, r, size, c.input.data(), 64, out.data()).error, c.expected);
        // Capacity 0 with a null output asks for a measurement, which must report the same error
        // as the real encode. A caller who measures first thus learns of a bad run before
        // allocating.
        EXPECT_EQ(encode(o, g, r, size, c.input.data(), 0, nullptr).error, c.expected);
    }
}

// Worked cases: {1, 2, A1, B2} has count 1, so the run stops after A1 with one byte of the
// sub-length left over, which is SUB_LENGTH_OVERFLOW. {5, 2, A1, B2, C3} stops after two elements
// although the count says five, and C3 stays out of the stream. With a total length of 4, the
// count and length bytes already use two, which leaves two for elements, so the stream again ends
// at B2.
INSTANTIATE_TEST_SUITE_P(
    , CountedRuns,
    ::testing::Values(
        counted_run_case{"CountAndSubLengthEndTogether",
                         SUB_LENGTH,
                         1,
                         true,
                         false,
                         {2, 2, 0xA1, 0xB2},
                         SUCCESS,
                         {2, 2, 0xA1, 0xB2}},
        counted_run_case{"CountEndsBeforeTheSubLength",
                         SUB_LENGTH,
                         1,
                         true,
                         false,
                         {1, 2, 0xA1, 0xB2},
                         SUB_LENGTH_OVERFLOW,
                         {}},
        // Elements of native size 0: the sub-length, not the count, ends
        // the run.
        counted_run_case{"SubLengthEndsRecordsOfSizeZero",
                         SUB_LENGTH,
                         0,
                         true,
                         false,
                         {5, 2, 0xA1, 0xB2, 0xC3},
                         SUCCESS,
                         {5, 2, 0xA1, 0xB2}},
        counted_run_case{"SizeZeroScalarsUnderASubLength",
                         SUB_LENGTH,
                         0,
                         true,
                         true,
                         {1, 1, 0xA1},
                         UNKNOWN_ERROR,
                         {}},
        // The total length covers the whole record: count, length, elements.
        counted_run_case{"TotalLengthEndsTheRecordAtTheLastEntry",
                         TOTAL_LENGTH,
                         0,
                         true,
                         false,
                         {5, 4, 0xA1, 0xB2, 0xC3},
                         SUCCESS,
                         {5, 4, 0xA1, 0xB2}},
        counted_run_case{"TotalLengthUsedUpBeforeTheLastEntry",
                         TOTAL_LENGTH,
                         0,
                         false,
                         false,
                         {5, 4, 0xA1, 0xB2, 0xC3},
                         UNKNOWN_ERROR,
                         {}},
        counted_run_case{"SizeZeroScalarsUnderATotalLength",
                         TOTAL_LENGTH,
                         0,
                         true,
                         true,
                         {5, 4, 0xA1, 0xB2},
                         UNKNOWN_ERROR,
                         {}},
        counted_run_case{"NoLengthInForce", 0, 1, true, false, {2, 0xA1, 0xB2}, UNKNOWN_ERROR, {}}),
    [](const ::testing::TestParamInfo<counted_run_case> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Container functions given a null output, and the workers a null context
// ---------------------------------------------------------------------------

struct item {
    uint32_t id;
    const char *label;
};

grammar item_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(item, id).named("id"),
              string_field(BRSTK_OFFSET(item, label)).named("label")});
    return g;
}

// First makes a valid encoding and a valid stored block, so that decode and load are given good
// input and the null output is the one thing left to refuse. The refusal must come back as an
// empty result: size 0, null data and data version 0.
TEST(NullOutputs, EveryFunctionThatFillsABufferRefusesANullOne) {
    const grammar g = item_grammar();
    const item in{7, "seven"};
    std::vector<uint8_t> encoded, stored;
    {
        const buffer_result e = __internal_encode(1, g.count(), g.data(), &in, 0);
        ASSERT_EQ(e.error, SUCCESS);
        // The bytes are copied out so that the library's block can be released at once; the later
        // calls read from the vectors.
        encoded.assign(e.data, e.data + e.size);
        heap_probe::release(e.data);
        const buffer_result s = __internal_store(1, g.count(), g.data(), &in, 0, 0);
        ASSERT_EQ(s.error, SUCCESS);
        stored.assign(s.data, s.data + s.size);
        heap_probe::release(s.data);
    }
    const auto esize = static_cast<uint32_t>(encoded.size());
    const auto ssize = static_cast<uint32_t>(stored.size());
    struct null_case {
        const char *name;
        buffer_result result;
        uint32_t data_version;
    };
    // The four calls run while this array is being initialised, before the loop starts. Each is
    // given a capacity of 4096, far more than this small record needs, so OUTPUT_BUFFER_OVERFLOW
    // cannot be put down to a lack of room.
    const null_case cases[] = {
        {"__internal_encode_with_buffer",
         __internal_encode_with_buffer(1, g.count(), g.data(), &in, 0, 4096, nullptr), 0},
        {"__internal_decode_with_buffer",
         __internal_decode_with_buffer(1, g.count(), g.data(), esize, encoded.data(), 0, 4096,
                                       nullptr),
         0},
        {"__internal_store_with_buffer",
         __internal_store_with_buffer(1, g.count(), g.data(), &in, 0, 0, 4096, nullptr), 0},
        {"__internal_load_with_buffer",
         __internal_load_with_buffer(1, g.count(), g.data(), ssize, stored.data(), 0, 4096,
                                     nullptr),
         0},
    };
    for (const null_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.error, OUTPUT_BUFFER_OVERFLOW);
        EXPECT_EQ(c.result.size, 0u);
        EXPECT_EQ(c.result.data, nullptr);
        EXPECT_EQ(c.result.data_version, c.data_version);
    }
}

TEST(NullContexts, TheWorkersReportAnUnknownErrorAndTouchNothing) {
    // Starts with a success code and non-zero counters, so the checks below show that the worker
    // really overwrote all three values and did not just leave a fresh result alone.
    json_write_result w{SUCCESS, 5, 5};
    __internal_encode_json(&w, nullptr, 1, walk_state{}, 0, 0);
    EXPECT_EQ(w.error, UNKNOWN_ERROR);
    EXPECT_EQ(w.consumed, 0u);
    EXPECT_EQ(w.end_position, 0u);
    // No result to fill: nothing happens.
    __internal_encode_json(nullptr, nullptr, 1, walk_state{}, 0, 0);

    const walk_result r = __internal_decode_json(nullptr, 1, walk_state{}, 0, 0, 0);
    EXPECT_EQ(r.error, UNKNOWN_ERROR);
    const walk_result c = convert(nullptr, 1, 1, walk_state{}, 0, 0);
    EXPECT_EQ(c.error, UNKNOWN_ERROR);
}

// ---------------------------------------------------------------------------
// An allocating function whose fill writes another size than its measure
// ---------------------------------------------------------------------------

// The record callback hands the record a shorter label once it has been
// measured, so the fill writes fewer bytes than were measured.
struct shrinking {
    uint32_t id;
    const char *label;
};

// The callback receives just the record and a number, with no place for test state, so the count
// lives at namespace scope. It must be set back to 0 before each run.
int calls_seen = 0;

// The first call comes during the measuring pass and leaves the record alone. The second comes
// during the fill and swaps the label, so "a longer label" with its terminator, 15 bytes, was
// measured, but "ab", 3 bytes, is what the fill finds.
int shorten_after_measuring(const void *record, uint32_t) {
    if (++calls_seen == 2) {
        // The caller's own record, which it owns and may change.
        const_cast<shrinking *>(static_cast<const shrinking *>(record))->label = "ab";
    }
    return 1;
}

// Runs the encoding and the storing function over a record that shrinks between the two passes.
// The size mismatch must be reported as an error with an empty result, and the block already
// allocated must be given back.
TEST(AllocatingFunctions, AFillOfAnotherSizeThanItsMeasureIsAnUnknownError) {
    grammar g;
    // The callback sits on the first field, ahead of the label, so that in the second pass the
    // label has been swapped by the time its entry is reached.
    g.record({BRSTK_FIELD(shrinking, id).validate(shorten_after_measuring),
              string_field(BRSTK_OFFSET(shrinking, label))});
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "__internal_store" : "__internal_encode");
        // Made anew for each function, because the run before has left its label shortened. It
        // must not be const: the callback writes through a const_cast, which would be undefined
        // behaviour on a const object.
        shrinking in{3, "a longer label"};
        calls_seen = 0;
        // Set up before the call so that the block allocated inside it is counted; live() then has
        // to be back at 0 once the call has failed.
        heap_probe::watch w;
        const buffer_result r = store ? __internal_store(1, g.count(), g.data(), &in, 0, 0)
                                      : __internal_encode(1, g.count(), g.data(), &in, 0);
        // Exactly two calls show that one measuring pass and one filling pass took place. With any
        // other number the label would not have changed at the intended moment, and the error
        // below would prove nothing.
        EXPECT_EQ(calls_seen, 2);
        EXPECT_EQ(r.error, UNKNOWN_ERROR);
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(w.live(), 0u) << "the filled block was not released";
    }
}

// ---------------------------------------------------------------------------
// The library's codec tables through convert(): every byte through the
// table's functions must give exactly what the entry points give.
// ---------------------------------------------------------------------------

struct every_kind {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    uint8_t raw[3];   // a raw block
    uint8_t gone[4];  // a transient nested record: zeros when decoding
    const char *s;
};

// For each table, encodes a record through the entry point to get a reference stream, then drives
// convert() with a hand-filled context and compares sizes and bytes. The reference stream is next
// decoded the same way and compared with the original values.
TEST(CodecTables, ConvertWithALibraryTableMatchesTheEntryPoints) {
    grammar g;
    const uint32_t quad = g.record({field(0, 4)});
    g.record({BRSTK_FIELD(every_kind, a), BRSTK_FIELD(every_kind, b), BRSTK_FIELD(every_kind, c),
              BRSTK_FIELD(every_kind, d), BRSTK_FIELD(every_kind, raw),
              nested(BRSTK_OFFSET(every_kind, gone), 4, quad, TRANSIENT),
              string_field(BRSTK_OFFSET(every_kind, s))});
    // Records are numbered in the order they are added, and the root is added directly after quad.
    // Adding another record between the two would make this point at the wrong one.
    const uint32_t root = quad + 1;
    // The integers have a different value in each byte, so a swapped or misplaced byte shows up.
    // The nines in the transient member must not survive the round trip.
    const every_kind in{0x11,      0x2233,       0x44556677, 0x8899AABBCCDDEEFF,
                        {1, 2, 3}, {9, 9, 9, 9}, "xyz"};

    struct table_case {
        const char *name;
        const codec_table *table;
        byte_order order;
        bool dry;
    };
    const table_case tables[] = {
        {"little", &brstk::table_little_endian, byte_order::little, false},
        {"big", &brstk::table_big_endian, byte_order::big, false},
        {"dry little", &brstk::table_dry_little_endian, byte_order::little, true},
        {"dry big", &brstk::table_dry_big_endian, byte_order::big, true},
    };
    for (const table_case &t : tables) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> expected(256);
        const size_result e = encode(t.order, g, root, sizeof in, &in, 256, expected.data());
        ASSERT_EQ(e.error, SUCCESS);
        expected.resize(e.size);

        std::vector<uint8_t> stream(256, 0xEE);
        conversion_context ctx{};
        ctx.grammar_count = g.count();
        ctx.grammar = g.data();
        ctx.codec_table = *t.table;
        ctx.input = reinterpret_cast<const uint8_t *>(&in);
        ctx.input_size = sizeof in;
        // The dry tables are run without an output buffer, so the capacity is set to unbounded;
        // what they yield is the final output position. The other two write into the 256-byte
        // vector.
        ctx.output = t.dry ? nullptr : stream.data();
        ctx.output_capacity = t.dry ? BRSTK_UNBOUNDED : 256;
        const walk_result w = convert(&ctx, root, 1, walk_state{}, 0, 0);
        ASSERT_EQ(w.error, SUCCESS);
        // Checked for dry tables as well: walking without writing must arrive at the same size as
        // the real encode.
        EXPECT_EQ(ctx.output_pos, e.size);
        // The entry points are bypassed here, so the test itself checks that the walk left no
        // pending work in the context.
        EXPECT_EQ(ctx.pending_head, nullptr);
        if (!t.dry) {
            EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + e.size), expected);
        }

        // And back.
        aligned_buffer native(256, 0x5C);
        conversion_context back{};
        back.grammar_count = g.count();
        back.grammar = g.data();
        back.codec_table = *t.table;
        back.input = expected.data();
        back.input_size = static_cast<uint32_t>(expected.size());
        back.output = t.dry ? nullptr : native.data();
        back.output_capacity = t.dry ? BRSTK_UNBOUNDED : 256;
        const walk_result d = convert(&back, root, 2, walk_state{}, 0, 0);
        ASSERT_EQ(d.error, SUCCESS);
        // With capacity 0 and a null output this decode just measures, which is enough as a
        // reference for the position reached by both the dry and the writing tables.
        const size_result reference = decode(
            t.order, g, root, static_cast<uint32_t>(expected.size()), expected.data(), 0, nullptr);
        EXPECT_EQ(back.output_pos, reference.size);
        if (!t.dry) {
            const auto &out = *reinterpret_cast<const every_kind *>(native.data());
            EXPECT_EQ(out.a, in.a);
            EXPECT_EQ(out.b, in.b);
            EXPECT_EQ(out.c, in.c);
            EXPECT_EQ(out.d, in.d);
            EXPECT_EQ(std::memcmp(out.raw, in.raw, 3), 0);
            EXPECT_EQ(std::vector<uint8_t>(out.gone, out.gone + 4), std::vector<uint8_t>(4, 0));
            // The string is reached through the decoded pointer, so this checks the pointer as
            // well as the text.
            EXPECT_STREQ(out.s, in.s);
        }
    }
}

// ---------------------------------------------------------------------------
// Absent pointer and string slots: any size is skipped when encoding; when
// decoding a null is written, which needs a size the codec can store.
// ---------------------------------------------------------------------------

struct absent_slot_case {
    const char *name;
    // Width of the slot in the native record. It also moves the trailing field, which sits at
    // offset 1 + size.
    uint32_t size;
    error_code decoded;
};

void PrintTo(const absent_slot_case &c, std::ostream *os) { *os << c.name; }

class AbsentSlots : public ::testing::TestWithParam<absent_slot_case> {};

// Puts a slot introduced in version 2 between two one-byte fields and works at version 1, where it
// is absent. The stream is therefore just {1, 2} for every slot size, and the slot shows up only
// in the native layout.
TEST_P(AbsentSlots, AreSkippedOrWrittenAsNull) {
    const absent_slot_case &c = GetParam();
    // The braces turn both enumerators into uint32_t, so the list has one element type and kind
    // can be passed on to field().
    for (uint32_t kind : {uint32_t{POINTER}, uint32_t{STRING}}) {
        SCOPED_TRACE(kind == POINTER ? "pointer" : "string");
        grammar g;
        const uint32_t target = g.record({field(0, 1)});
        entry slot = field(1, c.size, kind).version(2);
        if (kind == POINTER) slot.sub(target);
        const uint32_t root = g.record({field(0, 1), slot, field(1 + c.size, 1)});
        // The slot is filled with 0xAB, which is no usable pointer. An encoder that followed it
        // instead of skipping the slot would read from a wild address.
        std::vector<uint8_t> native(1 + c.size + 1, 0xAB);
        native[0] = 1;
        native.back() = 2;
        std::vector<uint8_t> out(64, 0xEE);
        for (byte_order o : both_orders) {
            const auto n = static_cast<uint32_t>(native.size());
            const size_result e = encode(o, g, root, n, native.data(), 64, out.data(), 1);
            EXPECT_EQ(e.error, SUCCESS);
            EXPECT_EQ(e.size, 2u);
            const uint8_t stream[2] = {1, 2};
            // Filled with 0xEE so that the zeros expected in the slot can only come from the
            // decoder having written the null.
            aligned_buffer back(64, 0xEE);
            const size_result d = decode(o, g, root, 2, stream, 64, back.data(), 1);
            EXPECT_EQ(d.error, c.decoded) << brstk_get_error(d.error);
            if (c.decoded == SUCCESS) {
                // For a size of 4, n is 6: the first field at offset 0, zeros at offsets 1 to 4
                // and the value 2 at offset 5. The decoder has to step over the whole slot for the
                // last field to land there.
                EXPECT_EQ(d.size, n);
                for (uint32_t i = 1; i <= c.size; ++i) EXPECT_EQ(back[i], 0u) << i;
                EXPECT_EQ(back[n - 1], 2u);
            }
        }
    }
}

// The sizes 1, 2, 4 and 8 match the widths of the plain integers, so a null can be stored. Sizes 3
// and 16 encode just as well but fail when decoding, which is why the table holds a result for
// decoding alone.
INSTANTIATE_TEST_SUITE_P(
    , AbsentSlots,
    ::testing::Values(absent_slot_case{"One", 1, SUCCESS}, absent_slot_case{"Two", 2, SUCCESS},
                      absent_slot_case{"Four", 4, SUCCESS}, absent_slot_case{"Eight", 8, SUCCESS},
                      absent_slot_case{"Three", 3, UNKNOWN_ERROR},
                      absent_slot_case{"Sixteen", 16, UNKNOWN_ERROR}),
    [](const ::testing::TestParamInfo<absent_slot_case> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Strings inside strings, with the containing string met again later
// ---------------------------------------------------------------------------

struct three_strings {
    const char *a;
    const char *b;
    const char *c;
};

TEST(StringTails, AStringMetAgainAfterOneOfItsTailsDecodes) {
    // b is a tail of a; c is a again.  The stream holds a once and b's
    // reference points into it; decoding must place every pointer on the
    // right text inside the block.
    static const char text[] = "alpha";
    grammar g;
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(three_strings, a)),
                                    string_field(BRSTK_OFFSET(three_strings, b)),
                                    string_field(BRSTK_OFFSET(three_strings, c))});
    // All three pointers go into one array, so b really lies inside a and c has the same address
    // as a. Separate literals would not guarantee either.
    const three_strings in{text, text + 2, text};
    for (byte_order o : both_orders) {
        SCOPED_TRACE(to_string(o));
        const roundtrip_result r = roundtrip(o, g, root, in);
        ASSERT_TRUE(r.ok());
        const auto &back = r.as<three_strings>();
        EXPECT_STREQ(back.a, "alpha");
        EXPECT_STREQ(back.b, "pha");
        // Compares addresses, not text: the string met twice must come back as one copy shared by
        // both members.
        EXPECT_EQ(back.c, back.a);
    }
}

// ---------------------------------------------------------------------------
// The JSON reader: gaps, element sizes, padding before a placed target
// ---------------------------------------------------------------------------

TEST(JsonReaderEdges, AGapPastTheCapacityIsAnOutputOverflow) {
    grammar g;
    // Leaves offsets 1 to 3 uncovered between the two one-byte fields.
    g.record({field(0, 1).named("a"), field(4, 1).named("b")});
    const std::string text = R"({"__id__": 0, "a": 1, "b": 2})";
    uint8_t out[8] = {};
    const auto size = static_cast<uint32_t>(text.size());
    // With capacity 3 the field a fits, but reaching b at offset 4 would cross the end of the
    // buffer, so the call must fail on the gap.
    EXPECT_EQ(brstk_decode_json(1, g.count(), g.data(), size, text.data(), 3, out, 0).error,
              OUTPUT_BUFFER_OVERFLOW);
    const size_result r = brstk_decode_json(1, g.count(), g.data(), size, text.data(), 8, out, 0);
    EXPECT_EQ(r.error, SUCCESS);
    // The size is 5, the offset 4 of b plus its one byte; the other three bytes of the buffer are
    // not counted.
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(out[4], 2u);
}

TEST(JsonReaderEdges, ElementSizesAreReadAndAnnouncedOnce) {
    struct sized {
        uint32_t width;
        uint32_t again;
    };
    // Both grammars read the same text and differ in one flag. Here the second field is a plain
    // number, so one element size is announced and both values are simply stored.
    grammar once;
    once.record({BRSTK_FIELD(sized, width).with(ELEMENT_SIZE).named("w"),
                 BRSTK_FIELD(sized, again).named("x")});
    // Here the second field announces an element size too, while the first is still waiting for an
    // array to use it, and that is reported as REDEFINE.
    grammar twice;
    twice.record({BRSTK_FIELD(sized, width).with(ELEMENT_SIZE).named("w"),
                  BRSTK_FIELD(sized, again).with(ELEMENT_SIZE).named("x")});
    const std::string text = R"({"__id__": 0, "w": 3, "x": 4})";
    const auto size = static_cast<uint32_t>(text.size());
    sized out{};
    const size_result r =
        brstk_decode_json(1, once.count(), once.data(), size, text.data(), sizeof out, &out, 0);
    EXPECT_EQ(r.error, SUCCESS);
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.again, 4u);
    EXPECT_EQ(
        brstk_decode_json(1, twice.count(), twice.data(), size, text.data(), sizeof out, &out, 0)
            .error,
        REDEFINE);
}

// Finds the places where the output can run out between a string and the record placed behind it,
// then shows that the exact measured size is enough.
TEST(JsonReaderEdges, PaddingBeforeAPlacedRecordPastTheCapacity) {
    struct target {
        uint32_t v;
    };
    struct root_t {
        const char *s;
        const target *p;
    };
    grammar g;
    const uint32_t t = g.record({BRSTK_FIELD(target, v).named("v")});
    const uint32_t root = g.record({string_field(BRSTK_OFFSET(root_t, s)).named("s"),
                                    pointer(BRSTK_OFFSET(root_t, p), t).named("p")});
    // The string is placed first, right after the root; the record after it
    // needs padding to the next multiple of 8.
    const std::string text = R"({"__id__": 0, "s": "ab", "p": {"__id__": 1, "v": 5}})";
    const auto size = static_cast<uint32_t>(text.size());
    const uint32_t root_size = sizeof(root_t);
    // The text "ab" and its terminator take 3 bytes. With 8-byte pointers the root is 16 bytes, so
    // the string ends at 19.
    const uint32_t string_end = root_size + 3;
    // Integer division rounds up to a multiple of 8: (19 + 7) / 8 * 8 gives 24, so five padding
    // bytes follow the string.
    const uint32_t target_at = (string_end + 7) / 8 * 8;
    const size_result m =
        brstk_decode_json(root, g.count(), g.data(), size, text.data(), 0, nullptr, 0);
    ASSERT_EQ(m.error, SUCCESS);
    // The measured size has to include the padding: 24 plus the 4 bytes of v makes 28.
    EXPECT_EQ(m.size, target_at + 4);
    aligned_buffer out(64);
    // With 8-byte pointers these are 19, 20, 24 and 27: no room for padding, room for part of it,
    // room for all of it but none of the record, and one byte short of the whole.
    for (uint32_t capacity : {string_end, string_end + 1, target_at, target_at + 3}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(
            brstk_decode_json(root, g.count(), g.data(), size, text.data(), capacity, out.data(), 0)
                .error,
            OUTPUT_BUFFER_OVERFLOW);
    }
    const size_result r = brstk_decode_json(root, g.count(), g.data(), size, text.data(),
                                            target_at + 4, out.data(), 0);
    ASSERT_EQ(r.error, SUCCESS);
    const auto &back = *reinterpret_cast<const root_t *>(out.data());
    EXPECT_STREQ(back.s, "ab");
    // The pointer must lead into the output block itself, at the padded offset, and not to the
    // unpadded end of the string.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(back.p) - out.data(), target_at);
    EXPECT_EQ(back.p->v, 5u);
}

}  // namespace
