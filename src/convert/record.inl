// SPDX-License-Identifier: MIT
// convert(): one record, entry by entry.  Gaps of the native record are
// skipped, scalars and bitfields go through the codec, nested records and
// union variants recurse with a copy of the walk state, runs and length
// fields are decided by runs.inl and pointers and strings by fields.inl.
// The walk state is copied into every nested record, so a nested record
// sees what its parent announced but never changes its parent's copy.
//
// A fragment of the walker, not a header of its own: convert/walker.hpp
// includes it at its end, after the class, so that these member templates
// are seen wherever the walk is instantiated (the library's sides and the
// tests' reference lists and sides) and the small steps inline into the
// steps that call them.

#include <cstring>

#include "grammar/bitfields.hpp"
#include "grammar/roles.hpp"
#include "grammar/variants.hpp"

namespace brstk {

namespace detail {

inline void add(walk_result &into, const walk_result &part) noexcept {
    into.consumed += part.consumed;
    into.produced += part.produced;
}

}  // namespace detail

template <class Codec, uint32_t Mode, class Lists>
walk_result walker<Codec, Mode, Lists>::record(uint32_t entry_index, walk_state st, uint32_t depth) {
    static_assert(walk_side<side, walker>, "a side gives the walk every hook of walk_side");
    record_frame f;
    f.st = st;
    brstk::inherit(f.st);
    auto fail = [&f](error_code e) {
        f.res.error = e;
        return f.res;
    };

    // Inline nesting is bounded so that no grammar exhausts the stack, and a
    // record that contains itself fails instead of recursing without end.
    if (depth > depth_limit) return fail(UNSUPPORTED);
    if (error_code e = side::open_record(*this, f, depth); e != SUCCESS) return fail(e);
    const grammar_entry *first = entry_at(ctx_.grammar, ctx_.grammar_count, entry_index);
    if (first == nullptr) return fail(UNKNOWN_ERROR);
    if constexpr (side::writes_binary) {
        if (encoding && first->validate != nullptr && first->validate(in_at(), version_) == 0)
            return fail(VALIDATOR_FAILED);
    }
    const void *record_start = encoding ? static_cast<const void *>(in_at())
                                        : static_cast<const void *>(out_at(ctx_.output_pos));

    uint32_t index = entry_index;
    for (;;) {
        side::begin_entry(f);
        // A side that tracks where the walk stands is told each entry.
        if constexpr (requires { side::at_entry(*this, f, index); }) side::at_entry(*this, f, index);
        const grammar_entry &e = ctx_.grammar[index - 1];
        bool in_run = run_in_progress(f.st);
        if (!in_run) {
            const uint32_t pos = encoding ? f.res.consumed : f.res.produced;
            if (e.offset < pos && !is_bitfield(e)) return fail(PADDING_MISMATCH);
            if (e.offset > pos && !has(e, NO_GAP)) {
                if (error_code err = skip_native(f, f.res, e.offset - pos); err != SUCCESS)
                    return fail(err);
            }
        }

        // Fast lane: consecutive plain scalars outside any run, the bulk
        // of most records, converted (or written as members) right here.
        if (!in_run && opens_lane(e) && (f.st.sub_length_state | f.st.total_length_state) == 0) {
            error_code err = SUCCESS;
            const lane_end end = side::plain_lane(*this, f, index, depth, err);
            if (end == lane_end::failed) return fail(err);
            if (end == lane_end::last) break;
            continue;
        }

        bool convert_field = true;
        bool end_now = false;
        if (in_run || (e.flags & (ARRAY | REPEATED)) != 0) {
            in_run = true;
            error_code err = SUCCESS;
            switch (run_control(f, f.res, e, depth, err)) {
                case run_step::fail: return fail(err);
                case run_step::again: continue;
                case run_step::next_entry: convert_field = false; break;
                case run_step::end_record: end_now = true; break;
                case run_step::element: break;
            }
        }
        if (end_now) break;

        if (convert_field) {
            const bool element = in_run || run_in_progress(f.st);
            walk_result part{};
            const error_code err = side::field(*this, f, part, e, index, depth, element);
            detail::add(f.res, part);
            if (err != SUCCESS) return fail(err);
            if (element) {
                if (error_code e2 = after_run_element(f, e, depth, part); e2 != SUCCESS)
                    return fail(e2);
                if (run_in_progress(f.st)) continue;
            }
        }

        if (has(e, LAST)) break;
        if (index >= ctx_.grammar_count) return fail(UNKNOWN_ERROR);
        ++index;
    }

    if (error_code e = end_total_length(f); e != SUCCESS) return fail(e);
    if (f.res.consumed == 0 && !idle_step()) return fail(UNSUPPORTED);
    if (error_code e = side::close_record(*this, f, depth); e != SUCCESS) return fail(e);
    if constexpr (side::writes_binary) {
        // Decoding checks the record once its bytes are in place; a dry run
        // has no native record to show the callback.
        if (!encoding && first->validate != nullptr && has_output() &&
            first->validate(record_start, version_) == 0)
            return fail(VALIDATOR_FAILED);
    }
    (void)record_start;
    return f.res;
}

// Converts a run of plain scalars (no flags but LAST, present in every
// version, no bitfield, no nested record) starting at `index` field by
// field, while no length budget is in force: how the lane (plan.inl) goes
// on from a field that does not fit.  The cursors live in locals for the run: the
// bytes written could alias the context, and the compiler would otherwise
// reload every cursor after every byte.  The result is exactly that of the
// general walk, down to the position reached on a failure.
template <class Codec, uint32_t Mode, class Lists>
typename walker<Codec, Mode, Lists>::lane_end walker<Codec, Mode, Lists>::plain_scalars_one_by_one(
    record_frame &f, uint32_t &index, error_code &err) {
    const uint8_t *const in = ctx_.input;
    uint8_t *const out = has_output() ? ctx_.output : nullptr;
    const uint32_t in_size = ctx_.input_size;
    const uint32_t out_capacity = ctx_.output_capacity;
    const uint32_t count = ctx_.grammar_count;
    const grammar_entry *const grammar = ctx_.grammar;
    uint32_t in_pos = ctx_.input_pos;
    uint32_t out_pos = ctx_.output_pos;
    uint32_t consumed = f.res.consumed;
    uint32_t produced = f.res.produced;
    lane_end end = lane_end::next;
    for (;;) {
        const grammar_entry &e = grammar[index - 1];
        if (!is_plain_scalar(e)) break;
        const uint32_t pos = encoding ? consumed : produced;
        if (e.offset < pos) {
            err = PADDING_MISMATCH;
            end = lane_end::failed;
            break;
        }
        if (e.offset > pos) {
            // A native gap: skipped, nothing read or written.
            const uint32_t gap = e.offset - pos;
            if constexpr (encoding) {
                if (in_size < gap || in_pos > in_size - gap) {
                    err = INPUT_BUFFER_OVERFLOW;
                    end = lane_end::failed;
                    break;
                }
                in_pos += gap;
                consumed += gap;
            } else {
                if (out_capacity < gap || out_pos > out_capacity - gap) {
                    err = OUTPUT_BUFFER_OVERFLOW;
                    end = lane_end::failed;
                    break;
                }
                out_pos += gap;
                produced += gap;
            }
        }
        const uint32_t n = e.size;
        if (in_size < n || in_pos > in_size - n) {
            err = INPUT_BUFFER_OVERFLOW;
            end = lane_end::failed;
            break;
        }
        if (out_capacity < n || out_pos > out_capacity - n) {
            err = OUTPUT_BUFFER_OVERFLOW;
            end = lane_end::failed;
            break;
        }
        convert_scalar(out != nullptr ? out + out_pos : nullptr, in + in_pos, n, Mode);
        in_pos += n;
        consumed += n;
        out_pos += n;
        produced += n;
        if (has(e, LAST)) {
            end = lane_end::last;
            break;
        }
        if (index >= count) {
            err = UNKNOWN_ERROR;
            end = lane_end::failed;
            break;
        }
        ++index;
    }
    ctx_.input_pos = in_pos;
    ctx_.output_pos = out_pos;
    f.res.consumed = consumed;
    f.res.produced = produced;
    return end;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::field(record_frame &f, walk_result &acc, const grammar_entry &e,
                                      uint32_t index, uint32_t depth, bool in_run) {
    if (has(e, POINTER)) return pointer_field(f, acc, e, index);
    if (e.sub_index != 0) return nested(f, acc, e, depth, in_run);
    if (has(e, STRING)) return string_field(f, acc, e, index);
    if (is_bitfield(e) && in_run) return UNSUPPORTED;
    return scalar(f, acc, e, index, in_run);
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::scalar(record_frame &f, walk_result &acc, const grammar_entry &e,
                                       uint32_t index, bool) {
    if (has(e, NO_GAP)) return SUCCESS;

    if (e.version != 0 || has(e, TRANSIENT)) {
        if (bitfield_left_out_alone(e)) return UNSUPPORTED;
        if (has(e, TRANSIENT) || e.version > version_) {
            if constexpr (encoding) {
                return take_input(f, acc, e.size, true);
            } else {
                if (error_code err = check_output(e.size); err != SUCCESS) return err;
                if (e.size <= 8 &&
                    Codec::copy_scalar(ctx_, out_at(ctx_.output_pos),
                                       reinterpret_cast<const uint8_t *>(&e.default_value),
                                       e.size) != 0)
                    return UNKNOWN_ERROR;
                return take_output(f, acc, e.size);
            }
        }
    }

    if (is_bitfield(e)) return bitfield(f, acc, e, index);

    if ((e.flags & (brstk::role_flags | ZERO_TERMINATED)) == 0) {
        // The common case: a plain scalar that announces nothing.  The
        // budgets cannot change between the checks and the advance, so the
        // cursors move without a second check.
        const uint32_t n = e.size;
        if (error_code err = check_input(f, n, true); err != SUCCESS) return err;
        if (error_code err = check_output(n); err != SUCCESS) return err;
        convert_scalar(out_at(ctx_.output_pos), in_at(), n, Mode);
        advance_input(f, acc, n, true);
        advance_output(f, acc, n);
        return SUCCESS;
    }

    if (error_code err = check_input(f, e.size, true); err != SUCCESS) return err;
    if (error_code err = check_output(e.size); err != SUCCESS) return err;
    if (has(e, ZERO_TERMINATED) &&
        (e.size == 0 || std::memchr(in_at(), 0, e.size) == nullptr))
        return NO_ZERO_TERMINATOR;
    const uint64_t value = convert_scalar(out_at(ctx_.output_pos), in_at(), e.size, Mode);
    if (error_code err = announce(f, e, index, value); err != SUCCESS) return err;
    if (error_code err = take_input(f, acc, e.size, true); err != SUCCESS) return err;
    return take_output(f, acc, e.size);
}

// A bitfield lives in the 32-bit storage unit at the native cursor; the unit
// is taken when the last bitfield sharing it is done.  Bits of the encoded
// unit that no bitfield covers keep what the output held.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::bitfield(record_frame &f, walk_result &acc,
                                         const grammar_entry &e, uint32_t index) {
    if (error_code err = check_input(f, bitfield_unit_size, true); err != SUCCESS) return err;
    if (error_code err = check_output(bitfield_unit_size); err != SUCCESS) return err;

    uint8_t *out = out_at(ctx_.output_pos);
    uint8_t scratch[4];
    uint64_t value = 0;
    if constexpr (encoding) {
        const uint32_t unit = bytes::load32(in_at());
        value = extract_bits(unit, e.bit_offset, e.bit_width);
        if (has_output()) {
            const auto stored = static_cast<uint32_t>(Codec::read_u32(ctx_, scratch, out));
            uint8_t native[4];
            bytes::store32(native, replace_bits(stored, e.bit_offset, e.bit_width, value));
            Codec::write_u32(ctx_, out, native);
        }
    } else {
        const auto unit = static_cast<uint32_t>(Codec::read_u32(ctx_, scratch, in_at()));
        value = extract_bits(unit, e.bit_offset, e.bit_width);
        if (has_output()) {
            uint8_t native[4] = {};
            Codec::copy_scalar(ctx_, native, out, 4);
            bytes::store32(native,
                           replace_bits(bytes::load32(native), e.bit_offset, e.bit_width, value));
            Codec::copy_scalar(ctx_, out, native, 4);
        }
    }
    if (announces(e)) {
        if (error_code err = announce(f, e, index, value); err != SUCCESS) return err;
    }

    if (!closes_unit(ctx_.grammar, ctx_.grammar_count, e, index)) return SUCCESS;
    if (error_code err = take_input(f, acc, bitfield_unit_size, true); err != SUCCESS) return err;
    return take_output(f, acc, bitfield_unit_size);
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::announce(record_frame &f, const grammar_entry &e, uint32_t index,
                                         uint64_t value) {
    walk_state &st = f.st;
    // A length field alone skips the call: the sizes and the selector are
    // left as they are when none of their flags is set.
    if ((e.flags & (ELEMENT_SIZE | ELEMENT_COUNT | SELECTOR)) != 0) {
        if (error_code err = announce_sizes_and_selector(ctx_, st, e, value, version_);
            err != SUCCESS)
            return err;
    }
    if (has(e, SUB_LENGTH)) {
        if (error_code err = announce_sub_length(st, e, value); err != SUCCESS) return err;
        f.sub_length_pos = ctx_.output_pos;
        f.sub_length_index = index;
        f.sub_length_produced = 0;
    }
    if (has(e, TOTAL_LENGTH)) {
        // The value covers the record from its first byte: charge what the
        // record took before this field.
        if (error_code err = announce_total_length(st, e, value - f.res.consumed); err != SUCCESS)
            return err;
        f.total_length_pos = ctx_.output_pos;
        f.total_length_index = index;
        f.total_length_produced = f.res.produced;
    }
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::nested(record_frame &f, walk_result &acc, const grammar_entry &e,
                                       uint32_t depth, bool in_run) {
    walk_state &st = f.st;
    // A sub-length of 0 announces an absent record.
    if (st.sub_length_state == state_announced && st.sub_length == 0) {
        st.sub_length_state = state_none;
        side::nested_silent(f, true);
        return SUCCESS;
    }

    uint32_t target = e.sub_index;
    const bool is_union = has(e, UNION);
    if (is_union) {
        if (error_code err = choose_variant(ctx_, st, e, version_, in_run, target); err != SUCCESS)
            return err;
    }

    const bool transient = has(e, TRANSIENT);
    side::nested_silent(f, transient);
    walk_result child{};
    if (transient) {
        if constexpr (encoding) {
            if (error_code err = take_input(f, child, e.size, false); err != SUCCESS) return err;
        } else {
            if (error_code err = check_output(e.size); err != SUCCESS) return err;
            Codec::zero_fill(ctx_, out_at(ctx_.output_pos), e.size);
            if (error_code err = take_output(f, child, e.size); err != SUCCESS) return err;
        }
    } else {
        uint32_t child_depth = depth + 1;
        if (error_code err = side::before_object(*this, f, e, depth, child_depth); err != SUCCESS)
            return err;
        child = record(target, st, child_depth);
        if (child.error != SUCCESS) {
            detail::add(acc, child);
            return child.error;
        }
        // Elements of a native array lie `size` apart: after a record element
        // whose fields end early, skip the native rest of its stride.  The
        // skipped bytes count as the element's native bytes, so the lengths
        // that cover the run see the whole stride.
        const uint32_t native = encoding ? child.consumed : child.produced;
        if (in_run && !is_union && e.size > native) {
            const uint32_t rest = e.size - native;
            if constexpr (encoding) {
                if (ctx_.input_size < rest || ctx_.input_pos > ctx_.input_size - rest)
                    return INPUT_BUFFER_OVERFLOW;
                ctx_.input_pos += rest;
                child.consumed += rest;
            } else {
                if (error_code err = check_output(rest); err != SUCCESS) return err;
                ctx_.output_pos += rest;
                child.produced += rest;
            }
        }
    }

    if (error_code err = length_accounting(f, transient, child.consumed, child.produced);
        err != SUCCESS) {
        detail::add(acc, child);
        return err;
    }
    detail::add(acc, child);

    // The encoded side holds only the variant; skip the native rest of the union.
    if (is_union) {
        const uint32_t native = encoding ? child.consumed : child.produced;
        if (native < e.size) return skip_native(f, acc, e.size - native);
    }
    return SUCCESS;
}

}  // namespace brstk
