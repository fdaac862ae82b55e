// SPDX-License-Identifier: MIT
// The state of one JSON write, shared by every level of the record walk:
// the grammar and validator fields and the input cursor under the names the
// walk reads, the text output cursor, the identity tables and the member
// name lengths measured so far and the counted arrays written.  Relies on brastelwick.h for the grammar
// types, on grammar/vm_state.hpp for the validator machine's registers and
// on limits.hpp for the size of the first identity tables.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/vm_state.hpp"
#include "limits.hpp"

namespace brstk {
struct json_chain_store;
}

// A counted array written in place: the identity number of its object, the
// record type and element count it was written with, and the next copy of
// the same array written later with a larger count (an index into the copy
// table, or UINT32_MAX).
struct json_counted_copy {
    uintptr_t address;
    uint64_t count;
    uint32_t number;
    uint32_t sub_index;
    uint32_t next;
};

// The state of one brstk_encode_json call.  Zero it, then fill the grammar,
// cursor and layout fields.  The tables are owned by whoever zeroed the
// context and are released with the side's identities::release.  The
// identity tables start inside the context, so a context in use is never
// copied or moved.
struct json_writer_context {
    uint32_t grammar_count;
    const grammar_entry *grammar;
    // The validator machine's registers (grammar/validator.hpp runs it).
    brstk::vm_state vm;
    // Input cursor: the native record being written.  input_size
    // BRSTK_UNBOUNDED sets no bound (pointer targets).
    const uint8_t *input;
    uint32_t input_pos;
    uint32_t input_size;
    // Output cursor.  A null output measures: pieces are checked against
    // output_limit and counted but not stored.  The room for text is
    // output_limit - output_pos bytes, the piece's zero byte included.
    uint8_t *output;
    uint32_t output_pos;
    uint32_t output_limit;
    // Identity table: record start addresses in the order written.
    uint32_t identity_count;
    uint32_t identity_capacity;
    uintptr_t *identities;
    // 0: compact layout; otherwise indented.
    uint32_t pretty;
    // Open-addressing index over `identities`: slot value n + 1 names
    // identity n, 0 is an empty slot.  The capacity is 0 or a power of two
    // and is kept at least twice the identity count.
    uint32_t *identity_index;
    uint32_t identity_index_capacity;
    // 1 while the last identity is not in the index yet (see
    // indexed_identities::remember).
    uint32_t identity_unindexed;
    // Member name lengths measured so far in this call, by entry index - 1:
    // 0 is not measured yet, n + 1 is n bytes.  Null, or entries from
    // name_size_count on, measure the name each time it is written.  The
    // table belongs to the caller (the document entry keeps it on its stack).
    uint8_t *name_sizes;
    uint32_t name_size_count;
    // Indentation units of the object whose record is being walked at depth
    // 0: a pointer target's record is walked from depth 0, so that the
    // nesting limit counts the levels inside each target, and is indented
    // from where its object stands in the text.
    uint32_t depth_base;
    // Set when a pointer target would be written in place deeper than the
    // walk recurses: the document is then written again by the chain
    // writer (chains.hpp), which walks every target on its own.
    uint32_t chains_needed;
    // The chain writer's fragments while it runs; null otherwise.
    brstk::json_chain_store *chains;
    // Every counted array written in place as a pointer's target, in
    // identity order (identities.hpp, counted_copies).  Starts in
    // first_copies like the identity table.
    json_counted_copy *copies;
    uint32_t copy_count;
    uint32_t copy_capacity;
    // The first identity table and index, used before either needs the
    // heap, so that a small document allocates nothing.
    uintptr_t first_identities[brstk::json_first_identities];
    uint32_t first_identity_index[2 * brstk::json_first_identities];
    json_counted_copy first_copies[brstk::json_first_copies];
};
