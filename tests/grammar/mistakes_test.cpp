// SPDX-License-Identifier: MIT
// The mistakes people make writing a grammar by hand, as one table.  Each
// row starts from a record described rightly (mistakes_test.h, written with
// the BRSTK_* entry macros) and makes the one slip a hand-written entry
// makes.  The row says what brstk_check_grammar reports about the result
// (entry, problem and the code it predicts), what an ordinary conversion of
// the record gives (a failure code, or SUCCESS with bytes that differ from
// the right grammar's, or SUCCESS with the same bytes when the slip is
// inert), and which entry macro cannot make the slip; a null form means the
// macros leave that part to the writer (an index, a role flag, LAST, the
// bytes of a program).  The right grammar itself must pass the strict check
// and convert.  A second table, keyed by the same row names, holds the
// C++ builder's forms.
//
// The checker's own table (checker_test.cpp) covers every problem with
// minimal fixtures; this one is the user's view, a mistake beside its fix.
// Its `checker_row` column names the row there that isolates the same
// problem.
//
// Relies on mistakes_test.h (compiled here as C++ and in mistakes_test.c as
// C11), the test grammar builder for the one record no macro describes,
// brastelwick.hpp for the C++ builder's forms, and
// every_conversion_checked.cpp, which lets this table convert wrong grammars.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brastelwick.hpp"
#include "grammar/mistakes_test.h"
#include "support/grammar_builder.hpp"

extern "C" const struct mk_fixtures *mk_fixtures_cxx(void) { return mk_this_compile(); }

namespace {

using brstk_test::field;
using brstk_test::program_bytes;

// ---------------------------------------------------------------------------
// Fixtures: the records of mistakes_test.h, and the one the macros cannot
// describe
// ---------------------------------------------------------------------------

// A length and a run of words it covers: REPEATED has no entry macro, so this
// record is written with the grammar builder.
struct mk_run {
    uint8_t len;  // bytes of items in use
    uint16_t items[4];
};
const mk_run kRunRecord = {4, {0x0101, 0x0202, 0, 0}};
const grammar_entry kRunGrammar[] = {
    field(offsetof(mk_run, len), 1, SUB_LENGTH).named("len"),
    field(offsetof(mk_run, items), sizeof(uint16_t), REPEATED | LAST).count(4).named("items"),
};
const mk_fixture kHandFixtures[] = {
    {"mk_run", kRunGrammar, 2, 1, &kRunRecord, sizeof kRunRecord},
};

const mk_fixture *find_fixture(const mk_fixtures *all, const std::string &name) {
    for (uint32_t i = 0; i < all->count; ++i)
        if (name == all->fixtures[i].name) return &all->fixtures[i];
    return nullptr;
}

const mk_fixture *fixture_named(const std::string &name) {
    if (const mk_fixture *f = find_fixture(mk_fixtures_cxx(), name)) return f;
    for (const mk_fixture &f : kHandFixtures)
        if (name == f.name) return &f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Converting a record
// ---------------------------------------------------------------------------

struct encoded {
    size_result result;
    std::vector<uint8_t> bytes;
};

// Encodes the fixture's record with `g` (little-endian).  The record sits at
// the start of a zeroed input with room after it, so a grammar that reads
// past the record shows its own code rather than an input bound.
encoded encode(const mk_fixture &f, const std::vector<grammar_entry> &g) {
    alignas(8) uint8_t input[256] = {};
    std::memcpy(input, f.record, f.record_size);
    std::vector<uint8_t> out(1024, 0);
    encoded e;
    e.result =
        brstk_encode_little_endian(f.root, static_cast<uint32_t>(g.size()), g.data(), sizeof input,
                                   input, static_cast<uint32_t>(out.size()), out.data(), 0);
    e.bytes.assign(out.begin(), out.begin() + (e.result.error == SUCCESS ? e.result.size : 0));
    return e;
}

std::vector<grammar_entry> entries_of(const mk_fixture &f) {
    return std::vector<grammar_entry>(f.entries, f.entries + f.count);
}

// Entry i (1-based) of a grammar being edited.
grammar_entry &at(std::vector<grammar_entry> &g, uint32_t i) { return g.at(i - 1); }

// A pointer width this host does not have.
constexpr uint32_t kOtherWidth = sizeof(void *) == 8 ? 4 : 8;

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

// What the slipped grammar's conversion gives beside the right one's.
enum class outcome {
    fails,       // the code in `converts`
    wrong_data,  // SUCCESS, other bytes than the right grammar's
    same_data,   // SUCCESS, the same bytes: the slip does nothing (yet)
};

struct mistake {
    const char *name;
    const char *fixture;                         // the record, described rightly
    void (*slip)(std::vector<grammar_entry> &);  // the hand's one slip
    uint32_t options;                            // of brstk_check_grammar
    uint32_t entry;                              // what the checker reports
    uint32_t problem;
    error_code predicted;  // the report's `error`
    outcome result;        // what encoding gives
    error_code converts;
    const char *macro_form;   // the form that cannot make the slip; null: none
    const char *checker_row;  // the row of checker_test.cpp with the same problem
};

const mistake kMistakes[] = {
    // The address of the string is written as an 8-byte (4-byte) number.
    // Nothing in the grammar says the field is a pointer, so the checker
    // cannot see it; only the member's type can.
    {"ForgottenString", "mk_named",
     [](std::vector<grammar_entry> &g) { at(g, 2).flags &= ~uint32_t{STRING}; }, 0, 0,
     BRSTK_GRAMMAR_OK, SUCCESS, outcome::wrong_data, SUCCESS,
     "BRSTK_SCALAR (C11, C++) and BRSTK_STRING: a char * member is a STRING", nullptr},
    // The nesting entry names the pair's second field: only b is converted.
    {"SubIndexIntoTheMiddle", "mk_outer",
     [](std::vector<grammar_entry> &g) { at(g, 1).sub_index = MK_OUTER_PAIR + 1; }, 0, 1,
     BRSTK_GRAMMAR_NOT_RECORD_START, SUCCESS, outcome::wrong_data, SUCCESS,
     nullptr /* the record index is the writer's */, "SubIndexInsideARecord"},
    // The field converts to nothing: b is lost.
    {"ScalarOfSizeZero", "mk_pair", [](std::vector<grammar_entry> &g) { at(g, 2).size = 0; },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_EMPTY_SCALAR, SUCCESS, outcome::wrong_data, SUCCESS,
     "BRSTK_SCALAR: the size is the member's sizeof", "ScalarOfSizeZero"},
    // channel counted from bit 24, as if kind had 24 bits: its low 4 bits
    // are not converted, and bits past 31 do not exist.
    {"BitfieldPastBit31", "mk_tagged",
     [](std::vector<grammar_entry> &g) { at(g, 3).bit_offset = 24; }, 0, 3,
     BRSTK_GRAMMAR_BITFIELD_PAST_BIT_31, SUCCESS, outcome::wrong_data, SUCCESS,
     "BRSTK_BITS: bits past 31 do not compile", "BitfieldPastBit31"},
    // The array written as its first element: n is announced and nothing
    // uses it, one word of three is encoded.
    {"CountNothingUses", "mk_counted",
     [](std::vector<grammar_entry> &g) {
         at(g, 2).flags &= ~uint32_t{ARRAY};
         at(g, 2).count = 0;
     },
     BRSTK_CHECK_STRICT, 1, BRSTK_GRAMMAR_COUNT_UNUSED, SUCCESS, outcome::wrong_data, SUCCESS,
     "BRSTK_ARRAY: an array member is an ARRAY (BRSTK_SCALAR refuses one)", "CountNothingUses"},
    {"MissingLast", "mk_pair",
     [](std::vector<grammar_entry> &g) { at(g, 2).flags &= ~uint32_t{LAST}; }, 0, 2,
     BRSTK_GRAMMAR_NO_LAST, UNKNOWN_ERROR, outcome::fails, UNKNOWN_ERROR,
     nullptr /* LAST is a flag the writer gives */, "MissingLast"},
    {"IndexPastTheEnd", "mk_outer", [](std::vector<grammar_entry> &g) { at(g, 1).sub_index = 9; },
     0, 1, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR, outcome::fails, UNKNOWN_ERROR,
     nullptr /* the record index is the writer's */, "NestedIndexPastTheEnd"},
    {"ForgottenElementCount", "mk_counted",
     [](std::vector<grammar_entry> &g) { at(g, 1).flags &= ~uint32_t{ELEMENT_COUNT}; }, 0, 2,
     BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, UNKNOWN_ERROR, outcome::fails, UNKNOWN_ERROR,
     nullptr /* roles are flags the writer gives */, "ArrayWithoutCount"},
    {"PointerOfWrongWidth", "mk_link",
     [](std::vector<grammar_entry> &g) { at(g, 2).size = kOtherWidth; }, 0, 2,
     BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED, outcome::fails, UNSUPPORTED,
     "BRSTK_POINTER: the size is the member's sizeof", "NarrowPointer"},
    {"StringOfWrongWidth", "mk_named",
     [](std::vector<grammar_entry> &g) { at(g, 2).size = kOtherWidth; }, 0, 2,
     BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED, outcome::fails, UNSUPPORTED,
     "BRSTK_SCALAR and BRSTK_STRING: the size is the member's sizeof", "NarrowVersionedString"},
    {"UnionWithNoSelector", "mk_choice",
     [](std::vector<grammar_entry> &g) { at(g, 1).flags &= ~uint32_t{SELECTOR}; }, 0, 2,
     BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR, UNKNOWN_ERROR, outcome::fails, UNKNOWN_ERROR,
     nullptr /* BRSTK_UNION does not name its selector */, "UnionWithoutSelector"},
    // Offsets typed by hand, swapped.
    {"FieldsOutOfOrder", "mk_pair",
     [](std::vector<grammar_entry> &g) {
         at(g, 1).offset = offsetof(mk_pair, b);
         at(g, 2).offset = offsetof(mk_pair, a);
     },
     0, 2, BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER, PADDING_MISMATCH, outcome::fails, PADDING_MISMATCH,
     "BRSTK_SCALAR: offsets come from offsetof", "FieldsOutOfOrder"},
    // b placed at 4, as if a were a 32-bit field.
    {"FieldsOverlap", "mk_wide", [](std::vector<grammar_entry> &g) { at(g, 2).offset = 4; }, 0, 2,
     BRSTK_GRAMMAR_FIELD_OVERLAP, PADDING_MISMATCH, outcome::fails, PADDING_MISMATCH,
     "BRSTK_SCALAR: offsets come from offsetof", "FieldsOverlap"},
    // The element size written as 4, the size of a pair's first field.  The
    // elements are then taken back to back, each as wide as its fields, so
    // the data still comes through; the size is wrong all the same.
    {"NestedRecordPastItsSize", "mk_pairs",
     [](std::vector<grammar_entry> &g) { at(g, 2).size = 4; }, BRSTK_CHECK_STRICT, 2,
     BRSTK_GRAMMAR_NESTED_TOO_LARGE, SUCCESS, outcome::same_data, SUCCESS,
     "BRSTK_RECORD_ARRAY and BRSTK_RECORD: the size is the member's sizeof",
     "ElementRecordsOverlap"},
    // The nesting entry names its own record: a struct cannot hold itself,
    // but an index can say it does.
    {"NestingThatLoops", "mk_outer", [](std::vector<grammar_entry> &g) { at(g, 1).sub_index = 1; },
     0, 1, BRSTK_GRAMMAR_NESTING_LOOP, UNSUPPORTED, outcome::fails, UNSUPPORTED,
     nullptr /* the record index is the writer's */, "RecordNestsItself"},
    {"RepeatedWithoutElement", "mk_run", [](std::vector<grammar_entry> &g) { at(g, 2).size = 0; },
     0, 2, BRSTK_GRAMMAR_REPEATED_WITHOUT_ELEMENT, UNKNOWN_ERROR, outcome::fails, UNKNOWN_ERROR,
     nullptr /* no entry macro describes a REPEATED run */, "RepeatedWithoutElement"},
    // The comparison left out: two values are left at OP_END, and the
    // program accepts nothing.
    {"MalformedProgram", "mk_choice",
     [](std::vector<grammar_entry> &g) {
         const uint8_t code[] = {OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_END};
         std::memcpy(program_bytes(at(g, MK_CHOICE_PROGRAM)), code, sizeof code);
     },
     0, 2, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM, outcome::fails, INVALID_ENUM,
     nullptr /* BRSTK_PROGRAM lays bytes; what they compute is the writer's */,
     "UnionProgramMalformed"},
    // A count put on the pointer itself: a pointer announces nothing, and
    // the flag changes nothing.
    {"RoleOnAPointer", "mk_link",
     [](std::vector<grammar_entry> &g) { at(g, 2).flags |= ELEMENT_COUNT; }, 0, 2,
     BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS, outcome::same_data, SUCCESS,
     nullptr /* roles are flags the writer gives */, "CountOnAPointer"},
};

// ---------------------------------------------------------------------------
// The C++ builder's forms, keyed by the rows' names
//
// Each entry gives the fixture's record described with the builder of
// brastelwick.hpp, which cannot make the row's slip; the row's test then
// requires it to pass the strict check and to encode the record as the
// right grammar does.
// ---------------------------------------------------------------------------

struct builder_form {
    const char *row;
    brstk::grammar (*build)();
};

// Each fixture's record described with the C++ builder: member pointers
// give offsets, sizes and kinds, records are named by type, counts and
// selectors are tied to their members, LAST and every index are computed.
// The grammar owns its entries' names: it lives as long as they are used.
// Each is built within the expression that makes its builder.
template <class Build>
brstk::grammar built(Build b) {
    brstk::grammar g = b();
    EXPECT_TRUE(g.ok()) << g.report().message;
    return g;
}

brstk::grammar built_named() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_named>("mk_named")
            .field(&mk_named::id, "id")
            .field(&mk_named::label, "label")
            .build();  // a char *: a string by itself
    });
}
brstk::grammar built_pair() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_pair>("mk_pair")
            .field(&mk_pair::a, "a")
            .field(&mk_pair::b, "b")
            .build();
    });
}
brstk::grammar built_outer() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_outer>("mk_outer")
            .field(&mk_outer::in, "in")  // the nested record, named by its type
            .field(&mk_outer::z, "z")
            .record<mk_pair>("mk_pair")
            .field(&mk_pair::a, "a")
            .field(&mk_pair::b, "b")
            .build();
    });
}
brstk::grammar built_wide() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_wide>("mk_wide")
            .field(&mk_wide::a, "a")
            .field(&mk_wide::b, "b")
            .build();
    });
}
brstk::grammar built_tagged() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_tagged>("mk_tagged")
            .field(&mk_tagged::id, "id")
            .bits(&mk_tagged::tag, "kind", 0, 20)
            .bits(&mk_tagged::tag, "channel", 20, 12)
            .build();
    });
}
brstk::grammar built_counted() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_counted>("mk_counted")
            .field(&mk_counted::n, "n")
            .array(&mk_counted::a, &mk_counted::n, "a")
            .build();  // n counts a
    });
}
brstk::grammar built_pairs() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_pairs>("mk_pairs")
            .field(&mk_pairs::n, "n")
            .array(&mk_pairs::items, &mk_pairs::n, "items")
            .record<mk_pair>("mk_pair")
            .field(&mk_pair::a, "a")
            .field(&mk_pair::b, "b")
            .build();
    });
}
brstk::grammar built_link() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_link>("mk_link")
            .field(&mk_link::id, "id")
            .field(&mk_link::next, "next", brstk::nullable)
            .build();  // a pointer to its own type
    });
}
brstk::grammar built_choice() {
    return built([] {
        return brstk::grammar_builder{}
            .record<mk_choice>("mk_choice")
            .field(&mk_choice::kind, "kind")
            .union_(&mk_choice::v, &mk_choice::kind, "v",
                    brstk::checked_by(brstk::program::below(2)))
            .variants<mk_value>("mk_value")
            .field(&mk_value::h, "h")
            .field(&mk_value::w, "w")
            .build();
    });
}

// The rows the builder cannot make, by the fixture the row slips on.  (A
// REPEATED run is described with role(REPEATED) and a count, as by hand: no
// form of the builder makes its element for it, so that row has none.)
const std::vector<builder_form> kBuilderForms = {
    {"ForgottenString", built_named},
    {"SubIndexIntoTheMiddle", built_outer},
    {"ScalarOfSizeZero", built_pair},
    {"BitfieldPastBit31", built_tagged},
    {"CountNothingUses", built_counted},
    {"MissingLast", built_pair},
    {"IndexPastTheEnd", built_outer},
    {"ForgottenElementCount", built_counted},
    {"PointerOfWrongWidth", built_link},
    {"StringOfWrongWidth", built_named},
    {"UnionWithNoSelector", built_choice},
    {"FieldsOutOfOrder", built_pair},
    {"FieldsOverlap", built_wide},
    {"NestedRecordPastItsSize", built_pairs},
    {"NestingThatLoops", built_outer},
    {"MalformedProgram", built_choice},
    {"RoleOnAPointer", built_link},
};

const builder_form *builder_form_of(const std::string &row) {
    for (const builder_form &b : kBuilderForms)
        if (row == b.row) return &b;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

class MistakesTable : public ::testing::TestWithParam<mistake> {};

TEST_P(MistakesTable, CheckerConversionAndFix) {
    const mistake &m = GetParam();
    const mk_fixture *f = fixture_named(m.fixture);
    ASSERT_NE(f, nullptr) << m.fixture;

    // The right grammar passes both checks and converts.
    const std::vector<grammar_entry> right = entries_of(*f);
    for (uint32_t options : {0u, uint32_t{BRSTK_CHECK_STRICT}}) {
        const brstk_grammar_report r = brstk_check_grammar(f->root, f->count, f->entries, options);
        EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << "the fix: " << r.message;
    }
    const encoded good = encode(*f, right);
    ASSERT_EQ(good.result.error, SUCCESS) << brstk_get_error(good.result.error);

    // The slip, as the checker sees it.
    std::vector<grammar_entry> wrong = right;
    m.slip(wrong);
    ASSERT_NE(std::memcmp(wrong.data(), right.data(), right.size() * sizeof right[0]), 0)
        << "the slip changes the grammar";
    const uint32_t count = static_cast<uint32_t>(wrong.size());
    const brstk_grammar_report r = brstk_check_grammar(f->root, count, wrong.data(), m.options);
    EXPECT_EQ(r.problem, m.problem) << r.message;
    EXPECT_EQ(r.entry, m.entry) << r.message;
    EXPECT_EQ(r.error, m.predicted) << brstk_get_error(r.error) << ": " << r.message;
    if (m.options == BRSTK_CHECK_STRICT) {
        // Legal: only the strict check names it.
        const brstk_grammar_report plain = brstk_check_grammar(f->root, count, wrong.data(), 0);
        EXPECT_EQ(plain.problem, uint32_t{BRSTK_GRAMMAR_OK}) << plain.message;
    } else {
        // A mistake is one with the strict check too.
        const brstk_grammar_report strict =
            brstk_check_grammar(f->root, count, wrong.data(), BRSTK_CHECK_STRICT);
        EXPECT_EQ(strict.problem, m.problem) << strict.message;
        EXPECT_EQ(strict.entry, m.entry) << strict.message;
    }

    // The slip, as a conversion sees it.
    const encoded bad = encode(*f, wrong);
    EXPECT_EQ(bad.result.error, m.converts) << brstk_get_error(bad.result.error);
    switch (m.result) {
        case outcome::fails: EXPECT_NE(m.converts, SUCCESS); break;
        case outcome::wrong_data:
            EXPECT_EQ(bad.result.error, SUCCESS);
            EXPECT_NE(bad.bytes, good.bytes) << "the slip loses or alters data";
            break;
        case outcome::same_data:
            EXPECT_EQ(bad.result.error, SUCCESS);
            EXPECT_EQ(bad.bytes, good.bytes);
            break;
    }
    // A checker that predicts a failure predicts this one.
    if (m.predicted != SUCCESS) {
        EXPECT_EQ(m.predicted, m.converts);
    }

    // A form that cannot make the slip is a form of the macros, in C11 too.
    if (m.macro_form != nullptr) {
        EXPECT_NE(find_fixture(mk_fixtures_cxx(), m.fixture), nullptr);
        EXPECT_NE(find_fixture(mk_fixtures_c11(), m.fixture), nullptr);
    }

    // The C++ builder's form of the same record, once it has one.
    if (const builder_form *b = builder_form_of(m.name)) {
        const brstk::grammar g = b->build();
        const uint32_t root = g.root();
        const std::vector<grammar_entry> built(g.data(), g.data() + g.size());
        const brstk_grammar_report check = brstk_check_grammar(
            root, static_cast<uint32_t>(built.size()), built.data(), BRSTK_CHECK_STRICT);
        EXPECT_EQ(check.problem, uint32_t{BRSTK_GRAMMAR_OK}) << check.message;
        mk_fixture as_built = *f;
        as_built.root = root;
        const encoded e = encode(as_built, built);
        EXPECT_EQ(e.result.error, SUCCESS);
        EXPECT_EQ(e.bytes, good.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Grammar, MistakesTable, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<mistake> &info) {
                             return std::string(info.param.name);
                         });

// The C11 compile of the fixtures (where _Generic, not templates, makes a
// char * a STRING) gives the entries the C++ compile gives.
TEST(MistakesFixtures, C11AndCxxDescribeEachRecordAlike) {
    const mk_fixtures *c = mk_fixtures_c11();
    const mk_fixtures *cxx = mk_fixtures_cxx();
    ASSERT_EQ(c->count, cxx->count);
    for (uint32_t i = 0; i < c->count; ++i) {
        const mk_fixture &a = c->fixtures[i];
        const mk_fixture &b = cxx->fixtures[i];
        SCOPED_TRACE(a.name);
        ASSERT_STREQ(a.name, b.name);
        ASSERT_EQ(a.count, b.count);
        EXPECT_EQ(a.root, b.root);
        EXPECT_EQ(a.record_size, b.record_size);
        for (uint32_t k = 0; k < a.count; ++k) {
            grammar_entry x = a.entries[k];
            grammar_entry y = b.entries[k];
            EXPECT_STREQ(x.name, y.name) << "entry " << k + 1;
            x.name = y.name = nullptr;
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "entry " << k + 1;
        }
    }
}

}  // namespace
