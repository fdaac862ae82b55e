// The exported little-endian byte helpers: thin wrappers over bytes.hpp,
// which the library's own code calls directly.
#include "bytes.hpp"

#include "brastelwick.h"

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
