// SPDX-License-Identifier: MIT
// Loading a stored container into records described by the caller's
// grammar.  Data not newer than the caller's version is decoded directly at
// the version it was written at.  Newer data is migrated: the stored grammar
// is rebuilt and laid out for this host (host_layout.cpp), the data is read
// with it, written again at the caller's version (which leaves out the
// fields the caller does not know) and that new container is read with the
// caller's grammar.
//
// The three functions call each other for this, through their internal
// names.  The recursion ends after one migration: the inner read of step 2
// runs at the container's grammar_version, which is refused unless it is at
// or above the data's version, and the container written in step 3 holds
// data of exactly the caller's version, so both inner calls take the direct
// path.
//
// Everything in a container is input, the stored grammar included.  Before
// anything is read the header's sizes (data and grammar, on every path) are
// checked against input_size (in 64 bits, so that no sum wraps); a header
// that fails is INVALID_HEADER with data_version 0, like any rejected
// header.  The engine checks every index, nesting depth, run and count the
// stored grammar uses, and re-encodes the decoded block without leaving it.  During a migration up to three blocks
// are live (the stored grammar, the records read with it, the new
// container), each held by a heap_ptr so that every path releases it.
//
// Each exported function has a second name, brstk_loaded_size,
// brstk_load_into and brstk_load, an alias of the same body
// (second_names.hpp).
#include "container/containers.hpp"
#include "container/headers.hpp"
#include "container/host_layout.hpp"
#include "convert/engine.hpp"
#include "limits.hpp"
#include "second_names.hpp"

namespace brstk {
namespace {

// Reads the header and says which path loading takes.  A header is
// rejected, like a malformed one, when read_stored_header refuses it (the
// extent it declares, header, data and grammar, not inside the input
// among others), whichever path would follow.  Data newer than its own
// grammar_version cannot be migrated either: the inner read at
// grammar_version would migrate again, forever.
enum class path { invalid, direct, migrate };

path read_header(uint32_t input_size, const void *input, uint32_t data_version,
                 stored_header &h) noexcept {
    if (read_stored_header(input_size, input, h) != SUCCESS) return path::invalid;
    if (h.data_version <= data_version) return path::direct;
    if (h.data_version > h.grammar_version) return path::invalid;
    return path::migrate;
}

const uint8_t *at(const void *input, uint64_t offset) noexcept {
    return static_cast<const uint8_t *>(input) + offset;
}

size_result decode_direct(grammar_ref g, const stored_header &h, const void *input,
                          uint32_t output_capacity, void *output) noexcept {
    return binary_entry(byte_order::little, mode_decode, g.index, g.count, g.entries, h.data_size,
                        at(input, stored_header_size), output_capacity, output, h.data_version);
}

// Steps 1 to 3 of a migration, for a header read_header() let through.  On
// success `container` holds the data written again with the stored grammar
// at the caller's version.
error_code migrate(const stored_header &h, uint32_t input_size, const void *input,
                   uint32_t data_version, heap_ptr<uint8_t> &container,
                   uint32_t &container_size) noexcept {
    // An empty grammar has no root entry: the engine's code for that.
    if (h.grammar_count == 0) return UNKNOWN_ERROR;

    // The data is read into the stored grammar laid out for this host: the
    // writer's own layout when it had this pointer width, else one of ours.
    const host_grammar laid = load_host_grammar(at(input, stored_data_end(h.data_size)), h.grammar_count);
    if (laid.error != SUCCESS) return laid.error;
    heap_ptr<grammar_entry> entries{laid.grammar.entries};
    const grammar_ref stored{h.grammar_index, h.grammar_count, entries.get()};

    const buffer_result records = load(stored, input_size, input, h.grammar_version);
    if (records.error != SUCCESS) return records.error;
    heap_ptr<uint8_t> block{records.data};

    const buffer_result again = store(stored, native_input{block.get(), records.size, true},
                                      data_version, h.grammar_version);
    if (again.error != SUCCESS) return again.error;
    container.reset(again.data);
    container_size = again.size;
    return SUCCESS;  // the grammar and the records are released here
}

}  // namespace

size_result get_loaded_size(grammar_ref g, uint32_t input_size, const void *input,
                            uint32_t data_version) noexcept {
    stored_header h;
    const path p = read_header(input_size, input, data_version, h);
    if (p == path::invalid) return {INVALID_HEADER, 0};
    if (p == path::direct) {
        const size_result r = decode_direct(g, h, input, 0, nullptr);
        if (r.error != SUCCESS) return {r.error, 0};
        return r;
    }
    heap_ptr<uint8_t> container;
    uint32_t container_size = 0;
    if (error_code e = migrate(h, input_size, input, data_version, container, container_size);
        e != SUCCESS)
        return {e, 0};
    const buffer_result last = load(g, container_size, container.get(), data_version);
    if (last.error != SUCCESS) return {last.error, 0};
    container_heap::release(last.data);
    return {SUCCESS, last.size};
}

buffer_result load_with_buffer(grammar_ref g, uint32_t input_size, const void *input,
                               uint32_t data_version, uint32_t output_capacity,
                               void *output) noexcept {
    buffer_result out{};
    stored_header h;
    const path p = read_header(input_size, input, data_version, h);
    if (p == path::invalid) return failed(out, INVALID_HEADER);
    out.data_version = h.data_version;
    // A null output holds no bytes (the engine would take it for a dry run).
    if (output == nullptr) return failed(out, OUTPUT_BUFFER_OVERFLOW);
    if (p == path::direct)
        return filled_into(out, decode_direct(g, h, input, output_capacity, output), output);
    heap_ptr<uint8_t> container;
    uint32_t container_size = 0;
    if (error_code e = migrate(h, input_size, input, data_version, container, container_size);
        e != SUCCESS)
        return failed(out, e);
    const buffer_result last =
        load_with_buffer(g, container_size, container.get(), data_version, output_capacity, output);
    return filled_into(out, {last.error, last.size}, last.data);
}

buffer_result load(grammar_ref g, uint32_t input_size, const void *input,
                   uint32_t data_version) noexcept {
    return allocate_and_fill([&] { return get_loaded_size(g, input_size, input, data_version); },
                             [&](uint32_t size, uint8_t *block) {
                                 return load_with_buffer(g, input_size, input, data_version, size,
                                                         block);
                             },
                             true);
}

}  // namespace brstk

extern "C" {

size_result __internal_get_loaded_size(uint32_t grammar_index, uint32_t grammar_count,
                                       const grammar_entry *grammar, uint32_t input_size,
                                       const void *input, uint32_t data_version) {
    return brstk::get_loaded_size({grammar_index, grammar_count, grammar}, input_size, input,
                                  data_version);
}

buffer_result __internal_load_with_buffer(uint32_t grammar_index, uint32_t grammar_count,
                                          const grammar_entry *grammar, uint32_t input_size,
                                          const void *input, uint32_t data_version,
                                          uint32_t output_capacity, void *output) {
    return brstk::load_with_buffer({grammar_index, grammar_count, grammar}, input_size, input,
                                   data_version, output_capacity, output);
}

buffer_result __internal_load(uint32_t grammar_index, uint32_t grammar_count,
                              const grammar_entry *grammar, uint32_t input_size, const void *input,
                              uint32_t data_version) {
    return brstk::load({grammar_index, grammar_count, grammar}, input_size, input, data_version);
}

}  // extern "C"

BRSTK_SECOND_NAME(brstk_loaded_size, __internal_get_loaded_size);
BRSTK_SECOND_NAME(brstk_load_into, __internal_load_with_buffer);
BRSTK_SECOND_NAME(brstk_load, __internal_load);
