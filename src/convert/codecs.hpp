// SPDX-License-Identifier: MIT
// The byte-order codecs.  Each codec exists twice: as a C function in one of
// the four library codec tables (what a context holds, and what a caller of
// `convert` can replace), and as a policy type whose members the record walk
// is instantiated with, so that the walk of a library table pays no indirect
// call per scalar.  `dynamic_codec` is the policy that goes through whatever
// table the context holds.  Neither buffer needs any alignment.
#pragma once

#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "bytes.hpp"

namespace brstk {

// The host is little-endian (bytes.hpp): the little-endian codecs copy and
// the big-endian ones reverse.
template <bool Reverse>
struct order {
    template <class T>
    static T fix(T v) noexcept {
        return Reverse ? bytes::to_big(v) : bytes::to_little(v);
    }
};

// A codec that stores.  Reverse selects big-endian.
template <bool Reverse>
struct storing_codec {
    using context = conversion_context;
    static constexpr bool dry = false;
    static constexpr bool dynamic = false;
    static constexpr bool reverse = Reverse;
    using O = order<Reverse>;

    template <class C>
    static int copy_scalar(const C &, uint8_t *dst, const uint8_t *src,
                           uint32_t n) noexcept {
        switch (n) {
            case 1: *dst = *src; return 0;
            case 2: std::memcpy(dst, src, 2); return 0;
            case 4: std::memcpy(dst, src, 4); return 0;
            case 8: std::memcpy(dst, src, 8); return 0;
            default: return 1;
        }
    }
    template <class C>
    static void zero_fill(const C &, uint8_t *dst, uint64_t n) noexcept {
        std::memset(dst, 0, static_cast<size_t>(n));
    }
    template <class C>
    static void copy_bytes(const C &, uint8_t *dst, const uint8_t *src,
                           uint64_t n) noexcept {
        // The source may lie anywhere in the caller's memory, even overlap
        // the destination when a caller converts in place.
        std::memmove(dst, src, static_cast<size_t>(n));
    }
    template <class C>
    static uint64_t convert_u8(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        *dst = *src;
        return *dst;
    }
    // write_uN: native at src -> table order at dst, returns the native value.
    template <class C>
    static uint64_t write_u16(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint16_t v = bytes::load16(src);
        bytes::store16(dst, O::fix(v));
        return v;
    }
    template <class C>
    static uint64_t write_u32(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint32_t v = bytes::load32(src);
        bytes::store32(dst, O::fix(v));
        return v;
    }
    template <class C>
    static uint64_t write_u64(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint64_t v = bytes::load64(src);
        bytes::store64(dst, O::fix(v));
        return v;
    }
    // read_uN: table order at src -> native at dst, returns the value.
    template <class C>
    static uint64_t read_u16(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint16_t v = O::fix(bytes::load16(src));
        bytes::store16(dst, v);
        return v;
    }
    template <class C>
    static uint64_t read_u32(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint32_t v = O::fix(bytes::load32(src));
        bytes::store32(dst, v);
        return v;
    }
    template <class C>
    static uint64_t read_u64(const C &, uint8_t *dst, const uint8_t *src) noexcept {
        const uint64_t v = O::fix(bytes::load64(src));
        bytes::store64(dst, v);
        return v;
    }
};

// A dry-run codec: computes the same values, stores nothing, and never
// touches dst (which is null in a dry run).
template <bool Reverse>
struct dry_codec {
    using context = conversion_context;
    static constexpr bool dry = true;
    static constexpr bool dynamic = false;
    static constexpr bool reverse = Reverse;
    using O = order<Reverse>;

    template <class C>
    static int copy_scalar(const C &, uint8_t *, const uint8_t *, uint32_t n) noexcept {
        return (n == 1 || n == 2 || n == 4 || n == 8) ? 0 : 1;
    }
    template <class C>
    static void zero_fill(const C &, uint8_t *, uint64_t) noexcept {}
    template <class C>
    static void copy_bytes(const C &, uint8_t *, const uint8_t *, uint64_t) noexcept {}
    template <class C>
    static uint64_t convert_u8(const C &, uint8_t *, const uint8_t *src) noexcept {
        return *src;
    }
    template <class C>
    static uint64_t write_u16(const C &, uint8_t *, const uint8_t *src) noexcept {
        return bytes::load16(src);
    }
    template <class C>
    static uint64_t write_u32(const C &, uint8_t *, const uint8_t *src) noexcept {
        return bytes::load32(src);
    }
    template <class C>
    static uint64_t write_u64(const C &, uint8_t *, const uint8_t *src) noexcept {
        return bytes::load64(src);
    }
    template <class C>
    static uint64_t read_u16(const C &, uint8_t *, const uint8_t *src) noexcept {
        return O::fix(bytes::load16(src));
    }
    template <class C>
    static uint64_t read_u32(const C &, uint8_t *, const uint8_t *src) noexcept {
        return O::fix(bytes::load32(src));
    }
    template <class C>
    static uint64_t read_u64(const C &, uint8_t *, const uint8_t *src) noexcept {
        return O::fix(bytes::load64(src));
    }
};

using little_endian_codec = storing_codec<false>;
using big_endian_codec = storing_codec<true>;
using dry_little_endian_codec = dry_codec<false>;
using dry_big_endian_codec = dry_codec<true>;

// Every byte through the context's own table.  Sizes wider than the table's
// 32-bit count are passed in pieces.
struct dynamic_codec {
    using context = conversion_context;
    static constexpr bool dry = false;
    static constexpr bool dynamic = true;
    static constexpr bool reverse = false;

    static int copy_scalar(const conversion_context &c, uint8_t *dst, const uint8_t *src,
                           uint32_t n) {
        return c.codec_table.copy_scalar(dst, src, n);
    }
    static void zero_fill(const conversion_context &c, uint8_t *dst, uint64_t n) {
        while (n > 0) {
            const uint32_t piece = n > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(n);
            c.codec_table.zero_fill(dst, piece);
            if (dst != nullptr) dst += piece;
            n -= piece;
        }
    }
    static void copy_bytes(const conversion_context &c, uint8_t *dst, const uint8_t *src,
                           uint64_t n) {
        while (n > 0) {
            const uint32_t piece = n > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(n);
            c.codec_table.copy_bytes(dst, src, piece);
            if (dst != nullptr) dst += piece;
            src += piece;
            n -= piece;
        }
    }
    static uint64_t convert_u8(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.convert_u8(dst, src);
    }
    static uint64_t write_u16(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.write_u16(dst, src);
    }
    static uint64_t write_u32(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.write_u32(dst, src);
    }
    static uint64_t write_u64(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.write_u64(dst, src);
    }
    static uint64_t read_u16(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.read_u16(dst, src);
    }
    static uint64_t read_u32(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.read_u32(dst, src);
    }
    static uint64_t read_u64(const conversion_context &c, uint8_t *dst, const uint8_t *src) {
        return c.codec_table.read_u64(dst, src);
    }
};

// The four library tables, as C function tables.
extern const codec_table table_little_endian;
extern const codec_table table_big_endian;
extern const codec_table table_dry_little_endian;
extern const codec_table table_dry_big_endian;

[[nodiscard]] inline bool same_table(const codec_table &a, const codec_table &b) noexcept {
    return a.copy_scalar == b.copy_scalar && a.zero_fill == b.zero_fill &&
           a.copy_bytes == b.copy_bytes && a.convert_u8 == b.convert_u8 &&
           a.write_u16 == b.write_u16 && a.write_u32 == b.write_u32 &&
           a.write_u64 == b.write_u64 && a.read_u16 == b.read_u16 &&
           a.read_u32 == b.read_u32 && a.read_u64 == b.read_u64;
}

}  // namespace brstk
