// SPDX-License-Identifier: MIT
// The engine as the rest of the library calls it.  Internal code calls
// these, never the exported symbols, so a program that defines functions of
// the same names cannot redirect the library's own calls.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "convert/modes.hpp"

namespace brstk {

enum class byte_order { big, little };

// One binary conversion, as the four entry points run it; `mode` is
// mode_encode or mode_decode (convert/modes.hpp).
[[nodiscard]] size_result binary_entry(byte_order order, uint32_t mode, uint32_t grammar_index,
                                       uint32_t grammar_count, const grammar_entry *grammar,
                                       uint32_t input_size, const void *input,
                                       uint32_t output_capacity, void *output,
                                       uint32_t data_version) noexcept;

// Little-endian encoding of a record graph that lies wholly inside one
// block, the root at its start: a pointer or string outside the block fails
// with INVALID_POINTER, and no read leaves the block whatever the grammar
// says.  Used to re-encode a block the library decoded itself.
[[nodiscard]] size_result encode_within_block(uint32_t grammar_index, uint32_t grammar_count,
                                              const grammar_entry *grammar, const void *block,
                                              uint32_t block_size, uint32_t output_capacity,
                                              void *output, uint32_t data_version) noexcept;

// convert() over whatever codec table the context holds.
[[nodiscard]] walk_result engine_convert(conversion_context &ctx, uint32_t entry_index,
                                         uint32_t mode, walk_state state, uint32_t data_version,
                                         uint32_t depth) noexcept;

}  // namespace brstk
