// SPDX-License-Identifier: MIT
// The container functions as the library calls them internally.  The
// exported functions are thin wrappers over these, and the container code
// only ever calls these, so a program defining a function of an exported
// name cannot redirect a call the library makes to itself (in particular
// the load family, which calls itself during a migration).
//
// Relies on the little-endian engine (convert/engine.hpp), the header
// grammars (container/headers.hpp) and heap.hpp for every block.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "container/headers.hpp"
#include "grammar/grammar_ref.hpp"
#include "heap.hpp"

namespace brstk {

// The native record a store encodes.  A caller's record is read without a
// bound; a block the library decoded itself (a migration) is re-encoded
// with every read, pointer and string kept inside the block.
struct native_input {
    const void *record;
    uint32_t block_size;  // bytes of the block; used when `bounded`
    bool bounded;
};

// ---- encoded container (encoded.cpp) ------------------------------------
[[nodiscard]] size_result get_encoded_size(grammar_ref g, const void *input,
                                           uint32_t data_version) noexcept;
[[nodiscard]] buffer_result encode_with_buffer(grammar_ref g, const void *input,
                                               uint32_t data_version, uint32_t output_capacity,
                                               void *output) noexcept;
[[nodiscard]] buffer_result encode(grammar_ref g, const void *input,
                                   uint32_t data_version) noexcept;
[[nodiscard]] size_result get_decoded_size(grammar_ref g, uint32_t input_size, const void *input,
                                           uint32_t data_version) noexcept;
[[nodiscard]] buffer_result decode_with_buffer(grammar_ref g, uint32_t input_size,
                                               const void *input, uint32_t data_version,
                                               uint32_t output_capacity, void *output) noexcept;
[[nodiscard]] buffer_result decode(grammar_ref g, uint32_t input_size, const void *input,
                                   uint32_t data_version) noexcept;

// ---- grammar serialization (grammar_format.cpp) -------------------------
// Writes entries 1 to `count` in their 48-byte form at `out`.
void write_grammar(const grammar_entry *entries, uint32_t count, uint8_t *out) noexcept;
// Rebuilds `count` entries; {0, 0, null} when the block cannot be had.
[[nodiscard]] grammar_descriptor load_grammar(const uint8_t *bytes, uint32_t count) noexcept;

// ---- stored container (stored.cpp) --------------------------------------
[[nodiscard]] size_result get_stored_size(grammar_ref g, native_input input,
                                          uint32_t data_version) noexcept;
[[nodiscard]] buffer_result store_with_buffer(grammar_ref g, native_input input,
                                              uint32_t data_version, uint32_t grammar_version,
                                              uint32_t output_capacity, void *output) noexcept;
[[nodiscard]] buffer_result store(grammar_ref g, native_input input, uint32_t data_version,
                                  uint32_t grammar_version) noexcept;

// ---- loading (load.cpp) --------------------------------------------------
[[nodiscard]] size_result get_loaded_size(grammar_ref g, uint32_t input_size, const void *input,
                                          uint32_t data_version) noexcept;
[[nodiscard]] buffer_result load_with_buffer(grammar_ref g, uint32_t input_size, const void *input,
                                             uint32_t data_version, uint32_t output_capacity,
                                             void *output) noexcept;
[[nodiscard]] buffer_result load(grammar_ref g, uint32_t input_size, const void *input,
                                 uint32_t data_version) noexcept;

// ---- reading a header alone (info.cpp) ------------------------------------
[[nodiscard]] brstk_container_info container_info_of(uint32_t input_size,
                                                     const void *input) noexcept;

// `out` failing with `e`; the data_version it holds is kept.
[[nodiscard]] constexpr buffer_result failed(buffer_result out, error_code e) noexcept {
    out.error = e;
    return out;
}

// `out` after a conversion `r` into the caller's block `output`: its code,
// and on success the size it wrote and the block.
[[nodiscard]] inline buffer_result filled_into(buffer_result out, size_result r,
                                               void *output) noexcept {
    out.error = r.error;
    if (r.error == SUCCESS) {
        out.size = r.size;
        out.data = static_cast<uint8_t *>(output);
    }
    return out;
}

// The steps every allocating function shares: measure, allocate exactly the
// measured size, zeroed, fill, and hand the block over only when the fill
// wrote exactly what was measured.  The block is zeroed because no fill
// writes every byte: padding, the gaps between fields and the bits of a
// bitfield unit that no entry covers keep what the block held, and a block
// handed to a caller (or encoded into a file) must not carry old heap
// bytes.  `fill_errors_pass` says whether a failing fill reports its own
// code (decode and load) or counts as a size mismatch (encode and store,
// whose fill cannot fail where the measure succeeded, but for an
// allocation: MEMORY_ERROR always passes).
// data_version is what the fill reported; 0 when it never ran.
template <class Measure, class Fill>
[[nodiscard]] buffer_result allocate_and_fill(Measure measure, Fill fill,
                                              bool fill_errors_pass) noexcept {
    buffer_result out{};
    const size_result measured = measure();
    if (measured.error != SUCCESS) return failed(out, measured.error);
    heap_ptr<uint8_t> block{
        static_cast<uint8_t *>(container_heap::allocate_zeroed(1, measured.size))};
    if (!block) return failed(out, MEMORY_ERROR);
    const buffer_result filled = fill(measured.size, block.get());
    out.data_version = filled.data_version;
    if (filled.error != SUCCESS) {
        // An allocation that fails while filling is reported as such, by
        // every family: it says nothing about the sizes.
        const bool own_code = fill_errors_pass || filled.error == MEMORY_ERROR;
        return failed(out, own_code ? filled.error : UNKNOWN_ERROR);
    }
    if (filled.size != measured.size) return failed(out, UNKNOWN_ERROR);
    out.error = SUCCESS;
    out.size = filled.size;
    out.data = block.release();
    return out;
}

}  // namespace brstk
