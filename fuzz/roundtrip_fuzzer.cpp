// SPDX-License-Identifier: MIT
// Round-trip property: whatever decodes (binary, either byte order) must
// encode again, and decoding that stream must give the same native fields.
// The fields are compared by encoding both decoded blocks and comparing the
// two streams, which ignores the native gaps decoding leaves untouched.
//
// One thing may change on the way without changing the data: a string that
// is a tail of another string, or of a record's bytes, can come back shared
// with another copy of the same characters (which copy it lands in follows
// where the copies lie), and the stream records that sharing.  Where the
// grammar has strings and the two streams differ, the two blocks are
// compared as the JSON text they write instead: strings by value and
// records by identity, so a tail shared otherwise reads the same while any
// other change of a field or of the pointer graph still shows.  Grammars
// without strings keep byte equality.
//
// ANY_TARGET is cleared from the grammars here: it lets a pointer view any
// bytes of the decoded block as its record, the bytes of other records'
// native pointers included, and such fields carry addresses that differ
// from one decode to the next.
//
// The stream a decoded block encodes to must not depend on where the block
// lies: the first block is decoded twice, at two addresses, and both copies
// must encode alike.
//
// The JSON leg: the first block is written as JSON, the text read back,
// and the block read must encode (little-endian) to the first block's own
// stream, and write the same text again.  What may differ: strings travel
// by value (two pointers sharing one string, or a string inside another,
// come back as separate copies) and a pointer into a record that the
// document writes later comes back pointing at a copy (so does, today, a
// pointer into a scalar field of a record written earlier: the text can
// only hold a copy of its target).  These change the stream and not the
// text, so where the grammar has pointers or strings the texts decide when
// the streams differ.  A bitfield entry of size below 4
// is refused by the reader (UNSUPPORTED).  BRSTK_FUZZ_ALLOW=json-leg lets
// every other mismatch of the leg through while the reader's open findings
// are mended.
//
// Input: byte 0 as for the decode target (grammar, byte order, data
// version), bit 7 the JSON layout (1 = indented); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_grammars.hpp"

using namespace brstk_fuzz;

namespace {

// Decodes (measured first) into a block of exactly the measured size.
// Null when the decode fails; `too_big` tells a block beyond the cap.
std::unique_ptr<native_block> decode_block(const binary_choice &c, const uint8_t *in, uint32_t n,
                                           bool *too_big, error_code *code = nullptr) {
    const fuzz_grammar &g = *c.grammar;
    *too_big = false;
    const size_result dry = decode(c.big, g, n, in, 0, nullptr, c.data_version);
    if (code != nullptr) *code = dry.error;
    if (dry.error != SUCCESS) return nullptr;
    if (dry.size > kMaxDecoded) {
        *too_big = true;
        return nullptr;
    }
    auto out = std::make_unique<native_block>(dry.size, 0);
    const size_result real = decode(c.big, g, n, in, out->size, out->data, c.data_version);
    if (code != nullptr) *code = real.error;
    if (real.error != SUCCESS) return nullptr;
    return out;
}

// Encodes a decoded block; the stream must come out.  Empty when the
// encoder refuses the block with INVALID_TYPE or UNKNOWN_ERROR and that
// is let through.
std::vector<uint8_t> encode_block(const binary_choice &c, const native_block &block,
                                  const char *step) {
    const fuzz_grammar &g = *c.grammar;
    const size_result dry = encode(c.big, g, block.size, block.data, 0, nullptr, c.data_version);
    // References that the decoder let share one place across target
    // offsets, without checking their types or the room they need.
    if ((dry.error == INVALID_TYPE || dry.error == UNKNOWN_ERROR) && allowed("shared-types"))
        return {};
    if (dry.error != SUCCESS) fail("a decoded block does not encode", step, dry.error, 0);
    std::vector<uint8_t> stream(dry.size + 1, 0xEE);
    const size_result real =
        encode(c.big, g, block.size, block.data, dry.size, stream.data(), c.data_version);
    if (real.error != SUCCESS) fail("a decoded block does not encode", step, real.error, 0);
    if (real.size != dry.size)
        fail("encode size differs from its dry run", step, real.size, dry.size);
    if (stream[dry.size] != 0xEE) fail("encode wrote past its capacity", step, dry.size, 0);
    stream.resize(real.size);
    return stream;
}

// The JSON text of a block (its terminating zero included); it must come
// out, since the binary encoder took the same block.  Empty when the writer
// refuses it in the JSON leg and the leg's findings are let through.
std::vector<uint8_t> json_text(const binary_choice &c, const native_block &block, uint32_t pretty,
                               bool leg, const char *step) {
    const fuzz_grammar &g = *c.grammar;
    const size_result dry = brstk_encode_json(g.root, g.count(), g.data(), block.size, block.data,
                                              0, nullptr, c.data_version, pretty);
    if (dry.error != SUCCESS) {
        if (leg && allowed("json-leg")) return {};
        fail("a decoded block does not write as JSON", step, dry.error, pretty);
    }
    std::vector<uint8_t> text(dry.size, 0);
    const size_result real = brstk_encode_json(g.root, g.count(), g.data(), block.size, block.data,
                                               dry.size, text.data(), c.data_version, pretty);
    if (real.error != SUCCESS)
        fail("a decoded block does not write as JSON", step, real.error, dry.size);
    text.resize(real.size);
    return text;
}

// Whether the grammar has a bitfield entry of size below 4, which the JSON
// reader refuses.
bool has_short_bitfield(const fuzz_grammar &g) {
    for (const grammar_entry &e : g.entries)
        if ((e.flags & PROGRAM_BYTES) == 0 && e.bit_width != 0 && e.size < 4) return true;
    return false;
}

// Whether the grammar has a bitfield entry: the bits of a unit that no entry
// covers travel in the stream but not in the text, so they come back 0.
bool has_bitfield(const fuzz_grammar &g) {
    for (const grammar_entry &e : g.entries)
        if ((e.flags & PROGRAM_BYTES) == 0 && e.bit_width != 0) return true;
    return false;
}

// Where two byte strings first differ.
uint32_t first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return static_cast<uint32_t>(i);
}

// A mismatch of the JSON leg: fatal unless its findings are let through.
void leg_mismatch(const char *what, const char *step, uint32_t a, uint32_t b) {
    if (!allowed("json-leg")) fail(what, step, a, b);
}

// Block -> JSON -> block: the block read encodes (little-endian) to
// `stream`, the block's own, and writes `text` again.
void json_leg(const binary_choice &c, const native_block &block, uint32_t pretty,
              const std::vector<uint8_t> &stream) {
    const fuzz_grammar &g = *c.grammar;
    const std::vector<uint8_t> text = json_text(c, block, pretty, true, g.name);
    if (text.empty()) return;
    const auto n = static_cast<uint32_t>(text.size());
    const size_result dry =
        brstk_decode_json(g.root, g.count(), g.data(), n, text.data(), 0, nullptr, c.data_version);
    if (dry.error == UNSUPPORTED && has_short_bitfield(g)) return;
    if (dry.error != SUCCESS)
        return leg_mismatch("JSON leg: a written document does not read", g.name, dry.error,
                            dry.size);
    if (dry.size > kMaxDecoded) return;
    native_block back(dry.size, 0);
    const size_result real = brstk_decode_json(g.root, g.count(), g.data(), n, text.data(),
                                               back.size, back.data, c.data_version);
    if (real.error != SUCCESS || real.size != dry.size)
        fail("JSON leg: reading differs from its dry run", g.name, real.error, real.size);

    // Measured first, as the binary leg does: the dry run refuses a block
    // whose pointers lead out of it before anything is read there.
    const size_result measured = encode(false, g, back.size, back.data, 0, nullptr, c.data_version);
    if (measured.error != SUCCESS)
        return leg_mismatch("JSON leg: the block read does not encode", g.name, measured.error,
                            measured.size);
    std::vector<uint8_t> again(measured.size);
    const size_result encoded =
        encode(false, g, back.size, back.data, measured.size, again.data(), c.data_version);
    if (encoded.error != SUCCESS || encoded.size != measured.size)
        fail("JSON leg: encoding differs from its dry run", g.name, encoded.error, encoded.size);
    // The block read must write exactly `text`: its size and one byte more
    // are room enough, so one call does.
    std::vector<uint8_t> text_again(text.size() + 1);
    const size_result written = brstk_encode_json(g.root, g.count(), g.data(), back.size, back.data,
                                                  static_cast<uint32_t>(text_again.size()),
                                                  text_again.data(), c.data_version, pretty);
    if (written.error != SUCCESS && written.error != OUTPUT_BUFFER_OVERFLOW)
        return leg_mismatch("JSON leg: the block read does not write as JSON", g.name,
                            written.error, written.size);
    text_again.resize(written.error == SUCCESS ? written.size : text_again.size());
    if (text_again != text)
        return leg_mismatch("JSON leg: the block read writes another text", g.name,
                            first_difference(text, text_again), n);
    // Equal texts: copies of shared strings and of records written later
    // change only the stream, and so do the bits of a bitfield unit that no
    // entry covers.
    if (again != stream && !g.has_pointers && !has_bitfield(g))
        leg_mismatch("JSON leg: the block read encodes to another stream", g.name,
                     first_difference(stream, again), static_cast<uint32_t>(stream.size()));
}

// The fuzz grammars without ANY_TARGET.
const std::vector<fuzz_grammar> &strict_grammars() {
    static const std::vector<fuzz_grammar> all = [] {
        std::vector<fuzz_grammar> v = grammars();
        for (fuzz_grammar &g : v)
            for (grammar_entry &e : g.entries)
                if ((e.flags & PROGRAM_BYTES) == 0) e.flags &= ~static_cast<uint32_t>(ANY_TARGET);
        return v;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    binary_choice c = pick_binary(data[0]);
    c.grammar = &strict_grammars()[data[0] & 7u];
    const fuzz_grammar &g = *c.grammar;

    bool too_big = false;
    std::unique_ptr<native_block> first =
        decode_block(c, data + 1, static_cast<uint32_t>(size - 1), &too_big);
    if (first == nullptr) return 0;
    const std::vector<uint8_t> s1 = encode_block(c, *first, g.name);
    if (s1.empty()) return 0;
    {
        // The same decode at another address (the first block stays
        // allocated, so this one lies elsewhere).
        std::unique_ptr<native_block> again =
            decode_block(c, data + 1, static_cast<uint32_t>(size - 1), &too_big);
        if (again == nullptr) fail("a stream decodes once only", g.name, 0, 0);
        if (encode_block(c, *again, g.name) != s1) {
            // A pointer target laid over another record's native pointer
            // slots carries addresses into the stream.
            if (allowed("overlay")) return 0;
            fail("the stream of a decoded block depends on its address", g.name, 0, 0);
        }
    }
    {
        binary_choice little = c;
        little.big = false;
        const std::vector<uint8_t> own = c.big ? encode_block(little, *first, g.name) : s1;
        if (!own.empty()) json_leg(c, *first, (data[0] >> 7) & 1u, own);
    }

    error_code second_code = SUCCESS;
    std::unique_ptr<native_block> second =
        decode_block(c, s1.data(), static_cast<uint32_t>(s1.size()), &too_big, &second_code);
    if (second == nullptr) {
        if (too_big) return 0;
        // A string shared whole and as a tail encodes into a stream the
        // decoder refuses.
        if (second_code == INVALID_POINTER && g.has_strings && allowed("string-tail")) return 0;
        fail("a re-encoded stream does not decode", g.name, second_code,
             static_cast<uint32_t>(s1.size()));
    }
    const std::vector<uint8_t> s2 = encode_block(c, *second, g.name);
    if (s2.empty()) return 0;

    if (s1 != s2) {
        // Strings that are tails of one another, or of a record's bytes,
        // can end up shared with other copies after one more round trip:
        // the data must still be the same.
        if (g.has_strings) {
            if (json_text(c, *first, 0, false, g.name) == json_text(c, *second, 0, false, g.name))
                return 0;
            fail("the second round trip changed the data", g.name, static_cast<uint32_t>(s1.size()),
                 static_cast<uint32_t>(s2.size()));
        }
        size_t i = 0;
        while (i < s1.size() && i < s2.size() && s1[i] == s2[i]) ++i;
        fail("the second round trip changed the stream", g.name, static_cast<uint32_t>(i),
             static_cast<uint32_t>(s1.size()));
    }
    return 0;
}
