// SPDX-License-Identifier: MIT
// Checks that a decoded block of the pointers or list grammar is
// self-contained: every pointer designates room for its target inside the
// block, every counted array behind a pointer ends inside it and every
// string finds its zero byte inside it.  A caller walking the block as its
// grammar says then never leaves it.
#pragma once

#include <cstdint>

#include "fuzz_grammars.hpp"

namespace brstk_fuzz {

// Null when the block is self-contained, else what is wrong.
const char *check_self_contained(uint32_t grammar, const uint8_t *block, uint32_t size);

}  // namespace brstk_fuzz
