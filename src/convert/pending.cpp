// SPDX-License-Identifier: MIT
// The pending pointer list: allocation, appending and release.
#include "convert/pending.hpp"

#include <cstddef>

#include "heap.hpp"

// A block of records; blocks are chained newest first.  The oldest block,
// whose first record is the list's head, also keeps the list's tail and the
// newest block.
struct pending_chunk {
    pending_chunk *next;
    uint32_t used;
    uint32_t capacity;
    pending_pointer *tail;   // oldest block only
    pending_chunk *newest;   // oldest block only
    // the records follow the header
};

namespace {
pending_pointer *records_of(pending_chunk *c) noexcept {
    return reinterpret_cast<pending_pointer *>(reinterpret_cast<char *>(c) + sizeof(pending_chunk));
}

// The block that holds the head record, which is that block's first.
pending_chunk *oldest_of(const pending_pointer *head) noexcept {
    return reinterpret_cast<pending_chunk *>(
        reinterpret_cast<char *>(const_cast<pending_pointer *>(head)) - sizeof(pending_chunk));
}

// The newest block of the list that starts at `head`; null for no list.
pending_chunk *newest_of(const pending_pointer *head) noexcept {
    return head != nullptr ? oldest_of(head)->newest : nullptr;
}
}  // namespace

namespace brstk {

namespace {
// The first block fits in 1 KiB, which C heaps hand out from their fastest
// caches: a record with a few strings or pointers needs no more.
constexpr uint32_t first_chunk =
    (1024 - sizeof(pending_chunk)) / sizeof(pending_pointer) < 4
        ? 4
        : static_cast<uint32_t>((1024 - sizeof(pending_chunk)) / sizeof(pending_pointer));
constexpr uint32_t largest_chunk = 4096;

pending_chunk *new_chunk(uint32_t capacity) noexcept {
    static_assert(sizeof(pending_chunk) % alignof(pending_pointer) == 0);
    const size_t bytes = sizeof(pending_chunk) + sizeof(pending_pointer) * capacity;
    // Records are zeroed one by one as they are handed out, so a block that
    // is never filled costs nothing to clear.
    auto *c = static_cast<pending_chunk *>(work_heap::allocate(bytes));
    if (c == nullptr) return nullptr;
    c->next = nullptr;
    c->used = 0;
    c->capacity = capacity;
    c->tail = nullptr;
    c->newest = nullptr;
    return c;
}
}  // namespace

namespace {
// Takes room for one record from the newest block, or from a new one, and
// says which block that is; the record is neither set nor linked yet.
pending_pointer *take_record(conversion_context &ctx, pending_chunk *&block) noexcept {
    pending_chunk *chunk = newest_of(ctx.pending_head);
    if (chunk == nullptr || chunk->used == chunk->capacity) {
        const uint32_t capacity =
            chunk == nullptr ? first_chunk
                             : (chunk->capacity >= largest_chunk ? largest_chunk : chunk->capacity * 2);
        pending_chunk *fresh = new_chunk(capacity);
        if (fresh == nullptr) return nullptr;
        fresh->next = chunk;
        chunk = fresh;
    }
    block = chunk;
    return records_of(chunk) + chunk->used++;
}

// Appends a record that has been set, its next null.
void link_record(conversion_context &ctx, pending_pointer *r, pending_chunk *block) noexcept {
    pending_chunk *oldest = nullptr;
    if (ctx.pending_head == nullptr) {
        ctx.pending_head = r;
        oldest = block;
    } else {
        oldest = oldest_of(ctx.pending_head);
        oldest->tail->next = r;
    }
    oldest->tail = r;
    oldest->newest = block;
    if (ctx.pending_cursor == nullptr) ctx.pending_cursor = r;
}
}  // namespace

pending_pointer *add_pending(conversion_context &ctx) noexcept {
    pending_chunk *block = nullptr;
    pending_pointer *r = take_record(ctx, block);
    if (r == nullptr) return nullptr;
    *r = pending_pointer{};
    link_record(ctx, r, block);
    return r;
}

error_code pend_pointer(conversion_context &ctx, const walk_state &st, uintptr_t pointer_value,
                        uint32_t target_offset, uint32_t encoded_target_offset,
                        uint32_t slot_position, uint32_t field_index,
                        uint32_t target_index) noexcept {
    pending_chunk *block = nullptr;
    pending_pointer *r = take_record(ctx, block);
    if (r == nullptr) return MEMORY_ERROR;
    // Every member is written once.
    *r = pending_pointer{slot_position,     0,
                         target_offset,     encoded_target_offset,
                         save_target_state(st),
                         pointer_value,     0,
                         target_index,      field_index,
                         nullptr,           0,
                         0,                 nullptr,
                         0};
    link_record(ctx, r, block);
    return SUCCESS;
}

uint32_t count_pending(const pending_pointer *head) noexcept {
    uint32_t n = 0;
    for (const pending_chunk *c = newest_of(head); c != nullptr; c = c->next)
        n += c->used;
    return n;
}

void free_pending(conversion_context &ctx) noexcept {
    pending_chunk *c = newest_of(ctx.pending_head);
    while (c != nullptr) {
        pending_chunk *next = c->next;
        work_heap::release(c);
        c = next;
    }
    ctx.pending_head = nullptr;
    ctx.pending_cursor = nullptr;
}

}  // namespace brstk
