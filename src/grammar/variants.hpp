// SPDX-License-Identifier: MIT
// The variant a UNION entry reads.  The variants of a union are consecutive
// records of the grammar, the first at the entry's sub_index, and the
// selector announced before the union picks one by its place among them.
// A selector past the table walks whatever records follow it, unless the
// union says how many variants it has.
//
// Relies on the walk state's selector (grammar/roles.hpp announces it) and
// on the validator machine for the union's own check.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/validator.hpp"
#include "grammar/walk_state.hpp"

namespace brstk {

// The first entry of the variant that the selector picks, in `variant`.  A
// union with no selector announced is an inconsistent grammar
// (UNKNOWN_ERROR); a selector the union's program refuses at the data
// version is INVALID_ENUM, and so is one at or above the union's `count`
// when that is not 0: it is the number of variants.  On a run of unions
// (ARRAY or REPEATED) `count` is the run's capacity instead, and bounds no
// selector.  Outside a run the selector is used up, so each
// union needs one of its own; every element of a run of unions reads the
// variant the one selector picked.  Inlined into each walk's union step.
template <class Context>
[[nodiscard, gnu::always_inline]] inline error_code choose_variant(Context &ctx, walk_state &st,
                                                                   const grammar_entry &e,
                                                                   uint32_t data_version,
                                                                   bool in_run,
                                                                   uint32_t &variant) noexcept {
    if (st.selector_state == state_none) return UNKNOWN_ERROR;
    // One test for a union with neither a count nor a program.
    if ((e.count | e.program) != 0) {
        if (e.count != 0 && (e.flags & (ARRAY | REPEATED)) == 0 && st.selector >= e.count)
            return INVALID_ENUM;
        if (!check_value(ctx, e, st.selector, data_version)) return INVALID_ENUM;
    }
    variant = e.sub_index + static_cast<uint32_t>(st.selector);
    if (!in_run) st.selector_state = state_none;
    return SUCCESS;
}

}  // namespace brstk
