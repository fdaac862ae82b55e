// SPDX-License-Identifier: MIT
// The record walk of the binary engine, as one class template instantiated
// per codec policy and mode, so that the byte order and the dry run are
// fixed at compile time for the library's own tables.  The members are
// defined by job in the fragments included at the end (.inl files, never
// included on their own: the walk is instantiated by the library's sides
// and by the tests' reference lists and sides, so its members are seen
// wherever it is, and the small steps inline across the fragments):
//   cursor.inl    input/output cursor accounting and budgets
//   record.inl    convert: record start and end, entry loop, scalars,
//                 bitfields, nested records and unions
//   plan.inl      runs of plain scalars planned once, arrays of plain
//                 records replayed from one plan
//   runs.inl      ARRAY and REPEATED runs, length fields and their rewriting
//   fields.inl    POINTER and STRING fields
//   pend.inl      leaving a pending record for a pointer or string
// The passes after the root record (resolve.inl) are compiled once, in
// resolve.cpp, for every walk there is.  What is done with each field is
// the side's (walk_side.hpp): the binary forms' hooks are empty, the JSON
// writer's write text.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "convert/modes.hpp"
#include "convert/pending.hpp"
#include "convert/indexed_lists.hpp"
#include "convert/layout_queries.hpp"
#include "convert/pending_index.hpp"
#include "convert/walk_side.hpp"
#include "grammar/entries.hpp"
#include "grammar/value_flags.hpp"
#include "grammar/walk_state.hpp"
#include "limits.hpp"

// Small steps of the walk that run for every field are always inlined.
#define BRSTK_HOT [[gnu::always_inline]] inline

namespace brstk {

// What the run control decided for the current entry.
enum class run_step {
    fail,          // error set
    next_entry,    // the run is over: go on after the entry (or end after LAST)
    end_record,    // a run on the total length used it up at the LAST entry
    again,         // a block element was converted; visit the entry again
    element,       // convert one element of the entry by the field step
};

struct indexed_lists;
struct plain_plan;

// Lists selects how the pending list is searched: indexed_lists (the
// library's) or plain_lists (the straightforward scans, kept as a reference
// model for tests).  How records are looked into after the walk is the
// layout queries' setting, the same for every Lists.
template <class Codec, uint32_t Mode, class Lists = indexed_lists>
class walker {
public:
    static_assert(Mode == mode_encode || Mode == mode_decode);
    static constexpr bool encoding = Mode == mode_encode;
    // The side that decides what is done with each field (walk_side.hpp).
    using side = typename side_of<Codec>::type;
    using record_frame = walk_frame<typename side::frame>;
    using lane_end = brstk::lane_end;
    // Binary walks bound inline nesting; a side that writes pointer targets
    // in place counts those as well.
    static constexpr uint32_t depth_limit = side::depth_limit;

    using context_type = typename Codec::context;

    walker(context_type &ctx, uint32_t data_version) noexcept
        : ctx_(ctx), version_(data_version) {}

    // convert(): walks the record at entry_index, the same way at every
    // depth; a root conversion is run_root's (pending.hpp).
    walk_result record(uint32_t entry_index, walk_state st, uint32_t depth);

    // Encoding a record graph that lies inside one block of memory (a block
    // the library decoded itself): every pointer target and string must lie
    // inside [base, base + size), and no read leaves the block.
    void bound_native(const uint8_t *base, uint32_t size) noexcept {
        bound_base_ = base;
        bound_size_ = size;
    }

    // The root's side of a conversion, which run_root (pending.hpp) runs
    // around the root record's walk: the root joins the pending list as a
    // known target, and after its walk every pending target is converted
    // (resolve.inl).  run_root releases the list.
    error_code register_root(uint32_t root_index);
    error_code resolve_pending();

    // How the passes after the walk answer layout questions (see
    // layout_queries.hpp); the model tests set 0 (every record scanned) or
    // 1 (every record from its table).  Only before the walk.
    void scan_limit(uint32_t limit) noexcept { scan_limit_ = limit; }

private:
    // The side's hooks call the walk's steps; so do byte_side's, which
    // sides built on it reuse.
    friend side;
    friend byte_side;
    // A side that adds to another side's hooks names that side as `base`.
    friend typename side_base<side>::type;

    // cursor.inl
    BRSTK_HOT error_code check_input(const record_frame &f, uint64_t n, bool scalar) const noexcept;
    BRSTK_HOT error_code take_input(record_frame &f, walk_result &acc, uint64_t n,
                                    bool scalar) noexcept;
    BRSTK_HOT void advance_input(record_frame &f, walk_result &acc, uint64_t n,
                                 bool scalar) noexcept;
    BRSTK_HOT error_code check_output(uint64_t n) const noexcept;
    BRSTK_HOT error_code take_output(record_frame &f, walk_result &acc, uint64_t n) noexcept;
    BRSTK_HOT void advance_output(record_frame &f, walk_result &acc, uint64_t n) noexcept;
    error_code check_native(const record_frame &f, uint64_t n) const noexcept;
    error_code skip_native(record_frame &f, walk_result &acc, uint64_t n) noexcept;
    const uint8_t *in_at() const noexcept { return ctx_.input + ctx_.input_pos; }
    uint8_t *out_at(uint32_t pos) const noexcept;
    uintptr_t output_address() const noexcept;
    bool has_output() const noexcept;
    BRSTK_HOT uint64_t convert_scalar(uint8_t *dst, const uint8_t *src, uint32_t size, uint32_t mode);
    uint64_t read_reference(uint8_t *dst, uint32_t dst_size, const uint8_t *src, uint32_t src_size);

    // record.inl
    // A scalar the binary forms convert as bytes alone: no flag but LAST
    // and the value flags (which only the JSON forms read), in every
    // version, no bitfield, no nested record.
    static bool is_plain_scalar(const grammar_entry &e) noexcept {
        return (e.flags & ~(uint32_t{LAST} | value_flags)) == 0 && e.version == 0 &&
               e.bit_width == 0 && e.sub_index == 0;
    }
    // A scalar the side's plain_lane takes: plain, with no flag but the
    // side's lane_flags.
    static bool opens_lane(const grammar_entry &e) noexcept {
        return (e.flags & ~side::lane_flags) == 0 && e.version == 0 && e.bit_width == 0 &&
               e.sub_index == 0;
    }
    lane_end plain_scalars(record_frame &f, uint32_t &index, error_code &err);
    lane_end plain_scalars_one_by_one(record_frame &f, uint32_t &index, error_code &err);
    error_code field(record_frame &f, walk_result &acc, const grammar_entry &e, uint32_t index,
                     uint32_t depth, bool in_run);
    BRSTK_HOT error_code scalar(record_frame &f, walk_result &acc, const grammar_entry &e, uint32_t index,
                      bool in_run);
    error_code bitfield(record_frame &f, walk_result &acc, const grammar_entry &e,
                        uint32_t index);
    error_code announce(record_frame &f, const grammar_entry &e, uint32_t index, uint64_t value);
    error_code nested(record_frame &f, walk_result &acc, const grammar_entry &e, uint32_t depth,
                      bool in_run);

    // plan.inl
    enum class plan_end { non_plain, last, full, padding, past_end };
    plan_end plan_plain(uint32_t &index, uint32_t pos, plain_plan &p) const noexcept;
    BRSTK_HOT void replay(const plain_plan &p, const uint8_t *in, uint8_t *out);
    void replay_columns(const plain_plan &p, const uint8_t *in, uint8_t *out, uint64_t k,
                        uint64_t in_per, uint64_t out_per);
    bool plain_record_run(record_frame &f, walk_result &acc, const grammar_entry &e,
                          uint32_t depth);

    // runs.inl
    run_step run_control(record_frame &f, walk_result &acc, const grammar_entry &e,
                         uint32_t depth, error_code &err);
    error_code after_run_element(record_frame &f, const grammar_entry &e, uint32_t depth,
                                 const walk_result &element);
    error_code bulk_scalars(record_frame &f, walk_result &acc, const grammar_entry &e);
    bool bulk_eligible(const record_frame &f, const grammar_entry &e) const noexcept;
    error_code length_accounting(record_frame &f, bool transient, uint64_t consumed,
                                 uint64_t produced);
    error_code end_total_length(record_frame &f);
    void rewrite_length(uint32_t index, uint32_t pos, uint64_t value);

    // fields.inl
    error_code pointer_field(record_frame &f, walk_result &acc, const grammar_entry &e,
                             uint32_t index);
    error_code string_field(record_frame &f, walk_result &acc, const grammar_entry &e,
                            uint32_t index);
    error_code absent_slot(record_frame &f, walk_result &acc, const grammar_entry &e);

    // pend.inl
    error_code materialize_root();
    error_code pend(const walk_state &st, uintptr_t pointer_value, uint32_t target_offset,
                    uint32_t encoded_target_offset, uint32_t slot, uint32_t field_index,
                    uint32_t target_index);
    error_code pend_string(uintptr_t pointer_value, uint32_t extent, uint32_t slot,
                           uint32_t field_index);
    // resolve.inl
    error_code resolve_list();
    error_code resolve_targets();
    error_code redirect_interior();
    error_code check_self_contained();
    error_code write_slot(const pending_pointer &r, uint64_t value);

    // Where a native address lies in the bounding block, or false.
    bool in_bound(uintptr_t address, uint32_t &offset) const noexcept {
        const auto base = reinterpret_cast<uintptr_t>(bound_base_);
        if (address < base || address - base >= bound_size_) return false;
        offset = static_cast<uint32_t>(address - base);
        return true;
    }

    context_type &ctx_;
    uint32_t version_;
    const uint8_t *bound_base_ = nullptr;
    uint32_t bound_size_ = 0;
    // Where fields lie in a record, for the passes after the walk: made on
    // the stack of those passes (resolve_list) and pointed to while they
    // run, so that a conversion without pointers never builds one.
    layout_queries *layout_ = nullptr;
    uint32_t scan_limit_ = layout_queries::library_scan_limit;
    // Steps that took no input byte so far (see max_idle_steps).
    uint64_t idle_steps_ = 0;
    [[nodiscard]] bool idle_step() noexcept { return ++idle_steps_ <= max_idle_steps; }

    // The root record as a known pointer target.  It joins the list only
    // when the first pointer or string is met, so a record without pointers
    // allocates nothing.
    struct root_target {
        bool registered = false;
        uintptr_t pointer_value = 0;
        uintptr_t resolved_value = 0;
        uint32_t slot_position = 0;
        uint32_t index = 0;
    } root_;

    // The duplicates index while the targets are resolved, so that a
    // pointer met in a target can have its slot fetched before it is
    // looked up; null otherwise.
    const typename Lists::duplicates *duplicates_ = nullptr;
};

}  // namespace brstk

#include "convert/cursor.inl"
#include "convert/fields.inl"
#include "convert/pend.inl"
#include "convert/plan.inl"
#include "convert/record.inl"
#include "convert/runs.inl"
