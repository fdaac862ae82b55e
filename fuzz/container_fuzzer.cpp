// SPDX-License-Identifier: MIT
// Containers: the encoded container ("bwkC") through __internal_decode and
// the stored container ("bwkS") through __internal_load, migration
// included (the stored grammar comes from the fuzzed bytes), and the
// grammar loader on its own.
//
// Input: byte 0 bits 0-1 pick the caller's grammar, bits 2-4 the caller's
// data version; the rest is the container.  The size function, the
// buffer-filling function and the allocating function of each family must
// agree, failures must carry a null block and size 0, INVALID_HEADER must
// carry data version 0, and every block returned is released.
//
// A migration decodes the data with the stored grammar first, into a block
// as large as that grammar makes it: a hostile stored grammar can ask for
// gigabytes from a kilobyte of input (absent fields of huge sizes, counts
// of empty elements).  The library documents this, so the loading family is
// only called when that first block stays below kMaxMigration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_grammars.hpp"

using namespace brstk_fuzz;

namespace {

// Caller grammars: versioned, scalars, pointers, list.
constexpr uint32_t kCallers[4] = {5, 0, 4, 6};

bool ok(error_code e) { return e == SUCCESS || e == EMPTY_OUTPUT; }

void check_failure_shape(const buffer_result &r, const char *what) {
    if (ok(r.error)) return;
    if (r.data != nullptr || r.size != 0)
        fail("a failed call returns a block", what, r.error, r.size);
    if (r.error == INVALID_HEADER && r.data_version != 0)
        fail("INVALID_HEADER with a data version", what, r.data_version, 0);
}

// A real run that may fail where the measuring run succeeded: the zero
// byte of a string that lands inside another record is only seen then.
bool real_only_failure(const fuzz_grammar &g, error_code e) {
    return e == NO_ZERO_TERMINATOR && g.has_strings;
}

template <class Size, class Fill, class Alloc>
void check_family(const fuzz_grammar &g, const char *what, Size size_fn, Fill fill_fn,
                  Alloc alloc_fn) {
    const size_result measured = size_fn();
    const buffer_result allocated = alloc_fn();
    check_failure_shape(allocated, what);
    if (ok(allocated.error)) {
        if (!ok(measured.error))
            fail("allocating call succeeds where measuring fails", what, allocated.error,
                 measured.error);
        if (allocated.size != measured.size)
            fail("allocating call size differs from measuring", what, allocated.size,
                 measured.size);
    } else if (ok(measured.error) && !real_only_failure(g, allocated.error) &&
               allocated.error != MEMORY_ERROR) {
        fail("allocating call fails where measuring succeeds", what, allocated.error,
             measured.error);
    }
    std::free(allocated.data);

    if (ok(measured.error) && measured.size <= kMaxDecoded) {
        native_block out(measured.size, 0xA5);
        const buffer_result filled = fill_fn(out.size, out.data);
        check_failure_shape(filled, what);
        if (filled.error == SUCCESS) {
            if (filled.size != measured.size)
                fail("filling call size differs from measuring", what, filled.size, measured.size);
            if (filled.data != out.data) fail("filling call returns another block", what, 0, 0);
            if (filled.data_version != allocated.data_version && allocated.error == SUCCESS)
                fail("data versions differ", what, filled.data_version, allocated.data_version);
        } else if (filled.error != measured.error && !real_only_failure(g, filled.error)) {
            fail("filling call fails where measuring succeeds", what, filled.error, measured.error);
        }
    }
}

constexpr uint32_t kMaxMigration = 64u << 20;

// False when loading would migrate through a block above kMaxMigration.
bool migration_fits(const uint8_t *in, uint32_t n, uint32_t version) {
    if (n < 32 || __internal_read_u32(in) != 0x536b7762u) return true;
    const uint32_t data_version = __internal_read_u32(in + 4);
    const uint32_t data_size = __internal_read_u32(in + 8);
    const uint32_t grammar_index = __internal_read_u32(in + 16);
    const uint32_t grammar_count = __internal_read_u32(in + 20);
    if (data_version <= version) return true;  // read directly, no migration
    if (data_size > n - 32 || grammar_count > (n - 32 - data_size) / 48) return true;
    const grammar_descriptor stored = __internal_load_grammar(in + 32 + data_size, grammar_count);
    if (stored.entries == nullptr) return true;
    const size_result first = brstk_decode_little_endian(
        grammar_index, grammar_count, stored.entries, data_size, in + 32, 0, nullptr, data_version);
    std::free(stored.entries);
    return first.size <= kMaxMigration;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const fuzz_grammar &g = grammars()[kCallers[data[0] & 3u]];
    const uint32_t version = (data[0] >> 2) & 7u;
    const uint8_t *in = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);

    check_family(
        g, "decode",
        [&] { return __internal_get_decoded_size(g.root, g.count(), g.data(), n, in, version); },
        [&](uint32_t cap, void *out) {
            return __internal_decode_with_buffer(g.root, g.count(), g.data(), n, in, version, cap,
                                                 out);
        },
        [&] { return __internal_decode(g.root, g.count(), g.data(), n, in, version); });

    if (migration_fits(in, n, version)) {
        check_family(
            g, "load",
            [&] { return __internal_get_loaded_size(g.root, g.count(), g.data(), n, in, version); },
            [&](uint32_t cap, void *out) {
                return __internal_load_with_buffer(g.root, g.count(), g.data(), n, in, version, cap,
                                                   out);
            },
            [&] { return __internal_load(g.root, g.count(), g.data(), n, in, version); });
    }

    // The stored grammar's entries on their own: past a stored header when
    // there is one, else the whole input.
    const uint8_t *entries = in;
    uint32_t left = n;
    if (n >= 32) {
        const uint32_t data_size = __internal_read_u32(in + 8);
        if (data_size <= n - 32) {
            entries = in + 32 + data_size;
            left = n - 32 - data_size;
        }
    }
    const grammar_descriptor loaded = __internal_load_grammar(entries, left / 48);
    if (loaded.entries != nullptr && loaded.grammar_count != left / 48)
        fail("loaded grammar count", "load_grammar", loaded.grammar_count, left / 48);
    std::free(loaded.entries);
    return 0;
}
