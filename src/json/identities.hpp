// SPDX-License-Identifier: MIT
// The JSON writer's identity table: the start address of every record
// object written, in order (an entry's index is the record's identity
// number), indexed by a hash from address to the lowest number written at
// that address, so that a pointer to a record already written becomes its
// number.  The tables start in the writer's context and move to the heap
// given as a template parameter when they grow.  Beside them, the counted
// arrays written as pointer targets (counted_copies): a pointer that
// announces more elements than the array first written at its address
// holds gets a copy of its own.  Relies on writer_context.hpp for the
// tables' fields and heap.hpp for the copies' blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "grammar/entries.hpp"
#include "grammar/target_state.hpp"
#include "grammar/walk_state.hpp"
#include "heap.hpp"
#include "json/writer_context.hpp"
#include "limits.hpp"

namespace brstk {

// Grows a table that starts in the writer's context (`first`, `first_count`
// entries) and doubles onto the heap when full: the first call takes the
// context's entries, later ones move them to a block of twice the size.  A
// failed allocation leaves the table as it was and reports MEMORY_ERROR.
template <class Heap, class T>
[[nodiscard]] error_code grow_context_table(T *&table, uint32_t &capacity, T *first,
                                            uint32_t first_count) noexcept {
    const uint32_t old = capacity;
    if (old == 0) {
        table = first;
        capacity = first_count;
        return SUCCESS;
    }
    const uint32_t grown = old * 2;
    if (grown <= old || grown > SIZE_MAX / sizeof(T)) return MEMORY_ERROR;
    const bool in_context = table == first;
    void *block = Heap::resize(in_context ? nullptr : table, size_t{grown} * sizeof(T));
    if (block == nullptr) return MEMORY_ERROR;
    if (in_context) std::memcpy(block, first, size_t{old} * sizeof(T));
    table = static_cast<T *>(block);
    capacity = grown;
    return SUCCESS;
}

// A pointer to a counted array designates as many elements as its record
// announced, so a number may name an array written before only when that
// array holds at least as many.  Every counted array written in place is
// kept here, in identity order; when a pointer announces more than the
// array first written at its address (and every copy of it) holds, the
// array is written in place again with the pointer's count, and the copy
// joins the chain of copies that starts at the first.  Later pointers name
// the lowest number whose count suffices, so a pointer the first array
// satisfies keeps that array's number.  A record of another kind at the
// address (a record around it, an array of another type) is named as
// before.
struct counted_copies {
    static constexpr uint32_t none = UINT32_MAX;

    // What a pointer whose target is a counted array gets, given the lowest
    // number at its address: the number to write, or none to write the
    // array again; tail is the last copy of its chain, to link a new one.
    struct choice {
        uint32_t number;
        uint32_t tail;
    };

    // Whether a pointer whose target is an array, announcing `count`
    // elements when count_state says so, may name the record written at
    // its address as `number` (the lowest there): it may unless that record
    // is a counted array of its type holding fewer, and then `number`
    // becomes the first copy that holds as many, if any.
    template <class Identities>
    [[nodiscard]] static bool named(const json_writer_context &c, uint32_t count_state,
                                    uint64_t count, uint32_t sub_index,
                                    uint32_t &number) noexcept {
        if (count_state != state_announced || count == 0) return true;
        const choice k = Identities::choose_copy(c, number, sub_index, count);
        if (k.number == none) return false;
        number = k.number;
        return true;
    }

    // The copy chain that starts at identity `lowest`, when that is a
    // counted array of type sub_index: the first copy with `count`
    // elements or more.  Copies are kept in identity order, so `lowest` is
    // found by bisection.
    [[nodiscard]] static choice choose(const json_writer_context &c, uint32_t lowest,
                                       uint32_t sub_index, uint64_t count) noexcept {
        uint32_t lo = 0;
        uint32_t hi = c.copy_count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (c.copies[mid].number < lowest) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == c.copy_count || c.copies[lo].number != lowest ||
            c.copies[lo].sub_index != sub_index)
            return {lowest, none};
        for (uint32_t i = lo;; i = c.copies[i].next) {
            if (c.copies[i].count >= count) return {c.copies[i].number, none};
            if (c.copies[i].next == none) return {none, i};
        }
    }

    // Keeps the array about to be written in place, when its count sizes
    // it, as the next identity number.  A copy of an array written before
    // joins the chain that starts at the first.  Numbers are kept in
    // increasing order: the array is kept before its walk numbers the
    // records inside it.
    template <class Identities>
    [[nodiscard]] static error_code keep(json_writer_context &c, uint32_t count_state,
                                         uint64_t count, uintptr_t address,
                                         uint32_t sub_index) noexcept {
        if (count_state != state_announced) return SUCCESS;
        uint32_t tail = none;
        if (uint32_t lowest = 0; Identities::find(c, address, lowest))
            tail = Identities::choose_copy(c, lowest, sub_index, count).tail;
        if (c.copy_count == c.copy_capacity) {
            if (error_code e = grow(c); e != SUCCESS) return e;
        }
        const uint32_t at = c.copy_count++;
        c.copies[at] = json_counted_copy{address, count, c.identity_count, sub_index, none};
        if (tail != none) c.copies[tail].next = at;
        return SUCCESS;
    }

    static void release(json_writer_context &c) noexcept {
        if (c.copies != c.first_copies) writer_heap::release(c.copies);
        c.copies = nullptr;
        c.copy_count = c.copy_capacity = 0;
    }

private:
    static error_code grow(json_writer_context &c) noexcept {
        return grow_context_table<writer_heap>(c.copies, c.copy_capacity, c.first_copies,
                                               json_first_copies);
    }
};

// Identities with an index: finding the lowest number at an address costs a
// few probes instead of a scan of every record written.  Both tables start
// in the context (first_identities, first_identity_index) and move to the
// heap when they grow, doubling each time.  A failed allocation leaves both
// tables as they were (still owned by the context) and reports
// MEMORY_ERROR.
template <class Heap>
struct indexed_identities {
    static constexpr uint32_t first_capacity = json_first_identities;
    // Numbers are given as the walk opens records (the chain writer's
    // fragments defer them instead).
    static constexpr bool deferred = false;

    // Appends `address` as identity number identity_count.
    [[nodiscard]] static error_code remember(json_writer_context &c, uintptr_t address) noexcept {
        // Keep at most half of the index's slots in use, so that probe runs
        // stay short.  The tables are set up by a document's first record
        // and grow seldom after: that is done out of line, so that this
        // stays small enough to inline into the walk.
        if (c.identity_count == c.identity_capacity ||
            uint64_t{c.identity_count + 1} * 2 > c.identity_index_capacity) [[unlikely]] {
            if (error_code e = make_room(c); e != SUCCESS) return e;
        }
        // The previous identity goes into the index now, and this one when
        // the next record opens: its slot, fetched ahead, is then at hand
        // rather than a cache miss in a large index.
        if (c.identity_unindexed != 0) insert_lowest(c, c.identity_count - 1);
        const uint32_t number = c.identity_count;
        c.identities[number] = address;
        c.identity_count = number + 1;
        c.identity_unindexed = 1;
        __builtin_prefetch(&c.identity_index[slot_of(address, c.identity_index_capacity - 1)], 1);
        return SUCCESS;
    }

    // The lowest identity number of a record written at `address`.
    [[nodiscard]] static bool find(const json_writer_context &c, uintptr_t address,
                                   uint32_t &number) noexcept {
        if (c.identity_index_capacity == 0) return false;
        const uint32_t mask = c.identity_index_capacity - 1;
        for (uint32_t i = slot_of(address, mask);; i = (i + 1) & mask) {
            const uint32_t held = c.identity_index[i];
            if (held == 0) break;
            if (c.identities[held - 1] == address) {
                number = held - 1;
                return true;
            }
        }
        // Not indexed yet: the last identity, when no lower one holds its
        // address.
        if (c.identity_unindexed != 0 && c.identities[c.identity_count - 1] == address) {
            number = c.identity_count - 1;
            return true;
        }
        return false;
    }

    static void release(json_writer_context &c) noexcept {
        if (c.identities != c.first_identities) Heap::release(c.identities);
        if (c.identity_index != c.first_identity_index) Heap::release(c.identity_index);
        c.identities = nullptr;
        c.identity_index = nullptr;
        c.identity_count = c.identity_capacity = c.identity_index_capacity = 0;
        c.identity_unindexed = 0;
        counted_copies::release(c);
    }

    // Which number a pointer to a counted array gets (counted_copies).
    [[nodiscard]] static counted_copies::choice choose_copy(const json_writer_context &c,
                                                            uint32_t lowest, uint32_t sub_index,
                                                            uint64_t count) noexcept {
        return counted_copies::choose(c, lowest, sub_index, count);
    }

private:
    static uint32_t slot_of(uintptr_t address, uint32_t mask) noexcept {
        // Fibonacci hashing; the high half mixes every address bit.
        const uint64_t h = static_cast<uint64_t>(address) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32) & mask;
    }

    // Indexes identity `number` unless a lower one already holds its
    // address: numbers are inserted in increasing order, so the first one
    // inserted for an address is the lowest.
    static void insert_lowest(json_writer_context &c, uint32_t number) noexcept {
        const uintptr_t address = c.identities[number];
        const uint32_t mask = c.identity_index_capacity - 1;
        for (uint32_t i = slot_of(address, mask);; i = (i + 1) & mask) {
            const uint32_t held = c.identity_index[i];
            if (held == 0) {
                c.identity_index[i] = number + 1;
                return;
            }
            if (c.identities[held - 1] == address) return;
        }
    }

    [[gnu::noinline]] static error_code make_room(json_writer_context &c) noexcept {
        if (c.identity_count == c.identity_capacity) {
            if (error_code e = grow_identities(c); e != SUCCESS) return e;
        }
        if (uint64_t{c.identity_count + 1} * 2 > c.identity_index_capacity) {
            if (error_code e = grow_index(c); e != SUCCESS) return e;
        }
        return SUCCESS;
    }

    static error_code grow_identities(json_writer_context &c) noexcept {
        return grow_context_table<Heap>(c.identities, c.identity_capacity, c.first_identities,
                                        first_capacity);
    }

    static error_code grow_index(json_writer_context &c) noexcept {
        const uint32_t old = c.identity_index_capacity;
        uint32_t *grown_index = c.first_identity_index;
        uint32_t grown = 2 * first_capacity;
        if (old != 0) {
            grown = old * 2;
            if (grown <= old || grown > SIZE_MAX / sizeof(uint32_t)) return MEMORY_ERROR;
            void *block = Heap::resize(nullptr, size_t{grown} * sizeof(uint32_t));
            if (block == nullptr) return MEMORY_ERROR;
            grown_index = static_cast<uint32_t *>(block);
            if (c.identity_index != c.first_identity_index) Heap::release(c.identity_index);
        }
        c.identity_index = grown_index;
        c.identity_index_capacity = grown;
        std::memset(grown_index, 0, size_t{grown} * sizeof(uint32_t));
        for (uint32_t n = 0; n < c.identity_count; ++n) insert_lowest(c, n);
        c.identity_unindexed = 0;
        return SUCCESS;
    }
};

// Where a pointer goes whose target's first entry is an ARRAY: to the
// record written before at its address (`named`, as `number`, the lowest
// there), unless the target is a counted array the pointer announces more
// elements of than that array and each copy of it hold; otherwise its
// target is written in place and kept here when its count sizes it.  The
// walk tests that flag before anything else, so pointers to other records
// cost one test more than the lookup of their address.  State is the
// pointer's walk_state or target_state.
template <class Identities, class State>
[[gnu::noinline]] [[nodiscard]] error_code place_array_target(json_writer_context &c,
                                                              const State &st, uintptr_t start,
                                                              uint32_t sub_index,
                                                              uint32_t &number,
                                                              bool &named) noexcept {
    named = Identities::find(c, start, number) &&
            counted_copies::named<Identities>(c, st.count_state, st.element_count, sub_index,
                                              number);
    if (named) return SUCCESS;
    return counted_copies::keep<Identities>(c, st.count_state, st.element_count, start,
                                            sub_index);
}

// Releases a context's identity tables when it goes out of scope.
template <class Identities>
class identity_tables_guard {
public:
    explicit identity_tables_guard(json_writer_context &c) noexcept : c_(c) {}
    identity_tables_guard(const identity_tables_guard &) = delete;
    identity_tables_guard &operator=(const identity_tables_guard &) = delete;
    ~identity_tables_guard() { Identities::release(c_); }

private:
    json_writer_context &c_;
};

}  // namespace brstk
