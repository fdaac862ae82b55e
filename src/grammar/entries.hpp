// SPDX-License-Identifier: MIT
// Reading a caller's grammar: index checks, the flag tests every walker
// makes, and the two sizes of a form that do not come from the grammar.
// Grammars are only ever read.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// The entry at a 1-based index, or null when the index is 0 or past the end.
[[nodiscard]] inline const grammar_entry *entry_at(const grammar_entry *grammar, uint32_t count,
                                                   uint32_t index) noexcept {
    if (index == 0 || index > count) return nullptr;
    return grammar + (index - 1);
}

[[nodiscard]] constexpr bool has(const grammar_entry &e, uint32_t flag) noexcept {
    return (e.flags & flag) != 0;
}

// A field is present at a data version unless it appeared later.
[[nodiscard]] constexpr bool absent_at(const grammar_entry &e, uint32_t data_version) noexcept {
    return e.version != 0 && e.version > data_version;
}

[[nodiscard]] constexpr bool is_bitfield(const grammar_entry &e) noexcept {
    return e.bit_width != 0;
}

// Width of a stream reference: what a POINTER or STRING entry takes in the
// stream form.
inline constexpr uint32_t reference_size = 4;

// Decoded record targets are placed so that the address their pointer holds
// is a multiple of this.
inline constexpr uint32_t target_alignment = 8;

// Sizes that the byte-order codecs convert; every other size crosses as raw bytes.
[[nodiscard]] constexpr bool is_codec_size(uint64_t n) noexcept {
    return n == 1 || n == 2 || n == 4 || n == 8;
}

}  // namespace brstk
