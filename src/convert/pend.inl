// SPDX-License-Identifier: MIT
// Walker fragment, not a header of its own: included at the end of
// walker.hpp, after the class.  The steps that leave a pending record
// behind for a pointer or string met in the walk (fields.inl calls them for
// every one), kept inline in every walk; the root joins the list as a
// known target just before the first of them.  Also inline: the root's
// registration and the test for an empty list after it, which every
// conversion makes, pointers or not.  What happens to a list that is there
// after the root record is resolve.inl's.
#pragma once

namespace brstk {

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::register_root(uint32_t root_index) {
    if (ctx_.pending_head != nullptr || ctx_.pending_cursor != nullptr) return UNKNOWN_ERROR;
    root_.registered = true;
    root_.index = root_index;
    root_.slot_position = ctx_.output_pos;
    if constexpr (encoding) {
        root_.pointer_value = reinterpret_cast<uintptr_t>(in_at());
        root_.resolved_value = uintptr_t{ctx_.output_pos} + 1;
    } else {
        root_.pointer_value = uintptr_t{ctx_.input_pos} + 1;
        root_.resolved_value = output_address() + ctx_.output_pos;
    }
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::resolve_pending() {
    root_.registered = false;
    if (ctx_.pending_head == nullptr) return SUCCESS;
    return resolve_list();
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::materialize_root() {
    if (!root_.registered) return SUCCESS;
    root_.registered = false;
    const walk_state none{};
    if (error_code e = pend_pointer(ctx_, none, root_.pointer_value, 0, 0, root_.slot_position,
                                    0, root_.index);
        e != SUCCESS)
        return e;
    ctx_.pending_head->resolved_value = root_.resolved_value;
    // The root is never resolved again; it only serves as a known target.
    ctx_.pending_cursor = nullptr;
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::pend(const walk_state &st, uintptr_t pointer_value,
                                     uint32_t target_offset, uint32_t encoded_target_offset,
                                     uint32_t slot, uint32_t field_index, uint32_t target_index) {
    if (error_code e = materialize_root(); e != SUCCESS) return e;
    if constexpr (requires(const typename Lists::duplicates &d) { d.prefetch(pointer_value); }) {
        if (duplicates_ != nullptr) duplicates_->prefetch(pointer_value);
    }
    return pend_pointer(ctx_, st, pointer_value, target_offset, encoded_target_offset, slot,
                        field_index, target_index);
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::pend_string(uintptr_t pointer_value, uint32_t extent,
                                            uint32_t slot, uint32_t field_index) {
    if (error_code e = materialize_root(); e != SUCCESS) return e;
    pending_pointer *r = add_pending(ctx_);
    if (r == nullptr) return MEMORY_ERROR;
    r->slot_position = slot;
    r->pointer_value = pointer_value;
    r->extent = extent;
    r->field_index = field_index;
    return SUCCESS;
}

}  // namespace brstk
