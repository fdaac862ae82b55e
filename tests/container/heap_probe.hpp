// A view of the container functions' heap for tests.  The test program
// defines the library's allocation hooks (allocation_faults_test.cpp): every
// block a container function allocates is counted while a watch is open,
// the Nth can be made to fail, and the blocks still live are kept, so a test
// can tell that a call released everything it did not hand over.
//
// Outside a watch the hooks only pass blocks to malloc and free, except
// that a block above `heap_limit` is always refused: a hostile container
// that asks for gigabytes then gets MEMORY_ERROR instead of taking the
// machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "brastelwick.h"

namespace brstk_test::heap_probe {

inline constexpr std::size_t heap_limit = std::size_t{64} << 20;

class watch {
public:
    // fail_at: the 1-based number of the allocation to refuse; 0 refuses none.
    explicit watch(uint64_t fail_at = 0);
    ~watch();
    watch(const watch &) = delete;
    watch &operator=(const watch &) = delete;

    uint64_t allocations() const;  // allocations asked for, the refused one included
    std::size_t live() const;      // blocks allocated and not yet released or handed over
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
