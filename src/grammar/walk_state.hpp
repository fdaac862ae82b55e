// SPDX-License-Identifier: MIT
// The state words of the walk state: where each role of a record stands.
// A role is announced by a field (1), used up by the run or length it
// governs (2), or seen by a nested record whose parent announced it (3).
// With them, the questions every walk asks of a walk_state.  Relies on
// brastelwick.h for walk_state.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// State words of the walk state.
inline constexpr uint32_t state_none = 0;
inline constexpr uint32_t state_announced = 1;
inline constexpr uint32_t state_in_use = 2;
inline constexpr uint32_t state_inherited = 3;

// Whether a run is in progress: an ARRAY on its count, or a run on a
// sub-length or total length.
[[nodiscard]] inline bool run_in_progress(const walk_state &st) noexcept {
    return st.count_state == state_in_use || st.sub_length_state == state_in_use ||
           st.total_length_state == state_in_use;
}

// A role may be announced where nothing holds it, or where it is only
// inherited: a record may announce again what its parent announced, but not
// what it announced itself or what a run of it is using.
[[nodiscard]] constexpr bool free_to_announce(uint32_t s) noexcept {
    return s == state_none || s == state_inherited;
}

}  // namespace brstk
