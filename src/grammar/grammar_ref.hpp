// SPDX-License-Identifier: MIT
// A grammar as the three values every entry point receives: the root entry
// (1-based), the number of entries and the entries themselves.  The library
// passes grammars inside itself as this one type (the containers, their
// built-in header grammars, a migration's rebuilt grammar); the entries are
// const, so nothing that holds one can write them.  Relies on brastelwick.h
// for grammar_entry.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

struct grammar_ref {
    uint32_t index;
    uint32_t count;
    const grammar_entry *entries;
};

}  // namespace brstk
