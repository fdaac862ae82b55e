// SPDX-License-Identifier: MIT
// Searches over the pending list made while resolving it: the first earlier
// record with the same pointer value (shared targets), and the pairs of
// targets whose extents lie one inside the other (interior pointers).
//
// indexed_lists gives exactly the same answers in about linear time: a hash
// of pointer values for the duplicates, and a sort of the extents for the
// interior pointers (indexed_lists.hpp, which includes this header).
//
// plain_lists does what the rules say in the plainest way: a scan from the
// head for each record and a comparison of every pair, in list order.  It
// is the reference model that the indexed searches are tested against.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "brastelwick.h"
#include "convert/pending.hpp"

namespace brstk {

// A target's extent: from its record's start to start + extent, in native
// addresses (encoding) or stream references (decoding).
template <bool Encoding>
struct extent_of {
    uintptr_t start;
    uintptr_t end;
    explicit extent_of(const pending_pointer &r) noexcept
        : start(r.pointer_value - (Encoding ? r.target_offset : r.encoded_target_offset)),
          end(start + r.extent) {}
};

// How two extents relate, from the point of view of the earlier record a.
enum class overlap { none, same, a_contains_b, b_contains_a, partial };

template <bool Encoding>
overlap classify(const pending_pointer &a, const pending_pointer &b) noexcept {
    const extent_of<Encoding> x(a), y(b);
    if (!(x.start < y.end && x.end > y.start)) return overlap::none;
    if (x.start == y.start) return x.end == y.end ? overlap::same : overlap::partial;
    if (x.start < y.start && y.end <= x.end) return overlap::a_contains_b;
    if (y.start < x.start && x.end <= y.end) return overlap::b_contains_a;
    return overlap::partial;
}

inline uint32_t offset_of(const pending_pointer &r, bool encoding) noexcept {
    return encoding ? r.target_offset : r.encoded_target_offset;
}
inline bool same_offset(const pending_pointer &a, const pending_pointer &b, bool encoding) noexcept {
    return offset_of(a, encoding) == offset_of(b, encoding);
}

struct plain_lists {
    class duplicates {
    public:
        explicit duplicates(pending_pointer *head) noexcept : head_(head) {}
        bool ready() const noexcept { return true; }
        // The first record before r with r's pointer value, and the first
        // with r's pointer value and r's target offset (native when
        // encoding, encoded when decoding), or null.
        error_code first_with_value(const pending_pointer *r, bool encoding,
                                    const pending_pointer *&d,
                                    const pending_pointer *&peer) noexcept {
            d = peer = nullptr;
            for (const pending_pointer *p = head_; p != r && p != nullptr; p = p->next) {
                if (p->pointer_value != r->pointer_value) continue;
                if (d == nullptr) d = p;
                if (same_offset(*p, *r, encoding)) {
                    peer = p;
                    break;
                }
            }
            return SUCCESS;
        }

    private:
        pending_pointer *head_;
    };

    // Every pair (a, b) with a before b, in list order; the root takes part
    // in none.  Calls redirect(container, contained) for each pair whose
    // extents nest, and fails at the first pair that overlaps otherwise.
    template <bool Encoding, class Redirect>
    static error_code interior(pending_pointer *head, Redirect &&redirect) {
        for (pending_pointer *a = head; a != nullptr; a = a->next) {
            if (a->field_index == 0) continue;
            for (pending_pointer *b = a->next; b != nullptr; b = b->next) {
                if (b->field_index == 0) continue;
                error_code e = SUCCESS;
                switch (classify<Encoding>(*a, *b)) {
                    case overlap::none:
                    case overlap::same: continue;
                    case overlap::partial: return UNKNOWN_ERROR;
                    case overlap::a_contains_b: e = redirect(*a, *b); break;
                    case overlap::b_contains_a: e = redirect(*b, *a); break;
                }
                if (e != SUCCESS) return e;
            }
        }
        return SUCCESS;
    }
};

}  // namespace brstk
