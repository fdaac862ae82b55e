// SPDX-License-Identifier: MIT
// The encoded container: a 16-byte "bwkC" header naming the data version,
// then the little-endian encoding of the record.  The container carries no
// grammar, so the reader must hold the writer's grammar; data newer than
// the reader's version is refused (HIGHER_VERSION), older data is decoded
// at the version its header names.  Relies on the little-endian engine and
// the header grammar "__internal_convert_header".  The exported functions
// are also brstk_encoded_size, brstk_encode_into, brstk_encode,
// brstk_decoded_size, brstk_decode_into and brstk_decode, aliases of the
// same bodies (second_names.hpp).
#include "container/containers.hpp"
#include "container/headers.hpp"
#include "convert/engine.hpp"
#include "limits.hpp"
#include "second_names.hpp"

namespace brstk {
namespace {

size_result encode_data(grammar_ref g, const void *input, uint32_t output_capacity, void *output,
                        uint32_t data_version) noexcept {
    return binary_entry(byte_order::little, mode_encode, g.index, g.count, g.entries,
                        BRSTK_UNBOUNDED, input, output_capacity, output, data_version);
}

size_result decode_data(grammar_ref g, uint32_t input_size, const uint8_t *input,
                        uint32_t output_capacity, void *output, uint32_t data_version) noexcept {
    return binary_entry(byte_order::little, mode_decode, g.index, g.count, g.entries, input_size,
                        input, output_capacity, output, data_version);
}

}  // namespace

size_result get_encoded_size(grammar_ref g, const void *input, uint32_t data_version) noexcept {
    const size_result r = encode_data(g, input, 0, nullptr, data_version);
    if (r.error != SUCCESS) return r;
    // A total that does not fit a size cannot be written into any buffer.
    if (r.size > BRSTK_UNBOUNDED - encoded_header_size) return {OUTPUT_BUFFER_OVERFLOW, r.size};
    return {SUCCESS, r.size + encoded_header_size};
}

buffer_result encode_with_buffer(grammar_ref g, const void *input, uint32_t data_version,
                                 uint32_t output_capacity, void *output) noexcept {
    buffer_result out{};
    // A null output holds no bytes (the engine would take it for a dry run).
    if (output == nullptr || output_capacity < encoded_header_size)
        return failed(out, OUTPUT_BUFFER_OVERFLOW);
    auto *bytes = static_cast<uint8_t *>(output);
    const encoded_header h{encoded_magic, data_version, 0, 0};
    if (error_code e = write_encoded_header(h, bytes); e != SUCCESS) return failed(out, e);
    const size_result r = encode_data(g, input, output_capacity - encoded_header_size,
                                      bytes + encoded_header_size, data_version);
    if (r.error != SUCCESS) return failed(out, r.error);
    // r.size is at most output_capacity - 16, so the sum fits.
    out.error = SUCCESS;
    out.size = r.size + encoded_header_size;
    out.data = bytes;
    return out;
}

buffer_result encode(grammar_ref g, const void *input, uint32_t data_version) noexcept {
    return allocate_and_fill([&] { return get_encoded_size(g, input, data_version); },
                             [&](uint32_t size, uint8_t *block) {
                                 return encode_with_buffer(g, input, data_version, size, block);
                             },
                             false);
}

size_result get_decoded_size(grammar_ref g, uint32_t input_size, const void *input,
                             uint32_t data_version) noexcept {
    encoded_header h;
    if (error_code e = read_encoded_header(input_size, input, h); e != SUCCESS) return {e, 0};
    if (h.version > data_version) return {HIGHER_VERSION, 0};
    const size_result r = decode_data(g, input_size - encoded_header_size,
                                      static_cast<const uint8_t *>(input) + encoded_header_size, 0,
                                      nullptr, h.version);
    if (r.error != SUCCESS) return {r.error, 0};
    return r;
}

buffer_result decode_with_buffer(grammar_ref g, uint32_t input_size, const void *input,
                                 uint32_t data_version, uint32_t output_capacity,
                                 void *output) noexcept {
    buffer_result out{};
    encoded_header h;
    if (error_code e = read_encoded_header(input_size, input, h); e != SUCCESS)
        return failed(out, e);
    out.data_version = h.version;
    if (h.version > data_version) return failed(out, HIGHER_VERSION);
    // A null output holds no bytes (the engine would take it for a dry run).
    if (output == nullptr) return failed(out, OUTPUT_BUFFER_OVERFLOW);
    // Always at the writer's version: fields it did not have are absent
    // from the stream and get their defaults.
    const size_result r = decode_data(g, input_size - encoded_header_size,
                                      static_cast<const uint8_t *>(input) + encoded_header_size,
                                      output_capacity, output, h.version);
    return filled_into(out, r, output);
}

buffer_result decode(grammar_ref g, uint32_t input_size, const void *input,
                     uint32_t data_version) noexcept {
    return allocate_and_fill([&] { return get_decoded_size(g, input_size, input, data_version); },
                             [&](uint32_t size, uint8_t *block) {
                                 return decode_with_buffer(g, input_size, input, data_version, size,
                                                           block);
                             },
                             true);
}

}  // namespace brstk

extern "C" {

size_result __internal_get_encoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                        const grammar_entry *grammar, const void *input,
                                        uint32_t data_version) {
    return brstk::get_encoded_size({grammar_index, grammar_count, grammar}, input, data_version);
}

buffer_result __internal_encode_with_buffer(uint32_t grammar_index, uint32_t grammar_count,
                                            const grammar_entry *grammar, const void *input,
                                            uint32_t data_version, uint32_t output_capacity,
                                            void *output) {
    return brstk::encode_with_buffer({grammar_index, grammar_count, grammar}, input, data_version,
                                     output_capacity, output);
}

buffer_result __internal_encode(uint32_t grammar_index, uint32_t grammar_count,
                                const grammar_entry *grammar, const void *input,
                                uint32_t data_version) {
    return brstk::encode({grammar_index, grammar_count, grammar}, input, data_version);
}

size_result __internal_get_decoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                        const grammar_entry *grammar, uint32_t input_size,
                                        const void *input, uint32_t data_version) {
    return brstk::get_decoded_size({grammar_index, grammar_count, grammar}, input_size, input,
                                   data_version);
}

buffer_result __internal_decode_with_buffer(uint32_t grammar_index, uint32_t grammar_count,
                                            const grammar_entry *grammar, uint32_t input_size,
                                            const void *input, uint32_t data_version,
                                            uint32_t output_capacity, void *output) {
    return brstk::decode_with_buffer({grammar_index, grammar_count, grammar}, input_size, input,
                                     data_version, output_capacity, output);
}

buffer_result __internal_decode(uint32_t grammar_index, uint32_t grammar_count,
                                const grammar_entry *grammar, uint32_t input_size,
                                const void *input, uint32_t data_version) {
    return brstk::decode({grammar_index, grammar_count, grammar}, input_size, input, data_version);
}

}  // extern "C"

BRSTK_SECOND_NAME(brstk_encoded_size, __internal_get_encoded_size);
BRSTK_SECOND_NAME(brstk_encode_into, __internal_encode_with_buffer);
BRSTK_SECOND_NAME(brstk_encode, __internal_encode);
BRSTK_SECOND_NAME(brstk_decoded_size, __internal_get_decoded_size);
BRSTK_SECOND_NAME(brstk_decode_into, __internal_decode_with_buffer);
BRSTK_SECOND_NAME(brstk_decode, __internal_decode);
