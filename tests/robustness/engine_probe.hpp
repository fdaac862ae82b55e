// A view of the engine's working memory for tests (heap.hpp: work_alloc,
// work_calloc, work_free).  The test program defines the engine's
// allocation hooks (allocation_sweep_test.cpp): while a watch is open every
// block the engine asks for is counted, the Nth can be refused, and the
// blocks not yet released are kept, so a test can tell that a call released
// everything.  Outside a watch the hooks only pass blocks to malloc and
// free and touch no shared state, so calls on many threads may use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brstk_test::engine_probe {

class watch {
public:
    // fail_at: the 1-based number of the allocation to refuse; 0 refuses none.
    explicit watch(uint64_t fail_at = 0);
    ~watch();
    watch(const watch &) = delete;
    watch &operator=(const watch &) = delete;

    uint64_t allocations() const;  // allocations asked for, the refused one included
    std::size_t live() const;      // blocks allocated and not yet released
    uint64_t strays() const;       // releases of blocks this watch never handed out
};

}  // namespace brstk_test::engine_probe
