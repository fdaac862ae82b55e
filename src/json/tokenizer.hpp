// SPDX-License-Identifier: MIT
// The JSON tokenizer: turns the whole text of a document into one flat table
// of tokens linked into a tree, before the reader writes anything.  Tokens
// hold positions into the text and copy nothing, so the text must stay
// unchanged until the decode is over.
//
// It accepts a strict subset of JSON: integers only (an optional minus, then
// 0 or a digit 1-9 and more digits), or, when asked, numbers with a fraction
// and an exponent too (a token type of their own), member names of ASCII letters, digits
// and underscores, and an object at the top level.  Escape sequences in
// strings are checked here and decoded only when a string is placed.  The
// text ends at its length or at its first NUL byte.
//
// Relies on the reader's heap (heap.hpp: reader_heap) for the table and on
// the limits in limits.hpp.  Positions, counts and indices are
// 32-bit: a text shorter than 4 GiB has fewer tokens than that, since every
// token starts with a byte of its own, so json_none never names a token.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "heap.hpp"

namespace brstk::reader {

// "No token": an absent child, sibling or member.
inline constexpr uint32_t json_none = 0xFFFFFFFFu;

enum json_token_type : uint32_t {
    json_object = 0,
    json_array = 1,
    json_string = 2,
    json_number = 3,
    json_real = 4,  // a number with a fraction or an exponent
    json_boolean = 5,  // true and false alike
    json_null = 6,
};

struct json_cursor {
    const uint8_t *text;
    uint32_t position;  // next byte to read
    uint32_t length;    // bytes given by the caller
};

// One token.  Containers span their brackets; a string spans the bytes
// between its quotes (end is the closing quote); numbers and literals span
// their characters.  An object's children are its member names, chained by
// next_sibling; each name's first_child is its value.  An array's children
// are its elements.  count is an array's element count, 0 otherwise.
struct json_token {
    uint32_t type;
    uint32_t count;
    uint32_t start;
    uint32_t end;
    uint32_t first_child;
    uint32_t next_sibling;
};

// The tokens of one text.  An owner may lend the table a first block of
// its own (first_tokens, first_capacity tokens: on its stack), which the
// table fills before it takes any memory from the heap; release_tokens
// never frees that block.
struct json_token_table {
    uint32_t token_count;
    uint32_t token_capacity;
    json_token *tokens;
    json_token *first_tokens = nullptr;
    uint32_t first_capacity = 0;
};

[[nodiscard]] constexpr bool json_is_hex_digit(uint8_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

[[nodiscard]] inline bool json_at_end(const json_cursor &c) noexcept {
    return c.position >= c.length || c.text[c.position] == 0;
}

// Space, tab, line feed and carriage return; nothing else.
inline void json_skip_whitespace(json_cursor &c) noexcept {
    while (!json_at_end(c)) {
        const uint8_t b = c.text[c.position];
        if (b != ' ' && b != '\t' && b != '\n' && b != '\r') return;
        ++c.position;
    }
}

// Tokenizes the document at the cursor: whitespace, then the root object,
// which becomes token 0.  Nothing after the root's closing brace is read.
// SUCCESS, JSON_SYNTAX_ERROR or MEMORY_ERROR; on failure the tokens made so
// far stay in the table for release_tokens.
// Whether numbers may have a fraction and an exponent (json_real tokens).
enum class json_numbers { integers, with_fractions };

[[nodiscard]] error_code tokenize(json_token_table &table, json_cursor &cursor,
                                  json_numbers numbers = json_numbers::integers) noexcept;

void release_tokens(json_token_table &table) noexcept;

// The token at `index`, or null when the index is not in the table.
[[nodiscard]] inline const json_token *token_at(const json_token_table &table,
                                                uint32_t index) noexcept {
    return index < table.token_count ? table.tokens + index : nullptr;
}

}  // namespace brstk::reader
