// SPDX-License-Identifier: MIT
// The byte-reversal kernels of scalar runs and the choice among them.  The
// x86 kernels are compiled for their instruction set with target attributes
// and picked with the processor's feature bits, which the compiler runtime
// fills in before the program (or this library) starts running: nothing is
// cached here, so threads share no state.  Feature bits that were never
// filled in read as absent and select the portable loop.
#include "convert/byte_swap.hpp"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#define BRSTK_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace brstk {
namespace {

template <uint32_t Size>
struct element;
template <>
struct element<2> {
    using type = uint16_t;
    static type flip(type v) noexcept { return __builtin_bswap16(v); }
};
template <>
struct element<4> {
    using type = uint32_t;
    static type flip(type v) noexcept { return __builtin_bswap32(v); }
};
template <>
struct element<8> {
    using type = uint64_t;
    static type flip(type v) noexcept { return __builtin_bswap64(v); }
};

// One element after the other, each read before it is written: the
// behaviour every kernel must reproduce.
template <uint32_t Size>
void portable_run(uint8_t *dst, const uint8_t *src, size_t count) noexcept {
    using T = typename element<Size>::type;
    for (size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, src + i * Size, Size);
        v = element<Size>::flip(v);
        std::memcpy(dst + i * Size, &v, Size);
    }
}

#ifdef BRSTK_X86_KERNELS

// The vector kernels move whole 16- or 32-byte blocks.  The portable loop
// takes the elements before the first block, so that the block stores land
// on aligned addresses (a store straddling two cache lines is slow), and
// those after the last one.  Each block is loaded before it is stored and
// its store ends where its source ends, so with dst at or before src no
// store reaches a byte still to be loaded.

// Elements to take before the first block so that it is stored at a
// multiple of `Align`.  A destination not aligned to its element size never
// gets there, and starts with the blocks.
template <uint32_t Size, uintptr_t Align>
size_t lead_elements(const uint8_t *dst, size_t count) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(dst);
    if ((at & (Size - 1)) != 0) return 0;
    const size_t lead = ((Align - (at & (Align - 1))) & (Align - 1)) / Size;
    return lead < count ? lead : count;
}

// pshufb indices that reverse each element of a 16-byte block.
template <uint32_t Size>
__attribute__((target("ssse3"), always_inline)) inline __m128i reversal_mask() noexcept {
    if constexpr (Size == 2) {
        return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    } else if constexpr (Size == 4) {
        return _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    } else {
        return _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    }
}

// Without a byte shuffle: reverse the 16-bit words of each element, then
// swap the two bytes of every word.
template <uint32_t Size>
__attribute__((target("sse2"), always_inline)) inline __m128i sse2_flip(__m128i v) noexcept {
    if constexpr (Size == 4) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    if constexpr (Size == 8) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

template <uint32_t Size>
__attribute__((target("sse2"))) void sse2_run(uint8_t *dst, const uint8_t *src,
                                             size_t count) noexcept {
    const size_t lead = lead_elements<Size, 16>(dst, count);
    portable_run<Size>(dst, src, lead);
    dst += lead * Size;
    src += lead * Size;
    const size_t bytes = (count - lead) * Size;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), sse2_flip<Size>(v));
    }
    portable_run<Size>(dst + i, src + i, (bytes - i) / Size);
}

template <uint32_t Size>
__attribute__((target("ssse3"))) void ssse3_run(uint8_t *dst, const uint8_t *src,
                                               size_t count) noexcept {
    const __m128i mask = reversal_mask<Size>();
    const size_t lead = lead_elements<Size, 16>(dst, count);
    portable_run<Size>(dst, src, lead);
    dst += lead * Size;
    src += lead * Size;
    const size_t bytes = (count - lead) * Size;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_shuffle_epi8(v, mask));
    }
    portable_run<Size>(dst + i, src + i, (bytes - i) / Size);
}

template <uint32_t Size>
__attribute__((target("avx2"))) void avx2_run(uint8_t *dst, const uint8_t *src,
                                             size_t count) noexcept {
    const __m128i mask = reversal_mask<Size>();
    const __m256i wide_mask = _mm256_broadcastsi128_si256(mask);
    const size_t lead = lead_elements<Size, 32>(dst, count);
    portable_run<Size>(dst, src, lead);
    dst += lead * Size;
    src += lead * Size;
    const size_t bytes = (count - lead) * Size;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_shuffle_epi8(v, wide_mask));
    }
    if (i + 16 <= bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_shuffle_epi8(v, mask));
        i += 16;
    }
    portable_run<Size>(dst + i, src + i, (bytes - i) / Size);
}

#endif  // BRSTK_X86_KERNELS

template <uint32_t Size>
void run(swap_kernel k, uint8_t *dst, const uint8_t *src, size_t count) noexcept {
    switch (k) {
#ifdef BRSTK_X86_KERNELS
        case swap_kernel::avx2: avx2_run<Size>(dst, src, count); return;
        case swap_kernel::ssse3: ssse3_run<Size>(dst, src, count); return;
        case swap_kernel::sse2: sse2_run<Size>(dst, src, count); return;
#endif
        default: portable_run<Size>(dst, src, count); return;
    }
}

}  // namespace

bool swap_kernel_available(swap_kernel k) noexcept {
    switch (k) {
        case swap_kernel::portable: return true;
#ifdef BRSTK_X86_KERNELS
        case swap_kernel::sse2: return __builtin_cpu_supports("sse2") != 0;
        case swap_kernel::ssse3: return __builtin_cpu_supports("ssse3") != 0;
        case swap_kernel::avx2: return __builtin_cpu_supports("avx2") != 0;
#endif
        default: return false;
    }
}

swap_kernel best_swap_kernel() noexcept {
    for (swap_kernel k : {swap_kernel::avx2, swap_kernel::ssse3, swap_kernel::sse2}) {
        if (swap_kernel_available(k)) return k;
    }
    return swap_kernel::portable;
}

void swap_elements_with(swap_kernel k, uint8_t *dst, const uint8_t *src, size_t count,
                        uint32_t size) noexcept {
    // A destination that starts inside the source, past its start, would
    // have a block store change bytes still to be loaded: there the
    // ascending loop alone gives the right bytes.
    const auto d = reinterpret_cast<uintptr_t>(dst);
    const auto s = reinterpret_cast<uintptr_t>(src);
    if (d > s && d - s < count * size) k = swap_kernel::portable;
    switch (size) {
        case 2: run<2>(k, dst, src, count); return;
        case 4: run<4>(k, dst, src, count); return;
        case 8: run<8>(k, dst, src, count); return;
        default: return;
    }
}

}  // namespace brstk
