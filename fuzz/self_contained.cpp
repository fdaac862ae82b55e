// SPDX-License-Identifier: MIT
#include "self_contained.hpp"

#include <cstddef>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace brstk_fuzz {
namespace {

// The half-open byte range of one decoded block. Both checks compare addresses before anything is
// read, so they can be asked about pointers that lead anywhere.
struct block_view {
    const uint8_t *begin;
    const uint8_t *end;

    // Compares n with the bytes left instead of forming b + n, which could wrap. In a block of 100
    // bytes, an address at 96 has room for 4 but not for 5. An address equal to end passes only
    // when n is 0.
    bool holds(const void *p, size_t n) const {
        const auto *b = static_cast<const uint8_t *>(p);
        return b >= begin && b <= end && n <= static_cast<size_t>(end - b);
    }
    // At least one byte must lie inside, and the terminator must be found before end; the search
    // never reads beyond the block.
    bool holds_string(const char *s) const {
        const auto *b = reinterpret_cast<const uint8_t *>(s);
        return b >= begin && b < end && std::memchr(b, 0, static_cast<size_t>(end - b)) != nullptr;
    }
};

// Fields are read with memcpy: a record designated with a target offset
// that is not a multiple of 8 starts where its pointer's address minus that
// offset lands, so a node met through `mid` is not aligned for its type.
template <class T, class R>
T get(const R *record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(record) + offset, sizeof value);
    return value;
}

// Walks the graph from the root with an explicit stack and returns the name of the first field
// that leads outside, or null. The rule to keep is that a node is pushed only after its full size
// was found inside the block, which is what makes the field reads at the top of the loop legal.
const char *check_nodes(const block_view &v) {
    std::unordered_set<const node *> seen;
    std::vector<const node *> todo{reinterpret_cast<const node *>(v.begin)};
    while (!todo.empty()) {
        const node *x = todo.back();
        todo.pop_back();
        // Nodes may form cycles or share targets; without this set a cycle would keep the loop
        // running forever.
        if (!seen.insert(x).second) continue;
        // The root was checked by the caller's size; every other node by
        // its pointer below.
        const auto *name = get<const char *>(x, offsetof(node, name));
        const auto *label = get<const char *>(x, offsetof(node, label));
        const auto *at_weight = get<const uint32_t *>(x, offsetof(node, at_weight));
        const auto *vals = get<const uint32_t *>(x, offsetof(node, vals));
        // One byte wide, so the span checked for vals is at most 255 * 4 = 1020 bytes and cannot
        // overflow.
        const auto n = get<uint8_t>(x, offsetof(node, n));
        const auto *any = get<const leaf *>(x, offsetof(node, any));
        const auto *mid = get<const node *>(x, offsetof(node, mid));
        if (name != nullptr && !v.holds_string(name)) return "node name";
        if (label != nullptr && !v.holds_string(label)) return "node label";
        if (at_weight != nullptr && !v.holds(at_weight, sizeof(uint32_t))) return "node at_weight";
        if (vals != nullptr && !allowed("array-count") &&
            !v.holds(vals, sizeof(uint32_t) * size_t{n}))
            return "node vals[n]";
        // Only the first byte has to lie in the block, whatever the pointer's type says; the
        // target is neither read nor followed.
        if (any != nullptr && !v.holds(any, 1)) return "node any";
        for (const node *p : {get<const node *>(x, offsetof(node, next)),
                              get<const node *>(x, offsetof(node, other))}) {
            if (p == nullptr) continue;
            if (!v.holds(p, sizeof(node))) return "node next/other";
            todo.push_back(p);
        }
        if (mid != nullptr) {
            // Steps back from the weight field to the node's start in bytes. The result can fall
            // before the block when mid lies near its beginning, and the check below then refuses
            // it.
            const auto *m = reinterpret_cast<const uint8_t *>(mid) - offsetof(node, weight);
            if (!v.holds(m, sizeof(node))) return "node mid";
            todo.push_back(reinterpret_cast<const node *>(m));
        }
    }
    return nullptr;
}

// Checks the head first, then walks the items as check_nodes walks nodes, starting from both ends.
// A head with neither first nor last has no items to visit.
const char *check_list(const block_view &v) {
    const auto *head = reinterpret_cast<const list_head *>(v.begin);
    const auto *title = get<const char *>(head, offsetof(list_head, title));
    const auto *self = get<const list_head *>(head, offsetof(list_head, self));
    if (title != nullptr && !v.holds_string(title)) return "list title";
    // Needs room for a whole head but is not followed, so the fields of a head other than the root
    // are not examined.
    if (self != nullptr && !v.holds(self, sizeof(list_head))) return "list self";
    std::unordered_set<const item *> seen;
    std::vector<const item *> todo;
    for (const item *p : {get<const item *>(head, offsetof(list_head, first)),
                          get<const item *>(head, offsetof(list_head, last))}) {
        if (p == nullptr) continue;
        if (!v.holds(p, sizeof(item))) return "list first/last";
        todo.push_back(p);
    }
    while (!todo.empty()) {
        const item *x = todo.back();
        todo.pop_back();
        // Back links return to items already visited, so even a plain two-item list needs this.
        if (!seen.insert(x).second) continue;
        const auto *text = get<const char *>(x, offsetof(item, text));
        if (text != nullptr && !v.holds_string(text)) return "item text";
        for (const item *p : {get<const item *>(x, offsetof(item, next)),
                              get<const item *>(x, offsetof(item, back))}) {
            if (p == nullptr) continue;
            if (!v.holds(p, sizeof(item))) return "item next/back";
            todo.push_back(p);
        }
    }
    return nullptr;
}

}  // namespace

// Returns null for a block that passes and also for one that is not examined: a grammar other than
// 4 or 6, or a block too small for its root. The size tests here are what allow the walks to read
// the root without checking it again.
const char *check_self_contained(uint32_t grammar, const uint8_t *block, uint32_t size) {
    const block_view v{block, block + size};
    if (grammar == 4 && size >= sizeof(node)) return check_nodes(v);
    if (grammar == 6 && size >= sizeof(list_head)) return check_list(v);
    return nullptr;
}

}  // namespace brstk_fuzz
