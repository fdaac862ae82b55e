// SPDX-License-Identifier: MIT
// The directions of a conversion: encoding reads a native record and writes
// its stream form, decoding the other way.  The record walk is instantiated
// per direction and the entry points take one.  Relies on nothing but
// <cstdint>.
#pragma once

#include <cstdint>

namespace brstk {

inline constexpr uint32_t mode_encode = 1;
inline constexpr uint32_t mode_decode = 2;

}  // namespace brstk
