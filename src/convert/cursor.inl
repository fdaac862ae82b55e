// SPDX-License-Identifier: MIT
// Cursor accounting of the record walk.  Every byte the walk takes from the
// input or gives to the output passes these checks first, so no read or
// write leaves the caller's buffers, and the sub-length and total-length
// budgets in force are charged as bytes are taken.  All budgets compare and
// shrink as unsigned 64-bit values; a failed check moves nothing.
//
// A fragment of the walker, not a header of its own: convert/walker.hpp
// includes it at its end, after the class, so that these member templates
// are seen wherever the walk is instantiated (the library's sides and the
// tests' reference lists and sides) and the small steps inline into the
// steps that call them.

namespace brstk {

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::check_input(const record_frame &f, uint64_t n,
                                            bool scalar) const noexcept {
    if (ctx_.input_size < n || ctx_.input_pos > ctx_.input_size - n) return INPUT_BUFFER_OVERFLOW;
    const walk_state &st = f.st;
    if ((st.sub_length_state | st.total_length_state) == 0) return SUCCESS;
    const bool sub = st.sub_length_state == state_inherited ||
                     (scalar && st.sub_length_state == state_in_use);
    if (sub && st.sub_length < n) return SUB_LENGTH_OVERFLOW;
    const bool total = st.total_length_state == state_announced ||
                       st.total_length_state == state_inherited ||
                       (scalar && st.total_length_state == state_in_use);
    if (total && st.total_length < n) return TOTAL_LENGTH_OVERFLOW;
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::take_input(record_frame &f, walk_result &acc, uint64_t n,
                                                  bool scalar) noexcept {
    if (error_code e = check_input(f, n, scalar); e != SUCCESS) return e;
    advance_input(f, acc, n, scalar);
    return SUCCESS;
}

// Moves the input cursor by n bytes that check_input accepted, charging the
// budgets in force.
template <class Codec, uint32_t Mode, class Lists>
void walker<Codec, Mode, Lists>::advance_input(record_frame &f, walk_result &acc, uint64_t n,
                                               bool scalar) noexcept {
    walk_state &st = f.st;
    if ((st.sub_length_state | st.total_length_state) != 0) {
        if (st.sub_length_state == state_inherited ||
            (scalar && st.sub_length_state == state_in_use))
            st.sub_length -= n;
        if (st.total_length_state == state_announced || st.total_length_state == state_inherited ||
            (scalar && st.total_length_state == state_in_use))
            st.total_length -= n;
    }
    // n fits: it is no larger than input_size.
    ctx_.input_pos += static_cast<uint32_t>(n);
    acc.consumed += static_cast<uint32_t>(n);
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::check_output(uint64_t n) const noexcept {
    if constexpr (!side::writes_binary) {
        return SUCCESS;  // a text side's output has checks of its own
    } else {
        if (ctx_.output_capacity < n || ctx_.output_pos > ctx_.output_capacity - n)
            return OUTPUT_BUFFER_OVERFLOW;
        return SUCCESS;
    }
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::take_output(record_frame &f, walk_result &acc,
                                            uint64_t n) noexcept {
    if constexpr (!side::writes_binary) return SUCCESS;
    if (error_code e = check_output(n); e != SUCCESS) return e;
    advance_output(f, acc, n);
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
void walker<Codec, Mode, Lists>::advance_output(record_frame &f, walk_result &acc,
                                                uint64_t n) noexcept {
    if constexpr (side::writes_binary) {
        ctx_.output_pos += static_cast<uint32_t>(n);
        acc.produced += static_cast<uint32_t>(n);
        if (f.st.total_length_state == state_announced) f.total_length_produced += n;
    }
}

// The native side is the input when encoding and the output when decoding.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::check_native(const record_frame &f, uint64_t n) const noexcept {
    if constexpr (encoding) {
        return check_input(f, n, false);
    } else {
        return check_output(n);
    }
}

// Skips native bytes: nothing is read, written or encoded.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::skip_native(record_frame &f, walk_result &acc,
                                            uint64_t n) noexcept {
    if constexpr (encoding) {
        return take_input(f, acc, n, false);
    } else {
        return take_output(f, acc, n);
    }
}

template <class Codec, uint32_t Mode, class Lists>
bool walker<Codec, Mode, Lists>::has_output() const noexcept {
    if constexpr (Codec::dry || !side::writes_binary) {
        return false;
    } else {
        return ctx_.output != nullptr;
    }
}

// The output address at a position; null in a dry run, where nothing is
// stored and no address may be formed from the null buffer.
template <class Codec, uint32_t Mode, class Lists>
uint8_t *walker<Codec, Mode, Lists>::out_at(uint32_t pos) const noexcept {
    if (!has_output()) return nullptr;
    return ctx_.output + pos;
}

// The address of the output buffer; 0 in a dry run, which places targets as
// if the output started at address 0.
template <class Codec, uint32_t Mode, class Lists>
uintptr_t walker<Codec, Mode, Lists>::output_address() const noexcept {
    return has_output() ? reinterpret_cast<uintptr_t>(ctx_.output) : 0;
}

// One scalar through the codec its size selects: 1 byte is copied, 2, 4 and
// 8 are byte-order converted in the direction of the mode, any other size
// crosses unchanged.
template <class Codec, uint32_t Mode, class Lists>
uint64_t walker<Codec, Mode, Lists>::convert_scalar(uint8_t *dst, const uint8_t *src, uint32_t size,
                                             uint32_t mode) {
    switch (size) {
        case 1:
            return Codec::convert_u8(ctx_, dst, src);
        case 2:
            return mode == mode_encode   ? Codec::write_u16(ctx_, dst, src)
                   : mode == mode_decode ? Codec::read_u16(ctx_, dst, src)
                                         : 0;
        case 4:
            return mode == mode_encode   ? Codec::write_u32(ctx_, dst, src)
                   : mode == mode_decode ? Codec::read_u32(ctx_, dst, src)
                                         : 0;
        case 8:
            return mode == mode_encode   ? Codec::write_u64(ctx_, dst, src)
                   : mode == mode_decode ? Codec::read_u64(ctx_, dst, src)
                                         : 0;
        default:
            Codec::copy_bytes(ctx_, dst, src, size);
            return 0;
    }
}

// Reads a pointer or string slot on the input side and clears the slot on
// the output side.
template <class Codec, uint32_t Mode, class Lists>
uint64_t walker<Codec, Mode, Lists>::read_reference(uint8_t *dst, uint32_t dst_size, const uint8_t *src,
                                             uint32_t src_size) {
    static constexpr uint8_t zeros[8] = {};
    if (is_codec_size(dst_size)) Codec::copy_bytes(ctx_, dst, zeros, dst_size);
    if (!is_codec_size(src_size)) return 0;
    uint8_t scratch[8];
    return convert_scalar(scratch, src, src_size, Mode);
}

}  // namespace brstk
