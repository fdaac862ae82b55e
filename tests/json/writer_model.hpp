// SPDX-License-Identifier: MIT
// A plain reference for the JSON writer, and a heap that fails on demand.
//
// The model runs the writer's own walk and hooks with the parts the library
// makes fast replaced by their straightforward forms: every piece of text
// goes through vsnprintf (measured first, then printed only if it fits with
// its zero byte), indentation is written one unit at a time, member names
// are printed up to their zero byte whatever length the walk measured,
// strings are escaped one byte at a time with snprintf for \u00XX, and a
// pointer's target is looked up by scanning the identity table from number
// 0, and the counted array it may name by scanning every one written.  Comparing the library against it on generated records checks the
// decimal and escape formatting, the fit test of every piece, the kept name
// lengths and the identity index together.
//
// fault_heap counts the identity tables' allocations, refuses the one
// numbered fail_at, and counts the blocks still live.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "json/writer_walk.hpp"

namespace brstk_test::json_model {

inline error_code vappend(json_writer_context &c, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measuring;
    va_copy(measuring, args);
    const int n = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    const uint32_t room = c.output_limit - c.output_pos;
    error_code result = SUCCESS;
    if (n < 0 || static_cast<uint64_t>(n) >= room) {
        result = OUTPUT_BUFFER_OVERFLOW;
    } else {
        if (c.output != nullptr)
            std::vsnprintf(reinterpret_cast<char *>(c.output) + c.output_pos, room, format, args);
        c.output_pos += static_cast<uint32_t>(n);
    }
    va_end(args);
    return result;
}

inline std::string escape(const char *text) {
    std::string out;
    for (const char *s = text; *s != 0; ++s) {
        const auto b = static_cast<unsigned char>(*s);
        char piece[8];
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20) {
                    std::snprintf(piece, sizeof piece, "\\u%04x", b);
                    out += piece;
                } else {
                    out += *s;
                }
        }
    }
    return out;
}

struct text {
    template <class... Parts>
    static error_code append(json_writer_context &c, const Parts &...parts) {
        std::string format;
        ((format += conversion(parts)), ...);
        std::array<std::string, sizeof...(Parts)> held;
        return print(c, format, held, std::index_sequence_for<Parts...>{}, parts...);
    }

    // A piece, `units` pieces of indentation, and a piece, one after the
    // other.
    template <class... Parts>
    static error_code append_line(json_writer_context &c, const brstk::json_part::literal &first,
                                  uint32_t units, const Parts &...parts) {
        if (error_code e = append(c, first); e != SUCCESS) return e;
        if (error_code e = indent(c, units); e != SUCCESS) return e;
        return append(c, parts...);
    }

    // Further elements of an integer array, one piece each.
    static uint64_t append_values(json_writer_context &c, const uint8_t *from, uint32_t size,
                                  uint64_t count) {
        for (uint64_t k = 0; k < count; ++k, from += size) {
            uint64_t v = 0;
            std::memcpy(&v, from, size);  // little-endian host
            if (append_line(c, brstk::json_part::literal(","), 0, brstk::json_part::literal(" "),
                            brstk::json_part::number{v}) != SUCCESS)
                return k;
        }
        return count;
    }

    // Indentation one unit at a time.
    static error_code indent(json_writer_context &c, uint32_t units) {
        for (uint32_t i = 0; i < units; ++i) {
            if (error_code e = append(c, brstk::json_part::literal("    ")); e != SUCCESS) return e;
        }
        return SUCCESS;
    }

private:
    static const char *conversion(const brstk::json_part::number &) { return "%llu"; }
    template <class P>
    static const char *conversion(const P &) {
        return "%s";
    }

    static const char *argument(const brstk::json_part::literal &p, std::string &) {
        return p.text;
    }
    static const char *argument(const brstk::json_part::name &p, std::string &) {
        return p.text == nullptr ? "" : p.text;
    }
    static unsigned long long argument(const brstk::json_part::number &p, std::string &) {
        return p.value;
    }
    static const char *argument(const brstk::json_part::escaped_field &p, std::string &held) {
        held = escape(std::string(p.text, p.size).c_str());
        return held.c_str();
    }
    static const char *argument(const brstk::json_part::escaped &p, std::string &held) {
        held = escape(p.text);
        return held.c_str();
    }

    template <class Held, size_t... I, class... Parts>
    static error_code print(json_writer_context &c, const std::string &format, Held &held,
                            std::index_sequence<I...>, const Parts &...parts) {
        return vappend(c, format.c_str(), argument(parts, held[I])...);
    }
};

// The identity table as first described: grows by 16 addresses, scanned
// from number 0.
template <class Heap>
struct linear_identities {
    static constexpr bool deferred = false;
    static error_code remember(json_writer_context &c, uintptr_t address) {
        if (c.identity_count == c.identity_capacity) {
            void *block =
                Heap::resize(c.identities, (c.identity_capacity + 16) * sizeof(uintptr_t));
            if (block == nullptr) return MEMORY_ERROR;
            c.identities = static_cast<uintptr_t *>(block);
            c.identity_capacity += 16;
        }
        c.identities[c.identity_count++] = address;
        return SUCCESS;
    }
    static bool find(const json_writer_context &c, uintptr_t address, uint32_t &number) {
        for (uint32_t i = 0; i < c.identity_count; ++i) {
            if (c.identities[i] == address) {
                number = i;
                return true;
            }
        }
        return false;
    }
    // The counted array a pointer announcing `count` elements may name:
    // when the record first written at its address is a counted array of
    // the pointer's type, the first array of that type at that address, in
    // identity order, that holds as many.
    static brstk::counted_copies::choice choose_copy(const json_writer_context &c,
                                                     uint32_t lowest, uint32_t sub_index,
                                                     uint64_t count) {
        constexpr uint32_t none = brstk::counted_copies::none;
        const json_counted_copy *first = nullptr;
        for (uint32_t i = 0; i < c.copy_count; ++i) {
            if (c.copies[i].number == lowest) first = &c.copies[i];
        }
        if (first == nullptr || first->sub_index != sub_index) return {lowest, none};
        uint32_t last = none;
        for (uint32_t i = 0; i < c.copy_count; ++i) {
            const json_counted_copy &k = c.copies[i];
            if (k.address != first->address || k.sub_index != sub_index) continue;
            if (k.count >= count) return {k.number, none};
            last = i;
        }
        return {none, last};
    }
    static void release(json_writer_context &c) {
        Heap::release(c.identities);
        c.identities = nullptr;
        brstk::counted_copies::release(c);
    }
};

struct fault_heap {
    static inline uint64_t fail_at = 0;  // 1-based; 0 refuses none
    static inline uint64_t calls = 0;
    static inline int64_t live = 0;

    static void reset(uint64_t fail) {
        fail_at = fail;
        calls = 0;
        live = 0;
    }
    static void *resize(void *block, size_t bytes) {
        if (++calls == fail_at) return nullptr;
        void *p = std::realloc(block, bytes);
        if (p != nullptr && block == nullptr) ++live;
        return p;
    }
    static void release(void *block) {
        if (block == nullptr) return;
        --live;
        std::free(block);
    }
};

// The model writes every pointer target in place, however deep.
using model_side =
    brstk::json_side<text, linear_identities<brstk::writer_heap>, UINT32_MAX>;
using faulty_side = brstk::json_side<brstk::json_text, brstk::indexed_identities<fault_heap>>;

}  // namespace brstk_test::json_model
