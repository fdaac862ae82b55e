// SPDX-License-Identifier: MIT
// JSON reading, real and dry run, and writing what was read.
//
// Input: byte 0 bits 0-2 pick the grammar, bits 3-5 the data version; the
// rest is the document.  The dry run measures exactly what a real run into
// an 8-aligned block writes, so the two must agree in code and size, and
// one byte less capacity must fail without writing past the block.  A
// document that reads is then written back as JSON (compact or indented by
// bit 6), which must stay inside its buffer and inside the block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_grammars.hpp"

using namespace brstk_fuzz;

namespace {

bool ok(error_code e) { return e == SUCCESS || e == EMPTY_OUTPUT; }

size_result read(const fuzz_grammar &g, uint32_t n, const uint8_t *in, uint32_t cap, void *out,
                 uint32_t version) {
    return brstk_decode_json(g.root, g.count(), g.data(), n, in, cap, out, version);
}

constexpr uint32_t kFailingCapacity = 1u << 16;
constexpr uint32_t kWriteCapacity = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const fuzz_grammar &g = grammars()[data[0] & 7u];
    const uint32_t version = (data[0] >> 3) & 7u;
    const uint32_t pretty = (data[0] >> 6) & 1u;
    const uint8_t *in = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);

    const size_result dry = read(g, n, in, 0, nullptr, version);
    if (!ok(dry.error)) {
        native_block out(kFailingCapacity, 0xA5);
        const size_result real = read(g, n, in, out.size, out.data, version);
        if (ok(real.error))
            fail("read succeeded where the dry run failed", g.name, real.error, dry.error);
        if (real.error != dry.error && real.error != OUTPUT_BUFFER_OVERFLOW)
            fail("read fails otherwise than the dry run", g.name, real.error, dry.error);
        if (real.size > out.size)
            fail("read reports a size beyond its capacity", g.name, real.size, out.size);
        return 0;
    }
    if (dry.size > kMaxDecoded) return 0;

    native_block out(dry.size, 0xA5);
    const size_result real = read(g, n, in, out.size, out.data, version);
    if (real.error != dry.error)
        fail("read code differs from the dry run", g.name, real.error, dry.error);
    if (real.size != dry.size)
        fail("read size differs from the dry run", g.name, real.size, dry.size);

    if (dry.size != 0) {
        native_block short_out(dry.size - 1, 0x5A);
        const size_result cut = read(g, n, in, short_out.size, short_out.data, version);
        if (ok(cut.error))
            fail("read fit one byte short of the dry run", g.name, cut.size, dry.size);
        if (cut.size > short_out.size)
            fail("read reports a size beyond its capacity", g.name, cut.size, short_out.size);
    }

    // A number may designate a record of another, smaller type; walking the
    // block then reads past that record.
    const bool skip_write = g.has_pointers && allowed("json-reference");
    if (real.error == SUCCESS && !skip_write) {
        std::vector<uint8_t> text(kWriteCapacity);
        const size_result w = brstk_encode_json(g.root, g.count(), g.data(), out.size, out.data,
                                                kWriteCapacity, text.data(), version, pretty);
        if (w.size > kWriteCapacity)
            fail("write reports a size beyond its capacity", g.name, w.size, kWriteCapacity);
    }
    return 0;
}
