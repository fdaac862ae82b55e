// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

extern "C" int brstk_c_roundtrip(void);

// The C program returns 0, or the number of the step that went wrong:
// 1x big-endian, 2x little-endian (x: 1 measure, 2 encode, 3 bytes,
// 4 write past the end, 5 decode, 6 decoded values), 30 error names.
TEST(CApi, RoundTripFromC99) { EXPECT_EQ(brstk_c_roundtrip(), 0); }
