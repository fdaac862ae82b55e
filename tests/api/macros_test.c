/* SPDX-License-Identifier: MIT */
/* The entry macros' grammars (macros_test.h) as C: built into the test
 * program as C11, where _Generic checks the members and makes char *
 * scalars strings, and once more as C99, where the forms state the kinds.
 *
 * Defining BRSTK_MACROS_MISUSE to a number from 1 up compiles one grammar
 * entry whose form does not fit its member, which must not compile (the
 * api.macros_misuse tests in tests/CMakeLists.txt, in C99, C11 and as
 * C++20); 0 compiles the same members with the forms that fit them. */
#include "macros_test.h"

#if defined(__cplusplus)
const struct mt_suite *mt_suite_cxx(void) { return mt_this_suite(); }
#elif __STDC_VERSION__ >= 201112L
const struct mt_suite *mt_suite_c11(void) { return mt_this_suite(); }
#else
const struct mt_suite *mt_suite_c99(void) { return mt_this_suite(); }
#endif

#ifdef BRSTK_MACROS_MISUSE
struct mt_misuse {
    uint32_t id;
    int16_t *samples;        /* points at numbers, not at a record */
    struct mt_vertex corner; /* a record held inline */
    struct mt_vertex *peer;  /* points at a record */
    uint8_t raw[4];          /* an array */
    const char *label;       /* a string */
    struct {
        unsigned low : 8;
        unsigned high : 8;
    } unit;
};

/* Declared first so that C++ gives it external linkage, as C does. */
extern const grammar_entry mt_misuse_grammar[];
const grammar_entry mt_misuse_grammar[] = {
#if BRSTK_MACROS_MISUSE == 0
    BRSTK_POINTER(struct mt_misuse, peer, 2, 0),
    BRSTK_RECORD(struct mt_misuse, corner, 2, 0),
    BRSTK_ARRAY(struct mt_misuse, raw, 0),
    BRSTK_STRING(struct mt_misuse, label, 0),
    BRSTK_BITS(struct mt_misuse, unit, high, 24, 8, 0),
    BRSTK_PROGRAM(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                  23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                  255),
#elif BRSTK_MACROS_MISUSE == 1
    /* the forbidden pointer member: a pointer to a record as a scalar */
    BRSTK_SCALAR(struct mt_misuse, peer, 0),
#elif BRSTK_MACROS_MISUSE == 2
    /* a pointer whose target is no record */
    BRSTK_POINTER(struct mt_misuse, samples, 2, 0),
#elif BRSTK_MACROS_MISUSE == 3
    /* a nested record as a scalar */
    BRSTK_SCALAR(struct mt_misuse, corner, 0),
#elif BRSTK_MACROS_MISUSE == 4
    /* a pointer as an inline array: its capacity would be a guess */
    BRSTK_ARRAY(struct mt_misuse, samples, 0),
#elif BRSTK_MACROS_MISUSE == 5
    /* a string that is no char pointer */
    BRSTK_STRING(struct mt_misuse, samples, 0),
#elif BRSTK_MACROS_MISUSE == 6
    /* a bitfield reaching past bit 31 */
    BRSTK_BITS(struct mt_misuse, unit, high, 25, 8, 0),
#elif BRSTK_MACROS_MISUSE == 7
    /* 45 program bytes in one carrier */
    BRSTK_PROGRAM(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                  23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                  43, 44),
#elif BRSTK_MACROS_MISUSE == 8
    /* a program byte that is no byte */
    BRSTK_PROGRAM(OP_PUSH_U8, 256, OP_END),
#endif
    BRSTK_SCALAR(struct mt_vertex, x, 0),
    BRSTK_SCALAR(struct mt_vertex, y, LAST),
};
#endif
