// Heap access of the JSON reader, and the namespace its functions live in.
//
// Every allocation of the reader (token table, targets, references, name and
// identity indices) goes through json_malloc, json_calloc and json_realloc,
// so that a test can make any one of them fail.  That failure injection only
// exists when BRSTK_FAULT_INJECTION is defined, which the library's own
// build never does: a test translation unit defines it and includes the
// reader's sources, getting a second, separate copy of the reader.
//
// The two copies must not meet at link time.  Every function of the reader
// is therefore declared inside BRSTK_READER_IMPL, an inline namespace whose
// name differs between the two builds, so `brstk::reader::tokenize` names
// the copy of whichever build the including file belongs to.  Plain data
// records (tokens, targets, references, the context) carry no code and are
// the same in both builds, so they stay outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(BRSTK_FAULT_INJECTION)
#define BRSTK_READER_IMPL impl_fault_injection
#else
#define BRSTK_READER_IMPL impl
#endif

namespace brstk::reader {
inline namespace BRSTK_READER_IMPL {

#if defined(BRSTK_FAULT_INJECTION)
// Test-only bookkeeping: the countdown to the allocation that fails (0: none
// fails), every allocation made, and the blocks not yet released.
struct fault_plan {
    uint64_t fail_at = 0;
    uint64_t allocations = 0;
    int64_t live_blocks = 0;
};
inline fault_plan faults;

[[nodiscard]] inline bool next_allocation_fails() noexcept {
    faults.allocations += 1;
    return faults.fail_at != 0 && faults.allocations == faults.fail_at;
}
#endif

[[nodiscard]] inline void *json_malloc(size_t n) noexcept {
#if defined(BRSTK_FAULT_INJECTION)
    if (next_allocation_fails()) return nullptr;
    void *p = std::malloc(n);
    if (p != nullptr) faults.live_blocks += 1;
    return p;
#else
    return std::malloc(n);
#endif
}

[[nodiscard]] inline void *json_calloc(size_t count, size_t n) noexcept {
#if defined(BRSTK_FAULT_INJECTION)
    if (next_allocation_fails()) return nullptr;
    void *p = std::calloc(count, n);
    if (p != nullptr) faults.live_blocks += 1;
    return p;
#else
    return std::calloc(count, n);
#endif
}

// Like realloc: on failure the old block stays allocated and unchanged.
[[nodiscard]] inline void *json_realloc(void *old, size_t n) noexcept {
#if defined(BRSTK_FAULT_INJECTION)
    if (next_allocation_fails()) return nullptr;
    void *p = std::realloc(old, n);
    if (p != nullptr && old == nullptr) faults.live_blocks += 1;
    return p;
#else
    return std::realloc(old, n);
#endif
}

inline void json_free(void *p) noexcept {
#if defined(BRSTK_FAULT_INJECTION)
    if (p != nullptr) faults.live_blocks -= 1;
#endif
    std::free(p);
}

// n elements of `size` bytes, or false when that does not fit in size_t.
[[nodiscard]] constexpr bool array_bytes(uint64_t n, size_t size, size_t &bytes) noexcept {
    if (size != 0 && n > SIZE_MAX / size) return false;
    bytes = static_cast<size_t>(n) * size;
    return true;
}

}  // namespace BRSTK_READER_IMPL
}  // namespace brstk::reader
