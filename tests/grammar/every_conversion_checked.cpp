// SPDX-License-Identifier: MIT
// Every conversion the test program makes through the library's exported
// calls is also a test of the grammar checker: the program is linked with
// these calls wrapped (tests/CMakeLists.txt, -Wl,--wrap), and whenever one
// succeeds its grammar must pass brstk_check_grammar, or the running test
// fails.  So "a grammar that converts correctly is never reported" is
// checked against every grammar of the suite, not a chosen few.
//
// A few tests convert grammars that are wrong on purpose, with data that
// steers around the mistake; they are listed below, each with the mistake
// it keeps and why it still converts.  The wrappers run the real call
// first and only read its grammar afterwards, so no test sees a difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "brastelwick.h"

namespace {

struct on_purpose {
    const char *test;  // the full test name, or its start
    uint32_t problem;  // BRSTK_GRAMMAR_OK: whatever it is
};

const on_purpose kOnPurpose[] = {
    // The checker's own table of mistakes converts each one beside it.
    {"Checker/GrammarMistakes.", BRSTK_GRAMMAR_OK},
    // So does the table of mistakes beside their fixes.
    {"Grammar/MistakesTable.", BRSTK_GRAMMAR_OK},
    // A misplaced value flag fails the JSON calls only: the binary forms
    // ignore the flags, and the test converts each case with them.
    {"Checker/ValueFlags.", BRSTK_GRAMMAR_VALUE_FLAG_MISPLACED},
    // The fanned-out element record nests two records at one offset; the
    // array that holds it is always empty.
    {"Interior/SlowInputs.EndsWithTheRightResult/PointerOntoAFannedOutRun",
     BRSTK_GRAMMAR_FIELD_OVERLAP},
    // Arrays of elements that take no byte are refused once they have an
    // element; the test also converts them with a count of 0.
    {"ByteOrder/Arrays.ElementsThatTakeNoByteAreRefused/", BRSTK_GRAMMAR_UNSUPPORTED_RUN},
};

bool kept_on_purpose(const std::string &test, uint32_t problem) {
    for (const on_purpose &p : kOnPurpose)
        if ((p.problem == BRSTK_GRAMMAR_OK || problem == p.problem) && test.rfind(p.test, 0) == 0)
            return true;
    return false;
}

void check(const char *call, uint32_t grammar_index, uint32_t grammar_count,
           const grammar_entry *grammar, uint32_t data_version) {
    const brstk_grammar_report r = brstk_check_grammar(grammar_index, grammar_count, grammar, 0);
    if (r.problem == BRSTK_GRAMMAR_OK) return;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test =
        t == nullptr ? std::string() : std::string(t->test_suite_name()) + "." + t->name();
    if (kept_on_purpose(test, r.problem)) return;
    ADD_FAILURE() << call << " converted at data version " << data_version
                  << ", but brstk_check_grammar reports problem " << r.problem << " ("
                  << brstk_get_error(r.error) << "): " << r.message;
}

}  // namespace

extern "C" {

#define BRSTK_CHECKED_CONVERSION(name)                                                             \
    size_result __real_##name(uint32_t, uint32_t, const grammar_entry *, uint32_t, const void *,   \
                              uint32_t, void *, uint32_t);                                         \
    size_result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                      \
                              const grammar_entry *grammar, uint32_t input_size,                   \
                              const void *input, uint32_t output_capacity, void *output,           \
                              uint32_t data_version);                                              \
    size_result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                      \
                              const grammar_entry *grammar, uint32_t input_size,                   \
                              const void *input, uint32_t output_capacity, void *output,           \
                              uint32_t data_version) {                                             \
        const size_result r = __real_##name(grammar_index, grammar_count, grammar, input_size,     \
                                            input, output_capacity, output, data_version);         \
        if (r.error == SUCCESS) check(#name, grammar_index, grammar_count, grammar, data_version); \
        return r;                                                                                  \
    }

BRSTK_CHECKED_CONVERSION(brstk_encode_big_endian)
BRSTK_CHECKED_CONVERSION(brstk_decode_big_endian)
BRSTK_CHECKED_CONVERSION(brstk_encode_little_endian)
BRSTK_CHECKED_CONVERSION(brstk_decode_little_endian)
BRSTK_CHECKED_CONVERSION(brstk_decode_json)

size_result __real_brstk_encode_json(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                     const void *, uint32_t, void *, uint32_t, uint32_t);
size_result __wrap_brstk_encode_json(uint32_t grammar_index, uint32_t grammar_count,
                                     const grammar_entry *grammar, uint32_t input_size,
                                     const void *input, uint32_t output_capacity, void *output,
                                     uint32_t data_version, uint32_t pretty);
size_result __wrap_brstk_encode_json(uint32_t grammar_index, uint32_t grammar_count,
                                     const grammar_entry *grammar, uint32_t input_size,
                                     const void *input, uint32_t output_capacity, void *output,
                                     uint32_t data_version, uint32_t pretty) {
    const size_result r =
        __real_brstk_encode_json(grammar_index, grammar_count, grammar, input_size, input,
                                 output_capacity, output, data_version, pretty);
    if (r.error == SUCCESS)
        check("brstk_encode_json", grammar_index, grammar_count, grammar, data_version);
    return r;
}

// The container calls that measure: every container conversion a test makes
// starts with one of them or with an allocating call that runs one inside
// the library (where no wrapper sees it), so the allocating calls are
// wrapped too.
#define BRSTK_CHECKED_ENCODER(result, name)                                                        \
    result __real_##name(uint32_t, uint32_t, const grammar_entry *, const void *, uint32_t);       \
    result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                           \
                         const grammar_entry *grammar, const void *input, uint32_t data_version);  \
    result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                           \
                         const grammar_entry *grammar, const void *input, uint32_t data_version) { \
        const result r =                                                                           \
            __real_##name(grammar_index, grammar_count, grammar, input, data_version);             \
        if (r.error == SUCCESS) check(#name, grammar_index, grammar_count, grammar, data_version); \
        return r;                                                                                  \
    }
#define BRSTK_CHECKED_DECODER(result, name)                                                        \
    result __real_##name(uint32_t, uint32_t, const grammar_entry *, uint32_t, const void *,        \
                         uint32_t);                                                                \
    result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                           \
                         const grammar_entry *grammar, uint32_t input_size, const void *input,     \
                         uint32_t data_version);                                                   \
    result __wrap_##name(uint32_t grammar_index, uint32_t grammar_count,                           \
                         const grammar_entry *grammar, uint32_t input_size, const void *input,     \
                         uint32_t data_version) {                                                  \
        const result r =                                                                           \
            __real_##name(grammar_index, grammar_count, grammar, input_size, input, data_version); \
        if (r.error == SUCCESS) check(#name, grammar_index, grammar_count, grammar, data_version); \
        return r;                                                                                  \
    }

BRSTK_CHECKED_ENCODER(size_result, __internal_get_encoded_size)
BRSTK_CHECKED_ENCODER(size_result, __internal_get_stored_size)
BRSTK_CHECKED_ENCODER(buffer_result, __internal_encode)
BRSTK_CHECKED_DECODER(size_result, __internal_get_decoded_size)
BRSTK_CHECKED_DECODER(size_result, __internal_get_loaded_size)
BRSTK_CHECKED_DECODER(buffer_result, __internal_decode)
BRSTK_CHECKED_DECODER(buffer_result, __internal_load)

buffer_result __real___internal_store(uint32_t, uint32_t, const grammar_entry *, const void *,
                                      uint32_t, uint32_t);
buffer_result __wrap___internal_store(uint32_t grammar_index, uint32_t grammar_count,
                                      const grammar_entry *grammar, const void *input,
                                      uint32_t data_version, uint32_t grammar_version);
buffer_result __wrap___internal_store(uint32_t grammar_index, uint32_t grammar_count,
                                      const grammar_entry *grammar, const void *input,
                                      uint32_t data_version, uint32_t grammar_version) {
    const buffer_result r = __real___internal_store(grammar_index, grammar_count, grammar, input,
                                                    data_version, grammar_version);
    if (r.error == SUCCESS)
        check("__internal_store", grammar_index, grammar_count, grammar, data_version);
    return r;
}

error_code __real___internal_checking(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                      const void *, uint32_t);
error_code __wrap___internal_checking(uint32_t grammar_index, uint32_t grammar_count,
                                      const grammar_entry *grammar, uint32_t input_size,
                                      const void *input, uint32_t data_version);
error_code __wrap___internal_checking(uint32_t grammar_index, uint32_t grammar_count,
                                      const grammar_entry *grammar, uint32_t input_size,
                                      const void *input, uint32_t data_version) {
    const error_code r = __real___internal_checking(grammar_index, grammar_count, grammar,
                                                    input_size, input, data_version);
    if (r == SUCCESS)
        check("__internal_checking", grammar_index, grammar_count, grammar, data_version);
    return r;
}

}  // extern "C"
