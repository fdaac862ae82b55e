// SPDX-License-Identifier: MIT
// Building the shapes and summaries of record_shapes.hpp: a depth-first
// summary of each record type with a stack of its own (a grammar may nest
// as deeply as it has entries), sorted field keys for the first field at an
// offset, and the extent trees for the slot and nesting questions.  Relies
// on heap.hpp's work_* allocator and on the nesting limit of limits.hpp.
#include "convert/record_shapes.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "grammar/entries.hpp"
#include "heap.hpp"
#include "limits.hpp"

namespace brstk {

namespace {

// Asks for one element when n is 0, so an empty request isn't mistaken for a failed one. No
// constructor runs: callers rely on the zeroed bytes, which make each state_ entry unseen and each
// shape pointer null.
template <class T>
T *work_array(std::size_t n) noexcept {
    return static_cast<T *>(work_heap::allocate_zeroed(n == 0 ? 1 : n, sizeof(T)));
}

// Compares against the room left before adding, so the test itself can't wrap; a sum past 64 bits
// sticks at the maximum.
uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
    return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b;
}

// Depth of a record whose nested record has depth d. max_nesting_depth becomes max_nesting_depth +
// 1, and anything beyond that becomes too_deep, which maps to itself instead of wrapping to 0. A
// cycle's mark therefore reaches the records that nest it.
uint32_t deeper(uint32_t d) noexcept {
    return d >= max_nesting_depth + 1 ? shape_table::too_deep : d + 1;
}

bool is_run(const grammar_entry &e) noexcept { return has(e, ARRAY) || has(e, REPEATED); }

// Where a field's bytes end in its record: runs without a count have no end.
uint64_t extent_end(const grammar_entry &e) noexcept {
    if (!is_run(e)) return uint64_t{e.offset} + e.size;
    if (e.count == 0) return ~uint64_t{0};
    // Widened before multiplying, so the product is made in 64 bits: offset 8, size 4 and count 3
    // end at 20.
    return uint64_t{e.offset} + uint64_t{e.size} * e.count;
}

// Nested records the slot passes step into.
bool steps_into(const grammar_entry &e) noexcept {
    return e.sub_index != 0 && !has(e, TRANSIENT) && !has(e, POINTER) && !has(e, STRING) &&
           !has(e, UNION);
}

// Ties go to the lower index because std::sort doesn't keep equal elements in order, and
// first_of_each_key takes the first of equals.
bool by_key(const field_at_offset &a, const field_at_offset &b) noexcept {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
}

// Keeps the first (lowest index) field of each key of a sorted array.
uint32_t first_of_each_key(field_at_offset *fields, uint32_t n) noexcept {
    uint32_t kept = 0;
    // Compacts in place, which works because kept never passes i: keys 0, 4, 4, 8 leave 0, 4, 8
    // and return 3.
    for (uint32_t i = 0; i < n; ++i)
        if (kept == 0 || fields[kept - 1].key != fields[i].key) fields[kept++] = fields[i];
    return kept;
}

}  // namespace

// ---------------------------------------------------------------------------

extent_set::~extent_set() {
    work_heap::release(extents_);
    work_heap::release(reach_);
}

bool extent_set::assign(extent *extents, uint32_t n) noexcept {
    work_heap::release(extents_);
    work_heap::release(reach_);
    extents_ = extents;
    reach_ = nullptr;
    // The counts stay 0 until the tree is complete, so after a failure each_overlapping finds an
    // empty prefix and never reads reach_.
    n_ = 0;
    leaves_ = 0;
    if (n == 0) return true;
    // Keeps the doubling of leaves and the node numbers, up to twice leaves, inside 32 bits.
    if (n > (uint32_t{1} << 30)) return false;
    std::sort(extents, extents + n, [](const extent &a, const extent &b) {
        return a.from != b.from ? a.from < b.from : a.index < b.index;
    });
    uint32_t leaves = 1;
    while (leaves < n) leaves *= 2;
    // Heap layout: the root is node 1, the children of node i are 2i and 2i + 1, and leaf i is at
    // leaves + i. Five extents give 8 leaves and 16 slots; the three spare leaves stay 0 from the
    // zeroed allocation.
    reach_ = work_array<uint64_t>(2 * std::size_t{leaves});
    if (reach_ == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) reach_[leaves + i] = extents[i].to;
    // Runs downwards so both children are final before their parent. With one leaf the loop is
    // skipped, as node 1 is both leaf and root.
    for (uint32_t node = leaves - 1; node >= 1; --node)
        reach_[node] = std::max(reach_[2 * node], reach_[2 * node + 1]);
    n_ = n;
    leaves_ = leaves;
    return true;
}

// ---------------------------------------------------------------------------

record_shape::~record_shape() {
    work_heap::release(by_native);
    work_heap::release(by_encoded);
}

const field_at_offset *record_shape::first_at(uint64_t offset, bool encoded) const noexcept {
    const field_at_offset *fields = encoded ? by_encoded : by_native;
    const uint32_t n = encoded ? encoded_keys : native_keys;
    const field_at_offset *end = fields + n;
    // Keys are unique after first_of_each_key, so the lower bound is the single candidate; it may
    // still be a larger key, or the end.
    const field_at_offset *it = std::lower_bound(
        fields, end, offset, [](const field_at_offset &f, uint64_t key) { return f.key < key; });
    return it != end && it->key == offset ? it : nullptr;
}

// ---------------------------------------------------------------------------

struct shape_table::frame {
    uint32_t first;
    uint32_t at;  // the entry being looked at
    uint32_t entries;
    uint32_t depth;
    uint32_t span_depth;
    uint64_t least_span;
    bool holds_slots;
};

void shape_table::release() noexcept {
    if (records_ != nullptr) {
        for (uint32_t i = 0; i <= count_; ++i) {
            // The shape was built by placement new in work memory, so its destructor is called by
            // hand before the memory is released.
            if (records_[i].shape != nullptr) {
                records_[i].shape->~record_shape();
                work_heap::release(records_[i].shape);
            }
        }
    }
    work_heap::release(records_);
    work_heap::release(state_);
    records_ = nullptr;
    state_ = nullptr;
}

// Summaries are made depth first with a stack of our own, since a grammar
// may nest its records as deeply as it has entries.  A record met again
// while it is being summarized nests itself: no chain below it ends.
error_code shape_table::prepare(uint32_t first) noexcept {
    // An index outside the grammar isn't an error here; summary() answers null for it.
    if (first == 0 || first > count_) return SUCCESS;
    if (records_ == nullptr) {
        records_ = work_array<record_summary>(std::size_t{count_} + 1);
        state_ = work_array<uint8_t>(std::size_t{count_} + 1);
        if (records_ == nullptr || state_ == nullptr) return MEMORY_ERROR;
    }
    if (state_[first] == done) return SUCCESS;

    std::size_t capacity = 16, top = 0;
    frame *stack = work_array<frame>(capacity);
    if (stack == nullptr) return MEMORY_ERROR;
    error_code result = SUCCESS;
    // Growing moves the frames, so a reference into the stack taken before a push must not be used
    // after it.
    auto push = [&](uint32_t index) -> bool {
        if (top == capacity) {
            frame *bigger = work_array<frame>(2 * capacity);
            if (bigger == nullptr) return false;
            std::memcpy(bigger, stack, top * sizeof(frame));
            work_heap::release(stack);
            stack = bigger;
            capacity *= 2;
        }
        stack[top++] = frame{index, index, 0, 0, 0, 0, false};
        state_[index] = open;
        return true;
    };
    if (!push(first)) result = MEMORY_ERROR;

    while (result == SUCCESS && top != 0) {
        frame &f = stack[top - 1];
        const grammar_entry *e = entry_at(grammar_, count_, f.at);
        bool finished = false;
        if (e == nullptr) {
            f.holds_slots = true;  // runs off the grammar
            finished = true;
        } else {
            // Wider than steps_into: records under strings and unions are summarized too, though
            // they add nothing to this record's depth.
            if (e->sub_index != 0 && !has(*e, TRANSIENT) && !has(*e, POINTER) &&
                e->sub_index <= count_) {
                if (state_[e->sub_index] == unseen) {
                    if (!push(e->sub_index)) result = MEMORY_ERROR;
                    // f.at hasn't moved, so the same entry is read again once the nested record is
                    // done. f may dangle after the push, and the loop takes it afresh.
                    continue;  // come back to this entry when it is done
                }
            }
            const record_summary *sub = e->sub_index != 0 && e->sub_index <= count_ &&
                                                state_[e->sub_index] == done
                                            ? &records_[e->sub_index]
                                            : nullptr;
            // Also true for a sub_index past the grammar's end. For an entry the slot passes step
            // into, both cases give too_deep and holds_slots, the cautious answer.
            const bool cycle = e->sub_index != 0 && sub == nullptr;
            ++f.entries;
            if (has(*e, POINTER) || has(*e, STRING) || has(*e, UNION)) f.holds_slots = true;
            if (steps_into(*e)) {
                if (cycle) {
                    f.depth = too_deep;
                    f.holds_slots = true;
                } else {
                    f.depth = std::max(f.depth, deeper(sub->depth));
                    f.holds_slots = f.holds_slots || sub->holds_slots;
                }
            }
            uint64_t end = e->offset;
            // These add their start alone and leave span_depth untouched, although a run of nested
            // records has already counted towards depth.
            if (is_run(*e) || has(*e, UNION) || has(*e, NO_GAP)) {
                end = e->offset;
            } else if (has(*e, POINTER) || has(*e, STRING) || has(*e, TRANSIENT)) {
                end = uint64_t{e->offset} + e->size;
            } else if (e->sub_index > count_) {
                end = e->offset;  // nothing there
            } else if (e->sub_index != 0) {
                if (cycle) {
                    f.span_depth = too_deep;
                } else {
                    f.span_depth = std::max(f.span_depth, deeper(sub->span_depth));
                    // A nested record at offset 8 with a least span of 12 ends at 20.
                    end = saturating_add(e->offset, sub->least_span);
                }
            } else if (is_bitfield(*e)) {
                end = uint64_t{e->offset} + 4;
            } else {
                end = uint64_t{e->offset} + e->size;
            }
            f.least_span = std::max(f.least_span, end);
            finished = has(*e, LAST);
            ++f.at;
        }
        if (!finished) continue;

        record_summary &s = records_[f.first];
        s.depth = f.depth;
        s.span_depth = f.span_depth;
        s.least_span = f.least_span;
        s.holds_slots = f.holds_slots;
        s.shape = nullptr;
        // Nested records have been summarized by now, as build reads their summaries. A record
        // that ran off the grammar gets no shape.
        if (e != nullptr && f.entries >= scan_limit_) result = build(f.first, f.entries, s.shape);
        state_[f.first] = done;
        --top;
    }
    work_heap::release(stack);
    return result;
}

error_code shape_table::build(uint32_t first, uint32_t entries, record_shape *&out) noexcept {
    void *memory = work_heap::allocate(sizeof(record_shape));
    if (memory == nullptr) return MEMORY_ERROR;
    auto *shape = new (memory) record_shape{};
    // Handed over before the arrays are allocated, so release() can free a partly built shape
    // after a failure.
    out = shape;
    shape->by_native = work_array<field_at_offset>(entries);
    shape->by_encoded = work_array<field_at_offset>(entries);
    auto *holders = work_array<extent_set::extent>(entries);
    auto *nests = work_array<extent_set::extent>(entries);
    if (shape->by_native == nullptr || shape->by_encoded == nullptr || holders == nullptr ||
        nests == nullptr) {
        // The extent sets don't own these two yet, while by_native and by_encoded already belong
        // to the shape.
        work_heap::release(holders);
        work_heap::release(nests);
        return MEMORY_ERROR;
    }
    uint64_t encoded = 0;
    uint32_t n_holders = 0, n_nests = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint32_t index = first + k;
        const grammar_entry &e = grammar_[index - 1];
        shape->by_native[k] = {e.offset, encoded, index};
        shape->by_encoded[k] = {encoded, encoded, index};
        // Running encoded offset: scalars of sizes 4 and 8 start at 0 and 4, and the next field at
        // 12. A pointer or string counts as reference_size, whatever its native size.
        encoded += (has(e, POINTER) || has(e, STRING)) ? reference_size : e.size;
        const extent_set::extent x{e.offset, extent_end(e), index};
        if (has(e, POINTER) || has(e, STRING) || has(e, UNION)) {
            holders[n_holders++] = x;
        } else if (e.sub_index != 0 && !has(e, TRANSIENT)) {
            const record_summary *sub = summary(e.sub_index);
            // Without a summary, as for a record still open in a cycle, the entry is kept as a
            // holder rather than skipped.
            if (sub == nullptr || sub->holds_slots) {
                holders[n_holders++] = x;
            } else {
                // Records the level lost by skipping: a slotless nested record of depth 2 raises
                // this to at least 3.
                shape->skipped_depth = std::max(shape->skipped_depth, deeper(sub->depth));
            }
        }
        // Separate from the holder test, so a nested record with slots goes in both lists. A zero
        // size covers no bytes, so no place can lie in it.
        if (e.sub_index != 0 && !has(e, POINTER) && !has(e, UNION) && !has(e, TRANSIENT) &&
            e.size != 0)
            nests[n_nests++] = x;
    }
    std::sort(shape->by_native, shape->by_native + entries, by_key);
    std::sort(shape->by_encoded, shape->by_encoded + entries, by_key);
    shape->native_keys = first_of_each_key(shape->by_native, entries);
    shape->encoded_keys = first_of_each_key(shape->by_encoded, entries);
    // Both calls run before either result is tested; joining them with && could leave nests
    // without an owner when the first fails.
    const bool holders_ok = shape->slot_holders.assign(holders, n_holders);
    const bool nests_ok = shape->nests.assign(nests, n_nests);
    return holders_ok && nests_ok ? SUCCESS : MEMORY_ERROR;
}

}  // namespace brstk
