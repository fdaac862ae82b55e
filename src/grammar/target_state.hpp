// SPDX-License-Identifier: MIT
// The walk state a pointer target is walked with, saved where the pointer
// is met and restored when the target is reached after the root record.
// The binary engine's pending records and the JSON reader's targets both
// embed it.
//
// A target inherits what selects and sizes it (selector, element count,
// element size, with their state words as they stood) but none of the
// lengths of the pointer's record: its bytes lie outside them.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

struct target_state {
    uint64_t selector;
    uint64_t element_count;
    uint64_t element_size;
    uint32_t selector_state;
    uint32_t count_state;
    uint32_t element_size_state;
};

[[nodiscard]] constexpr target_state save_target_state(const walk_state &st) noexcept {
    return target_state{st.selector,       st.element_count, st.element_size,
                        st.selector_state, st.count_state,   st.element_size_state};
}

// The walk state of the target's record walk: the saved words, no length.
[[nodiscard]] constexpr walk_state target_walk_state(const target_state &t) noexcept {
    walk_state st{};
    st.selector = t.selector;
    st.element_count = t.element_count;
    st.element_size = t.element_size;
    st.selector_state = t.selector_state;
    st.count_state = t.count_state;
    st.element_size_state = t.element_size_state;
    return st;
}

}  // namespace brstk
