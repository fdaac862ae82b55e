// The pending-list searches in about linear time.
//
// Duplicates: hash tables from a pointer value, and from a pointer value
// and target offset, to the first record holding it.  Records are resolved
// in list order and each is added once it has been looked up (unless its
// key is there already), so the tables always name the first record with a
// key among those before the one looked up: exactly what a scan from the
// head finds.
//
// Interior pointers: the extents are sorted by start (ties: longer first,
// then list order) and swept with a stack.  If any two extents overlap
// without one lying inside the other (or start together and end apart), the
// pass fails, as the pairwise comparison would at that pair; every failure
// of that pass is UNKNOWN_ERROR, so which pair fails first does not change
// the result.  Otherwise the extents nest, and the records that contain a
// record X are exactly X's enclosing extents that start before it.  The
// pairwise pass writes X's slot once per container, in pair order; the last
// write comes from the container that is latest in the list, so that is the
// one whose redirection is kept (every container is still checked).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "heap.hpp"

namespace brstk {

struct indexed_lists {
    // Wide records get shapes for the lookups after the walk
    // (record_shapes.hpp); records of up to this many entries are scanned.
    static constexpr bool shaped = true;
    static constexpr uint32_t shape_scan_limit = 16;

    // A hash table from a key (a pointer value and a target offset) to the
    // first record that had it; open addressing, doubling at 3/4 full.
    class first_table {
    public:
        first_table() noexcept { rehash(64); }
        ~first_table() { work_free(slots_); }
        first_table(const first_table &) = delete;
        first_table &operator=(const first_table &) = delete;

        bool ready() const noexcept { return slots_ != nullptr; }

        const pending_pointer *find(uintptr_t key, uint32_t offset) const noexcept {
            const size_t mask = capacity_ - 1;
            for (size_t i = hash(key, offset) & mask;; i = (i + 1) & mask) {
                if (slots_[i].record == nullptr) return nullptr;
                if (slots_[i].key == key && slots_[i].offset == offset) return slots_[i].record;
            }
        }

        // Adds the key unless it is there already; false when out of memory.
        bool add(uintptr_t key, uint32_t offset, const pending_pointer *r) noexcept {
            if (find(key, offset) != nullptr) return true;
            if ((used_ + 1) * 4 > capacity_ * 3 && !rehash(capacity_ * 2)) return false;
            place(key, offset, r);
            return true;
        }

    private:
        struct slot {
            uintptr_t key;
            uint32_t offset;
            const pending_pointer *record;  // null: empty
        };

        static size_t hash(uintptr_t key, uint32_t offset) noexcept {
            uint64_t x = static_cast<uint64_t>(key) ^ (static_cast<uint64_t>(offset) << 40);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdULL;
            x ^= x >> 33;
            return static_cast<size_t>(x);
        }

        void place(uintptr_t key, uint32_t offset, const pending_pointer *r) noexcept {
            const size_t mask = capacity_ - 1;
            size_t i = hash(key, offset) & mask;
            while (slots_[i].record != nullptr) i = (i + 1) & mask;
            slots_[i] = {key, offset, r};
            ++used_;
        }

        bool rehash(size_t capacity) noexcept {
            if (capacity > SIZE_MAX / sizeof(slot)) return false;
            auto *fresh = static_cast<slot *>(work_calloc(capacity, sizeof(slot)));
            if (fresh == nullptr) return false;
            slot *old = slots_;
            const size_t old_capacity = capacity_;
            slots_ = fresh;
            capacity_ = capacity;
            used_ = 0;
            for (size_t i = 0; i < old_capacity; ++i)
                if (old[i].record != nullptr) place(old[i].key, old[i].offset, old[i].record);
            work_free(old);
            return true;
        }

        slot *slots_ = nullptr;
        size_t capacity_ = 0;
        size_t used_ = 0;
    };

    class duplicates {
    public:
        explicit duplicates(pending_pointer *head) noexcept : head_(head) {
            if (head != nullptr && ready()) {
                // The root is known under both its offsets' views.
                (void)by_value_.add(head->pointer_value, 0, head);
                root_pending_ = true;
            }
        }

        bool ready() const noexcept { return by_value_.ready() && by_offset_.ready(); }

        // As the plain scan: the first record before r with r's value, and
        // the first with r's value and r's target offset.  Records are
        // looked up in list order, each added once it has been looked up.
        error_code first_with_value(const pending_pointer *r, bool encoding,
                                    const pending_pointer *&d,
                                    const pending_pointer *&peer) noexcept {
            if (root_pending_) {
                root_pending_ = false;
                if (!by_offset_.add(head_->pointer_value, offset_of(*head_, encoding), head_))
                    return MEMORY_ERROR;
            }
            const uint32_t offset = offset_of(*r, encoding);
            d = by_value_.find(r->pointer_value, 0);
            peer = by_offset_.find(r->pointer_value, offset);
            if (!by_value_.add(r->pointer_value, 0, r)) return MEMORY_ERROR;
            if (!by_offset_.add(r->pointer_value, offset, r)) return MEMORY_ERROR;
            return SUCCESS;
        }

    private:
        pending_pointer *head_;
        first_table by_value_;
        first_table by_offset_;
        bool root_pending_ = false;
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
inline bool nest_extents(extent_item *items, uint32_t n, uint32_t *stack) noexcept {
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

}  // namespace detail

namespace detail {

// Sorts extents by start with a stable radix sort (digits that never vary
// are skipped), then orders the rare runs of equal starts as extent_before
// does: longer first, then list order.
inline bool sort_extents(extent_item *items, uint32_t n) noexcept {
    extent_item *spare = static_cast<extent_item *>(work_alloc(sizeof(extent_item) * n));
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
    work_free(spare);
    for (uint32_t i = 1; i < n; ++i) {
        if (items[i].start != items[i - 1].start) continue;
        extent_item x = items[i];
        uint32_t j = i;
        while (j > 0 && extent_before(x, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = x;
    }
    return true;
}

}  // namespace detail

template <bool Encoding, class Redirect>
error_code indexed_lists::interior(pending_pointer *head, Redirect &&redirect) {
    using detail::extent_item;
    uint32_t n = 0;
    for (pending_pointer *r = head; r != nullptr; r = r->next)
        if (r->field_index != 0) ++n;
    if (n < 2) return SUCCESS;

    struct holder {
        extent_item *items = nullptr;
        uint32_t *stack = nullptr;
        ~holder() {
            work_free(items);
            work_free(stack);
        }
    } h;
    h.items = static_cast<extent_item *>(work_alloc(sizeof(extent_item) * n));
    h.stack = static_cast<uint32_t *>(work_alloc(sizeof(uint32_t) * n));
    if (h.items == nullptr || h.stack == nullptr) return MEMORY_ERROR;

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
