// SPDX-License-Identifier: MIT
// The roles a scalar field can announce (element size, element count,
// selector, sub-length, total length) and what a nested record inherits of
// them.  Every walk (the binary engine, the JSON writer, the JSON reader)
// serves a field's roles through these rules, so a grammar that announces
// one role twice fails with REDEFINE in all of them alike.
//
// Relies on the state words and free_to_announce (grammar/walk_state.hpp)
// and on the validator machine for the selector's own check.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/entries.hpp"
#include "grammar/validator.hpp"
#include "grammar/walk_state.hpp"

namespace brstk {

// ---------------------------------------------------------------------------
// Inheritance
// ---------------------------------------------------------------------------

// What a nested record sees of one state word: what its parent announced
// (1 becomes 3) but never a run or length its parent is using (2 becomes 0).
// 0 stays 0 and 3 stays 3; values no walk produces stay as they are.
[[nodiscard]] constexpr uint32_t inherited(uint32_t s) noexcept {
    return s <= state_inherited ? (s & 1u) * state_inherited : s;
}

// The walk state a nested record starts from, made from its own copy of the
// parent's: the copy is the child's, so a nested record never changes what
// its parent announced.
constexpr void inherit(walk_state &st) noexcept {
    // Most records start with nothing announced: 0 stays 0.
    if ((st.selector_state | st.count_state | st.element_size_state | st.sub_length_state |
         st.total_length_state) == 0)
        return;
    st.selector_state = inherited(st.selector_state);
    st.count_state = inherited(st.count_state);
    st.element_size_state = inherited(st.element_size_state);
    st.sub_length_state = inherited(st.sub_length_state);
    st.total_length_state = inherited(st.total_length_state);
}

// ---------------------------------------------------------------------------
// Announcing
// ---------------------------------------------------------------------------

// The flags that make a scalar announce a role.
inline constexpr uint32_t role_flags =
    ELEMENT_SIZE | ELEMENT_COUNT | SELECTOR | SUB_LENGTH | TOTAL_LENGTH;

// Whether a scalar's value sizes, counts, selects or measures anything.
[[nodiscard]] constexpr bool announces(const grammar_entry &e) noexcept {
    return (e.flags & role_flags) != 0;
}

[[nodiscard]] constexpr error_code announce_element_size(walk_state &st, uint64_t value) noexcept {
    if (!free_to_announce(st.element_size_state)) return REDEFINE;
    st.element_size = value;
    st.element_size_state = state_announced;
    return SUCCESS;
}

[[nodiscard]] constexpr error_code announce_element_count(walk_state &st,
                                                          uint64_t value) noexcept {
    if (!free_to_announce(st.count_state)) return REDEFINE;
    st.element_count = value;
    st.count_state = state_announced;
    return SUCCESS;
}

// A selector must also pass its entry's program, if it has one, at the data
// version (INVALID_ENUM otherwise); a refused selector announces nothing.
template <class Context>
[[nodiscard]] error_code announce_selector(Context &ctx, walk_state &st, const grammar_entry &e,
                                           uint64_t value, uint32_t data_version) noexcept {
    if (!free_to_announce(st.selector_state)) return REDEFINE;
    if (!check_value(ctx, e, value, data_version)) return INVALID_ENUM;
    st.selector = value;
    st.selector_state = state_announced;
    return SUCCESS;
}

// A length field is rewritten from a 64-bit count, so it may be at most 8
// bytes wide (a bitfield always fits): UNSUPPORTED otherwise, checked after
// REDEFINE.
[[nodiscard]] constexpr bool length_fits(const grammar_entry &e) noexcept {
    return is_bitfield(e) || e.size <= 8;
}

// The caller keeps where the field lies, so that it can rewrite it.
[[nodiscard]] constexpr error_code announce_sub_length(walk_state &st, const grammar_entry &e,
                                                       uint64_t value) noexcept {
    if (!free_to_announce(st.sub_length_state)) return REDEFINE;
    if (!length_fits(e)) return UNSUPPORTED;
    st.sub_length = value;
    st.sub_length_state = state_announced;
    return SUCCESS;
}

// `remaining` is the announced total less what the record took before the
// field: the value covers the record from its first byte.
[[nodiscard]] constexpr error_code announce_total_length(walk_state &st, const grammar_entry &e,
                                                         uint64_t remaining) noexcept {
    if (!free_to_announce(st.total_length_state)) return REDEFINE;
    if (!length_fits(e)) return UNSUPPORTED;
    st.total_length = remaining;
    st.total_length_state = state_announced;
    return SUCCESS;
}

// The roles that shape what follows, served in this order: element size,
// element count, selector.  The first rule broken ends it; the roles served
// before it stay announced.  The lengths come after these and need the
// walk's own bookkeeping (announce_sub_length, announce_total_length).
template <class Context>
[[nodiscard, gnu::always_inline]] inline error_code announce_sizes_and_selector(
    Context &ctx, walk_state &st, const grammar_entry &e, uint64_t value,
    uint32_t data_version) noexcept {
    if (has(e, ELEMENT_SIZE)) {
        if (error_code err = announce_element_size(st, value); err != SUCCESS) return err;
    }
    if (has(e, ELEMENT_COUNT)) {
        if (error_code err = announce_element_count(st, value); err != SUCCESS) return err;
    }
    if (has(e, SELECTOR)) return announce_selector(ctx, st, e, value, data_version);
    return SUCCESS;
}

}  // namespace brstk
