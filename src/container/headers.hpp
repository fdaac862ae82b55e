// SPDX-License-Identifier: MIT
// The native forms of the two container headers and the built-in grammars
// that convert them.  Headers always cross through the little-endian
// engine at data version 0, whatever byte order the caller uses elsewhere,
// so the first four bytes of every container spell its magic number.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/grammar_ref.hpp"

namespace brstk {

inline constexpr uint32_t encoded_magic = 0x436b7762;  // "bwkC" read little-endian
inline constexpr uint32_t stored_magic = 0x536b7762;   // "bwkS" read little-endian

inline constexpr uint32_t encoded_header_size = 16;
inline constexpr uint32_t stored_header_size = 32;

// Header of the encoded container: "bwkC", the data version, two zeros.
struct encoded_header {
    uint32_t magic_number;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
};

// Header of the stored container.
struct stored_header {
    uint32_t magic_number;
    uint32_t data_version;     // version the data was encoded at
    uint32_t data_size;        // bytes of data after the header
    uint32_t grammar_version;  // newest version the stored grammar describes
    uint32_t grammar_index;    // root of the stored grammar
    uint32_t grammar_count;    // serialized entries after the data
    uint32_t reserved0;
    uint32_t reserved1;
};

static_assert(sizeof(encoded_header) == encoded_header_size);
static_assert(sizeof(stored_header) == stored_header_size);

// Bytes of each grammar entry a stored container holds after its data.
inline constexpr uint32_t serialized_entry_size = 48;

// Where a stored container's data ends and where the whole container ends
// (its header, data_size bytes of data, then grammar_count entries).  In 64
// bits, where neither the sum of u32 terms nor the product of a u32 and 48
// can wrap.
constexpr uint64_t stored_data_end(uint32_t data_size) noexcept {
    return uint64_t{stored_header_size} + data_size;
}
constexpr uint64_t stored_extent(uint32_t data_size, uint32_t grammar_count) noexcept {
    return stored_data_end(data_size) + uint64_t{serialized_entry_size} * grammar_count;
}

// "__internal_convert_header": four u32 fields.
extern const grammar_ref convert_header_grammar;
// "__internal_store_header": eight u32 fields.
extern const grammar_ref store_header_grammar;

// Encodes a header into exactly its size at `out`: SUCCESS, or
// UNKNOWN_ERROR when the engine reports anything but SUCCESS with that size.
[[nodiscard]] error_code write_encoded_header(const encoded_header &h, uint8_t *out) noexcept;
[[nodiscard]] error_code write_stored_header(const stored_header &h, uint8_t *out) noexcept;

// Reads and checks a header: SUCCESS when the input holds the whole header,
// it decodes to exactly its size, the magic number is right and both
// reserved words are zero, and (stored) the extent the header declares lies
// within input_size; INVALID_HEADER otherwise.  These are all the checks a
// header gets before anything after it is read: every loader and the
// container info call make them here.  Nothing past the header's size is
// read.
[[nodiscard]] error_code read_encoded_header(uint32_t input_size, const void *input,
                                             encoded_header &h) noexcept;
[[nodiscard]] error_code read_stored_header(uint32_t input_size, const void *input,
                                            stored_header &h) noexcept;

}  // namespace brstk
