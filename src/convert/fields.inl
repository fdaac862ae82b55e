// SPDX-License-Identifier: MIT
// POINTER and STRING fields in the walk.  Both are a native pointer of the
// host's width on the native side and a 4-byte stream reference on the
// encoded side; the walk only reads and checks the slot and leaves a pending
// record behind, and the target is converted after the root (resolve.inl).
//
// A present POINTER or STRING whose `size` is not the host's pointer width
// fails with UNSUPPORTED: reading such a slot would cut the address.
//
// A fragment of the walker, not a header of its own: convert/walker.hpp
// includes it at its end, after the class, so that these member templates
// are seen wherever the walk is instantiated (the library's sides and the
// tests' reference lists and sides) and the small steps inline into the
// steps that call them.

#include <cstring>

namespace brstk {

// A slot absent at the data version: skipped when encoding, a null pointer
// when decoding.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::absent_slot(record_frame &f, walk_result &acc,
                                            const grammar_entry &e) {
    if constexpr (encoding) {
        return take_input(f, acc, e.size, false);
    } else {
        static constexpr uint8_t null_address[8] = {};
        if (error_code err = check_output(e.size); err != SUCCESS) return err;
        if (Codec::copy_scalar(ctx_, out_at(ctx_.output_pos), null_address, e.size) != 0)
            return UNKNOWN_ERROR;
        return take_output(f, acc, e.size);
    }
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::pointer_field(record_frame &f, walk_result &acc,
                                              const grammar_entry &e, uint32_t index) {
    const grammar_entry *target = entry_at(ctx_.grammar, ctx_.grammar_count, e.sub_index);
    if (target == nullptr) return UNKNOWN_ERROR;
    if (absent_at(e, version_)) return absent_slot(f, acc, e);
    if (e.size != sizeof(void *)) return UNSUPPORTED;

    const uint32_t native_size = e.size;
    const uint32_t in_size = encoding ? native_size : reference_size;
    const uint32_t out_size = encoding ? reference_size : native_size;
    if (error_code err = check_input(f, in_size, false); err != SUCCESS) return err;
    if (error_code err = check_output(out_size); err != SUCCESS) return err;

    const uint32_t slot = ctx_.output_pos;
    const uint64_t v = read_reference(out_at(slot), out_size, in_at(), in_size);
    // The element count announced in this record, if any, sizes an array target.
    const uint64_t n = f.st.count_state == state_announced
                           ? static_cast<uint32_t>(f.st.element_count)
                           : 0;
    if (v == 0) {
        if (!has(e, NULLABLE)) return NULL_POINTER;
        if (n != 0 && has(*target, ARRAY)) return NULL_POINTER;
    } else {
        if (n == 0 && has(*target, ARRAY)) return NULL_SIZE;
        if (error_code err = pend(f.st, static_cast<uintptr_t>(v), e.target_offset,
                                  e.encoded_target_offset, slot, index, e.sub_index);
            err != SUCCESS)
            return err;
    }
    if (error_code err = take_input(f, acc, in_size, false); err != SUCCESS) return err;
    return take_output(f, acc, out_size);
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::string_field(record_frame &f, walk_result &acc,
                                             const grammar_entry &e, uint32_t index) {
    if (absent_at(e, version_)) return absent_slot(f, acc, e);
    if (e.size != sizeof(void *)) return UNSUPPORTED;

    const uint32_t native_size = e.size;
    const uint32_t in_size = encoding ? native_size : reference_size;
    const uint32_t out_size = encoding ? reference_size : native_size;
    if (error_code err = check_input(f, in_size, false); err != SUCCESS) return err;
    if (error_code err = check_output(out_size); err != SUCCESS) return err;

    const uint32_t slot = ctx_.output_pos;
    const uint64_t v = read_reference(out_at(slot), out_size, in_at(), in_size);
    if (v == 0) {
        if (!has(e, NULLABLE)) return NULL_POINTER;
    } else {
        uint64_t length = 0;
        if constexpr (encoding) {
            const auto *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(v));
            if (bound_base_ != nullptr) {
                uint32_t at = 0;
                if (!in_bound(static_cast<uintptr_t>(v), at)) return INVALID_POINTER;
                const void *zero = std::memchr(text, 0, bound_size_ - at);
                if (zero == nullptr) return NO_ZERO_TERMINATOR;
                length = static_cast<const char *>(zero) - text + 1;
            } else {
                length = std::strlen(text) + 1;
                if (length > BRSTK_UNBOUNDED) return INPUT_BUFFER_OVERFLOW;
            }
        } else {
            // The string starts at stream position v - 1 and must end, with
            // its zero byte, before the end of the input.
            const uint64_t start = v - 1;
            if (start >= ctx_.input_size) return INVALID_POINTER;
            const auto *p = ctx_.input + start;
            const void *zero = std::memchr(p, 0, ctx_.input_size - start);
            if (zero == nullptr) return NO_ZERO_TERMINATOR;
            length = static_cast<const uint8_t *>(zero) - p + 1;
        }
        if (error_code err = pend_string(static_cast<uintptr_t>(v), static_cast<uint32_t>(length),
                                         slot, index);
            err != SUCCESS)
            return err;
    }
    if (error_code err = take_input(f, acc, in_size, false); err != SUCCESS) return err;
    return take_output(f, acc, out_size);
}

}  // namespace brstk
