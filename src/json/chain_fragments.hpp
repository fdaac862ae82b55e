// SPDX-License-Identifier: MIT
// The chain writer's fragments (chains.hpp): what the walk of one record
// reached through a pointer keeps, and what that walk runs with.  Its text
// goes to a side buffer through fragment_text, json_text's pieces in a
// buffer that grows up to the room the output has left; its numbers and
// pointers become holes through chain_holes, an identity table that only
// records where each one lies.  The fragments of one document, their text
// and their holes live in three stacks of json_chain_store, from
// writer_heap.  Walking a fragment again (the chain writer does when a
// failure lies after a hole) passes the first holes silently and then
// writes into the output itself.  Relies on text_appender.hpp for the
// pieces and on writer_context.hpp for the cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "brastelwick.h"
#include "grammar/target_state.hpp"
#include "heap.hpp"
#include "json/text_appender.hpp"
#include "json/writer_context.hpp"

namespace brstk {

// A hole of a fragment, in walk order.
struct chain_hole {
    size_t at;           // its place in the store's text
    uintptr_t address;   // the record opened, or the pointer's target start
    uint32_t idle;       // idle steps of the fragment's walk so far
    uint32_t sub_index;  // a pointer's target record; 0 for an object's number
    uint32_t depth;      // a pointer's target: the depth of its object
    target_state state;  // a pointer's target: what it inherits
};

// A record walked on its own: the root, or a pointer's target.
struct chain_fragment {
    uintptr_t start;
    // Its text in the store: [text_begin, text_end), handed on up to
    // text_next.  Its holes: [hole_begin, hole_end), taken up to hole_next.
    size_t text_begin, text_next, text_end;
    uint32_t hole_begin, hole_next, hole_end;
    uint32_t sub_index;
    uint32_t depth;
    // Where the store keeps what the target inherits, or no_state when it
    // inherits nothing (a list's nodes, the root).
    uint32_t state;
    uint32_t holes_passed;  // holes taken since its walk began
    uint32_t idle_mark;     // its walk's idle steps at the last hole taken
    uint32_t idle_end;      // and when its walk ended
    error_code error;       // how its walk ended
};

// The fragments of one document: a stack, with their text and holes in two
// more stacks in the same order.
struct json_chain_store {
    uint8_t *text = nullptr;  // null in a dry run
    size_t text_size = 0, text_capacity = 0;
    chain_hole *holes = nullptr;
    uint32_t hole_count = 0, hole_capacity = 0;
    chain_fragment *fragments = nullptr;
    uint32_t fragment_count = 0, fragment_capacity = 0;
    // The walk states of the fragments that inherit one, in stack order.
    target_state *states = nullptr;
    uint32_t state_count = 0, state_capacity = 0;
    static constexpr uint32_t no_state = UINT32_MAX;
    // The fragment being walked: where its text starts in `text`, and the
    // most it may hold (the room the output has left where it starts).
    size_t walk_begin = 0;
    uint32_t walk_limit = 0;
    bool memory_failed = false;
    // A walk again (see the file's comment): the holes it passes silently,
    // those met so far, then the output window and idle count it goes on
    // with.
    bool replaying = false;
    uint32_t replay_skip = 0, replay_seen = 0;
    uint8_t *output = nullptr;
    uint32_t output_pos = 0, output_limit = 0;
    uint64_t idle = 0;

    json_chain_store() = default;
    json_chain_store(const json_chain_store &) = delete;
    json_chain_store &operator=(const json_chain_store &) = delete;
    ~json_chain_store() {
        writer_heap::release(text);
        writer_heap::release(holes);
        writer_heap::release(fragments);
        writer_heap::release(states);
    }
};

namespace chain_detail {

// Grows `block` to hold at least `needed` elements, doubling.
template <class T, class Size>
[[nodiscard]] bool reserve(T *&block, Size &capacity, size_t needed) noexcept {
    if (needed <= capacity) return true;
    constexpr size_t most_count = std::numeric_limits<Size>::max();
    constexpr size_t most_bytes = SIZE_MAX / sizeof(T);
    constexpr size_t most = most_count < most_bytes ? most_count : most_bytes;
    if (needed > most) return false;
    size_t want = capacity < 64 ? 64 : capacity <= most / 2 ? size_t{capacity} * 2 : most;
    if (want < needed) want = needed;
    void *grown = writer_heap::resize(block, want * sizeof(T));
    if (grown == nullptr) return false;
    block = static_cast<T *>(grown);
    capacity = static_cast<Size>(want);
    return true;
}

}  // namespace chain_detail

// The appender of a fragment's walk: json_text's pieces, in a side buffer
// that grows to hold them up to the fragment's limit (beyond it the pieces
// fail as they would in the output).  A walk again writes as json_text.
struct fragment_text {
    template <class... Parts>
    [[nodiscard]] static error_code append(json_writer_context &c, const Parts &...parts) noexcept {
        if (!room(c, json_text::measured(parts...))) return MEMORY_ERROR;
        return json_text::append(c, parts...);
    }
    template <class... Parts>
    [[nodiscard]] static error_code append_line(json_writer_context &c,
                                                const json_part::literal &first, uint32_t units,
                                                const Parts &...parts) noexcept {
        if (!room(c, first.size + uint64_t{units} * 4 + json_text::measured(parts...)))
            return MEMORY_ERROR;
        return json_text::append_line(c, first, units, parts...);
    }
    [[nodiscard]] static error_code indent(json_writer_context &c, uint32_t units) noexcept {
        if (!room(c, uint64_t{units} * 4)) return MEMORY_ERROR;
        return json_text::indent(c, units);
    }
    [[nodiscard]] static uint64_t append_values(json_writer_context &c, const uint8_t *from,
                                                uint32_t size, uint64_t count) noexcept {
        const uint32_t widest = size == 1 ? 3 : size == 2 ? 5 : size == 4 ? 10 : 20;
        if (!room(c, count * (2 + widest))) {
            c.chains->memory_failed = true;
            return 0;
        }
        return json_text::append_values(c, from, size, count);
    }

private:
    // Room for `n` more bytes and the zero byte after them, as far as the
    // fragment's limit allows.
    static bool room(json_writer_context &c, uint64_t n) noexcept {
        json_chain_store *s = c.chains;
        if (c.output == nullptr || s == nullptr || s->replaying) return true;
        if (n < c.output_limit - c.output_pos || c.output_limit >= s->walk_limit) return true;
        const uint64_t most = s->walk_limit - c.output_pos;
        const uint64_t wanted = uint64_t{s->walk_begin} + c.output_pos + (n + 1 < most ? n + 1 : most);
        if (wanted > SIZE_MAX ||
            !chain_detail::reserve(s->text, s->text_capacity, static_cast<size_t>(wanted)))
            return false;
        c.output = s->text + s->walk_begin;
        const size_t held = s->text_capacity - s->walk_begin;
        c.output_limit = held < s->walk_limit ? static_cast<uint32_t>(held) : s->walk_limit;
        return true;
    }
};

// The identity table of a fragment's walk: every number and pointer is a
// hole, and Identities is the table the assembly numbers records with.
template <class Identities>
struct chain_holes {
    static constexpr bool deferred = true;
    using table = Identities;

    [[nodiscard]] static error_code open_hole(json_writer_context &c, uintptr_t address,
                                              uint64_t &idle) noexcept {
        return hole(c, address, 0, target_state{}, 0, idle);
    }
    [[nodiscard]] static error_code pointer_hole(json_writer_context &c, uintptr_t start,
                                                 uint32_t sub_index, const target_state &state,
                                                 uint32_t depth, uint64_t &idle) noexcept {
        return hole(c, start, sub_index, state, depth, idle);
    }
    static void release(json_writer_context &c) noexcept { Identities::release(c); }

private:
    static error_code hole(json_writer_context &c, uintptr_t address, uint32_t sub_index,
                           const target_state &state, uint32_t depth, uint64_t &idle) noexcept {
        json_chain_store &s = *c.chains;
        if (s.replaying) {
            // The failure lies before the hole after the silent ones.
            if (s.replay_seen == s.replay_skip) return UNKNOWN_ERROR;
            if (++s.replay_seen == s.replay_skip) {
                c.output = s.output;
                c.output_pos = s.output_pos;
                c.output_limit = s.output_limit;
                idle = s.idle;
            }
            return SUCCESS;
        }
        if (!chain_detail::reserve(s.holes, s.hole_capacity, size_t{s.hole_count} + 1))
            return MEMORY_ERROR;
        // The walk fails once its count passes max_idle_steps: it fits.
        s.holes[s.hole_count++] = chain_hole{s.walk_begin + c.output_pos, address,
                                             static_cast<uint32_t>(idle), sub_index, depth, state};
        return SUCCESS;
    }
};

}  // namespace brstk
