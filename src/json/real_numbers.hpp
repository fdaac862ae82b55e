// SPDX-License-Identifier: MIT
// The JSON reader's floating-point values: the bits of a BRSTK_FLOAT
// field from a number token (fraction and exponent allowed) or from one of
// the strings the writer gives the values no number spells.  Correctly
// rounded to nearest by std::from_chars, which neither looks at the locale
// nor allocates.  Relies on the token table (tokenizer.hpp).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "json/tokenizer.hpp"

namespace brstk::reader {

// The bits of `v` as a float (size 4) or a double (size 8).
[[nodiscard]] inline uint64_t float_bits(double v, uint32_t size) noexcept {
    if (size == 4) {
        const auto f = static_cast<float>(v);
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// "NaN", "Infinity" and "-Infinity", as the writer spells them; false for
// any other string.  NaN reads as the quiet NaN with no payload.
[[nodiscard]] inline bool non_finite_bits(const uint8_t *text, const json_token &s, uint32_t size,
                                          uint64_t &bits) noexcept {
    const auto *p = reinterpret_cast<const char *>(text + s.start);
    const uint32_t n = s.end - s.start;
    auto is = [&](const char *word) {
        return std::strlen(word) == n && std::memcmp(p, word, n) == 0;
    };
    const bool wide = size == 8;
    if (is("NaN")) {
        bits = wide ? 0x7FF8000000000000ull : 0x7FC00000u;
    } else if (is("Infinity")) {
        bits = wide ? 0x7FF0000000000000ull : 0x7F800000u;
    } else if (is("-Infinity")) {
        bits = wide ? 0xFFF0000000000000ull : 0xFF800000u;
    } else {
        return false;
    }
    return true;
}

// Whether a number from_chars finds out of range is beyond the largest
// value (true) or below the smallest subnormal: the power of ten of its
// leading digit, from the digits before the point (or the zeros after it)
// and the exponent.  Only far-off magnitudes are out of range, so the sign
// of that power decides.
[[nodiscard]] inline bool too_large(const char *p, const char *end) noexcept {
    if (p < end && *p == '-') ++p;
    int64_t power = 0;
    while (p < end && *p == '0') ++p;
    if (p < end && *p >= '1' && *p <= '9') {
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
            ++power;
        }
        if (p < end && *p == '.') ++p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
    } else if (p < end && *p == '.') {
        ++p;
        while (p < end && *p == '0') {
            ++p;
            --power;
        }
        while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        int64_t exponent = 0;
        // Saturates far beyond any exponent that matters.
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
        power += negative ? -exponent : exponent;
    }
    return power > 0;
}

// The bits of a JSON number (integer, fraction or exponent) rounded to the
// nearest float (size 4) or double (size 8), ties to even.  A magnitude
// that rounds to infinity fails; one below the smallest subnormal is a zero
// of the number's sign.
[[nodiscard]] inline bool parse_float(const uint8_t *text, const json_token &number, uint32_t size,
                                      uint64_t &bits) noexcept {
    const auto *p = reinterpret_cast<const char *>(text + number.start);
    const auto *end = reinterpret_cast<const char *>(text + number.end);
    std::from_chars_result r{};
    if (size == 4) {
        float f = 0;
        r = std::from_chars(p, end, f, std::chars_format::general);
        if (r.ec == std::errc{}) {
            uint32_t b;
            std::memcpy(&b, &f, sizeof b);
            bits = b;
        }
    } else {
        double d = 0;
        r = std::from_chars(p, end, d, std::chars_format::general);
        if (r.ec == std::errc{}) std::memcpy(&bits, &d, sizeof bits);
    }
    if (r.ec == std::errc{}) return r.ptr == end;
    if (r.ec != std::errc::result_out_of_range || too_large(p, end)) return false;
    bits = float_bits(*p == '-' ? -0.0 : 0.0, size);
    return true;
}

}  // namespace brstk::reader
