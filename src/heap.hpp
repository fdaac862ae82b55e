// The library's heap.  Two users, each with its own pair of functions:
//
//  - container blocks (heap_alloc, heap_free, heap_ptr): every block a
//    container function allocates, the blocks it hands to its caller
//    included.  Blocks that stay inside a call are held by a heap_ptr so
//    that each early return releases them; blocks handed over come from
//    malloc and the caller releases them with free().
//  - the engine's working memory (work_alloc, work_calloc, work_free): the
//    pending-pointer records and the index tables a conversion builds and
//    releases before it returns.  None of it ever reaches a caller.
//
// Fault hooks: the functions in test_hooks are declared weak and hidden and
// are defined nowhere in the library.  In the shared library the references
// resolve to null when it is linked, so nothing outside can install a hook,
// nothing is exported for it, and every block comes straight from the C
// heap; the only cost is one test of an address fixed at link time.  Only a
// program that links the static library and defines them itself (the test
// suite) sees its definitions, which is how every allocation can be made to
// fail in turn and how blocks still live after a call are found.  The two
// users have separate hooks, so a test can watch one without counting the
// other.  A hook must return memory that free() releases (blocks handed to
// a caller are released that way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brstk {

namespace test_hooks {
// Container blocks.
[[gnu::weak, gnu::visibility("hidden")]] void *allocate(std::size_t size) noexcept;
[[gnu::weak, gnu::visibility("hidden")]] void release(void *block) noexcept;
// The engine's working memory.
[[gnu::weak, gnu::visibility("hidden")]] void *engine_allocate(std::size_t size) noexcept;
[[gnu::weak, gnu::visibility("hidden")]] void engine_release(void *block) noexcept;
}  // namespace test_hooks

// ---- container blocks -----------------------------------------------------

[[nodiscard]] inline void *heap_alloc(std::size_t size) noexcept {
    if (test_hooks::allocate != nullptr) return test_hooks::allocate(size);
    return std::malloc(size);
}

inline void heap_free(void *block) noexcept {
    if (block == nullptr) return;
    if (test_hooks::release != nullptr) {
        test_hooks::release(block);
        return;
    }
    std::free(block);
}

struct heap_deleter {
    void operator()(void *block) const noexcept { heap_free(block); }
};

// Owns one heap block; release() hands it on (to the caller) without freeing.
template <class T>
using heap_ptr = std::unique_ptr<T, heap_deleter>;

template <class T>
[[nodiscard]] heap_ptr<T> heap_new_array(std::size_t count) noexcept {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return heap_ptr<T>{};
    return heap_ptr<T>{static_cast<T *>(heap_alloc(count * sizeof(T)))};
}

// ---- the engine's working memory -------------------------------------------

[[nodiscard]] inline void *work_alloc(std::size_t size) noexcept {
    if (test_hooks::engine_allocate != nullptr) return test_hooks::engine_allocate(size);
    return std::malloc(size);
}

// `count` zeroed elements of `size` bytes; null when that does not fit a
// size_t or the memory cannot be had.
[[nodiscard]] inline void *work_calloc(std::size_t count, std::size_t size) noexcept {
    if (test_hooks::engine_allocate != nullptr) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        void *block = test_hooks::engine_allocate(count * size);
        if (block != nullptr) std::memset(block, 0, count * size);
        return block;
    }
    return std::calloc(count, size);
}

inline void work_free(void *block) noexcept {
    if (block == nullptr) return;
    if (test_hooks::engine_release != nullptr) {
        test_hooks::engine_release(block);
        return;
    }
    std::free(block);
}

}  // namespace brstk
