// SPDX-License-Identifier: MIT
// Tables of the fields of wide records, from which layout_queries.hpp
// answers the questions of the passes that run after a walk: redirecting
// pointers into the inside of another target, and checking that a decoded
// pointer landing in another record's bytes fits there.
//
// Each of those questions can be answered by scanning the record's entries
// in grammar order: the first field at an offset, the fields that overlap a
// window, the nested records that cover a place.  For a record of a few
// fields the scan is the fastest answer.  For a wide one, asked once per
// pointer, it makes the pass cost pointers × fields, so a record with at
// least the table's scan limit of entries gets, the first time it is asked
// about, a shape: its fields sorted by native and by encoded offset (the
// first in grammar order kept for each offset), and its extents in a tree
// that finds the ones overlapping a window without visiting the others.
// The answers are exactly those of the scans.  Every record asked about,
// wide or not, also gets a summary of what it is below it.
//
// A shape table lives for one conversion; it allocates nothing until a
// record is asked about.  Relies on the work_* allocator of heap.hpp.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// Entries in [from, to) of a record's native bytes, to = ~0 for an
// unbounded run, that one of the passes looks at.
class extent_set {
public:
    struct extent {
        uint64_t from;
        uint64_t to;
        uint32_t index;  // 1-based grammar index
    };

    extent_set() = default;
    extent_set(const extent_set &) = delete;
    extent_set &operator=(const extent_set &) = delete;
    ~extent_set();

    // Takes an array from work_heap::allocate of n extents (sorted here).  False when
    // memory runs out; the array is owned either way.
    [[nodiscard]] bool assign(extent *extents, uint32_t n) noexcept;

    // Calls f(extent) for every extent with from < hi and lo < to (with
    // lo = none, every extent with from < hi), in no set order, until f
    // returns false.  Returns whether every call returned true.
    template <class F>
    bool each_overlapping(uint64_t lo, bool no_lo, uint64_t hi, F &&f) const;

    [[nodiscard]] uint32_t size() const noexcept { return n_; }

private:
    extent *extents_ = nullptr;  // sorted by from
    uint64_t *reach_ = nullptr;  // tree of the largest `to` below each node
    uint32_t n_ = 0;
    uint32_t leaves_ = 0;        // a power of two >= n_
};

// A field of a record at a key offset: the first one there in grammar order.
struct field_at_offset {
    uint64_t key;
    uint64_t encoded;   // encoded offset of the field in its record
    uint32_t index;     // 1-based grammar index
};

struct record_shape {
    field_at_offset *by_native = nullptr;   // sorted by native offset
    field_at_offset *by_encoded = nullptr;  // sorted by encoded offset
    uint32_t native_keys = 0;
    uint32_t encoded_keys = 0;
    // Pointer and string slots, unions, and the nested records that hold
    // any of them: what the slot collection looks at.  It skips nested
    // records holding none, which changes nothing while the walk stays
    // `skipped_depth` levels inside the nesting limit.
    extent_set slot_holders;
    uint32_t skipped_depth = 0;
    // Nested records a place may lie in.
    extent_set nests;

    ~record_shape();

    // The first field in grammar order at an offset, or null.
    [[nodiscard]] const field_at_offset *first_at(uint64_t offset, bool encoded) const noexcept;
};

// What one record type is, below it included, whatever depth it is met at.
struct record_summary {
    // Longest chain of nested records below it that the slot passes follow
    // (not through pointers, strings, unions or transient fields), and of
    // the ones its least span follows; too_deep for a cycle or past the
    // nesting limit.
    uint32_t depth;
    uint32_t span_depth;
    // Its smallest native size (up to the end of its last field, runs
    // empty, unions their start); meaningful while span_depth is inside
    // the nesting limit.
    uint64_t least_span;
    // A pointer, string or union in it or below, or a record that runs off
    // the grammar's end.
    bool holds_slots;
    record_shape *shape;  // wide records only
};

class shape_table {
public:
    static constexpr uint32_t too_deep = 0xFFFFFFFFu;

    // Records with fewer than `scan_limit` entries are scanned, not shaped.
    shape_table(const grammar_entry *grammar, uint32_t count, uint32_t scan_limit) noexcept
        : grammar_(grammar), count_(count), scan_limit_(scan_limit) {}
    shape_table(const shape_table &) = delete;
    shape_table &operator=(const shape_table &) = delete;
    // Most conversions ask nothing: then there is nothing to release.
    ~shape_table() {
        if (records_ != nullptr || state_ != nullptr) release();
    }

    [[nodiscard]] const grammar_entry *grammar() const noexcept { return grammar_; }
    [[nodiscard]] uint32_t count() const noexcept { return count_; }

    // Only before the first record is prepared.
    void set_scan_limit(uint32_t scan_limit) noexcept { scan_limit_ = scan_limit; }
    // Releases every summary and shape; the table starts again empty.
    void release() noexcept;

    // Summarizes the record starting at `first` and every record nested in
    // it, shaping the wide ones.  MEMORY_ERROR when memory runs out.
    [[nodiscard]] error_code prepare(uint32_t first) noexcept;

    // The summary of a prepared record, or null.
    [[nodiscard]] const record_summary *summary(uint32_t first) const noexcept {
        if (records_ == nullptr || first == 0 || first > count_ || state_[first] != done)
            return nullptr;
        return &records_[first];
    }
    // The shape of a prepared wide record, or null (scan it).
    [[nodiscard]] const record_shape *shape(uint32_t first) const noexcept {
        const record_summary *s = summary(first);
        return s == nullptr ? nullptr : s->shape;
    }

private:
    enum : uint8_t { unseen = 0, open = 1, done = 2 };
    struct frame;

    [[nodiscard]] error_code build(uint32_t first, uint32_t entries, record_shape *&out) noexcept;

    const grammar_entry *grammar_;
    uint32_t count_;
    uint32_t scan_limit_;
    record_summary *records_ = nullptr;  // count_ + 1 of them, by first entry
    uint8_t *state_ = nullptr;
};

template <class F>
bool extent_set::each_overlapping(uint64_t lo, bool no_lo, uint64_t hi, F &&f) const {
    // Extents whose from < hi are a prefix of the sorted order.
    uint32_t lo_i = 0, hi_i = n_;
    while (lo_i < hi_i) {
        const uint32_t mid = lo_i + (hi_i - lo_i) / 2;
        if (extents_[mid].from < hi) lo_i = mid + 1;
        else hi_i = mid;
    }
    const uint32_t end = lo_i;
    if (end == 0) return true;
    // Depth-first over the tree, skipping subtrees that end too early or
    // lie past the prefix.
    struct span {
        uint32_t node, first, width;
    };
    span stack[2 * 33];
    uint32_t top = 0;
    stack[top++] = {1, 0, leaves_};
    while (top != 0) {
        const span s = stack[--top];
        if (s.first >= end) continue;
        if (!no_lo && reach_[s.node] <= lo) continue;
        if (s.width == 1) {
            if (!f(extents_[s.first])) return false;
            continue;
        }
        const uint32_t half = s.width / 2;
        stack[top++] = {2 * s.node + 1, s.first + half, half};
        stack[top++] = {2 * s.node, s.first, half};
    }
    return true;
}

}  // namespace brstk
