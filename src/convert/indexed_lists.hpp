// SPDX-License-Identifier: MIT
// The pending-list searches in about linear time.
//
// Duplicates: the first few records are looked up by a scan from the head,
// as the plain search does, so a record with a handful of pointers builds
// no table.  Past that, a hash table maps a pointer value to the first
// record that had it, and a second table, used only when pointers with
// different target offsets meet at one address, maps a pointer value and an
// offset to the first record with both.  The first record with a value is
// also the first with that value and its own offset, so the second table
// never needs it.  Records are resolved in list order and each is added
// once it has been looked up (unless its key is there already), so the
// tables always name the first record with a key among those before the
// one looked up: exactly what a scan from the head finds.
//
// Interior pointers: when the extents lie apart (none that holds bytes
// meets another, and no empty one lies strictly inside one), no pair nests
// or overlaps and the pass has nothing to do.  That is told by splitting
// the extents, in list order, into a few runs sorted by start (a graph of
// one or two arrays of records gives one or two) and merging them.  When it
// cannot be told that way, the extents are sorted by start (ties: longer
// first, then list order) and swept with a stack.  If any two extents
// overlap without one lying inside the other (or start together and end
// apart), the pass fails, as the pairwise comparison would at that pair;
// every failure of that pass is UNKNOWN_ERROR, so which pair fails first
// does not change the result.  Otherwise the extents nest, and the records
// that contain a record X are exactly X's enclosing extents that start
// before it.  The pairwise pass writes X's slot once per container, in pair
// order; the last write comes from the container that is latest in the
// list, so that is the one whose redirection is kept (every container is
// still checked).
//
// The lookups made once per pointer and the interior pass, a template on
// the redirection it calls, are here; the sweeps over extents are in
// indexed_lists.cpp.  Relies on pending_index.hpp for the extents and their
// overlaps, and on heap.hpp for the tables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "brastelwick.h"
#include "convert/pending.hpp"
#include "convert/pending_index.hpp"
#include "heap.hpp"

namespace brstk {

struct indexed_lists {
    // A hash table from a key (a pointer value, and a target offset when
    // WithOffset) to the first record that had it; open addressing,
    // doubling at 3/4 full, allocated at the first insertion.
    template <bool WithOffset>
    class first_table {
    public:
        first_table() noexcept = default;
        ~first_table() { work_heap::release(slots_); }
        first_table(const first_table &) = delete;
        first_table &operator=(const first_table &) = delete;

        // The record the key names, or, when there is none, adds r under
        // the key and gives null.  False when out of memory.
        bool find_or_add(uintptr_t key, uint32_t offset, const pending_pointer *r,
                         const pending_pointer *&found) noexcept {
            if (slots_ != nullptr) {
                slot *s = probe(key, offset);
                if (s->record != nullptr) {
                    found = s->record;
                    return true;
                }
                if ((used_ + 1) * 4 <= capacity_ * 3) {
                    *s = make(key, offset, r);
                    ++used_;
                    found = nullptr;
                    return true;
                }
            }
            if (!rehash(capacity_ == 0 ? initial_capacity : capacity_ * 2)) return false;
            *probe(key, offset) = make(key, offset, r);
            ++used_;
            found = nullptr;
            return true;
        }

        // Fetches the slot of a key that is about to be looked up.
        void prefetch(uintptr_t key, uint32_t offset) const noexcept {
            if (slots_ != nullptr) __builtin_prefetch(&slots_[home(key, offset)]);
        }

    private:
        static constexpr size_t initial_capacity = 64;

        struct plain_slot {
            uintptr_t key;
            const pending_pointer *record;  // null: empty
        };
        struct offset_slot {
            uintptr_t key;
            uint32_t offset;
            const pending_pointer *record;  // null: empty
        };
        using slot = std::conditional_t<WithOffset, offset_slot, plain_slot>;

        static slot make(uintptr_t key, uint32_t offset, const pending_pointer *r) noexcept {
            slot s{};
            s.key = key;
            if constexpr (WithOffset) s.offset = offset;
            s.record = r;
            return s;
        }

        // Multiplicative hashing: the top bits of the product pick the slot,
        // which spreads addresses a fixed stride apart evenly.
        size_t home(uintptr_t key, uint32_t offset) const noexcept {
            uint64_t x = static_cast<uint64_t>(key);
            if constexpr (WithOffset) x ^= static_cast<uint64_t>(offset) << 40;
            return static_cast<size_t>((x * 0x9E3779B97F4A7C15ULL) >> shift_);
        }

        // The slot holding the key, or the empty slot where it would go.
        slot *probe(uintptr_t key, uint32_t offset) const noexcept {
            const size_t mask = capacity_ - 1;
            for (size_t i = home(key, offset);; i = (i + 1) & mask) {
                slot &s = slots_[i];
                if (s.record == nullptr || s.key == key) {
                    if constexpr (WithOffset) {
                        if (s.record != nullptr && s.offset != offset) continue;
                    }
                    return &s;
                }
            }
        }

        bool rehash(size_t capacity) noexcept {
            if (capacity > SIZE_MAX / sizeof(slot)) return false;
            auto *fresh = static_cast<slot *>(work_heap::allocate_zeroed(capacity, sizeof(slot)));
            if (fresh == nullptr) return false;
            slot *old = slots_;
            const size_t old_capacity = capacity_;
            slots_ = fresh;
            capacity_ = capacity;
            shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
            for (size_t i = 0; i < old_capacity; ++i) {
                if (old[i].record == nullptr) continue;
                uint32_t offset = 0;
                if constexpr (WithOffset) offset = old[i].offset;
                *probe(old[i].key, offset) = old[i];
            }
            work_heap::release(old);
            return true;
        }

        slot *slots_ = nullptr;
        size_t capacity_ = 0;
        unsigned shift_ = 64;  // 64 less the bits of a slot index
        size_t used_ = 0;
    };

    class duplicates {
    public:
        explicit duplicates(pending_pointer *head) noexcept : head_(head) {}

        bool ready() const noexcept { return true; }

        // As the plain scan: the first record before r with r's value, and
        // the first with r's value and r's target offset.  Records are
        // looked up in list order.
        error_code first_with_value(const pending_pointer *r, bool encoding,
                                    const pending_pointer *&d,
                                    const pending_pointer *&peer) noexcept {
            if (!indexed_) {
                if (scanned_ < scan_limit) {
                    ++scanned_;
                    scan(r, encoding, d, peer);
                    return SUCCESS;
                }
                // Index every record before r, as if each had been looked up.
                for (const pending_pointer *p = head_; p != r && p != nullptr; p = p->next) {
                    const pending_pointer *ignored_d = nullptr, *ignored_peer = nullptr;
                    if (!look_up(p, encoding, ignored_d, ignored_peer)) return MEMORY_ERROR;
                }
                indexed_ = true;
            }
            if (!look_up(r, encoding, d, peer)) return MEMORY_ERROR;
            // The next record is looked up next: have its slot on its way.
            if (r->next != nullptr) by_value_.prefetch(r->next->pointer_value, 0);
            return SUCCESS;
        }

        // Fetches the slot of a pointer value that will be looked up soon.
        void prefetch(uintptr_t value) const noexcept { by_value_.prefetch(value, 0); }

    private:
        // Lookups answered by a scan before the tables are built.
        static constexpr uint32_t scan_limit = 16;

        void scan(const pending_pointer *r, bool encoding, const pending_pointer *&d,
                  const pending_pointer *&peer) const noexcept {
            d = peer = nullptr;
            for (const pending_pointer *p = head_; p != r && p != nullptr; p = p->next) {
                if (p->pointer_value != r->pointer_value) continue;
                if (d == nullptr) d = p;
                if (same_offset(*p, *r, encoding)) {
                    peer = p;
                    break;
                }
            }
        }

        bool look_up(const pending_pointer *r, bool encoding, const pending_pointer *&d,
                     const pending_pointer *&peer) noexcept {
            if (!by_value_.find_or_add(r->pointer_value, 0, r, d)) return false;
            peer = d;
            if (d == nullptr) return true;
            const uint32_t offset = offset_of(*r, encoding);
            if (offset_of(*d, encoding) == offset) return true;
            return by_offset_.find_or_add(r->pointer_value, offset, r, peer);
        }

        pending_pointer *head_;
        first_table<false> by_value_;
        first_table<true> by_offset_;
        uint32_t scanned_ = 0;
        bool indexed_ = false;
    };

    template <bool Encoding, class Redirect>
    static error_code interior(pending_pointer *head, Redirect &&redirect);
};

namespace detail {

struct extent_item {
    uintptr_t start;
    uintptr_t end;
    uint32_t position;  // in the list
    uint32_t parent;    // innermost enclosing extent (an index into the items), or none
    pending_pointer *record;
};

inline constexpr uint32_t no_parent = 0xFFFFFFFFu;

inline bool extent_before(const extent_item &a, const extent_item &b) noexcept {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.position < b.position;
}

// Links every extent to the innermost extent enclosing it; false when two
// extents overlap without nesting.  `stack` has room for n indices.
[[nodiscard]] bool nest_extents(extent_item *items, uint32_t n, uint32_t *stack) noexcept;

}  // namespace detail

namespace detail {

// Sorts extents as extent_before orders them: by start, longer first, then
// list order.  A few are sorted by insertion; more by a stable radix sort
// on the start (digits that never vary are skipped), after which the rare
// runs of equal starts are ordered by insertion.
inline constexpr uint32_t small_sort = 32;


[[nodiscard]] bool sort_extents(extent_item *items, uint32_t n) noexcept;

}  // namespace detail

namespace detail {

// Runs the extents may be split into when telling whether they lie apart.
inline constexpr uint32_t max_lanes = 8;

// An extent while telling whether the extents lie apart: its start, its
// length, and the next extent of its run.
struct run_item {
    uintptr_t start;
    uint32_t length;
    uint32_t next;
};

// Whether the extents lie apart: no two that hold bytes meet, and no empty
// one lies strictly inside one that does.  Then no pair of them nests or
// overlaps.  False also when that cannot be told cheaply: the extents, in
// the order given, do not split into max_lanes runs sorted by start, or an
// extent wraps around the end of the address space.
[[nodiscard]] bool extents_apart(run_item *items, uint32_t n) noexcept;

}  // namespace detail

template <bool Encoding, class Redirect>
error_code indexed_lists::interior(pending_pointer *head, Redirect &&redirect) {
    using detail::extent_item;
    // Room for every record; the root takes no part.
    const uint32_t records = count_pending(head);
    if (records < 2) return SUCCESS;

    // A few extents are held on the stack.
    constexpr uint32_t held_inline = 16;
    struct holder {
        extent_item inline_items[held_inline];
        uint32_t inline_stack[held_inline];
        detail::run_item inline_runs[held_inline];
        extent_item *items = nullptr;
        uint32_t *stack = nullptr;
        detail::run_item *runs = nullptr;
        ~holder() {
            if (items != inline_items) work_heap::release(items);
            if (stack != inline_stack) work_heap::release(stack);
            if (runs != inline_runs) work_heap::release(runs);
        }
    } h;

    // Most graphs have no interior pointers at all: that is told first, from
    // a compact copy of the extents.
    if (records <= held_inline) {
        h.runs = h.inline_runs;
    } else {
        h.runs = static_cast<detail::run_item *>(work_heap::allocate(sizeof(detail::run_item) * records));
        if (h.runs == nullptr) return MEMORY_ERROR;
    }
    uint32_t n = 0;
    for (pending_pointer *r = head; r != nullptr && n < records; r = r->next) {
        if (r->field_index == 0) continue;
        const extent_of<Encoding> x(*r);
        h.runs[n++] = {x.start, r->extent, detail::no_parent};
    }
    if (n < 2) return SUCCESS;
    if (detail::extents_apart(h.runs, n)) return SUCCESS;
    if (h.runs != h.inline_runs) {
        work_heap::release(h.runs);
        h.runs = h.inline_runs;
    }

    if (n <= held_inline) {
        h.items = h.inline_items;
        h.stack = h.inline_stack;
    } else {
        h.items = static_cast<extent_item *>(work_heap::allocate(sizeof(extent_item) * n));
        h.stack = static_cast<uint32_t *>(work_heap::allocate(sizeof(uint32_t) * n));
        if (h.items == nullptr || h.stack == nullptr) return MEMORY_ERROR;
    }

    // Extents that hold bytes go to the front, empty ones (shared targets)
    // to the back: only the former can contain anything, and they are
    // sorted and nested; each empty one then finds its innermost container
    // by a binary search.
    uint32_t m = 0, z = n, position = 0;
    bool sorted = true;
    for (pending_pointer *r = head; r != nullptr; r = r->next, ++position) {
        if (r->field_index == 0) continue;
        const extent_of<Encoding> x(*r);
        const extent_item item{x.start, x.end, position, detail::no_parent, r};
        if (x.end == x.start) {
            h.items[--z] = item;
        } else {
            if (m > 0 && !detail::extent_before(h.items[m - 1], item)) sorted = false;
            h.items[m++] = item;
        }
    }
    if (!sorted && !detail::sort_extents(h.items, m)) return MEMORY_ERROR;
    if (!detail::nest_extents(h.items, m, h.stack)) return UNKNOWN_ERROR;
    for (uint32_t k = z; k < n; ++k) {
        extent_item &x = h.items[k];
        // The last extent that starts before x, then up to one that holds it.
        uint32_t lo = 0, hi = m;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (h.items[mid].start < x.start) lo = mid + 1; else hi = mid;
        }
        uint32_t c = lo == 0 ? detail::no_parent : lo - 1;
        while (c != detail::no_parent && h.items[c].end <= x.start) c = h.items[c].parent;
        x.parent = c;
    }

    for (uint32_t k = 0; k < n; ++k) {
        const extent_item &x = h.items[k];
        if (x.parent == detail::no_parent) continue;
        // The containers of x are its enclosing extents that start before
        // it.  Each is checked; the latest in the list is applied last.
        uint32_t kept = detail::no_parent;
        for (uint32_t a = x.parent; a != detail::no_parent; a = h.items[a].parent) {
            if (h.items[a].start >= x.start) continue;
            if (kept == detail::no_parent || h.items[a].position > h.items[kept].position) kept = a;
        }
        for (uint32_t a = x.parent; a != detail::no_parent; a = h.items[a].parent) {
            if (h.items[a].start >= x.start || a == kept) continue;
            if (error_code e = redirect(*h.items[a].record, *x.record); e != SUCCESS) return e;
        }
        if (kept != detail::no_parent) {
            if (error_code e = redirect(*h.items[kept].record, *x.record); e != SUCCESS) return e;
        }
    }
    return SUCCESS;
}

}  // namespace brstk
