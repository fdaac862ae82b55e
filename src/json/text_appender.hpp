// SPDX-License-Identifier: MIT
// The JSON writer's text appender.  A piece is a short sequence of parts
// (literals, member names, indentation, decimal numbers, escaped strings
// and character fields)
// appended in one step: whole, and only when it fits with a zero byte after
// it in the room left, or not at all.  json_text measures every piece,
// checks the fit, then writes it with hand-made decimal and escape
// formatting.  Relies on writer_context.hpp for the output cursor and on
// convert/codecs.hpp for unaligned native loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "json/writer_context.hpp"

namespace brstk {

// 10 to the power of 0 to 19.
inline constexpr uint64_t decimal_powers[20] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};

// Digits of a number in decimal.  The bit length times log10(2) is the
// count or one less.
[[nodiscard]] constexpr uint32_t decimal_digits(uint64_t v) noexcept {
    const uint64_t v1 = v | 1;
    const auto bits = static_cast<uint32_t>(64 - __builtin_clzll(v1));
    const uint32_t guess = (bits * 1233) >> 12;
    return guess + (v1 >= decimal_powers[guess] ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Text pieces
//
// A piece is a short sequence of parts appended in one step.  Parts only
// carry values; the appender decides how they become text.
// ---------------------------------------------------------------------------
namespace json_part {

struct literal {
    const char *text;
    uint32_t size;
    template <size_t N>
    constexpr literal(const char (&s)[N]) noexcept : text(s), size(N - 1) {}  // NOLINT
};

// A member name, written as it stands; a null name is written empty.  The
// walk gives its length (json_detail::member_name), so that it is measured
// once per call rather than once per member.
struct name {
    const char *text;
    size_t size;
};

// A run of spaces (indentation).
struct spaces {
    uint32_t count;
};

// An unsigned decimal number, with its digit count (measured once, used to
// check the fit and to write from the end).
struct number {
    uint64_t value;
    uint32_t digits;
    constexpr number(uint64_t v) noexcept : value(v), digits(decimal_digits(v)) {}  // NOLINT
};

// The bytes of a zero-terminated text with JSON's escapes applied (the
// surrounding double quotes are literals of their own).
struct escaped {
    const char *text;
    size_t size;   // bytes before the zero byte
    uint64_t width;  // bytes once escaped
    explicit escaped(const char *t) noexcept;
};

// The bytes of a fixed character field up to `size` (no zero byte needed
// after them), with JSON's escapes applied.
struct escaped_field {
    const char *text;
    size_t size;
    uint64_t width;  // bytes once escaped
    escaped_field(const char *t, size_t n) noexcept;
};

}  // namespace json_part

// How one byte of a string value is written: itself, a two-character
// escape, or \u00XX (lower-case hex) for the other bytes below 0x20.
// Bytes from 0x7F up are written unchanged.
[[nodiscard]] constexpr char short_escape(uint8_t byte) noexcept {
    switch (byte) {
        case '"': return '"';
        case '\\': return '\\';
        case 0x08: return 'b';
        case 0x0C: return 'f';
        case 0x0A: return 'n';
        case 0x0D: return 'r';
        case 0x09: return 't';
        default: return 0;
    }
}
[[nodiscard]] constexpr uint32_t escaped_width(uint8_t byte) noexcept {
    return short_escape(byte) != 0 ? 2 : byte < 0x20 ? 6 : 1;
}

// escaped_width of every byte, looked up once per byte of a string value.
struct escape_width_table {
    uint8_t width[256];
    constexpr escape_width_table() noexcept : width{} {
        for (uint32_t b = 0; b < 256; ++b) width[b] = static_cast<uint8_t>(escaped_width(static_cast<uint8_t>(b)));
    }
};
inline constexpr escape_width_table escape_widths{};

// A string value is measured once, both as it stands and escaped: most need
// no escape and are then copied whole.
inline json_part::escaped::escaped(const char *t) noexcept : text(t), size(0), width(0) {
    const auto *s = reinterpret_cast<const uint8_t *>(t);
    for (; *s != 0; ++s) width += escape_widths.width[*s];
    size = static_cast<size_t>(s - reinterpret_cast<const uint8_t *>(t));
}

inline json_part::escaped_field::escaped_field(const char *t, size_t n) noexcept
    : text(t), size(n), width(0) {
    const auto *s = reinterpret_cast<const uint8_t *>(t);
    for (size_t i = 0; i < n; ++i) width += escape_widths.width[s[i]];
}

// Bytes of at most 16 from a source that may end right after them: two
// overlapping loads and stores cover every length without reading or
// writing a byte outside the range.
inline void copy_short(char *to, const char *from, size_t n) noexcept {
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, from, 2);
        std::memcpy(&b, from + n - 2, 2);
        std::memcpy(to, &a, 2);
        std::memcpy(to + n - 2, &b, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

inline void copy_text(char *to, const char *from, size_t n) noexcept {
    if (n <= 16) {
        copy_short(to, from, n);
    } else {
        std::memcpy(to, from, n);
    }
}

// The library's appender: measures the piece, checks that it fits with its
// zero byte, then writes it with hand-made decimal and escape formatting.
// A piece that does not fit leaves the output and output_pos untouched.
struct json_text {
    // The bytes of a piece.
    template <class... Parts>
    [[nodiscard, gnu::always_inline]] static uint64_t measured(const Parts &...parts) noexcept {
        return (uint64_t{0} + ... + measure(parts));
    }

    template <class... Parts>
    [[nodiscard, gnu::always_inline]] static error_code append(json_writer_context &c,
                                                               const Parts &...parts) noexcept {
        const uint64_t n = (uint64_t{0} + ... + measure(parts));
        // output_pos never passes output_limit: every piece written fitted.
        const uint32_t room = c.output_limit - c.output_pos;
        if (n >= room) return OUTPUT_BUFFER_OVERFLOW;
        if (c.output != nullptr) {
            char *at = reinterpret_cast<char *>(c.output) + c.output_pos;
            ((at = put(at, parts)), ...);
        }
        c.output_pos += static_cast<uint32_t>(n);
        return SUCCESS;
    }

    // Three steps in one: the piece `first`, `units` pieces of four spaces,
    // then the piece of `parts`.  When all of it fits it is written at once;
    // otherwise piece by piece, up to the one that does not fit.
    template <class... Parts>
    [[nodiscard, gnu::always_inline]] static error_code append_line(
        json_writer_context &c, const json_part::literal &first, uint32_t units,
        const Parts &...parts) noexcept {
        const uint64_t run = uint64_t{units} * 4;
        const uint64_t n = first.size + run + (uint64_t{0} + ... + measure(parts));
        const uint32_t room = c.output_limit - c.output_pos;
        if (n < room) {
            if (c.output != nullptr) {
                char *at = reinterpret_cast<char *>(c.output) + c.output_pos;
                at = put(at, first);
                at = put(at, json_part::spaces{static_cast<uint32_t>(run)});
                ((at = put(at, parts)), ...);
            }
            c.output_pos += static_cast<uint32_t>(n);
            return SUCCESS;
        }
        if (error_code e = append(c, first); e != SUCCESS) return e;
        if (error_code e = indent(c, units); e != SUCCESS) return e;
        return append(c, parts...);
    }

    // `units` pieces of four spaces, each written whole or not at all: all
    // at once when they fit together, else as many as fit.
    [[nodiscard, gnu::always_inline]] static error_code indent(json_writer_context &c,
                                                               uint32_t units) noexcept {
        const uint32_t room = c.output_limit - c.output_pos;
        const uint64_t n = uint64_t{units} * 4;
        if (n < room) return append(c, json_part::spaces{static_cast<uint32_t>(n)});
        // A unit fits while its bytes and the zero byte do.
        const uint32_t fit = room == 0 ? 0 : (room - 1) / 4;
        if (fit != 0) (void)append(c, json_part::spaces{fit * 4});
        return OUTPUT_BUFFER_OVERFLOW;
    }

    // The further elements of an array of `count` native integers of
    // `size` bytes (1, 2, 4 or 8) at `from`: the piece "," then " " and the
    // value for each, as append_line writes it, up to the first that does
    // not fit.  Returns how many were written whole.  When the widest text
    // of all of them fits, they are written without a check each.
    [[nodiscard]] static uint64_t append_values(json_writer_context &c, const uint8_t *from,
                                                uint32_t size, uint64_t count) noexcept {
        const uint32_t widest = size == 1 ? 3 : size == 2 ? 5 : size == 4 ? 10 : 20;
        // count is at most the input's 2^32 bytes: the product fits.
        if (count * (2 + widest) < c.output_limit - c.output_pos) {
            switch (size) {
                case 1: return values_in_room<1>(c, from, count);
                case 2: return values_in_room<2>(c, from, count);
                case 4: return values_in_room<4>(c, from, count);
                default: return values_in_room<8>(c, from, count);
            }
        }
        for (uint64_t k = 0; k < count; ++k, from += size) {
            if (append_line(c, json_part::literal(","), 0, json_part::literal(" "),
                            json_part::number{native_value(from, size)}) != SUCCESS)
                return k;
        }
        return count;
    }

private:
    [[gnu::always_inline]] static uint64_t native_value(const uint8_t *from,
                                                        uint32_t size) noexcept {
        switch (size) {
            case 1: return *from;
            case 2: return bytes::load16(from);
            case 4: return bytes::load32(from);
            default: return bytes::load64(from);
        }
    }

    template <uint32_t Size>
    static uint64_t values_in_room(json_writer_context &c, const uint8_t *from,
                                   uint64_t count) noexcept {
        uint64_t n = 0;
        if (c.output == nullptr) {
            for (uint64_t k = 0; k < count; ++k, from += Size)
                n += 2 + decimal_digits(native_value(from, Size));
        } else {
            char *const start = reinterpret_cast<char *>(c.output) + c.output_pos;
            char *at = start;
            for (uint64_t k = 0; k < count; ++k, from += Size) {
                at[0] = ',';
                at[1] = ' ';
                at = put(at + 2, json_part::number{native_value(from, Size)});
            }
            n = static_cast<uint64_t>(at - start);
        }
        c.output_pos += static_cast<uint32_t>(n);
        return count;
    }

    [[gnu::always_inline]] static uint64_t measure(const json_part::literal &p) noexcept { return p.size; }
    [[gnu::always_inline]] static uint64_t measure(const json_part::name &p) noexcept { return p.size; }
    [[gnu::always_inline]] static uint64_t measure(const json_part::spaces &p) noexcept { return p.count; }
    [[gnu::always_inline]] static uint64_t measure(const json_part::number &p) noexcept { return p.digits; }
    [[gnu::always_inline]] static uint64_t measure(const json_part::escaped &p) noexcept { return p.width; }
    [[gnu::always_inline]] static uint64_t measure(const json_part::escaped_field &p) noexcept { return p.width; }

    static constexpr char digit_pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Exactly four digits of v < 10000, leading zeros included.
    [[gnu::always_inline]] static void put_four(char *d, uint32_t v) noexcept {
        const uint32_t high = v / 100;
        std::memcpy(d, digit_pairs + high * 2, 2);
        std::memcpy(d + 2, digit_pairs + (v - high * 100) * 2, 2);
    }

    [[gnu::always_inline]] static char *put(char *at, const json_part::literal &p) noexcept {
        std::memcpy(at, p.text, p.size);
        return at + p.size;
    }
    [[gnu::always_inline]] static char *put(char *at, const json_part::name &p) noexcept {
        copy_text(at, p.text, p.size);
        return at + p.size;
    }
    // Indentation of up to four levels is written in place; deeper levels
    // take the loop.
    [[gnu::always_inline]] static char *put(char *at, const json_part::spaces &p) noexcept {
        const uint32_t n = p.count;
        if (n <= 16) {
            if (n >= 8) {
                const uint64_t eight = 0x2020202020202020ull;
                std::memcpy(at, &eight, 8);
                std::memcpy(at + n - 8, &eight, 8);
            } else if (n >= 4) {
                const uint32_t four = 0x20202020u;
                std::memcpy(at, &four, 4);
                std::memcpy(at + n - 4, &four, 4);
            } else {
                for (uint32_t i = 0; i < n; ++i) at[i] = ' ';
            }
            return at + n;
        }
        return put_long_spaces(at, n);
    }
    [[gnu::noinline]] static char *put_long_spaces(char *at, uint32_t count) noexcept {
        static constexpr char run[] = "                                                                ";
        constexpr uint32_t run_size = sizeof run - 1;
        uint32_t left = count;
        for (; left > run_size; left -= run_size, at += run_size) std::memcpy(at, run, run_size);
        copy_text(at, run, left);
        return at + left;
    }
    // From the end: eight digits at a time while the value needs 64 bits,
    // then four at a time in 32-bit steps, each four as two pairs.
    [[gnu::always_inline]] static char *put(char *at, const json_part::number &p) noexcept {
        char *const end = at + p.digits;
        char *d = end;
        uint64_t wide = p.value;
        while (wide > 0xFFFFFFFFu) {
            const uint64_t high = wide / 100000000u;
            const auto low = static_cast<uint32_t>(wide - high * 100000000u);
            wide = high;
            d -= 8;
            put_four(d + 4, low % 10000);
            put_four(d, low / 10000);
        }
        auto v = static_cast<uint32_t>(wide);
        while (v >= 10000) {
            const uint32_t high = v / 10000;
            d -= 4;
            put_four(d, v - high * 10000);
            v = high;
        }
        if (v >= 100) {
            const uint32_t high = v / 100;
            d -= 2;
            std::memcpy(d, digit_pairs + (v - high * 100) * 2, 2);
            v = high;
        }
        if (v >= 10) {
            d -= 2;
            std::memcpy(d, digit_pairs + v * 2, 2);
        } else {
            *--d = static_cast<char>('0' + v);
        }
        return end;
    }
    // A character field has no zero byte to end its runs: each escape is
    // found by the width of the byte, up to the field's end.
    static char *put(char *at, const json_part::escaped_field &p) noexcept {
        const auto *s = reinterpret_cast<const uint8_t *>(p.text);
        if (p.width == p.size) {
            std::memcpy(at, s, p.size);
            return at + p.size;
        }
        static constexpr char hex[] = "0123456789abcdef";
        for (size_t i = 0; i < p.size; ++i) {
            const uint8_t b = s[i];
            if (escape_widths.width[b] == 1) {
                *at++ = static_cast<char>(b);
                continue;
            }
            *at++ = '\\';
            if (const char c = short_escape(b); c != 0) {
                *at++ = c;
            } else {
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[b >> 4];
                *at++ = hex[b & 0xF];
            }
        }
        return at;
    }
    static char *put(char *at, const json_part::escaped &p) noexcept {
        if (p.width == p.size) {
            copy_text(at, p.text, p.size);
            return at + p.size;
        }
        static constexpr char hex[] = "0123456789abcdef";
        const auto *s = reinterpret_cast<const uint8_t *>(p.text);
        for (;;) {
            // Copy the run of bytes that need no escape in one go.
            const uint8_t *run = s;
            // The zero byte's width is not 1, so it ends the run.
            while (escape_widths.width[*s] == 1) ++s;
            std::memcpy(at, run, static_cast<size_t>(s - run));
            at += s - run;
            if (*s == 0) return at;
            *at++ = '\\';
            if (const char c = short_escape(*s); c != 0) {
                *at++ = c;
            } else {
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[*s >> 4];
                *at++ = hex[*s & 0xF];
            }
            ++s;
        }
    }
};

}  // namespace brstk
