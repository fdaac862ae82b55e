// SPDX-License-Identifier: MIT
// Conversions for tests: the entry points of one byte order over a
// brstk_test::grammar, round trips into marker-filled buffers, and the
// expected streams and outcomes tests compare against.
//
//     point in{1, 2};
//     auto r = brstk_test::roundtrip(brstk_test::byte_order::big, g, root, in);
//     ASSERT_TRUE(r.ok());
//     EXPECT_EQ(r.stream, brstk_test::bytes({0, 1, 0, 0, 0, 2}));
//     EXPECT_EQ(r.as<point>().y, 2u);
//
// roundtrip() and decode_block() run the conversions into marker-filled
// buffers; stream_builder writes the stream a test expects, field by field,
// and outcome/of() compare a conversion's code and size in one expectation.
// Relies on GoogleTest (assertion results, parameter names) and
// support/grammar_builder.hpp.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "brastelwick.h"
#include "support/grammar_builder.hpp"

namespace brstk_test {

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

enum class byte_order { big, little };

inline constexpr byte_order both_orders[] = {byte_order::big, byte_order::little};

// "big" / "little"; usable as a gtest parameter name generator:
//   INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::ValuesIn(both_orders), order_name);
const char *to_string(byte_order order);
std::string order_name(const ::testing::TestParamInfo<byte_order> &info);
inline void PrintTo(byte_order order, std::ostream *os) { *os << to_string(order); }

// The entry points of one byte order.  output null = dry run.
size_result encode(byte_order order, const grammar &g, uint32_t root, uint32_t input_size,
                   const void *input, uint32_t output_capacity, void *output,
                   uint32_t data_version = 0);
size_result decode(byte_order order, const grammar &g, uint32_t root, uint32_t input_size,
                   const void *input, uint32_t output_capacity, void *output,
                   uint32_t data_version = 0);

// The marker byte that buffers are pre-filled with, unless a test picks
// another.
inline constexpr uint8_t default_fill = 0xA5;

// An 8-byte aligned byte buffer, pre-filled with a marker byte so that
// tests can tell written bytes from untouched ones.
class aligned_buffer {
public:
    aligned_buffer() = default;
    explicit aligned_buffer(size_t size, uint8_t fill = default_fill);
    uint8_t *data() { return reinterpret_cast<uint8_t *>(words_.get()); }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(words_.get()); }
    size_t size() const { return size_; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    std::vector<uint8_t> bytes() const { return {data(), data() + size_}; }

private:
    std::unique_ptr<uint64_t[]> words_;
    size_t size_ = 0;
};

// A stream decoded into a block of exactly its measured size, pre-filled
// with `fill`.  The real decode runs only when the dry run succeeded.
struct decoded_block {
    size_result measured{};  // dry-run decode
    size_result decoded{};   // decode into `native`
    aligned_buffer native;

    bool ok() const { return measured.error == SUCCESS && decoded.error == SUCCESS; }
    // The decoded size (0 unless ok()).
    uint32_t size() const { return ok() ? decoded.size : 0; }
};

decoded_block decode_block(byte_order order, const grammar &g, uint32_t root, const void *stream,
                           uint32_t stream_size, uint32_t data_version = 0,
                           uint8_t fill = default_fill);
inline decoded_block decode_block(byte_order order, const grammar &g, uint32_t root,
                                  const std::vector<uint8_t> &stream, uint32_t data_version = 0,
                                  uint8_t fill = default_fill) {
    return decode_block(order, g, root, stream.data(), static_cast<uint32_t>(stream.size()),
                        data_version, fill);
}

// Everything one encode + decode round trip did.  Each step runs only when
// the one before it succeeded.
struct roundtrip_result {
    byte_order order = byte_order::little;
    uint8_t fill = default_fill;    // what the stream and native buffers held first
    size_result encode_measured{};  // dry-run encode
    size_result encoded{};          // encode into a buffer of exactly that size
    std::vector<uint8_t> stream;    // the encoded bytes (encoded.size of them)
    size_result decode_measured{};  // dry-run decode of the stream
    size_result decoded{};          // decode into an aligned buffer of that size
    aligned_buffer native;          // the decoded block (root record first)

    // True when every step succeeded and each real run wrote exactly what
    // its dry run measured; otherwise says which step went wrong.
    ::testing::AssertionResult ok() const;

    template <class T>
    const T &as() const {
        return *reinterpret_cast<const T *>(native.data());
    }

    // A copy of the decoded block as a T, for blocks that may be shorter
    // than a T: bytes the decoder did not reach read as `fill`.
    template <class T>
    T copy_as() const {
        T value;
        std::memset(&value, fill, sizeof value);
        std::memcpy(&value, native.data(),
                    sizeof value < native.size() ? sizeof value : native.size());
        return value;
    }
};

// Encodes `input` (input_size bytes) in `order`, measuring first, then
// decodes the stream the same way into a buffer pre-filled with `fill`.
roundtrip_result roundtrip(byte_order order, const grammar &g, uint32_t root, const void *input,
                           uint32_t input_size, uint32_t data_version = 0,
                           uint8_t fill = default_fill);

// The record itself (not a pointer to it: pass pointer and size to the
// overload above).
template <class T>
    requires(!std::is_pointer_v<T>)
roundtrip_result roundtrip(byte_order order, const grammar &g, uint32_t root, const T &input,
                           uint32_t data_version = 0, uint8_t fill = default_fill) {
    return roundtrip(order, g, root, &input, static_cast<uint32_t>(sizeof input), data_version,
                     fill);
}

// Byte vector from a list of small integers: bytes({0x12, 0x34}).
std::vector<uint8_t> bytes(std::initializer_list<int> values);

// Native bytes of an object.
template <class T>
std::vector<uint8_t> bytes_of(const T &value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    return {p, p + sizeof value};
}

// The low `width` bytes of `value` as `order` stores them (big: most
// significant first): the expected encoding of a scalar.
std::vector<uint8_t> ordered(byte_order order, uint64_t value, unsigned width);

// The u32 stored in `order` at `p`: the reverse of ordered(order, v, 4), for
// reading the references and scalars of a stream.
uint32_t read_u32(byte_order order, const uint8_t *p);

// Byte vectors one after another: concat({ordered(o, 1, 4), {0xFF}}).
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);

// Expected encoded bytes, written field by field in one byte order:
//   stream_builder(order).u8(2).u16(0x1234).text("hi").bytes()
class stream_builder {
public:
    explicit stream_builder(byte_order order) : order_(order) {}
    stream_builder &u8(uint64_t v) { return put(v, 1); }
    stream_builder &u16(uint64_t v) { return put(v, 2); }
    stream_builder &u32(uint64_t v) { return put(v, 4); }
    stream_builder &raw(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    // A string's characters and its zero byte.
    stream_builder &text(const char *s) { return raw(s, std::strlen(s) + 1); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    stream_builder &put(uint64_t v, unsigned width) {
        const std::vector<uint8_t> b = ordered(order_, v, width);
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    byte_order order_;
    std::vector<uint8_t> bytes_;
};

// True when the `n` bytes at `p` all still hold `fill`: nothing wrote them.
bool all_fill(const void *p, size_t n, uint8_t fill = default_fill);

// The error and size of a conversion, comparable in one expectation.
struct outcome {
    error_code error;
    uint32_t size;
    bool operator==(const outcome &o) const { return error == o.error && size == o.size; }
};
std::ostream &operator<<(std::ostream &os, const outcome &o);
inline outcome of(size_result r) { return {r.error, r.size}; }

}  // namespace brstk_test
