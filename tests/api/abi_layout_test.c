/* SPDX-License-Identifier: MIT */
/* The record layouts of the public header as a C99 compiler sees them; the
 * C++ half of the test (abi_layout_test.cpp) compares them with its own. */
#include "api/abi_layout.h"

/* C99 has no alignof: the offset of a member placed after one char. */
#define BRSTK_ALIGN_PROBE(t) \
    struct brstk_align_##t { \
        char pad;            \
        t value;             \
    };
#define BRSTK_NO_FIELD(t, f)
BRSTK_ABI_LAYOUT(BRSTK_ALIGN_PROBE, BRSTK_NO_FIELD)

#define BRSTK_C_TYPE(t) {#t, sizeof(t), offsetof(struct brstk_align_##t, value)},
#define BRSTK_C_FIELD(t, f) {#t "." #f, offsetof(t, f), sizeof(((t *)0)->f)},

const struct brstk_abi_fact brstk_abi_layout_c[] = {BRSTK_ABI_LAYOUT(BRSTK_C_TYPE, BRSTK_C_FIELD)};
const size_t brstk_abi_layout_c_count = sizeof brstk_abi_layout_c / sizeof brstk_abi_layout_c[0];
