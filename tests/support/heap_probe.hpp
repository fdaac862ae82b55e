// SPDX-License-Identifier: MIT
// The test program's view of the library's heap (src/heap.hpp).  The test
// program defines the library's allocation hooks (heap_probe.cpp): while a
// watch is open every block any part of the library asks for is numbered,
// one numbered allocation can be refused, and the blocks not yet released
// are kept with the user that took them, so a test can tell that a call
// released everything it did not hand over and released nothing it never
// had.
//
// Outside a watch the hooks only pass blocks to malloc, realloc and free and
// touch no shared state, so calls on many threads may use them at once;
// except that a container block above `heap_limit` is always refused: a
// hostile container that asks for gigabytes then gets MEMORY_ERROR instead
// of taking the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "brastelwick.h"
#include "heap.hpp"

namespace brstk_test::heap_probe {

using brstk::heap_user;

inline constexpr std::size_t heap_limit = std::size_t{64} << 20;

// One watch at a time, on the test's own thread.
class watch {
public:
    // fail_at: the 1-based number of the allocation to refuse, counted over
    // every user; 0 refuses none.
    explicit watch(uint64_t fail_at = 0);
    ~watch();
    watch(const watch &) = delete;
    watch &operator=(const watch &) = delete;

    // Allocations asked for (resizes included), the refused one included.
    uint64_t allocations() const;
    uint64_t allocations(heap_user user) const;
    // Blocks allocated and not yet released or handed over.
    std::size_t live() const;
    std::size_t live(heap_user user) const;
    // Releases and resizes of blocks this watch never handed out.
    uint64_t strays() const;

    // From now on every fresh block (from allocate; a resize keeps its
    // bytes) is filled with `pattern` before the library gets it, as a heap
    // that recycles old blocks would hand them out, so that a test sees
    // every byte the library leaves as it found it.
    void fill_fresh_blocks(uint8_t pattern);
};

// A block the library handed to the test, about to be freed by it.
void forget(void *block);

// Frees a block a container function returned.
inline void release(void *block) {
    if (block == nullptr) return;
    forget(block);
    std::free(block);
}

}  // namespace brstk_test::heap_probe

namespace brstk_test {

// Owns the block of a buffer_result from an allocating function.
class owned_result {
public:
    explicit owned_result(buffer_result r) : r_(r) {}
    ~owned_result() { heap_probe::release(r_.data); }
    owned_result(const owned_result &) = delete;
    owned_result &operator=(const owned_result &) = delete;

    const buffer_result &operator*() const { return r_; }
    const buffer_result *operator->() const { return &r_; }
    template <class T>
    const T &as() const {
        return *reinterpret_cast<const T *>(r_.data);
    }

private:
    buffer_result r_;
};

// Owns the entries of a loaded grammar.
class owned_grammar {
public:
    explicit owned_grammar(grammar_descriptor d) : d_(d) {}
    ~owned_grammar() { heap_probe::release(d_.entries); }
    owned_grammar(const owned_grammar &) = delete;
    owned_grammar &operator=(const owned_grammar &) = delete;

    const grammar_descriptor &operator*() const { return d_; }
    const grammar_descriptor *operator->() const { return &d_; }

private:
    grammar_descriptor d_;
};

}  // namespace brstk_test
