// SPDX-License-Identifier: MIT
// The side hooks of the record walk.  The walk (walker.hpp) decides where
// every field lies, what the runs, lengths and budgets allow and which error
// a record ends with; a side decides what is done with each field.  The
// binary encoder, decoder and dry run are byte_side: they convert bytes in
// the walk's own steps, and its hooks are empty inline functions that
// compile away.  The JSON writer (json/writer_walk.hpp) is a side whose hooks
// write text.  A codec names its side as `side_hooks`; a codec that names
// none is walked by byte_side.
//
// Every hook takes the walker, which befriends its side, and the frame of
// the record in progress; a side keeps its per-record state in the frame's
// `side` member (its own `frame` type).  Relies on brastelwick.h for the
// entries and results and on limits.hpp for the depth limit of the binary
// forms.
#pragma once

#include <concepts>
#include <cstdint>

#include "brastelwick.h"
#include "limits.hpp"

namespace brstk {

// How the plain-scalar lane of a record ended.
enum class lane_end { next, last, failed };

// Per-record variables of one convert call, with the side's own part.
template <class Extension>
struct walk_frame {
    walk_state st{};
    walk_result res{};
    // The pending sub-length and total length: where the length field's own
    // bytes were written, its entry, and the output bytes counted since.
    uint32_t sub_length_pos = 0;
    uint32_t sub_length_index = 0;
    uint64_t sub_length_produced = 0;
    uint32_t total_length_pos = 0;
    uint32_t total_length_index = 0;
    uint64_t total_length_produced = 0;
    // Elements converted by the run in progress (bounded by the entry's count).
    uint64_t run_elements = 0;
    // The side's per-record state; takes no room when the side keeps none.
    [[no_unique_address]] Extension side{};
};

// The hooks a side gives the walk W, called where the walk meets:
//   open_record / close_record  the start and the end of a record;
//   begin_entry                 the next entry of the record loop;
//   plain_lane                  consecutive plain scalars outside any run;
//   field                       one field, or one element of a run;
//   before_object               a nested record about to be walked inline;
//   nested_silent               whether the nested entry just done wrote
//                               nothing (absent or TRANSIENT);
//   run_element                 a further element of a run is converted;
//   block_element               a raw block of a run (after its bytes are
//                               copied by the codec, before they are taken);
//   after_element / close_array the end of a run's element and of its run;
//   whole_run                   an ARRAY run taken in one step (scalar
//                               arrays, arrays of plain records): true when
//                               taken, with `err` set on a failure.
// And three questions answered at compile time: depth_limit, the deepest
// nesting walked; writes_binary, whether the walk produces the binary form
// itself (counts output bytes, registers the root target and resolves
// pointers after it, runs the validators); and lane_flags, the flags a
// scalar may carry and still enter plain_lane.
template <class Side, class W>
concept walk_side =
    requires(W &w, typename W::record_frame &f, walk_result &acc, const grammar_entry &e,
             uint32_t index, uint32_t &index_at, uint32_t depth, uint32_t &child_depth,
             uint64_t n, bool flag, error_code &err) {
        typename Side::frame;
        { Side::depth_limit } -> std::convertible_to<uint32_t>;
        { Side::writes_binary } -> std::convertible_to<bool>;
        { Side::lane_flags } -> std::convertible_to<uint32_t>;
        { Side::open_record(w, f, depth) } -> std::same_as<error_code>;
        { Side::close_record(w, f, depth) } -> std::same_as<error_code>;
        { Side::begin_entry(f) } -> std::same_as<void>;
        { Side::plain_lane(w, f, index_at, depth, err) } -> std::same_as<lane_end>;
        { Side::field(w, f, acc, e, index, depth, flag) } -> std::same_as<error_code>;
        { Side::before_object(w, f, e, depth, child_depth) } -> std::same_as<error_code>;
        { Side::nested_silent(f, flag) } -> std::same_as<void>;
        { Side::run_element(f) } -> std::same_as<void>;
        { Side::block_element(w, f, e, depth, n) } -> std::same_as<error_code>;
        { Side::after_element(w, f, e, depth) } -> std::same_as<error_code>;
        { Side::close_array(w, f, e, depth) } -> std::same_as<error_code>;
        { Side::whole_run(w, f, acc, e, depth, flag, err) } -> std::same_as<bool>;
    };

// The binary forms: the walk's own steps convert the bytes, so every hook
// but the three that choose a step is empty.
struct byte_side {
    struct frame {};
    static constexpr uint32_t depth_limit = max_nesting_depth;
    static constexpr bool writes_binary = true;
    // The binary forms convert a scalar's bytes whatever its value flags say.
    static constexpr uint32_t lane_flags = LAST | BRSTK_SIGNED | BRSTK_FLOAT | BRSTK_TEXT;

    template <class W>
    [[gnu::always_inline]] static error_code open_record(W &, typename W::record_frame &,
                                                         uint32_t) noexcept {
        return SUCCESS;
    }
    template <class W>
    [[gnu::always_inline]] static error_code close_record(W &, typename W::record_frame &,
                                                          uint32_t) noexcept {
        return SUCCESS;
    }
    template <class Frame>
    [[gnu::always_inline]] static void begin_entry(Frame &) noexcept {}
    template <class W>
    [[gnu::always_inline]] static lane_end plain_lane(W &w, typename W::record_frame &f,
                                                      uint32_t &index, uint32_t,
                                                      error_code &err) {
        return w.plain_scalars(f, index, err);
    }
    template <class W>
    [[gnu::always_inline]] static error_code field(W &w, typename W::record_frame &f,
                                                   walk_result &acc, const grammar_entry &e,
                                                   uint32_t index, uint32_t depth, bool in_run) {
        return w.field(f, acc, e, index, depth, in_run);
    }
    template <class W>
    [[gnu::always_inline]] static error_code before_object(W &, typename W::record_frame &,
                                                           const grammar_entry &, uint32_t,
                                                           uint32_t &) noexcept {
        return SUCCESS;
    }
    template <class Frame>
    [[gnu::always_inline]] static void nested_silent(Frame &, bool) noexcept {}
    template <class Frame>
    [[gnu::always_inline]] static void run_element(Frame &) noexcept {}
    template <class W>
    [[gnu::always_inline]] static error_code block_element(W &, typename W::record_frame &,
                                                           const grammar_entry &, uint32_t,
                                                           uint64_t) noexcept {
        return SUCCESS;
    }
    template <class W>
    [[gnu::always_inline]] static error_code after_element(W &, typename W::record_frame &,
                                                           const grammar_entry &,
                                                           uint32_t) noexcept {
        return SUCCESS;
    }
    template <class W>
    [[gnu::always_inline]] static error_code close_array(W &, typename W::record_frame &,
                                                         const grammar_entry &,
                                                         uint32_t) noexcept {
        return SUCCESS;
    }
    // A pass after every target is converted failed at pending pointer `r`.
    template <class W, class Pending>
    [[gnu::always_inline]] static void pointer_failed(W &, const Pending &, error_code) noexcept {}
    // Arrays of plain scalars in one copy or swap; arrays of plain records,
    // at their start, from one plan.
    template <class W>
    [[gnu::always_inline]] static bool whole_run(W &w, typename W::record_frame &f,
                                                 walk_result &acc, const grammar_entry &e,
                                                 uint32_t depth, bool starting, error_code &err) {
        if (w.bulk_eligible(f, e)) {
            err = w.bulk_scalars(f, acc, e);
            return true;
        }
        return starting && w.plain_record_run(f, acc, e, depth);
    }
};

// The side whose hooks a side builds on (its `base`), which the walk
// befriends too; byte_side for a side that names none.
template <class Side>
struct side_base {
    using type = byte_side;
};
template <class Side>
    requires requires { typename Side::base; }
struct side_base<Side> {
    using type = typename Side::base;
};

// The side a codec is walked with.
template <class Codec>
struct side_of {
    using type = byte_side;
};
template <class Codec>
    requires requires { typename Codec::side_hooks; }
struct side_of<Codec> {
    using type = typename Codec::side_hooks;
};

}  // namespace brstk
