// SPDX-License-Identifier: MIT
// The member lookups of the JSON reader's record walk: which member of a
// record object each entry reads.  The lookup that every entry makes,
// take_inline, is defined here so that the walk inlines it; the rest is
// member_lookup.cpp's.  Relies on the tokenizer's token table and on the
// reader's heap for the index of large objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "heap.hpp"
#include "json/tokenizer.hpp"
#include "limits.hpp"

namespace brstk::reader {

namespace member_names {

// FNV-1a: member names are short, so a simple byte hash serves.
inline uint32_t hash_name(const uint8_t *p, size_t n) noexcept {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Names are short: a loop beats a call of memcmp.
inline bool name_is(const uint8_t *text, const json_token &name, const uint8_t *other,
                    size_t length) noexcept {
    if (name.end - name.start != length) return false;
    const uint8_t *p = text + name.start;
    for (size_t i = 0; i < length; ++i) {
        if (p[i] != other[i]) return false;
    }
    return true;
}

}  // namespace member_names

// The value of the first member of `object` named `name`, in document
// order, or json_none (also when `object` is no object or `name` is null).
// Names compare whole and byte for byte.
[[nodiscard]] uint32_t find_member(const json_token_table &table, const uint8_t *text,
                                   uint32_t object, const char *name) noexcept;

// The member lookups of one record walk.  An object with more than
// json_index_threshold members is indexed by name once, so that each lookup
// costs O(1) instead of a scan; either way find's answer is find_member's.  A
// smaller object keeps its member names in an array; when no two of them
// share a name, a lookup starts after the member found last, so that
// entries read in the order of the members each match at the first try.
//
// take() hands out the members of one name in document order, each once:
// the k-th take of a name gets its k-th member, so entries that share a name
// get the members the writer wrote for them one after another.  A null name
// is the empty name, as the writer writes it.
class member_lookup {
public:
    member_lookup(const json_token_table &table, const uint8_t *text, uint32_t object) noexcept;
    ~member_lookup() {
        // Most objects are small: no call for them.
        if (slots_ != nullptr && slots_ != first_slots_) reader_heap::release(slots_);
        if (order_ != nullptr) reader_heap::release(order_);
    }
    member_lookup(const member_lookup &) = delete;
    member_lookup &operator=(const member_lookup &) = delete;

    // False when the index was needed but could not be allocated.
    [[nodiscard]] bool ready() const noexcept { return ready_; }
    [[nodiscard]] bool indexed() const noexcept { return slots_ != nullptr; }
    [[nodiscard]] uint32_t find(const char *name) const noexcept;
    // The first member of `name` that no take() has returned yet, or
    // json_none; take() marks it, peek() does not.
    [[nodiscard]] uint32_t take(const char *name) noexcept;
    [[nodiscard]] uint32_t peek(const char *name) noexcept { return next_member(name, false); }
    // take() for the record walk, inlined into it: every entry's lookup
    // goes through it.
    [[nodiscard]] inline uint32_t take_inline(const char *name) noexcept;

private:
    [[nodiscard]] uint32_t find_small(const char *name) const noexcept;
    // The position in small_ of the first member named `bytes`, or json_none.
    [[nodiscard]] uint32_t locate_small(const uint8_t *bytes, size_t length) const noexcept;
    // The slot of `bytes`, or json_none.
    [[nodiscard]] uint32_t locate_slot(const uint8_t *bytes, size_t length) const noexcept;
    [[nodiscard]] uint32_t next_member(const char *name, bool mark) noexcept;
    // Links the members of each name in document order (indexed objects
    // with duplicate names only).
    [[nodiscard]] bool chain_duplicates(uint32_t first_member, uint32_t members) noexcept;

    const json_token_table &table_;
    const uint8_t *text_;
    uint32_t *slots_ = nullptr;  // member name tokens; json_none = empty
    uint32_t mask_ = 0;
    bool ready_ = true;
    // Indexed objects: per slot, whether take() has returned its member
    // (names held once), or the next member of its name not yet taken, as
    // a place in document order (names held more than once: `order_`
    // holds the name tokens in document order, `later_` the place of the
    // next member of the same name).  All in the slots' allocation but
    // order_ and later_.
    uint8_t *taken_ = nullptr;
    uint32_t *cursor_ = nullptr;
    uint32_t *order_ = nullptr;
    uint32_t *later_ = nullptr;
    // Objects of at most json_index_threshold members: their names in
    // document order with a digest of each, whether they are all distinct,
    // where the next lookup starts, and which members take() has returned.
    uint32_t small_count_ = 0;
    bool unique_ = false;
    bool distinct_ = false;  // no two members share a name (either kind of object)
    mutable uint32_t hint_ = 0;
    uint32_t small_taken_ = 0;  // bit i: small_[i]
    uint32_t small_[json_index_threshold];
    uint32_t small_keys_[json_index_threshold];  // name_key of each
    // The index of an object of a few dozen members, slots then taken
    // flags, without a call to the heap.
    static constexpr uint32_t first_slot_count = 64;
    uint32_t first_slots_[first_slot_count + first_slot_count / sizeof(uint32_t)];
};
static_assert(json_index_threshold <= 32, "small_taken_ holds a bit per member");

// The first lookup of each entry.  Inline: in an object of distinct names,
// the common case, the member is found and taken right here.
[[gnu::always_inline]] inline uint32_t member_lookup::take_inline(const char *name) noexcept {
    if (!distinct_ || name == nullptr) return next_member(name, true);
    const size_t length = std::strlen(name);
    const auto *bytes = reinterpret_cast<const uint8_t *>(name);
    if (slots_ != nullptr) {
        for (uint32_t i = member_names::hash_name(bytes, length) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == json_none) return json_none;
            const json_token &there = table_.tokens[slots_[i]];
            if (member_names::name_is(text_, there, bytes, length)) {
                if (taken_[i] != 0) return json_none;
                taken_[i] = 1;
                return there.first_child;
            }
        }
    }
    uint32_t i = hint_;
    for (uint32_t n = 0; n < small_count_; ++n) {
        const uint32_t at = i;
        const json_token &there = table_.tokens[small_[i]];
        i = i + 1 == small_count_ ? 0 : i + 1;
        if (member_names::name_is(text_, there, bytes, length)) {
            hint_ = i;
            const uint32_t bit = uint32_t{1} << at;
            if ((small_taken_ & bit) != 0) return json_none;
            small_taken_ |= bit;
            return there.first_child;
        }
    }
    return json_none;
}

}  // namespace brstk::reader
