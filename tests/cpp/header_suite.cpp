// SPDX-License-Identifier: MIT
// The C++ header's suite, built once as C++17 and once as C++20
// (tests/cpp/CMakeLists.txt): member-pointer offsets against offsetof, the
// builder's grammars against the same grammars written by hand (entry by
// entry and byte by byte through the C calls), the build report on
// mistakes, the typed calls' round trips, the owning blocks and the error
// category, and the locations of failures.  Relies on records.hpp and
// grammars.hpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "brastelwick.hpp"
#include "grammars.hpp"

namespace {

using namespace cpp_test;

// ---- Offsets -------------------------------------------------------------

struct offset_case {
    // Labels the row in a failure message, since a bare pair of numbers would not tell which
    // member is off.
    const char *name;
    // What the header works out from the member pointer alone, to be held against the compiler's
    // own offsetof.
    uint32_t measured;
    size_t expected;
};

// The builder takes member pointers, so a wrong offset here would send its grammars to the wrong
// bytes of a record. The rows take in plain members, arrays, pointers, nested structs and a union;
// a union's member starts where the union does, hence the literal 0 for shape_data::corner.
TEST(CppOffsets, MemberPointersMatchOffsetof) {
    const offset_case cases[] = {
        {"sensor::id", brstk::detail::offset_of(&sensor::id), offsetof(sensor, id)},
        {"sensor::tag", brstk::detail::offset_of(&sensor::tag), offsetof(sensor, tag)},
        {"sensor::where", brstk::detail::offset_of(&sensor::where), offsetof(sensor, where)},
        {"sensor::samples", brstk::detail::offset_of(&sensor::samples),
         offsetof(sensor, samples)},
        {"sensor::name", brstk::detail::offset_of(&sensor::name), offsetof(sensor, name)},
        {"sensor::history", brstk::detail::offset_of(&sensor::history),
         offsetof(sensor, history)},
        {"location::altitude_m", brstk::detail::offset_of(&location::altitude_m),
         offsetof(location, altitude_m)},
        {"shape::data", brstk::detail::offset_of(&shape::data), offsetof(shape, data)},
        {"shape::vertices", brstk::detail::offset_of(&shape::vertices),
         offsetof(shape, vertices)},
        {"shape::label", brstk::detail::offset_of(&shape::label), offsetof(shape, label)},
        {"shape_data::corner", brstk::detail::offset_of(&shape_data::corner), 0},
        {"vertex::y", brstk::detail::offset_of(&vertex::y), offsetof(vertex, y)},
        {"path::tags", brstk::detail::offset_of(&path::tags), offsetof(path, tags)},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run lists each member that disagrees.
    for (const offset_case &c : cases)
        EXPECT_EQ(c.measured, c.expected) << c.name;
}

// ---- The builder against hand-written grammars ---------------------------

struct builder_case {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // A function and not a finished grammar: each test builds its own, and nothing is built while
    // the table is being initialized.
    brstk::grammar (*build)();
    std::vector<grammar_entry> (*hand)();
    // Untyped so that one table can hold different records. It points at a global and copies
    // nothing, so changes made later in SetUpTestSuite are seen by the tests.
    const void *record;
    // Must be the size of the type behind record: the C calls receive the two together and have no
    // type to check them against.
    uint32_t record_size;
};

// Leaves next null; a caller that wants the cycle sets it on its own object, because the address
// of the local s would not be the right one. The history pointer is stored as given, so the array
// must outlive the sensor.
sensor make_sensor(int16_t *history) {
    sensor s{};
    s.id = 0x00C0FFEE;
    s.tag.kind = 3;
    // 0x2A5 is 677 and needs ten bits, so a channel cut to one byte would come back as 0xA5 and be
    // noticed.
    s.tag.channel = 0x2A5;
    s.where = {52.3676, 4.9041, -2};
    s.sample_count = 3;
    // The three samples are exact in binary (21.75 is 87/4), which lets the round trips compare
    // floats for equality, even through JSON text.
    s.samples[0] = 21.5f;
    s.samples[1] = 21.75f;
    s.samples[2] = 22.0f;
    s.name = "greenhouse-east";
    // Stays 2 even when history is null. FailuresCarryTheirCodeAndName relies on that to get a
    // null pointer with a count.
    s.history_count = 2;
    s.history = history;
    return s;
}

int16_t sensor_history[2] = {-7, 300};
// Its next is still null here; SetUpTestSuite closes the cycle before the parameterized tests run.
sensor the_sensor = make_sensor(sensor_history);
// Kind 1 goes with the corner variant, but the braces {0} reach only the first member of the
// union, so corner is assigned in SetUpTestSuite.
shape the_shape = {1, {0}, 2, {{1, 2}, {-3, 4}}, "tri"};
// The last value, 100, differs from the default of 9 that scratch decodes to, so a test can tell a
// default from a value that was carried over.
versioned the_versioned = {7, 3, 2.5f, 100};
vertex path_points[2] = {{10, 20}, {-30, 40}};
// Two tags are filled and the third slot is null; the points are held by pointer to the global
// array above, with their count of 2 in front.
path the_path = {2, {"left", "right", nullptr}, 2, path_points};

// Adding a record here puts it through each CppBuilder test. The entry needs a builder function
// and a hand-written twin that lists the same entries in the same order.
const builder_case builder_cases[] = {
    {"sensor", sensor_grammar, sensor_hand, &the_sensor, sizeof the_sensor},
    {"shape", shape_grammar, shape_hand, &the_shape, sizeof the_shape},
    {"versioned", versioned_grammar, versioned_hand, &the_versioned, sizeof the_versioned},
    {"path", path_grammar, path_hand, &the_path, sizeof the_path},
};

class CppBuilder : public ::testing::TestWithParam<builder_case> {
  protected:
    // GoogleTest calls this once, before the first test of the suite and after the globals are
    // initialized. The records are only read after that, so the tests do not depend on their
    // order.
    static void SetUpTestSuite() {
        the_shape.data.corner = {5, -5};
        // Makes the record point at itself, so the conversions below must cope with a cycle and
        // not follow next forever.
        the_sensor.next = &the_sensor;
    }
};

// Compares entry by entry, so a failure names the field that differs, where the byte comparison in
// the next test would only show that some output changed.
TEST_P(CppBuilder, BuildsTheHandWrittenEntries) {
    const builder_case &c = GetParam();
    brstk::grammar g = c.build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    // Entry numbers start at 1, and index_of gives 0 for a type that is not described. The
    // entries() array itself starts at 0, hence the i + 1 in the messages.
    EXPECT_EQ(g.root(), 1u);
    std::vector<grammar_entry> hand = c.hand();
    // Fatal, because the loop indexes hand by the builder's size and would read past its end if
    // the builder made more entries.
    ASSERT_EQ(g.size(), hand.size());
    for (uint32_t i = 0; i < g.size(); i++) {
        const grammar_entry &a = g.entries()[i];
        const grammar_entry &b = hand[i];
        SCOPED_TRACE(testing::Message() << c.name << " entry " << i + 1);
        // Compared before the branch, as the flags decide how the rest of the entry is to be read.
        EXPECT_EQ(a.flags, b.flags);
        // Such an entry carries program code where the others have their fields. Read as a normal
        // entry, its code bytes would be taken for a name pointer and followed by EXPECT_STREQ.
        if (b.flags & PROGRAM_BYTES) {
            // The comparison starts 4 bytes in, just past the flags checked above, and covers the
            // program bytes one entry holds.
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&a) + 4,
                                  reinterpret_cast<const uint8_t *>(&b) + 4,
                                  BRSTK_PROGRAM_BYTES_PER_ENTRY),
                      0);
            continue;
        }
        // Fields are compared one at a time and not with one memcmp over the entry, because equal
        // entries may differ in padding and in the addresses of their names.
        EXPECT_EQ(a.version, b.version);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.bit_offset, b.bit_offset);
        EXPECT_EQ(a.bit_width, b.bit_width);
        EXPECT_EQ(a.target_offset, b.target_offset);
        EXPECT_EQ(a.encoded_target_offset, b.encoded_target_offset);
        EXPECT_EQ(a.sub_index, b.sub_index);
        EXPECT_EQ(a.program, b.program);
        EXPECT_EQ(a.default_value, b.default_value);
        // By text and not by address: the builder keeps its own copy of each name, so the two
        // pointers differ even when the entries agree.
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.validate, b.validate);
    }
}

// Both grammars give the same bytes in every output form.
TEST_P(CppBuilder, ConvertsByteForByteLikeTheHandWrittenGrammar) {
    const builder_case &c = GetParam();
    brstk::grammar g = c.build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    std::vector<grammar_entry> hand = c.hand();
    const uint32_t n = static_cast<uint32_t>(hand.size());
    // The two encoders share a signature, so the loop can run both byte orders through the same
    // function pointer.
    for (auto encode : {brstk_encode_big_endian, brstk_encode_little_endian}) {
        std::vector<uint8_t> a(4096), b(4096);
        // The leading 1 is the number of the root entry and the closing 3 the data version. At
        // version 3 the versioned record writes gain as well; at 2 it would be left out and never
        // compared.
        size_result ra = encode(1, g.size(), g.data(), c.record_size, c.record, 4096,
                                a.data(), 3);
        size_result rb = encode(1, n, hand.data(), c.record_size, c.record, 4096, b.data(), 3);
        ASSERT_EQ(ra.error, SUCCESS) << c.name << ": " << brstk_get_error(ra.error);
        ASSERT_EQ(rb.error, SUCCESS);
        // Must hold before the memcmp, which takes its length from ra alone.
        ASSERT_EQ(ra.size, rb.size);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), ra.size), 0) << c.name;
    }
    std::vector<char> ja(8192), jb(8192);
    size_result ra = brstk_encode_json(1, g.size(), g.data(), c.record_size, c.record, 8192,
                                       ja.data(), 3, 1);
    size_result rb = brstk_encode_json(1, n, hand.data(), c.record_size, c.record, 8192,
                                       jb.data(), 3, 1);
    ASSERT_EQ(ra.error, SUCCESS) << brstk_get_error(ra.error);
    ASSERT_EQ(rb.error, SUCCESS);
    // The vectors start out zeroed, and the text is compared up to its first zero byte, so the
    // sizes need no check of their own.
    EXPECT_STREQ(ja.data(), jb.data());
}

// Runs the C checker directly on the built entries and then looks at the builder's own report, so
// the two have to agree that there is no problem.
TEST_P(CppBuilder, PassesTheStrictCheck) {
    const builder_case &c = GetParam();
    brstk::grammar g = c.build();
    for (uint32_t i = 0; i < g.size(); i++) {
        const grammar_entry &e = g.entries()[i];
        // Only the root's number passes this test, so the checker runs once per grammar. The loop
        // index is turned into an entry number before the comparison.
        if (!(e.flags & PROGRAM_BYTES) && i + 1 == g.root()) {
            brstk_grammar_report r = brstk_check_grammar(i + 1, g.size(), g.data(),
                                                         BRSTK_CHECK_STRICT);
            EXPECT_EQ(r.problem, 0u) << r.message;
        }
    }
    EXPECT_EQ(g.report().problem, 0u) << g.report().message;
    // A build without a problem leaves an empty message, not a null one, so callers can print it
    // unconditionally.
    EXPECT_STREQ(g.report().message, "");
}

// The value flags a member's type adds, and the ones it must not: none
// beside a value flag given, no float beside a role, including a role set
// later by array() or union_() on a member described before.
enum class cpp_level : uint8_t { low, high };
// Has a negative value and a signed underlying type, where cpp_level is unsigned: the pair shows
// that the value flag follows the underlying type and not the fact that the member is an enum.
enum class cpp_offset : int16_t { behind = -1, ahead = 1 };
// The members stand in the order in which the test describes them. Keep the two in step, since a
// field with a lower offset than the one before it is reported as out of order.
struct valued {
    signed char sc;
    // Plain char gets no sign flag, unlike signed char above, so a grammar does not change with a
    // platform's choice of signedness for char.
    char c;
    bool yes;
    unsigned u;
    long long ll;
    double d;
    cpp_level level;
    cpp_offset offset;
    float f_given;       // given BRSTK_SIGNED
    float f_length;      // given TOTAL_LENGTH
    int32_t i_length;    // given SUB_LENGTH
    char text[4];
    char text_given[4];  // given SELECTOR
    float f_count;       // made a count by array()
    uint8_t small[2];
    int16_t i_count;     // made a count by array()
    double big[2];
};

TEST(CppBuilderValueFlags, FollowTheMemberTypeAndStayOffRoles) {
    // Several roles are handed out here that no other entry uses. check_options(0) drops the
    // refusals that belong to the strict check alone, and it works at the end of the chain as well
    // as at the start.
    brstk::grammar g = brstk::grammar_builder{}
                           .record<valued>("valued")
                           .field(&valued::sc, "sc")
                           .field(&valued::c, "c")
                           .field(&valued::yes, "yes")
                           .field(&valued::u, "u")
                           .field(&valued::ll, "ll")
                           .field(&valued::d, "d")
                           .field(&valued::level, "level")
                           .field(&valued::offset, "offset")
                           .field(&valued::f_given, "f_given", brstk::role(BRSTK_SIGNED))
                           .field(&valued::f_length, "f_length", brstk::role(TOTAL_LENGTH))
                           .field(&valued::i_length, "i_length", brstk::role(SUB_LENGTH))
                           .field(&valued::text, "text")
                           .field(&valued::text_given, "text_given", brstk::role(SELECTOR))
                           .field(&valued::f_count, "f_count")
                           .array(&valued::small, &valued::f_count, "small")
                           .field(&valued::i_count, "i_count")
                           .array(&valued::big, &valued::i_count, "big")
                           .check_options(0)
                           .build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    // One row per entry, in the order of the calls above. For f_count, field() first gives
    // BRSTK_FLOAT; the later array() makes it ELEMENT_COUNT and takes the float away. For i_count
    // the same step keeps BRSTK_SIGNED. The record's final entry also carries LAST.
    const uint32_t want[] = {
        BRSTK_SIGNED,                    // signed char
        0,                               // char
        0,                               // bool
        0,                               // unsigned
        BRSTK_SIGNED,                    // long long
        BRSTK_FLOAT,                     // double
        0,                               // enum of uint8_t
        BRSTK_SIGNED,                    // enum of int16_t
        BRSTK_SIGNED,                    // the flag given, alone
        TOTAL_LENGTH,                    // no float beside a role
        SUB_LENGTH | BRSTK_SIGNED,       // a signed length stays signed
        ZERO_TERMINATED | BRSTK_TEXT,    // char[N]
        ZERO_TERMINATED | SELECTOR,      // no text beside a role
        ELEMENT_COUNT,                   // the float taken back by array()
        ARRAY,                           // uint8_t elements
        ELEMENT_COUNT | BRSTK_SIGNED,    // a signed count
        ARRAY | BRSTK_FLOAT | LAST,      // double elements
    };
    // Fatal, since the loop uses the grammar's size to index want.
    ASSERT_EQ(g.size(), std::size(want));
    for (uint32_t i = 0; i < g.size(); i++) {
        SCOPED_TRACE(g.entries()[i].name);
        EXPECT_EQ(g.entries()[i].flags, want[i]);
    }
}

// The table is copied when the tests are registered, but its record pointers still lead to the
// globals. Tests get names such as Records/CppBuilder.PassesTheStrictCheck/path.
INSTANTIATE_TEST_SUITE_P(Records, CppBuilder, ::testing::ValuesIn(builder_cases),
                         [](const ::testing::TestParamInfo<builder_case> &info) {
                             return std::string(info.param.name);
                         });

TEST(CppBuilderNames, EachEntryNamesItsRecord) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    for (uint32_t i = 0; i < g.size(); i++) {
        // Entries 1 to 10 describe sensor and 11 to 13 location. What follows is the target of the
        // history pointer, plain int16_t values with no record of their own, and it goes by the
        // member's name.
        const char *want = i < 10 ? "sensor" : i < 13 ? "location" : "history";
        EXPECT_STREQ(g.entries()[i].struct_name, want) << "entry " << i + 1;
    }
    EXPECT_EQ(g.index_of<sensor>(), 1u);
    // A type's index is the number of its first entry: sensor takes ten, so location starts at 11.
    EXPECT_EQ(g.index_of<location>(), 11u);
    // 0 is never a valid entry number, which leaves it free to mean that the type is not
    // described.
    EXPECT_EQ(g.index_of<vertex>(), 0u);
}

// The grammar keeps copies of the names: the strings given may go away.
TEST(CppBuilderNames, CopiesEveryName) {
    // Declared outside the block so that it outlives the strings its names were given as.
    brstk::grammar g;
    {
        std::string record = "vertex-record", x = "x-name", y = "y-name";
        g = brstk::grammar_builder{}
                .record<vertex>(record)
                .field(&vertex::x, x)
                .field(&vertex::y, y)
                .build();
        // Same length, so the text is overwritten where it lies. Without this the old letters
        // might survive the strings' end, and a grammar that had kept the pointers could pass by
        // luck.
        record.assign(record.size(), '#');
        x.assign(x.size(), '#');
        y.assign(y.size(), '#');
    }
    ASSERT_TRUE(g.ok());
    EXPECT_STREQ(g.entries()[0].name, "x-name");
    EXPECT_STREQ(g.entries()[1].name, "y-name");
    EXPECT_STREQ(g.entries()[1].struct_name, "vertex-record");
}

TEST(CppBuilderRoot, RootIsTheFirstRecordUnlessNamed) {
    brstk::grammar g = brstk::grammar_builder{}
                           .record<location>("location")
                           .field(&location::latitude, "latitude")
                           .field(&location::longitude, "longitude")
                           .field(&location::altitude_m, "altitude_m")
                           .record<vertex>("vertex")
                           .field(&vertex::x, "x")
                           .field(&vertex::y, "y")
                           .root<vertex>()
                           .build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    // The three fields of location are entries 1 to 3, so vertex begins at 4. Naming a root
    // changes only this number; the entries stay in the order they were described.
    EXPECT_EQ(g.root(), 4u);
    EXPECT_EQ(g.index_of<location>(), 1u);
    // Any described type may be a call's root.
    vertex v{-1, 2};
    auto r = brstk::encode_big_endian(g, v);
    ASSERT_TRUE(r.ok()) << r.name();
    // x is -1, which is FF FF in sixteen bits, and y is 2, high byte first. The plain encoding
    // holds the values alone: four bytes with no header and no version.
    const uint8_t want[] = {0xFF, 0xFF, 0x00, 0x02};
    ASSERT_EQ(r.value().size(), sizeof want);
    EXPECT_EQ(std::memcmp(r.value().data(), want, sizeof want), 0);
}

// Nonzero accepts the record. The cast holds only while this is attached to a vertex record. A
// negative odd x is refused too: -3 % 2 is -1, which is not 0.
int accept_even_ids(const void *record, uint32_t) {
    return static_cast<const vertex *>(record)->x % 2 == 0;
}

// The validator belongs to the record as a whole but is stored in an entry, so it must be on
// exactly one of them to be tied to the record and not to a field.
TEST(CppBuilderCallbacks, ValidateSitsOnTheFirstEntryAndRuns) {
    brstk::grammar g = brstk::grammar_builder{}
                           .record<vertex>("vertex")
                           .validate(accept_even_ids)
                           .field(&vertex::x, "x")
                           .field(&vertex::y, "y")
                           .build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    EXPECT_EQ(g.entries()[0].validate, &accept_even_ids);
    EXPECT_EQ(g.entries()[1].validate, nullptr);
    EXPECT_EQ(brstk::encode_little_endian(g, vertex{2, 0}).code(), SUCCESS);
    // An odd x stops the encoder, so validators guard writing as well and not only the decoding of
    // foreign data.
    EXPECT_EQ(brstk::encode_little_endian(g, vertex{3, 0}).code(), VALIDATOR_FAILED);
}

TEST(CppBuilderPrograms, BetweenAcceptsItsRangeOnly) {
    struct tagged {
        uint16_t kind;
        shape_data data;
    };
    // vertex is described although the test never uses it directly: the corner variant is of that
    // type, and a reference to an undescribed type would fail the build.
    brstk::grammar g = brstk::grammar_builder{}
                           .record<tagged>("tagged")
                           .field(&tagged::kind, "kind")
                           .union_(&tagged::data, &tagged::kind, "data",
                                   brstk::checked_by(brstk::program::between(1, 1)))
                           .variants<shape_data>("shape_data")
                           .field(&shape_data::radius, "radius")
                           .field(&shape_data::corner, "corner")
                           .record<vertex>("vertex")
                           .field(&vertex::x, "x")
                           .field(&vertex::y, "y")
                           .build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    struct row {
        uint16_t kind;
        error_code want;
    };
    // 0 is a variant, but the program refuses it; 2 is past the table.
    for (row r : {row{0, INVALID_ENUM}, row{1, SUCCESS}, row{2, INVALID_ENUM}}) {
        // Zeroes the union too, so with kind 1 the encoder reads a corner of {0, 0}.
        tagged t{};
        t.kind = r.kind;
        EXPECT_EQ(brstk::encode_big_endian(g, t).code(), r.want) << "kind " << r.kind;
    }
}

// ---- Mistakes: what the build reports -------------------------------------

struct linked {
    uint32_t id;
    vertex *corner; // vertex is described in no case below
    uint8_t n;
    uint16_t values[4];
};

struct mistake_case {
    const char *name;
    brstk::grammar (*build)();
    // Holds either a BRSTK_BUILDER_ number, for mistakes found while the entries are put together,
    // or a BRSTK_GRAMMAR_ number from the check of the finished entries.
    uint32_t problem;
    // Counted from 1 across the whole grammar, not within a record.
    uint32_t entry;
    // SUCCESS marks a problem that has no error code of its own. The grammar is still refused, and
    // the calls then answer UNKNOWN_ERROR.
    error_code error;
    // Only a part of the message, such as the member's name, so the wording around it can change
    // without breaking the table.
    const char *message_part;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// build.
const mistake_case mistake_cases[] = {
    {"pointer_to_undescribed_type",
     [] {
         return brstk::grammar_builder{}
             .record<linked>("linked")
             .field(&linked::id, "id")
             .field(&linked::corner, "corner")
             .build();
     },
     brstk::BRSTK_BUILDER_UNDESCRIBED_TYPE, 2, UNKNOWN_ERROR, "\"corner\""},
    {"count_not_described",
     [] {
         // n is a member of linked, yet that is not enough: the count has to be described as a
         // field of its own. The blame falls on the array that needs it, entry 2.
         return brstk::grammar_builder{}
             .record<linked>("linked")
             .field(&linked::id, "id")
             .array(&linked::values, &linked::n, "values")
             .build();
     },
     brstk::BRSTK_BUILDER_ROLE_NOT_DESCRIBED, 2, UNKNOWN_ERROR, "element count"},
    {"selector_not_described",
     [] {
         return brstk::grammar_builder{}
             .record<shape>("shape")
             .union_(&shape::data, &shape::kind, "data")
             .build();
     },
     brstk::BRSTK_BUILDER_ROLE_NOT_DESCRIBED, 1, UNKNOWN_ERROR, "selector"},
    {"union_without_variants",
     [] {
         return brstk::grammar_builder{}
             .record<shape>("shape")
             .field(&shape::kind, "kind")
             .union_(&shape::data, &shape::kind, "data")
             .build();
     },
     brstk::BRSTK_BUILDER_UNDESCRIBED_TYPE, 2, UNKNOWN_ERROR, "variant table"},
    {"type_described_twice",
     [] {
         // The second record is reported at its first entry. With one entry in the first record,
         // that is number 2.
         return brstk::grammar_builder{}
             .record<vertex>("vertex")
             .field(&vertex::x, "x")
             .record<vertex>("again")
             .field(&vertex::y, "y")
             .build();
     },
     brstk::BRSTK_BUILDER_TYPE_DESCRIBED_TWICE, 2, UNKNOWN_ERROR, "already"},
    {"empty_record",
     [] {
         // location has no entry to point at, so the report gives the number its first one would
         // have had: 1 + 1 = 2.
         return brstk::grammar_builder{}
             .record<vertex>("vertex")
             .field(&vertex::x, "x")
             .record<location>("location")
             .build();
     },
     brstk::BRSTK_BUILDER_EMPTY_RECORD, 2, UNKNOWN_ERROR, "\"location\" has no entry"},
    {"fields_out_of_order",
     [] {
         // x lies before y in memory, so it is the second call, entry 2, that steps backwards.
         return brstk::grammar_builder{}
             .record<vertex>("vertex")
             .field(&vertex::y, "y")
             .field(&vertex::x, "x")
             .build();
     },
     BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER, 2, PADDING_MISMATCH, "x"},
    {"bitfield_past_bit_31",
     [] {
         // Four bits from bit 30 would take up bits 30 to 33, and the last one a bit-field may use
         // is 31.
         return brstk::grammar_builder{}
             .record<sensor>("sensor")
             .bits(&sensor::tag, "kind", 30, 4)
             .build();
     },
     BRSTK_GRAMMAR_BITFIELD_PAST_BIT_31, 1, SUCCESS, "kind"},
    {"count_nothing_uses",
     [] {
         // The role is set by hand and no array or pointer refers to it.
         // CheckOptionsZeroAcceptsWhatOnlyStrictRefuses builds the same record without the strict
         // check and succeeds.
         return brstk::grammar_builder{}
             .record<vertex>("vertex")
             .field(&vertex::x, "x", brstk::role(ELEMENT_COUNT))
             .field(&vertex::y, "y")
             .build();
     },
     BRSTK_GRAMMAR_COUNT_UNUSED, 1, SUCCESS, "x"},
    {"program_without_end",
     [] {
         static const brstk::program never_ends{OP_PUSH_VALUE};
         return brstk::grammar_builder{}
             .record<shape>("shape")
             .field(&shape::kind, "kind")
             .union_(&shape::data, &shape::kind, "data", brstk::checked_by(never_ends))
             .variants<shape_data>("shape_data")
             .field(&shape_data::radius, "radius")
             .build();
     },
     BRSTK_GRAMMAR_MALFORMED_PROGRAM, 2, INVALID_ENUM, "data"},
    // Each counted pointer leaves its count announced: a second count in
    // the same record redefines it.
    {"two_counted_pointers",
     [] {
         // The entries are sample_count, name, history_count and history, so the second count is
         // number 3, and that is where the report points, not at the pointer that uses it.
         return brstk::grammar_builder{}
             .record<sensor>("sensor")
             .field(&sensor::sample_count, "sample_count")
             .pointer(&sensor::name, &sensor::sample_count, "name")
             .field(&sensor::history_count, "history_count")
             .pointer(&sensor::history, &sensor::history_count, "history")
             .build();
     },
     BRSTK_GRAMMAR_ROLE_REDEFINED, 3, REDEFINE, "history_count"},
    // A record checked only because it may be a call's root.
    {"mistake_in_a_record_the_root_never_reaches",
     [] {
         // The root is vertex, the first record, and nothing in it leads to location. Its entries
         // are 2 and 3, and latitude, the lower offset, comes last.
         return brstk::grammar_builder{}
             .record<vertex>("vertex")
             .field(&vertex::x, "x")
             .record<location>("location")
             .field(&location::longitude, "longitude")
             .field(&location::latitude, "latitude")
             .build();
     },
     BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER, 3, PADDING_MISMATCH, "latitude"},
};

class CppBuildMistakes : public ::testing::TestWithParam<mistake_case> {};

TEST_P(CppBuildMistakes, ReportsTheEntryAndTheProblem) {
    const mistake_case &c = GetParam();
    brstk::grammar g = c.build();
    EXPECT_FALSE(g.ok());
    EXPECT_EQ(g.report().problem, c.problem) << g.report().message;
    EXPECT_EQ(g.report().entry, c.entry) << g.report().message;
    EXPECT_EQ(g.report().error, c.error) << g.report().message;
    EXPECT_NE(std::strstr(g.report().message, c.message_part), nullptr) << g.report().message;
}

// A grammar that failed its build converts nothing, with the report's code.
TEST_P(CppBuildMistakes, CallsOnTheGrammarAreRefused) {
    const mistake_case &c = GetParam();
    brstk::grammar g = c.build();
    // A refused call must never answer SUCCESS, so the problems without a code of their own are
    // turned into UNKNOWN_ERROR.
    const error_code want = c.error == SUCCESS ? UNKNOWN_ERROR : c.error;
    // Many of these grammars do not describe vertex at all. program_without_end must still answer
    // INVALID_ENUM, which shows that the failed build is looked at before the call's type.
    vertex v{};
    EXPECT_EQ(brstk::encode_big_endian(g, v).code(), want);
    EXPECT_EQ(brstk::encode_json(g, v).code(), want);
    // Four zero bytes would be a complete vertex, so what stops the decoder here is the grammar
    // and not the input.
    const uint8_t bytes[4] = {};
    EXPECT_EQ(brstk::decode_little_endian<vertex>(g, bytes).code(), want);
    EXPECT_EQ(brstk::decode_json<vertex>(g, "{}").code(), want);
}

INSTANTIATE_TEST_SUITE_P(Table, CppBuildMistakes, ::testing::ValuesIn(mistake_cases),
                         [](const ::testing::TestParamInfo<mistake_case> &info) {
                             return std::string(info.param.name);
                         });

TEST(CppBuildMistakesOptions, CheckOptionsZeroAcceptsWhatOnlyStrictRefuses) {
    // Here check_options comes before the first record; in CppBuilderValueFlags it comes last. It
    // applies to the whole build in both places.
    brstk::grammar g = brstk::grammar_builder{}
                           .check_options(0)
                           .record<vertex>("vertex")
                           .field(&vertex::x, "x", brstk::role(ELEMENT_COUNT))
                           .field(&vertex::y, "y")
                           .build();
    EXPECT_TRUE(g.ok()) << g.report().message;
}

TEST(CppBuildMistakesOptions, NoRecordAtAll) {
    brstk::grammar g = brstk::grammar_builder{}.build();
    EXPECT_FALSE(g.ok());
    EXPECT_EQ(g.report().problem, brstk::BRSTK_BUILDER_EMPTY_RECORD);
}

// ---- Typed calls ----------------------------------------------------------

void expect_same_sensor(const sensor &a, const sensor &b) {
    // a is the original and b the decoded copy. A failed ASSERT leaves only this helper, not the
    // test that called it.
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.tag.kind, b.tag.kind);
    EXPECT_EQ(a.tag.channel, b.tag.channel);
    EXPECT_EQ(a.where.latitude, b.where.latitude);
    EXPECT_EQ(a.where.altitude_m, b.where.altitude_m);
    // The loop below runs to a's count, so the counts must agree before b's samples are read.
    ASSERT_EQ(a.sample_count, b.sample_count);
    for (unsigned i = 0; i < a.sample_count; i++)
        EXPECT_EQ(a.samples[i], b.samples[i]);
    // EXPECT_STREQ would accept two null names; this insists that the string really came back.
    ASSERT_NE(b.name, nullptr);
    EXPECT_STREQ(a.name, b.name);
    ASSERT_EQ(a.history_count, b.history_count);
    for (unsigned i = 0; i < a.history_count; i++)
        EXPECT_EQ(a.history[i], b.history[i]);
    EXPECT_EQ(b.next, &b); // the cycle comes back as a cycle
}

TEST(CppCalls, BinaryRoundTripsInBothOrders) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok()) << g.report().message;
    sensor s = make_sensor(sensor_history);
    // Set on this object and not taken from the_sensor, whose next leads to the global and would
    // not form a cycle of one record.
    s.next = &s;
    // Ties each typed call to the C call of the same byte order, so both orders go through one
    // body.
    struct order {
        const char *name;
        // Default arguments do not survive in a function pointer, which is why the version is
        // spelled out as 0 at each call below.
        brstk::result<brstk::buffer> (*encode)(const brstk::grammar &, const sensor &,
                                               uint32_t);
        brstk::result<brstk::decoded<sensor>> (*decode)(const brstk::grammar &,
                                                         brstk::bytes_view, uint32_t);
        decltype(&brstk_encode_big_endian) c_encode;
    };
    const order orders[] = {
        {"big", brstk::encode_big_endian<sensor>, brstk::decode_big_endian<sensor>,
         brstk_encode_big_endian},
        {"little", brstk::encode_little_endian<sensor>, brstk::decode_little_endian<sensor>,
         brstk_encode_little_endian},
    };
    for (const order &o : orders) {
        SCOPED_TRACE(o.name);
        auto bytes = o.encode(g, s, 0);
        ASSERT_TRUE(bytes.ok()) << bytes.name();
        EXPECT_EQ(bytes.location(), nullptr);
        // The typed call writes what the C call writes.
        std::vector<uint8_t> c(bytes.value().size());
        // The buffer has exactly the size of the typed result, so the C call also proves that no
        // spare room is needed.
        size_result r = o.c_encode(1, g.size(), g.data(), sizeof s, &s,
                                   static_cast<uint32_t>(c.size()), c.data(), 0);
        ASSERT_EQ(r.error, SUCCESS);
        ASSERT_EQ(r.size, bytes.value().size());
        EXPECT_EQ(std::memcmp(c.data(), bytes.value().data(), r.size), 0);

        auto back = o.decode(g, bytes.value(), 0);
        ASSERT_TRUE(back.ok()) << back.name();
        ASSERT_TRUE(back.value());
        expect_same_sensor(s, *back.value());
        // Decoding the other order's bytes does not give the record back.
        if (std::strcmp(o.name, "big") == 0) {
            // The id 0x00C0FFEE read in the wrong order is 0xEEFFC000. The decoder may refuse the
            // bytes or return a wrong record, and the test allows both; value() is followed only
            // when ok() is true.
            auto other = brstk::decode_little_endian<sensor>(g, bytes.value());
            EXPECT_TRUE(!other.ok() || other.value()->id != s.id);
        }
    }
}

TEST(CppCalls, JsonRoundTrip) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    sensor s = make_sensor(sensor_history);
    s.next = &s;
    auto text = brstk::encode_json(g, s);
    ASSERT_TRUE(text.ok()) << text.name();
    std::string_view view = text.value().view();
    // The view's size leaves out the closing zero, and the text holds no zero byte inside.
    EXPECT_EQ(view.size(), std::strlen(text.value().c_str()));
    EXPECT_NE(view.find("\"name\": \"greenhouse-east\""), std::string_view::npos) << view;
    // A pointer is written as the number of the record it leads to. The sensor is record 0 and
    // points at itself, so the cycle becomes a plain 0.
    EXPECT_NE(view.find("\"next\": 0"), std::string_view::npos) << view;
    EXPECT_EQ(view.find('\n'), std::string_view::npos);
    auto pretty = brstk::encode_json(g, s, true);
    ASSERT_TRUE(pretty.ok());
    // The pretty form puts each member on its own line, with the record's fields four spaces in;
    // the compact form checked above has no line break.
    EXPECT_NE(pretty.value().view().find("\n    \"id\""), std::string_view::npos);

    // view looks into the block owned by text, so text must stay alive and unreleased until the
    // decoding is done.
    auto back = brstk::decode_json<sensor>(g, view);
    ASSERT_TRUE(back.ok()) << back.name();
    expect_same_sensor(s, *back.value());
}

TEST(CppCalls, ContainersCarryTheirVersion) {
    brstk::grammar g = versioned_grammar();
    ASSERT_TRUE(g.ok()) << g.report().message;
    auto encoded = brstk::encode_container(g, the_versioned, 3);
    ASSERT_TRUE(encoded.ok()) << encoded.name();
    // Fatal, so that the four bytes compared next are certain to exist.
    ASSERT_GE(encoded.value().size(), 16u);
    EXPECT_EQ(std::memcmp(encoded.value().data(), "bwkC", 4), 0);
    auto decoded = brstk::decode_container<versioned>(g, encoded.value(), 3);
    ASSERT_TRUE(decoded.ok()) << decoded.name();
    // The version is read back from the container itself and reported beside the value.
    EXPECT_EQ(decoded.data_version(), 3u);
    EXPECT_EQ(decoded.value()->offset, 3);
    EXPECT_EQ(decoded.value()->gain, 2.5f);
    EXPECT_EQ(decoded.value()->scratch, 9u); // transient: its default
    // A reader at version 2 refuses data of version 3 and does not drop the newer fields. Further
    // down, load() accepts the same gap and migrates.
    auto newer = brstk::decode_container<versioned>(g, encoded.value(), 2);
    EXPECT_EQ(newer.code(), HIGHER_VERSION);
    EXPECT_FALSE(newer.value());

    auto stored = brstk::store(g, the_versioned, 3);
    ASSERT_TRUE(stored.ok()) << stored.name();
    EXPECT_EQ(std::memcmp(stored.value().data(), "bwkS", 4), 0);
    // Loading at version 1 migrates: the fields newer than 1 take defaults.
    auto loaded = brstk::load<versioned>(g, stored.value(), 1);
    ASSERT_TRUE(loaded.ok()) << loaded.name();
    // Still the version the data was stored at, 3, not the version 1 asked for, so a caller can
    // see that a migration took place.
    EXPECT_EQ(loaded.data_version(), 3u);
    EXPECT_EQ(loaded.value()->id, 7u);
    EXPECT_EQ(loaded.value()->offset, -5);
    EXPECT_EQ(loaded.value()->gain, 1.5f);
    EXPECT_EQ(brstk::store(g, the_versioned, 3, 2).code(), INVALID_HEADER);
}

// Defaults are laid out in the member's own type: old data decodes to them.
TEST(CppCalls, OlderDataDecodesWithTheDefaults) {
    brstk::grammar g = versioned_grammar();
    ASSERT_TRUE(g.ok());
    struct row {
        uint32_t version;
        int16_t offset;
        float gain;
    };
    // offset counts from version 2 and gain from version 3. At version 2, for example, the 3 in
    // offset is carried over, while gain falls back to 1.5.
    for (row r : {row{1, -5, 1.5f}, row{2, 3, 1.5f}, row{3, 3, 2.5f}}) {
        auto bytes = brstk::encode_big_endian(g, the_versioned, r.version);
        ASSERT_TRUE(bytes.ok());
        // The plain encoding does not record its version, so the reader has to pass the same
        // number the writer used.
        auto back = brstk::decode_big_endian<versioned>(g, bytes.value(), r.version);
        ASSERT_TRUE(back.ok()) << back.name();
        EXPECT_EQ(back.value()->offset, r.offset) << "version " << r.version;
        EXPECT_EQ(back.value()->gain, r.gain) << "version " << r.version;
        // The record was encoded with 100 in scratch, so a 9 at each version shows that a
        // transient field is never taken from the data.
        EXPECT_EQ(back.value()->scratch, 9u);
    }
}

TEST(CppCalls, PathsThroughCountedPointersAndStringArrays) {
    brstk::grammar g = path_grammar();
    ASSERT_TRUE(g.ok()) << g.report().message;
    auto bytes = brstk::encode_little_endian(g, the_path);
    ASSERT_TRUE(bytes.ok()) << bytes.name();
    auto back = brstk::decode_little_endian<path>(g, bytes.value());
    ASSERT_TRUE(back.ok()) << back.name();
    // Fatal, as points[1] exists only if both points came back.
    ASSERT_EQ(back.value()->point_count, 2u);
    EXPECT_EQ(back.value()->points[1].x, -30);
    EXPECT_EQ(back.value()->points[1].y, 40);
    EXPECT_STREQ(back.value()->tags[1], "right");
    // The decoded pointers point into the block itself.
    const uint8_t *start = back.value().bytes().data();
    const uint8_t *end = start + back.value().size();
    const uint8_t *points = reinterpret_cast<const uint8_t *>(back.value()->points);
    EXPECT_TRUE(points >= start && points < end);
}

struct failure_case {
    const char *name;
    // A copy, but a shallow one: its name and history still point at the originals.
    sensor record;
    error_code code;
};

TEST(CppCalls, FailuresCarryTheirCodeAndName) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    sensor no_name = make_sensor(sensor_history);
    no_name.name = nullptr;
    sensor too_many = make_sensor(sensor_history);
    // Larger than the samples array can hold. The encoder has to notice this from the count before
    // it reads any element.
    too_many.sample_count = 9;
    sensor no_history = make_sensor(nullptr);
    no_history.history_count = 0;
    // make_sensor still sets history_count to 2, so this differs from no_history by the count
    // alone.
    sensor counted_null = make_sensor(nullptr);
    const failure_case cases[] = {
        {"null_name", no_name, NULL_POINTER},
        {"count_past_capacity", too_many, INPUT_BUFFER_OVERFLOW},
        // history is NULLABLE: null is fine with no element, not with two.
        {"null_history", no_history, SUCCESS},
        {"null_history_with_a_count", counted_null, NULL_POINTER},
    };
    // next is null in each of these records. The null_history row succeeds, so that null is
    // accepted and cannot be the cause of the other failures.
    for (const failure_case &c : cases) {
        auto r = brstk::encode_big_endian(g, c.record);
        EXPECT_EQ(r.code(), c.code) << c.name;
        EXPECT_STREQ(r.name(), brstk_get_error(c.code)) << c.name;
        EXPECT_EQ(r.ok(), c.code == SUCCESS) << c.name;
        EXPECT_EQ(r.error(), static_cast<brstk::errc>(c.code)) << c.name;
        // A failed call leaves an empty buffer, never partial output; a successful one here has
        // bytes.
        EXPECT_EQ(r.value().empty(), c.code != SUCCESS) << c.name;
        // No location was asked for, so none is worked out, even where the call failed.
        EXPECT_EQ(r.location(), nullptr) << c.name;
    }
}

TEST(CppCalls, UndescribedRootTypeIsRefused) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    // The grammar is sound, but index_of<vertex>() is 0 in it, so there is no entry to start from.
    EXPECT_EQ(brstk::encode_big_endian(g, vertex{1, 2}).code(), UNKNOWN_ERROR);
    EXPECT_EQ(brstk::decode_json<vertex>(g, "{}").code(), UNKNOWN_ERROR);
}

TEST(CppCalls, DecodingBadInput) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    // Three bytes end before the sensor's id is complete; running out of input is reported as
    // INPUT_BUFFER_OVERFLOW.
    const uint8_t short_input[3] = {1, 2, 3};
    EXPECT_EQ(brstk::decode_big_endian<sensor>(g, short_input).code(), INPUT_BUFFER_OVERFLOW);
    EXPECT_EQ(brstk::decode_json<sensor>(g, "{\"__id__\": 0, \"id\": ").code(),
              JSON_SYNTAX_ERROR);
    // Forty bytes that begin with neither bwkC nor bwkS, so both readers stop at the header and
    // never reach the sensor grammar.
    std::vector<uint8_t> junk(40, 0xEE);
    EXPECT_EQ(brstk::decode_container<sensor>(g, junk, 9).code(), INVALID_HEADER);
    EXPECT_EQ(brstk::load<sensor>(g, junk, 9).code(), INVALID_HEADER);
}

// ---- Owning blocks -----------------------------------------------------------

TEST(CppBlocks, BufferMovesAndReleases) {
    brstk::buffer a = brstk::buffer::allocate(16);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.data()[15], 0); // zeroed
    // Kept to show that the moves below hand over this very block and do not copy its bytes.
    uint8_t *block = a.data();
    brstk::buffer b = std::move(a);
    // A moved-from buffer is defined here to be empty: null data and size 0. Its destructor then
    // has nothing to free, so the block is freed once.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.data(), block);
    brstk::buffer c = brstk::buffer::allocate(8);
    c = std::move(b); // frees c's own block
    EXPECT_EQ(c.data(), block);
    // From here on the caller owns the block and c will not free it.
    uint8_t *released = c.release();
    EXPECT_EQ(released, block);
    EXPECT_EQ(c.data(), nullptr);
    // The matching call is std::free; delete[] would be undefined behaviour on such a block.
    std::free(released);
    // Size 0 gives a null pointer, so a null data() does not by itself mean that memory ran out.
    EXPECT_EQ(brstk::buffer::allocate(0).data(), nullptr);
}

TEST(CppBlocks, DecodedAndTextBlocksRelease) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    sensor s = make_sensor(sensor_history);
    auto bytes = brstk::encode_big_endian(g, s);
    ASSERT_TRUE(bytes.ok());
    auto back = brstk::decode_big_endian<sensor>(g, bytes.value());
    ASSERT_TRUE(back.ok());
    // Moves the value out of the result, which afterwards holds an empty decoded and frees
    // nothing.
    brstk::decoded<sensor> moved = std::move(back.value());
    EXPECT_FALSE(back.value());
    sensor *raw = moved.release();
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(moved);
    EXPECT_STREQ(raw->name, "greenhouse-east");
    std::free(raw); // one free releases the record, its string and its targets

    auto text = brstk::encode_json(g, s);
    ASSERT_TRUE(text.ok());
    char *chars = text.value().release();
    EXPECT_EQ(chars[0], '{');
    std::free(chars);
    // After release() the view is empty and does not point at the freed characters.
    EXPECT_EQ(text.value().view().size(), 0u);
}

TEST(CppBlocks, GrammarMoves) {
    brstk::grammar a = sensor_grammar();
    const grammar_entry *entries = a.data();
    brstk::grammar b = std::move(a);
    // The entries change owner without being copied, so b must show the old address and a must let
    // go of it.
    EXPECT_EQ(a.data(), nullptr);
    // A moved-from grammar is not ok, so it cannot be mistaken for a built one.
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(b.data(), entries);
    EXPECT_TRUE(b.ok());
    // Assigning to a moved-from grammar makes it usable again.
    a = std::move(b);
    EXPECT_EQ(a.data(), entries);
    // The map from types to entries has to move along with the entries; without it the typed calls
    // could not find their root.
    EXPECT_EQ(a.index_of<location>(), 11u);
}

// ---- Error codes ------------------------------------------------------------

TEST(CppErrors, CategoryNamesEveryCode) {
    EXPECT_STREQ(brstk::error_category().name(), "brastelwick");
    // The standard library compares categories by address, so there must be one object that both
    // functions return.
    EXPECT_EQ(&brstk::error_category(), &brstk::make_error_code(brstk::errc::redefine).category());
    // Relies on the codes running without a gap from SUCCESS to JSON_SIZE_MISMATCH. A code added
    // after that one is tested only once this bound is moved.
    for (uint32_t code = SUCCESS; code <= JSON_SIZE_MISMATCH; code++) {
        std::error_code ec = static_cast<brstk::errc>(code);
        EXPECT_EQ(ec.value(), static_cast<int>(code));
        EXPECT_EQ(ec.message(), brstk_get_error(code));
        // An std::error_code is true when its value is not 0, so SUCCESS has to be 0 for this to
        // hold.
        EXPECT_EQ(static_cast<bool>(ec), code != SUCCESS);
    }
    std::error_code ec = brstk::errc::json_syntax_error;
    EXPECT_EQ(ec.message(), "JSON_SYNTAX_ERROR");
    EXPECT_EQ(ec, brstk::errc::json_syntax_error);
    EXPECT_NE(ec, brstk::errc::json_missing_field);
    // Equality of error codes needs the same category as well as the same value, so a code from
    // the generic category cannot match.
    EXPECT_NE(ec, std::make_error_code(std::errc::invalid_argument));
}

TEST(CppErrors, MemoryErrorIsNotEnoughMemory) {
    std::error_code ec = brstk::errc::memory_error;
    // std::errc names a condition, not a code, so this comparison goes through the category's
    // mapping. It lets callers test for lack of memory without knowing this library's codes.
    EXPECT_EQ(ec, std::errc::not_enough_memory);
    std::error_code other = brstk::errc::unsupported;
    EXPECT_NE(other, std::errc::not_enough_memory);
}

TEST(CppErrors, EmptyOutputIsASuccess) {
    // Its only field is transient, so there is nothing left to write.
    struct nothing {
        uint32_t skipped;
    };
    brstk::grammar g = brstk::grammar_builder{}
                           .check_options(0)
                           .record<nothing>("nothing")
                           .field(&nothing::skipped, "skipped", brstk::transient)
                           .build();
    ASSERT_TRUE(g.ok()) << g.report().message;
    auto r = brstk::encode_big_endian(g, nothing{5});
    EXPECT_EQ(r.code(), EMPTY_OUTPUT);
    // ok() is wider than a comparison with SUCCESS: EMPTY_OUTPUT also counts as a success. Callers
    // that test code() alone would treat an empty record as a failure.
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.value().empty());
}

// ---- Locations -------------------------------------------------------------

TEST(CppLocate, FailuresCarryTheirLocationWhenAsked) {
    brstk::grammar g = sensor_grammar();
    ASSERT_TRUE(g.ok());
    sensor s = make_sensor(sensor_history);
    s.name = nullptr;
    auto r = brstk::encode_big_endian(g, s, 0, brstk::locate_on_failure);
    EXPECT_EQ(r.code(), NULL_POINTER);
    ASSERT_NE(r.location(), nullptr);
    EXPECT_EQ(r.location()->error, NULL_POINTER);
    // Counted from 1, as in the build report: name is the seventh entry of the sensor grammar.
    EXPECT_EQ(r.location()->entry, 7u);
    EXPECT_NE(std::strstr(r.location()->path, "name"), nullptr) << r.location()->path;

    auto text = brstk::decode_json<sensor>(g, "{\"__id__\": 0,\n \"id\": x}", 0,
                                           brstk::locate_on_failure);
    EXPECT_EQ(text.code(), JSON_SYNTAX_ERROR);
    ASSERT_NE(text.location(), nullptr);
    EXPECT_EQ(text.location()->line, 2u);

    s.name = "back";
    auto fine = brstk::encode_big_endian(g, s, 0, brstk::locate_on_failure);
    EXPECT_TRUE(fine.ok());
    // Asking for a location costs a successful call nothing in its result: the pointer is null
    // whenever there is no failure to place.
    EXPECT_EQ(fine.location(), nullptr);
}

} // namespace
