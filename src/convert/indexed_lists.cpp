// SPDX-License-Identifier: MIT
// The pending-list searches' sweeps over extents (indexed_lists.hpp): the
// nesting of sorted extents, their sort, and the check that they lie apart.
// Each runs once per interior pass, so a call costs nothing; the lookups
// that run once per pointer stay inline in the header.  Relies on heap.hpp
// for the radix sort's spare array.
#include "convert/indexed_lists.hpp"

#include <cstring>

#include "heap.hpp"

namespace brstk::detail {

bool nest_extents(extent_item *items, uint32_t n, uint32_t *stack) noexcept {
    uint32_t depth = 0;
    for (uint32_t i = 0; i < n; ++i) {
        extent_item &x = items[i];
        while (depth > 0 && items[stack[depth - 1]].end <= x.start) --depth;
        x.parent = no_parent;
        if (x.end == x.start) {
            // An empty extent lies inside the extents that start before it.
            for (uint32_t k = depth; k > 0; --k) {
                if (items[stack[k - 1]].start < x.start) {
                    x.parent = stack[k - 1];
                    break;
                }
            }
            continue;
        }
        if (depth > 0) {
            const extent_item &top = items[stack[depth - 1]];
            if (x.end > top.end) return false;
            if (x.start == top.start && x.end != top.end) return false;
            x.parent = stack[depth - 1];
        }
        stack[depth++] = i;
    }
    return true;
}

// Moves items[i] back into place among the sorted items[0..i).
static void insert_sorted(extent_item *items, uint32_t i) noexcept {
    const extent_item x = items[i];
    uint32_t j = i;
    while (j > 0 && extent_before(x, items[j - 1])) {
        items[j] = items[j - 1];
        --j;
    }
    items[j] = x;
}

bool sort_extents(extent_item *items, uint32_t n) noexcept {
    if (n <= small_sort) {
        for (uint32_t i = 1; i < n; ++i) insert_sorted(items, i);
        return true;
    }
    extent_item *spare = static_cast<extent_item *>(work_heap::allocate(sizeof(extent_item) * n));
    if (spare == nullptr) return false;
    uintptr_t all_or = 0, all_and = ~uintptr_t{0};
    for (uint32_t i = 0; i < n; ++i) {
        all_or |= items[i].start;
        all_and &= items[i].start;
    }
    extent_item *from = items, *to = spare;
    for (unsigned shift = 0; shift < sizeof(uintptr_t) * 8; shift += 8) {
        if (((all_or ^ all_and) >> shift & 0xFF) == 0) continue;  // this digit never varies
        uint32_t count[257] = {};
        for (uint32_t i = 0; i < n; ++i) ++count[(from[i].start >> shift & 0xFF) + 1];
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (uint32_t i = 0; i < n; ++i) to[count[from[i].start >> shift & 0xFF]++] = from[i];
        extent_item *t = from;
        from = to;
        to = t;
    }
    if (from != items) std::memcpy(items, from, sizeof(extent_item) * n);
    work_heap::release(spare);
    for (uint32_t i = 1; i < n; ++i) {
        if (items[i].start == items[i - 1].start) insert_sorted(items, i);
    }
    return true;
}

bool extents_apart(run_item *items, uint32_t n) noexcept {
    // Each extent joins the run whose last start is the greatest one not
    // after its own, so that runs stay sorted and few.  The runs are kept in
    // decreasing order of their last starts: the first one that fits is
    // that run, and appending to it keeps the order.
    uint32_t first[max_lanes], last[max_lanes];
    uintptr_t last_start[max_lanes];
    uint32_t lanes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        run_item &x = items[i];
        if (x.start + x.length < x.start) return false;
        x.next = no_parent;
        uint32_t k = 0;
        while (k < lanes && last_start[k] > x.start) ++k;
        if (k == lanes) {
            if (lanes == max_lanes) return false;
            ++lanes;
            first[k] = i;
        } else {
            items[last[k]].next = i;
        }
        last[k] = i;
        last_start[k] = x.start;
    }
    // Merged by start: each extent must start at or after the end of every
    // extent that starts before it; two that hold bytes may not start
    // together.
    uint32_t at[max_lanes];
    uintptr_t at_start[max_lanes];
    for (uint32_t k = 0; k < lanes; ++k) {
        at[k] = first[k];
        at_start[k] = items[first[k]].start;
    }
    uintptr_t group_start = 0;  // start of the extents merged last
    uintptr_t ends_before = 0;  // furthest end of the extents that start before it
    uintptr_t group_end = 0;    // end of the extent holding bytes that starts there
    bool group_held = false;    // whether there is one
    uint32_t live = lanes;
    for (uint32_t merged = 0; merged < n; ++merged) {
        uint32_t pick = 0;
        for (uint32_t k = 1; k < live; ++k)
            if (at_start[k] < at_start[pick]) pick = k;
        const run_item &x = items[at[pick]];
        if (x.next != no_parent) {
            at[pick] = x.next;
            at_start[pick] = items[x.next].start;
        } else {
            // This run is used up: the last live one takes its place.
            --live;
            at[pick] = at[live];
            at_start[pick] = at_start[live];
        }
        if (merged == 0 || x.start != group_start) {
            if (group_held && group_end > ends_before) ends_before = group_end;
            group_start = x.start;
            group_held = false;
        }
        if (ends_before > x.start) return false;
        if (x.length != 0) {
            if (group_held) return false;
            group_held = true;
            group_end = x.start + x.length;
        }
    }
    return true;
}

}  // namespace brstk::detail
