// SPDX-License-Identifier: MIT
// Questions about where the fields of a record lie, asked by the passes
// that run after a walk: the first field at a native or encoded offset, the
// pointer and string slots in a window of a record's bytes, whether a
// record holds any, the nested records that cover a place, the smallest
// native size of a record, and whether a record of one type has room in the
// bytes of another (the rule a decoded block's pointers keep, asked by the
// binary decoder and the JSON reader alike).  None of them depends on the byte
// order or the direction of the walk, so they live here once and every
// walk asks the same object.
//
// Each question has two answers that are always the same: a scan of the
// record's entries in grammar order (the plain model, which reads as the
// rules do), and, for a record with a table (record_shapes.hpp), a lookup
// in the table.  The scan limit decides which one is given:
//
//   a record is scanned while it has fewer entries than the scan limit,
//   and answered from its table from scan_limit entries on; what one
//   record type is below it (whether it holds slots, its least span) is
//   then looked up for every record.  A scan limit of 0 sets no limit:
//   every record is scanned and no table is made, which is the plain model
//   the tests compare the tables against.  A scan limit of 1 gives every
//   record a table, however narrow.
//
// Relies on record_shapes.hpp for the tables and on limits.hpp for the
// nesting limit that the scans keep to.  Allocates nothing until a wide
// record is asked about, and releases its tables when told or destroyed.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "convert/record_shapes.hpp"

namespace brstk {

class layout_queries {
public:
    static constexpr uint32_t plain_model = 0;
    static constexpr uint32_t every_record_tabled = 1;
    // Records of up to 16 entries are scanned: for them the scan is the
    // fastest answer.
    static constexpr uint32_t library_scan_limit = 17;

    layout_queries(const grammar_entry *grammar, uint32_t count,
                   uint32_t scan_limit = library_scan_limit) noexcept
        : tabled_(scan_limit != plain_model), table_(grammar, count, scan_limit) {}
    layout_queries(const layout_queries &) = delete;
    layout_queries &operator=(const layout_queries &) = delete;

    // Sets the scan limit; only before the first question.
    void set_scan_limit(uint32_t scan_limit) noexcept {
        tabled_ = scan_limit != plain_model;
        table_.set_scan_limit(scan_limit);
    }
    // Releases every table made so far.
    void release() noexcept { table_.release(); }

    // Makes the tables of a record and of the records nested in it ahead of
    // the questions about it.  MEMORY_ERROR when memory runs out; nothing to
    // do for the plain model.
    [[nodiscard]] error_code prepare(uint32_t index) noexcept {
        return tabled_ ? table_.prepare(index) : SUCCESS;
    }

    // The first field of a record, in grammar order, at a native offset or
    // at an encoded offset (counting pointer and string fields as
    // references), and the encoded offset of that field; null when there is
    // none.
    [[nodiscard]] const grammar_entry *first_field_at(uint32_t index, uint64_t key,
                                                      bool by_encoded,
                                                      uint64_t &encoded) const noexcept;
    // The plain scalar field (no pointer, string, nested record or
    // bitfield) that starts at a native offset of a record, or null.
    [[nodiscard]] const grammar_entry *field_at(uint32_t index, uintptr_t offset) const noexcept;
    // Whether a record of type `target` laid at offset d of a `host` record
    // (0 for a string) sees the host's native pointers as pointers, and
    // nothing else as one, over `span` bytes.
    [[nodiscard]] bool slots_agree(uint32_t host, uint64_t d, uint32_t target,
                                   uint64_t span) const noexcept;
    // Whether a record has, at native offset d, a nested record (directly,
    // in a nested record or as an array element) whose first entry is
    // `target`.
    [[nodiscard]] bool nested_at(uint32_t index, uint64_t d, uint32_t target) const noexcept;
    // The smallest native size of a record, making its table and its
    // host's first.  INVALID_POINTER for a record nested deeper than a walk
    // may go, MEMORY_ERROR when memory runs out.
    [[nodiscard]] error_code least_span(uint32_t index, uint32_t host, uint64_t &span) noexcept;
    // Whether a record of type `target` starting at `start` has room in the
    // bytes [region_start, region_end) of a `host` record (0 for a string):
    // its least span, and for a counted array the `count` elements it
    // designates, lie inside them, and it lands on a nested record of its
    // own type or where both types have their pointer and string slots at
    // the same places, so that no scalar overlays an address.  Sets `fits`;
    // INVALID_POINTER for a target nested deeper than a walk may go,
    // MEMORY_ERROR when memory runs out.
    [[nodiscard]] error_code room_for(uint32_t target, uint64_t count, uint32_t host,
                                      uint64_t region_start, uint64_t region_end, uint64_t start,
                                      bool &fits) noexcept;

private:
    struct slot_list {
        static constexpr uint32_t capacity = 64;
        uint64_t at[capacity];
        uint32_t n = 0;
    };
    // Nested records one question may visit before it gives up.
    struct visit_budget {
        uint32_t left = 256;
        [[nodiscard]] bool take() noexcept {
            if (left == 0) return false;
            --left;
            return true;
        }
    };

    const record_shape *shape(uint32_t index) const noexcept {
        return tabled_ ? table_.shape(index) : nullptr;
    }
    const grammar_entry *entry(uint32_t index) const noexcept;
    bool collect_slots(uint32_t index, uint64_t base, uint64_t lo, uint64_t hi, slot_list &out,
                       uint32_t depth, visit_budget &budget) const noexcept;
    bool collect_slot(const grammar_entry &e, uint64_t base, uint64_t lo, uint64_t hi,
                      slot_list &out, uint32_t depth, visit_budget &budget) const noexcept;
    bool holds_pointers(uint32_t index, uint32_t depth) const noexcept;
    uint64_t plain_least_span(uint32_t index, uint32_t depth, bool &too_deep) const noexcept;
    bool nested_at(uint32_t index, uint64_t d, uint32_t target, uint32_t depth,
                   visit_budget &budget) const noexcept;
    bool nested_in(const grammar_entry &e, uint64_t d, uint32_t target, uint32_t depth,
                   visit_budget &budget) const noexcept;

    bool tabled_;
    shape_table table_;
};

}  // namespace brstk
