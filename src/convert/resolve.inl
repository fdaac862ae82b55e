// SPDX-License-Identifier: MIT
// Walker fragment, not a header of its own: the member definitions of
// walker.hpp's resolve section.  resolve.cpp compiles them once for every
// walk the library and its model tests run; a test that brings its own
// pending-list searches includes this file after walker.hpp to compile
// them for those.
//
// Pointer targets after the root record.  Every target is converted once,
// at the end of the output, in the order its first pointer was met; later
// pointers to the same place share it; a pointer into the inside of another
// target's record is redirected into that record's copy.  Decoding places
// every target in the same output block, record targets aligned so that the
// address their pointer holds is a multiple of 8.
//
// Interior pointers: the offset of the inner place is measured from the
// start of the containing target record, and the redirected reference or
// address is that record's start plus the offset of the matching field, in
// the stream or natively.  STRING fields count 4 encoded bytes, as POINTER
// fields do.  The root record has no slot of its own and is never
// redirected.
#pragma once

#include <cstring>

namespace brstk {

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::resolve_list() {
    // The list is the root conversion's to release (run_root); the tables
    // are made for these passes only and released when they end.
    layout_queries layout(ctx_.grammar, ctx_.grammar_count, scan_limit_);
    layout_ = &layout;
    error_code e = resolve_targets();
    if (e == SUCCESS) e = redirect_interior();
    if constexpr (!encoding) {
        if (e == SUCCESS) e = check_self_contained();
    }
    layout_ = nullptr;
    return e;
}

// Writes a resolved reference (encoding) or native address (decoding) into
// the pointer's slot.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::write_slot(const pending_pointer &r, uint64_t value) {
    if constexpr (encoding) {
        uint8_t native[4];
        bytes::store32(native, static_cast<uint32_t>(value));
        Codec::write_u32(ctx_, out_at(r.slot_position), native);
        return SUCCESS;
    } else {
        const grammar_entry *field = entry_at(ctx_.grammar, ctx_.grammar_count, r.field_index);
        if (field == nullptr || field->size == 1) return UNKNOWN_ERROR;
        uint8_t native[8];
        bytes::store64(native, value);
        if (Codec::copy_scalar(ctx_, out_at(r.slot_position), native, field->size) != 0)
            return UNKNOWN_ERROR;
        return SUCCESS;
    }
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::resolve_targets() {
    if constexpr (!encoding) {
        // The root's own bytes: from its start to where the targets begin.
        pending_pointer &root = *ctx_.pending_head;
        root.region_start = root.resolved_value;
        root.region_end = output_address() + ctx_.output_pos;
        root.slot_value = root.resolved_value;
    }
    typename Lists::duplicates index(ctx_.pending_head);
    if (!index.ready()) return MEMORY_ERROR;
    struct forget_index {
        const typename Lists::duplicates *&index;
        ~forget_index() { index = nullptr; }
    } forget{duplicates_};
    duplicates_ = &index;
    while (pending_pointer *r = ctx_.pending_cursor) {
        const grammar_entry *field = entry_at(ctx_.grammar, ctx_.grammar_count, r->field_index);
        if (field == nullptr) return UNKNOWN_ERROR;

        // d: the first record with r's pointer value, whose target r shares;
        // peer: the first with r's value and r's target offset, which must
        // agree with r about what lies there.  The two are the same record
        // unless a pointer with another offset reached the address first;
        // checking against the peer keeps two pointers of one offset from
        // disagreeing just because a third came before them.
        const pending_pointer *d = nullptr;
        const pending_pointer *peer = nullptr;
        if (error_code e = index.first_with_value(r, encoding, d, peer); e != SUCCESS) return e;
        if (d != nullptr) {
            if (peer != nullptr) {
                if (r->target_index != peer->target_index && !has(*field, ANY_TARGET))
                    return INVALID_TYPE;
                if (peer->field_index != 0 && peer->field_index != r->field_index) {
                    const grammar_entry &other = ctx_.grammar[peer->field_index - 1];
                    if (((other.flags ^ field->flags) & (ARRAY | POINTER | STRING)) != 0)
                        return INVALID_TYPE;
                }
            }
            r->resolved_value = d->resolved_value;
            // A shared target is converted once: the record that shares it
            // has no bytes of its own (a string met again holds the same
            // bytes as its first copy, so it could contain nothing the
            // first does not).
            r->extent = 0;
            if (error_code e = write_slot(*r, r->resolved_value); e != SUCCESS) return e;
            if constexpr (!encoding) {
                // It points into d's bytes.
                r->host = const_cast<pending_pointer *>(d);
                r->slot_value = r->resolved_value;
                r->region_start = d->region_start;
                r->region_end = d->region_end;
            }
            ctx_.pending_cursor = r->next;
            continue;
        }

        const bool record_target = r->target_index != 0;
        if constexpr (encoding) {
            const uint32_t reference = 1 + ctx_.output_pos + r->encoded_target_offset;
            r->resolved_value = reference;
            if (error_code e = write_slot(*r, reference); e != SUCCESS) return e;
            if (r->pointer_value <= r->target_offset) return INVALID_POINTER;
            const uintptr_t start = r->pointer_value - r->target_offset;
            if (bound_base_ != nullptr) {
                uint32_t at = 0;
                if (!in_bound(start, at)) return INVALID_POINTER;
                ctx_.input = bound_base_;
                ctx_.input_pos = at;
                ctx_.input_size = bound_size_;
            } else {
                ctx_.input = reinterpret_cast<const uint8_t *>(start);
                ctx_.input_pos = 0;
                ctx_.input_size = BRSTK_UNBOUNDED;
            }
        } else {
            if (record_target) {
                const uintptr_t place = output_address() + ctx_.output_pos + r->target_offset;
                const uint32_t misalign = static_cast<uint32_t>(place % target_alignment);
                if (misalign != 0) {
                    const uint32_t pad = target_alignment - misalign;
                    if (error_code e = check_output(pad); e != SUCCESS) return e;
                    ctx_.output_pos += pad;
                }
            }
            const uintptr_t address = output_address() + ctx_.output_pos + r->target_offset;
            const uintptr_t stream_pos = r->pointer_value - 1;
            if (stream_pos < r->encoded_target_offset ||
                stream_pos - r->encoded_target_offset >= ctx_.input_size)
                return INVALID_POINTER;
            if (error_code e = write_slot(*r, address); e != SUCCESS) return e;
            r->resolved_value = address;
            r->slot_value = address;
            r->region_start = address - r->target_offset;
            ctx_.input_pos = static_cast<uint32_t>(stream_pos - r->encoded_target_offset);
        }

        if (record_target) {
            const walk_result child = record(r->target_index, target_walk_state(r->saved), 1);
            if (child.error != SUCCESS) return child.error;
            r->extent = child.consumed;
            r->region_end = r->region_start + child.produced;
        } else {
            if (!has(*field, STRING)) return UNKNOWN_ERROR;
            const record_frame none{};
            if (error_code e = check_input(none, r->extent, false); e != SUCCESS) return e;
            if (error_code e = check_output(r->extent); e != SUCCESS) return e;
            Codec::copy_bytes(ctx_, out_at(ctx_.output_pos), in_at(), r->extent);
            ctx_.output_pos += r->extent;
            r->region_end = r->region_start + r->extent;
        }
        ctx_.pending_cursor = r->next;
    }
    return SUCCESS;
}

template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::redirect_interior() {
    auto place = [this](pending_pointer &container, pending_pointer &inner) -> error_code {
        const uintptr_t start = container.pointer_value -
                                (encoding ? container.target_offset
                                          : container.encoded_target_offset);
        const uintptr_t d = inner.pointer_value - start;
        if (container.target_index == 0) {
            // A string inside another string (a shared tail, as compilers lay
            // out string literals) points into that string's copy, whose
            // bytes are the same on both sides.  A string holds no fields for
            // a record to live in.
            if (inner.target_index != 0) return UNKNOWN_ERROR;
            const uint64_t value = container.resolved_value + d;
            if constexpr (!encoding) {
                inner.host = &container;
                inner.slot_value = static_cast<uintptr_t>(value);
            }
            return write_slot(inner, value);
        }
        // The field of the container's record at that offset.
        if (error_code e = layout_->prepare(container.target_index); e != SUCCESS) return e;
        uint64_t encoded = 0;
        const grammar_entry *match = layout_->first_field_at(container.target_index, d, !encoding, encoded);
        if (match == nullptr) return UNKNOWN_ERROR;
        uint64_t value = 0;
        if constexpr (encoding) {
            value = container.resolved_value - container.encoded_target_offset + encoded;
        } else {
            value = container.resolved_value - container.target_offset + match->offset;
            inner.host = &container;
            inner.slot_value = static_cast<uintptr_t>(value);
        }
        return write_slot(inner, value);
    };
    // The side hears which pointer could not be redirected.
    auto redirect = [this, &place](pending_pointer &container, pending_pointer &inner) {
        const error_code e = place(container, inner);
        if (e != SUCCESS) side::pointer_failed(*this, inner, e);
        return e;
    };
    return Lists::template interior<encoding>(ctx_.pending_head, redirect);
}

// A decoded block is self-contained: a slot that points into the bytes of a
// record other than the one placed for it (a shared target of another type,
// an interior pointer) must point where a record of its own target type fits
// inside those bytes, or, for a string, where a zero byte follows inside
// them.  Slots whose field has ANY_TARGET are exempt for records.  A dry run
// has no bytes to look at, so the zero byte is checked when really decoding.
template <class Codec, uint32_t Mode, class Lists>
error_code walker<Codec, Mode, Lists>::check_self_contained() {
    // The side hears which pointer fails the check.
    auto failed = [this](const pending_pointer &r, error_code e) {
        side::pointer_failed(*this, r, e);
        return e;
    };
    for (pending_pointer *r = ctx_.pending_head; r != nullptr; r = r->next) {
        const pending_pointer *host = r->host;
        if (r->field_index == 0 || host == nullptr) continue;
        const grammar_entry &field = ctx_.grammar[r->field_index - 1];
        const uintptr_t at = r->slot_value;
        if (r->target_index != 0) {
            if (has(field, ANY_TARGET)) continue;
            const bool counted = has(ctx_.grammar[r->target_index - 1], ARRAY);
            if (!counted && host->target_index == r->target_index && host->slot_value == at &&
                host->target_offset == r->target_offset)
                continue;  // the very record placed for this type
            // (A counted array shared by pointers with other counts must have
            // room for each pointer's count.)
            if (at < r->target_offset) return failed(*r, INVALID_POINTER);
            const grammar_entry &target = ctx_.grammar[r->target_index - 1];
            const uint64_t n = has(target, ARRAY) && r->saved.count_state == state_announced
                                   ? static_cast<uint32_t>(r->saved.element_count)
                                   : 0;
            bool fits = false;
            if (error_code e =
                    layout_->room_for(r->target_index, n, host->target_index, host->region_start,
                                      host->region_end, at - r->target_offset, fits);
                e != SUCCESS)
                return failed(*r, e);
            if (!fits) return failed(*r, INVALID_POINTER);
        } else {
            if (at < host->region_start || at >= host->region_end)
                return failed(*r, INVALID_POINTER);
            uintptr_t end = host->region_end;
            if (host->target_index != 0) {
                if (error_code e = layout_->prepare(host->target_index); e != SUCCESS)
                    return failed(*r, e);
                // Inside a record, a string may only sit in a plain scalar
                // field (a character array), and must end inside it: the
                // bytes of pointers and nested records depend on where the
                // block lies, and must not decide whether a string ends.
                const grammar_entry *place = layout_->field_at(host->target_index, at - host->region_start);
                if (place == nullptr) return failed(*r, INVALID_POINTER);
                end = at + place->size;
                if (end > host->region_end) return failed(*r, INVALID_POINTER);
            }
            if (has_output()) {
                const auto *p = reinterpret_cast<const uint8_t *>(at);
                if (std::memchr(p, 0, end - at) == nullptr) return failed(*r, NO_ZERO_TERMINATOR);
            }
        }
    }
    return SUCCESS;
}

}  // namespace brstk
