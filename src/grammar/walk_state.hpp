// The state words of the walk state: where each role of a record stands.
// A role is announced by a field (1), used up by the run or length it
// governs (2), or seen by a nested record whose parent announced it (3).
// Relies on nothing but <cstdint>.
#pragma once

#include <cstdint>

namespace brstk {

// State words of the walk state.
inline constexpr uint32_t state_none = 0;
inline constexpr uint32_t state_announced = 1;
inline constexpr uint32_t state_in_use = 2;
inline constexpr uint32_t state_inherited = 3;

}  // namespace brstk
