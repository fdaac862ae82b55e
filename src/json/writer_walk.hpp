// SPDX-License-Identifier: MIT
// The JSON writer's side of the record walk: json_walk, the hooks the walk
// calls (record opening and closing, the field step, raw-block elements,
// the text before a nested object, the end of a run, and the two fast
// paths: a lane of plain scalar members and whole arrays of plain
// integers), and the document entry that runs the walk on the root record.
// The hooks' members are in writer_walk.inl, included at the end.
//
// Relies on convert/walker.hpp for everything that is not text: gaps, runs,
// role fields, budgets, unions, TRANSIENT and absent records, the stride of
// record arrays and the depth limit.  The writer's part of each record's
// frame says where the field goes (`place`: a member, or the first or a
// further element of the run's array) and whether the run's array has been
// opened in the text (`array_opened`).
//
// A pointer target's record is walked from depth 0, indented from where its
// object stands (the context's depth_base), so the depth limit counts the
// levels inside one target.  Targets are written in place, by recursion,
// while their objects stand at most the side's InPlace levels deep; a
// deeper one hands the whole document to the chain writer (chains.hpp),
// which walks the same hooks with every number and pointer left as a hole.
//
// Layout, for an object at depth d (the indented layout indents by four
// spaces per unit; the compact one writes no line break at all):
//   - members are introduced by ", " (compact) or ",\n" and d+1 units;
//   - integers, byte lists, strings, nulls, identity numbers and arrays of
//     these stay on the member's line; their elements are separated by ", ";
//     a pointer target written in place inside such an array is an object at
//     depth d+1, like a pointer member's;
//   - an array of records opens with "[" and, indented, a line break; each
//     element is an object at depth d+2, preceded by d+2 units when
//     indented; elements are separated by "," or ",\n"; indented, the array
//     closes on a line of its own at d+1 units;
//   - raw blocks (an ARRAY while ELEMENT_SIZE is announced) are one flat array
//     of byte values: ", " between the bytes of a block, "," between blocks;
//     they are copied whatever the entry's version and TRANSIENT flag, so
//     their member is written and closed for those entries too (with no
//     block, such an entry writes no member, and none is needed to read
//     it back);
//   - an entry that writes no member (TRANSIENT, absent in the data version,
//     a scalar of size 0, a nested record absent through a zero sub-length)
//     writes nothing for any of its elements either.
#pragma once

#include <charconv>
#include <cmath>
#include <type_traits>

#include "convert/walker.hpp"
#include "grammar/bitfields.hpp"
#include "grammar/roles.hpp"
#include "grammar/target_state.hpp"
#include "grammar/value_flags.hpp"
#include "json/writer.hpp"

namespace brstk {

// Where the JSON writer's field step writes: a member of its own, or the
// first or a further element of the array of the run in progress.
enum class json_place { member, first_element, further_element };

namespace json_detail {

using json_part::escaped;
using json_part::literal;
using json_part::name;
using json_part::number;

// The small text steps below are inlined into every hook, like the
// appender's own steps.
// Indentation for an object at `units` - 1 levels below the record walked at
// depth 0 (see depth_base).
template <class Text>
[[nodiscard, gnu::always_inline]] inline error_code indent(json_writer_context &c,
                                                           uint32_t units) noexcept {
    return Text::indent(c, units + c.depth_base);
}

// An entry's member name with its length, measured on its first use in the
// call when the context keeps a table of lengths.
[[nodiscard, gnu::always_inline]] inline name member_name(json_writer_context &c,
                                                          const grammar_entry &e) noexcept {
    if (e.name == nullptr) return name{nullptr, 0};
    const auto at = reinterpret_cast<uintptr_t>(&e) - reinterpret_cast<uintptr_t>(c.grammar);
    const uintptr_t i = at / sizeof(grammar_entry);
    if (c.name_sizes == nullptr || i >= c.name_size_count || &c.grammar[i] != &e)
        return name{e.name, std::strlen(e.name)};
    if (const uint8_t held = c.name_sizes[i]; held != 0) return name{e.name, held - 1u};
    const size_t n = std::strlen(e.name);
    if (n < 0xFF) c.name_sizes[i] = static_cast<uint8_t>(n + 1);
    return name{e.name, n};
}

// A member's introduction and what follows it on the same piece:
//   compact  ", \"name\": <tail>"
//   indented ",\n", d+1 units, "\"name\": <tail>"
template <class Text, class... Tail>
[[nodiscard, gnu::always_inline]] inline error_code introduce(json_writer_context &c,
                                                              const grammar_entry &e,
                                                              uint32_t depth,
                                                              const Tail &...tail) noexcept {
    if (c.pretty == 0)
        return Text::append(c, literal(", \""), member_name(c, e), literal("\": "), tail...);
    return Text::append_line(c, literal(",\n"), depth + 1 + c.depth_base, literal("\""),
                             member_name(c, e),
                             literal("\": "), tail...);
}

// The text that leads to a value on the member's line: the introduction for
// a member, the introduction and "[" for the first element of an array, and
// "," then " " for a further element.  `tail` ends the last piece.
template <class Text, class... Tail>
[[nodiscard, gnu::always_inline]] inline error_code lead(json_writer_context &c,
                                                         json_place place,
                                                         const grammar_entry &e, uint32_t depth,
                                                         const Tail &...tail) noexcept {
    switch (place) {
        case json_place::member: return introduce<Text>(c, e, depth, tail...);
        case json_place::first_element: return introduce<Text>(c, e, depth, literal("["), tail...);
        case json_place::further_element: break;
    }
    return Text::append_line(c, literal(","), 0, literal(" "), tail...);
}

// The bytes of a byte list or raw block: "%u, " for each byte but the last,
// "%u" for the last.
template <class Text>
[[nodiscard]] error_code byte_values(json_writer_context &c, const uint8_t *bytes,
                                     uint64_t n) noexcept {
    for (uint64_t i = 0; i < n; ++i) {
        const error_code e = i + 1 < n ? Text::append(c, number{bytes[i]}, literal(", "))
                                       : Text::append(c, number{bytes[i]});
        if (e != SUCCESS) return e;
    }
    return SUCCESS;
}

// Elements of these entries are record objects, written on lines of their
// own in the indented layout.
[[nodiscard]] constexpr bool record_elements(const grammar_entry &e) noexcept {
    return e.sub_index != 0 && !has(e, POINTER);
}

// Scalar entries that write nothing, neither as a member nor as elements.
[[nodiscard]] constexpr bool silent_scalar(const grammar_entry &e, uint32_t version) noexcept {
    return e.sub_index == 0 && !has(e, POINTER) && !has(e, STRING) &&
           (has(e, TRANSIENT) || absent_at(e, version) || e.size == 0);
}

// The native pointer in a POINTER or STRING slot.
[[nodiscard]] inline uintptr_t read_address(const uint8_t *slot) noexcept {
    uintptr_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

// A scalar entry with a value flag (grammar/value_flags.hpp, which the field
// step has checked): its value led to as `lead` does.  `value` is the
// native integer of a field of size 1, 2, 4 or 8.  Out of line, so that the
// field step of the entries without one stays as it was.
template <class Text>
[[nodiscard, gnu::noinline]] error_code value_text(json_writer_context &c, json_place place,
                                                   const grammar_entry &e, uint32_t depth,
                                                   const uint8_t *field, uint64_t value) noexcept {
    if (has(e, BRSTK_SIGNED)) {
        const uint32_t unused = 64 - 8 * e.size;
        const auto v = static_cast<int64_t>(value << unused) >> unused;
        if (v >= 0) return lead<Text>(c, place, e, depth, number{value});
        // The magnitude of INT64_MIN is 2^63, which a u64 holds.
        return lead<Text>(c, place, e, depth, literal("-"), number{0 - static_cast<uint64_t>(v)});
    }
    if (has(e, BRSTK_FLOAT)) {
        // The shortest text that reads back to the same bits, in the C
        // locale: to_chars neither looks at the locale nor prints.  The
        // zero byte after it is for appenders that print it as a C string.
        char text[32];
        std::to_chars_result r{};
        bool finite = true;
        bool negative = false;
        if (e.size == 4) {
            float f;
            const auto bits = static_cast<uint32_t>(value);
            std::memcpy(&f, &bits, sizeof f);
            finite = std::isfinite(f);
            negative = std::signbit(f);
            if (finite) r = std::to_chars(text, text + sizeof text - 1, f);
        } else {
            double d;
            std::memcpy(&d, &value, sizeof d);
            finite = std::isfinite(d);
            negative = std::signbit(d);
            if (finite) r = std::to_chars(text, text + sizeof text - 1, d);
        }
        if (!finite) {
            const bool nan = e.size == 4 ? (value & 0x7FFFFFu) != 0
                                         : (value & 0xFFFFFFFFFFFFFull) != 0;
            if (nan) return lead<Text>(c, place, e, depth, literal("\"NaN\""));
            return lead<Text>(c, place, e, depth,
                              negative ? literal("\"-Infinity\"") : literal("\"Infinity\""));
        }
        *r.ptr = 0;
        return lead<Text>(c, place, e, depth, name{text, static_cast<size_t>(r.ptr - text)});
    }
    // BRSTK_TEXT: the bytes up to the first zero byte, or all of them.
    const void *zero = std::memchr(field, 0, e.size);
    const size_t n = zero == nullptr ? e.size : static_cast<size_t>(static_cast<const uint8_t *>(zero) - field);
    return lead<Text>(c, place, e, depth, literal("\""),
                      json_part::escaped_field{reinterpret_cast<const char *>(field), n},
                      literal("\""));
}

}  // namespace json_detail

// The writer's hooks on the record walk (convert/walk_side.hpp): each one
// writes the text of what the walk meets, through the appender Text, and
// numbers record objects in the table Identities.
template <class Text, class Identities, uint32_t InPlace>
struct json_walk {
    // Where the field step writes: a member of its own, or the first or a
    // further element of the array of the run in progress; whether that
    // array has been opened in the text; and whether the last entry wrote
    // nothing (a transient or absent nested record).
    struct frame {
        bool array_opened = false;
        bool array_of_blocks = false;  // the open array holds raw blocks
        json_place place = json_place::member;
        bool silent = false;
    };
    // Each pointer target's record is walked from depth 0: the limit counts
    // the objects inside one target.
    static constexpr uint32_t depth_limit = json_max_depth;
    static constexpr bool writes_binary = false;
    // A scalar with a value flag is spelled by the field step: the lane
    // writes unsigned integers and byte lists only.
    static constexpr uint32_t lane_flags = LAST;

    template <class W>
    static error_code open_record(W &w, typename W::record_frame &f, uint32_t depth);
    template <class W>
    static error_code close_record(W &w, typename W::record_frame &f, uint32_t depth);
    template <class Frame>
    [[gnu::always_inline]] static void begin_entry(Frame &f) noexcept {
        f.side.place = json_place::member;
    }
    template <class W>
    static lane_end plain_lane(W &w, typename W::record_frame &f, uint32_t &index,
                               uint32_t depth, error_code &err);
    template <class W>
    static error_code field(W &w, typename W::record_frame &f, walk_result &acc,
                            const grammar_entry &e, uint32_t index, uint32_t depth, bool in_run);
    template <class W>
    static error_code before_object(W &w, typename W::record_frame &f, const grammar_entry &e,
                                    uint32_t depth, uint32_t &child_depth);
    template <class Frame>
    [[gnu::always_inline]] static void nested_silent(Frame &f, bool silent) noexcept {
        f.side.silent = silent;
    }
    template <class Frame>
    [[gnu::always_inline]] static void run_element(Frame &f) noexcept {
        f.side.place =
            f.side.array_opened ? json_place::further_element : json_place::first_element;
        f.side.array_opened = true;
    }
    template <class W>
    static error_code block_element(W &w, typename W::record_frame &f, const grammar_entry &e,
                                    uint32_t depth, uint64_t n);
    // A run can end with its element (a scalar or record run on a
    // sub-length used up exactly): its array is then closed.
    template <class W>
    static error_code after_element(W &w, typename W::record_frame &f, const grammar_entry &e,
                                    uint32_t depth) {
        if (f.side.array_opened && !run_in_progress(f.st)) return close_array(w, f, e, depth);
        return SUCCESS;
    }
    template <class W>
    static error_code close_array(W &w, typename W::record_frame &f, const grammar_entry &e,
                                  uint32_t depth);
    template <class W>
    static bool whole_run(W &w, typename W::record_frame &f, walk_result &acc,
                          const grammar_entry &e, uint32_t depth, bool, error_code &err) {
        if (!scalar_run(w, f, e)) return false;
        err = scalar_elements(w, f, acc, e, depth);
        return true;
    }

    // The chain writer's walk of one fragment: the record at `index` from
    // depth 0, with the count of idle steps taken before it in the text.
    template <class W>
    static walk_result walk_fragment(W &w, uint32_t index, walk_state st, uint64_t &idle) {
        w.idle_steps_ = idle;
        const walk_result r = w.record(index, st, 0);
        idle = w.idle_steps_;
        return r;
    }

private:
    template <class W>
    static bool scalar_run(const W &w, const typename W::record_frame &f,
                           const grammar_entry &e) noexcept;
    template <class W>
    static error_code scalar_elements(W &w, typename W::record_frame &f, walk_result &acc,
                                      const grammar_entry &e, uint32_t depth);
};

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

// Idle steps (see max_idle_steps) a side counts as taken before the
// document starts: none for the library's sides; a test's side sets
// idle_steps_taken to meet the limit with a small document.
template <class Side>
[[nodiscard]] constexpr uint64_t idle_steps_taken() noexcept {
    if constexpr (requires { Side::idle_steps_taken; })
        return Side::idle_steps_taken;
    else
        return 0;
}

// The document again, every target walked on its own (chains.hpp).
template <class Side>
[[nodiscard, gnu::noinline]] error_code write_json_chains(json_writer_context &c, uint32_t grammar_index,
                                                  const void *input, uint32_t input_size,
                                                  uint32_t data_version, uint32_t &end) noexcept;

// One brstk_encode_json call with a given side.  A null output measures:
// nothing is written, and on success the size is the smallest capacity
// with which a real call succeeds (the document's length + 2); otherwise
// the result is the one a real call with a large enough buffer returns.
template <class Side>
[[nodiscard]] size_result encode_json_document(uint32_t grammar_index, uint32_t grammar_count,
                                               const grammar_entry *grammar, uint32_t input_size,
                                               const void *input, uint32_t output_capacity,
                                               void *output, uint32_t data_version,
                                               uint32_t pretty) noexcept {
    if (output != nullptr && output_capacity == 0) return {OUTPUT_BUFFER_OVERFLOW, 0};
    json_writer_context c{};
    identity_tables_guard<typename Side::identities> tables(c);
    c.grammar_count = grammar_count;
    c.grammar = grammar;
    c.input = static_cast<const uint8_t *>(input);
    c.input_size = input_size;
    c.output = static_cast<uint8_t *>(output);
    c.pretty = pretty;
    uint8_t name_sizes[json_name_sizes_kept];
    c.name_size_count = grammar_count < json_name_sizes_kept ? grammar_count : json_name_sizes_kept;
    c.name_sizes = name_sizes;
    std::memset(name_sizes, 0, c.name_size_count);
    // The buffer's last byte never holds text.  Measuring sizes the largest
    // buffer there is.
    c.output_limit = (output != nullptr ? output_capacity : BRSTK_UNBOUNDED) - 1;
    if (output != nullptr) c.output[output_capacity - 1] = 0;

    walker<Side, mode_encode> w(c, data_version);
    uint64_t idle = idle_steps_taken<Side>();
    walk_result r = Side::side_hooks::walk_fragment(w, grammar_index, walk_state{}, idle);
    uint32_t end = c.output_pos;
    if constexpr (std::is_same_v<typename Side::text, json_text>) {
        if (c.chains_needed != 0)
            r.error = write_json_chains<Side>(c, grammar_index, input, input_size, data_version, end);
    }
    if (output != nullptr) c.output[end] = 0;
    if (r.error == SUCCESS && end == 0) return {EMPTY_OUTPUT, 0};
    if (r.error == SUCCESS && output == nullptr) return {SUCCESS, end + 2};
    return {r.error, end + 1};
}

}  // namespace brstk

#include "json/writer_walk.inl"
#include "json/chains.hpp"
