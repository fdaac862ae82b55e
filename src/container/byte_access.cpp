// SPDX-License-Identifier: MIT
// The exported little-endian byte helpers: thin wrappers over bytes.hpp,
// which the library's own code calls directly.  Each has two names, the
// brstk_read_le* and brstk_write_le* ones being aliases (second_names.hpp).
#include "bytes.hpp"

#include "brastelwick.h"
#include "second_names.hpp"

extern "C" {

uint16_t __internal_read_u16(const void *bytes) {
    return brstk::bytes::load_le16(static_cast<const uint8_t *>(bytes));
}

uint32_t __internal_read_u32(const void *bytes) {
    return brstk::bytes::load_le32(static_cast<const uint8_t *>(bytes));
}

uint64_t __internal_read_u64(const void *bytes) {
    return brstk::bytes::load_le64(static_cast<const uint8_t *>(bytes));
}

void __internal_write_u16(void *bytes, uint16_t value) {
    brstk::bytes::store_le16(static_cast<uint8_t *>(bytes), value);
}

void __internal_write_u32(void *bytes, uint32_t value) {
    brstk::bytes::store_le32(static_cast<uint8_t *>(bytes), value);
}

void __internal_write_u64(void *bytes, uint64_t value) {
    brstk::bytes::store_le64(static_cast<uint8_t *>(bytes), value);
}

}  // extern "C"

BRSTK_SECOND_NAME(brstk_read_le16, __internal_read_u16);
BRSTK_SECOND_NAME(brstk_read_le32, __internal_read_u32);
BRSTK_SECOND_NAME(brstk_read_le64, __internal_read_u64);
BRSTK_SECOND_NAME(brstk_write_le16, __internal_write_u16);
BRSTK_SECOND_NAME(brstk_write_le32, __internal_write_u32);
BRSTK_SECOND_NAME(brstk_write_le64, __internal_write_u64);
