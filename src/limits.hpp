// SPDX-License-Identifier: MIT
// Limits and choices the library makes on its own, in one place.  Each one
// that a user can meet is documented in include/brastelwick.h as well.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// Deepest inline nesting of records a walk follows (root = 0).
inline constexpr uint32_t max_nesting_depth = BRSTK_MAX_NESTING_DEPTH;

// Deepest object nesting the JSON writer walks inside one record object
// written in place: nested records and union variants count one level, an
// element of an array of records two.  Each pointer target's record starts
// again at depth 0, so chains of targets are not bounded by it.  Targets
// are written in place by recursion while their objects stand at most this
// deep in the text; a deeper target hands the document to the chain writer
// (json/chains.hpp), whose native stack use does not grow with depth.
inline constexpr uint32_t json_max_depth = BRSTK_JSON_MAX_DEPTH;

// Steps of one conversion that take no input byte (records, and elements of
// runs, whose fields are all absent, transient or empty) before the walk
// gives up with UNSUPPORTED.  Such steps are what a grammar can multiply
// without bound (nested records that fan out, huge counts of empty
// elements); real data has few of them.
inline constexpr uint64_t max_idle_steps = BRSTK_MAX_IDLE_STEPS;

}  // namespace brstk

// ---------------------------------------------------------------------------
// The JSON reader.
namespace brstk {

// Deepest nesting of arrays and objects in a JSON text, the root object
// being level 1.  The tokenizer keeps its open containers in the token table
// itself, so this bounds nothing on the stack (the text's length bounds the
// table); it is set far above the nesting of the long pointer chains the
// writer writes (a list of a million nodes nests a million objects).  A
// deeper text fails with JSON_SYNTAX_ERROR.
inline constexpr uint32_t json_max_nesting = BRSTK_JSON_MAX_NESTING;

// Tokens the token table is first made with; it doubles when full.
inline constexpr uint32_t json_first_token_capacity = 64;
// Tokens of a document read without a call to the heap: brstk_decode_json
// keeps them on its stack (6 KB), enough for a text of about 1.5 KB.
inline constexpr uint32_t json_stack_tokens = 256;

// An object with more members than this gets a name index for the lookups
// of its record walk, and reference resolution indexes identities once
// there are more targets than this; below it a scan is as fast.
inline constexpr uint32_t json_index_threshold = 8;

// The JSON writer measures each member name once per call for the first
// this many grammar entries (a table of this many bytes on its stack); the
// names of later entries are measured each time they are written.
inline constexpr uint32_t json_name_sizes_kept = 256;

// Record objects the JSON writer numbers before its identity table needs
// the heap (the table and its index of twice as many slots start in the
// call's context); both double from there.
inline constexpr uint32_t json_first_identities = 16;

// Counted arrays written as pointer targets that the JSON writer keeps
// before its table of them needs the heap; it doubles from there.
inline constexpr uint32_t json_first_copies = 4;

}  // namespace brstk
