// Limits and choices the library makes on its own, in one place.  Each one
// that a user can meet is documented in include/brastelwick.h as well.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// Deepest inline nesting of records a walk follows (root = 0).
inline constexpr uint32_t max_nesting_depth = BRSTK_MAX_NESTING_DEPTH;

// Deepest object nesting the JSON writer produces and the JSON reader
// accepts: objects inside objects, arrays and pointer targets written in
// place each count one level, an array of records two.
inline constexpr uint32_t json_max_depth = BRSTK_JSON_MAX_DEPTH;

// The conversion modes of the record walk.
inline constexpr uint32_t mode_encode = 1;
inline constexpr uint32_t mode_decode = 2;

// State words of the walk state.
inline constexpr uint32_t state_none = 0;
inline constexpr uint32_t state_announced = 1;
inline constexpr uint32_t state_in_use = 2;
inline constexpr uint32_t state_inherited = 3;

// Decoded record targets are placed so that the address their pointer holds
// is a multiple of this.
inline constexpr uint32_t target_alignment = 8;

// Width of a stream reference.
inline constexpr uint32_t reference_size = 4;

}  // namespace brstk
