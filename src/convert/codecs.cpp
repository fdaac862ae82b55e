// SPDX-License-Identifier: MIT
// The four library codec tables as plain C function tables.  The walk itself
// uses the policy types of codecs.hpp; these tables are what a context holds
// and what `convert` recognises to pick the specialised walk.
#include "convert/codecs.hpp"

namespace brstk {
namespace {

// A zeroed context for the policy calls: the library policies ignore it.
const conversion_context no_context{};

template <class P>
struct table_of {
    static int copy_scalar(uint8_t *d, const uint8_t *s, uint32_t n) {
        return P::copy_scalar(no_context, d, s, n);
    }
    static void zero_fill(uint8_t *d, uint32_t n) { P::zero_fill(no_context, d, n); }
    static void copy_bytes(uint8_t *d, const uint8_t *s, uint32_t n) {
        P::copy_bytes(no_context, d, s, n);
    }
    static uint64_t convert_u8(uint8_t *d, const uint8_t *s) { return P::convert_u8(no_context, d, s); }
    static uint64_t write_u16(uint8_t *d, const uint8_t *s) { return P::write_u16(no_context, d, s); }
    static uint64_t write_u32(uint8_t *d, const uint8_t *s) { return P::write_u32(no_context, d, s); }
    static uint64_t write_u64(uint8_t *d, const uint8_t *s) { return P::write_u64(no_context, d, s); }
    static uint64_t read_u16(uint8_t *d, const uint8_t *s) { return P::read_u16(no_context, d, s); }
    static uint64_t read_u32(uint8_t *d, const uint8_t *s) { return P::read_u32(no_context, d, s); }
    static uint64_t read_u64(uint8_t *d, const uint8_t *s) { return P::read_u64(no_context, d, s); }

    static constexpr codec_table table() {
        // In the little-endian tables read_uN and write_uN are the same
        // function, as the byte order makes them identical.
        if constexpr (!P::reverse && !P::dry) {
            return {copy_scalar, zero_fill,  copy_bytes, convert_u8, write_u16,
                    write_u32,   write_u64,  write_u16,  write_u32,  write_u64};
        } else {
            return {copy_scalar, zero_fill, copy_bytes, convert_u8, write_u16,
                    write_u32,   write_u64, read_u16,   read_u32,   read_u64};
        }
    }
};

}  // namespace

const codec_table table_little_endian = table_of<little_endian_codec>::table();
const codec_table table_big_endian = table_of<big_endian_codec>::table();
const codec_table table_dry_little_endian = table_of<dry_little_endian_codec>::table();
const codec_table table_dry_big_endian = table_of<dry_big_endian_codec>::table();

}  // namespace brstk
