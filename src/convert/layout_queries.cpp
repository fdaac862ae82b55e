// SPDX-License-Identifier: MIT
// The layout questions of the passes after a walk, each answered by a scan
// of the record's entries or, for a record with a table, from the table
// (layout_queries.hpp says which).  The scans keep to the nesting limit of
// limits.hpp; a table's answers are the scans', which the model tests check
// by asking the same graphs with a scan limit of 0 and of 1.
#include "convert/layout_queries.hpp"

#include "grammar/entries.hpp"
#include "limits.hpp"

namespace brstk {

const grammar_entry *layout_queries::entry(uint32_t index) const noexcept {
    return entry_at(table_.grammar(), table_.count(), index);
}

const grammar_entry *layout_queries::first_field_at(uint32_t index, uint64_t key, bool by_encoded,
                                                    uint64_t &encoded) const noexcept {
    if (const record_shape *s = shape(index)) {
        const field_at_offset *f = s->first_at(key, by_encoded);
        if (f == nullptr) return nullptr;
        encoded = f->encoded;
        return &table_.grammar()[f->index - 1];
    }
    encoded = 0;
    for (uint32_t i = index;; ++i) {
        const grammar_entry *e = entry(i);
        if (e == nullptr) return nullptr;
        if (by_encoded ? encoded == key : e->offset == key) return e;
        if (has(*e, LAST)) return nullptr;
        encoded += (has(*e, POINTER) || has(*e, STRING)) ? reference_size : e->size;
    }
}

const grammar_entry *layout_queries::field_at(uint32_t index, uintptr_t offset) const noexcept {
    uint64_t encoded = 0;
    const grammar_entry *e = first_field_at(index, offset, false, encoded);
    if (e == nullptr) return nullptr;
    const bool plain = e->sub_index == 0 && !is_bitfield(*e) &&
                       (e->flags & (POINTER | STRING | ARRAY | REPEATED | NO_GAP)) == 0;
    return plain ? e : nullptr;
}

// The native pointer and string slots of a record that lie in [lo, hi),
// at their offsets from `base`, in grammar order.  False when that cannot be
// told or a slot crosses the window's edge: a union or a run holding slots
// in the window, nesting too deep, more slots than `out` holds.
bool layout_queries::collect_slots(uint32_t index, uint64_t base, uint64_t lo, uint64_t hi,
                                   slot_list &out, uint32_t depth,
                                   visit_budget &budget) const noexcept {
    if (depth > max_nesting_depth || !budget.take()) return false;
    const record_shape *s = shape(index);
    if (s != nullptr && uint64_t{depth} + s->skipped_depth <= max_nesting_depth) {
        // Only the fields that can hold a slot, and only those in the window.
        if (hi <= base) return true;
        return s->slot_holders.each_overlapping(
            lo < base ? 0 : lo - base, lo < base, hi - base, [&](const extent_set::extent &x) {
                return collect_slot(table_.grammar()[x.index - 1], base, lo, hi, out, depth, budget);
            });
    }
    for (uint32_t i = index;; ++i) {
        const grammar_entry *e = entry(i);
        if (e == nullptr) return false;
        if (!collect_slot(*e, base, lo, hi, out, depth, budget)) return false;
        if (has(*e, LAST)) return true;
    }
}

// One field of collect_slots: false when the window cannot be told.
bool layout_queries::collect_slot(const grammar_entry &e, uint64_t base, uint64_t lo, uint64_t hi,
                                  slot_list &out, uint32_t depth,
                                  visit_budget &budget) const noexcept {
    const bool run = has(e, ARRAY) || has(e, REPEATED);
    const uint64_t from = base + e.offset;
    const uint64_t to = !run ? from + e.size
                        : e.count == 0 ? ~uint64_t{0}
                                       : from + uint64_t{e.size} * e.count;
    if (!(from < hi && lo < to)) return true;
    if (has(e, POINTER) || has(e, STRING)) {
        if (run || from < lo || to > hi || out.n == slot_list::capacity) return false;
        out.at[out.n++] = from;
    } else if (has(e, UNION)) {
        return false;
    } else if (e.sub_index != 0 && !has(e, TRANSIENT)) {
        if (run) return !holds_pointers(e.sub_index, depth + 1);
        return collect_slots(e.sub_index, from, lo, hi, out, depth + 1, budget);
    }
    return true;
}

// The two records have their pointer and string slots at the same places
// in the bytes the target covers.
bool layout_queries::slots_agree(uint32_t host, uint64_t d, uint32_t target,
                                 uint64_t span) const noexcept {
    slot_list mine, theirs;
    visit_budget budget;
    if (!collect_slots(target, d, d, d + span, mine, 0, budget)) return false;
    if (host == 0) return mine.n == 0;  // the host is a string
    if (!collect_slots(host, 0, d, d + span, theirs, 0, budget)) return false;
    if (mine.n != theirs.n) return false;
    for (uint32_t k = 0; k < mine.n; ++k) {
        bool found = false;
        for (uint32_t j = 0; j < theirs.n && !found; ++j) found = theirs.at[j] == mine.at[k];
        if (!found) return false;
    }
    return true;
}

// Whether a record holds native pointers or strings, itself or in nested
// records; unions and anything nested too deeply count as holding them.
bool layout_queries::holds_pointers(uint32_t index, uint32_t depth) const noexcept {
    if (tabled_) {
        const record_summary *s = table_.summary(index);
        if (s == nullptr) return true;
        return s->holds_slots || s->depth == shape_table::too_deep ||
               uint64_t{depth} + s->depth > max_nesting_depth;
    }
    if (depth > max_nesting_depth) return true;
    for (uint32_t i = index;; ++i) {
        const grammar_entry *e = entry(i);
        if (e == nullptr) return true;
        if (has(*e, POINTER) || has(*e, STRING) || has(*e, UNION)) return true;
        if (e->sub_index != 0 && !has(*e, TRANSIENT) && holds_pointers(e->sub_index, depth + 1))
            return true;
        if (has(*e, LAST)) return false;
    }
}

// Up to the end of the record's last field, counting runs as empty and
// unions as their selector-free start.  With tables it is known per record
// type; a record nested deeper than a walk may go cannot be placed.
error_code layout_queries::least_span(uint32_t index, uint32_t host, uint64_t &span) noexcept {
    if (tabled_) {
        if (error_code e = table_.prepare(index); e != SUCCESS) return e;
        if (error_code e = table_.prepare(host); e != SUCCESS) return e;
        const record_summary *s = table_.summary(index);
        if (s == nullptr || s->span_depth > max_nesting_depth) return INVALID_POINTER;
        span = s->least_span;
        return SUCCESS;
    }
    bool too_deep = false;
    span = plain_least_span(index, 0, too_deep);
    return too_deep ? INVALID_POINTER : SUCCESS;
}

error_code layout_queries::room_for(uint32_t target, uint64_t count, uint32_t host,
                                    uint64_t region_start, uint64_t region_end, uint64_t start,
                                    bool &fits) noexcept {
    fits = false;
    const grammar_entry *first = entry(target);
    if (first == nullptr) return SUCCESS;
    uint64_t span = 0;
    if (error_code e = least_span(target, host, span); e != SUCCESS) return e;
    // A pointer to a counted array designates as many elements as its
    // record announced.
    if (has(*first, ARRAY)) {
        const uint64_t array_end = first->offset + count * first->size;
        if (array_end > span) span = array_end;
    }
    if (start < region_start || start > region_end || span > region_end - start) return SUCCESS;
    // The bytes of a native pointer may only be seen as a pointer: the
    // record must land on a nested record of its own type, or neither it
    // nor what it covers may hold pointers.  Otherwise a scalar would
    // overlay an address, and encoding the block again would write where it
    // lies into the data.
    const uint64_t d = start - region_start;
    fits = (host != 0 && nested_at(host, d, target)) || slots_agree(host, d, target, span);
    return SUCCESS;
}

uint64_t layout_queries::plain_least_span(uint32_t index, uint32_t depth,
                                          bool &too_deep) const noexcept {
    uint64_t span = 0;
    if (depth > max_nesting_depth) {
        too_deep = true;
        return span;
    }
    for (uint32_t i = index;; ++i) {
        const grammar_entry *e = entry(i);
        if (e == nullptr) return span;
        uint64_t end = e->offset;
        if (has(*e, ARRAY) || has(*e, REPEATED) || has(*e, UNION) || has(*e, NO_GAP)) {
            end = e->offset;
        } else if (has(*e, POINTER) || has(*e, STRING) || has(*e, TRANSIENT)) {
            end = uint64_t{e->offset} + e->size;
        } else if (e->sub_index != 0) {
            end = e->offset + plain_least_span(e->sub_index, depth + 1, too_deep);
        } else if (is_bitfield(*e)) {
            end = uint64_t{e->offset} + 4;
        } else {
            end = uint64_t{e->offset} + e->size;
        }
        if (end > span) span = end;
        if (has(*e, LAST)) return span;
    }
}

bool layout_queries::nested_at(uint32_t index, uint64_t d, uint32_t target) const noexcept {
    visit_budget budget;
    return nested_at(index, d, target, 0, budget);
}

bool layout_queries::nested_at(uint32_t index, uint64_t d, uint32_t target, uint32_t depth,
                               visit_budget &budget) const noexcept {
    if (depth > max_nesting_depth || !budget.take()) return false;
    if (const record_shape *s = shape(index)) {
        // Only the nested records that cover d.
        return !s->nests.each_overlapping(d, false, d + 1, [&](const extent_set::extent &x) {
            return !nested_in(table_.grammar()[x.index - 1], d, target, depth, budget);
        });
    }
    for (uint32_t i = index;; ++i) {
        const grammar_entry *e = entry(i);
        if (e == nullptr) return false;
        if (nested_in(*e, d, target, depth, budget)) return true;
        if (has(*e, LAST)) return false;
    }
}

// One field of nested_at.
bool layout_queries::nested_in(const grammar_entry &e, uint64_t d, uint32_t target,
                               uint32_t depth, visit_budget &budget) const noexcept {
    if (e.sub_index == 0 || has(e, POINTER) || has(e, UNION) || has(e, TRANSIENT) ||
        d < e.offset || e.size == 0)
        return false;
    uint64_t inner = d - e.offset;
    const bool run = has(e, ARRAY) || has(e, REPEATED);
    if (run && (e.count == 0 || inner < uint64_t{e.size} * e.count)) inner %= e.size;
    if (inner >= e.size) return false;
    if (inner == 0 && e.sub_index == target) return true;
    return nested_at(e.sub_index, inner, target, depth + 1, budget);
}

}  // namespace brstk
