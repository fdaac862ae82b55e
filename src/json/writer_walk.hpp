// The JSON writer's side of the record walk: json_walk, the hooks the walk
// calls (record opening and closing, the field step, raw-block elements,
// the text before a nested object, the end of a run, and the two fast
// paths: a lane of plain scalar members and whole arrays of plain
// integers), and the document entry that runs the walk on the root record.
//
// Relies on convert/walker.hpp for everything that is not text: gaps, runs,
// role fields, budgets, unions, TRANSIENT and absent records, the stride of
// record arrays and the depth limit.  The writer's part of each record's
// frame says where the field goes (`place`: a member, or the first or a
// further element of the run's array) and whether the run's array has been
// opened in the text (`array_opened`).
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
//   - raw blocks (an ARRAY while ELEMENT_SIZE is armed) are one flat array
//     of byte values: ", " between the bytes of a block, "," between blocks;
//   - an entry that writes no member (TRANSIENT, absent in the data version,
//     a scalar of size 0, a nested record absent through a zero sub-length)
//     writes nothing for any of its elements either.
#pragma once

#include "convert/walker.hpp"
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
template <class Text>
[[nodiscard, gnu::always_inline]] inline error_code indent(json_writer_context &c,
                                                           uint32_t units) noexcept {
    return Text::indent(c, units);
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
    return Text::append_line(c, literal(",\n"), depth + 1, literal("\""), member_name(c, e),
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

// Whether a scalar's value sizes, counts or selects anything.
[[nodiscard]] constexpr bool announces(const grammar_entry &e) noexcept {
    return (e.flags & (ELEMENT_SIZE | ELEMENT_COUNT | SELECTOR | SUB_LENGTH | TOTAL_LENGTH)) != 0;
}

// The native pointer in a POINTER or STRING slot.
[[nodiscard]] inline uintptr_t read_address(const uint8_t *slot) noexcept {
    uintptr_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

}  // namespace json_detail

// The writer's hooks on the record walk (convert/walk_side.hpp): each one
// writes the text of what the walk meets, through the appender Text, and
// numbers record objects in the table Identities.
template <class Text, class Identities>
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
    // Pointer targets are written in place, so the depth counts them too.
    static constexpr uint32_t depth_limit = json_max_depth;
    static constexpr bool writes_binary = false;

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

private:
    template <class W>
    static bool scalar_run(const W &w, const typename W::record_frame &f,
                           const grammar_entry &e) noexcept;
    template <class W>
    static error_code scalar_elements(W &w, typename W::record_frame &f, walk_result &acc,
                                      const grammar_entry &e, uint32_t depth);
};

template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::open_record(W &w, typename W::record_frame &,
                                                 uint32_t depth) {
    static_assert(W::encoding, "the JSON writer walks in the encode direction");
    auto &ctx = w.ctx_;
    using namespace json_detail;
    if (error_code e = Text::append(ctx, ctx.pretty != 0 ? literal("{\n") : literal("{"));
        e != SUCCESS)
        return e;
    const uint32_t number_given = ctx.identity_count;
    if (error_code e = Identities::remember(ctx, reinterpret_cast<uintptr_t>(w.in_at()));
        e != SUCCESS)
        return e;
    if (ctx.pretty != 0) {
        if (error_code e = indent<Text>(ctx, depth + 1); e != SUCCESS) return e;
    }
    return Text::append(ctx, literal("\"__id__\": "), number{number_given});
}

template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::close_record(W &w, typename W::record_frame &f,
                                                  uint32_t depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    if (ctx.pretty != 0) {
        // After a last entry that wrote nothing because it was a TRANSIENT or
        // absent nested record, the brace follows the previous member's line.
        if (!f.side.silent) return Text::append_line(ctx, literal("\n"), depth, literal("}"));
        if (error_code e = indent<Text>(ctx, depth); e != SUCCESS) return e;
    }
    return Text::append(ctx, literal("}"));
}

// The field step: one member, or one element of the run's array.  The kind
// is decided as the document says: POINTER, then a nested record or union,
// then STRING, else a scalar.  Text is written before the field's role
// flags are served, so a rejected selector leaves its own member behind.
template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::field(W &w, typename W::record_frame &f,
                                           walk_result &acc, const grammar_entry &e,
                                           uint32_t index, uint32_t depth, bool) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    const json_place place = f.side.place;
    const bool in_run = run_in_progress(f.st);
    f.side.silent = false;

    error_code err = SUCCESS;
    if (has(e, POINTER) || (has(e, STRING) && e.sub_index == 0)) {
        // Written whatever their version and TRANSIENT flag.
        if (error_code c = w.check_input(f, e.size, false); c != SUCCESS) return c;
        const bool pointer = has(e, POINTER);
        if (pointer && entry_at(ctx.grammar, ctx.grammar_count, e.sub_index) == nullptr)
            return UNKNOWN_ERROR;
        if (e.size != sizeof(void *)) return UNSUPPORTED;
        const uintptr_t v = read_address(w.in_at());
        if (v == 0) {
            if (!has(e, NULLABLE)) return NULL_POINTER;
            err = lead<Text>(ctx, place, e, depth, literal("null"));
        } else if (!pointer) {
            err = lead<Text>(ctx, place, e, depth, literal("\""),
                             escaped(reinterpret_cast<const char *>(v)), literal("\""));
        } else {
            // As in the binary engine: a record cannot start at or below
            // address 0.
            if (v <= e.target_offset) return INVALID_POINTER;
            const uintptr_t start = v - e.target_offset;
            uint32_t shared = 0;
            err = lead<Text>(ctx, place, e, depth);
            if (err == SUCCESS && Identities::find(ctx, start, shared)) {
                err = Text::append(ctx, number{shared});
            } else if (err == SUCCESS) {
                // The target is written in place, read without a bound, with
                // the walk state a pointer target gets: what selects and
                // sizes it, but none of the lengths of this record.
                walk_state target{};
                target.selector = f.st.selector;
                target.selector_state = f.st.selector_state;
                target.element_count = f.st.element_count;
                target.count_state = f.st.count_state;
                target.element_size = f.st.element_size;
                target.element_size_state = f.st.element_size_state;
                const uint8_t *saved_input = ctx.input;
                const uint32_t saved_pos = ctx.input_pos;
                const uint32_t saved_size = ctx.input_size;
                ctx.input = reinterpret_cast<const uint8_t *>(start);
                ctx.input_pos = 0;
                ctx.input_size = BRSTK_UNBOUNDED;
                err = w.record(e.sub_index, target, depth + 1).error;
                ctx.input = saved_input;
                ctx.input_pos = saved_pos;
                ctx.input_size = saved_size;
            }
        }
        if (err != SUCCESS) return err;
        err = w.take_input(f, acc, e.size, false);
    } else if (e.sub_index != 0) {
        if (e.sub_index > ctx.grammar_count) return UNKNOWN_ERROR;
        err = w.nested(f, acc, e, depth, in_run);
        // nested() leaves f.side.silent set when the record wrote nothing.
    } else if (has(e, TRANSIENT) || absent_at(e, w.version_)) {
        // Bitfields share a storage unit, so one cannot be left out alone.
        if (is_bitfield(e)) return UNSUPPORTED;
        err = w.take_input(f, acc, e.size, true);
    } else if (is_bitfield(e)) {
        if (in_run) return UNSUPPORTED;
        if (error_code c = w.check_input(f, 4, true); c != SUCCESS) return c;
        const uint64_t value =
            detail::extract_bits(bytes::load32(w.in_at()), e.bit_offset, e.bit_width);
        if (error_code c = introduce<Text>(ctx, e, depth, number{value}); c != SUCCESS) return c;
        if (announces(e)) {
            if (error_code c = w.announce(f, e, index, value); c != SUCCESS) return c;
        }
        // The unit is taken once, after the last bitfield that shares it.
        const grammar_entry *next = entry_at(ctx.grammar, ctx.grammar_count, index + 1);
        if (has(e, LAST) || next == nullptr || !is_bitfield(*next))
            err = w.take_input(f, acc, 4, true);
    } else {
        if (error_code c = w.check_input(f, e.size, true); c != SUCCESS) return c;
        if (has(e, ZERO_TERMINATED) && (e.size == 0 || std::memchr(w.in_at(), 0, e.size) == nullptr))
            return NO_ZERO_TERMINATOR;
        uint64_t value = 0;
        if (is_codec_size(e.size)) {
            value = w.convert_scalar(nullptr, w.in_at(), e.size, mode_encode);
            err = lead<Text>(ctx, place, e, depth, number{value});
        } else if (e.size != 0) {
            err = lead<Text>(ctx, place, e, depth, literal("["));
            if (err == SUCCESS) err = byte_values<Text>(ctx, w.in_at(), e.size);
            if (err == SUCCESS) err = Text::append(ctx, literal("]"));
        }
        if (err != SUCCESS) return err;
        if (announces(e)) {
            if (error_code c = w.announce(f, e, index, value); c != SUCCESS) return c;
        }
        err = w.take_input(f, acc, e.size, true);
    }
    return err;
}

// The plain-scalar lane of the record walk: members that carry no flag but
// LAST, present in every version, written one after the other while no
// length budget is in force.  Text, checks and failure points are those of
// the field step for each of them.
template <class Text, class Identities>
template <class W>
lane_end json_walk<Text, Identities>::plain_lane(W &w, typename W::record_frame &f,
                                              uint32_t &index, uint32_t depth,
                                              error_code &err) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    f.side.silent = false;
    for (;;) {
        const grammar_entry &e = ctx.grammar[index - 1];
        if (!W::is_plain_scalar(e)) return lane_end::next;
        const uint32_t pos = f.res.consumed;
        if (e.offset < pos) {
            err = PADDING_MISMATCH;
            return lane_end::failed;
        }
        // A native gap, then the field's own bytes: neither leaves the input.
        const uint32_t gap = e.offset - pos;
        const uint32_t n = e.size;
        if (ctx.input_size < gap || ctx.input_pos > ctx.input_size - gap) {
            err = INPUT_BUFFER_OVERFLOW;
            return lane_end::failed;
        }
        ctx.input_pos += gap;
        f.res.consumed += gap;
        if (ctx.input_size < n || ctx.input_pos > ctx.input_size - n) {
            err = INPUT_BUFFER_OVERFLOW;
            return lane_end::failed;
        }
        error_code r = SUCCESS;
        if (is_codec_size(n)) {
            r = introduce<Text>(ctx, e, depth,
                                number{w.convert_scalar(nullptr, w.in_at(), n, mode_encode)});
        } else if (n != 0) {
            r = introduce<Text>(ctx, e, depth, literal("["));
            if (r == SUCCESS) r = byte_values<Text>(ctx, w.in_at(), n);
            if (r == SUCCESS) r = Text::append(ctx, literal("]"));
        }
        if (r != SUCCESS) {
            err = r;
            return lane_end::failed;
        }
        ctx.input_pos += n;
        f.res.consumed += n;
        if (has(e, LAST)) return lane_end::last;
        if (index >= ctx.grammar_count) {
            err = UNKNOWN_ERROR;
            return lane_end::failed;
        }
        ++index;
    }
}

// Arrays of plain integers with no length budget in force are written in
// one step of the run control instead of one run step per element.
template <class Text, class Identities>
template <class W>
bool json_walk<Text, Identities>::scalar_run(const W &w, const typename W::record_frame &f,
                                            const grammar_entry &e) noexcept {
    constexpr uint32_t special = NO_GAP | TRANSIENT | SUB_LENGTH | TOTAL_LENGTH | REPEATED |
                                 SELECTOR | UNION | ELEMENT_SIZE | ELEMENT_COUNT | POINTER |
                                 STRING | ZERO_TERMINATED;
    return (e.flags & special) == 0 && e.sub_index == 0 && e.bit_width == 0 &&
           is_codec_size(e.size) && !absent_at(e, w.version_) &&
           (f.st.sub_length_state | f.st.total_length_state) == 0;
}

// The rest of the run's elements, each as the field step writes it: its
// input checked, then its piece(s), then its bytes taken.  The result is
// the element-by-element walk's, down to the element at which a check
// fails and the text written before it.
template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::scalar_elements(W &w, typename W::record_frame &f,
                                                     walk_result &acc, const grammar_entry &e,
                                                     uint32_t depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    walk_state &st = f.st;
    const uint32_t n = e.size;
    f.side.silent = false;
    if (st.element_count != 0 && !f.side.array_opened) {
        st.element_count -= 1;
        f.run_elements += 1;
        f.side.array_opened = true;
        if (ctx.input_size < n || ctx.input_pos > ctx.input_size - n)
            return INPUT_BUFFER_OVERFLOW;
        const number value{w.convert_scalar(nullptr, w.in_at(), n, mode_encode)};
        if (error_code r = lead<Text>(ctx, json_place::first_element, e, depth, value);
            r != SUCCESS)
            return r;
        ctx.input_pos += n;
        acc.consumed += n;
    }
    // The further elements the input holds, then the one it does not.
    const uint64_t held = (ctx.input_size - ctx.input_pos) / n;
    const uint64_t wanted = st.element_count < held ? st.element_count : held;
    const uint64_t written = Text::append_values(ctx, w.in_at(), n, wanted);
    st.element_count -= written;
    f.run_elements += written;
    // Within the input: written * n bytes are there.
    ctx.input_pos += static_cast<uint32_t>(written * n);
    acc.consumed += static_cast<uint32_t>(written * n);
    if (written < wanted) {
        // The element whose piece did not fit is counted, not taken.
        st.element_count -= 1;
        f.run_elements += 1;
        return OUTPUT_BUFFER_OVERFLOW;
    }
    if (st.element_count == 0) return SUCCESS;
    st.element_count -= 1;
    f.run_elements += 1;
    return INPUT_BUFFER_OVERFLOW;
}

template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::block_element(W &w, typename W::record_frame &f,
                                                   const grammar_entry &e, uint32_t depth,
                                                   uint64_t n) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    run_element(f);
    // The blocks of one ARRAY form one flat array of byte values.
    f.side.array_of_blocks = true;
    error_code err = SUCCESS;
    if (f.side.place == json_place::first_element) {
        err = introduce<Text>(ctx, e, depth, literal("["));
    } else {
        err = Text::append(ctx, literal(","));
    }
    if (err != SUCCESS) return err;
    return byte_values<Text>(ctx, w.in_at(), n);
}

template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::before_object(W &w, typename W::record_frame &f,
                                                   const grammar_entry &e, uint32_t depth,
                                                   uint32_t &child_depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    const bool pretty = ctx.pretty != 0;
    switch (f.side.place) {
        case json_place::member: child_depth = depth + 1; return introduce<Text>(ctx, e, depth);
        case json_place::first_element:
            if (error_code r =
                    introduce<Text>(ctx, e, depth, pretty ? literal("[\n") : literal("["));
                r != SUCCESS)
                return r;
            break;
        case json_place::further_element:
            if (error_code r = Text::append(ctx, pretty ? literal(",\n") : literal(","));
                r != SUCCESS)
                return r;
            break;
    }
    child_depth = depth + 2;
    return pretty ? indent<Text>(ctx, depth + 2) : SUCCESS;
}

template <class Text, class Identities>
template <class W>
error_code json_walk<Text, Identities>::close_array(W &w, typename W::record_frame &f,
                                                 const grammar_entry &e, uint32_t depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    const bool opened = f.side.array_opened;
    const bool blocks = f.side.array_of_blocks;
    f.side.array_opened = false;
    f.side.array_of_blocks = false;
    // Which entries count as writing nothing at the end of their record.
    f.side.silent = record_elements(e) && has(e, TRANSIENT);
    if (f.side.silent || silent_scalar(e, w.version_)) return SUCCESS;
    if (!opened) return introduce<Text>(ctx, e, depth, literal("[]"));
    if (ctx.pretty != 0 && record_elements(e) && !blocks) {
        return Text::append_line(ctx, literal("\n"), depth + 1, literal("]"));
    }
    return Text::append(ctx, literal("]"));
}

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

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

    const walk_result r =
        walker<Side, mode_encode>(c, data_version).record(grammar_index, walk_state{}, 0);
    const uint32_t end = c.output_pos;
    if (output != nullptr) c.output[end] = 0;
    if (r.error == SUCCESS && end == 0) return {EMPTY_OUTPUT, 0};
    if (r.error == SUCCESS && output == nullptr) return {SUCCESS, end + 2};
    return {r.error, end + 1};
}

}  // namespace brstk
