// SPDX-License-Identifier: MIT
// Text shared by the commands: quoted and escaped strings, flag names, and
// printf into a std::string.
#include <cstdarg>
#include <cstdio>

#include "tool.hpp"

namespace brstk_tool {

std::string format(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    va_list b;
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, fmt, a);
    va_end(a);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, b);
    va_end(b);
    return s;
}

// C escapes, so that any byte shows as printable ASCII and the text reads
// back as the same bytes in a C string literal.
std::string quoted(const uint8_t *bytes, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F)
                s += format("\\%03o", c);  // octal: a following digit cannot join it
            else
                s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

std::string flag_names(uint32_t flags, const char *separator) {
    static const struct {
        uint32_t bit;
        const char *name;
    } known[] = {
        {LAST, "LAST"},           {NO_GAP, "NO_GAP"},
        {TRANSIENT, "TRANSIENT"}, {SUB_LENGTH, "SUB_LENGTH"},
        {TOTAL_LENGTH, "TOTAL_LENGTH"}, {REPEATED, "REPEATED"},
        {SELECTOR, "SELECTOR"},   {UNION, "UNION"},
        {ELEMENT_SIZE, "ELEMENT_SIZE"}, {ELEMENT_COUNT, "ELEMENT_COUNT"},
        {ARRAY, "ARRAY"},         {POINTER, "POINTER"},
        {STRING, "STRING"},       {NULLABLE, "NULLABLE"},
        {ZERO_TERMINATED, "ZERO_TERMINATED"}, {ANY_TARGET, "ANY_TARGET"},
        {BRSTK_SIGNED, "BRSTK_SIGNED"}, {BRSTK_FLOAT, "BRSTK_FLOAT"},
        {BRSTK_TEXT, "BRSTK_TEXT"},     {PROGRAM_BYTES, "PROGRAM_BYTES"},
    };
    std::string s;
    uint32_t rest = flags;
    for (const auto &k : known) {
        if ((flags & k.bit) == 0) continue;
        if (!s.empty()) s += separator;
        s += k.name;
        rest &= ~k.bit;
    }
    if (rest != 0) {
        if (!s.empty()) s += separator;
        s += format("0x%x", rest);  // reserved bits, shown as they are
    }
    return s.empty() ? "0" : s;
}

}  // namespace brstk_tool
