// SPDX-License-Identifier: MIT
// Bitfields and their storage unit.  A bitfield entry names bits
// bit_offset .. bit_offset + bit_width - 1 of the 32-bit unit at its
// position; consecutive bitfield entries with the same `offset` share one
// unit, which the walk moves past once, after the last of them.  Bits at 32 and above do not
// exist: they read as 0 and writing them changes nothing.
//
// Relies on the grammar's entry tests (grammar/entries.hpp); byte order and
// byte access stay with the walks.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/entries.hpp"

namespace brstk {

// Bytes of a bitfield's storage unit.
inline constexpr uint32_t bitfield_unit_size = 4;

// The low `width` bits of a unit set; 32 and more set them all.
[[nodiscard]] constexpr uint32_t bit_mask(uint32_t width) noexcept {
    return width >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << width) - 1;
}

// The field's bits of `unit`, moved down to bit 0.
[[nodiscard]] constexpr uint32_t extract_bits(uint32_t unit, uint32_t offset,
                                              uint32_t width) noexcept {
    return offset >= 32 ? 0 : (unit >> offset) & bit_mask(width);
}

// `unit` with the field's bits taken from the low bits of `value`; the other
// bits keep what they held.
[[nodiscard]] constexpr uint32_t replace_bits(uint32_t unit, uint32_t offset, uint32_t width,
                                              uint64_t value) noexcept {
    if (offset >= 32) return unit;
    const uint32_t mask = bit_mask(width) << offset;
    const uint32_t bits = (static_cast<uint32_t>(value) << offset) & mask;
    return (unit & ~mask) | bits;
}

// Whether the bitfield at `index` is the last to share its unit: it ends its
// record, or the entry after it is no bitfield or one of another unit (its
// `offset` differs).  Merging bitfields of two offsets into one unit would
// lose the first one's bits.
[[nodiscard]] inline bool closes_unit(const grammar_entry *grammar, uint32_t count,
                                      const grammar_entry &e, uint32_t index) noexcept {
    const grammar_entry *next = entry_at(grammar, count, index + 1);
    return has(e, LAST) || next == nullptr || !is_bitfield(*next) || next->offset != e.offset;
}

// Bitfields share a storage unit, so one cannot be left out alone: a
// bitfield entry carrying a version or TRANSIENT is refused (UNSUPPORTED) by
// every walk, whatever the data version.
[[nodiscard]] constexpr bool bitfield_left_out_alone(const grammar_entry &e) noexcept {
    return is_bitfield(e) && (e.version != 0 || has(e, TRANSIENT));
}

}  // namespace brstk
