// Helpers for writing grammars and running conversions in tests.
//
// Grammars are built from real C structs, so the same test is right on
// 32-bit and 64-bit hosts:
//
//     struct point { uint16_t x; uint32_t y; };
//     brstk_test::grammar g;
//     const uint32_t root = g.record({
//         BRSTK_FIELD(point, x),
//         BRSTK_FIELD(point, y),          // record() sets LAST on the final entry
//     });
//     point in{1, 2};
//     auto r = brstk_test::roundtrip(brstk_test::byte_order::big, g, root, in);
//     ASSERT_TRUE(r.ok());
//     EXPECT_EQ(r.stream, brstk_test::bytes({0, 1, 0, 0, 0, 2}));
//     EXPECT_EQ(r.as<point>().y, 2u);
//
// Entries are made with field(), bitfield(), nested(), union_of(),
// pointer() and string_field() and refined with the chainable setters of
// `entry` (last(), with(), version(), program(), ...).  Indices are 1-based,
// as in the library: grammar::add() and grammar::record() return the index
// of the first entry they appended, and next_index() tells the index the
// next appended entry will get, for records that refer forward.
//
// roundtrip() and decode_block() run the conversions into marker-filled
// buffers; stream_builder writes the stream a test expects, field by field,
// and outcome/of() compare a conversion's code and size in one expectation.
//
// Validator programs go into PROGRAM_BYTES carrier entries with
// grammar::program(); the 44 bytes after `flags` of each carrier hold the
// byte code, a longer program spilling into the following carriers.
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

namespace brstk_test {

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

// A grammar_entry with chainable setters.  Converts to grammar_entry.
struct entry {
    grammar_entry e{};

    entry &with(uint32_t flags) { e.flags |= flags; return *this; }
    entry &without(uint32_t flags) { e.flags &= ~flags; return *this; }
    entry &last() { return with(LAST); }
    // First data version with the field, and the value decoding writes when
    // the field is absent (or TRANSIENT).
    entry &version(uint32_t first_version, uint64_t default_value = 0) {
        e.version = first_version;
        e.default_value = default_value;
        return *this;
    }
    entry &default_value(uint64_t value) { e.default_value = value; return *this; }
    entry &sub(uint32_t index) { e.sub_index = index; return *this; }
    entry &program(uint32_t carrier_index) { e.program = carrier_index; return *this; }
    entry &count(uint32_t capacity) { e.count = capacity; return *this; }
    entry &size(uint32_t bytes) { e.size = bytes; return *this; }
    entry &target(uint32_t native_offset, uint32_t encoded_offset) {
        e.target_offset = native_offset;
        e.encoded_target_offset = encoded_offset;
        return *this;
    }
    entry &named(const char *name, const char *struct_name = nullptr) {
        e.name = name;
        e.struct_name = struct_name;
        return *this;
    }
    entry &validate(brstk_validate_fn fn) { e.validate = fn; return *this; }

    operator grammar_entry() const { return e; }  // NOLINT: implicit on purpose
};

// A scalar (or raw block, or fixed character field) of `size` bytes.
entry field(uint32_t offset, uint32_t size, uint32_t flags = 0);

// A bitfield in the 32-bit storage unit at `unit_offset`.
entry bitfield(uint32_t unit_offset, uint16_t bit_offset, uint16_t bit_width, uint32_t flags = 0);

// A nested record of native `size` bytes whose first entry is `sub_index`.
entry nested(uint32_t offset, uint32_t size, uint32_t sub_index, uint32_t flags = 0);

// A UNION of native footprint `size` whose variant table starts at
// `variants_index` (one single-entry record per selector value).
entry union_of(uint32_t offset, uint32_t size, uint32_t variants_index, uint32_t flags = 0);

// A POINTER (native pointer width) to the record at `target_index`.
entry pointer(uint32_t offset, uint32_t target_index, uint32_t flags = 0);

// A STRING (native pointer width).
entry string_field(uint32_t offset, uint32_t flags = 0);

// Field helpers taking the offset and size from a struct member.
#define BRSTK_OFFSET(type, member) static_cast<uint32_t>(offsetof(type, member))
#define BRSTK_SIZEOF(type, member) static_cast<uint32_t>(sizeof(((type *)nullptr)->member))
#define BRSTK_FIELD(type, member) \
    ::brstk_test::field(BRSTK_OFFSET(type, member), BRSTK_SIZEOF(type, member))

// ---------------------------------------------------------------------------
// Grammars
// ---------------------------------------------------------------------------

class grammar {
public:
    // Appends one entry as it is; returns its index.
    uint32_t add(const grammar_entry &e);
    // Appends a record and sets LAST on its final entry; returns the index
    // of its first entry.
    uint32_t record(std::initializer_list<entry> entries);
    uint32_t record(const std::vector<entry> &entries);
    // Appends entries without touching their flags (for grammars that are
    // wrong on purpose, e.g. a record without LAST); returns the first index.
    uint32_t raw(std::initializer_list<entry> entries);
    // Appends a variant table: one single-entry record (with LAST) per
    // selector value, in order; returns the index of variant 0.
    uint32_t variants(std::initializer_list<entry> variants);
    // Appends PROGRAM_BYTES carriers holding `code` (44 bytes each, the
    // unused tail zero, i.e. no-ops); returns the index of the first carrier.
    uint32_t program(const std::vector<uint8_t> &code);
    // Appends `n` copies of `filler` carriers: convenience for placing a
    // program at a chosen index.
    uint32_t pad(uint32_t n, const grammar_entry &filler = grammar_entry{});

    uint32_t next_index() const { return static_cast<uint32_t>(entries_.size()) + 1; }
    uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
    const grammar_entry *data() const { return entries_.data(); }
    grammar_entry &at(uint32_t index) { return entries_.at(index - 1); }
    const grammar_entry &at(uint32_t index) const { return entries_.at(index - 1); }

private:
    std::vector<grammar_entry> entries_;
};

// The 44 program bytes of a carrier entry (the bytes right after `flags`).
uint8_t *program_bytes(grammar_entry &carrier);
const uint8_t *program_bytes(const grammar_entry &carrier);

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
