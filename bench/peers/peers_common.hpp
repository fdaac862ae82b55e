// SPDX-License-Identifier: MIT
// Pieces the peers share: a stream buffer over caller memory (for the
// iostream-based archives), a bump allocator for protobuf-c, and the
// grammar helpers of bench/common.hpp.
#pragma once

#include <protobuf-c/protobuf-c.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <vector>

#include "common.hpp"
#include "harness.hpp"

namespace peers {

using bench::aligned_buffer;
using bench::named;

// A std::streambuf over a fixed block of memory, rewound for each call:
// cereal's and Boost's archives write to and read from it without any
// allocation, the fastest stream they can be given.
class span_buf : public std::streambuf {
public:
    void reset_out(void *data, size_t size) {
        char *p = static_cast<char *>(data);
        setp(p, p + size);
    }
    void reset_in(const void *data, size_t size) {
        char *p = const_cast<char *>(static_cast<const char *>(data));
        setg(p, p, p + size);
    }
    size_t written() const { return static_cast<size_t>(pptr() - pbase()); }
    size_t read() const { return static_cast<size_t>(gptr() - eback()); }
};

// A bump allocator handed to protobuf-c's unpack functions: allocation is a
// pointer increment into one block, freeing does nothing, and the block is
// rewound before each call.  protobuf-c's fastest documented way to unpack.
class arena {
public:
    explicit arena(size_t size) : block_(size) {
        allocator_.alloc = &arena::alloc;
        allocator_.free = &arena::release;
        allocator_.allocator_data = this;
    }
    void reset() { used_ = 0; }
    ProtobufCAllocator *allocator() { return &allocator_; }
    size_t used() const { return used_; }

    // Also used directly by the hand-written fills (strings of the JSON
    // readers, records placed by the peers).
    void *take(size_t size, size_t align = 8) {
        used_ = (used_ + align - 1) & ~(align - 1);
        if (used_ + size > block_.size()) return nullptr;
        void *p = block_.data() + used_;
        used_ += size;
        return p;
    }

private:
    static void *alloc(void *self, size_t size) { return static_cast<arena *>(self)->take(size); }
    static void release(void *, void *) {}

    aligned_buffer block_;
    size_t used_ = 0;
    ProtobufCAllocator allocator_{};
};

}  // namespace peers
