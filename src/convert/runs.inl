// SPDX-License-Identifier: MIT
// ARRAY and REPEATED runs, the two kinds of length field, and the rewriting
// of a length field when a covered part takes a different number of bytes
// on the two sides (native gaps, unions and native pointers make the native
// form longer).  A length field always describes the input side of the
// conversion at hand; after the covered data it is rewritten on the output
// side with the bytes the same data took there.
//
// Choices made here beyond the plain rules:
//  - REPEATED runs of pointers, strings or raw blocks, and ARRAY together
//    with REPEATED on scalar elements, are refused with UNSUPPORTED: their
//    elements are not charged to the length in use, so they cannot end well.
//  - An entry with a non-zero `count` holds at most that many elements; a
//    run that would convert more fails before converting the first one too
//    many (INPUT_BUFFER_OVERFLOW when encoding, since it would read past the
//    native array; OUTPUT_BUFFER_OVERFLOW when decoding).  A `count` of 0
//    sets no bound (arrays reached through pointers).
//  - A run element that takes no byte on either side, or an element of a
//    run on a length that takes no input byte, fails with UNSUPPORTED: the
//    run could never end.
//
// A fragment of the walker, not a header of its own: convert/walker.hpp
// includes it at its end, after the class, so that these member templates
// are seen wherever the walk is instantiated (the library's sides and the
// tests' reference lists and sides) and the small steps inline into the
// steps that call them.

#include <cstring>
#include <initializer_list>

#include "convert/byte_swap.hpp"
#include "grammar/bitfields.hpp"

namespace brstk {

template <class Codec, uint32_t Mode, class Lists>
run_step walker<Codec, Mode, Lists>::run_control(record_frame &f, walk_result &acc,
                                                 const grammar_entry &e, uint32_t depth,
                                                 error_code &err) {
    walk_state &st = f.st;
    const error_code too_many = encoding ? INPUT_BUFFER_OVERFLOW : OUTPUT_BUFFER_OVERFLOW;
    auto failed = [&err](error_code code) {
        err = code;
        return run_step::fail;
    };
    // Wherever a run ends, the side closes it (the JSON writer its array).
    auto run_over = [&](run_step step) -> run_step {
        if (error_code code = side::close_array(*this, f, e, depth); code != SUCCESS)
            return failed(code);
        return step;
    };
    const bool starting = !run_in_progress(st);
    if (starting) f.run_elements = 0;
    const bool no_element = e.size == 0 && e.sub_index == 0;

    if (has(e, ARRAY)) {
        if (st.count_state == state_none) return failed(UNKNOWN_ERROR);
        if (st.count_state != state_in_use && e.count != 0 && st.element_count > e.count)
            return failed(too_many);
        st.count_state = state_in_use;
        if (st.element_size_state == state_announced || st.element_size_state == state_inherited)
            st.element_size_state = state_in_use;
    }

    if (has(e, REPEATED)) {
        if (has(e, POINTER) || has(e, STRING)) return failed(UNSUPPORTED);
        if (has(e, ARRAY) && st.element_size_state == state_in_use) return failed(UNSUPPORTED);
        if (has(e, ARRAY) && e.sub_index == 0 && e.size != 0) return failed(UNSUPPORTED);
        if (st.sub_length_state == state_announced || st.sub_length_state == state_inherited)
            st.sub_length_state = state_in_use;
        if (st.total_length_state == state_announced || st.total_length_state == state_inherited)
            st.total_length_state = state_in_use;

        if (st.count_state == state_in_use) {
            // An ARRAY on a length: for elements of no native size, the
            // length rather than the count ends the run.
            auto total_check = [&]() -> run_step {
                if (e.size == 0) {
                    if (e.sub_index == 0) return failed(UNKNOWN_ERROR);
                    if (st.total_length == 0)
                        return has(e, LAST) ? run_over(run_step::end_record)
                                            : failed(UNKNOWN_ERROR);
                }
                return run_step::element;
            };
            if (st.element_size_state == state_in_use) {
                // raw blocks: refused above
            } else if (st.sub_length_state == state_in_use) {
                if (no_element) return failed(UNKNOWN_ERROR);
                if (e.size == 0 && st.sub_length == 0) {
                    st.sub_length_state = state_none;
                    st.count_state = state_none;
                    return run_over(run_step::next_entry);
                }
                if (st.total_length_state == state_in_use) {
                    if (run_step s = total_check(); s != run_step::element) return s;
                }
            } else if (st.total_length_state == state_in_use) {
                if (run_step s = total_check(); s != run_step::element) return s;
            } else {
                return failed(UNKNOWN_ERROR);
            }
        } else {
            auto total_check = [&]() -> run_step {
                if (st.total_length == 0)
                    return has(e, LAST) ? run_over(run_step::end_record)
                                        : failed(TOTAL_LENGTH_OVERFLOW);
                return run_step::element;
            };
            if (st.sub_length_state == state_in_use) {
                if (no_element) return failed(UNKNOWN_ERROR);
                if (st.sub_length == 0) {
                    st.sub_length_state = state_none;
                    return run_over(run_step::next_entry);
                }
                if (st.total_length_state == state_in_use) {
                    if (run_step s = total_check(); s != run_step::element) return s;
                }
            } else if (st.total_length_state == state_in_use) {
                if (no_element) return failed(UNKNOWN_ERROR);
                if (run_step s = total_check(); s != run_step::element) return s;
            } else {
                return failed(UNKNOWN_ERROR);
            }
        }
    }

    if (st.element_size_state == state_in_use && st.element_size == 0) st.element_count = 0;

    if (st.count_state == state_in_use) {
        auto end_array = [&]() -> run_step {
            st.count_state = state_none;
            st.element_size_state = state_none;
            if (st.sub_length_state == state_in_use) {
                // The SUB_LENGTH field is not rewritten after an ARRAY run.
                st.sub_length_state = state_none;
                if (st.sub_length != 0) return failed(SUB_LENGTH_OVERFLOW);
            }
            return run_over(run_step::next_entry);
        };
        if (st.element_count == 0) return end_array();

        if (st.element_size_state != state_in_use) {
            error_code code = SUCCESS;
            if (side::whole_run(*this, f, acc, e, depth, starting, code)) {
                if (code != SUCCESS) return failed(code);
                return end_array();
            }
        }

        st.element_count -= 1;
        if (st.element_size_state == state_in_use) {
            // A raw block: copied unchanged in either byte order.
            const uint64_t n = st.element_size;
            if (error_code code = check_input(f, n, false); code != SUCCESS) return failed(code);
            if (error_code code = check_output(n); code != SUCCESS) return failed(code);
            Codec::copy_bytes(ctx_, out_at(ctx_.output_pos), in_at(), n);
            if (error_code code = side::block_element(*this, f, e, depth, n); code != SUCCESS)
                return failed(code);
            if (error_code code = take_input(f, acc, n, false); code != SUCCESS) return failed(code);
            if (error_code code = take_output(f, acc, n); code != SUCCESS) return failed(code);
            if (st.element_count != 0) return run_step::again;
            st.count_state = state_none;
            st.element_size_state = state_none;
            st.element_size = 0;
            return run_over(run_step::next_entry);
        }
    } else if (e.count != 0 && f.run_elements >= e.count) {
        return failed(too_many);
    }
    f.run_elements += 1;
    side::run_element(f);
    return run_step::element;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::after_run_element(record_frame &f,
                                                        const grammar_entry &e, uint32_t depth,
                                                        const walk_result &element) {
    walk_state &st = f.st;
    if (element.consumed == 0 && element.produced == 0) return UNSUPPORTED;
    if (st.count_state != state_in_use && element.consumed == 0) return UNSUPPORTED;
    if (element.consumed == 0 && !idle_step()) return UNSUPPORTED;
    const bool scalar_element = e.sub_index == 0 && !has(e, POINTER) && !has(e, STRING);
    // A scalar has the same size on both sides: its run needs no rewriting.
    if (scalar_element && st.sub_length_state == state_in_use && st.sub_length == 0)
        st.sub_length_state = state_none;
    // A run can end with its element (a scalar or record run on a
    // sub-length used up exactly): the side then closes it.
    return side::after_element(*this, f, e, depth);
}

// Arrays of plain scalars move in one copy or one byte-swapping loop per
// run, with the checks made once for the run.  The result is the one the
// element-by-element walk gives, down to the element at which a check fails
// and the bytes written before it.
template <class Codec, uint32_t Mode, class Lists>
bool walker<Codec, Mode, Lists>::bulk_eligible(const record_frame &, const grammar_entry &e) const noexcept {
    if constexpr (Codec::dynamic) {
        return false;  // a caller's table sees every scalar
    } else {
        constexpr uint32_t special = NO_GAP | TRANSIENT | SUB_LENGTH | TOTAL_LENGTH | REPEATED |
                                     SELECTOR | UNION | ELEMENT_SIZE | ELEMENT_COUNT | POINTER |
                                     STRING | ZERO_TERMINATED;
        return (e.flags & special) == 0 && e.sub_index == 0 && e.bit_width == 0 && e.size != 0 &&
               !absent_at(e, version_);
    }
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::bulk_scalars(record_frame &f, walk_result &acc,
                                             const grammar_entry &e) {
    walk_state &st = f.st;
    const uint64_t size = e.size;
    const uint64_t wanted = st.element_count;
    constexpr uint64_t unlimited = ~uint64_t{0};

    // How many elements each check lets through, in the order the checks are made.
    const uint64_t by_input = (ctx_.input_size - ctx_.input_pos) / size;
    const bool sub = st.sub_length_state == state_inherited || st.sub_length_state == state_in_use;
    const uint64_t by_sub = sub ? st.sub_length / size : unlimited;
    const bool total = st.total_length_state != state_none;
    const uint64_t by_total = total ? st.total_length / size : unlimited;
    const uint64_t by_output = (ctx_.output_capacity - ctx_.output_pos) / size;
    uint64_t k = wanted;
    for (uint64_t limit : {by_input, by_sub, by_total, by_output}) k = limit < k ? limit : k;

    const auto bytes_moved = static_cast<uint32_t>(k * size);
    if constexpr (!Codec::dry) {
        uint8_t *out = ctx_.output + ctx_.output_pos;
        const uint8_t *in = in_at();
        if (!Codec::reverse || !is_codec_size(size) || size == 1) {
            std::memmove(out, in, bytes_moved);
        } else {
            swap_elements(out, in, static_cast<size_t>(k), static_cast<uint32_t>(size));
        }
    }
    ctx_.input_pos += bytes_moved;
    acc.consumed += bytes_moved;
    if (sub) st.sub_length -= bytes_moved;
    if (total) st.total_length -= bytes_moved;
    ctx_.output_pos += bytes_moved;
    acc.produced += bytes_moved;
    if (st.total_length_state == state_announced) f.total_length_produced += bytes_moved;
    st.element_count -= k;

    if (k == wanted) return SUCCESS;
    if (k == by_input) return INPUT_BUFFER_OVERFLOW;
    if (k == by_sub) return SUB_LENGTH_OVERFLOW;
    if (k == by_total) return TOTAL_LENGTH_OVERFLOW;
    return OUTPUT_BUFFER_OVERFLOW;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::length_accounting(record_frame &f, bool transient,
                                                  uint64_t consumed, uint64_t produced) {
    walk_state &st = f.st;
    if ((st.count_state | st.sub_length_state | st.total_length_state) == 0) return SUCCESS;
    if (st.count_state == state_in_use) {
        // Inside an ARRAY run the end of the run checks what is left.
        st.sub_length -= consumed;
        st.total_length -= consumed;
        f.total_length_produced += produced;
        return SUCCESS;
    }
    if (st.sub_length_state == state_announced) {
        if (st.sub_length != consumed) return SUB_LENGTH_OVERFLOW;
        if (consumed != produced) rewrite_length(f.sub_length_index, f.sub_length_pos, produced);
        st.sub_length = 0;
        st.sub_length_state = state_none;
    } else if (st.sub_length_state == state_in_use) {
        if (consumed > st.sub_length) return SUB_LENGTH_OVERFLOW;
        st.sub_length -= consumed;
        f.sub_length_produced += produced;
        if (st.sub_length == 0) {
            rewrite_length(f.sub_length_index, f.sub_length_pos, f.sub_length_produced);
            st.sub_length_state = state_none;
        }
    }
    // A transient record's skip already charged a total announced here or
    // inherited.
    const bool charged = transient && (st.total_length_state == state_announced ||
                                       st.total_length_state == state_inherited);
    if (st.total_length_state != state_none && !charged) {
        if (consumed > st.total_length) return TOTAL_LENGTH_OVERFLOW;
        st.total_length -= consumed;
        f.total_length_produced += produced;
    }
    return SUCCESS;
}

// End of a record: a total length announced here must be used up exactly,
// and is rewritten with the bytes the record produced.  A total that a
// REPEATED run used up is rewritten the same way, so that a record whose two
// forms differ in length reads back.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::end_total_length(record_frame &f) {
    const walk_state &st = f.st;
    if (entry_at(ctx_.grammar, ctx_.grammar_count, f.total_length_index) == nullptr)
        return SUCCESS;
    if (st.total_length_state == state_announced) {
        if (st.total_length != 0) return TOTAL_LENGTH_OVERFLOW;
        rewrite_length(f.total_length_index, f.total_length_pos, f.total_length_produced);
    } else if (st.total_length_state == state_in_use) {
        rewrite_length(f.total_length_index, f.total_length_pos, f.res.produced);
    }
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
void walker<Codec, Mode, Lists>::rewrite_length(uint32_t index, uint32_t pos, uint64_t value) {
    const grammar_entry *l = entry_at(ctx_.grammar, ctx_.grammar_count, index);
    if (l == nullptr || !has_output()) return;
    uint8_t *t = ctx_.output + pos;
    if (is_bitfield(*l)) {
        uint8_t unit[4] = {};
        uint32_t stored = 0;
        if constexpr (encoding) {
            stored = static_cast<uint32_t>(Codec::read_u32(ctx_, unit, t));
        } else {
            Codec::copy_scalar(ctx_, unit, t, 4);
            stored = bytes::load32(unit);
        }
        bytes::store32(unit, replace_bits(stored, l->bit_offset, l->bit_width, value));
        if constexpr (encoding) {
            Codec::write_u32(ctx_, t, unit);
        } else {
            Codec::copy_scalar(ctx_, t, unit, 4);
        }
        return;
    }
    uint8_t held[8];
    bytes::store64(held, value);
    if constexpr (encoding) {
        convert_scalar(t, held, l->size, mode_encode);  // at most 8 bytes wide
    } else {
        Codec::copy_scalar(ctx_, t, held, l->size);
    }
}

}  // namespace brstk
