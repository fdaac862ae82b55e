// SPDX-License-Identifier: MIT
// The value flags: how the JSON writer and reader spell a scalar's value
// (signed, floating-point, text), and which entries can carry one.  The
// binary engine never looks at them.  One rule for the writer, the reader
// and the grammar checker, so that what one refuses the others refuse too.
// Relies on grammar/entries.hpp for the flag tests and roles.hpp for
// the role flags.
#pragma once

#include <cstdint>

#include "grammar/entries.hpp"
#include "grammar/roles.hpp"

namespace brstk {

inline constexpr uint32_t value_flags = BRSTK_SIGNED | BRSTK_FLOAT | BRSTK_TEXT;

// Whether an entry's value flags (it has at least one) are ones it can
// carry: exactly one, on a scalar that is not a bitfield, of a width the
// flag fits, and a float or text announces nothing (a length or count in
// floating point or text is no number the walk can use).
[[nodiscard]] constexpr bool value_flags_fit(const grammar_entry &e) noexcept {
    const uint32_t v = e.flags & value_flags;
    if ((v & (v - 1)) != 0) return false;
    if (e.sub_index != 0 || is_bitfield(e) || has(e, POINTER | STRING | UNION)) return false;
    switch (v) {
        case BRSTK_SIGNED: return is_codec_size(e.size);
        case BRSTK_FLOAT: return (e.size == 4 || e.size == 8) && !has(e, role_flags);
        default: return e.size != 0 && !has(e, role_flags);
    }
}

}  // namespace brstk
