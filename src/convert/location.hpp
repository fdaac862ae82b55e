// SPDX-License-Identifier: MIT
// Where a conversion fails: the tracker brstk_locate runs beside a dry run,
// and the side of the record walk that feeds it.
//
// The ordinary entry points never see any of this.  brstk_locate walks with
// codecs of its own (locating_codec, and the JSON writer's locating side in
// json/locate_json.cpp) whose hooks keep a stack of the entries being
// converted, one level per record, and note the first failure with the
// stack as it stood.  A walk that fails returns at once, leaving the
// levels of the failing records in place, so the first failure noted is the
// innermost one and the stack still says how it was reached.
//
// Pointer targets of the binary walk are converted after the root record,
// when the pointer's own record is long done: at every POINTER or STRING
// field the path to it is kept as a node (keyed by the output position of
// its slot, which grows through the whole walk), and a target's record
// starts from the node of the pending pointer being resolved, so a failure
// deep in a chain still reads "events->next->samples[3].value".
//
// The tracker allocates through work_heap; when its memory cannot be had it
// stops growing the path (the path then says "?") and never changes what
// the walk does or returns.  Relies on walker.hpp for the walk and the
// pending list, and on brastelwick.h for brstk_location.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brastelwick.h"
#include "convert/codecs.hpp"
#include "convert/walk_side.hpp"
#include "grammar/walk_state.hpp"
#include "heap.hpp"

namespace brstk {

// A growable array of trivially copyable values on the engine's heap.  A
// push that cannot grow the block drops the value and marks it lost.
template <class T>
class loc_vec {
public:
    loc_vec() = default;
    loc_vec(const loc_vec &) = delete;
    loc_vec &operator=(const loc_vec &) = delete;
    ~loc_vec() { work_heap::release(data_); }

    bool push(const T &v) noexcept {
        if (size_ == capacity_) {
            const std::size_t grown = capacity_ == 0 ? 16 : capacity_ * 2;
            std::size_t bytes = 0;
            if (!array_bytes(grown, sizeof(T), bytes)) return lose();
            void *block = work_heap::resize(data_, bytes);
            if (block == nullptr) return lose();
            data_ = static_cast<T *>(block);
            capacity_ = grown;
        }
        data_[size_++] = v;
        return true;
    }
    void pop() noexcept {
        if (size_ > 0) --size_;
    }
    void clear() noexcept { size_ = 0; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] T &operator[](std::size_t i) noexcept { return data_[i]; }
    [[nodiscard]] const T &operator[](std::size_t i) const noexcept { return data_[i]; }
    [[nodiscard]] T &back() noexcept { return data_[size_ - 1]; }
    [[nodiscard]] bool lost() const noexcept { return lost_; }

private:
    bool lose() noexcept {
        lost_ = true;
        return false;
    }
    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool lost_ = false;
};

// One step of a path: an entry, the element of its run (element + 1; 0 for
// none), and whether it was reached through a pointer ("->" before it)
// rather than as a nested record (".").
struct path_step {
    uint32_t entry = 0;
    bool through_pointer = false;
    uint64_t element = 0;
};

class location_tracker {
public:
    location_tracker(const grammar_entry *grammar, uint32_t grammar_count) noexcept
        : grammar_(grammar), count_(grammar_count) {
        found_.error = SUCCESS;
        found_.path[0] = '\0';
    }

    // ---- the walk's side -------------------------------------------------

    // A record starts.  One opened inside another is nested there unless
    // the side said it was a pointer's target; one opened with no level
    // standing is the root, or a target of the pending pointer `resolving`.
    void open_record(const pending_pointer *resolving) noexcept;
    // The record opened is the target of the pointer whose slot lies at
    // `slot`, opened with no level standing.
    void open_target(uint32_t slot) noexcept;
    void close_record() noexcept {
        if (held_ == levels_.size()) levels_.pop();
        if (held_ > 0) --held_;
        inline_next_ = false;
    }
    // The next record opened is walked inline, as a nested record.
    void nested_next() noexcept { inline_next_ = true; }
    void at(uint32_t entry, uint64_t element) noexcept {
        if (held_ == 0 || held_ > levels_.size()) return;
        levels_.back().entry = entry;
        levels_.back().element = element;
    }
    // The next element of entry `entry`, which at() started: [0] first.
    void next_element(uint32_t entry) noexcept {
        if (held_ == 0 || held_ > levels_.size() || levels_.back().entry != entry) return;
        levels_.back().element += 1;
    }
    // The POINTER or STRING field whose slot lies at `slot`, read from
    // `input_position`, was read: its target will start from the path
    // standing now.
    void pointer_met(uint32_t slot, uint32_t input_position) noexcept;

    // The first failure: the error, where the cursors stand, and the path.
    void fail(error_code error, uint32_t input_position, uint32_t output_position) noexcept;
    // A failure met with no record of the walk open: the pending pointer
    // being resolved, if any, names the place.
    void fail_resolving(error_code error, const pending_pointer *resolving,
                        uint32_t input_position, uint32_t output_position) noexcept;
    // A failure of the pointer of entry `entry` whose slot lies at `slot`,
    // found after the walk of its record: placed at that pointer, with the
    // path, depth and input position it was read with.  `replace`: this is
    // the operation's failure even when another was noted before (the
    // passes over every pointer decide the result last).
    void fail_pointer(error_code error, uint32_t slot, uint32_t entry, uint32_t output_position,
                      bool replace) noexcept;
    [[nodiscard]] bool found() const noexcept { return noted_; }

    // The location of an operation that ended with `error` (the dry run's
    // result); a success reports no place.
    [[nodiscard]] brstk_location result(error_code error) const noexcept;

    // Positions of a dry run that ran inside a larger input (a container):
    // `offset` is added to the input position.
    void shift_input(uint32_t offset) noexcept { input_shift_ = offset; }

private:
    struct node {
        uint32_t slot;
        uint32_t parent;  // node index + 1; 0 for the root record
        uint32_t first;   // first step in steps_
        uint32_t count;
        uint32_t input;   // where the pointer was read
    };
    [[nodiscard]] uint32_t node_of(const pending_pointer *r) const noexcept;
    [[nodiscard]] uint32_t node_at(uint32_t slot) const noexcept;
    void open_level(bool target, uint32_t node_plus_one) noexcept;
    void render(uint32_t node_plus_one, bool with_levels) noexcept;
    [[nodiscard]] uint32_t top_entry() const noexcept;

    const grammar_entry *grammar_;
    uint32_t count_;
    loc_vec<path_step> levels_;
    std::size_t held_ = 0;  // levels opened; more than levels_ holds when it could not grow
    bool inline_next_ = false;
    bool root_seen_ = false;
    uint32_t current_node_ = 0;  // node + 1 of the target being walked; 0 for the root
    loc_vec<node> nodes_;
    loc_vec<path_step> steps_;
    bool noted_ = false;
    uint32_t input_shift_ = 0;
    brstk_location found_{};
};

// The context of a locating walk: the ordinary one and its tracker.
struct locating_context : conversion_context {
    location_tracker *tracker = nullptr;
};

// The binary forms' hooks with the tracker fed at every step.  The fast
// lanes are left for the field-by-field steps they stand for (their results
// are the same by construction), so every failure is met at its own entry
// and element.
struct locating_side : byte_side {
    template <class W>
    static location_tracker &tracker(W &w) noexcept {
        return *w.ctx_.tracker;
    }
    template <class W>
    static void failed(W &w, error_code err) noexcept {
        tracker(w).fail(err, w.ctx_.input_pos, w.ctx_.output_pos);
    }

    template <class W>
    static error_code open_record(W &w, typename W::record_frame &, uint32_t) noexcept {
        tracker(w).open_record(w.ctx_.pending_cursor);
        return SUCCESS;
    }
    template <class W>
    static error_code close_record(W &w, typename W::record_frame &, uint32_t) noexcept {
        tracker(w).close_record();
        return SUCCESS;
    }
    template <class W>
    static void at_entry(W &w, typename W::record_frame &f, uint32_t index) noexcept {
        tracker(w).at(index, run_in_progress(f.st) ? f.run_elements + 1 : 0);
    }
    template <class W>
    static lane_end plain_lane(W &w, typename W::record_frame &f, uint32_t &index, uint32_t,
                               error_code &err) {
        const lane_end end = w.plain_scalars_one_by_one(f, index, err);
        if (end == lane_end::failed) {
            tracker(w).at(index, 0);
            failed(w, err);
        }
        return end;
    }
    template <class W>
    static error_code field(W &w, typename W::record_frame &f, walk_result &acc,
                            const grammar_entry &e, uint32_t index, uint32_t depth, bool in_run) {
        tracker(w).at(index, in_run ? f.run_elements : 0);
        const uint32_t slot = w.ctx_.output_pos;
        const uint32_t read_at = w.ctx_.input_pos;
        const error_code err = w.field(f, acc, e, index, depth, in_run);
        if (err != SUCCESS) {
            failed(w, err);
        } else if ((e.flags & (POINTER | STRING)) != 0) {
            tracker(w).pointer_met(slot, read_at);
        }
        return err;
    }
    template <class W>
    static error_code before_object(W &w, typename W::record_frame &, const grammar_entry &,
                                    uint32_t, uint32_t &) noexcept {
        tracker(w).nested_next();
        return SUCCESS;
    }
    template <class W, class Pending>
    static void pointer_failed(W &w, const Pending &r, error_code err) noexcept {
        tracker(w).fail_pointer(err, r.slot_position, r.field_index, w.ctx_.output_pos, false);
    }
    template <class W>
    static bool whole_run(W &, typename W::record_frame &, walk_result &, const grammar_entry &,
                          uint32_t, bool, error_code &) noexcept {
        return false;
    }
};

// A dry-run codec that walks with the locating side.
template <bool Reverse>
struct locating_codec : dry_codec<Reverse> {
    using context = locating_context;
    using side_hooks = locating_side;
};

// The locating dry runs of the other families (json/locate_json.cpp).
[[nodiscard]] brstk_location locate_json_encode(uint32_t grammar_index, uint32_t grammar_count,
                                                const grammar_entry *grammar, uint32_t input_size,
                                                const void *input, uint32_t data_version) noexcept;
[[nodiscard]] brstk_location locate_json_decode(uint32_t grammar_index, uint32_t grammar_count,
                                                const grammar_entry *grammar, uint32_t input_size,
                                                const void *input, uint32_t data_version) noexcept;

}  // namespace brstk
