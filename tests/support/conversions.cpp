// SPDX-License-Identifier: MIT
// The conversion helpers of support/conversions.hpp: the entry points of one
// byte order, marker-filled aligned buffers and the round trip through them.
#include "support/conversions.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brstk_test {

const char *to_string(byte_order order) { return order == byte_order::big ? "big" : "little"; }

// Supplies the suffix of parameterised test names. GoogleTest accepts only letters, digits and
// underscores there, which both words satisfy.
std::string order_name(const ::testing::TestParamInfo<byte_order> &info) {
    return to_string(info.param);
}

// Unpacks the grammar into the count and pointer the C entry points take. Note that root comes
// after the grammar here but first in the library call.
size_result encode(byte_order order, const grammar &g, uint32_t root, uint32_t input_size,
                   const void *input, uint32_t output_capacity, void *output,
                   uint32_t data_version) {
    auto fn = order == byte_order::big ? brstk_encode_big_endian : brstk_encode_little_endian;
    return fn(root, g.count(), g.data(), input_size, input, output_capacity, output, data_version);
}

size_result decode(byte_order order, const grammar &g, uint32_t root, uint32_t input_size,
                   const void *input, uint32_t output_capacity, void *output,
                   uint32_t data_version) {
    auto fn = order == byte_order::big ? brstk_decode_big_endian : brstk_decode_little_endian;
    return fn(root, g.count(), g.data(), input_size, input, output_capacity, output, data_version);
}

// Allocates in 64-bit words to get their alignment, rounds up and adds one spare word: a size of 9
// gives 3 words, or 24 bytes, and a size of 0 still gives 8. The whole allocation is filled, the
// spare part included, while size_ keeps the size asked for.
aligned_buffer::aligned_buffer(size_t size, uint8_t fill)
    : words_(new uint64_t[(size + 7) / 8 + 1]), size_(size) {
    std::memset(words_.get(), fill, ((size + 7) / 8 + 1) * 8);
}

::testing::AssertionResult roundtrip_result::ok() const {
    const char *o = to_string(order);
    auto fail = [&](const char *step, const size_result &r) {
        return ::testing::AssertionFailure()
               << o << "-endian " << step << " returned " << brstk_get_error(r.error)
               << " with size " << r.size;
    };
    // The steps are tested in the order roundtrip() runs them. It returns at the first failure and
    // leaves later results at their defaults, so testing in another order could blame a step that
    // never ran.
    if (encode_measured.error != SUCCESS) return fail("dry-run encode", encode_measured);
    if (encoded.error != SUCCESS) return fail("encode", encoded);
    // The two sizes must be equal, not merely within the capacity, so a dry run that measures too
    // much fails too.
    if (encoded.size != encode_measured.size)
        return ::testing::AssertionFailure() << o << "-endian encode wrote " << encoded.size
                                             << " bytes, dry run measured "
                                             << encode_measured.size;
    if (decode_measured.error != SUCCESS) return fail("dry-run decode", decode_measured);
    if (decoded.error != SUCCESS) return fail("decode", decoded);
    if (decoded.size != decode_measured.size)
        return ::testing::AssertionFailure() << o << "-endian decode wrote " << decoded.size
                                             << " bytes, dry run measured "
                                             << decode_measured.size;
    return ::testing::AssertionSuccess();
}

roundtrip_result roundtrip(byte_order order, const grammar &g, uint32_t root, const void *input,
                           uint32_t input_size, uint32_t data_version, uint8_t fill) {
    roundtrip_result r;
    r.order = order;
    r.fill = fill;
    // The dry run comes first because its size determines both the buffer and the capacity of the
    // real call.
    r.encode_measured = encode(order, g, root, input_size, input, 0, nullptr, data_version);
    if (r.encode_measured.error != SUCCESS) return r;
    // One spare byte so that an overrun shows as a size mismatch rather
    // than a write outside the vector.
    r.stream.assign(r.encode_measured.size + 1, fill);
    // The capacity passed is the measured size, one less than the vector holds, so the encoder is
    // never told about the spare byte.
    r.encoded = encode(order, g, root, input_size, input, r.encode_measured.size,
                       r.stream.data(), data_version);
    if (r.encoded.error != SUCCESS) return r;
    // Cuts off the spare byte, so that the decoder is given exactly the stream.
    r.stream.resize(r.encoded.size);
    decoded_block d = decode_block(order, g, root, r.stream, data_version, fill);
    r.decode_measured = d.measured;
    r.decoded = d.decoded;
    // Moved rather than copied, since a decoded block holds addresses into its own buffer.
    r.native = std::move(d.native);
    return r;
}

decoded_block decode_block(byte_order order, const grammar &g, uint32_t root, const void *stream,
                           uint32_t stream_size, uint32_t data_version, uint8_t fill) {
    decoded_block d;
    d.measured = decode(order, g, root, stream_size, stream, 0, nullptr, data_version);
    if (d.measured.error != SUCCESS) return d;
    // Exactly the measured size, filled with the marker so that bytes the decoder does not write
    // can be recognised afterwards. If measuring failed, this point is not reached and decoded
    // keeps its default.
    d.native = aligned_buffer(d.measured.size, fill);
    d.decoded =
        decode(order, g, root, stream_size, stream, d.measured.size, d.native.data(), data_version);
    return d;
}

// Takes int so that callers can list plain literals; each is cut to its low 8 bits, so 256 becomes
// 0 and -1 becomes 255.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    out.reserve(values.size());
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Gives the low width bytes of value in the chosen order: 0x1234 with width 2 is 12 34 in big
// endian and 34 12 in little endian. The width must not exceed 8, as a larger shift of a 64-bit
// value is undefined.
std::vector<uint8_t> ordered(byte_order order, uint64_t value, unsigned width) {
    std::vector<uint8_t> out(width);
    for (unsigned i = 0; i < width; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        out[order == byte_order::big ? width - 1 - i : i] = b;
    }
    return out;
}

uint32_t read_u32(byte_order order, const uint8_t *p) {
    uint32_t v = 0;
    // Takes the most significant byte first, from index 0 or from index 3. The bytes 01 02 03 04
    // give 0x01020304 as big endian and 0x04030201 as little endian, with no alignment required of
    // p.
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[order == byte_order::big ? i : 3 - i];
    return v;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// True for n of 0, where there is nothing to contradict the marker.
bool all_fill(const void *p, size_t n, uint8_t fill) {
    const auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + n, [fill](uint8_t x) { return x == fill; });
}

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    return os << brstk_get_error(o.error) << " at " << o.size;
}

}  // namespace brstk_test
