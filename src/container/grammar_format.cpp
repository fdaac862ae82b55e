// SPDX-License-Identifier: MIT
// The 48-byte little-endian form of a grammar entry in a stored container,
// and __internal_load_grammar (also exported as brstk_load_grammar), which
// rebuilds in-memory entries from it.
//
// An ordinary entry keeps every field that shapes the binary encoding, in
// the order of grammar_entry with `program` left out; names, callbacks and
// program references are not kept, so a loaded grammar converts binary data
// exactly as the one it was stored from but runs no validators.  A program
// carrier keeps `flags` and its 44 program bytes unchanged.  One serialized
// entry gives one loaded entry, in the same order, so indices stay valid.
//
// The loader trusts its bytes; the load family checks the container's sizes
// before it calls it, and the engine checks every index it follows.
#include <cstddef>
#include <cstring>

#include "bytes.hpp"
#include "container/containers.hpp"
#include "second_names.hpp"

namespace brstk {
namespace {

// Offsets inside one serialized ordinary entry.
constexpr uint32_t at_flags = 0;
constexpr uint32_t at_version = 4;
constexpr uint32_t at_offset = 8;
constexpr uint32_t at_size = 12;
constexpr uint32_t at_count = 16;
constexpr uint32_t at_bit_offset = 20;
constexpr uint32_t at_bit_width = 22;
constexpr uint32_t at_target_offset = 24;
constexpr uint32_t at_encoded_target_offset = 28;
constexpr uint32_t at_sub_index = 32;
constexpr uint32_t at_default_value = 36;
constexpr uint32_t at_zero = 44;
constexpr uint32_t at_program_bytes = 4;

// A carrier's program bytes are the 44 bytes after `flags` in memory, from
// `version` to the end of `default_value`; that span is the same on 32-bit
// and 64-bit hosts.
constexpr std::size_t program_bytes_in_entry = offsetof(grammar_entry, version);
static_assert(program_bytes_in_entry == 4);
static_assert(offsetof(grammar_entry, default_value) + sizeof(uint64_t) - program_bytes_in_entry ==
              BRSTK_PROGRAM_BYTES_PER_ENTRY);
static_assert(at_program_bytes + BRSTK_PROGRAM_BYTES_PER_ENTRY == serialized_entry_size);

constexpr const char loaded_name[] = "(loaded)";

void write_entry(const grammar_entry &e, uint8_t *out) noexcept {
    bytes::store_le32(out + at_flags, e.flags);
    if ((e.flags & PROGRAM_BYTES) != 0) {
        std::memcpy(out + at_program_bytes,
                    reinterpret_cast<const uint8_t *>(&e) + program_bytes_in_entry,
                    BRSTK_PROGRAM_BYTES_PER_ENTRY);
        return;
    }
    bytes::store_le32(out + at_version, e.version);
    bytes::store_le32(out + at_offset, e.offset);
    bytes::store_le32(out + at_size, e.size);
    bytes::store_le32(out + at_count, e.count);
    bytes::store_le16(out + at_bit_offset, e.bit_offset);
    bytes::store_le16(out + at_bit_width, e.bit_width);
    bytes::store_le32(out + at_target_offset, e.target_offset);
    bytes::store_le32(out + at_encoded_target_offset, e.encoded_target_offset);
    bytes::store_le32(out + at_sub_index, e.sub_index);
    bytes::store_le64(out + at_default_value, e.default_value);
    bytes::store_le32(out + at_zero, 0);
}

void read_entry(const uint8_t *in, grammar_entry &e) noexcept {
    e = grammar_entry{};
    e.flags = bytes::load_le32(in + at_flags);
    if ((e.flags & PROGRAM_BYTES) != 0) {
        std::memcpy(reinterpret_cast<uint8_t *>(&e) + program_bytes_in_entry, in + at_program_bytes,
                    BRSTK_PROGRAM_BYTES_PER_ENTRY);
        return;
    }
    e.version = bytes::load_le32(in + at_version);
    e.offset = bytes::load_le32(in + at_offset);
    e.size = bytes::load_le32(in + at_size);
    e.count = bytes::load_le32(in + at_count);
    e.bit_offset = bytes::load_le16(in + at_bit_offset);
    e.bit_width = bytes::load_le16(in + at_bit_width);
    e.target_offset = bytes::load_le32(in + at_target_offset);
    e.encoded_target_offset = bytes::load_le32(in + at_encoded_target_offset);
    e.sub_index = bytes::load_le32(in + at_sub_index);
    e.default_value = bytes::load_le64(in + at_default_value);
    e.name = loaded_name;
    e.struct_name = loaded_name;
}

}  // namespace

void write_grammar(const grammar_entry *entries, uint32_t count, uint8_t *out) noexcept {
    for (uint32_t i = 0; i < count; ++i)
        write_entry(entries[i], out + std::size_t{serialized_entry_size} * i);
}

grammar_descriptor load_grammar(const uint8_t *bytes, uint32_t count) noexcept {
    // No entries need no block; {0, 0, null} is then also the right answer.
    if (count == 0) return {0, 0, nullptr};
    // heap_new_array gives null when count entries do not fit a size_t.
    heap_ptr<grammar_entry> entries = heap_new_array<grammar_entry>(count);
    if (!entries) return {0, 0, nullptr};
    for (uint32_t i = 0; i < count; ++i)
        read_entry(bytes + std::size_t{serialized_entry_size} * i, entries.get()[i]);
    return {0, count, entries.release()};
}

}  // namespace brstk

extern "C" grammar_descriptor __internal_load_grammar(const void *entries, uint32_t entry_count) {
    return brstk::load_grammar(static_cast<const uint8_t *>(entries), entry_count);
}

BRSTK_SECOND_NAME(brstk_load_grammar, __internal_load_grammar);
