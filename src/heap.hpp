// SPDX-License-Identifier: MIT
// The library's heap: every block any part of the library allocates comes
// from here, and from nowhere else.  Four users, each named by a heap_user
// so that a test can tell them apart:
//
//  - container blocks (container_heap, heap_ptr): every block a
//    container function allocates, the blocks it hands to its caller
//    included.  Blocks that stay inside a call are held by a heap_ptr so
//    that each early return releases them; blocks handed over come from
//    malloc and the caller releases them with free().
//  - the engine's working memory (work_heap): the
//    pending-pointer records and the index tables a conversion builds and
//    releases before it returns.  None of it ever reaches a caller.
//  - the JSON reader's tables (reader_heap): tokens, targets, references and
//    the name and identity indices of one decode.
//  - the JSON writer's identity tables (writer_heap).
//
// Fault hooks: the functions in test_hooks are declared weak and hidden and
// are defined nowhere in the library.  In the shared library the references
// resolve to null when it is linked, so nothing outside can install a hook,
// nothing is exported for it, and every block comes straight from the C
// heap; the only cost is one test of an address fixed at link time.  Only a
// program that links the static library and defines them itself (the test
// suite, tests/support/heap_probe.cpp) sees its definitions, which is how
// every allocation can be made to fail in turn and how blocks still live
// after a call are found.  A hook must return memory that free() releases
// (blocks handed to a caller are released that way), and resize must behave
// as realloc: on failure the old block stays allocated and unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brstk {

enum class heap_user : uint8_t { container, engine, json_reader, json_writer };
inline constexpr std::size_t heap_user_count = 4;

// The user comes last, so that a call keeps its other arguments where the C
// heap's own function takes them and the path without a hook is the same
// code as a plain malloc, realloc or free.
namespace test_hooks {
[[gnu::weak, gnu::visibility("hidden")]] void *allocate(std::size_t size, heap_user user) noexcept;
[[gnu::weak, gnu::visibility("hidden")]] void *resize(void *block, std::size_t size,
                                                      heap_user user) noexcept;
[[gnu::weak, gnu::visibility("hidden")]] void release(void *block, heap_user user) noexcept;
}  // namespace test_hooks

// `n` elements of `size` bytes, or false when that does not fit a size_t.
[[nodiscard]] constexpr bool array_bytes(uint64_t n, std::size_t size,
                                         std::size_t &bytes) noexcept {
    if (size != 0 && n > SIZE_MAX / size) return false;
    bytes = static_cast<std::size_t>(n) * size;
    return true;
}

// The one seam: malloc, calloc, realloc and free for one user.  These are
// plain functions, so that the tests of the hooks are read where no hook is
// defined yet.
[[nodiscard]] inline void *heap_allocate(heap_user user, std::size_t size) noexcept {
    if (test_hooks::allocate != nullptr) return test_hooks::allocate(size, user);
    return std::malloc(size);
}

// `count` zeroed elements of `size` bytes; null when that does not fit a
// size_t or the memory cannot be had.
[[nodiscard]] inline void *heap_allocate_zeroed(heap_user user, std::size_t count,
                                                std::size_t size) noexcept {
    if (test_hooks::allocate != nullptr) {
        std::size_t bytes = 0;
        if (!array_bytes(count, size, bytes)) return nullptr;
        void *block = test_hooks::allocate(bytes, user);
        if (block != nullptr) std::memset(block, 0, bytes);
        return block;
    }
    return std::calloc(count, size);
}

// Like realloc: on failure the old block stays allocated and unchanged.
[[nodiscard]] inline void *heap_resize(heap_user user, void *block, std::size_t size) noexcept {
    if (test_hooks::resize != nullptr) return test_hooks::resize(block, size, user);
    return std::realloc(block, size);
}

inline void heap_release(heap_user user, void *block) noexcept {
    if (block == nullptr) return;
    if (test_hooks::release != nullptr) {
        test_hooks::release(block, user);
        return;
    }
    std::free(block);
}

// The seam bound to one user, as the parts of the library take it.
template <heap_user User>
struct heap_of {
    [[nodiscard]] static void *allocate(std::size_t size) noexcept {
        return heap_allocate(User, size);
    }
    [[nodiscard]] static void *allocate_zeroed(std::size_t count, std::size_t size) noexcept {
        return heap_allocate_zeroed(User, count, size);
    }
    [[nodiscard]] static void *resize(void *block, std::size_t size) noexcept {
        return heap_resize(User, block, size);
    }
    static void release(void *block) noexcept { heap_release(User, block); }
};

using container_heap = heap_of<heap_user::container>;
using work_heap = heap_of<heap_user::engine>;
using reader_heap = heap_of<heap_user::json_reader>;
using writer_heap = heap_of<heap_user::json_writer>;

// ---- container blocks -----------------------------------------------------

struct heap_deleter {
    void operator()(void *block) const noexcept { container_heap::release(block); }
};

// Owns one container block; release() hands it on (to the caller) without
// freeing.
template <class T>
using heap_ptr = std::unique_ptr<T, heap_deleter>;

template <class T>
[[nodiscard]] heap_ptr<T> heap_new_array(std::size_t count) noexcept {
    std::size_t bytes = 0;
    if (!array_bytes(count, sizeof(T), bytes)) return heap_ptr<T>{};
    return heap_ptr<T>{static_cast<T *>(container_heap::allocate(bytes))};
}

}  // namespace brstk
