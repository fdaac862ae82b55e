// SPDX-License-Identifier: MIT
// Compile-time checks of the public record layouts the library relies on:
// a program carrier's 44 bytes lie exactly between `flags` and `name`.
#include <cstddef>

#include "brastelwick.h"

static_assert(offsetof(grammar_entry, version) == 4);
static_assert(offsetof(grammar_entry, bit_offset) == 20);
static_assert(offsetof(grammar_entry, target_offset) == 24);
static_assert(offsetof(grammar_entry, default_value) == 40);
static_assert(offsetof(grammar_entry, name) == 4 + BRSTK_PROGRAM_BYTES_PER_ENTRY);
static_assert(sizeof(error_code) == 4);
