// SPDX-License-Identifier: MIT
// The deferred pointer list.  While a record is walked every non-null
// POINTER or STRING field leaves one pending_pointer behind; after the root
// record the list is resolved in order (resolve.inl).  Records are zeroed
// and appended at the tail; they are carved from blocks that double in size
// (so a graph of a million pointers makes a few dozen allocations and is
// walked in memory order).  The list's first record (the root) is the first
// record of the oldest block, whose header keeps the tail and the newest
// block, so that no record carries them.
//
// A root conversion owns the list from the root record on (root_pending_list)
// and run_root is the one way every entry point runs one.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/target_state.hpp"

struct brstk_pending_pointer {
    uint32_t slot_position;          // output position of the pointer's slot
    uint32_t extent;                 // input bytes the target took; 0 until resolved
    uint32_t target_offset;          // the pointer field's target_offset
    uint32_t encoded_target_offset;  // the pointer field's encoded_target_offset
    brstk::target_state saved;       // walk state inherited by the target
    uintptr_t pointer_value;         // encode: native address; decode: stream reference
    uintptr_t resolved_value;        // encode: reference written; decode: address written
    uint32_t target_index;           // first entry of the target record; 0 for strings
    uint32_t field_index;            // the pointer field's entry; 0 for the root
    pending_pointer *next;
    // Decoding only: the native bytes of the target this record placed, and
    // for a slot that points into another record's bytes (a shared target of
    // another type, or an interior pointer), that record.
    uintptr_t region_start;
    uintptr_t region_end;
    pending_pointer *host;
    uintptr_t slot_value;            // what the slot holds after the interior pass
};

namespace brstk {

// Allocates one zeroed record and appends it; null when the allocation fails.
[[nodiscard]] pending_pointer *add_pending(conversion_context &ctx) noexcept;

// Appends a record for a pointer met with the walk state `st`.
[[nodiscard]] error_code pend_pointer(conversion_context &ctx, const walk_state &st,
                                      uintptr_t pointer_value, uint32_t target_offset,
                                      uint32_t encoded_target_offset, uint32_t slot_position,
                                      uint32_t field_index, uint32_t target_index) noexcept;

// The number of records in the list that starts at `head` (a list made by
// add_pending and pend_pointer), told from its blocks.
[[nodiscard]] uint32_t count_pending(const pending_pointer *head) noexcept;

// Releases every record from the head on and leaves head and cursor null.
void free_pending(conversion_context &ctx) noexcept;

// The pending list of one root conversion, released however the conversion
// ends.  A list that is there already is someone else's (a root conversion
// starts with an empty list): it is not owned, and is left alone.
class root_pending_list {
public:
    explicit root_pending_list(conversion_context &ctx) noexcept
        : ctx_(ctx), owned_(ctx.pending_head == nullptr && ctx.pending_cursor == nullptr) {}
    root_pending_list(const root_pending_list &) = delete;
    root_pending_list &operator=(const root_pending_list &) = delete;
    // A conversion without pointers has nothing to release.
    ~root_pending_list() {
        if (owned_ && (ctx_.pending_head != nullptr || ctx_.pending_cursor != nullptr))
            free_pending(ctx_);
    }
    [[nodiscard]] bool owned() const noexcept { return owned_; }

private:
    conversion_context &ctx_;
    bool owned_;
};

// A root conversion with a binary walker (walker.hpp): the root record joins
// the list as a known target, is walked, and then every pending target is
// converted after it.  The walk's error comes first, then the targets'; the
// consumed and produced counts are the root record's own.
template <class Walker>
[[nodiscard]] walk_result run_root(Walker &w, conversion_context &ctx, uint32_t root_index,
                                   walk_state st) {
    root_pending_list list(ctx);
    if (!list.owned()) return walk_result{UNKNOWN_ERROR, 0, 0};
    if (error_code e = w.register_root(root_index); e != SUCCESS) return walk_result{e, 0, 0};
    walk_result r = w.record(root_index, st, 0);
    if (r.error == SUCCESS) r.error = w.resolve_pending();
    return r;
}

}  // namespace brstk
