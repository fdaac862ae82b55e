// SPDX-License-Identifier: MIT
// Validator programs, run where the binary engine runs them: at a SELECTOR
// field, when encoding (value from the native record) and when decoding
// (value from the stream), and at a UNION.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;
using code = std::vector<uint8_t>;

struct selected {
    uint64_t value;
};

// A root record of one u64 SELECTOR checked by the program at `program`.
// The root is entry 1; carriers are appended by the caller.
grammar selector_grammar() {
    grammar g;
    g.record({BRSTK_FIELD(selected, value).with(SELECTOR)});
    return g;
}

// Runs the selector's program on `value` through every path that checks it:
// encode in both orders, dry run, and decode of the encoded bytes.  All of
// them must agree; the common code is returned.
error_code run_check(const grammar &g, uint64_t value, uint32_t version) {
    const selected in{value};
    const error_code checked = __internal_checking(1, g.count(), g.data(), sizeof in, &in, version);
    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        uint8_t stream[8];
        const size_result enc = encode(order, g, 1, sizeof in, &in, sizeof stream, stream, version);
        EXPECT_EQ(enc.error, checked);
        if (enc.error != SUCCESS) continue;
        // Decoding reads the same value from the stream and checks it again.
        selected back{};
        const size_result dec = decode(order, g, 1, 8, stream, sizeof back, &back, version);
        EXPECT_EQ(dec.error, SUCCESS);
    }
    return checked;
}

// `n` no-op bytes followed by `tail`.
code padded(size_t n, std::initializer_list<uint8_t> tail) {
    code c(n, 0x00);
    c.insert(c.end(), tail);
    return c;
}

struct program_case {
    const char *name;
    code program;
    std::vector<uint64_t> accepted;
    std::vector<uint64_t> rejected;
};

void PrintTo(const program_case &c, std::ostream *os) { *os << c.name; }

class Programs : public ::testing::TestWithParam<program_case> {};

TEST_P(Programs, AcceptAndRejectByTheirVerdict) {
    const program_case &c = GetParam();
    grammar g = selector_grammar();
    g.at(1).program = g.program(c.program);
    for (uint64_t v : c.accepted) {
        SCOPED_TRACE("accepts " + std::to_string(v));
        EXPECT_EQ(run_check(g, v, 0), SUCCESS);
    }
    for (uint64_t v : c.rejected) {
        SCOPED_TRACE("rejects " + std::to_string(v));
        EXPECT_EQ(run_check(g, v, 0), INVALID_ENUM);
    }
}

const uint64_t max64 = ~uint64_t{0};

INSTANTIATE_TEST_SUITE_P(
    , Programs,
    ::testing::Values(
        // value == 3 || value == 7
        program_case{"value_is_3_or_7",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_EQ, OP_PUSH_VALUE, OP_PUSH_U8, 7, OP_EQ,
                      OP_OR, OP_END},
                     {3, 7},
                     {5, 0, 0x103, 0x100000003ull}},
        // 2 <= value && value < 10
        program_case{"value_in_2_to_9",
                     {OP_PUSH_U8, 2, OP_PUSH_VALUE, OP_LE, OP_PUSH_VALUE, OP_PUSH_U8, 10, OP_LT,
                      OP_AND, OP_END},
                     {2, 9},
                     {1, 10, max64}},
        // a is the value pushed first, b the top: value OP 5
        program_case{"lt_orders_operands",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 5, OP_LT, OP_END}, {4}, {5, 6}},
        program_case{"le_orders_operands",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 5, OP_LE, OP_END}, {4, 5}, {6}},
        program_case{"gt_orders_operands",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 5, OP_GT, OP_END}, {6}, {4, 5}},
        program_case{"ge_orders_operands",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 5, OP_GE, OP_END}, {5, 6}, {4}},
        // Comparisons are unsigned and on all 64 bits.
        program_case{"comparisons_are_unsigned",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_GT, OP_END},
                     {max64, 0x8000000000000000ull},
                     {0, 1}},
        program_case{"comparisons_use_all_64_bits",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_EQ, OP_END},
                     {1},
                     {0x100000001ull, 0x0100000000000001ull}},
        // AND and OR test their operands for non-zero, not for 1.
        program_case{"and_takes_any_non_zero",
                     {OP_PUSH_VALUE, OP_PUSH_U8, 2, OP_AND, OP_END}, {1, 5, max64}, {0}},
        program_case{"or_takes_any_non_zero",
                     {OP_PUSH_U8, 0, OP_PUSH_VALUE, OP_OR, OP_END}, {4, 0x100000000ull}, {0}},
        // The verdict is the single value left, whatever non-zero it is.
        program_case{"verdict_is_any_non_zero_value",
                     {OP_PUSH_VALUE, OP_END}, {1, 0x80, 0x100000000ull}, {0}},
        program_case{"empty_stack_rejects", {OP_END}, {}, {0, 1, 7}},
        program_case{"single_constant_accepts_all", {OP_PUSH_U8, 1, OP_END}, {0, 1, max64}, {}},
        program_case{"two_values_left_reject",
                     {OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_END}, {}, {0, 1}},
        program_case{"operation_needs_two_values",
                     {OP_PUSH_U8, 1, OP_EQ, OP_END}, {}, {0, 1}},
        // Four values fit; the fifth push fails the run even though the
        // program would end with one true value.
        program_case{"four_values_fit",
                     {OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_AND, OP_AND,
                      OP_AND, OP_END},
                     {0},
                     {}},
        program_case{"fifth_push_fails",
                     {OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1,
                      OP_AND, OP_AND, OP_AND, OP_AND, OP_END},
                     {},
                     {0, 1}},
        program_case{"fifth_push_of_value_fails",
                     {OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_PUSH_VALUE,
                      OP_AND, OP_AND, OP_AND, OP_AND, OP_END},
                     {},
                     {1}},
        // Opcode 0 and 15..255 are skipped.
        program_case{"unknown_opcodes_are_skipped", {0x00, OP_PUSH_U8, 1, 0xFF, OP_END}, {0, 9}, {}},
        program_case{"opcodes_15_and_128_are_skipped",
                     {0x0F, OP_PUSH_VALUE, 0x80, OP_PUSH_U8, 9, 0x10, OP_EQ, OP_END}, {9}, {8}},
        // Immediates are little-endian; an opcode byte inside an immediate
        // is data, not an instruction.
        program_case{"push_u16_is_little_endian",
                     {OP_PUSH_VALUE, OP_PUSH_U16, 0x34, 0x12, OP_EQ, OP_END}, {0x1234}, {0x3412}},
        program_case{"push_u32_is_little_endian",
                     {OP_PUSH_VALUE, OP_PUSH_U32, 0x78, 0x56, 0x34, 0x12, OP_EQ, OP_END},
                     {0x12345678},
                     {0x78563412, 0x78}},
        program_case{"push_u64_is_little_endian",
                     {OP_PUSH_VALUE, OP_PUSH_U64, 1, 2, 3, 4, 5, 6, 7, 8, OP_EQ, OP_END},
                     {0x0807060504030201ull},
                     {0x0102030405060708ull, 0x04030201ull}},
        program_case{"immediate_bytes_are_not_opcodes",
                     {OP_PUSH_VALUE, OP_PUSH_U16, OP_END, OP_END, OP_EQ, OP_END}, {0x0101}, {1}},
        // Running off the last carrier fails, also inside an immediate.
        program_case{"missing_end_fails", {OP_PUSH_U8, 1}, {}, {0, 1}},
        program_case{"immediate_cut_off_by_the_last_carrier_fails",
                     padded(43, {OP_PUSH_U8}), {}, {0, 1}}),
    [](const ::testing::TestParamInfo<program_case> &info) { return std::string(info.param.name); });

TEST(ProgramVersion, VerdictCanDependOnTheDataVersion) {
    // version <= 2 || value == 4
    grammar g = selector_grammar();
    g.at(1).program = g.program({OP_PUSH_VERSION, OP_PUSH_U8, 2, OP_LE, OP_PUSH_VALUE, OP_PUSH_U8,
                                 4, OP_EQ, OP_OR, OP_END});
    for (uint32_t version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(run_check(g, 0, version), SUCCESS);
        EXPECT_EQ(run_check(g, 4, version), SUCCESS);
        EXPECT_EQ(run_check(g, 99, version), SUCCESS);
    }
    for (uint32_t version : {3u, 10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(run_check(g, 4, version), SUCCESS);
        EXPECT_EQ(run_check(g, 5, version), INVALID_ENUM);
        EXPECT_EQ(run_check(g, 0, version), INVALID_ENUM);
    }
}

// A 53-byte program: 41 no-ops, then value == <u64 immediate>, where the
// immediate starts at byte 43 of the first carrier and continues with
// bytes 0..6 of the next entry.
code straddling_program() {
    code c = padded(41, {OP_PUSH_VALUE, OP_PUSH_U64, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, OP_EQ, OP_END});
    EXPECT_EQ(c.size(), 53u);
    return c;
}

TEST(ProgramCarriers, ProgramContinuesIntoTheNextCarrier) {
    grammar g = selector_grammar();
    g.pad(5);  // entries 2..6 are no carriers and never read
    const uint32_t at = g.program(straddling_program());
    ASSERT_EQ(at, 7u);
    ASSERT_EQ(g.count(), 8u);
    g.at(1).program = at;
    EXPECT_EQ(run_check(g, 0x8877665544332211ull, 0), SUCCESS);
    EXPECT_EQ(run_check(g, 0x0077665544332211ull, 0), INVALID_ENUM);
    EXPECT_EQ(run_check(g, 0x11, 0), INVALID_ENUM);
}

TEST(ProgramCarriers, EntryWithoutTheCarrierFlagEndsTheProgram) {
    grammar g = selector_grammar();
    g.pad(5);
    const uint32_t at = g.program(straddling_program());
    g.at(1).program = at;
    // The second entry still holds the continuation bytes but is no carrier:
    // the run fails when it reaches byte 44.
    g.at(at + 1).flags = 0;
    EXPECT_EQ(run_check(g, 0x8877665544332211ull, 0), INVALID_ENUM);
}

TEST(ProgramCarriers, ProgramWithoutEndRunsIntoTheFollowingProgram) {
    grammar g = selector_grammar();
    // value == 5, without OP_END; the carrier after it starts with OP_END.
    const uint32_t first = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 5, OP_EQ});
    const uint32_t second = g.program({OP_END});
    ASSERT_EQ(second, first + 1);
    g.at(1).program = first;
    EXPECT_EQ(run_check(g, 5, 0), SUCCESS);
    EXPECT_EQ(run_check(g, 4, 0), INVALID_ENUM);
    // The second program on its own ends with an empty stack.
    g.at(1).program = second;
    EXPECT_EQ(run_check(g, 5, 0), INVALID_ENUM);
}

TEST(ProgramCarriers, ProgramIndexThatNamesNoCarrierRejectsEveryValue) {
    grammar g = selector_grammar();
    // An entry holding the bytes of an accepting program without the flag.
    const uint32_t fake = g.program({OP_PUSH_U8, 1, OP_END});
    g.at(fake).flags = 0;
    const uint32_t outside = g.count() + 1;
    struct named_index {
        const char *name;
        uint32_t index;
    };
    for (const named_index &c : {named_index{"entry_without_flag", fake},
                                 named_index{"the_selector_itself", 1},
                                 named_index{"beyond_the_grammar", outside},
                                 named_index{"far_beyond", 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.name);
        g.at(1).program = c.index;
        EXPECT_EQ(run_check(g, 0, 0), INVALID_ENUM);
        EXPECT_EQ(run_check(g, 1, 0), INVALID_ENUM);
    }
}

TEST(ProgramCarriers, NoProgramAcceptsEveryValue) {
    grammar g = selector_grammar();
    g.program({OP_END});  // present but not referenced
    EXPECT_EQ(run_check(g, 0, 0), SUCCESS);
    EXPECT_EQ(run_check(g, max64, 0), SUCCESS);
}

struct selected16 {
    uint16_t value;
};

TEST(ProgramSites, DecodingChecksTheValueReadInTheStreamOrder) {
    grammar g;
    g.record({BRSTK_FIELD(selected16, value).with(SELECTOR)});
    g.at(1).program = g.program({OP_PUSH_VALUE, OP_PUSH_U16, 0x02, 0x01, OP_EQ, OP_END});
    const auto stream = bytes({0x01, 0x02});
    selected16 out{};
    EXPECT_EQ(decode(byte_order::big, g, 1, 2, stream.data(), sizeof out, &out).error, SUCCESS);
    EXPECT_EQ(out.value, 0x0102);
    const size_result little = decode(byte_order::little, g, 1, 2, stream.data(), sizeof out, &out);
    EXPECT_EQ(little.error, INVALID_ENUM);
    EXPECT_EQ(little.size, 0u);
}

struct two_selectors {
    uint8_t first;
    uint8_t second;
};

TEST(ProgramSites, RepeatedSelectorIsRedefineBeforeItsProgramRuns) {
    grammar g;
    g.record({BRSTK_FIELD(two_selectors, first).with(SELECTOR),
              BRSTK_FIELD(two_selectors, second).with(SELECTOR)});
    g.at(2).program = g.program({OP_END});  // rejects everything
    const two_selectors in{1, 2};
    EXPECT_EQ(__internal_checking(1, g.count(), g.data(), sizeof in, &in, 0), REDEFINE);
    const auto stream = bytes({1, 2});
    two_selectors out{};
    EXPECT_EQ(decode(byte_order::big, g, 1, 2, stream.data(), sizeof out, &out).error, REDEFINE);
}

struct selected_union {
    uint8_t selector;
    uint8_t payload;
};

TEST(ProgramSites, EveryCheckStartsWithAnEmptyMachine) {
    // The selector's program leaves one value; the union's program pushes
    // one and ends.  Were the first run's stack carried over, the second
    // would end with two values and reject.
    grammar g;
    const uint32_t root = g.record({
        BRSTK_FIELD(selected_union, selector).with(SELECTOR),
        union_of(BRSTK_OFFSET(selected_union, payload), 1, 0),
    });
    const uint32_t variants = g.variants({field(0, 1), field(0, 1)});
    g.at(root + 1).sub_index = variants;
    g.at(root).program = g.program({OP_PUSH_VALUE, OP_END});
    g.at(root + 1).program = g.program({OP_PUSH_U8, 1, OP_END});
    const selected_union in{1, 0x5A};
    for (byte_order order : both_orders) {
        SCOPED_TRACE(to_string(order));
        roundtrip_result r = roundtrip(order, g, root, in);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.stream, bytes({1, 0x5A}));
    }
}

TEST(ProgramSites, UnionProgramSeesTheSelectorValue) {
    grammar g;
    const uint32_t root = g.record({
        BRSTK_FIELD(selected_union, selector).with(SELECTOR),
        union_of(BRSTK_OFFSET(selected_union, payload), 1, 0),
    });
    g.at(root + 1).sub_index = g.variants({field(0, 1), field(0, 1), field(0, 1)});
    // selector != 1, checked only at the union
    g.at(root + 1).program = g.program({OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_EQ, OP_PUSH_U8, 0,
                                        OP_EQ, OP_END});
    for (uint8_t sel : {0, 2}) {
        const selected_union in{sel, 7};
        EXPECT_EQ(__internal_checking(root, g.count(), g.data(), sizeof in, &in, 0), SUCCESS);
    }
    const selected_union bad{1, 7};
    EXPECT_EQ(__internal_checking(root, g.count(), g.data(), sizeof bad, &bad, 0), INVALID_ENUM);
    const auto stream = bytes({1, 7});
    selected_union out{};
    for (byte_order order : both_orders)
        EXPECT_EQ(decode(order, g, root, 2, stream.data(), sizeof out, &out).error, INVALID_ENUM);
}

}  // namespace
