// The pending pointer list: allocation, appending and release.
#include "convert/pending.hpp"

#include "heap.hpp"

namespace brstk {

pending_pointer *add_pending(conversion_context &ctx) noexcept {
    auto *r = static_cast<pending_pointer *>(work_calloc(1, sizeof(pending_pointer)));
    if (r == nullptr) return nullptr;
    if (ctx.pending_head == nullptr) {
        ctx.pending_head = r;
    } else {
        ctx.pending_head->tail->next = r;
    }
    ctx.pending_head->tail = r;
    if (ctx.pending_cursor == nullptr) ctx.pending_cursor = r;
    return r;
}

error_code pend_pointer(conversion_context &ctx, const walk_state &st, uintptr_t pointer_value,
                        uint32_t target_offset, uint32_t encoded_target_offset,
                        uint32_t slot_position, uint32_t field_index,
                        uint32_t target_index) noexcept {
    pending_pointer *r = add_pending(ctx);
    if (r == nullptr) return MEMORY_ERROR;
    r->slot_position = slot_position;
    r->target_offset = target_offset;
    r->encoded_target_offset = encoded_target_offset;
    r->selector = st.selector;
    r->element_count = st.element_count;
    r->element_size = st.element_size;
    r->selector_state = st.selector_state;
    r->count_state = st.count_state;
    r->element_size_state = st.element_size_state;
    r->pointer_value = pointer_value;
    r->field_index = field_index;
    r->target_index = target_index;
    return SUCCESS;
}

void free_pending(conversion_context &ctx) noexcept {
    pending_pointer *r = ctx.pending_head;
    while (r != nullptr) {
        pending_pointer *next = r->next;
        work_free(r);
        r = next;
    }
    ctx.pending_head = nullptr;
    ctx.pending_cursor = nullptr;
}

}  // namespace brstk
