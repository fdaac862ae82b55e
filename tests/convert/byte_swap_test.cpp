// SPDX-License-Identifier: MIT
// The byte-reversal kernels under big-endian scalar arrays, each one this
// processor can run, against a model that reverses one element after the
// other: every run length up to 80 elements, every placement of the source
// within 16 bytes and of the destination within 32, buffers that overlap
// either way, and no byte written outside the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "convert/byte_swap.hpp"

namespace {

using brstk::swap_kernel;

struct kernel_case {
    const char *name;
    swap_kernel kernel;
};

void PrintTo(const kernel_case &c, std::ostream *os) { *os << c.name; }

const kernel_case kernels[] = {
    {"portable", swap_kernel::portable},
    {"sse2", swap_kernel::sse2},
    {"ssse3", swap_kernel::ssse3},
    {"avx2", swap_kernel::avx2},
};

constexpr uint32_t sizes[] = {2, 4, 8};
constexpr size_t max_count = 80;
constexpr uint8_t guard = 0xA5;

// The ascending element loop, on one buffer holding both sides: element i is
// read from src + i * size, reversed and written to dst + i * size before
// element i + 1 is read.
void model(std::vector<uint8_t> &buffer, size_t dst, size_t src, size_t count, uint32_t size) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t element[8];
        const uint8_t *from = buffer.data() + src + i * size;
        std::reverse_copy(from, from + size, element);
        std::copy(element, element + size, buffer.data() + dst + i * size);
    }
}

// Distinct bytes, none equal to the guard, so that a byte moved to the
// wrong place or left unconverted shows.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(i * 7 + 1);
        v[i] = b == guard ? 0 : b;
    }
    return v;
}

// The kernels this processor has: one it lacks cannot run at all, so it
// has no case here (the library never picks it there: SwapKernelChoice
// below checks that on every machine).
std::vector<kernel_case> available_kernels() {
    std::vector<kernel_case> v;
    for (const kernel_case &k : kernels)
        if (brstk::swap_kernel_available(k.kernel)) v.push_back(k);
    return v;
}

class SwapKernels : public ::testing::TestWithParam<kernel_case> {
protected:
    void run(uint8_t *dst, const uint8_t *src, size_t count, uint32_t size) const {
        brstk::swap_elements_with(GetParam().kernel, dst, src, count, size);
    }
};

TEST_P(SwapKernels, SeparateBuffersAtEveryLengthAndPlacement) {
    for (uint32_t size : sizes) {
        for (size_t count = 0; count <= max_count; ++count) {
            const size_t bytes = count * size;
            for (size_t src_at = 0; src_at < 16; ++src_at) {
                for (size_t dst_at = 0; dst_at < 32; ++dst_at) {
                    // Source first, destination after it, guards around both.
                    const size_t dst_base = 16 + bytes + 16;
                    std::vector<uint8_t> buffer(dst_base + 32 + bytes + 16, guard);
                    const std::vector<uint8_t> values = pattern(bytes);
                    std::copy(values.begin(), values.end(), buffer.begin() + 16 +
                                                                static_cast<ptrdiff_t>(src_at));
                    std::vector<uint8_t> want = buffer;
                    model(want, dst_base + dst_at, 16 + src_at, count, size);
                    run(buffer.data() + dst_base + dst_at, buffer.data() + 16 + src_at, count,
                        size);
                    ASSERT_EQ(buffer, want) << "size " << size << ", " << count
                                            << " elements, source at " << src_at
                                            << ", destination at " << dst_at;
                }
            }
        }
    }
}

// Converting in place, and with the destination before or after the start
// of the source by less than the run: the bytes are the ones the element
// loop leaves.
TEST_P(SwapKernels, OverlappingBuffers) {
    for (uint32_t size : sizes) {
        for (size_t count = 0; count <= max_count; ++count) {
            const size_t bytes = count * size;
            for (int shift = -40; shift <= 40; ++shift) {
                const size_t src = 48;
                const size_t dst = static_cast<size_t>(static_cast<ptrdiff_t>(src) + shift);
                std::vector<uint8_t> buffer(src + bytes + 48, guard);
                const std::vector<uint8_t> values = pattern(bytes);
                std::copy(values.begin(), values.end(), buffer.begin() + static_cast<ptrdiff_t>(src));
                std::vector<uint8_t> want = buffer;
                model(want, dst, src, count, size);
                run(buffer.data() + dst, buffer.data() + src, count, size);
                ASSERT_EQ(buffer, want) << "size " << size << ", " << count
                                        << " elements, destination " << shift
                                        << " bytes from the source";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SwapKernels, ::testing::ValuesIn(available_kernels()),
                         [](const ::testing::TestParamInfo<kernel_case> &info) {
                             return std::string(info.param.name);
                         });

// The kernel picked for every run is one the processor has, and no narrower
// than any other it has.
TEST(SwapKernelChoice, BestIsTheWidestAvailable) {
    const swap_kernel best = brstk::best_swap_kernel();
    EXPECT_TRUE(brstk::swap_kernel_available(best));
    EXPECT_TRUE(brstk::swap_kernel_available(swap_kernel::portable));
    for (const kernel_case &c : kernels) {
        if (brstk::swap_kernel_available(c.kernel)) {
            EXPECT_LE(static_cast<int>(c.kernel), static_cast<int>(best)) << c.name;
        }
    }
#if defined(__x86_64__)
    // SSE2 is part of every 64-bit x86 processor.
    EXPECT_TRUE(brstk::swap_kernel_available(swap_kernel::sse2));
#endif
}

}  // namespace
