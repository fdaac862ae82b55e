// SPDX-License-Identifier: MIT
// A C caller and the C++ library must lay out every record of the public
// header identically: same size, alignment, member offsets and member sizes.
// The C half of the table is built by abi_layout_test.c from the same list.
#include "api/abi_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace {

#define BRSTK_CXX_TYPE(t) {#t, sizeof(t), alignof(t)},
#define BRSTK_CXX_FIELD(t, f) {#t "." #f, offsetof(t, f), sizeof(t::f)},

const brstk_abi_fact kCxxLayout[] = {BRSTK_ABI_LAYOUT(BRSTK_CXX_TYPE, BRSTK_CXX_FIELD)};

TEST(AbiLayout, CAndCxxAgreeOnEveryRecord) {
    ASSERT_EQ(brstk_abi_layout_c_count, std::size(kCxxLayout));
    for (size_t i = 0; i < std::size(kCxxLayout); ++i) {
        const brstk_abi_fact &c = brstk_abi_layout_c[i];
        const brstk_abi_fact &cxx = kCxxLayout[i];
        ASSERT_STREQ(c.name, cxx.name);
        EXPECT_EQ(c.first, cxx.first)
            << cxx.name << (std::strchr(cxx.name, '.') ? " offset" : " size");
        EXPECT_EQ(c.second, cxx.second)
            << cxx.name << (std::strchr(cxx.name, '.') ? " size" : " alignment");
    }
}

// The result code travels as a 32-bit unsigned word.
TEST(AbiLayout, ErrorCodeIsOneWord) { EXPECT_EQ(sizeof(error_code), 4u); }

}  // namespace
