// SPDX-License-Identifier: MIT
// Byte reversal of a run of equal-sized scalars, the loop under a big-endian
// array of plain scalars.  On x86 the widest vector kernel the processor
// offers is picked once per run (the build's baseline may lack SSE
// entirely: 32-bit builds); elsewhere a portable loop does the work.
// Neither buffer needs any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brstk {

// The kernels, narrowest first.  `portable` exists everywhere; the others
// only where `swap_kernel_available` says so.
enum class swap_kernel { portable, sse2, ssse3, avx2 };

// Whether this processor (and build) can run the kernel.
[[nodiscard]] bool swap_kernel_available(swap_kernel k) noexcept;

// The widest kernel this processor can run.
[[nodiscard]] swap_kernel best_swap_kernel() noexcept;

// Writes `count` elements of `size` bytes (2, 4 or 8) from src to dst, the
// bytes of each reversed, with the given kernel (one that is available).
// The result is the one an ascending element-by-element loop gives, also
// when the buffers overlap.
void swap_elements_with(swap_kernel k, uint8_t *dst, const uint8_t *src, size_t count,
                        uint32_t size) noexcept;

// The same with the best kernel.
inline void swap_elements(uint8_t *dst, const uint8_t *src, size_t count,
                          uint32_t size) noexcept {
    swap_elements_with(best_swap_kernel(), dst, src, count, size);
}

}  // namespace brstk
