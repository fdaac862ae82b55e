// SPDX-License-Identifier: MIT
// How the JSON reader's walk is followed: the tracks it is compiled with.
//
// The reader (reader.cpp, placing.cpp) is one walk compiled twice, once per
// track, and calls its track's hooks at every step that can say where a
// failure lies: a record opened and closed, an entry or element started,
// the token being read, a pointer met, a failure.  `untracked` is
// brstk_decode_json's: every hook is empty and inline, so that instance is
// the walk alone.  `located` is brstk_locate's: its hooks feed the location
// tracker (convert/location.hpp) and are defined out of line beside it, in
// json/locate_json.cpp, so the reader needs nothing of the tracker.
//
// A track names the context its decode runs with; `located` keeps its own
// state in a context derived from the reader's, which its hooks reach from
// the reader's context they are given.  Relies on reader_context.hpp for
// the context.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "json/reader_context.hpp"

namespace brstk {
class location_tracker;
}

namespace brstk::reader {

// brstk_decode_json's track: nothing is followed.
struct untracked {
    using context = json_reader_context;
    void attach(context &) const noexcept {}

    // The record of object token `object` starts; it closes when its walk
    // succeeds (a failed walk leaves its records open).
    [[gnu::always_inline]] static void open_record(json_reader_context &, uint32_t) noexcept {}
    [[gnu::always_inline]] static void close_record(json_reader_context &) noexcept {}
    // The next record opened is read inline, as a nested record; or it is
    // the target of the pointer whose field lies at output position `slot`.
    [[gnu::always_inline]] static void nested_next(json_reader_context &) noexcept {}
    [[gnu::always_inline]] static void target_next(json_reader_context &, uint32_t) noexcept {}
    // Entry `index` starts; its next element starts.
    [[gnu::always_inline]] static void entry(json_reader_context &, uint32_t) noexcept {}
    [[gnu::always_inline]] static void element(json_reader_context &, uint32_t) noexcept {}
    // The token now read (json_none: the entry's member is missing, and
    // the record's object is what is read).
    [[gnu::always_inline]] static void reading(json_reader_context &, uint32_t) noexcept {}
    // A POINTER or STRING field at output position `slot` holds a target,
    // a reference or a string to place.
    [[gnu::always_inline]] static void pointer(json_reader_context &, uint32_t) noexcept {}
    // The walk of the record of object token `object` fails.
    [[gnu::always_inline]] static void failed(json_reader_context &, error_code,
                                              uint32_t) noexcept {}
    // Placing or resolving what the field of entry `entry` at output
    // position `slot` holds fails; `replace`: this failure is the
    // operation's even when one was met before.
    [[gnu::always_inline]] static void pointer_failed(json_reader_context &, error_code, uint32_t,
                                                      uint32_t, bool) noexcept {}
    // The text is not a document (the tokenizer's failure).
    [[gnu::always_inline]] static void text_failed(json_reader_context &, error_code) noexcept {}
};

// brstk_locate's context: the reader's, the tracker, and where the walk is.
struct located_context : json_reader_context {
    location_tracker *tracker;
    uint32_t reading;       // the token being read; json_none: the record's object
    uint32_t target_slot;   // the slot of the pointer whose target opens next
    bool target_next;
};

// brstk_locate's track.
struct located {
    using context = located_context;
    location_tracker *tracker = nullptr;
    void attach(context &c) const noexcept;

    static void open_record(json_reader_context &ctx, uint32_t object) noexcept;
    static void close_record(json_reader_context &ctx) noexcept;
    static void nested_next(json_reader_context &ctx) noexcept;
    static void target_next(json_reader_context &ctx, uint32_t slot) noexcept;
    static void entry(json_reader_context &ctx, uint32_t index) noexcept;
    static void element(json_reader_context &ctx, uint32_t index) noexcept;
    static void reading(json_reader_context &ctx, uint32_t token) noexcept;
    static void pointer(json_reader_context &ctx, uint32_t slot) noexcept;
    static void failed(json_reader_context &ctx, error_code err, uint32_t object) noexcept;
    static void pointer_failed(json_reader_context &ctx, error_code err, uint32_t slot,
                               uint32_t entry, bool replace) noexcept;
    static void text_failed(json_reader_context &ctx, error_code err) noexcept;
};

}  // namespace brstk::reader
