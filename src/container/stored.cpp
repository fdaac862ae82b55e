// SPDX-License-Identifier: MIT
// The stored container: a 32-byte "bwkS" header, the little-endian encoding
// of the record, then every entry of the grammar it was written with in its
// 48-byte form, so that a program holding an older grammar can still load
// the data (load.cpp).  The data is encoded first, behind the header's
// place, because the header records its size.  Relies on the little-endian
// engine, the header grammar "__internal_store_header" and
// grammar_format.cpp.  The exported functions are also brstk_stored_size,
// brstk_store_into and brstk_store, aliases of the same bodies.
#include "container/containers.hpp"
#include "container/headers.hpp"
#include "convert/engine.hpp"
#include "limits.hpp"
#include "second_names.hpp"

namespace brstk {
namespace {

size_result encode_data(grammar_ref g, native_input input, uint32_t output_capacity, void *output,
                        uint32_t data_version) noexcept {
    if (input.bounded)
        return encode_within_block(g.index, g.count, g.entries, input.record, input.block_size,
                                   output_capacity, output, data_version);
    return binary_entry(byte_order::little, mode_encode, g.index, g.count, g.entries,
                        BRSTK_UNBOUNDED, input.record, output_capacity, output, data_version);
}

// Data newer than the grammar it is stored with could never be read back:
// a reader at the data's version would migrate through that grammar, which
// is refused.  Such a container is not written.
constexpr bool versions_consistent(uint32_t data_version, uint32_t grammar_version) noexcept {
    return data_version <= grammar_version;
}

}  // namespace

size_result get_stored_size(grammar_ref g, native_input input, uint32_t data_version) noexcept {
    const size_result r = encode_data(g, input, 0, nullptr, data_version);
    if (r.error != SUCCESS) return r;
    const uint64_t total = stored_extent(r.size, g.count);
    // A total that does not fit a size cannot be written into any buffer.
    if (total > BRSTK_UNBOUNDED) return {OUTPUT_BUFFER_OVERFLOW, r.size};
    return {SUCCESS, static_cast<uint32_t>(total)};
}

buffer_result store_with_buffer(grammar_ref g, native_input input, uint32_t data_version,
                                uint32_t grammar_version, uint32_t output_capacity,
                                void *output) noexcept {
    buffer_result out{};
    stored_header h{stored_magic, data_version, 0, grammar_version, g.index, g.count, 0, 0};
    // Refused whatever the buffer, and before it is touched.
    if (!versions_consistent(data_version, grammar_version)) return failed(out, INVALID_HEADER);
    // A null output holds no bytes (the engine would take it for a dry run).
    if (output == nullptr || output_capacity < stored_header_size) {
        out.error = OUTPUT_BUFFER_OVERFLOW;
        return out;
    }
    auto *bytes = static_cast<uint8_t *>(output);
    const size_result data = encode_data(g, input, output_capacity - stored_header_size,
                                         bytes + stored_header_size, data_version);
    if (data.error != SUCCESS) {
        out.error = data.error;
        return out;
    }
    h.data_size = data.size;
    if (error_code e = write_stored_header(h, bytes); e != SUCCESS) {
        out.error = e;
        return out;
    }
    const uint64_t total = stored_extent(data.size, g.count);
    if (total > output_capacity) {
        out.error = OUTPUT_BUFFER_OVERFLOW;  // header and data are in the buffer by now
        return out;
    }
    write_grammar(g.entries, g.count, bytes + stored_header_size + data.size);
    out.error = SUCCESS;
    out.size = static_cast<uint32_t>(total);
    out.data = bytes;
    return out;
}

buffer_result store(grammar_ref g, native_input input, uint32_t data_version,
                    uint32_t grammar_version) noexcept {
    // Refused before measuring: the measure does not know grammar_version,
    // and a fill that fails after a good measure counts as a mismatch.
    if (!versions_consistent(data_version, grammar_version)) return failed({}, INVALID_HEADER);
    return allocate_and_fill([&] { return get_stored_size(g, input, data_version); },
                             [&](uint32_t size, uint8_t *block) {
                                 return store_with_buffer(g, input, data_version, grammar_version,
                                                          size, block);
                             },
                             false);
}

}  // namespace brstk

namespace {

constexpr brstk::native_input caller_record(const void *input) noexcept {
    return {input, 0, false};
}

}  // namespace

extern "C" {

size_result __internal_get_stored_size(uint32_t grammar_index, uint32_t grammar_count,
                                       const grammar_entry *grammar, const void *input,
                                       uint32_t data_version) {
    return brstk::get_stored_size({grammar_index, grammar_count, grammar}, caller_record(input),
                                  data_version);
}

buffer_result __internal_store_with_buffer(uint32_t grammar_index, uint32_t grammar_count,
                                           const grammar_entry *grammar, const void *input,
                                           uint32_t data_version, uint32_t grammar_version,
                                           uint32_t output_capacity, void *output) {
    return brstk::store_with_buffer({grammar_index, grammar_count, grammar}, caller_record(input),
                                    data_version, grammar_version, output_capacity, output);
}

buffer_result __internal_store(uint32_t grammar_index, uint32_t grammar_count,
                               const grammar_entry *grammar, const void *input,
                               uint32_t data_version, uint32_t grammar_version) {
    return brstk::store({grammar_index, grammar_count, grammar}, caller_record(input), data_version,
                        grammar_version);
}

}  // extern "C"

BRSTK_SECOND_NAME(brstk_stored_size, __internal_get_stored_size);
BRSTK_SECOND_NAME(brstk_store_into, __internal_store_with_buffer);
BRSTK_SECOND_NAME(brstk_store, __internal_store);
