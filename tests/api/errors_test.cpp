// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "brastelwick.h"

namespace {

// The number is written out beside the enumerator, so renumbering the enumeration fails the test
// instead of moving both sides together.
struct named_code {
    uint32_t value;
    error_code code;
    const char *name;
};

// The values are part of the interface: a code keeps its number for good.
const named_code all_codes[] = {
    {0, SUCCESS, "SUCCESS"},
    {1, UNKNOWN_ERROR, "UNKNOWN_ERROR"},
    {2, UNSUPPORTED, "UNSUPPORTED"},
    {3, REDEFINE, "REDEFINE"},
    {4, MEMORY_ERROR, "MEMORY_ERROR"},
    {5, INVALID_ENUM, "INVALID_ENUM"},
    {6, INVALID_POINTER, "INVALID_POINTER"},
    {7, INVALID_TYPE, "INVALID_TYPE"},
    {8, PADDING_MISMATCH, "PADDING_MISMATCH"},
    {9, INPUT_BUFFER_OVERFLOW, "INPUT_BUFFER_OVERFLOW"},
    {10, OUTPUT_BUFFER_OVERFLOW, "OUTPUT_BUFFER_OVERFLOW"},
    {11, SUB_LENGTH_OVERFLOW, "SUB_LENGTH_OVERFLOW"},
    {12, TOTAL_LENGTH_OVERFLOW, "TOTAL_LENGTH_OVERFLOW"},
    {13, EMPTY_OUTPUT, "EMPTY_OUTPUT"},
    {14, INVALID_HEADER, "INVALID_HEADER"},
    {15, HIGHER_VERSION, "HIGHER_VERSION"},
    {16, NULL_SIZE, "NULL_SIZE"},
    {17, NULL_POINTER, "NULL_POINTER"},
    {18, NO_ZERO_TERMINATOR, "NO_ZERO_TERMINATOR"},
    {19, VALIDATOR_FAILED, "VALIDATOR_FAILED"},
    {20, JSON_SYNTAX_ERROR, "JSON_SYNTAX_ERROR"},
    {21, JSON_MISSING_FIELD, "JSON_MISSING_FIELD"},
    {22, JSON_VALUE_OVERFLOW, "JSON_VALUE_OVERFLOW"},
    {23, JSON_SIZE_MISMATCH, "JSON_SIZE_MISMATCH"},
};

TEST(ErrorNames, EveryCodeHasItsStableValueAndName) {
    for (const named_code &c : all_codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.value);
        const char *text = brstk_get_error(c.value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.name);
    }
}

TEST(ErrorNames, ValuesOutsideTheEnumerationAreUnknown) {
    // 24 is the first number after JSON_SIZE_MISMATCH. 256 would pass for SUCCESS if cut to eight
    // bits, and the values from 0x80000000 up would turn negative as signed 32-bit numbers.
    const uint32_t outside[] = {24, 25, 255, 256, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t v : outside) {
        SCOPED_TRACE(v);
        const char *text = brstk_get_error(v);
        ASSERT_NE(text, nullptr);
        // This text differs from "UNKNOWN_ERROR", which is the name of the real code 1.
        EXPECT_STREQ(text, "<unknown-error>");
    }
}

}  // namespace
