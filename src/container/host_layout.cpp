// SPDX-License-Identifier: MIT
// Laying a stored grammar out for this host, and brstk_load_host_grammar.
//
// A stored grammar's offsets and pointer sizes are the writer's.  The
// stream does not depend on them, so any layout the record walk accepts
// reads the same stream; this file builds the one a C compiler of this host
// would most likely give the same structs:
//  - every record keeps its entries, in order, with their kinds, encoded
//    sizes, counts, versions, roles and targets;
//  - POINTER and STRING entries take this host's pointer width;
//  - each field is placed at the next multiple of its alignment: a scalar
//    of 2, 4 or 8 bytes aligns as the unsigned integer of that width does
//    inside a struct here (so a 64-bit scalar aligns to 4 on i386, as the
//    System V i386 rules have it, and to 8 on x86-64), a pointer as a
//    pointer, a bitfield unit as a 32-bit integer, a nested record, union or
//    array element as its strictest member; every other size (character
//    fields, byte blocks) aligns to 1.  A NO_GAP entry stays at the
//    position reached, since the walk takes it there;
//  - a record's size is the end of its last field rounded up to its
//    alignment, a union's the largest of its variants' so rounded, an
//    array's its element size times its capacity; a size of 0 in the stored
//    grammar stays 0, since the walk gives that its own meaning;
//  - a pointer's target_offset moves with the field (or array element, or
//    field of a nested record) that starts there in the target record.
//
// Choices made here:
//  - A union's variant table has no stored length.  It runs from the
//    union's first variant over the following one-entry records until an
//    entry that some other entry names as a record or variant table: a
//    union may come out larger than it needs, never smaller.
//  - Every record of the array is laid out, reached or not; one the walk
//    could never convert (no LAST, nested in itself) refuses the whole
//    layout, as a stored grammar a writer really used has no such record.
//  - Fields that overlap in the stored layout are refused, as the walk
//    would refuse them, rather than laid apart.
//
// Relies on grammar_format.cpp (load_grammar), the entry tests of
// grammar/entries.hpp, limits.hpp for the nesting limit and heap.hpp.
#include "container/host_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "container/containers.hpp"
#include "grammar/entries.hpp"
#include "heap.hpp"
#include "limits.hpp"

namespace brstk {
namespace {

// Where this host places a member of type T inside a struct.
template <class T>
struct align_probe {
    char c;
    T member;
};

constexpr uint32_t align_u16 = offsetof(align_probe<uint16_t>, member);
constexpr uint32_t align_u32 = offsetof(align_probe<uint32_t>, member);
constexpr uint32_t align_u64 = offsetof(align_probe<uint64_t>, member);
constexpr uint32_t align_pointer = offsetof(align_probe<void *>, member);
constexpr uint32_t host_pointer_width = sizeof(void *);
constexpr uint32_t bitfield_unit_size = 4;

constexpr uint64_t align_up(uint64_t n, uint32_t a) noexcept { return (n + a - 1) / a * a; }

constexpr uint32_t scalar_alignment(const grammar_entry &e) noexcept {
    if (has(e, ZERO_TERMINATED)) return 1;
    switch (e.size) {
        case 2: return align_u16;
        case 4: return align_u32;
        case 8: return align_u64;
        default: return 1;
    }
}

constexpr bool is_pointer_like(const grammar_entry &e) noexcept {
    return !has(e, PROGRAM_BYTES) && (has(e, POINTER) || has(e, STRING));
}

constexpr bool is_run(const grammar_entry &e) noexcept {
    return (e.flags & (ARRAY | REPEATED)) != 0;
}

// The field step's order: a POINTER is a pointer, else an entry with a
// sub_index is a nested record (or union), else a STRING is a pointer.
constexpr bool walks_as_pointer(const grammar_entry &e) noexcept {
    return has(e, POINTER) || (e.sub_index == 0 && has(e, STRING));
}

constexpr bool walks_as_nested(const grammar_entry &e) noexcept {
    return !has(e, POINTER) && e.sub_index != 0;
}

enum : uint8_t { fresh, in_progress, done };

// What the layout learns about each entry; the record facts are kept on a
// record's first entry.
// All zero to start with.
struct entry_facts {
    uint8_t mark;         // record: not yet, being, or laid out
    bool starts_record;   // first entry of a run that ends at LAST
    bool named;           // a nested record, run element or pointer target
    bool starts_table;    // a union's first variant
    uint32_t span;        // record: end of its last field, host layout
    uint32_t size;        // record: span rounded up to its alignment
    uint32_t align;       // record: its strictest member
    uint64_t old_span;    // record: end of its last field, stored layout
    uint64_t old_extent;  // entry: bytes it covers, stored layout
    uint64_t old_stride;  // run entry: element stride, stored layout
    uint64_t new_stride;  // run entry: element stride, host layout
};

class host_layout {
public:
    host_layout(const grammar_entry *stored, grammar_entry *laid, entry_facts *facts,
                uint32_t count) noexcept
        : old_(stored), new_(laid), facts_(facts), count_(count) {}

    error_code run() noexcept {
        mark_records();
        for (uint32_t i = 1; i <= count_; ++i) {
            if (!facts_[i - 1].starts_record) continue;
            if (error_code e = record(i, 0); e != SUCCESS) return e;
        }
        for (uint32_t i = 1; i <= count_; ++i) {
            const grammar_entry &e = old_[i - 1];
            if (has(e, PROGRAM_BYTES) || !has(e, POINTER) || e.target_offset == 0) continue;
            uint64_t mapped = 0;
            if (error_code err = map_offset(e.sub_index, e.target_offset, mapped, 0);
                err != SUCCESS)
                return err;
            new_[i - 1].target_offset = static_cast<uint32_t>(mapped);
        }
        return SUCCESS;
    }

private:
    void mark_records() noexcept {
        bool at_start = true;
        for (uint32_t i = 1; i <= count_; ++i) {
            const grammar_entry &e = old_[i - 1];
            if (has(e, PROGRAM_BYTES)) {
                at_start = true;
                continue;
            }
            facts_[i - 1].starts_record = at_start;
            at_start = has(e, LAST);
            if (e.sub_index == 0 || e.sub_index > count_) continue;
            entry_facts &target = facts_[e.sub_index - 1];
            if (walks_as_nested(e) && has(e, UNION))
                target.starts_table = true;
            else
                target.named = true;
        }
    }

    error_code record(uint32_t start, uint32_t depth) noexcept {
        if (start == 0 || start > count_) return UNKNOWN_ERROR;
        entry_facts &r = facts_[start - 1];
        if (r.mark == done) return SUCCESS;
        // A record named in the middle of another would need two layouts.
        if (!r.starts_record || r.mark == in_progress || depth > max_nesting_depth)
            return UNSUPPORTED;
        r.mark = in_progress;

        uint64_t pos = 0, old_pos = 0;
        uint32_t align = 1;
        bool in_unit = false;
        uint64_t unit_old = 0, unit_new = 0;
        for (uint32_t i = start;; ++i) {
            if (i > count_) return UNKNOWN_ERROR;
            const grammar_entry &e = old_[i - 1];
            if (has(e, PROGRAM_BYTES)) return UNKNOWN_ERROR;
            grammar_entry &n = new_[i - 1];
            entry_facts &f = facts_[i - 1];

            if (is_bitfield(e)) {
                // Consecutive bitfields share the unit at the position the
                // first of them reaches; a later one past it would move it.
                const bool no_gap = has(e, NO_GAP);
                if (!in_unit) {
                    unit_old = !no_gap && e.offset > old_pos ? e.offset : old_pos;
                    unit_new = no_gap ? pos : align_up(pos, align_u32);
                    in_unit = true;
                } else if (!no_gap && e.offset > unit_old) {
                    return UNSUPPORTED;
                }
                n.offset = static_cast<uint32_t>(unit_new);
                if (align_u32 > align) align = align_u32;
                const bool closes = has(e, LAST) || i == count_ || old_[i].bit_width == 0;
                if (closes) {
                    in_unit = false;
                    pos = unit_new + bitfield_unit_size;
                    old_pos = unit_old + bitfield_unit_size;
                }
            } else {
                if (e.offset < old_pos) return PADDING_MISMATCH;
                uint64_t old_stride = e.size, new_stride = e.size;
                uint32_t elem_align = 1;
                uint64_t old_extent = e.size;
                if (walks_as_pointer(e)) {
                    if (e.size != 4 && e.size != 8) return UNSUPPORTED;
                    n.size = host_pointer_width;
                    new_stride = host_pointer_width;
                    elem_align = align_pointer;
                } else if (walks_as_nested(e)) {
                    uint32_t size = 0, span = 0;
                    uint64_t child_old = 0;
                    if (error_code err = nested(e, depth, size, span, elem_align, child_old);
                        err != SUCCESS)
                        return err;
                    n.size = e.size == 0 ? 0 : size;
                    // The walk strides a run by the larger of the element's
                    // size and its fields' span; a union always spans its size.
                    const bool by_span = e.size == 0 && !has(e, UNION);
                    new_stride = by_span ? span : size;
                    old_stride = child_old > e.size ? child_old : e.size;
                    old_extent = has(e, TRANSIENT) ? e.size : old_stride;
                    if (has(e, TRANSIENT)) new_stride = n.size;
                } else {
                    elem_align = scalar_alignment(e);
                    if (has(e, NO_GAP) && !is_run(e)) old_extent = new_stride = 0;
                }
                uint64_t new_extent = new_stride;
                if (is_run(e)) {
                    old_extent = old_stride * e.count;
                    new_extent = new_stride * e.count;
                    f.old_stride = old_stride;
                    f.new_stride = new_stride;
                }
                const bool no_gap = has(e, NO_GAP);
                const uint64_t at = no_gap ? pos : align_up(pos, elem_align);
                if (at > UINT32_MAX) return UNSUPPORTED;
                n.offset = static_cast<uint32_t>(at);
                f.old_extent = old_extent;
                old_pos = (no_gap ? old_pos : e.offset) + old_extent;
                pos = at + new_extent;
                if (elem_align > align) align = elem_align;
            }
            if (pos > UINT32_MAX) return UNSUPPORTED;
            if (has(e, LAST)) break;
        }
        const uint64_t size = align_up(pos, align);
        if (size > UINT32_MAX) return UNSUPPORTED;
        r.span = static_cast<uint32_t>(pos);
        r.size = static_cast<uint32_t>(size);
        r.align = align;
        r.old_span = old_pos;
        r.mark = done;
        return SUCCESS;
    }

    // A nested record or union: its size and span in the host layout, its
    // alignment and its span in the stored one.
    error_code nested(const grammar_entry &e, uint32_t depth, uint32_t &size, uint32_t &span,
                      uint32_t &align, uint64_t &old_span) noexcept {
        if (!has(e, UNION)) {
            if (error_code err = record(e.sub_index, depth + 1); err != SUCCESS) return err;
            const entry_facts &c = facts_[e.sub_index - 1];
            size = c.size;
            span = c.span;
            align = c.align;
            old_span = c.old_span;
            return SUCCESS;
        }
        uint64_t largest = 0;
        align = 1;
        old_span = 0;
        for (uint32_t v = e.sub_index;; ++v) {
            if (error_code err = record(v, depth + 1); err != SUCCESS) return err;
            const entry_facts &c = facts_[v - 1];
            if (c.size > largest) largest = c.size;
            if (c.align > align) align = c.align;
            if (c.old_span > old_span) old_span = c.old_span;
            if (!ends_variant_table(v)) break;
        }
        largest = align_up(largest, align);
        if (largest > UINT32_MAX) return UNSUPPORTED;
        size = span = static_cast<uint32_t>(largest);
        return SUCCESS;
    }

    // Whether the variant table that holds entry v ends there.
    bool ends_variant_table(uint32_t v) const noexcept {
        if (v >= count_ || !has(old_[v - 1], LAST)) return false;
        const grammar_entry &next = old_[v];
        const entry_facts &f = facts_[v];
        return !has(next, PROGRAM_BYTES) && has(next, LAST) && !f.named && !f.starts_table;
    }

    // The host offset of the stored offset t inside the record at `start`:
    // the offset of the field that starts there, or of the element of a run
    // or the field of a nested record that t falls in.
    error_code map_offset(uint32_t start, uint64_t t, uint64_t &out, uint32_t depth) const noexcept {
        if (start == 0 || start > count_) return UNKNOWN_ERROR;
        if (t == 0) {
            out = 0;
            return SUCCESS;
        }
        if (depth > max_nesting_depth) return INVALID_POINTER;
        for (uint32_t i = start; i <= count_; ++i) {
            const grammar_entry &e = old_[i - 1];
            const grammar_entry &n = new_[i - 1];
            const entry_facts &f = facts_[i - 1];
            if (has(e, PROGRAM_BYTES)) break;
            if (e.offset == t) {
                out = n.offset;
                return SUCCESS;
            }
            if (!is_bitfield(e) && t > e.offset && t - e.offset < f.old_extent) {
                uint64_t inner = t - e.offset;
                uint64_t base = n.offset;
                if (is_run(e)) {
                    if (f.old_stride == 0) break;
                    base += inner / f.old_stride * f.new_stride;
                    inner %= f.old_stride;
                    if (inner == 0) {
                        out = base;
                        return SUCCESS;
                    }
                }
                if (!walks_as_nested(e) || has(e, UNION) || has(e, TRANSIENT)) break;
                uint64_t within = 0;
                if (error_code err = map_offset(e.sub_index, inner, within, depth + 1);
                    err != SUCCESS)
                    return err;
                out = base + within;
                return out > UINT32_MAX ? INVALID_POINTER : SUCCESS;
            }
            if (has(e, LAST)) break;
        }
        return INVALID_POINTER;
    }

    const grammar_entry *old_;
    grammar_entry *new_;
    entry_facts *facts_;
    uint32_t count_;
};

// Whether every pointer and string already has this host's width.
bool has_host_width(const grammar_entry *entries, uint32_t count) noexcept {
    for (uint32_t i = 0; i < count; ++i)
        if (is_pointer_like(entries[i]) && entries[i].size != host_pointer_width) return false;
    return true;
}

}  // namespace

error_code lay_out_for_host(grammar_entry *entries, uint32_t count) noexcept {
    if (count == 0) return SUCCESS;
    // No object may be larger than PTRDIFF_MAX bytes (a 32-bit host reaches
    // that with a large count).
    constexpr std::size_t widest = sizeof(grammar_entry) > sizeof(entry_facts)
                                       ? sizeof(grammar_entry)
                                       : sizeof(entry_facts);
    if constexpr (UINT32_MAX > PTRDIFF_MAX / widest) {
        if (count > PTRDIFF_MAX / widest) return MEMORY_ERROR;
    }
    heap_ptr<grammar_entry> stored = heap_new_array<grammar_entry>(count);
    heap_ptr<entry_facts> facts = heap_new_array<entry_facts>(count);
    if (!stored || !facts) return MEMORY_ERROR;
    std::memcpy(stored.get(), entries, sizeof(grammar_entry) * count);
    std::memset(facts.get(), 0, sizeof(entry_facts) * count);
    return host_layout(stored.get(), entries, facts.get(), count).run();
}

host_grammar load_host_grammar(const uint8_t *bytes, uint32_t count) noexcept {
    if (count == 0) return {SUCCESS, {0, 0, nullptr}};
    const grammar_descriptor d = load_grammar(bytes, count);
    heap_ptr<grammar_entry> entries{d.entries};
    if (!entries) return {MEMORY_ERROR, {0, 0, nullptr}};
    if (!has_host_width(entries.get(), count)) {
        if (error_code e = lay_out_for_host(entries.get(), count); e != SUCCESS)
            return {e, {0, 0, nullptr}};
    }
    return {SUCCESS, {0, count, entries.release()}};
}

}  // namespace brstk

extern "C" grammar_descriptor brstk_load_host_grammar(const void *entries, uint32_t entry_count) {
    const brstk::host_grammar h =
        brstk::load_host_grammar(static_cast<const uint8_t *>(entries), entry_count);
    if (h.error != SUCCESS) return {static_cast<uint32_t>(h.error), 0, nullptr};
    return h.grammar;
}
