// Little-endian byte access for container headers and serialized grammars.
// Values are assembled and split one byte at a time, so the bytes need no
// alignment and the result does not depend on the host's byte order.
#pragma once

#include <cstdint>

namespace brstk::le {

[[nodiscard]] constexpr uint16_t read_u16(const uint8_t *p) noexcept {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

[[nodiscard]] constexpr uint32_t read_u32(const uint8_t *p) noexcept {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

[[nodiscard]] constexpr uint64_t read_u64(const uint8_t *p) noexcept {
    return uint64_t{read_u32(p)} | (uint64_t{read_u32(p + 4)} << 32);
}

constexpr void write_u16(uint8_t *p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr void write_u32(uint8_t *p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr void write_u64(uint8_t *p, uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace brstk::le
