// SPDX-License-Identifier: MIT
// Names of the result codes.
#include "brastelwick.h"

// Turns a result code into its name by using the code as an index into a fixed table, and returns
// a string literal that the caller must not free.
extern "C" const char *brstk_get_error(uint32_t code) {
    // Position is the only link to a code, so names must stay in the order of the codes' values.
    static const char *const names[] = {
        "SUCCESS",
        "UNKNOWN_ERROR",
        "UNSUPPORTED",
        "REDEFINE",
        "MEMORY_ERROR",
        "INVALID_ENUM",
        "INVALID_POINTER",
        "INVALID_TYPE",
        "PADDING_MISMATCH",
        "INPUT_BUFFER_OVERFLOW",
        "OUTPUT_BUFFER_OVERFLOW",
        "SUB_LENGTH_OVERFLOW",
        "TOTAL_LENGTH_OVERFLOW",
        "EMPTY_OUTPUT",
        "INVALID_HEADER",
        "HIGHER_VERSION",
        "NULL_SIZE",
        "NULL_POINTER",
        "NO_ZERO_TERMINATOR",
        "VALIDATOR_FAILED",
        "JSON_SYNTAX_ERROR",
        "JSON_MISSING_FIELD",
        "JSON_VALUE_OVERFLOW",
        "JSON_SIZE_MISMATCH",
    };
    // Stops the build when the table's length and the last code disagree, but cannot notice two
    // names swapped.
    static_assert(sizeof names / sizeof names[0] == JSON_SIZE_MISMATCH + 1);
    // The code is unsigned, so one comparison bounds it: 23 gives the last name, 24 the fallback,
    // never null.
    return code < sizeof names / sizeof names[0] ? names[code] : "<unknown-error>";
}
