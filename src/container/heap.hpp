// Heap blocks of the container functions.  Every block a container function
// allocates comes from heap_alloc() and, unless it is handed to the caller,
// goes back through heap_free(), held meanwhile by a heap_ptr so that each
// early return releases it.  Blocks handed to the caller come from malloc
// and are released by the caller with free().
//
// Fault hook: the two functions in test_hooks are declared weak and hidden
// and are defined nowhere in the library.  In the shared library the
// references resolve to null when it is linked, so nothing outside can
// install a hook and every block comes straight from malloc.  Only a program
// that links the static library and defines them itself (the test suite)
// sees its definitions, which is how every allocation can be made to fail
// in turn and how blocks still live after a call are found.  A hook must
// return memory that free() releases.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace brstk {

namespace test_hooks {
[[gnu::weak, gnu::visibility("hidden")]] void *allocate(std::size_t size) noexcept;
[[gnu::weak, gnu::visibility("hidden")]] void release(void *block) noexcept;
}  // namespace test_hooks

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

}  // namespace brstk
