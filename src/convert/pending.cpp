// The pending pointer list: allocation, appending and release.
#include "convert/pending.hpp"

#include <cstddef>

#include "heap.hpp"

// A block of records; blocks are chained newest first.
struct pending_chunk {
    pending_chunk *next;
    uint32_t used;
    uint32_t capacity;
    // the records follow the header
};

namespace {
pending_pointer *records_of(pending_chunk *c) noexcept {
    return reinterpret_cast<pending_pointer *>(reinterpret_cast<char *>(c) + sizeof(pending_chunk));
}
}  // namespace

namespace brstk {

namespace {
constexpr uint32_t first_chunk = 16;
constexpr uint32_t largest_chunk = 4096;

pending_chunk *new_chunk(uint32_t capacity) noexcept {
    static_assert(sizeof(pending_chunk) % alignof(pending_pointer) == 0);
    const size_t bytes = sizeof(pending_chunk) + sizeof(pending_pointer) * capacity;
    // Records are zeroed one by one as they are handed out, so a block that
    // is never filled costs nothing to clear.
    auto *c = static_cast<pending_chunk *>(work_alloc(bytes));
    if (c == nullptr) return nullptr;
    c->next = nullptr;
    c->used = 0;
    c->capacity = capacity;
    return c;
}
}  // namespace

pending_pointer *add_pending(conversion_context &ctx) noexcept {
    pending_pointer *head = ctx.pending_head;
    pending_chunk *chunk = head != nullptr ? head->chunks : nullptr;
    if (chunk == nullptr || chunk->used == chunk->capacity) {
        const uint32_t capacity =
            chunk == nullptr ? first_chunk
                             : (chunk->capacity >= largest_chunk ? largest_chunk : chunk->capacity * 2);
        pending_chunk *fresh = new_chunk(capacity);
        if (fresh == nullptr) return nullptr;
        fresh->next = chunk;
        chunk = fresh;
    }
    pending_pointer *r = records_of(chunk) + chunk->used++;
    *r = pending_pointer{};
    if (head == nullptr) {
        ctx.pending_head = head = r;
    } else {
        head->tail->next = r;
    }
    head->tail = r;
    head->chunks = chunk;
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
    pending_chunk *c = ctx.pending_head != nullptr ? ctx.pending_head->chunks : nullptr;
    while (c != nullptr) {
        pending_chunk *next = c->next;
        work_free(c);
        c = next;
    }
    ctx.pending_head = nullptr;
    ctx.pending_cursor = nullptr;
}

}  // namespace brstk
