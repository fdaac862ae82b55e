// SPDX-License-Identifier: MIT
// The entry macros against grammars written by hand, in every dialect the
// header promises: the grammars of macros_test.h compiled as C99 and C11
// (macros_test.c) and as C++20 (here).  Each macro-built grammar must hold
// the hand-written entries field by field and convert the same record to
// the same stream, and program carriers laid out by BRSTK_PROGRAM must run
// as the bytes they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "macros_test.h"

extern "C" const struct mt_suite *mt_suite_cxx(void) { return mt_this_suite(); }

namespace {

struct dialect {
    const char *name;
    const mt_suite *(*suite)(void);
    uint32_t case_count;  // C11 and C++ add the case whose strings are inferred
    const char *point_x;  // the README point's x (-3) in JSON: signed where inferred
};

const dialect dialects[] = {
    {"c99", mt_suite_c99, 5, "4294967293"},
    {"c11", mt_suite_c11, 6, "-3"},
    {"cxx20", mt_suite_cxx, 6, "-3"},
};

class MacroGrammars : public ::testing::TestWithParam<dialect> {
protected:
    const mt_suite &suite() const { return *GetParam().suite(); }
};

const uint8_t *program_bytes(const grammar_entry &carrier) {
    return reinterpret_cast<const uint8_t *>(&carrier) + sizeof(uint32_t);
}

void expect_same_entry(const grammar_entry &got, const grammar_entry &want) {
    EXPECT_EQ(got.flags, want.flags);
    if (want.flags & PROGRAM_BYTES) {
        EXPECT_EQ(
            std::memcmp(program_bytes(got), program_bytes(want), BRSTK_PROGRAM_BYTES_PER_ENTRY), 0);
        EXPECT_EQ(got.name, nullptr);
    } else {
        EXPECT_EQ(got.version, want.version);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.bit_offset, want.bit_offset);
        EXPECT_EQ(got.bit_width, want.bit_width);
        EXPECT_EQ(got.target_offset, want.target_offset);
        EXPECT_EQ(got.encoded_target_offset, want.encoded_target_offset);
        EXPECT_EQ(got.sub_index, want.sub_index);
        EXPECT_EQ(got.program, want.program);
        EXPECT_EQ(got.default_value, want.default_value);
        ASSERT_NE(got.name, nullptr);
        EXPECT_STREQ(got.name, want.name);
    }
    EXPECT_EQ(got.struct_name, nullptr);
    EXPECT_EQ(got.validate, nullptr);
}

// A conversion's code and output.  The output stays in the block it was
// written to, so that a decoded block's pointers stay valid.
struct bytes_result {
    error_code error;
    std::vector<uint64_t> block;  // 8-byte aligned, as the decoders want
    uint32_t size;

    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(block.data()); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size); }
};

using convert_fn = size_result (*)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                   const void *, uint32_t, void *, uint32_t);

// Measures, then converts into a zeroed block of the size measured.
bytes_result run(convert_fn fn, const grammar_entry *grammar, uint32_t count, uint32_t root,
                 const void *input, uint32_t input_size, uint32_t version) {
    bytes_result out{UNKNOWN_ERROR, {}, 0};
    size_result r = fn(root, count, grammar, input_size, input, 0, nullptr, version);
    if (r.error != SUCCESS) {
        out.error = r.error;
        return out;
    }
    const uint32_t measured = r.size;
    out.block.assign(measured / 8 + 1, 0);
    r = fn(root, count, grammar, input_size, input, measured, out.block.data(), version);
    out.error = r.error == SUCCESS && r.size > measured ? UNKNOWN_ERROR : r.error;
    out.size = r.size;
    return out;
}

TEST_P(MacroGrammars, DialectHasItsCases) { EXPECT_EQ(suite().case_count, GetParam().case_count); }

TEST_P(MacroGrammars, EntriesAreTheHandWrittenOnes) {
    for (uint32_t c = 0; c < suite().case_count; ++c) {
        const mt_case &k = suite().cases[c];
        SCOPED_TRACE(k.name);
        for (uint32_t i = 0; i < k.count; ++i) {
            SCOPED_TRACE("entry " + std::to_string(i + 1));
            expect_same_entry(k.macros[i], k.hand[i]);
        }
    }
}

TEST_P(MacroGrammars, RulesAddOnlyTheFlagsAnEntryCanCarry) {
    ASSERT_EQ(suite().rule_count, 9u);
    for (uint32_t i = 0; i < suite().rule_count; ++i) {
        SCOPED_TRACE("rule " + std::to_string(i + 1));
        expect_same_entry(suite().rules_macros[i], suite().rules_hand[i]);
    }
}

struct family {
    const char *name;
    convert_fn encode;
    convert_fn decode;
};

const family families[] = {
    {"big-endian", brstk_encode_big_endian, brstk_decode_big_endian},
    {"little-endian", brstk_encode_little_endian, brstk_decode_little_endian},
};

// The same record gives the same stream with either grammar, at every data
// version the grammars know, and the stream decoded with the macro-built
// grammar encodes again to itself with the hand-written one.
TEST_P(MacroGrammars, ConvertLikeTheHandWrittenOnes) {
    for (uint32_t c = 0; c < suite().case_count; ++c) {
        const mt_case &k = suite().cases[c];
        for (const family &f : families) {
            for (uint32_t version = 0; version <= 2; ++version) {
                SCOPED_TRACE(std::string(k.name) + " " + f.name + " version " +
                             std::to_string(version));
                const bytes_result hand =
                    run(f.encode, k.hand, k.count, k.root, k.record, k.record_size, version);
                const bytes_result macros =
                    run(f.encode, k.macros, k.count, k.root, k.record, k.record_size, version);
                ASSERT_EQ(hand.error, SUCCESS);
                EXPECT_EQ(macros.error, SUCCESS);
                EXPECT_EQ(macros.bytes(), hand.bytes());

                const bytes_result decoded =
                    run(f.decode, k.macros, k.count, k.root, macros.data(), macros.size, version);
                ASSERT_EQ(decoded.error, SUCCESS);
                const bytes_result again =
                    run(f.encode, k.hand, k.count, k.root, decoded.data(), decoded.size, version);
                EXPECT_EQ(again.error, SUCCESS);
                EXPECT_EQ(again.bytes(), hand.bytes());
            }
        }
    }
}

size_result encode_json(uint32_t root, uint32_t count, const grammar_entry *grammar,
                        uint32_t input_size, const void *input, uint32_t capacity, void *output,
                        uint32_t version) {
    return brstk_encode_json(root, count, grammar, input_size, input, capacity, output, version, 0);
}

TEST_P(MacroGrammars, WriteTheSameJson) {
    for (uint32_t c = 0; c < suite().case_count; ++c) {
        const mt_case &k = suite().cases[c];
        SCOPED_TRACE(k.name);
        const bytes_result hand =
            run(encode_json, k.hand, k.count, k.root, k.record, k.record_size, 2);
        const bytes_result macros =
            run(encode_json, k.macros, k.count, k.root, k.record, k.record_size, 2);
        ASSERT_EQ(hand.error, SUCCESS);
        EXPECT_EQ(macros.error, SUCCESS);
        EXPECT_EQ(std::string(macros.data(), macros.data() + macros.size),
                  std::string(hand.data(), hand.data() + hand.size));
    }
}

// What the inferred flags are for: the README point's negative x is
// written signed where the member's type says so.
TEST_P(MacroGrammars, InferredValueFlagsReachTheJson) {
    const mt_case &k = suite().cases[0];
    ASSERT_STREQ(k.name, "mt_point");
    const bytes_result doc = run(encode_json, k.macros, k.count, k.root, k.record, k.record_size, 0);
    ASSERT_EQ(doc.error, SUCCESS);
    const std::string text(doc.data(), doc.data() + doc.size);
    EXPECT_NE(text.find(std::string("\"x\": ") + GetParam().point_x + ","), std::string::npos)
        << text;
}

struct program_case {
    const char *name;
    uint32_t root;
    uint64_t value;
    error_code want;
};

const program_case program_cases[] = {
    {"3 of 3 or 7", 1, 3, SUCCESS},
    {"7 of 3 or 7", 1, 7, SUCCESS},
    {"5 is neither 3 nor 7", 1, 5, INVALID_ENUM},
    {"999 below 1000 across two carriers", 2, 999, SUCCESS},
    {"0 below 1000", 2, 0, SUCCESS},
    {"1000 not below 1000", 2, 1000, INVALID_ENUM},
    {"the 64-bit immediate", 3, 0x0807060504030201ull, SUCCESS},
    {"the immediate's low byte changed", 3, 0x0807060504030200ull, INVALID_ENUM},
    {"the immediate's high byte changed", 3, 0x0907060504030201ull, INVALID_ENUM},
};

TEST_P(MacroGrammars, ProgramsRunAsWritten) {
    for (const program_case &p : program_cases) {
        SCOPED_TRACE(p.name);
        const mt_checked record = {p.value};
        const size_result r = brstk_encode_little_endian(
            p.root, suite().program_count, suite().programs, sizeof record, &record, 0, nullptr, 0);
        EXPECT_EQ(r.error, p.want);
    }
}

// The carriers hold exactly the bytes given, zero-padded, whatever the
// host's byte order: the library reads them as bytes.
TEST_P(MacroGrammars, CarriersHoldTheBytesGiven) {
    struct expected {
        uint32_t index;
        std::vector<uint8_t> bytes;
    };
    const expected carriers[] = {
        {MT_PROGRAM_3_OR_7, {0x09, 0x0B, 0x03, 0x02, 0x09, 0x0B, 0x07, 0x02, 0x08, 0x01}},
        {MT_PROGRAM_BELOW_1000 + 1, {0x00, 0x00, 0x04, 0x01}},
        {MT_PROGRAM_WIDE, {0x09, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 0x01}},
    };
    for (const expected &e : carriers) {
        SCOPED_TRACE("entry " + std::to_string(e.index));
        const grammar_entry &carrier = suite().programs[e.index - 1];
        EXPECT_EQ(carrier.flags, static_cast<uint32_t>(PROGRAM_BYTES));
        std::vector<uint8_t> want = e.bytes;
        want.resize(BRSTK_PROGRAM_BYTES_PER_ENTRY, 0);
        const uint8_t *got = program_bytes(carrier);
        EXPECT_EQ(std::vector<uint8_t>(got, got + BRSTK_PROGRAM_BYTES_PER_ENTRY), want);
    }
    const uint8_t *full = program_bytes(suite().programs[MT_PROGRAM_BELOW_1000 - 1]);
    EXPECT_EQ(full[40], OP_PUSH_VALUE);
    EXPECT_EQ(full[41], OP_PUSH_U32);
    EXPECT_EQ(full[42], 0xE8);
    EXPECT_EQ(full[43], 0x03);
}

INSTANTIATE_TEST_SUITE_P(Dialects, MacroGrammars, ::testing::ValuesIn(dialects),
                         [](const ::testing::TestParamInfo<dialect> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
