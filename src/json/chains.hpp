// SPDX-License-Identifier: MIT
// The chain writer: how brstk_encode_json writes a document whose pointer
// targets stand deeper than the record walk recurses (a long linked list, a
// deep tree).  No recursion follows a pointer here: each record reached
// through a pointer is walked once, on its own, as a fragment, and the
// document is assembled from the fragments in text order with an explicit
// stack, so native stack use does not grow with the depth of the targets.
//
// A fragment's walk (json_walk with the chain_holes table) writes its text
// to a side buffer and leaves a hole wherever the text before it decides
// what comes: the "__id__" piece of each record object (its number counts
// the objects before it) and each non-null pointer (the number of its
// target when that was written before, the target's object otherwise).  A
// hole keeps its place in the text, the walk's count of idle steps and, for
// a pointer, what its target is walked with.  The assembly takes the holes
// in order: it copies the text up to a hole into the output, numbers an
// object, and for a pointer writes the number of its target or walks the
// target now, as a new fragment on top of the stack, and goes on inside it.
// The text, the numbers, which pointer writes a target in place and the
// first failure are therefore those of the in-place walk, byte for byte.
//
// Two things depend on all the text before a point: whether a piece fits
// in the output and the count of idle steps.  A fragment is walked knowing
// both at its start: up to its first hole they are exact, after it they
// fall short of the truth, so the walk never goes past the point at which
// the document fails.  When the assembly finds the output or the idle
// steps running out inside the text between two holes, it walks that
// fragment again, silently up to the hole before that text and from there
// into the output at its real position with the real count, and so meets
// the failure where the in-place walk meets it.
//
// Memory: fragments on the stack keep the text and holes they have not
// handed on yet.  Before a target is pushed, a fragment that has handed on
// more than it keeps is compacted, so a list costs a few words per node
// besides its text; a dry run keeps no text at all.  Everything comes from
// writer_heap.  Relies on chain_fragments.hpp for the fragments and what
// their walk runs with, writer_walk.hpp for the hooks (it includes this
// header at its end, for its document entry) and identities.hpp for the
// numbers and for which pointer writes its target in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/walker.hpp"
#include "grammar/target_state.hpp"
#include "json/chain_fragments.hpp"
#include "json/text_appender.hpp"
#include "json/writer.hpp"
#include "json/writer_context.hpp"
#include "json/writer_walk.hpp"
#include "limits.hpp"

namespace brstk {

// The assembly of one document from fragments.  Side is the writer's side
// (its identity table numbers the records); the fragments are walked with
// the chain side made from it.
template <class Side>
class chain_writer {
public:
    using chain_side = json_side<fragment_text, chain_holes<typename Side::identities>, 0>;
    using hooks = typename chain_side::side_hooks;
    using table = typename Side::identities;

    struct outcome {
        error_code error;
        uint32_t end;  // the output position reached
    };

    chain_writer(json_writer_context &c, const void *input, uint32_t input_size,
                 uint32_t data_version) noexcept
        : c_(c),
          root_input_(static_cast<const uint8_t *>(input)),
          root_size_(input_size),
          version_(data_version),
          output_(c.output),
          limit_(c.output_limit) {}

    outcome run(uint32_t grammar_index) noexcept {
        c_.chains = &s_;
        const outcome o = assemble(grammar_index);
        c_.chains = nullptr;
        c_.output = output_;
        c_.output_limit = limit_;
        c_.output_pos = o.end;
        return o;
    }

private:
    outcome assemble(uint32_t grammar_index) noexcept {
        if (output_ != nullptr && !chain_detail::reserve(s_.text, s_.text_capacity, 256))
            return {MEMORY_ERROR, pos_};
        if (!push(reinterpret_cast<uintptr_t>(root_input_), grammar_index, 0, target_state{}))
            return {MEMORY_ERROR, pos_};
        while (s_.fragment_count != 0) {
            chain_fragment &f = s_.fragments[s_.fragment_count - 1];
            const bool at_hole = f.hole_next < f.hole_end;
            const size_t upto = at_hole ? s_.holes[f.hole_next].at : f.text_end;
            const uint32_t steps = at_hole ? s_.holes[f.hole_next].idle : f.idle_end;
            // The text up to the hole or the end: when it does not fit, or
            // the idle steps run out in it, the walk again finds where.
            const size_t n = upto - f.text_next;
            if (n >= limit_ - pos_ || idle_ + (steps - f.idle_mark) > max_idle_steps)
                return again(f);
            if (output_ != nullptr) std::memcpy(output_ + pos_, s_.text + f.text_next, n);
            pos_ += static_cast<uint32_t>(n);
            idle_ += steps - f.idle_mark;
            f.text_next = upto;
            f.idle_mark = steps;
            if (!at_hole) {
                if (f.error != SUCCESS) return {f.error, pos_};
                s_.text_size = f.text_begin;
                s_.hole_count = f.hole_begin;
                if (f.state != json_chain_store::no_state) --s_.state_count;
                --s_.fragment_count;
                continue;
            }
            // A copy: pushing a target moves the tables.
            const chain_hole h = s_.holes[f.hole_next];
            f.hole_next += 1;
            f.holes_passed += 1;
            using json_part::literal;
            using json_part::number;
            if (h.sub_index == 0) {
                const uint32_t given = c_.identity_count;
                if (error_code e = table::remember(c_, h.address); e != SUCCESS) return {e, pos_};
                if (error_code e = put(literal("\"__id__\": "), number{given}); e != SUCCESS)
                    return {e, pos_};
                continue;
            }
            uint32_t shared = 0;
            bool named = false;
            if (has(c_.grammar[h.sub_index - 1], ARRAY)) [[unlikely]] {
                if (error_code e = place_array_target<table>(c_, h.state, h.address, h.sub_index,
                                                             shared, named);
                    e != SUCCESS)
                    return {e, pos_};
            } else {
                named = table::find(c_, h.address, shared);
            }
            if (named) {
                if (error_code e = put(number{shared}); e != SUCCESS) return {e, pos_};
                continue;
            }
            compact(f);
            if (!push(h.address, h.sub_index, h.depth, h.state)) return {MEMORY_ERROR, pos_};
        }
        return {SUCCESS, pos_};
    }

    static bool inherits_nothing(const target_state &t) noexcept {
        return (t.selector | t.element_count | t.element_size | t.selector_state |
                t.count_state | t.element_size_state) == 0;
    }
    walk_state state_of(const chain_fragment &f) const noexcept {
        return f.state == json_chain_store::no_state ? walk_state{}
                                                     : target_walk_state(s_.states[f.state]);
    }

    // A piece of the assembly's own, at the output position.
    template <class... Parts>
    error_code put(const Parts &...parts) noexcept {
        c_.output = output_;
        c_.output_pos = pos_;
        c_.output_limit = limit_;
        const error_code e = json_text::append(c_, parts...);
        pos_ = c_.output_pos;
        return e;
    }

    // Sets the walk's input on a fragment's record: the root's block, or a
    // target read without a bound.
    void aim(const chain_fragment &f) noexcept {
        const bool root = &f == s_.fragments;
        c_.input = root ? root_input_ : reinterpret_cast<const uint8_t *>(f.start);
        c_.input_pos = 0;
        c_.input_size = root ? root_size_ : BRSTK_UNBOUNDED;
        c_.depth_base = f.depth;
    }

    // Walks a record as a new fragment on top of the stack.
    bool push(uintptr_t start, uint32_t sub_index, uint32_t depth,
              const target_state &state) noexcept {
        if (!chain_detail::reserve(s_.fragments, s_.fragment_capacity,
                                   size_t{s_.fragment_count} + 1))
            return false;
        uint32_t kept = json_chain_store::no_state;
        if (!inherits_nothing(state)) {
            if (!chain_detail::reserve(s_.states, s_.state_capacity, size_t{s_.state_count} + 1))
                return false;
            kept = s_.state_count++;
            s_.states[kept] = state;
        }
        chain_fragment &f = s_.fragments[s_.fragment_count++];
        const size_t at = s_.text_size;
        const uint32_t holes = s_.hole_count;
        // idle_ never passes max_idle_steps between walks.
        f = chain_fragment{start, at, at, at, holes, holes, holes, sub_index, depth, kept, 0,
                           static_cast<uint32_t>(idle_), 0, SUCCESS};
        aim(f);
        s_.walk_begin = at;
        s_.walk_limit = limit_ - pos_;
        if (output_ != nullptr) {
            c_.output = s_.text + at;
            const size_t held = s_.text_capacity - at;
            c_.output_limit = held < s_.walk_limit ? static_cast<uint32_t>(held) : s_.walk_limit;
        } else {
            c_.output = nullptr;
            c_.output_limit = s_.walk_limit;
        }
        c_.output_pos = 0;
        uint64_t steps = idle_;
        walker<chain_side, mode_encode> w(c_, version_);
        const walk_result r = hooks::walk_fragment(w, sub_index, target_walk_state(state), steps);
        f.error = s_.memory_failed ? MEMORY_ERROR : r.error;
        f.text_end = at + c_.output_pos;
        f.hole_end = s_.hole_count;
        f.idle_end = static_cast<uint32_t>(steps);
        s_.text_size = f.text_end;
        return true;
    }

    // The top fragment hands back what it has handed on, when that is more
    // than it keeps: each byte and hole moves at most once before it goes.
    void compact(chain_fragment &f) noexcept {
        const size_t used = f.text_next - f.text_begin;
        const size_t kept = f.text_end - f.text_next;
        if (used != 0 && used >= kept) {
            if (s_.text != nullptr) std::memmove(s_.text + f.text_begin, s_.text + f.text_next, kept);
            for (uint32_t i = f.hole_next; i < f.hole_end; ++i) s_.holes[i].at -= used;
            f.text_next = f.text_begin;
            f.text_end = f.text_begin + kept;
            s_.text_size = f.text_end;
        }
        const uint32_t taken = f.hole_next - f.hole_begin;
        const uint32_t left = f.hole_end - f.hole_next;
        if (taken != 0 && taken >= left) {
            std::memmove(s_.holes + f.hole_begin, s_.holes + f.hole_next,
                         size_t{left} * sizeof(chain_hole));
            f.hole_next = f.hole_begin;
            f.hole_end = f.hole_begin + left;
            s_.hole_count = f.hole_end;
        }
    }

    // The output or the idle steps run out in the fragment's text after the
    // holes it has passed: its walk again, silent up to the last of them,
    // meets the failure at its real place.
    outcome again(const chain_fragment &f) noexcept {
        s_.replaying = true;
        s_.replay_skip = f.holes_passed;
        s_.replay_seen = 0;
        s_.output = output_;
        s_.output_pos = pos_;
        s_.output_limit = limit_;
        s_.idle = idle_;
        aim(f);
        uint64_t steps = idle_;
        if (f.holes_passed == 0) {
            c_.output = output_;
            c_.output_pos = pos_;
            c_.output_limit = limit_;
        } else {
            // Every piece before the last hole passed fitted the first time.
            c_.output = nullptr;
            c_.output_pos = 0;
            c_.output_limit = BRSTK_UNBOUNDED - 1;
            steps = 0;
        }
        walker<chain_side, mode_encode> w(c_, version_);
        const walk_result r = hooks::walk_fragment(w, f.sub_index, state_of(f), steps);
        if (r.error == SUCCESS || s_.replay_seen != s_.replay_skip) return {UNKNOWN_ERROR, pos_};
        return {r.error, c_.output_pos};
    }

    json_writer_context &c_;
    json_chain_store s_;
    const uint8_t *root_input_;
    uint32_t root_size_;
    uint32_t version_;
    // The caller's output and its limit, the position reached and the idle
    // steps taken so far in text order.
    uint8_t *output_;
    uint32_t limit_;
    uint32_t pos_ = 0;
    uint64_t idle_ = idle_steps_taken<Side>();
};

// The document again from its start, by the chain writer: what
// encode_json_document does when its walk found a target too deep to write
// in place.  The text before that point is the same.
template <class Side>
[[nodiscard, gnu::noinline]] error_code write_json_chains(json_writer_context &c, uint32_t grammar_index,
                                                  const void *input, uint32_t input_size,
                                                  uint32_t data_version, uint32_t &end) noexcept {
    Side::identities::release(c);
    c.output_pos = 0;
    c.depth_base = 0;
    c.chains_needed = 0;
    c.vm = vm_state{};
    chain_writer<Side> w(c, input, input_size, data_version);
    const auto o = w.run(grammar_index);
    end = o.end;
    return o.error;
}

}  // namespace brstk
