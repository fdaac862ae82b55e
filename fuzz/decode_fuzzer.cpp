// SPDX-License-Identifier: MIT
// Binary decoding, both byte orders, real and dry run.
//
// Input: byte 0 picks the grammar, the byte order and the data version
// (see pick_binary); the rest is the encoded stream.  The dry run measures;
// when it succeeds the real decode into an exactly sized 8-aligned block
// must return the same code and size (record callbacks and string zero
// bytes inside other records are checked by the real decode only), and one
// byte less capacity must make it fail without writing past the block.
// When the dry run fails the real decode must fail too.  A block of the
// pointers or list grammar must be self-contained: no pointer, counted
// array or string behind a pointer leads out of it.
#include <cstddef>
#include <cstdint>

#include "fuzz_grammars.hpp"
#include "self_contained.hpp"

using namespace brstk_fuzz;

namespace {

// Codes a real decode may add to a successful dry run.
bool real_only_failure(const fuzz_grammar &g, error_code e) {
    return (e == VALIDATOR_FAILED && g.has_callbacks) || (e == NO_ZERO_TERMINATOR && g.has_strings);
}

bool ok(error_code e) { return e == SUCCESS || e == EMPTY_OUTPUT; }

constexpr uint32_t kFailingCapacity = 1u << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const binary_choice c = pick_binary(data[0]);
    const fuzz_grammar &g = *c.grammar;
    const uint8_t *in = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);

    const size_result dry = decode(c.big, g, n, in, 0, nullptr, c.data_version);
    if (ok(dry.error)) {
        if (dry.error == EMPTY_OUTPUT && dry.size != 0)
            fail("empty dry run with a size", g.name, dry.size, 0);
        if (dry.size > kMaxDecoded) {
            native_block out(kMaxDecoded, 0xA5);
            const size_result real = decode(c.big, g, n, in, out.size, out.data, c.data_version);
            if (ok(real.error))
                fail("decode fit where the dry run measured more", g.name, real.size, dry.size);
            if (real.size > out.size)
                fail("decode reports a size beyond its capacity", g.name, real.size, out.size);
            return 0;
        }
        {
            native_block out(dry.size, 0xA5);
            const size_result real = decode(c.big, g, n, in, out.size, out.data, c.data_version);
            if (real.error == dry.error) {
                if (real.size != dry.size)
                    fail("decode size differs from the dry run", g.name, real.size, dry.size);
                if (real.error == SUCCESS) {
                    const char *leak = check_self_contained(data[0] & 7u, out.data, out.size);
                    if (leak != nullptr)
                        fail("a decoded pointer leads out of the block", leak, real.size, 0);
                }
            } else if (!real_only_failure(g, real.error)) {
                fail("decode code differs from the dry run", g.name, real.error, dry.error);
            }
        }
        if (dry.size != 0) {
            native_block out(dry.size - 1, 0x5A);
            const size_result real = decode(c.big, g, n, in, out.size, out.data, c.data_version);
            if (ok(real.error))
                fail("decode fit one byte short of the dry run", g.name, real.size, dry.size);
            if (real.size > out.size)
                fail("decode reports a size beyond its capacity", g.name, real.size, out.size);
        }
        return 0;
    }

    native_block out(kFailingCapacity, 0xA5);
    const size_result real = decode(c.big, g, n, in, out.size, out.data, c.data_version);
    if (ok(real.error))
        fail("decode succeeded where the dry run failed", g.name, real.error, dry.error);
    if (real.error != dry.error && real.error != OUTPUT_BUFFER_OVERFLOW &&
        !real_only_failure(g, real.error))
        fail("decode fails otherwise than the dry run", g.name, real.error, dry.error);
    if (real.size > out.size)
        fail("decode reports a size beyond its capacity", g.name, real.size, out.size);
    return 0;
}
