// SPDX-License-Identifier: MIT
// Runs of plain scalars (no flags but LAST, present in every version, no
// bitfield, no nested record).  The record loop converts such a run in one
// pass that checks each field against the room the buffers have from the
// run's start.  An array whose elements are records made only of plain
// scalars is read from the grammar once per run, as a plan of the offsets
// and sizes of the record's fields on both sides, and every element that
// the buffers hold is converted from the plan without a check per field.
//
// Neither changes what the checks decide, only how often they are made:
// wherever a field or an element does not fit, the field-by-field walk
// takes over at it, so every result, a failure and the position it leaves
// included, is the one the field-by-field walk gives.  A plan lives on the
// stack of one call and is never kept.
//
// A fragment of the walker, not a header of its own: convert/walker.hpp
// includes it at its end, after the class, so that these member templates
// are seen wherever the walk is instantiated (the library's sides and the
// tests' reference lists and sides) and the small steps inline into the
// steps that call them.

#include <cstdint>
#include <type_traits>

namespace brstk {

struct plain_plan {
    // Fields one plan holds: a record with more fields is walked element by
    // element.
    static constexpr uint32_t capacity = 32;
    uint32_t fields = 0;
    // Native bytes from the run's start through its last field (gaps
    // included) and encoded bytes of the run.
    uint64_t native_size = 0;
    uint64_t encoded_size = 0;
    uint32_t native_at[capacity];
    uint32_t encoded_at[capacity];
    uint32_t size[capacity];
};

// Plans the plain scalars from entry `index` on, the native cursor standing
// `pos` bytes into the record.  Stops before the first entry that is not a
// plain scalar, after LAST, when the plan is full, before a field that
// overlaps the one before it, or after a plain entry that is the grammar's
// last without LAST.  `index` is left at the entry the walk goes on with.
template <class Codec, uint32_t Mode, class Lists>
typename walker<Codec, Mode, Lists>::plan_end walker<Codec, Mode, Lists>::plan_plain(
    uint32_t &index, uint32_t pos, plain_plan &p) const noexcept {
    const grammar_entry *const grammar = ctx_.grammar;
    const uint32_t count = ctx_.grammar_count;
    // The fields are read into locals first: the plan's stores could
    // otherwise alias the grammar and make every field be read again.
    uint32_t i = index;
    uint64_t native = pos;
    uint64_t encoded = 0;
    uint32_t k = 0;
    plan_end end = plan_end::full;
    for (;;) {
        const grammar_entry &e = grammar[i - 1];
        const uint32_t flags = e.flags;
        const uint32_t offset = e.offset;
        const uint32_t size = e.size;
        // is_plain_scalar, with one test.
        constexpr uint32_t ignored = uint32_t{LAST} | value_flags;
        if (((flags & ~ignored) | e.version | e.bit_width | e.sub_index) != 0) {
            end = plan_end::non_plain;
            break;
        }
        if (k == plain_plan::capacity) break;
        if (offset < native) {
            end = plan_end::padding;
            break;
        }
        p.native_at[k] = static_cast<uint32_t>(offset - pos);
        p.encoded_at[k] = static_cast<uint32_t>(encoded);
        p.size[k] = size;
        ++k;
        native = uint64_t{offset} + size;
        encoded += size;
        if ((flags & LAST) != 0) {
            end = plan_end::last;
            break;
        }
        if (i >= count) {
            end = plan_end::past_end;
            break;
        }
        ++i;
    }
    index = i;
    p.fields = k;
    p.native_size = native - pos;
    p.encoded_size = encoded;
    return end;
}

// Converts one planned run whose bytes the buffers hold: `in` and `out` at
// the run's start on each side.  A dry run has nothing to store and no field
// of a plan announces anything, so it converts nothing.
template <class Codec, uint32_t Mode, class Lists>
void walker<Codec, Mode, Lists>::replay(const plain_plan &p, const uint8_t *in,
                                        uint8_t *out) {
    if constexpr (Codec::dry) {
        (void)p;
        (void)in;
        (void)out;
    } else {
        for (uint32_t k = 0; k < p.fields; ++k) {
            const uint32_t native = p.native_at[k];
            const uint32_t encoded = p.encoded_at[k];
            if constexpr (encoding) {
                convert_scalar(out != nullptr ? out + encoded : nullptr, in + native, p.size[k],
                               Mode);
            } else {
                convert_scalar(out != nullptr ? out + native : nullptr, in + encoded, p.size[k],
                               Mode);
            }
        }
    }
}

// Converts k elements of one plan, in and out at the first element's
// start, elements in_per and out_per bytes apart: one field down all the
// elements, then the next, so that the field's size is decided once.  For
// library codecs on sides that do not overlap.
template <class Codec, uint32_t Mode, class Lists>
void walker<Codec, Mode, Lists>::replay_columns(const plain_plan &p, const uint8_t *in,
                                                uint8_t *out, uint64_t k, uint64_t in_per,
                                                uint64_t out_per) {
    auto column = [&](uint32_t size, const uint8_t *src, uint8_t *dst, auto fixed) {
        constexpr uint32_t n = decltype(fixed)::value;
        for (uint64_t i = 0; i < k; ++i) {
            convert_scalar(dst, src, n == 0 ? size : n, Mode);
            src += in_per;
            dst += out_per;
        }
    };
    for (uint32_t f = 0; f < p.fields; ++f) {
        const uint32_t size = p.size[f];
        const uint8_t *src = in + (encoding ? p.native_at[f] : p.encoded_at[f]);
        uint8_t *dst = out + (encoding ? p.encoded_at[f] : p.native_at[f]);
        switch (size) {
            case 1: column(size, src, dst, std::integral_constant<uint32_t, 1>{}); break;
            case 2: column(size, src, dst, std::integral_constant<uint32_t, 2>{}); break;
            case 4: column(size, src, dst, std::integral_constant<uint32_t, 4>{}); break;
            case 8: column(size, src, dst, std::integral_constant<uint32_t, 8>{}); break;
            default: column(size, src, dst, std::integral_constant<uint32_t, 0>{}); break;
        }
    }
}

// The plain-scalar lane of the record loop: the run from `index` on, in one
// pass that converts each field once the buffers are known to hold it.  The
// cursors live in locals for the run (the bytes written could alias the
// context); a field that does not fit hands the run to the field-by-field
// walk at that field, which then decides the failure and its position.
template <class Codec, uint32_t Mode, class Lists>
typename walker<Codec, Mode, Lists>::lane_end walker<Codec, Mode, Lists>::plain_scalars(
    record_frame &f, uint32_t &index, error_code &err) {
    // A storing codec always has an output; a caller's table may have none,
    // and is then given no address.
    constexpr bool stores = !Codec::dry && !Codec::dynamic;
    if (stores && ctx_.output == nullptr) return plain_scalars_one_by_one(f, index, err);
    const grammar_entry *const grammar = ctx_.grammar;
    const uint32_t count = ctx_.grammar_count;
    // Where the run starts in the native record, and how far each side's
    // buffer reaches from there.
    const uint32_t start = encoding ? f.res.consumed : f.res.produced;
    const uint32_t in_room = ctx_.input_size - ctx_.input_pos;
    const uint32_t out_room = ctx_.output_capacity - ctx_.output_pos;
    const uint64_t native_limit = uint64_t{encoding ? in_room : out_room} + start;
    const uint64_t encoded_limit = encoding ? out_room : in_room;
    // The addresses of the run's start on each side, as integers: the native
    // record's own start (the native one less `start`) need not lie in the
    // buffer.
    const bool has_out = has_output();
    const uintptr_t in_base = reinterpret_cast<uintptr_t>(ctx_.input) + ctx_.input_pos;
    const uintptr_t out_base =
        has_out ? reinterpret_cast<uintptr_t>(ctx_.output) + ctx_.output_pos : 0;
    const uintptr_t native_base = (encoding ? in_base : out_base) - start;
    const uintptr_t encoded_base = encoding ? out_base : in_base;
    uint64_t native = start;  // native offset reached in the record
    uint64_t encoded = 0;     // encoded bytes of the run so far
    uint32_t i = index;
    lane_end end = lane_end::next;
    bool fits = true;
    for (;;) {
        const grammar_entry &e = grammar[i - 1];
        const uint32_t flags = e.flags;
        const uint32_t offset = e.offset;
        const uint32_t size = e.size;
        // is_plain_scalar, with one test.
        constexpr uint32_t ignored = uint32_t{LAST} | value_flags;
        if (((flags & ~ignored) | e.version | e.bit_width | e.sub_index) != 0) break;
        if (offset < native) {
            err = PADDING_MISMATCH;
            end = lane_end::failed;
            break;
        }
        const uint64_t native_end = uint64_t{offset} + size;
        const uint64_t encoded_end = encoded + size;
        if (native_end > native_limit || encoded_end > encoded_limit) {
            fits = false;
            break;
        }
        const uintptr_t native_at = native_base + offset;
        const uintptr_t encoded_at = encoded_base + static_cast<uintptr_t>(encoded);
        const uintptr_t src = encoding ? native_at : encoded_at;
        const uintptr_t dst = encoding ? encoded_at : native_at;
        convert_scalar(stores || has_out ? reinterpret_cast<uint8_t *>(dst) : nullptr,
                       reinterpret_cast<const uint8_t *>(src), size, Mode);
        native = native_end;
        encoded = encoded_end;
        if ((flags & LAST) != 0) {
            end = lane_end::last;
            break;
        }
        if (i >= count) {
            err = UNKNOWN_ERROR;
            end = lane_end::failed;
            break;
        }
        ++i;
    }
    // Both sides fit the bytes so far, so the counts fit 32 bits.
    const auto native_bytes = static_cast<uint32_t>(native - start);
    const auto encoded_bytes = static_cast<uint32_t>(encoded);
    const uint32_t in_bytes = encoding ? native_bytes : encoded_bytes;
    const uint32_t out_bytes = encoding ? encoded_bytes : native_bytes;
    ctx_.input_pos += in_bytes;
    ctx_.output_pos += out_bytes;
    f.res.consumed += in_bytes;
    f.res.produced += out_bytes;
    index = i;
    if (!fits) return plain_scalars_one_by_one(f, index, err);
    return end;
}

// An ARRAY run of records made only of plain scalars, at its start: the
// record is planned once and every element that the buffers hold converts
// by the plan, as the element-by-element walk would convert it (the record
// walked one level deeper, the rest of its native stride skipped, the run's
// counts and lengths charged).  Returns true when the run is over; false
// when the run does not qualify or stopped at an element that does not fit,
// which the element-by-element walk then takes.
template <class Codec, uint32_t Mode, class Lists>
bool walker<Codec, Mode, Lists>::plain_record_run(record_frame &f, walk_result &acc,
                                                  const grammar_entry &e, uint32_t depth) {
    walk_state &st = f.st;
    constexpr uint32_t unplanned = POINTER | UNION | TRANSIENT | REPEATED;
    if ((e.flags & unplanned) != 0 || e.sub_index == 0 || depth + 1 > depth_limit ||
        (st.sub_length_state | st.total_length_state) != state_none)
        return false;
    const grammar_entry *first = entry_at(ctx_.grammar, ctx_.grammar_count, e.sub_index);
    if (first == nullptr || first->validate != nullptr) return false;
    plain_plan p;
    uint32_t next = e.sub_index;
    if (plan_plain(next, 0, p) != plan_end::last) return false;
    // A record that takes no byte is left to the walk, which bounds
    // such steps.
    if (p.encoded_size == 0) return false;
    const uint64_t stride = p.native_size > e.size ? p.native_size : e.size;
    const uint64_t in_per = encoding ? stride : p.encoded_size;
    const uint64_t out_per = encoding ? p.encoded_size : stride;
    uint64_t k = st.element_count;
    const uint64_t by_input = (ctx_.input_size - ctx_.input_pos) / in_per;
    const uint64_t by_output = (ctx_.output_capacity - ctx_.output_pos) / out_per;
    if (by_input < k) k = by_input;
    if (by_output < k) k = by_output;

    const uint8_t *in = in_at();
    uint8_t *out = has_output() ? ctx_.output + ctx_.output_pos : nullptr;
    if constexpr (!Codec::dry) {
        // A library codec converts field by field down the elements
        // when the two sides do not overlap, with the same bytes as a
        // conversion element by element; a caller's table sees its
        // calls in the walk's order.
        const auto in_lo = reinterpret_cast<uintptr_t>(in);
        const auto out_lo = reinterpret_cast<uintptr_t>(out);
        const bool apart = out == nullptr || in_lo + k * in_per <= out_lo ||
                           out_lo + k * out_per <= in_lo;
        if (!Codec::dynamic && apart) {
            replay_columns(p, in, out, k, in_per, out_per);
        } else {
            for (uint64_t i = 0; i < k; ++i) {
                replay(p, in, out);
                in += in_per;
                if (out != nullptr) out += out_per;
            }
        }
    }
    // k elements fit in the buffers, which are at most 4 GiB each.
    const auto consumed = static_cast<uint32_t>(k * in_per);
    const auto produced = static_cast<uint32_t>(k * out_per);
    ctx_.input_pos += consumed;
    ctx_.output_pos += produced;
    acc.consumed += consumed;
    acc.produced += produced;
    st.element_count -= k;
    f.run_elements += k;
    // What charging each element to the run's lengths adds up to.
    st.sub_length -= k * in_per;
    st.total_length -= k * in_per;
    f.total_length_produced += k * out_per;
    return st.element_count == 0;
}

}  // namespace brstk
