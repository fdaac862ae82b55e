// SPDX-License-Identifier: MIT
// The members of json_walk, the JSON writer's hooks on the record walk:
// the text of record objects, of each field and element, of raw blocks, of
// the lead to a nested object and of the end of a run, and the two fast
// paths (a lane of plain scalar members, whole arrays of plain integers).
//
// A fragment, not a header of its own: json/writer_walk.hpp includes it at
// its end, after the declaration of json_walk and the text helpers it uses,
// so that the hooks are seen wherever the walk is instantiated with a
// writer side (the library's, and the tests' reference and failing sides)
// and inline into the walk.

namespace brstk {

template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::open_record(W &w, typename W::record_frame &,
                                                 uint32_t depth) {
    static_assert(W::encoding, "the JSON writer walks in the encode direction");
    auto &ctx = w.ctx_;
    using namespace json_detail;
    if (error_code e = Text::append(ctx, ctx.pretty != 0 ? literal("{\n") : literal("{"));
        e != SUCCESS)
        return e;
    if constexpr (Identities::deferred) {
        // The piece "__id__": n is a hole, filled in text order.
        if (ctx.pretty != 0) {
            if (error_code e = indent<Text>(ctx, depth + 1); e != SUCCESS) return e;
        }
        return Identities::open_hole(ctx, reinterpret_cast<uintptr_t>(w.in_at()), w.idle_steps_);
    } else {
        const uint32_t number_given = ctx.identity_count;
        if (error_code e = Identities::remember(ctx, reinterpret_cast<uintptr_t>(w.in_at()));
            e != SUCCESS)
            return e;
        if (ctx.pretty != 0) {
            if (error_code e = indent<Text>(ctx, depth + 1); e != SUCCESS) return e;
        }
        return Text::append(ctx, literal("\"__id__\": "), number{number_given});
    }
}

template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::close_record(W &w, typename W::record_frame &f,
                                                  uint32_t depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    if (ctx.pretty != 0) {
        // After a last entry that wrote nothing because it was a TRANSIENT or
        // absent nested record, the brace follows the previous member's line.
        if (!f.side.silent)
            return Text::append_line(ctx, literal("\n"), depth + ctx.depth_base, literal("}"));
        if (error_code e = indent<Text>(ctx, depth); e != SUCCESS) return e;
    }
    return Text::append(ctx, literal("}"));
}

// The field step: one member, or one element of the run's array.  The kind
// is decided as the document says: POINTER, then a nested record or union,
// then STRING, else a scalar.  Text is written before the field's role
// flags are served, so a rejected selector leaves its own member behind.
template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::field(W &w, typename W::record_frame &f,
                                           walk_result &acc, const grammar_entry &e,
                                           uint32_t index, uint32_t depth, bool) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    const json_place place = f.side.place;
    const bool in_run = run_in_progress(f.st);
    f.side.silent = false;
    // An entry with a value flag it cannot carry is refused whatever its
    // kind, as the reader refuses it.
    if ((e.flags & value_flags) != 0 && !value_flags_fit(e)) [[unlikely]]
        return UNSUPPORTED;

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
            if constexpr (Identities::deferred) {
                // Whether the target is known yet depends on the text before
                // this point, which the chain writer decides.
                if (err == SUCCESS)
                    err = Identities::pointer_hole(ctx, start, e.sub_index,
                                                   save_target_state(f.st),
                                                   ctx.depth_base + depth + 1, w.idle_steps_);
            } else if (err == SUCCESS) {
                // A counted array may need a copy of its own (identities.hpp).
                bool named = false;
                if (has(ctx.grammar[e.sub_index - 1], ARRAY)) [[unlikely]] {
                    err = place_array_target<Identities>(ctx, f.st, start, e.sub_index, shared,
                                                         named);
                    if (err != SUCCESS) return err;
                } else {
                    named = Identities::find(ctx, start, shared);
                }
                if (named) {
                    err = Text::append(ctx, number{shared});
                } else {
                    // The target is written in place, read without a bound,
                    // with the walk state a pointer target gets: what selects
                    // and sizes it, but none of the lengths of this record.
                    // Its record starts again at depth 0, indented from here.
                    // An object deeper than InPlace hands the document to the
                    // chain writer (the text so far is the same in both), so
                    // the recursion stays within InPlace levels of targets
                    // and the nesting limit inside the last.
                    if (ctx.depth_base + depth + 1 > InPlace) {
                        ctx.chains_needed = 1;
                        return UNSUPPORTED;
                    }
                    const walk_state inherited = target_walk_state(save_target_state(f.st));
                    const uint8_t *saved_input = ctx.input;
                    const uint32_t saved_pos = ctx.input_pos;
                    const uint32_t saved_size = ctx.input_size;
                    const uint32_t saved_base = ctx.depth_base;
                    ctx.input = reinterpret_cast<const uint8_t *>(start);
                    ctx.input_pos = 0;
                    ctx.input_size = BRSTK_UNBOUNDED;
                    ctx.depth_base = saved_base + depth + 1;
                    err = w.record(e.sub_index, inherited, 0).error;
                    ctx.input = saved_input;
                    ctx.input_pos = saved_pos;
                    ctx.input_size = saved_size;
                    ctx.depth_base = saved_base;
                }
            }
        }
        if (err != SUCCESS) return err;
        err = w.take_input(f, acc, e.size, false);
    } else if (e.sub_index != 0) {
        if (e.sub_index > ctx.grammar_count) return UNKNOWN_ERROR;
        err = w.nested(f, acc, e, depth, in_run);
        // nested() leaves f.side.silent set when the record wrote nothing.
    } else if (bitfield_left_out_alone(e)) {
        return UNSUPPORTED;
    } else if (has(e, TRANSIENT) || absent_at(e, w.version_)) {
        err = w.take_input(f, acc, e.size, true);
    } else if (is_bitfield(e)) {
        if (in_run) return UNSUPPORTED;
        if (error_code c = w.check_input(f, bitfield_unit_size, true); c != SUCCESS) return c;
        const uint64_t value = extract_bits(bytes::load32(w.in_at()), e.bit_offset, e.bit_width);
        if (error_code c = introduce<Text>(ctx, e, depth, number{value}); c != SUCCESS) return c;
        if (announces(e)) {
            if (error_code c = w.announce(f, e, index, value); c != SUCCESS) return c;
        }
        // The unit is taken once, after the last bitfield that shares it.
        if (closes_unit(ctx.grammar, ctx.grammar_count, e, index))
            err = w.take_input(f, acc, bitfield_unit_size, true);
    } else {
        if (error_code c = w.check_input(f, e.size, true); c != SUCCESS) return c;
        if (has(e, ZERO_TERMINATED) && (e.size == 0 || std::memchr(w.in_at(), 0, e.size) == nullptr))
            return NO_ZERO_TERMINATOR;
        uint64_t value = 0;
        if ((e.flags & value_flags) != 0) [[unlikely]] {
            if (is_codec_size(e.size))
                value = w.convert_scalar(nullptr, w.in_at(), e.size, mode_encode);
            err = value_text<Text>(ctx, place, e, depth, w.in_at(), value);
        } else if (is_codec_size(e.size)) {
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
template <class Text, class Identities, uint32_t InPlace>
template <class W>
lane_end json_walk<Text, Identities, InPlace>::plain_lane(W &w, typename W::record_frame &f,
                                              uint32_t &index, uint32_t depth,
                                              error_code &err) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    f.side.silent = false;
    for (;;) {
        const grammar_entry &e = ctx.grammar[index - 1];
        if (!W::opens_lane(e)) return lane_end::next;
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
template <class Text, class Identities, uint32_t InPlace>
template <class W>
bool json_walk<Text, Identities, InPlace>::scalar_run(const W &w, const typename W::record_frame &f,
                                            const grammar_entry &e) noexcept {
    constexpr uint32_t special = NO_GAP | TRANSIENT | SUB_LENGTH | TOTAL_LENGTH | REPEATED |
                                 SELECTOR | UNION | ELEMENT_SIZE | ELEMENT_COUNT | POINTER |
                                 STRING | ZERO_TERMINATED | value_flags;
    return (e.flags & special) == 0 && e.sub_index == 0 && e.bit_width == 0 &&
           is_codec_size(e.size) && !absent_at(e, w.version_) &&
           (f.st.sub_length_state | f.st.total_length_state) == 0;
}

// The rest of the run's elements, each as the field step writes it: its
// input checked, then its piece(s), then its bytes taken.  The result is
// the element-by-element walk's, down to the element at which a check
// fails and the text written before it.
template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::scalar_elements(W &w, typename W::record_frame &f,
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

template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::block_element(W &w, typename W::record_frame &f,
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

template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::before_object(W &w, typename W::record_frame &f,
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

template <class Text, class Identities, uint32_t InPlace>
template <class W>
error_code json_walk<Text, Identities, InPlace>::close_array(W &w, typename W::record_frame &f,
                                                 const grammar_entry &e, uint32_t depth) {
    auto &ctx = w.ctx_;
    using namespace json_detail;
    const bool opened = f.side.array_opened;
    const bool blocks = f.side.array_of_blocks;
    f.side.array_opened = false;
    f.side.array_of_blocks = false;
    // Raw blocks are written whatever the entry's version and TRANSIENT
    // flag, as the binary forms copy them: an array opened for them is
    // closed.
    if (blocks) {
        f.side.silent = false;
        return Text::append(ctx, literal("]"));
    }
    // Which entries count as writing nothing at the end of their record.
    f.side.silent = record_elements(e) && has(e, TRANSIENT);
    if (f.side.silent || silent_scalar(e, w.version_)) return SUCCESS;
    if (!opened) return introduce<Text>(ctx, e, depth, literal("[]"));
    if (ctx.pretty != 0 && record_elements(e)) {
        return Text::append_line(ctx, literal("\n"), depth + 1 + ctx.depth_base, literal("]"));
    }
    return Text::append(ctx, literal("]"));
}

}  // namespace brstk
