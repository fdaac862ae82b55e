// SPDX-License-Identifier: MIT
// The built-in header grammars "__internal_convert_header" and
// "__internal_store_header", and the reading and writing of the two
// container headers through them with the little-endian engine
// (convert/engine.hpp).
#include <cstddef>

#include "container/headers.hpp"
#include "convert/engine.hpp"
#include "limits.hpp"

namespace brstk {
namespace {

// Builds one plain four-byte scalar entry. Everything not set here stays zero, so the entry has no
// sub_index, bit width, count or version, and both tables below can be built at compile time.
constexpr grammar_entry header_field(const char *name, uint32_t offset, uint32_t flags,
                                     const char *struct_name) noexcept {
    grammar_entry e{};
    e.flags = flags;
    e.offset = offset;
    e.size = 4;
    e.name = name;
    e.struct_name = struct_name;
    return e;
}

constexpr const char convert_name[] = "__internal_convert_header";
constexpr const char store_name[] = "__internal_store_header";

// Entries follow the struct's member order, and offsetof ties each one to the native layout. LAST
// on the final entry is what ends the record, so a field added after it must take the flag over.
constexpr grammar_entry convert_entries[] = {
    header_field("magic_number", offsetof(encoded_header, magic_number), 0, convert_name),
    header_field("version", offsetof(encoded_header, version), 0, convert_name),
    header_field("__reserved0", offsetof(encoded_header, reserved0), 0, convert_name),
    header_field("__reserved1", offsetof(encoded_header, reserved1), LAST, convert_name),
};

constexpr grammar_entry store_entries[] = {
    header_field("magic_number", offsetof(stored_header, magic_number), 0, store_name),
    header_field("data_version", offsetof(stored_header, data_version), 0, store_name),
    header_field("data_size", offsetof(stored_header, data_size), 0, store_name),
    header_field("grammar_version", offsetof(stored_header, grammar_version), 0, store_name),
    header_field("grammar_index", offsetof(stored_header, grammar_index), 0, store_name),
    header_field("grammar_count", offsetof(stored_header, grammar_count), 0, store_name),
    header_field("__reserved0", offsetof(stored_header, reserved0), 0, store_name),
    header_field("__reserved1", offsetof(stored_header, reserved1), LAST, store_name),
};

// Encodes a native header through grammar g. The size serves as both the input and the output
// size, because these headers take as many bytes in memory as they do encoded.
bool write_header(const grammar_ref &g, const void *native, uint32_t size,
                  uint8_t *out) noexcept {
    const size_result r = binary_entry(byte_order::little, mode_encode, g.index, g.count, g.entries,
                                       size, native, size, out, 0);
    // SUCCESS alone is not enough: a result of any other length would shift whatever follows the
    // header.
    return r.error == SUCCESS && r.size == size;
}

bool read_header(const grammar_ref &g, uint32_t input_size, const void *input, void *native,
                 uint32_t size) noexcept {
    // Checked before the engine runs, since the call below passes the header's size and not
    // input_size.
    if (input == nullptr || input_size < size) return false;
    // Handing over exactly size bytes keeps the data after the header out of the conversion, so a
    // longer input decodes the same way.
    const size_result r = binary_entry(byte_order::little, mode_decode, g.index, g.count, g.entries,
                                       size, input, size, native, 0);
    return r.error == SUCCESS && r.size == size;
}

}  // namespace

// The root index counts from 1, so 1 names the first entry. The count is written by hand and must
// match the table's length.
const grammar_ref convert_header_grammar = {1, 4, convert_entries};
const grammar_ref store_header_grammar = {1, 8, store_entries};

error_code write_encoded_header(const encoded_header &h, uint8_t *out) noexcept {
    return write_header(convert_header_grammar, &h, encoded_header_size, out) ? SUCCESS
                                                                              : UNKNOWN_ERROR;
}

error_code write_stored_header(const stored_header &h, uint8_t *out) noexcept {
    return write_header(store_header_grammar, &h, stored_header_size, out) ? SUCCESS
                                                                           : UNKNOWN_ERROR;
}

error_code read_encoded_header(uint32_t input_size, const void *input,
                               encoded_header &h) noexcept {
    // Cleared first, so the caller gets zeros and not stale fields when the input is refused
    // before decoding.
    h = encoded_header{};
    if (!read_header(convert_header_grammar, input_size, input, &h, encoded_header_size))
        return INVALID_HEADER;
    // The version is not tested here, so a header with any version value can pass.
    const bool valid = h.magic_number == encoded_magic && h.reserved0 == 0 && h.reserved1 == 0;
    return valid ? SUCCESS : INVALID_HEADER;
}

error_code read_stored_header(uint32_t input_size, const void *input, stored_header &h) noexcept {
    h = stored_header{};
    if (!read_header(store_header_grammar, input_size, input, &h, stored_header_size))
        return INVALID_HEADER;
    // A container cut anywhere, in its grammar too, is refused the same way
    // whether or not the reader would go on to read the grammar.
    const bool valid = h.magic_number == stored_magic && h.reserved0 == 0 && h.reserved1 == 0 &&
                       stored_extent(h.data_size, h.grammar_count) <= input_size;
    // With data_size 100 and grammar_count 2 the extent is 32 + 100 + 96 = 228: an input of 227
    // bytes is refused, while 228 or more passes, so trailing bytes are allowed.
    return valid ? SUCCESS : INVALID_HEADER;
}

}  // namespace brstk
