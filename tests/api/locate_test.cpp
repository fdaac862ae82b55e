// SPDX-License-Identifier: MIT
// brstk_locate: where each family's dry run fails.  One table of failing
// inputs per family, each row with the entry, path and positions the call
// must report; the path's cut at 256 bytes; and the fuzz corpora run
// through brstk_locate and the matching ordinary call, whose codes (and,
// for the binary forms, the output position reached) must agree.
//
// The records are real C structs and every expected position is taken
// from offsetof/sizeof or from the ordinary dry run, so the rows hold on
// 32-bit and 64-bit hosts alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brastelwick.h"
#include "fuzz_grammars.hpp"
#include "json/counted_list.hpp"
#include "support/grammar_builder.hpp"

namespace {

using namespace brstk_test;

// ---------------------------------------------------------------------------
// A small event log: root -> events -> next, each event with samples.
// ---------------------------------------------------------------------------

struct sample {
    // A sample takes 8 bytes both in memory and in the stream. The value must hold a zero within
    // its 4 bytes, so at most three characters fit, and the rows below break it by filling all
    // four.
    uint32_t id;
    char value[4];  // ZERO_TERMINATED
};
// The same record has different offsets on different hosts. With 8-byte pointers samples starts at
// 20, with 4-byte pointers at 12, so the expected positions are written with offsetof and never as
// plain numbers.
struct event {
    uint32_t kind;
    event *next;  // NULLABLE
    uint8_t n;    // ELEMENT_COUNT of samples
    sample samples[4];
};
struct log_root {
    uint16_t version;
    event *events;  // not nullable
};

// Builds the grammar of the event log and keeps the number of each entry beside it, so that a row
// can name the entry it expects. Entries are numbered from 1 through all records in the order they
// are added: 1 and 2 for the root, 3 to 6 for an event, 7 and 8 for a sample.
struct event_grammar {
    grammar g;
    uint32_t root = 0, event_rec = 0, sample_rec = 0;
    // Entry indices, for the expected rows.
    uint32_t e_version = 0, e_events = 0, e_kind = 0, e_next = 0, e_n = 0, e_samples = 0,
             e_id = 0, e_value = 0;

    event_grammar() {
        // Laid out in order: root (2 entries), event (4), sample (2).
        root = 1;
        // The record numbers are set by hand before any record is added, because the root points
        // to the event record, and an event to itself and to the later sample record. Adding,
        // removing or moving an entry means renumbering all that follow it, here and in the e_
        // fields.
        event_rec = 3;
        sample_rec = 7;
        e_version = 1;
        e_events = 2;
        e_kind = 3;
        e_next = 4;
        e_n = 5;
        e_samples = 6;
        e_id = 7;
        e_value = 8;
        // The names given here are the ones the expected paths are spelled with. The events
        // pointer carries no NULLABLE, which is what lets a row provoke NULL_POINTER by clearing
        // it.
        g.record({BRSTK_FIELD(log_root, version).named("version"),
                  pointer(BRSTK_OFFSET(log_root, events), event_rec).named("events")});
        // The samples are an array with room for 4 elements, of which n are in use. An n of 5 or 9
        // is therefore a failure of the samples entry, not of n itself, and the rows expect
        // e_samples for it.
        g.record({BRSTK_FIELD(event, kind).named("kind"),
                  pointer(BRSTK_OFFSET(event, next), event_rec, NULLABLE).named("next"),
                  BRSTK_FIELD(event, n).with(ELEMENT_COUNT).named("n"),
                  nested(BRSTK_OFFSET(event, samples), sizeof(sample), sample_rec, ARRAY)
                      .count(4)
                      .named("samples")});
        g.record({BRSTK_FIELD(sample, id).named("id"),
                  BRSTK_FIELD(sample, value).with(ZERO_TERMINATED).named("value")});
    }
};

// Two events with good samples: the first holds one, the second four.
struct event_log {
    event second{};
    event first{};
    log_root root{};
    // The links point at members of this same object, so a copy of a log would still lead into the
    // original. The tests with rows construct a new log inside the loop and spoil it in place,
    // which keeps one row's damage out of the next.
    event_log() {
        first.kind = 1;
        first.n = 1;
        first.samples[0] = {10, "a"};
        first.next = &second;
        second.kind = 2;
        second.n = 4;
        // All four places of the second event are in use, so samples[3] is converted and a fault
        // put there is reached. It lies behind two pointers and an array index, which gives the
        // longest path of the log.
        for (uint32_t i = 0; i < 4; ++i) second.samples[i] = {20 + i, "b"};
        root.version = 7;
        root.events = &first;
    }
};

// Tells which codes leave nothing to place. EMPTY_OUTPUT counts as no failure, so the corpus tests
// still compare the code but ask for no position or entry.
bool is_ok(error_code e) { return e == SUCCESS || e == EMPTY_OUTPUT; }

// Runs the ordinary call that matches a binary operation, as a dry run: an output size of 0 with a
// null buffer converts nothing into memory but still returns the code and a size. On failure that
// size is the output position reached, which the tests compare with output_position.
size_result ordinary(brstk_operation op, const grammar &g, uint32_t root, uint32_t input_size,
                     const void *input, uint32_t version) {
    switch (op) {
        case BRSTK_ENCODE_BIG_ENDIAN:
            return brstk_encode_big_endian(root, g.count(), g.data(), input_size, input, 0,
                                           nullptr, version);
        case BRSTK_DECODE_BIG_ENDIAN:
            return brstk_decode_big_endian(root, g.count(), g.data(), input_size, input, 0,
                                           nullptr, version);
        case BRSTK_ENCODE_LITTLE_ENDIAN:
            return brstk_encode_little_endian(root, g.count(), g.data(), input_size, input, 0,
                                              nullptr, version);
        case BRSTK_DECODE_LITTLE_ENDIAN:
            return brstk_decode_little_endian(root, g.count(), g.data(), input_size, input, 0,
                                              nullptr, version);
        default: break;
    }
    // Reached for an operation other than the four binary ones, which have their own case above.
    // The JSON and container tests call their functions directly instead of coming through here.
    return {UNKNOWN_ERROR, 0};
}

// Turns a good record into its stream in two passes: the dry run gives the size, the vector is
// made exactly that long, and the real call fills it. The decode rows start from such a stream and
// then damage it, so any failure they see comes from the damage.
std::vector<uint8_t> encoded(brstk_operation encode_op, const grammar &g, uint32_t root,
                             const void *record, uint32_t size) {
    const size_result dry = ordinary(encode_op, g, root, size, record, 0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be used
    // in a function that returns a vector. After a failure here the caller goes on with whatever
    // was produced.
    EXPECT_EQ(dry.error, SUCCESS);
    std::vector<uint8_t> out(dry.size);
    const size_result real =
        encode_op == BRSTK_ENCODE_BIG_ENDIAN
            ? brstk_encode_big_endian(root, g.count(), g.data(), size, record, dry.size,
                                      out.data(), 0)
            : brstk_encode_little_endian(root, g.count(), g.data(), size, record, dry.size,
                                         out.data(), 0);
    EXPECT_EQ(real.error, SUCCESS);
    return out;
}

// Encoded offsets of the event log (both byte orders): the root (version,
// the events reference), then the first event and the second, each
// kind, next reference, n and n samples of id and value.
constexpr uint32_t ref = 4;
// The stream is packed and a reference takes 4 bytes whatever the host's pointer size, so these
// values are the same everywhere: a sample takes 4 + 4 = 8 bytes, an event before its samples 4 +
// 4 + 1 = 9, and the root 2 + 4 = 6.
constexpr uint32_t enc_sample = sizeof(uint32_t) + sizeof(sample::value);
constexpr uint32_t enc_event_head = sizeof(uint32_t) + ref + sizeof(uint8_t);
constexpr uint32_t enc_root = sizeof(uint16_t) + ref;
constexpr uint32_t enc_first = enc_root;
// The first event holds one sample, so the second starts at 6 + 9 + 8 = 23. With its four samples
// it ends at 23 + 9 + 32 = 64, the length of the whole stream. Changing first.n in event_log moves
// this offset.
constexpr uint32_t enc_second = enc_first + enc_event_head + 1 * enc_sample;

// ---------------------------------------------------------------------------
// Binary forms
// ---------------------------------------------------------------------------

// A failure between two targets has no input field of its own.
constexpr uint32_t anywhere = UINT32_MAX;

// One failing input and the place that must be reported for it. A row is run once per byte order.
struct binary_case {
    const char *name;
    // Chooses which of the two functions below is called. The other one is null in that row, so
    // this flag has to agree with the one that is filled in.
    bool encode;
    // Makes the failing input from a good log (encode) or its stream (decode).
    void (*spoil_record)(event_log &);
    // Receives the byte order as well, since a row that overwrites a reference must write it the
    // way the decoder will read it.
    void (*spoil_stream)(std::vector<uint8_t> &, bool big);
    error_code error;
    const char *path;
    // A pointer to a member and not a number, because the table exists before any event_grammar
    // object does. The test applies it to its own grammar with eg.*c.entry.
    uint32_t event_grammar::*entry;
    // Counts the nested records entered since the last pointer was followed, not the pointers. So
    // events->next->samples[3].value has depth 1, for the sample inside the event, while
    // events->next->samples is a field of the event itself and has depth 0.
    uint32_t depth;
    // For an encode row this is the offset inside the record that holds the field, even when that
    // record was reached through pointers. For a decode row it is the offset from the start of the
    // stream.
    uint32_t input_position;
};

// Overwrites four bytes in the chosen byte order: the value 9 becomes 00 00 00 09 for big and 09
// 00 00 00 for little. An offset that leaves the stream throws from at() and fails the test
// instead of writing outside the vector.
void put32(std::vector<uint8_t> &s, uint32_t at, uint32_t v, bool big) {
    for (uint32_t i = 0; i < 4; ++i)
        s.at(at + i) = static_cast<uint8_t>(big ? v >> (8 * (3 - i)) : v >> (8 * i));
}

// The encode rows damage the structs, the decode rows the bytes. In the cut stream 23 + 9 + 2 * 8
// + 2 = 50 bytes remain, so the third sample's id has only two of its four bytes. The position
// expected is 48, where that id starts, not 50, where the bytes run out.
const binary_case binary_cases[] = {
    {"value without its zero byte, deep in the chain", true,
     [](event_log &l) { std::memcpy(l.second.samples[3].value, "full", 4); }, nullptr,
     NO_ZERO_TERMINATOR, "events->next->samples[3].value", &event_grammar::e_value, 1,
     static_cast<uint32_t>(offsetof(event, samples) + 3 * sizeof(sample) +
                           offsetof(sample, value))},
    {"a null where the pointer may not be null", true,
     [](event_log &l) { l.root.events = nullptr; }, nullptr, NULL_POINTER, "events",
     &event_grammar::e_events, 0, static_cast<uint32_t>(offsetof(log_root, events))},
    {"more samples than the array holds", true, [](event_log &l) { l.first.n = 5; }, nullptr,
     INPUT_BUFFER_OVERFLOW, "events->samples", &event_grammar::e_samples, 0,
     static_cast<uint32_t>(offsetof(event, samples))},
    {"a stream cut inside the second event's third sample", false, nullptr,
     [](std::vector<uint8_t> &s, bool) { s.resize(enc_second + enc_event_head + 2 * enc_sample + 2); },
     INPUT_BUFFER_OVERFLOW, "events->next->samples[2].id", &event_grammar::e_id, 1,
     enc_second + enc_event_head + 2 * enc_sample},
    {"a stream whose value has no zero byte", false, nullptr,
     [](std::vector<uint8_t> &s, bool) {
         // The first sample's value lies at 6 + 9 + 4 = 19 and the next event begins at 23, so
         // these four letters fill the field exactly and change nothing outside it.
         std::memcpy(&s.at(enc_first + enc_event_head + sizeof(uint32_t)), "abcd", 4);
     },
     NO_ZERO_TERMINATOR, "events->samples[0].value", &event_grammar::e_value, 1,
     enc_first + enc_event_head + static_cast<uint32_t>(sizeof(uint32_t))},
    {"a reference past the end of the stream", false, nullptr,
     [](std::vector<uint8_t> &s, bool big) {
         // Overwrites the next reference of the first event, 4 bytes after its start, at offset
         // 10. The stream is only 64 bytes long, so the target lies far outside it in either byte
         // order.
         put32(s, enc_first + static_cast<uint32_t>(sizeof(uint32_t)), 0x00FFFFFFu, big);
     },
     INVALID_POINTER, "events->next", &event_grammar::e_next, 0, anywhere},
};

// The parameter is the byte order, true for big-endian. The tests derive both the encode and the
// decode operation from it, so a stream is read back in the order it was written.
class LocateBinary : public ::testing::TestWithParam<bool> {};

// Each row is given to brstk_locate and to the ordinary dry run with the same damaged input. Both
// must return the row's code, and the place reported must match the row's path, entry, depth and
// position.
TEST_P(LocateBinary, EveryFailingRowSaysWhere) {
    const bool big = GetParam();
    const brstk_operation enc = big ? BRSTK_ENCODE_BIG_ENDIAN : BRSTK_ENCODE_LITTLE_ENDIAN;
    const brstk_operation dec = big ? BRSTK_DECODE_BIG_ENDIAN : BRSTK_DECODE_LITTLE_ENDIAN;
    const event_grammar eg;
    for (const binary_case &c : binary_cases) {
        SCOPED_TRACE(c.name);
        event_log log;
        brstk_location loc{};
        size_result plain{};
        if (c.encode) {
            c.spoil_record(log);
            loc = brstk_locate(enc, eg.root, eg.g.count(), eg.g.data(), sizeof log.root,
                               &log.root, 0);
            plain = ordinary(enc, eg.g, eg.root, sizeof log.root, &log.root, 0);
        } else {
            // The stream is made from the log while it is still good and damaged only afterwards,
            // because a damaged record would already fail to encode.
            std::vector<uint8_t> s = encoded(enc, eg.g, eg.root, &log.root, sizeof log.root);
            c.spoil_stream(s, big);
            loc = brstk_locate(dec, eg.root, eg.g.count(), eg.g.data(),
                               static_cast<uint32_t>(s.size()), s.data(), 0);
            plain = ordinary(dec, eg.g, eg.root, static_cast<uint32_t>(s.size()), s.data(), 0);
        }
        EXPECT_EQ(plain.error, c.error);
        EXPECT_EQ(loc.error, c.error);
        EXPECT_STREQ(loc.path, c.path);
        EXPECT_EQ(loc.entry, eg.*c.entry);
        EXPECT_EQ(loc.depth, c.depth);
        if (c.input_position != anywhere) {
            EXPECT_EQ(loc.input_position, c.input_position);
        }
        // The dry run's size is the reference here, so the row needs no number of its own for the
        // output side.
        EXPECT_EQ(loc.output_position, plain.size);
        // Records and binary streams have no lines, so both stay 0. In text they count from 1,
        // which keeps the two cases apart.
        EXPECT_EQ(loc.line, 0u);
        EXPECT_EQ(loc.column, 0u);
    }
}

// Entries are numbered from 1, so entry 0 together with an empty path says that there is no place
// to report. Both directions are tried, the decoder on the stream made from the same good log.
TEST_P(LocateBinary, SuccessHasNoPlace) {
    const bool big = GetParam();
    const brstk_operation enc = big ? BRSTK_ENCODE_BIG_ENDIAN : BRSTK_ENCODE_LITTLE_ENDIAN;
    const brstk_operation dec = big ? BRSTK_DECODE_BIG_ENDIAN : BRSTK_DECODE_LITTLE_ENDIAN;
    const event_grammar eg;
    event_log log;
    const brstk_location a =
        brstk_locate(enc, eg.root, eg.g.count(), eg.g.data(), sizeof log.root, &log.root, 0);
    EXPECT_EQ(a.error, SUCCESS);
    EXPECT_EQ(a.entry, 0u);
    EXPECT_STREQ(a.path, "");
    const std::vector<uint8_t> s = encoded(enc, eg.g, eg.root, &log.root, sizeof log.root);
    const brstk_location b = brstk_locate(dec, eg.root, eg.g.count(), eg.g.data(),
                                          static_cast<uint32_t>(s.size()), s.data(), 0);
    EXPECT_EQ(b.error, SUCCESS);
    EXPECT_EQ(b.entry, 0u);
    EXPECT_STREQ(b.path, "");
}

// The two values run as separate tests whose names end in Little for false and Big for true, so a
// failure shows its byte order.
INSTANTIATE_TEST_SUITE_P(ByteOrders, LocateBinary, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Big" : "Little"; });

// Failures of the passes after every target is converted: a string that
// lands inside another target's record, redirected into its copy, must sit
// at a field there, and in a character field (a pointer's bytes depend on
// where the block lies).
struct linked {
    // In the stream this record is 8 bytes, a at its start and next 4 bytes further on. The rows
    // aim a string at each of the two.
    uint32_t a;
    linked *next;
};
struct root_linked {
    linked *r;
    const char *s;
};

// The root's entries are 1 and 2, so the linked record starts at 3, the number both pointers are
// given. Whatever part of the target the string lands on, the failure must be reported at s, the
// field that holds the reference, and not at the field it points into.
TEST_P(LocateBinary, PointerFailuresAfterTheTargetsNameThePointer) {
    const bool big = GetParam();
    const brstk_operation dec = big ? BRSTK_DECODE_BIG_ENDIAN : BRSTK_DECODE_LITTLE_ENDIAN;
    grammar g;
    g.record({pointer(BRSTK_OFFSET(root_linked, r), 3).named("r"),
              field(BRSTK_OFFSET(root_linked, s), sizeof(void *), STRING).named("s")});
    g.record({BRSTK_FIELD(linked, a).named("a"),
              pointer(BRSTK_OFFSET(linked, next), 3, NULLABLE).named("next")});
    struct row {
        const char *name;
        // A reference is stored as the offset plus one, which leaves 0 free to mean null. That is
        // the + 1 at the end of each row's value.
        uint32_t s_reference;  // where the string lies: inside r's target at 8
        error_code error;
    };
    // The value 8 + 4 + 1 = 13 leads to offset 12, the start of the next pointer. The value 8 + 1
    // + 1 = 10 leads to offset 9, the second byte of a, where no field begins. The two cases have
    // different codes.
    const row rows[] = {
        {"a string on the target's pointer field", 8 + 4 + 1, INVALID_POINTER},
        {"a string inside the target's first field", 8 + 1 + 1, UNKNOWN_ERROR},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> s(16);
        // Stores 9 for offset 8. The stream has four words: the references of r and s at 0 and 4,
        // then the target's a and next at 8 and 12, which fill the 16 bytes exactly.
        put32(s, 0, 8 + 1, big);  // r: the target at 8
        put32(s, 4, c.s_reference, big);
        put32(s, 8, 5, big);   // r->a
        put32(s, 12, 0, big);  // r->next, null
        const auto n = static_cast<uint32_t>(s.size());
        const size_result plain = ordinary(dec, g, 1, n, s.data(), 0);
        const brstk_location loc = brstk_locate(dec, 1, g.count(), g.data(), n, s.data(), 0);
        EXPECT_EQ(plain.error, c.error);
        EXPECT_EQ(loc.error, c.error);
        EXPECT_EQ(loc.entry, 2u);
        EXPECT_STREQ(loc.path, "s");
        EXPECT_EQ(loc.depth, 0u);
        EXPECT_EQ(loc.input_position, 4u) << "where the string's reference was read";
        EXPECT_EQ(loc.output_position, plain.size);
    }
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

TEST(LocateJson, WriterFailuresSayWhere) {
    // The JSON writer starts from the same structs as the binary encoder and must report the same
    // paths, entries and depths. Here the second event gets the count that is too large, so the
    // path passes through next as well.
    const event_grammar eg;
    struct row {
        const char *name;
        void (*spoil)(event_log &);
        error_code error;
        const char *path;
        uint32_t event_grammar::*entry;
        uint32_t depth;
    };
    const row rows[] = {
        {"value without its zero byte, deep in the chain",
         [](event_log &l) { std::memcpy(l.second.samples[3].value, "full", 4); },
         NO_ZERO_TERMINATOR, "events->next->samples[3].value", &event_grammar::e_value, 1},
        {"a null where the pointer may not be null", [](event_log &l) { l.root.events = nullptr; },
         NULL_POINTER, "events", &event_grammar::e_events, 0},
        {"more samples than the array holds", [](event_log &l) { l.second.n = 9; },
         INPUT_BUFFER_OVERFLOW, "events->next->samples", &event_grammar::e_samples, 0},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        event_log log;
        c.spoil(log);
        const size_result plain = brstk_encode_json(eg.root, eg.g.count(), eg.g.data(),
                                                    sizeof log.root, &log.root, 0, nullptr, 0, 0);
        const brstk_location loc = brstk_locate(BRSTK_ENCODE_JSON, eg.root, eg.g.count(),
                                                eg.g.data(), sizeof log.root, &log.root, 0);
        EXPECT_EQ(plain.error, c.error);
        EXPECT_EQ(loc.error, c.error);
        EXPECT_STREQ(loc.path, c.path);
        EXPECT_EQ(loc.entry, eg.*c.entry);
        EXPECT_EQ(loc.depth, c.depth);
        // The position counts bytes of text the writer would have produced before it failed, again
        // taken from the ordinary dry run.
        EXPECT_EQ(loc.output_position, plain.size);
        EXPECT_EQ(loc.line, 0u);
    }
}

// Each text breaks the syntax itself, so the code is JSON_SYNTAX_ERROR in all rows. The expected
// position is not written down but worked out from the rest of the text, starting at the byte
// where reading stops.
TEST(LocateJson, ReaderSyntaxErrorsHaveLineAndColumn) {
    const event_grammar eg;
    struct row {
        const char *name;
        const char *text;
        const char *bad;  // the text from the byte the reader stops at
    };
    const row rows[] = {
        {"a member without its colon", "{\"version\": 7,\n  \"events\" 5}", "5}"},
        {"a comma before the closing brace", "{\n\n\"version\": 7,}", "}"},
        {"a string that never ends", "{\"version\": 7, \"x\": \"abc", ""},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        const auto n = static_cast<uint32_t>(text.size());
        const brstk_location loc =
            brstk_locate(BRSTK_DECODE_JSON, eg.root, eg.g.count(), eg.g.data(), n, text.data(), 0);
        const size_result plain =
            brstk_decode_json(eg.root, eg.g.count(), eg.g.data(), n, text.data(), 0, nullptr, 0);
        EXPECT_EQ(plain.error, JSON_SYNTAX_ERROR);
        EXPECT_EQ(loc.error, JSON_SYNTAX_ERROR);
        // Subtracting the length of the rest gives the offset of the failing byte. In the first
        // row the text has 28 bytes and the rest 2, so it is 26. An empty rest gives the length of
        // the text, one past its last byte, as for the string that never ends.
        const size_t at = text.size() - std::strlen(c.bad);
        EXPECT_EQ(loc.input_position, at);
        // The search goes back from the byte before, so a newline at the failing position itself
        // would not count as the start of its line. The test for 0 keeps at - 1 from wrapping
        // round.
        const size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        EXPECT_EQ(loc.line, lines + 1);
        EXPECT_EQ(loc.column, line_start == std::string::npos ? at + 1 : at - line_start);
    }
}

// The text is well formed, but 70000 does not fit the 16-bit version and events may not be null.
// This test only asks that both calls agree on the code; the table further down also fixes the
// place for the same text.
TEST(LocateJson, ReaderFailurePastTheSyntaxHasTheDryRunsCode) {
    const event_grammar eg;
    const std::string text = "{\"__id__\": 0, \"version\": 70000, \"events\": null}";
    const auto n = static_cast<uint32_t>(text.size());
    const size_result plain =
        brstk_decode_json(eg.root, eg.g.count(), eg.g.data(), n, text.data(), 0, nullptr, 0);
    const brstk_location loc =
        brstk_locate(BRSTK_DECODE_JSON, eg.root, eg.g.count(), eg.g.data(), n, text.data(), 0);
    EXPECT_NE(plain.error, SUCCESS);
    EXPECT_EQ(loc.error, plain.error);
}

// The reader's failures past the syntax.  `at` is a piece of the text
// that occurs once: the failure is placed where it starts.
struct json_decode_fixtures {
    // Holds both grammars at once, so that the function in each row can look up its entry number
    // in the one its text is written for.
    event_grammar events;
    json_test::counted_list_grammar lists;
};

struct json_decode_case {
    const char *name;
    // Selects the grammar and the root the text is read with. It has to agree with the grammar the
    // row's entry function looks into.
    bool counted_list;  // the text is a counted_node list, else an event log
    const char *text;
    error_code error;
    const char *path;
    // A function and not a pointer to a member, since the counted list's entry is computed from
    // its root number and the two grammars are different types.
    uint32_t (*entry)(const json_decode_fixtures &);
    uint32_t depth;
    const char *at;
};

// The good log, compact, with the second event's samples left to each row.
#define BRSTK_LOG_HEAD                                                                      \
    R"({"__id__": 0, "version": 7, "events": {"__id__": 1, "kind": 1, "next": {"__id__": 2, )" \
    R"("kind": 2, "next": null, )"
// Closes the second event and finishes the first, with one good sample. A row supplies n and
// samples for the second event between head and tail, and uses the identities 3 and 4 for its
// samples, as 0, 1, 2 and 5 are taken here.
#define BRSTK_LOG_TAIL R"(}, "n": 1, "samples": [{"__id__": 5, "id": 10, "value": 97}]}})"

// What is at fault decides where the failure is placed. A list with 2 of the 4 bytes is reported
// at its opening bracket, but a 256 inside a list of the right length at that number. A missing
// member has no text of its own, so it is placed at the brace of the record that lacks it. In the
// last row n asks for 3 elements while record 2 holds only 2.
const json_decode_case json_decode_cases[] = {
    {"a member missing from the root", false, R"({"__id__": 0, "version": 7})",
     JSON_MISSING_FIELD, "events", [](const json_decode_fixtures &f) { return f.events.e_events; },
     0, R"({"__id__")"},
    {"a value too large for its field", false,
     R"({"__id__": 0, "version": 70000, "events": null})", JSON_VALUE_OVERFLOW, "version",
     [](const json_decode_fixtures &f) { return f.events.e_version; }, 0, "70000"},
    {"a string where a number belongs, deep in the chain", false,
     BRSTK_LOG_HEAD R"("n": 2, "samples": [{"__id__": 3, "id": 20, "value": 98}, )"
                    R"({"__id__": 4, "id": "x", "value": 98}])" BRSTK_LOG_TAIL,
     JSON_MISSING_FIELD, "events->next->samples[1].id",
     [](const json_decode_fixtures &f) { return f.events.e_id; }, 1, R"("x")"},
    {"a byte list of the wrong length", false,
     BRSTK_LOG_HEAD R"("n": 1, "samples": [{"__id__": 3, "id": 20, "value": [98, 0]}])"
         BRSTK_LOG_TAIL,
     JSON_SIZE_MISMATCH, "events->next->samples[0].value",
     [](const json_decode_fixtures &f) { return f.events.e_value; }, 1, "[98, 0]"},
    {"a byte too large in a byte list", false,
     BRSTK_LOG_HEAD R"("n": 1, "samples": [{"__id__": 3, "id": 20, "value": [98, 256, 0, 0]}])"
         BRSTK_LOG_TAIL,
     JSON_VALUE_OVERFLOW, "events->next->samples[0].value",
     [](const json_decode_fixtures &f) { return f.events.e_value; }, 1, "256"},
    {"a byte list without its zero byte", false,
     BRSTK_LOG_HEAD R"("n": 1, "samples": [{"__id__": 3, "id": 20, "value": [1, 2, 3, 4]}])"
         BRSTK_LOG_TAIL,
     NO_ZERO_TERMINATOR, "events->next->samples[0].value",
     [](const json_decode_fixtures &f) { return f.events.e_value; }, 1, "[1, 2, 3, 4]"},
    {"fewer samples than the count announces", false,
     BRSTK_LOG_HEAD R"("n": 2, "samples": [{"__id__": 3, "id": 20, "value": 98}])" BRSTK_LOG_TAIL,
     JSON_MISSING_FIELD, "events->next->samples",
     [](const json_decode_fixtures &f) { return f.events.e_samples; }, 0,
     R"([{"__id__": 3)"},
    {"a sample record whose identity is text", false,
     BRSTK_LOG_HEAD R"("n": 1, "samples": [{"__id__": "3", "id": 20, "value": 98}])"
         BRSTK_LOG_TAIL,
     JSON_MISSING_FIELD, "events->next->samples[0]",
     [](const json_decode_fixtures &f) { return f.events.e_samples; }, 0, R"({"__id__": "3")"},
    {"a pointer given a string", false, R"({"__id__": 0, "version": 7, "events": "e"})",
     JSON_MISSING_FIELD, "events", [](const json_decode_fixtures &f) { return f.events.e_events; },
     0, R"("e")"},
    {"a number that names no record", false, R"({"__id__": 0, "version": 7, "events": 9})",
     UNKNOWN_ERROR, "events", [](const json_decode_fixtures &f) { return f.events.e_events; }, 0,
     "9}"},
    {"a number deep in the chain naming the root", false,
     R"({"__id__": 0, "version": 7, "events": {"__id__": 1, "kind": 1, "next": {"__id__": 2, )"
     R"("kind": 2, "next": 0, "n": 0, "samples": []}, "n": 0, "samples": []}})",
     INVALID_TYPE, "events->next->next",
     [](const json_decode_fixtures &f) { return f.events.e_next; }, 0,
     R"(0, "n": 0, "samples": []}, "n")"},
    {"a number naming a counted array shorter than its count", true,
     R"({"__id__": 0, "next": {"__id__": 1, "next": null, "n": 2, "vals": {"__id__": 2, )"
     R"("v": [1, 2]}}, "n": 3, "vals": 2})",
     INVALID_POINTER, "vals", [](const json_decode_fixtures &f) { return f.lists.root + 2; }, 0,
     "2}"},
};

#undef BRSTK_LOG_HEAD
#undef BRSTK_LOG_TAIL

// Line and column (1-based, a line ending at each '\n') of byte `at`.
void line_and_column(const std::string &text, size_t at, uint32_t &line, uint32_t &column) {
    line = 1;
    column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// The text with every ", " broken onto a new line.
std::string broken_lines(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        // Looking one character ahead stays inside the text, as the last one is followed by the
        // closing zero. The space is skipped and replaced by a newline and two spaces, so each
        // break makes the text 2 bytes longer. No string in the table contains a comma and a
        // space, so the breaks fall only between tokens.
        if (p[0] == ',' && p[1] == ' ') {
            out += ",\n  ";
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

TEST(LocateJson, ReaderFailuresPastTheSyntaxSayWhere) {
    const json_decode_fixtures f;
    for (const json_decode_case &c : json_decode_cases) {
        const brstk_test::grammar &g = c.counted_list ? f.lists.g : f.events.g;
        const uint32_t root = c.counted_list ? f.lists.root : f.events.root;
        // Each text on one line, and broken into many, so that line and
        // column are not the offset's.
        for (const bool broken : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (broken ? ", broken into lines" : ""));
            const std::string text = broken ? broken_lines(c.text) : std::string(c.text);
            // The piece is broken by the same rule as the text, or a piece that contains a comma
            // and a space would no longer be found in it.
            const std::string piece = broken ? broken_lines(c.at) : std::string(c.at);
            const auto n = static_cast<uint32_t>(text.size());
            const size_result plain =
                brstk_decode_json(root, g.count(), g.data(), n, text.data(), 0, nullptr, 0);
            const brstk_location loc =
                brstk_locate(BRSTK_DECODE_JSON, root, g.count(), g.data(), n, text.data(), 0);
            EXPECT_EQ(plain.error, c.error);
            EXPECT_EQ(loc.error, c.error);
            EXPECT_STREQ(loc.path, c.path);
            EXPECT_EQ(loc.entry, c.entry(f));
            EXPECT_EQ(loc.depth, c.depth);
            EXPECT_EQ(loc.output_position, plain.size);
            // The piece must be found and must be the same from both ends. If it occurred twice,
            // the expected position would be that of the first one, which need not be the faulty
            // one, so a row with a careless piece stops here.
            const size_t at = text.find(piece);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(at, text.rfind(piece)) << "the piece occurs once";
            EXPECT_EQ(loc.input_position, at);
            uint32_t line = 0, column = 0;
            line_and_column(text, at, line, column);
            EXPECT_EQ(loc.line, line);
            EXPECT_EQ(loc.column, column);
        }
    }
}

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------

TEST(LocateContainer, EncodedContainerPositionsCountTheHeader) {
    // Cuts one good container at two lengths. Positions are counted from the start of the
    // container, so a failure in the stream lies 16 bytes further on than in the bare binary form.
    const event_grammar eg;
    event_log log;
    const buffer_result c =
        __internal_encode(eg.root, eg.g.count(), eg.g.data(), &log.root, 0);
    ASSERT_EQ(c.error, SUCCESS);
    // The block belongs to the caller, so it is copied into a vector and released at once. Later
    // assertions can then leave the test without leaking it.
    std::vector<uint8_t> bytes(c.data, c.data + c.size);
    std::free(c.data);
    const uint32_t header = 16;
    struct row {
        const char *name;
        uint32_t keep;  // bytes of the container kept
        error_code error;
        const char *path;
        uint32_t input_position;
    };
    // The second row keeps 16 + 50 = 66 bytes and expects position 16 + 48 = 64. The first keeps
    // 15, one less than a header, so no entry is ever reached and the path is empty.
    const row rows[] = {
        {"cut inside the header", header - 1, INVALID_HEADER, "", 0},
        {"cut inside the second event's third sample",
         header + enc_second + enc_event_head + 2 * enc_sample + 2, INPUT_BUFFER_OVERFLOW,
         "events->next->samples[2].id", header + enc_second + enc_event_head + 2 * enc_sample},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The bytes after the cut are still in the vector, and only the length passed says where
        // the input ends. Both calls get the same shortened length.
        const brstk_location loc = brstk_locate(BRSTK_DECODE_CONTAINER, eg.root, eg.g.count(),
                                                eg.g.data(), r.keep, bytes.data(), 0);
        const size_result plain =
            __internal_get_decoded_size(eg.root, eg.g.count(), eg.g.data(), r.keep, bytes.data(), 0);
        EXPECT_EQ(plain.error, r.error);
        EXPECT_EQ(loc.error, r.error);
        EXPECT_STREQ(loc.path, r.path);
        EXPECT_EQ(loc.input_position, r.input_position);
        EXPECT_EQ(loc.entry, r.error == INVALID_HEADER ? 0u : eg.e_id);
    }
}

// The stored container has a longer header, but the stream behind it has the same layout, so the
// offsets of the binary form serve here too.
TEST(LocateContainer, StoredContainerPlacesTheBadValue) {
    const event_grammar eg;
    event_log log;
    const buffer_result c =
        __internal_store(eg.root, eg.g.count(), eg.g.data(), &log.root, 0, 0);
    ASSERT_EQ(c.error, SUCCESS);
    std::vector<uint8_t> bytes(c.data, c.data + c.size);
    std::free(c.data);
    const uint32_t header = 32;
    // The first event's only value loses its zero byte.
    const uint32_t value_at = header + enc_first + enc_event_head + 4;
    // The value lies at 32 + 6 + 9 + 4 = 51. Only these four bytes change, so the header stays as
    // it was and the failure comes from the value alone.
    std::memcpy(&bytes.at(value_at), "wxyz", 4);
    const auto n = static_cast<uint32_t>(bytes.size());
    const brstk_location loc =
        brstk_locate(BRSTK_LOAD_CONTAINER, eg.root, eg.g.count(), eg.g.data(), n, bytes.data(), 0);
    // The dry run of loading is the ordinary counterpart of BRSTK_LOAD_CONTAINER. As no output is
    // made there is no block to release.
    const size_result plain =
        __internal_get_loaded_size(eg.root, eg.g.count(), eg.g.data(), n, bytes.data(), 0);
    EXPECT_EQ(plain.error, NO_ZERO_TERMINATOR);
    EXPECT_EQ(loc.error, NO_ZERO_TERMINATOR);
    EXPECT_STREQ(loc.path, "events->samples[0].value");
    EXPECT_EQ(loc.entry, eg.e_value);
    EXPECT_EQ(loc.input_position, value_at);
}

// ---------------------------------------------------------------------------
// A path longer than the location holds
// ---------------------------------------------------------------------------

struct deep4 {
    // The only real field, one byte at offset 0. The three structs around it add a level each and
    // no bytes, so every nested entry below has offset 0.
    uint8_t a;
};
struct deep3 {
    deep4 d;
};
struct deep2 {
    deep3 d;
};
struct deep1 {
    deep2 d;
};

// The names have 100, 100, 100 and 63 characters, and with three dots between them the full path
// has 366. That cannot fit, so the middle must be left out while both ends stay readable.
TEST(LocatePath, LongPathIsCutWithAnEllipsisAndTerminated) {
    const std::string n1(100, 'a'), n2(100, 'b'), n3(100, 'c'), n4 = std::string(60, 'd') + "end";
    grammar g;
    // deep1.d -> deep2.d -> deep3.d -> deep4.a, every name long.
    g.record({nested(0, sizeof(deep2), 2).named(n1.c_str())});
    g.record({nested(0, sizeof(deep3), 3).named(n2.c_str())});
    g.record({nested(0, sizeof(deep4), 4).named(n3.c_str())});
    g.record({field(0, 1, ZERO_TERMINATED).named(n4.c_str())});
    // One pair of braces for each struct. The field is a single byte that must be zero to end a
    // string, so the x makes the innermost entry fail.
    const deep1 in{{{{'x'}}}};
    const brstk_location loc =
        brstk_locate(BRSTK_ENCODE_LITTLE_ENDIAN, 1, g.count(), g.data(), sizeof in, &in, 0);
    ASSERT_EQ(loc.error, NO_ZERO_TERMINATOR);
    EXPECT_EQ(loc.entry, 4u);
    // Three nested records are entered and no pointer is followed, so the depth is 3 and nothing
    // resets it on the way.
    EXPECT_EQ(loc.depth, 3u);
    const std::string full = n1 + "." + n2 + "." + n3 + "." + n4;
    ASSERT_GT(full.size(), sizeof loc.path - 1);
    // The bounded search can't run past the array. If the zero byte were missing it would return
    // the full array size and the next assertion would stop the test before the path is used as a
    // C string.
    const size_t len = strnlen(loc.path, sizeof loc.path);
    ASSERT_EQ(len, sizeof loc.path - 1) << "zero-terminated and full";
    const std::string got(loc.path);
    // The full path has only single dots between its names, so three in a row can only be the mark
    // of the cut. What stands before it must be the beginning of the full path and what follows
    // must be its end.
    const size_t cut = got.find("...");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(got.substr(0, cut), full.substr(0, cut));
    const std::string tail = got.substr(cut + 3);
    EXPECT_EQ(tail, full.substr(full.size() - tail.size()));
    EXPECT_GE(tail.size(), n4.size()) << "the failing entry's name is kept whole";
}

// ---------------------------------------------------------------------------
// The fuzz corpora: brstk_locate's code is the ordinary dry run's
// ---------------------------------------------------------------------------

namespace fs = std::filesystem;

// Starts from this source file's path as the compiler was given it, so the corpora are read from
// the source tree. If that path is relative, it is resolved against the directory the test is run
// in.
fs::path corpus_root() {
    // tests/api/locate_test.cpp -> the project root, three levels up.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus";
}

// Adds the whole content of each entry in the directory, without going into subdirectories. A
// missing directory adds nothing and is no error here, which is why each corpus test asserts that
// it has seen at least one file.
void add_files(const fs::path &dir, std::vector<std::vector<uint8_t>> &files) {
    if (!fs::is_directory(dir)) return;
    for (const auto &f : fs::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        // These iterators hand over every byte. The formatted kind would skip whitespace, which is
        // data in these files.
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

std::vector<std::vector<uint8_t>> corpus(const char *family) {
    std::vector<std::vector<uint8_t>> files;
    add_files(corpus_root() / family, files);
    return files;
}

// Every corpus whose name starts with `prefix` ("json", "json_flags", ...).
std::vector<std::vector<uint8_t>> corpora(const char *prefix) {
    std::vector<std::vector<uint8_t>> files;
    // Iterating over a directory that does not exist would throw, so this returns an empty list
    // and leaves the complaint to the test's own count.
    if (!fs::is_directory(corpus_root())) return files;
    for (const auto &d : fs::directory_iterator(corpus_root())) {
        // A search that may match only at position 0 tests for the prefix, so json_flags is taken
        // for json, but a name with json further on is not.
        if (d.path().filename().string().rfind(prefix, 0) == 0) add_files(d.path(), files);
    }
    return files;
}

brstk_location locate_fuzz(brstk_operation op, const brstk_fuzz::fuzz_grammar &g, uint32_t n,
                           const void *in, uint32_t version) {
    return brstk_locate(op, g.root, g.count(), g.data(), n, in, version);
}

// Decodes, and encodes back what decodes, in both byte orders: the binary
// corpora hold streams for every fuzz grammar.
TEST(LocateCorpus, BinaryCodesAndPositionsAreTheDryRuns) {
    uint32_t files = 0, failures = 0;
    for (const char *family : {"decode", "roundtrip"}) {
        for (const std::vector<uint8_t> &file : corpus(family)) {
            if (file.empty()) continue;
            ++files;
            // The first byte of a file selects grammar, byte order and data version, and the
            // stream starts after it. An empty file has no such byte and is skipped above.
            const brstk_fuzz::binary_choice c = brstk_fuzz::pick_binary(file[0]);
            const brstk_fuzz::fuzz_grammar &g = *c.grammar;
            const uint8_t *in = file.data() + 1;
            const auto n = static_cast<uint32_t>(file.size() - 1);
            const brstk_operation dec = c.big ? BRSTK_DECODE_BIG_ENDIAN : BRSTK_DECODE_LITTLE_ENDIAN;
            const brstk_operation enc = c.big ? BRSTK_ENCODE_BIG_ENDIAN : BRSTK_ENCODE_LITTLE_ENDIAN;
            // Every prefix of the stream, so that each file fails in many places.
            for (uint32_t cut = 0; cut <= n; cut += (cut < 64 ? 1 : 17)) {
                // Up to 64 every length is tried and after that every 17th, so a long file costs
                // less. The full length can fall between two steps and is decoded on its own after
                // the loop.
                const size_result dry = brstk_fuzz::decode(c.big, g, cut, in, 0, nullptr,
                                                           c.data_version);
                const brstk_location loc = locate_fuzz(dec, g, cut, in, c.data_version);
                // A different code ends the test, since the positions of two different failures
                // can't be compared. The checks on positions let the loop go on and show further
                // differences.
                ASSERT_EQ(loc.error, dry.error) << family << " " << g.name << " cut " << cut;
                if (!is_ok(dry.error)) {
                    ++failures;
                    EXPECT_EQ(loc.output_position, dry.size) << g.name << " cut " << cut;
                    EXPECT_LE(loc.input_position, cut) << g.name;
                }
            }
            const size_result dry = brstk_fuzz::decode(c.big, g, n, in, 0, nullptr, c.data_version);
            // Only a stream that decodes as a whole can be encoded back, and the limit keeps a
            // small file that expands greatly from asking for a huge block.
            if (dry.error != SUCCESS || dry.size > brstk_fuzz::kMaxDecoded) continue;
            brstk_fuzz::native_block block(dry.size, 0xA5);
            if (brstk_fuzz::decode(c.big, g, n, in, block.size, block.data, c.data_version).error !=
                SUCCESS)
                continue;
            // The decoded root, whole and cut short.
            for (uint32_t size : {g.native_size, g.native_size / 2, 1u}) {
                // Half the size and a single byte stand for a root that ends before its fields do,
                // so the encoder fails on inputs the corpus itself does not hold. Any such failure
                // must name an entry.
                const size_result plain = brstk_fuzz::encode(c.big, g, size, block.data, 0,
                                                             nullptr, c.data_version);
                const brstk_location loc = locate_fuzz(enc, g, size, block.data, c.data_version);
                ASSERT_EQ(loc.error, plain.error) << family << " " << g.name << " size " << size;
                if (!is_ok(plain.error)) {
                    ++failures;
                    EXPECT_EQ(loc.output_position, plain.size) << g.name;
                    EXPECT_NE(loc.entry, 0u) << g.name;
                }
            }
        }
    }
    // Without this the test would pass with no corpus present, as the loops would simply never
    // run. The next check makes sure that the files led to more failures than there are files, so
    // that positions were really compared.
    ASSERT_GT(files, 0u) << "no corpus under " << corpus_root();
    EXPECT_GT(failures, files) << "the corpus should fail in many places";
}

TEST(LocateCorpus, JsonCodesAreTheDryRuns) {
    uint32_t files = 0, failures = 0, placed = 0, with_entry = 0;
    for (const std::vector<uint8_t> &file : corpora("json")) {
        if (file.empty()) continue;
        ++files;
        // The low three bits pick one of eight grammars and the next three the version, so 0x1D
        // gives grammar 5 and version 3. The top two bits are not used.
        const brstk_fuzz::fuzz_grammar &g = brstk_fuzz::grammars()[file[0] & 7u];
        const uint32_t version = (file[0] >> 3) & 7u;
        const uint8_t *in = file.data() + 1;
        const auto n = static_cast<uint32_t>(file.size() - 1);
        for (uint32_t cut = 0; cut <= n; cut += (cut < 64 ? 1 : 11)) {
            const size_result dry =
                brstk_decode_json(g.root, g.count(), g.data(), cut, in, 0, nullptr, version);
            const brstk_location loc = locate_fuzz(BRSTK_DECODE_JSON, g, cut, in, version);
            ASSERT_EQ(loc.error, dry.error) << g.name << " cut " << cut;
            if (is_ok(dry.error)) continue;
            ++failures;
            // Every failure of the reader is placed in the text.
            EXPECT_LE(loc.input_position, cut) << g.name << " cut " << cut;
            EXPECT_GE(loc.line, 1u) << g.name << " cut " << cut;
            EXPECT_GE(loc.column, 1u) << g.name << " cut " << cut;
            EXPECT_EQ(loc.output_position, dry.size) << g.name << " cut " << cut;
        }
        // The whole text read with every grammar: the ones it was not
        // written for fail past the syntax, in every part of the reader.
        for (const brstk_fuzz::fuzz_grammar &other : brstk_fuzz::grammars()) {
            const size_result dry = brstk_decode_json(other.root, other.count(), other.data(), n,
                                                      in, 0, nullptr, version);
            const brstk_location loc = locate_fuzz(BRSTK_DECODE_JSON, other, n, in, version);
            ASSERT_EQ(loc.error, dry.error) << other.name << " reading " << g.name;
            // Syntax errors are left out because the prefixes above already cover them. What
            // remains are texts that are well formed but do not suit the grammar, and these are
            // counted in placed.
            if (is_ok(dry.error) || dry.error == JSON_SYNTAX_ERROR) continue;
            ++placed;
            EXPECT_LE(loc.input_position, n) << other.name << " reading " << g.name;
            EXPECT_GE(loc.line, 1u) << other.name << " reading " << g.name;
            EXPECT_EQ(loc.output_position, dry.size) << other.name << " reading " << g.name;
            // Only a root failing before its first entry has no entry, and
            // then no path.
            if (loc.entry != 0) {
                ++with_entry;
            } else {
                EXPECT_STREQ(loc.path, "") << other.name << " reading " << g.name;
                EXPECT_EQ(loc.depth, 0u) << other.name << " reading " << g.name;
            }
        }
        // What reads is written back, whole and from a root cut short.
        const size_result dry = brstk_decode_json(g.root, g.count(), g.data(), n, in, 0, nullptr, version);
        if (dry.error != SUCCESS || dry.size > brstk_fuzz::kMaxDecoded) continue;
        brstk_fuzz::native_block block(dry.size, 0xA5);
        if (brstk_decode_json(g.root, g.count(), g.data(), n, in, block.size, block.data, version)
                .error != SUCCESS)
            continue;
        for (uint32_t size : {g.native_size, g.native_size / 2, 1u}) {
            const size_result plain = brstk_encode_json(g.root, g.count(), g.data(), size,
                                                        block.data, 0, nullptr, version, 0);
            const brstk_location loc = locate_fuzz(BRSTK_ENCODE_JSON, g, size, block.data, version);
            ASSERT_EQ(loc.error, plain.error) << g.name << " size " << size;
            if (!is_ok(plain.error)) {
                ++failures;
                EXPECT_EQ(loc.output_position, plain.size) << g.name;
                EXPECT_NE(loc.entry, 0u) << g.name;
            }
        }
    }
    ASSERT_GT(files, 0u) << "no corpus under " << corpus_root();
    EXPECT_GT(failures, files) << "the corpus should fail in many places";
    EXPECT_GT(placed, files) << "texts read with other grammars should fail past the syntax";
    // The branch for entry 0 accepts an empty path, so this makes sure that not every failure went
    // that way.
    EXPECT_GT(with_entry, 0u) << "and some at an entry";
}

TEST(LocateCorpus, ContainerCodesAreTheDryRuns) {
    // The low two bits of the first byte index this list and the next three give the version: 0x0E
    // selects callers[2], which is grammar 4, with version 3.
    static constexpr uint32_t callers[4] = {5, 0, 4, 6};  // as the container fuzzer picks
    uint32_t files = 0;
    for (const std::vector<uint8_t> &file : corpus("container")) {
        if (file.empty()) continue;
        ++files;
        const brstk_fuzz::fuzz_grammar &g = brstk_fuzz::grammars()[callers[file[0] & 3u]];
        const uint32_t version = (file[0] >> 2) & 7u;
        const uint8_t *in = file.data() + 1;
        const auto n = static_cast<uint32_t>(file.size() - 1);
        for (uint32_t cut = 0; cut <= n; cut += (cut < 64 ? 1 : 13)) {
            // Every prefix is read both as an encoded and as a stored container, whichever it was
            // written as. Only the codes are compared here; the positions in containers are
            // covered by the two tests above that build their own.
            const size_result decoded =
                __internal_get_decoded_size(g.root, g.count(), g.data(), cut, in, version);
            EXPECT_EQ(locate_fuzz(BRSTK_DECODE_CONTAINER, g, cut, in, version).error,
                      decoded.error)
                << g.name << " cut " << cut;
            const size_result loaded =
                __internal_get_loaded_size(g.root, g.count(), g.data(), cut, in, version);
            EXPECT_EQ(locate_fuzz(BRSTK_LOAD_CONTAINER, g, cut, in, version).error, loaded.error)
                << g.name << " cut " << cut;
        }
    }
    ASSERT_GT(files, 0u) << "no corpus under " << corpus_root();
}

}  // namespace
