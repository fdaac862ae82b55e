// SPDX-License-Identifier: MIT
// brstk_check_grammar: one table of grammar mistakes, each with the entry
// and problem the checker names and the code a conversion of that grammar
// really gives (run beside it and compared), and the grammars that convert
// correctly, which it must pass: cases written to look like mistakes, the
// fuzz targets' grammars and the examples' grammars.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "container/headers.hpp"
#include "fuzz_grammars.hpp"
#include "grammar/example_grammars.h"
#include "support/grammar_builder.hpp"

namespace {

using brstk_test::bitfield;
using brstk_test::field;
using brstk_test::grammar;
using brstk_test::nested;
using brstk_test::pointer;
using brstk_test::string_field;
using brstk_test::union_of;

// ---------------------------------------------------------------------------
// Native records the cases describe
// ---------------------------------------------------------------------------

struct two_words {
    // No padding here: a is at offset 0, b at 4 and the size is 8. The cases that nest this record
    // in a smaller slot rely on that 8.
    uint32_t a;
    uint32_t b;
};
struct wide_then_word {
    // a covers bytes 0 to 7, so a second field described at offset 4 starts inside it. The overlap
    // case uses exactly that.
    uint64_t a;
    uint32_t b;
};
struct holds_pair {
    // The pair takes bytes 0 to 7 and z sits at 8, directly behind it.
    two_words in;
    uint32_t z;
};
struct counted {
    // a is aligned to 2, so it starts at offset 2 behind one byte of padding. The record is 10
    // bytes long.
    uint8_t n;
    uint16_t a[4];
};
struct holds_counted {
    // c has the alignment of its u16 array, so it lies at offset 2. Both this record and the
    // nested one begin with a u8 called n, which lets a case place the count in either.
    uint8_t n;
    counted c;
};
struct with_pointer {
    uint8_t n;
    const void *p;
};
struct with_union {
    // The union is aligned to 4: u is at offset 4 with 4 bytes, and tail at 8. Variant h fills
    // half of u and w all of it.
    uint8_t sel;
    union {
        uint16_t h;
        uint32_t w;
    } u;
    uint32_t tail;
};
struct with_string {
    uint32_t a;
    const char *s;
};
struct sampled {
    uint8_t n;
    const int16_t *samples;
};

// What a case converts: a grammar, its root, and a native record (or, for
// a decoding case, a stream) in a zeroed buffer.
struct scenario {
    // Entries are numbered from 1 in the order the cases add them. The literal indices in the
    // tables (nested, pointer, union and program targets) therefore depend on that order, and
    // inserting an entry shifts each index behind it.
    grammar g;
    uint32_t root = 1;
    bool decode = false;
    // Version the data is converted at. It matters only to entries given a version, which are
    // absent below it.
    uint32_t data_version = 0;
    // The whole buffer counts as input unless a case narrows it, as the decoding case does to give
    // the exact length of its stream.
    uint32_t input_size = 1024;
    // Aligned to 8 because the bytes are read as native records that may hold 64-bit values and
    // pointers. Zero filling means a case that sets nothing has null pointers, counts and lengths
    // of 0, and selectors that pick variant 0.
    alignas(8) uint8_t input[1024] = {};

    template <class T>
    void record(const T &value) {
        // A record too large for the buffer fails to compile instead of being copied past its end.
        static_assert(sizeof(T) <= sizeof input);
        // A pointer in the record is copied as an address only. What it points at has to outlive
        // the build function, which is why the cases point at static or namespace-scope data.
        std::memcpy(input, &value, sizeof value);
    }
};

size_result convert_case(const scenario &s) {
    // Each call overwrites the same buffer. The tests look at the returned error and not at the
    // bytes, so nothing needs to survive a call.
    alignas(8) static thread_local uint8_t out[8192];
    // Both directions take the same arguments in the same order, so only the function changes. The
    // output size is fixed at 8192 bytes.
    return s.decode ? brstk_decode_little_endian(s.root, s.g.count(), s.g.data(), s.input_size,
                                                 s.input, sizeof out, out, s.data_version)
                    : brstk_encode_little_endian(s.root, s.g.count(), s.g.data(), s.input_size,
                                                 s.input, sizeof out, out, s.data_version);
}

// Targets for the pointers that cases store in their input. They have static storage and are still
// there when the conversion runs.
const int16_t kSample = 7;
const uint16_t kWords[4] = {1, 2, 3, 4};
// A carrier entry with nothing but its flag set, for cases where an index has to land on a carrier
// and the program in it does not matter.
const grammar_entry kProgramBytes = [] {
    grammar_entry c{};
    c.flags = PROGRAM_BYTES;
    return c;
}();

// A SELECTOR at 0 with program `code`, then a u16 variant union, for the
// program cases.
void selector_with_program(scenario &s, const std::vector<uint8_t> &code, bool on_union) {
    // Indices that follow from the order of the calls below: the record takes entries 1 and 2, its
    // single variant entry 3, and the program starts at 4. Keep them in step with any entry added
    // here.
    const uint32_t variants = 3;
    const uint32_t program = 4;
    // Exactly one of the two entries refers to the program; the other gets 0, meaning none. With
    // on_union false the selector's value goes through the program, otherwise the union's does.
    s.g.record(
        {field(offsetof(with_union, sel), 1, SELECTOR).program(on_union ? 0 : program).named("sel"),
         union_of(offsetof(with_union, u), sizeof(with_union::u), variants)
             .count(1)
             .program(on_union ? program : 0)
             .named("u")});
    s.g.variants({field(0, 2).named("h")});
    s.g.program(code);
    // An ordinary entry behind the carriers means that a program without OP_END, or with an
    // operand cut short, meets a non-carrier entry and not the end of the grammar.
    s.g.record({field(0, 1).named("after")});  // the program ends before this entry
}

// ---------------------------------------------------------------------------
// The table of mistakes
// ---------------------------------------------------------------------------

struct mistake {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    // A plain function pointer, so a builder is a lambda without captures and puts everything the
    // case needs into the scenario.
    void (*build)(scenario &);
    // Either 0 or BRSTK_CHECK_STRICT. A strict row also states that the default check finds
    // nothing, and the test verifies this.
    uint32_t options;
    // Entry the report has to name, counted from 1. It is 0 when the root index itself is wrong
    // and no entry can be named.
    uint32_t entry;
    uint32_t problem;
    // SUCCESS next to a problem is not a contradiction: the conversion runs through but does
    // something other than the grammar seems to say. RootInsideARecord, for example, converts b
    // and leaves a out.
    error_code error;  // what the checker says and the conversion gives
};

const mistake kMistakes[] = {
    {"RootIndexZero",
     [](scenario &s) {
         // Numbering starts at 1, so index 0 designates no entry even though the grammar has one.
         s.g.record({field(0, 4).named("a")});
         s.root = 0;
     },
     0, 0, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR},
    {"RootIndexPastTheEnd",
     [](scenario &s) {
         s.g.record({field(0, 4).named("a")});
         s.root = 2;
     },
     0, 0, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR},
    // The walk converts the tail of the record: b alone, with SUCCESS.
    {"RootInsideARecord",
     [](scenario &s) {
         // Entry 1 is not the last of its record, so entry 2 continues that record and does not
         // start one.
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
         s.root = 2;
     },
     0, 2, BRSTK_GRAMMAR_NOT_RECORD_START, SUCCESS},
    // The newcomer's sub_index into the middle of a record: only its tail
    // is converted, and the conversion succeeds.
    {"SubIndexInsideARecord",
     [](scenario &s) {
         // The outer record is entries 1 and 2 and the inner one entries 3 and 4. Its start is 3;
         // index 4 lands on b.
         s.g.record({nested(offsetof(holds_pair, in), sizeof(two_words), 4).named("in"),
                     field(offsetof(holds_pair, z), 4).named("z")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
     },
     0, 1, BRSTK_GRAMMAR_NOT_RECORD_START, SUCCESS},
    {"PointerWithoutTarget",
     [](scenario &s) { s.g.record({pointer(offsetof(with_pointer, p), 0, NULLABLE).named("p")}); },
     0, 1, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR},
    {"NestedIndexPastTheEnd", [](scenario &s) { s.g.record({nested(0, 8, 9).named("in")}); }, 0, 1,
     BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR},
    {"MissingLast",
     [](scenario &s) {
         // raw adds the entries as they stand, without marking the last one as record does. The
         // report names entry 2, the point where the grammar ends with the record still open.
         s.g.raw({field(offsetof(two_words, a), 4).named("a"),
                  field(offsetof(two_words, b), 4).named("b")});
     },
     0, 2, BRSTK_GRAMMAR_NO_LAST, UNKNOWN_ERROR},
    // The carrier is walked as a field of size 0 at offset 4 and the walk
    // runs off the grammar.
    {"RecordRunsIntoAProgram",
     [](scenario &s) {
         // Entry 1 is left without the LAST mark, so the entry after it, the program carrier, is
         // read as the record's next field.
         s.g.raw({field(0, 4).named("a")});
         s.g.program({0, 0, 0, 0, 4});
     },
     0, 2, BRSTK_GRAMMAR_RUNS_INTO_PROGRAM, UNKNOWN_ERROR},
    {"NestedRecordIsAProgram",
     [](scenario &s) {
         // Index 3 exists but is the carrier added next. The report names entry 2, which refers to
         // it, and not the carrier itself.
         s.g.record({field(0, 4).named("a"), nested(4, 4, 3).named("in")});
         s.g.add(kProgramBytes);
     },
     0, 2, BRSTK_GRAMMAR_RUNS_INTO_PROGRAM, UNKNOWN_ERROR},
    {"RecordNestsItself",
     [](scenario &s) {
         // Entry 2 nests the record that starts at entry 1, its own. The conversion does not run
         // forever on such a loop; it ends with UNSUPPORTED.
         s.g.record({field(0, 4).named("x"), nested(4, 8, 1).named("again")});
     },
     0, 2, BRSTK_GRAMMAR_NESTING_LOOP, UNSUPPORTED},
    {"LoopThroughTwoRecords",
     [](scenario &s) {
         // Entries 1 and 2 nest the record at 3, and entries 3 and 4 nest the one at 1 again.
         // Entry 4 closes the loop, so it is the one reported.
         s.g.record({field(0, 1).named("x"), nested(1, 8, 3).named("b")});
         s.g.record({field(0, 1).named("y"), nested(1, 8, 1).named("a")});
     },
     0, 4, BRSTK_GRAMMAR_NESTING_LOOP, UNSUPPORTED},
    // Records 0 to 65, each a byte and the next; record 64 nests record 65
    // at depth 65 through entry 130.
    {"NestingDeeperThanTheLimit",
     [](scenario &s) {
         // Record k takes entries 2k+1 and 2k+2, so 2k+3 is the start of record k+1. Sizes shrink
         // by one byte per level: record 64 nests a slot of 65 - 64 = 1 byte, exactly the final
         // record, so the depth is the only thing wrong.
         for (uint32_t k = 0; k < 65; ++k)
             s.g.record({field(0, 1).named("v"), nested(1, 65 - k, 2 * k + 3).named("r")});
         s.g.record({field(0, 1).named("v")});
     },
     0, 130, BRSTK_GRAMMAR_NESTING_TOO_DEEP, UNSUPPORTED},
    // A record summarized where it lies shallow, met again deeper: chain C
    // (records C0 to C59, C0 at entry 3) under the root and again under
    // chain D (D0 to D9, from entry 122), where C54 lies at depth 65 and is
    // nested by entry 110 of C53.
    {"SharedRecordMetTooDeep",
     [](scenario &s) {
         // Chain C holds 60 records of one byte of their own, hence 60 bytes. Chain D adds 10 more
         // in front of another C, hence 70 bytes at offset 60. The first path reaches C0 at depth
         // 1 and its end at depth 60, within the limit.
         s.g.record({nested(0, 60, 3).named("c"), nested(60, 70, 122).named("d")});
         // Record Ck starts at entry 3 + 2k, so C53 is entries 109 and 110. Reached through D, C0
         // lies at depth 11 and C54 at 11 + 54 = 65. A check that remembered only the first,
         // shallow visit would miss it.
         for (uint32_t k = 0; k < 59; ++k)
             s.g.record({field(0, 1).named("v"), nested(1, 59 - k, 3 + 2 * (k + 1)).named("c")});
         // C59 has a single entry, number 121, which is why D0 starts at 122.
         s.g.record({field(0, 1).named("v")});
         for (uint32_t j = 0; j < 10; ++j) {
             // D0 to D8 lead to the next D record. D9 goes back to entry 3, the start of chain C,
             // so C is shared and not copied.
             const uint32_t next = j < 9 ? 122 + 2 * (j + 1) : 3;
             s.g.record({field(0, 1).named("v"), nested(1, j < 9 ? 69 - j : 60, next).named("d")});
         }
     },
     0, 110, BRSTK_GRAMMAR_NESTING_TOO_DEEP, UNSUPPORTED},
    // A pointer target starts at depth 1: 64 levels below it are too many.
    {"TooDeepBehindAPointer",
     [](scenario &s) {
         // The pointer is entry 1, so record k behind it starts at 2k+2 and nests through entry
         // 2k+3. The target is already at depth 1, and record 63 at entries 128 and 129 nests one
         // at depth 65. Compare NestingAtTheLimit, where 64 nested levels directly under the root
         // are accepted.
         s.g.record({pointer(0, 2).named("p")});
         for (uint32_t k = 0; k < 64; ++k)
             s.g.record({field(0, 1).named("v"), nested(1, 64 - k, 2 * k + 4).named("r")});
         s.g.record({field(0, 1).named("v")});
         // The chain spans 65 bytes, so 128 are enough to walk it. The pointer has to be real:
         // with a null one the conversion would have no target to descend into.
         static const uint8_t target[128] = {};
         const void *p = target;
         std::memcpy(s.input, &p, sizeof p);
     },
     0, 129, BRSTK_GRAMMAR_NESTING_TOO_DEEP, UNSUPPORTED},
    {"FieldsOutOfOrder",
     [](scenario &s) {
         // The walk is at byte 8 after b, and a at offset 0 would take it backwards.
         s.g.record({field(offsetof(two_words, b), 4).named("b"),
                     field(offsetof(two_words, a), 4).named("a")});
     },
     0, 2, BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER, PADDING_MISMATCH},
    {"FieldsOverlap",
     [](scenario &s) {
         // a ends at 8 while b claims bytes 4 to 7, which have been converted already.
         s.g.record({field(offsetof(wide_then_word, a), 8).named("a"), field(4, 4).named("b")});
     },
     0, 2, BRSTK_GRAMMAR_FIELD_OVERLAP, PADDING_MISMATCH},
    // The nesting entry says 4 bytes, its record spans 8, and the next
    // field starts at 4.
    {"NestedRecordOverrunsTheNextField",
     [](scenario &s) {
         // The inner record ends at 8, beyond the start of z at 4. The report names the nesting
         // entry, whose size is wrong, although the conversion meets the conflict only at the next
         // field.
         s.g.record({nested(0, 4, 3).named("in"), field(4, 4).named("z")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
     },
     0, 1, BRSTK_GRAMMAR_NESTED_TOO_LARGE, PADDING_MISMATCH},
    {"NestedRecordPastItsSizeAtTheEnd",
     [](scenario &s) {
         // The same excess as in the case above, but with no field behind it to collide with: the
         // inner record covers bytes 4 to 11 and the conversion succeeds. Only the strict check
         // reports it.
         s.g.record({field(0, 4).named("z"), nested(4, 4, 3).named("in")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_NESTED_TOO_LARGE, SUCCESS},
    {"ElementRecordsOverlap",
     [](scenario &s) {
         // Elements are 4 bytes apart, at offsets 4 and 8, but each record spans 8. Element 0
         // therefore reaches over bytes 8 to 11, where element 1 lies.
         s.g.record({field(0, 1, ELEMENT_COUNT).named("n"),
                     nested(4, 4, 3, ARRAY).count(2).named("items")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
         // One element is converted, so no second one is there to overlap and the result is
         // SUCCESS.
         s.input[0] = 1;
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_NESTED_TOO_LARGE, SUCCESS},
    {"BitfieldPastBit31", [](scenario &s) { s.g.record({bitfield(0, 30, 4).named("flags")}); }, 0,
     1, BRSTK_GRAMMAR_BITFIELD_PAST_BIT_31, SUCCESS},
    {"VersionedBitfield",
     [](scenario &s) {
         // The scenario keeps data_version at 0, below the bitfield's version 2, so the conversion
         // meets the bitfield while it is to be left out.
         s.g.record({field(0, 4).named("a"), bitfield(4, 0, 3).version(2).named("flags")});
     },
     0, 2, BRSTK_GRAMMAR_BITFIELD_LEFT_OUT, UNSUPPORTED},
    {"NarrowPointer",
     [](scenario &s) {
         // The size is forced from that of a native pointer to 2. The pointer is null and may be
         // null, and its target is a proper record, so the width is the only mistake.
         s.g.record({pointer(offsetof(with_pointer, p), 2, NULLABLE).size(2).named("p")});
         s.g.record({field(0, 2).named("v")});
     },
     0, 1, BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED},
    // TRANSIENT does not change how a pointer slot is read.
    {"NarrowTransientPointer",
     [](scenario &s) {
         s.g.record(
             {pointer(offsetof(with_pointer, p), 2, NULLABLE | TRANSIENT).size(2).named("p")});
         s.g.record({field(0, 2).named("v")});
     },
     0, 1, BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED},
    // Version-gated, it may have any size while absent: strict only.
    {"NarrowVersionedString",
     [](scenario &s) {
         s.g.record(
             {field(offsetof(with_string, a), 4).named("a"),
              string_field(offsetof(with_string, s), NULLABLE).size(2).version(3).named("s")});
         // At version 3 the string is present and the conversion runs into its width. At a lower
         // version the field would be absent, which is why the default check accepts the grammar.
         s.data_version = 3;
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_POINTER_WIDTH, UNSUPPORTED},
    {"ArrayWithoutCount",
     [](scenario &s) {
         // n is an ordinary field here: without ELEMENT_COUNT it announces nothing, whatever its
         // name suggests. The count(4) on the array is an upper bound and not a number of
         // elements.
         s.g.record({field(offsetof(counted, n), 1).named("n"),
                     field(offsetof(counted, a), 2, ARRAY).count(4).named("a")});
     },
     0, 2, BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, UNKNOWN_ERROR},
    // The count is missing in the nested record and in the one holding it:
    // the ARRAY inside is named.
    {"NestedArrayWithoutCount",
     [](scenario &s) {
         // The inner record is entries 3 and 4, so the array reported is entry 4 and not entry 2,
         // which nests it.
         s.g.record({field(offsetof(holds_counted, n), 1).named("n"),
                     nested(offsetof(holds_counted, c), sizeof(counted), 3).named("c")});
         s.g.record({field(offsetof(counted, n), 1).named("m"),
                     field(offsetof(counted, a), 2, ARRAY).count(4).named("a")});
     },
     0, 4, BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, UNKNOWN_ERROR},
    {"PointerToArrayWithoutCount",
     [](scenario &s) {
         // Here the pointer, entry 2, is named and not the ARRAY it designates at entry 3, and the
         // conversion's code is NULL_SIZE where an array inside the record gives UNKNOWN_ERROR.
         s.g.record({field(offsetof(with_pointer, n), 1).named("n"),
                     pointer(offsetof(with_pointer, p), 3).named("p")});
         s.g.record({field(0, 2, ARRAY).named("words")});
         // A valid target is needed so that the conversion gets as far as asking for the count.
         s.record(with_pointer{2, kWords});
     },
     0, 2, BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT, NULL_SIZE},
    {"UnionWithoutSelector",
     [](scenario &s) {
         s.g.record(
             {field(offsetof(with_union, sel), 1).named("sel"),
              union_of(offsetof(with_union, u), sizeof(with_union::u), 3).count(2).named("u")});
         // variants closes each entry as a variant of its own, so the table is entries 3 and 4.
         // VariantWithoutLast uses raw to leave that out.
         s.g.variants({field(0, 2).named("h"), field(0, 4).named("w")});
     },
     0, 2, BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR, UNKNOWN_ERROR},
    // Variant 0 runs into variant 1, which starts at the same offset.
    {"VariantWithoutLast",
     [](scenario &s) {
         s.g.record(
             {field(offsetof(with_union, sel), 1, SELECTOR).named("sel"),
              union_of(offsetof(with_union, u), sizeof(with_union::u), 3).count(2).named("u")});
         // Only w is marked as last, so variant 0 reads as h and then w, both at offset 0. After h
         // the walk is at 2 and cannot go back to 0.
         s.g.raw({field(0, 2).named("h"), field(0, 4).last().named("w")});
     },
     0, 3, BRSTK_GRAMMAR_VARIANT_WITHOUT_LAST, PADDING_MISMATCH},
    {"UnionVariantPastTheEnd",
     [](scenario &s) {
         // The union announces two variants from entry 3 on, but the grammar ends at 3: variant 1
         // would be entry 4.
         s.g.record(
             {field(offsetof(with_union, sel), 1, SELECTOR).named("sel"),
              union_of(offsetof(with_union, u), sizeof(with_union::u), 3).count(2).named("u")});
         s.g.variants({field(0, 2).named("h")});
         // Picks the variant that does not exist. With selector 0 the conversion would use h and
         // never notice.
         s.input[0] = 1;
     },
     0, 2, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, UNKNOWN_ERROR},
    // A union uses its selector up: the second one has none.
    {"SecondUnionWithoutSelector",
     [](scenario &s) {
         // Both unions share the one variant at entry 4, so the spent selector is the only
         // difference between them.
         s.g.record({field(0, 1, SELECTOR).named("sel"), union_of(4, 4, 4).count(1).named("u1"),
                     union_of(8, 4, 4).count(1).named("u2")});
         s.g.variants({field(0, 4).named("w")});
     },
     0, 3, BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR, UNKNOWN_ERROR},
    {"RepeatedWithoutElement",
     [](scenario &s) {
         s.g.record({field(0, 1, SUB_LENGTH).named("len"), field(1, 0, REPEATED).named("items")});
         // A length other than 0, so that the conversion has a run to fill and meets the element
         // of size 0.
         s.input[0] = 2;
     },
     0, 2, BRSTK_GRAMMAR_REPEATED_WITHOUT_ELEMENT, UNKNOWN_ERROR},
    {"RepeatedWithoutLength",
     [](scenario &s) { s.g.record({field(0, 2, REPEATED).named("items")}); }, 0, 1,
     BRSTK_GRAMMAR_REPEATED_WITHOUT_LENGTH, UNKNOWN_ERROR},
    // A pointer target is walked with no length of its pointer's record.
    {"PointedRecordWithoutItsLength",
     [](scenario &s) {
         s.g.record({field(0, 1, SUB_LENGTH).named("len"), pointer(8, 3).named("p")});
         s.g.record({field(0, 2, REPEATED).named("items")});
         // Four bytes of real data, matching the length of 4 stored below. The pointer and the
         // length are both right, and still the length does not reach the record behind the
         // pointer.
         static const uint16_t items[2] = {1, 2};
         s.input[0] = 4;
         const void *p = items;
         std::memcpy(s.input + 8, &p, sizeof p);
     },
     0, 3, BRSTK_GRAMMAR_REPEATED_WITHOUT_LENGTH, UNKNOWN_ERROR},
    {"RepeatedRawBlocks",
     [](scenario &s) {
         // Count, element size and length are all announced first, so nothing is absent and the
         // combination of ARRAY and REPEATED is what remains to be refused.
         s.g.record({field(0, 1, ELEMENT_COUNT).named("n"), field(1, 1, ELEMENT_SIZE).named("es"),
                     field(2, 1, SUB_LENGTH).named("len"),
                     field(3, 1, ARRAY | REPEATED).count(8).named("blocks")});
         s.input[0] = 1;
         s.input[1] = 1;
         s.input[2] = 1;
     },
     0, 4, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED},
    {"ArrayAndRepeatedScalars",
     [](scenario &s) {
         // As with the raw blocks, both the count and the length are there: one element, and 2
         // bytes that would hold one u16.
         s.g.record({field(0, 1, ELEMENT_COUNT).named("n"), field(1, 1, SUB_LENGTH).named("len"),
                     field(2, 2, ARRAY | REPEATED).count(4).named("v")});
         s.input[0] = 1;
         s.input[1] = 2;
     },
     0, 3, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED},
    {"ArrayOfEmptyScalars",
     [](scenario &s) {
         s.g.record(
             {field(0, 1, ELEMENT_COUNT).named("n"), field(1, 0, ARRAY).count(4).named("v")});
         // One element, so that the array is not empty when the conversion reaches it.
         s.input[0] = 1;
     },
     0, 2, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED},
    {"RepeatedPointers",
     [](scenario &s) {
         s.g.record(
             {field(0, 1, SUB_LENGTH).named("len"), pointer(8, 3, REPEATED | NULLABLE).named("p")});
         s.g.record({field(0, 2).named("v")});
         // The length has room for one 8-byte pointer, so the refusal is not caused by an empty
         // run.
         s.input[0] = 8;
     },
     0, 2, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED},
    {"ArrayOfBitfields",
     [](scenario &s) {
         s.g.record({field(0, 1, ELEMENT_COUNT).named("n"),
                     bitfield(4, 0, 3, ARRAY).count(2).named("bits")});
         s.input[0] = 1;
     },
     0, 2, BRSTK_GRAMMAR_UNSUPPORTED_RUN, UNSUPPORTED},
    {"ProgramIsNoCarrier",
     [](scenario &s) {
         // The program index 2 is in range but names b, an ordinary field without PROGRAM_BYTES.
         s.g.record({field(0, 1, SELECTOR).program(2).named("sel"), field(1, 1).named("b")});
     },
     0, 1, BRSTK_GRAMMAR_PROGRAM_NOT_CARRIER, INVALID_ENUM},
    {"ProgramPastTheEnd",
     [](scenario &s) { s.g.record({field(0, 1, SELECTOR).program(7).named("sel")}); }, 0, 1,
     BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, INVALID_ENUM},
    {"ProgramEndsWithAnEmptyStack", [](scenario &s) { selector_with_program(s, {OP_END}, false); },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"ProgramLeavesTwoValues",
     [](scenario &s) {
         // OP_END expects exactly one value on the stack, the result. Two pushes with nothing to
         // combine them leave two.
         selector_with_program(s, {OP_PUSH_U8, 1, OP_PUSH_U8, 1, OP_END}, false);
     },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"ProgramComparesOneValue",
     [](scenario &s) {
         // OP_EQ takes two values and only one has been pushed.
         selector_with_program(s, {OP_PUSH_VALUE, OP_EQ, OP_END}, false);
     },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"ProgramPushesFive",
     [](scenario &s) {
         // The four OP_OR would bring five values back to one, so the end state is right. The
         // fault is the stack's height at the fifth push.
         selector_with_program(s,
                               {OP_PUSH_VALUE, OP_PUSH_VALUE, OP_PUSH_VALUE, OP_PUSH_VALUE,
                                OP_PUSH_VALUE, OP_OR, OP_OR, OP_OR, OP_OR, OP_END},
                               false);
     },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"ProgramWithoutEnd",
     [](scenario &s) {
         // One value is on the stack, as it should be; only OP_END is absent.
         selector_with_program(s, {OP_PUSH_U8, 1}, false);
     },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"ProgramOperandCutShort",
     [](scenario &s) {
         // The code fills one carrier to its last byte: BRSTK_PROGRAM_BYTES_PER_ENTRY - 2 zeros,
         // then OP_PUSH_U32 and one of its four operand bytes. The next entry is no carrier, so
         // the other three cannot come from there.
         std::vector<uint8_t> code(BRSTK_PROGRAM_BYTES_PER_ENTRY - 2, 0);
         code.push_back(OP_PUSH_U32);
         code.push_back(1);
         selector_with_program(s, code, false);
     },
     0, 1, BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"UnionProgramMalformed", [](scenario &s) { selector_with_program(s, {OP_END}, true); }, 0, 2,
     BRSTK_GRAMMAR_MALFORMED_PROGRAM, INVALID_ENUM},
    {"CountOnAPointer",
     [](scenario &s) {
         // A pointer's value is an address and cannot serve as a count. The conversion ignores the
         // role and succeeds, so the default check is what tells the user.
         s.g.record({field(offsetof(with_pointer, n), 1).named("n"),
                     pointer(offsetof(with_pointer, p), 3, NULLABLE | ELEMENT_COUNT).named("p")});
         s.g.record({field(0, 2).named("v")});
         s.input[0] = 1;
     },
     0, 2, BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS},
    {"SelectorOnANestedRecord",
     [](scenario &s) {
         s.g.record({nested(offsetof(holds_pair, in), sizeof(two_words), 3, SELECTOR).named("in"),
                     field(offsetof(holds_pair, z), 4).named("z")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
     },
     0, 1, BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS},
    {"CountOnATransientField",
     [](scenario &s) {
         // The role stands on a field that is TRANSIENT, and the conversion takes no count from
         // it.
         s.g.record({field(0, 4).named("a"), field(4, 4, TRANSIENT | ELEMENT_COUNT).named("n")});
     },
     0, 2, BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS},
    {"CountOnANoGapMarker",
     [](scenario &s) {
         s.g.record({field(0, 4).named("a"), field(4, 1, NO_GAP | ELEMENT_COUNT).named("n")});
     },
     0, 2, BRSTK_GRAMMAR_ROLE_IGNORED, SUCCESS},
    {"CountAnnouncedTwice",
     [](scenario &s) {
         // The second count arrives before any array has used the first. One array follows, so the
         // two cannot both be meant for it.
         s.g.record({field(0, 1, ELEMENT_COUNT).named("n"), field(1, 1, ELEMENT_COUNT).named("m"),
                     field(2, 2, ARRAY).count(4).named("a")});
     },
     0, 2, BRSTK_GRAMMAR_ROLE_REDEFINED, REDEFINE},
    {"SubLengthWiderThan8",
     [](scenario &s) { s.g.record({field(0, 16, SUB_LENGTH).named("len")}); }, 0, 1,
     BRSTK_GRAMMAR_LENGTH_TOO_WIDE, UNSUPPORTED},
    // Decoding writes the default of a TRANSIENT field, which cannot be
    // written in 3 bytes.
    {"TotalLengthWiderThan8",
     [](scenario &s) {
         // The total length has the same limit of 8 bytes as a sub-length; 12 is refused even
         // though the field is in order.
         s.g.record({field(0, 4).named("a"), field(4, 12, TOTAL_LENGTH).named("total")});
     },
     0, 2, BRSTK_GRAMMAR_LENGTH_TOO_WIDE, UNSUPPORTED},
    {"TransientOfThreeBytes",
     [](scenario &s) {
         // a is sound and ends at 4, where the 3-byte field follows, so the default's size is the
         // only mistake.
         s.g.record({field(0, 4).named("a"), field(4, 3, TRANSIENT).named("pad")});
         s.decode = true;
         // The stream holds only the 4 bytes of a: a TRANSIENT field takes none of it and is
         // filled with its default.
         s.input_size = 4;
     },
     0, 2, BRSTK_GRAMMAR_DEFAULT_SIZE, UNKNOWN_ERROR},
    {"EmptyCharacterField",
     [](scenario &s) {
         // With 0 bytes there is no room for even the terminator that ZERO_TERMINATED demands.
         s.g.record({field(0, 4).named("a"), field(4, 0, ZERO_TERMINATED).named("tag")});
     },
     0, 2, BRSTK_GRAMMAR_EMPTY_CHARACTER_FIELD, NO_ZERO_TERMINATOR},
    {"UnionWithNoVariantTable",
     [](scenario &s) {
         // A plain field with the UNION flag, so no index of a variant table is given. The
         // conversion of this input still returns SUCCESS, and the checker's report is the only
         // sign.
         s.g.record({field(offsetof(with_union, sel), 1, SELECTOR).named("sel"),
                     field(offsetof(with_union, u), 4, UNION).named("u")});
     },
     0, 2, BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE, SUCCESS},

    // With BRSTK_CHECK_STRICT: legal, and converting, but almost always wrong.
    // The newcomer's count for a pointer whose target is no array: one
    // sample is encoded, whatever n says.
    {"CountNothingUses",
     [](scenario &s) {
         s.g.record({field(offsetof(sampled, n), 1, ELEMENT_COUNT).named("n"),
                     pointer(offsetof(sampled, samples), 3).named("samples")});
         // The target is a single u16 without ARRAY, which leaves the count announced by n with no
         // user.
         s.g.record({field(0, 2).named("sample")});
         // n says 4 while the pointer leads to one value. That is enough, since only one is
         // converted.
         s.record(sampled{4, &kSample});
     },
     BRSTK_CHECK_STRICT, 1, BRSTK_GRAMMAR_COUNT_UNUSED, SUCCESS},
    {"UnionWithoutBounds",
     [](scenario &s) {
         // No count is given, so nothing limits the selector to the two variants in the table. The
         // zeroed input picks the first and converts.
         s.g.record({field(offsetof(with_union, sel), 1, SELECTOR).named("sel"),
                     union_of(offsetof(with_union, u), sizeof(with_union::u), 3).named("u")});
         s.g.variants({field(0, 2).named("h"), field(0, 4).named("w")});
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_UNION_UNBOUNDED, SUCCESS},
    {"ScalarOfSizeZero",
     [](scenario &s) {
         s.g.record({field(0, 4).named("a"), field(4, 0).named("nothing")});
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_EMPTY_SCALAR, SUCCESS},
    {"VariantLargerThanItsUnion",
     [](scenario &s) {
         // The union claims 2 bytes at offset 4 but variant w takes 4, up to byte 8. tail starts
         // exactly there, so nothing collides and only the strict check objects.
         s.g.record({field(offsetof(with_union, sel), 1, SELECTOR).named("sel"),
                     union_of(offsetof(with_union, u), 2, 4).count(2).named("u"),
                     field(offsetof(with_union, tail), 4).named("tail")});
         s.g.variants({field(0, 2).named("h"), field(0, 4).named("w")});
         // Selects w, the variant that is larger than the union.
         s.input[0] = 1;
     },
     BRSTK_CHECK_STRICT, 2, BRSTK_GRAMMAR_VARIANT_TOO_LARGE, SUCCESS},
    {"VariantOverrunsTheNextField",
     [](scenario &s) {
         // The same excess with a neighbour in reach: w covers bytes 4 to 7 and the next field
         // starts at 6. Here the conversion fails, so the default check reports it too.
         s.g.record({field(0, 1, SELECTOR).named("sel"),
                     union_of(4, 2, 4).count(1).program(0).named("u"), field(6, 2).named("after")});
         s.g.variants({field(0, 4).named("w")});
     },
     0, 2, BRSTK_GRAMMAR_VARIANT_TOO_LARGE, PADDING_MISMATCH},
};

class GrammarMistakes : public ::testing::TestWithParam<mistake> {};

// Each row is tested twice over: the report is compared with the table, then the conversion is run
// and held to the same error code. A row passes only if the checker predicts what the converter
// really does.
TEST_P(GrammarMistakes, NamedWhereTheyAreWithTheConversionsCode) {
    const mistake &m = GetParam();
    scenario s;
    m.build(s);
    const brstk_grammar_report r = brstk_check_grammar(s.root, s.g.count(), s.g.data(), m.options);
    EXPECT_EQ(r.problem, m.problem) << r.message;
    EXPECT_EQ(r.entry, m.entry) << r.message;
    EXPECT_EQ(r.error, m.error) << brstk_get_error(r.error) << ": " << r.message;
    // The message is one line naming the entry.
    const std::string text = r.message;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Shorter than the array, so there was room for the terminating zero.
    EXPECT_LT(text.size(), sizeof r.message);
    if (m.entry != 0) {
        // rfind with position 0 matches only at the start of the text, which makes this a test of
        // the message's prefix.
        EXPECT_EQ(text.rfind("entry " + std::to_string(m.entry), 0), 0u) << text;
    }
    // Entry 0 stands for no entry, so there is no name to look up.
    const char *name = m.entry != 0 ? s.g.at(m.entry).name : nullptr;
    // For a carrier the pointer is fetched but not followed: the flag is tested before name is
    // used as a string. Entry 2 of RecordRunsIntoAProgram is such an entry.
    if (name != nullptr && (s.g.at(m.entry).flags & PROGRAM_BYTES) == 0) {
        EXPECT_NE(text.find(std::string("\"") + name + "\""), std::string::npos) << text;
    }
    EXPECT_FALSE(text.empty());

    // Runs after the check and on the same scenario, so the grammar converted is the one just
    // reported on.
    const size_result c = convert_case(s);
    EXPECT_EQ(c.error, m.error) << "the conversion gives " << brstk_get_error(c.error);

    // The strict findings are legal: the default check lets them pass.
    if (m.options == BRSTK_CHECK_STRICT) {
        // Guards the line between the two levels: a finding moved from the strict check to the
        // default one would make grammars that convert be refused, and this fails first.
        const brstk_grammar_report plain = brstk_check_grammar(s.root, s.g.count(), s.g.data(), 0);
        EXPECT_EQ(plain.problem, uint32_t{BRSTK_GRAMMAR_OK}) << plain.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Checker, GrammarMistakes, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<mistake> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Grammars that convert correctly
// ---------------------------------------------------------------------------

struct sound {
    // No expected values are kept here, unlike in the table of mistakes: each of these grammars
    // has to convert and to give an empty report.
    const char *name;
    void (*build)(scenario &);
};

struct list_node {
    uint32_t id;
    list_node *next;
};

const sound kSound[] = {
    // A count announced in the holding record serves the nested ARRAY.
    {"CountFromTheHoldingRecord",
     [](scenario &s) {
         // The same grammar as NestedArrayWithoutCount except for ELEMENT_COUNT on n, which makes
         // the two a pair: the role in the holding record is what decides.
         s.g.record({field(offsetof(holds_counted, n), 1, ELEMENT_COUNT).named("n"),
                     nested(offsetof(holds_counted, c), sizeof(counted), 3).named("c")});
         s.g.record({field(offsetof(counted, n), 1).named("m"),
                     field(offsetof(counted, a), 2, ARRAY).count(4).named("a")});
         // Two of at most four elements.
         s.input[0] = 2;
     }},
    // The count sizes the array a pointer designates.
    {"CountForAPointedArray",
     [](scenario &s) {
         s.g.record({field(offsetof(with_pointer, n), 1, ELEMENT_COUNT).named("n"),
                     pointer(offsetof(with_pointer, p), 3).named("p")});
         s.g.record({field(0, 2, ARRAY).named("words")});
         // The count of 4 matches the four values of kWords, so the conversion reads just what is
         // there.
         s.record(with_pointer{4, kWords});
     }},
    // The selector of a union inside a nested record comes from outside.
    {"SelectorFromTheHoldingRecord",
     [](scenario &s) {
         s.g.record({field(0, 1, SELECTOR).named("sel"), nested(4, 4, 3).named("inner")});
         // This record has no selector of its own and would be wrong as a root. The checker has to
         // judge it by what is announced where it is nested.
         s.g.record({union_of(0, 4, 4).count(2).named("u")});
         s.g.variants({field(0, 2).named("h"), field(0, 4).named("w")});
     }},
    // A REPEATED run inside a nested record, on the sub-length announced
    // for that record.
    {"LengthFromTheHoldingRecord",
     [](scenario &s) {
         s.g.record({field(0, 1, SUB_LENGTH).named("len"), nested(1, 4, 3).named("body")});
         s.g.record({field(0, 2, REPEATED).count(2).named("items")});
         // Four bytes hold two u16 items, which is both the size of the nested slot and the bound
         // given by count(2).
         s.input[0] = 4;
     }},
    // A pointer target reads the selector of its pointer's record.
    {"SelectorForAPointedUnion",
     [](scenario &s) {
         // A selector reaches through a pointer, while a sub-length does not: compare
         // PointedRecordWithoutItsLength.
         s.g.record({field(0, 1, SELECTOR).named("sel"), pointer(8, 3).named("p")});
         s.g.record({union_of(0, 4, 4).count(1).named("u")});
         s.g.variants({field(0, 4).named("w")});
         static const uint32_t word = 5;
         const void *p = &word;
         std::memcpy(s.input + 8, &p, sizeof p);
     }},
    // A list: a record pointing at its own type, and at itself.
    {"PointerCycle",
     [](scenario &s) {
         s.g.record({field(offsetof(list_node, id), 4).named("id"),
                     pointer(offsetof(list_node, next), 1, NULLABLE).named("next")});
         // The data ends the cycle: node 1 leads to node 2, whose next is null. tail is static
         // because the record copied into the input keeps its address.
         static list_node tail{2, nullptr};
         s.record(list_node{1, &tail});
     }},
    // One record nested twice and pointed at: walked once, right each time.
    {"SharedRecord",
     [](scenario &s) {
         // Both slots refer to the record at entry 4. Meeting it again after the first visit has
         // ended is sharing and must not be taken for a nesting loop.
         s.g.record({nested(0, 8, 4).named("first"), nested(8, 8, 4).named("second"),
                     field(16, 4).named("z")});
         s.g.record({field(offsetof(two_words, a), 4).named("a"),
                     field(offsetof(two_words, b), 4).named("b")});
     }},
    // Records nested exactly as deep as the converters follow.
    {"NestingAtTheLimit",
     [](scenario &s) {
         // One level fewer than NestingDeeperThanTheLimit: record 63 nests record 64 at depth 64,
         // the deepest level accepted. The two cases together pin the limit, so a change to it has
         // to move both.
         for (uint32_t k = 0; k < 64; ++k)
             s.g.record({field(0, 1).named("v"), nested(1, 64 - k, 2 * k + 3).named("r")});
         s.g.record({field(0, 1).named("v")});
     }},
    // A record that holds itself through a union stops where the data says.
    {"RecursionThroughAUnion",
     [](scenario &s) {
         // Entry 4 nests the record at entry 1 again, as RecordNestsItself does, but through a
         // union. The zeroed input selects variant 0, the leaf, and the conversion ends there.
         s.g.record({field(0, 1, SELECTOR).named("sel"), union_of(4, 12, 3).count(2).named("u")});
         s.g.variants({field(0, 4).named("leaf"), nested(0, 12, 1).named("child")});
     }},
    // Bitfields share a unit before the place reached; a program that
    // spills into a second carrier; a TRANSIENT field of 16 bytes.
    {"BitfieldsProgramsAndTransients",
     [](scenario &s) {
         // 46 zero bytes push the instructions towards the end of the code, so that reading them
         // takes the program beyond a single carrier.
         std::vector<uint8_t> code(50, 0);
         code[46] = OP_PUSH_U8;
         code[47] = 1;
         code[48] = OP_END;
         // The bitfields take bits 0 to 3 and 4 to 31 of one unit: 4 + 28 = 32 ends exactly at the
         // top bit, where BitfieldPastBit31 reaches 30 + 4 = 34.
         s.g.record({bitfield(0, 0, 4).named("lo"), bitfield(0, 4, 28).named("hi"),
                     field(4, 1, SELECTOR).program(5).named("sel"),
                     field(8, 16, TRANSIENT).named("cache")});
         // This carrier is entry 5, the one the selector names. The carriers of code follow it
         // directly, and the program goes on into them until OP_END.
         s.g.add(kProgramBytes);
         s.g.program(code);
     }},
};

class SoundGrammars : public ::testing::TestWithParam<sound> {};

TEST_P(SoundGrammars, PassBothChecks) {
    scenario s;
    GetParam().build(s);
    // An assertion and not an expectation: if the grammar does not convert, the case does not
    // belong in this table and the checks below would say nothing.
    ASSERT_EQ(convert_case(s).error, SUCCESS);
    for (uint32_t options : {0u, uint32_t{BRSTK_CHECK_STRICT}}) {
        const brstk_grammar_report r =
            brstk_check_grammar(s.root, s.g.count(), s.g.data(), options);
        EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << r.message;
        // With no problem the remaining fields have fixed values too: entry 0, SUCCESS and an
        // empty message.
        EXPECT_EQ(r.entry, 0u);
        EXPECT_EQ(r.error, SUCCESS);
        EXPECT_STREQ(r.message, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Checker, SoundGrammars, ::testing::ValuesIn(kSound),
                         [](const ::testing::TestParamInfo<sound> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Value flags: the JSON calls refuse a misplaced one (the binary forms
// ignore the flags), and the checker names it with their code
// ---------------------------------------------------------------------------

struct value_flag_case {
    const char *name;
    brstk_test::entry entry;  // the second entry of a record after a u32 "a" at 0
    // Whether the flag suits the entry. If so, the checker and the JSON call must accept it,
    // otherwise both must refuse it.
    bool fits;
};

brstk_test::entry value_entry(uint32_t size, uint32_t flags) {
    // Offset 8 lies behind the u32 at 0 and is aligned for each size tried.
    return field(8, size, flags).named("v");
}

brstk_test::entry value_bitfield(uint32_t flags) { return bitfield(8, 0, 3, flags).named("v"); }

// The rows mark the borders of the rule. BRSTK_FLOAT fits 4 and 8 bytes but not 2 or 16;
// BRSTK_SIGNED may stand on a count while BRSTK_FLOAT may not; two value flags on one entry are
// refused, and so is a value flag on a bitfield, pointer, string or nested record.
const value_flag_case kValueFlags[] = {
    {"SignedOf1", value_entry(1, BRSTK_SIGNED), true},
    {"SignedOf8", value_entry(8, BRSTK_SIGNED), true},
    {"SignedCount", value_entry(2, BRSTK_SIGNED | ELEMENT_COUNT), true},
    {"FloatOf4", value_entry(4, BRSTK_FLOAT), true},
    {"FloatOf8", value_entry(8, BRSTK_FLOAT), true},
    {"TextOf5", value_entry(5, BRSTK_TEXT | ZERO_TERMINATED), true},
    {"TextOf1", value_entry(1, BRSTK_TEXT), true},
    {"SignedOf3", value_entry(3, BRSTK_SIGNED), false},
    {"FloatOf2", value_entry(2, BRSTK_FLOAT), false},
    {"FloatOf16", value_entry(16, BRSTK_FLOAT), false},
    {"TextOf0", value_entry(0, BRSTK_TEXT), false},
    {"SignedFloat", value_entry(4, BRSTK_SIGNED | BRSTK_FLOAT), false},
    {"FloatText", value_entry(8, BRSTK_FLOAT | BRSTK_TEXT), false},
    {"FloatCount", value_entry(4, BRSTK_FLOAT | ELEMENT_COUNT), false},
    {"TextSelector", value_entry(4, BRSTK_TEXT | SELECTOR), false},
    {"SignedBitfield", value_bitfield(BRSTK_SIGNED), false},
    {"FloatBitfield", value_bitfield(BRSTK_FLOAT), false},
    {"SignedPointer", pointer(8, 1, NULLABLE | BRSTK_SIGNED).named("v"), false},
    {"TextString", string_field(8, NULLABLE | BRSTK_TEXT).named("v"), false},
    {"FloatNestedRecord", nested(8, 4, 3, BRSTK_FLOAT).named("v"), false},
};

class ValueFlags : public ::testing::TestWithParam<value_flag_case> {};

TEST_P(ValueFlags, MisplacedOnesAreNamedWithTheJsonCallsCode) {
    const value_flag_case &c = GetParam();
    grammar g;
    // The entry under test is number 2, the one the report has to name.
    g.record({field(0, 4).named("a"), c.entry});
    // Present in every case so that the nested row's index 3 is valid and its flag is the only
    // mistake.
    g.record({field(0, 4).named("w")});  // entry 3, for a nested record
    alignas(8) uint8_t input[64] = {};
    // Called with no output buffer and a size of 0, since only the error code is wanted.
    const size_result json = brstk_encode_json(1, g.count(), g.data(), sizeof input, input, 0,
                                               nullptr, 0, 0);
    const brstk_grammar_report r = brstk_check_grammar(1, g.count(), g.data(), 0);
    // The binary forms ignore the flags.
    alignas(8) uint8_t out[64];
    // Checked before the two outcomes part, so it holds for fitting and misplaced flags alike.
    EXPECT_EQ(brstk_encode_little_endian(1, g.count(), g.data(), sizeof input, input, sizeof out,
                                         out, 0)
                  .error,
              SUCCESS);
    // Nothing is refused in these rows, so the checks on the refusal below do not apply.
    if (c.fits) {
        EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << r.message;
        EXPECT_EQ(json.error, SUCCESS);
        return;
    }
    EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_VALUE_FLAG_MISPLACED}) << r.message;
    EXPECT_EQ(r.entry, 2u);
    EXPECT_EQ(r.error, UNSUPPORTED);
    EXPECT_EQ(json.error, UNSUPPORTED);
    EXPECT_NE(std::string(r.message).find("\"v\""), std::string::npos) << r.message;
    // The reader refuses it too, whatever the member holds.
    alignas(8) uint8_t block[256];
    // The text is well formed and has a member for each of the two fields, so the refusal comes
    // from the flag in the grammar. Its length is passed without the terminating zero.
    const std::string text = R"({"__id__": 0, "a": 1, "v": 0})";
    EXPECT_EQ(brstk_decode_json(1, g.count(), g.data(), static_cast<uint32_t>(text.size()),
                                text.data(), sizeof block, block, 0)
                  .error,
              UNSUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Checker, ValueFlags, ::testing::ValuesIn(kValueFlags),
                         [](const ::testing::TestParamInfo<value_flag_case> &info) {
                             return std::string(info.param.name);
                         });

// The grammars the project ships convert: the checker passes them.
TEST(CheckerShippedGrammars, FuzzGrammarsPass) {
    for (const brstk_fuzz::fuzz_grammar &g : brstk_fuzz::grammars()) {
        // Adds the grammar's name to a failure, which would otherwise not tell which turn of the
        // loop it came from.
        SCOPED_TRACE(g.name);
        // Only the default check is asked for here; the examples and the header grammars have to
        // pass the strict one as well.
        const brstk_grammar_report r = brstk_check_grammar(g.root, g.count(), g.data(), 0);
        EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << r.message;
    }
}

TEST(CheckerShippedGrammars, ExampleGrammarsPassStrictly) {
    for (const example_grammar &g :
         {example_demo_grammar(), example_migrate_grammar(1), example_migrate_grammar(2)}) {
        SCOPED_TRACE(g.name);
        for (uint32_t options : {0u, uint32_t{BRSTK_CHECK_STRICT}}) {
            const brstk_grammar_report r = brstk_check_grammar(g.root, g.count, g.entries, options);
            EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << r.message;
        }
    }
}

// The library's own container header grammars, which it converts through
// its internal calls (no wrapper of the tests sees them).
TEST(CheckerShippedGrammars, HeaderGrammarsPassStrictly) {
    for (const brstk::grammar_ref &g :
         {brstk::convert_header_grammar, brstk::store_header_grammar}) {
        for (uint32_t options : {0u, uint32_t{BRSTK_CHECK_STRICT}}) {
            // A grammar_ref carries its root as index, next to the entries and their count.
            const brstk_grammar_report r =
                brstk_check_grammar(g.index, g.count, g.entries, options);
            EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_OK}) << r.message;
        }
    }
}

// ---------------------------------------------------------------------------
// The report itself
// ---------------------------------------------------------------------------

TEST(CheckerReport, LongNamesAreCutAndTheMessageEnds) {
    // Far longer than a message can quote, to force the name to be shortened. raw leaves out the
    // LAST mark, which gives the checker a problem to report about that entry.
    const std::string name(500, 'x');
    grammar g;
    g.raw({field(0, 4).named(name.c_str())});
    const brstk_grammar_report r = brstk_check_grammar(1, g.count(), g.data(), 0);
    EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_NO_LAST});
    const size_t length = std::strlen(r.message);
    EXPECT_LT(length, sizeof r.message);
    // The cut name ends in an ellipsis and the closing quote is still written, so a shortened name
    // can be told from a complete one.
    EXPECT_NE(std::string(r.message).find("...\""), std::string::npos) << r.message;
}

TEST(CheckerReport, AnEmptyGrammarHasNoRoot) {
    // With a count of 0 there is no entry to read, so a null pointer is accepted and root 1 is
    // simply out of range.
    const brstk_grammar_report r = brstk_check_grammar(1, 0, nullptr, 0);
    EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE});
    EXPECT_EQ(r.entry, 0u);
    EXPECT_EQ(r.error, UNKNOWN_ERROR);
}

// More records than the table holds: the check says so instead of going on.
TEST(CheckerReport, TooManyRecordsIsSaidNotGuessed) {
    grammar g;
    // One record more than the checker's table has room for.
    const uint32_t n = BRSTK_CHECK_MAX_RECORDS + 1;
    for (uint32_t k = 0; k < n; ++k)
        g.record({field(0, 4).named("v"),
                  pointer(8, k + 2 <= n ? 2 * k + 3 : 1, NULLABLE).named("next")});
    const brstk_grammar_report r = brstk_check_grammar(1, g.count(), g.data(), 0);
    EXPECT_EQ(r.problem, uint32_t{BRSTK_GRAMMAR_TOO_MANY_RECORDS}) << r.message;
    // The grammar itself has no mistake, so no conversion error is predicted: the checker only
    // says that it could not look at all of it.
    EXPECT_EQ(r.error, SUCCESS);
    // With records counted from 0, record BRSTK_CHECK_MAX_RECORDS starts at 2 *
    // BRSTK_CHECK_MAX_RECORDS + 1. That is the first one the table cannot take.
    EXPECT_EQ(r.entry, 2 * BRSTK_CHECK_MAX_RECORDS + 1);
}

}  // namespace
