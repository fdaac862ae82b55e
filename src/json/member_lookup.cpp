// SPDX-License-Identifier: MIT
// The JSON reader's member lookups (member_lookup.hpp): the scan that
// defines which member a name finds, the index of large objects and the
// chains that hand out the members of a repeated name in document order.
#include "json/member_lookup.hpp"

namespace brstk::reader {

namespace {

using member_names::hash_name;
using member_names::name_is;

// A cheap digest of a name (length, first and last byte) that two names
// must share to be equal.
uint32_t name_key(const uint8_t *p, size_t length) noexcept {
    if (length == 0) return 0;
    return static_cast<uint32_t>(length) << 16 | uint32_t{p[0]} << 8 | p[length - 1];
}

}  // namespace

uint32_t find_member(const json_token_table &table, const uint8_t *text, uint32_t object,
                     const char *name) noexcept {
    const json_token *o = token_at(table, object);
    if (name == nullptr || o == nullptr || o->type != json_object) return json_none;
    const size_t length = std::strlen(name);
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        if (name_is(text, table.tokens[k], bytes, length)) return table.tokens[k].first_child;
    }
    return json_none;
}

// The index holds each distinct name once, its first member in document
// order winning, so a lookup finds what the scan finds.  Open addressing in
// a power-of-two table at most half full.
member_lookup::member_lookup(const json_token_table &table, const uint8_t *text,
                             uint32_t object) noexcept
    : table_(table), text_(text) {
    const json_token *o = token_at(table, object);
    if (o == nullptr || o->type != json_object) return;
    uint64_t members = 0;
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        if (members < json_index_threshold) {
            const json_token &name = table.tokens[k];
            small_[members] = k;
            small_keys_[members] = name_key(text + name.start, name.end - name.start);
        }
        ++members;
    }
    if (members <= json_index_threshold) {
        small_count_ = static_cast<uint32_t>(members);
        unique_ = true;
        for (uint32_t i = 1; i < small_count_ && unique_; ++i) {
            const json_token &a = table.tokens[small_[i]];
            for (uint32_t j = 0; j < i; ++j) {
                if (small_keys_[j] == small_keys_[i] &&
                    name_is(text, table.tokens[small_[j]], text + a.start, a.end - a.start)) {
                    unique_ = false;
                    break;
                }
            }
        }
        distinct_ = unique_;
        return;
    }

    uint64_t capacity = 16;
    while (capacity < 2 * members) capacity *= 2;
    // The slots, then a taken flag per slot.
    size_t bytes = 0;
    if (capacity <= first_slot_count) {
        slots_ = first_slots_;
    } else if (capacity > 0x80000000u || !array_bytes(capacity, sizeof(uint32_t) + 1, bytes) ||
               (slots_ = static_cast<uint32_t *>(reader_heap::allocate(bytes))) == nullptr) {
        ready_ = false;
        return;
    }
    std::memset(slots_, 0xFF, capacity * sizeof(uint32_t));
    taken_ = reinterpret_cast<uint8_t *>(slots_ + capacity);
    std::memset(taken_, 0, capacity);
    mask_ = static_cast<uint32_t>(capacity - 1);
    bool duplicates = false;
    for (uint32_t k = o->first_child; k != json_none; k = table.tokens[k].next_sibling) {
        const json_token &name = table.tokens[k];
        for (uint32_t i = hash_name(text + name.start, name.end - name.start) & mask_;;
             i = (i + 1) & mask_) {
            if (slots_[i] == json_none) {
                slots_[i] = k;
                break;
            }
            const json_token &there = table.tokens[slots_[i]];
            if (name_is(text, there, text + name.start, name.end - name.start)) {
                duplicates = true;
                break;
            }
        }
    }
    if (duplicates && !chain_duplicates(o->first_child, static_cast<uint32_t>(members)))
        ready_ = false;
    distinct_ = !duplicates;
}

bool member_lookup::chain_duplicates(uint32_t first_member, uint32_t members) noexcept {
    const uint64_t capacity = uint64_t{mask_} + 1;
    size_t bytes = 0;
    if (!array_bytes(2 * uint64_t{members} + capacity, sizeof(uint32_t), bytes) ||
        (order_ = static_cast<uint32_t *>(reader_heap::allocate(bytes))) == nullptr)
        return false;
    later_ = order_ + members;
    cursor_ = later_ + members;
    std::memset(cursor_, 0xFF, capacity * sizeof(uint32_t));
    uint32_t place = 0;
    for (uint32_t k = first_member; k != json_none; k = table_.tokens[k].next_sibling)
        order_[place++] = k;
    // From the last member back, so that each slot ends at the first member
    // of its name and each member leads to the next one.
    for (uint32_t p = members; p-- > 0;) {
        const json_token &name = table_.tokens[order_[p]];
        const uint32_t i = locate_slot(text_ + name.start, name.end - name.start);
        later_[p] = cursor_[i];
        cursor_[i] = p;
    }
    return true;
}

// Inline: every lookup of a small object goes through it.
[[gnu::always_inline]] inline uint32_t member_lookup::locate_small(const uint8_t *bytes,
                                                                   size_t length) const noexcept {
    // With duplicate names the first in document order must win: scan from
    // the first member.
    uint32_t i = unique_ ? hint_ : 0;
    for (uint32_t n = 0; n < small_count_; ++n) {
        const uint32_t at = i;
        const json_token &there = table_.tokens[small_[i]];
        i = i + 1 == small_count_ ? 0 : i + 1;
        if (name_is(text_, there, bytes, length)) {
            hint_ = i;
            return at;
        }
    }
    return json_none;
}

uint32_t member_lookup::find_small(const char *name) const noexcept {
    if (name == nullptr) return json_none;
    const uint32_t at = locate_small(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
    return at == json_none ? json_none : table_.tokens[small_[at]].first_child;
}

uint32_t member_lookup::locate_slot(const uint8_t *bytes, size_t length) const noexcept {
    for (uint32_t i = hash_name(bytes, length) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i] == json_none) return json_none;
        if (name_is(text_, table_.tokens[slots_[i]], bytes, length)) return i;
    }
}

uint32_t member_lookup::find(const char *name) const noexcept {
    if (slots_ == nullptr) return find_small(name);
    if (name == nullptr) return json_none;
    const uint32_t i = locate_slot(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
    return i == json_none ? json_none : table_.tokens[slots_[i]].first_child;
}

uint32_t member_lookup::take(const char *name) noexcept { return take_inline(name); }

uint32_t member_lookup::next_member(const char *name, bool mark) noexcept {
    if (name == nullptr) name = "";
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    const size_t length = std::strlen(name);
    if (slots_ == nullptr && unique_) {
        // The common case: a small object of distinct names.
        const uint32_t at = locate_small(bytes, length);
        if (at == json_none) return json_none;
        const uint32_t bit = uint32_t{1} << at;
        if ((small_taken_ & bit) != 0) return json_none;
        if (mark) small_taken_ |= bit;
        return table_.tokens[small_[at]].first_child;
    }
    if (slots_ != nullptr) {
        const uint32_t i = locate_slot(bytes, length);
        if (i == json_none) return json_none;
        if (cursor_ == nullptr) {
            if (taken_[i] != 0) return json_none;
            if (mark) taken_[i] = 1;
            return table_.tokens[slots_[i]].first_child;
        }
        const uint32_t place = cursor_[i];
        if (place == json_none) return json_none;
        if (mark) cursor_[i] = later_[place];
        return table_.tokens[order_[place]].first_child;
    }
    for (uint32_t at = 0; at < small_count_; ++at) {
        const uint32_t bit = uint32_t{1} << at;
        if ((small_taken_ & bit) != 0 || !name_is(text_, table_.tokens[small_[at]], bytes, length))
            continue;
        if (mark) small_taken_ |= bit;
        return table_.tokens[small_[at]].first_child;
    }
    return json_none;
}

}  // namespace brstk::reader
