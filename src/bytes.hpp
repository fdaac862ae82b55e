// SPDX-License-Identifier: MIT
// Byte access: every load and store of a 1, 2, 4 or 8-byte scalar at an
// address that need not be aligned, in host order or little-endian, and
// the conversion of a value to either byte order (the codecs' big-endian
// forms are to_big of a host-order load).  The codecs, the container headers and serialized grammars,
// the JSON reader and tokenizer all read and write scalars through here, so
// the host's byte order is decided in one place: below.
//
// Relies on: memcpy of a constant size, which compilers turn into one plain
// load or store, and the compiler's byte-swap builtins, which become one
// instruction.  Nothing here depends on alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace brstk::bytes {

// The one byte-order decision of the library: it runs on little-endian
// hosts, so a little-endian value is the host's own and a big-endian one is
// reversed.  A big-endian host would need only `to_little` to swap.
static_assert(std::endian::native == std::endian::little, "little-endian hosts only");

// ---- host order -------------------------------------------------------------

[[nodiscard]] inline uint8_t load8(const uint8_t *p) noexcept { return *p; }
[[nodiscard]] inline uint16_t load16(const uint8_t *p) noexcept {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
[[nodiscard]] inline uint32_t load32(const uint8_t *p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
[[nodiscard]] inline uint64_t load64(const uint8_t *p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t *p, uint8_t v) noexcept { *p = v; }
inline void store16(uint8_t *p, uint16_t v) noexcept { std::memcpy(p, &v, 2); }
inline void store32(uint8_t *p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void store64(uint8_t *p, uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// ---- reversal -----------------------------------------------------------------

[[nodiscard]] constexpr uint16_t swap(uint16_t v) noexcept { return __builtin_bswap16(v); }
[[nodiscard]] constexpr uint32_t swap(uint32_t v) noexcept { return __builtin_bswap32(v); }
[[nodiscard]] constexpr uint64_t swap(uint64_t v) noexcept { return __builtin_bswap64(v); }

// A host value as little-endian and back (the same on either side), and as
// big-endian and back.
template <class T>
[[nodiscard]] constexpr T to_little(T v) noexcept {
    return v;
}
template <class T>
[[nodiscard]] constexpr T to_big(T v) noexcept {
    return swap(v);
}

// ---- little-endian ------------------------------------------------------------

[[nodiscard]] inline uint16_t load_le16(const uint8_t *p) noexcept { return to_little(load16(p)); }
[[nodiscard]] inline uint32_t load_le32(const uint8_t *p) noexcept { return to_little(load32(p)); }
[[nodiscard]] inline uint64_t load_le64(const uint8_t *p) noexcept { return to_little(load64(p)); }
inline void store_le16(uint8_t *p, uint16_t v) noexcept { store16(p, to_little(v)); }
inline void store_le32(uint8_t *p, uint32_t v) noexcept { store32(p, to_little(v)); }
inline void store_le64(uint8_t *p, uint64_t v) noexcept { store64(p, to_little(v)); }

}  // namespace brstk::bytes
