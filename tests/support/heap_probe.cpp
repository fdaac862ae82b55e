// SPDX-License-Identifier: MIT
// The library's allocation hooks (src/heap.hpp, test_hooks) for the whole
// test program, behind the watch of heap_probe.hpp.
//
// The state is one record on the test's thread.  Outside a watch nothing of
// it is written and only `watching` is read, so the library's calls on many
// threads at once (tests/robustness/threads_test.cpp) go straight to the C
// heap through here without a race.
#include "support/heap_probe.hpp"

#include <array>
#include <cstring>
#include <map>

namespace {

using brstk::heap_user;

struct probe_state {
    bool watching = false;
    uint64_t allocations = 0;
    uint64_t fail_at = 0;
    uint64_t strays = 0;
    bool filling = false;
    uint8_t fill = 0;
    std::array<uint64_t, brstk::heap_user_count> by_user{};
    std::map<void *, heap_user> live;
};

probe_state &probe() {
    static probe_state state;
    return state;
}

// Counts one allocation of `user`; true when it is the one to refuse.
bool refused(probe_state &p, heap_user user) {
    p.by_user[static_cast<std::size_t>(user)] += 1;
    return ++p.allocations == p.fail_at;
}

bool too_large(heap_user user, std::size_t size) {
    return user == heap_user::container && size > brstk_test::heap_probe::heap_limit;
}

}  // namespace

void *brstk::test_hooks::allocate(std::size_t size, heap_user user) noexcept {
    probe_state &p = probe();
    if (p.watching && refused(p, user)) return nullptr;
    if (too_large(user, size)) return nullptr;
    void *block = std::malloc(size);
    if (block != nullptr && p.watching) {
        p.live[block] = user;
        if (p.filling) std::memset(block, p.fill, size);
    }
    return block;
}

void *brstk::test_hooks::resize(void *block, std::size_t size, heap_user user) noexcept {
    probe_state &p = probe();
    if (!p.watching) return too_large(user, size) ? nullptr : std::realloc(block, size);
    if (refused(p, user) || too_large(user, size)) return nullptr;
    if (block != nullptr && p.live.erase(block) == 0) ++p.strays;
    void *moved = std::realloc(block, size);
    if (moved != nullptr) {
        p.live[moved] = user;
    } else if (block != nullptr) {
        p.live[block] = user;  // still the caller's
    }
    return moved;
}

void brstk::test_hooks::release(void *block, heap_user) noexcept {
    probe_state &p = probe();
    if (p.watching && p.live.erase(block) == 0) ++p.strays;
    std::free(block);
}

namespace brstk_test::heap_probe {

watch::watch(uint64_t fail_at) {
    probe_state &p = probe();
    p = probe_state{};
    p.watching = true;
    p.fail_at = fail_at;
}

watch::~watch() { probe() = probe_state{}; }

uint64_t watch::allocations() const { return probe().allocations; }

uint64_t watch::allocations(heap_user user) const {
    return probe().by_user[static_cast<std::size_t>(user)];
}

std::size_t watch::live() const { return probe().live.size(); }

std::size_t watch::live(heap_user user) const {
    std::size_t n = 0;
    for (const auto &[block, owner] : probe().live) n += owner == user ? 1 : 0;
    return n;
}

uint64_t watch::strays() const { return probe().strays; }

void watch::fill_fresh_blocks(uint8_t pattern) {
    probe().filling = true;
    probe().fill = pattern;
}

void forget(void *block) {
    probe_state &p = probe();
    if (p.watching) p.live.erase(block);
}

}  // namespace brstk_test::heap_probe
