// SPDX-License-Identifier: MIT
// Containers written and read byte by byte in tests, independently of the
// library: little-endian integers, the 32-byte stored header and the
// 48-byte serialized grammar entry, laid out as the container format says.
// Tests use them to build containers the library would never write (cut,
// inconsistent, hostile) and to read what the library wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"

namespace brstk_test {

inline void put_le(std::vector<uint8_t> &out, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint64_t get_le(const uint8_t *p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}

inline constexpr uint32_t stored_magic = 0x536b7762;   // "bwkS"
inline constexpr uint32_t encoded_magic = 0x436b7762;  // "bwkC"

struct stored_fields {
    uint32_t magic_number = stored_magic;
    uint32_t data_version = 0;
    uint32_t data_size = 0;
    uint32_t grammar_version = 0;
    uint32_t grammar_index = 1;
    uint32_t grammar_count = 0;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
};

inline std::vector<uint8_t> header_bytes(const stored_fields &h) {
    std::vector<uint8_t> out;
    for (uint32_t v : {h.magic_number, h.data_version, h.data_size, h.grammar_version,
                       h.grammar_index, h.grammar_count, h.reserved0, h.reserved1})
        put_le(out, v, 4);
    return out;
}

inline stored_fields read_fields(const uint8_t *p) {
    stored_fields h;
    uint32_t *fields[] = {&h.magic_number,  &h.data_version,  &h.data_size, &h.grammar_version,
                          &h.grammar_index, &h.grammar_count, &h.reserved0, &h.reserved1};
    for (int i = 0; i < 8; ++i) *fields[i] = static_cast<uint32_t>(get_le(p + 4 * i, 4));
    return h;
}

// The 48-byte form of one entry.
inline std::vector<uint8_t> serialized(const grammar_entry &e) {
    std::vector<uint8_t> out;
    put_le(out, e.flags, 4);
    if (e.flags & PROGRAM_BYTES) {
        const auto *p = reinterpret_cast<const uint8_t *>(&e) + 4;
        out.insert(out.end(), p, p + BRSTK_PROGRAM_BYTES_PER_ENTRY);
        return out;
    }
    for (uint32_t v : {e.version, e.offset, e.size, e.count}) put_le(out, v, 4);
    put_le(out, e.bit_offset, 2);
    put_le(out, e.bit_width, 2);
    for (uint32_t v : {e.target_offset, e.encoded_target_offset, e.sub_index}) put_le(out, v, 4);
    put_le(out, e.default_value, 8);
    put_le(out, 0, 4);
    return out;
}

// A stored container: the header `h` exactly as given, `data`, and `count`
// entries serialized.
inline std::vector<uint8_t> stored_container(stored_fields h, const std::vector<uint8_t> &data,
                                             const grammar_entry *entries, uint32_t count) {
    std::vector<uint8_t> out = header_bytes(h);
    out.insert(out.end(), data.begin(), data.end());
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> s = serialized(entries[i]);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The same with a consistent header: data_size and grammar_count from the parts.
inline std::vector<uint8_t> stored_container(uint32_t data_version, uint32_t grammar_version,
                                             uint32_t grammar_index,
                                             const std::vector<uint8_t> &data,
                                             const grammar_entry *entries, uint32_t count) {
    stored_fields h;
    h.data_version = data_version;
    h.data_size = static_cast<uint32_t>(data.size());
    h.grammar_version = grammar_version;
    h.grammar_index = grammar_index;
    h.grammar_count = count;
    return stored_container(h, data, entries, count);
}

// The same bytes with the header's fields replaced.
inline std::vector<uint8_t> with_fields(std::vector<uint8_t> container, const stored_fields &h) {
    const std::vector<uint8_t> head = header_bytes(h);
    std::memcpy(container.data(), head.data(), head.size());
    return container;
}

}  // namespace brstk_test
