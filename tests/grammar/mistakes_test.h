/* SPDX-License-Identifier: MIT */
/* The records of the grammar-mistakes table, each described rightly with
 * the BRSTK_* entry macros.  The table (mistakes_test.cpp) takes one of
 * these grammars, makes the one slip a hand-written entry makes, and shows
 * what the checker and a conversion say about the result; the grammar here
 * is the fix.  This header is compiled as C11 (mistakes_test.c, where
 * BRSTK_SCALAR reads a char * member's type through _Generic) and as C++20
 * (mistakes_test.cpp, through templates); each compile hands its grammars
 * over through one function named after its dialect, so one test can tell
 * that both dialects describe every record alike.  Relies on the C bitfield
 * layout of GCC and Clang (first member in the least significant bits), as
 * the demo does. */
#ifndef BRSTK_TESTS_MISTAKES_TEST_H
#define BRSTK_TESTS_MISTAKES_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "brastelwick.h"

/* One record type, its grammar and a record to convert. */
struct mk_fixture {
    const char *name;
    const grammar_entry *entries;
    uint32_t count; /* entries */
    uint32_t root;  /* 1-based root index */
    const void *record;
    uint32_t record_size;
};

/* What one compile of this header hands over. */
struct mk_fixtures {
    const struct mk_fixture *fixtures;
    uint32_t count;
};

#ifdef __cplusplus
extern "C" {
#endif
const struct mk_fixtures *mk_fixtures_c11(void);
const struct mk_fixtures *mk_fixtures_cxx(void);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define MK_U32(x) static_cast<uint32_t>(x)
#define MK_NULL nullptr
#else
#define MK_U32(x) ((uint32_t)(x))
#define MK_NULL NULL
#endif

/* A number and a string: the string's type makes the entry a STRING. */
struct mk_named {
    uint32_t id;
    const char *label;
};
static const grammar_entry mk_named_grammar[] = {
    BRSTK_SCALAR(struct mk_named, id, 0),
    BRSTK_SCALAR(struct mk_named, label, LAST),
};
static const struct mk_named mk_named_record = {7, "origin"};

/* Two words. */
struct mk_pair {
    uint32_t a;
    uint32_t b;
};
static const grammar_entry mk_pair_grammar[] = {
    BRSTK_SCALAR(struct mk_pair, a, 0),
    BRSTK_SCALAR(struct mk_pair, b, LAST),
};
static const struct mk_pair mk_pair_record = {0x11111111u, 0x22222222u};

/* A nested struct, then a word. */
struct mk_outer {
    struct mk_pair in;
    uint32_t z;
};
#define MK_OUTER_PAIR 3
static const grammar_entry mk_outer_grammar[] = {
    BRSTK_RECORD(struct mk_outer, in, MK_OUTER_PAIR, 0),
    BRSTK_SCALAR(struct mk_outer, z, LAST),

    BRSTK_SCALAR(struct mk_pair, a, 0),
    BRSTK_SCALAR(struct mk_pair, b, LAST),
};
static const struct mk_outer mk_outer_record = {{0x11111111u, 0x22222222u}, 0x33333333u};

/* A wide field, then a word. */
struct mk_wide {
    uint64_t a;
    uint32_t b;
};
static const grammar_entry mk_wide_grammar[] = {
    BRSTK_SCALAR(struct mk_wide, a, 0),
    BRSTK_SCALAR(struct mk_wide, b, LAST),
};
static const struct mk_wide mk_wide_record = {0x0102030405060708ull, 0x090A0B0Cu};

/* Two bitfields filling one 32-bit unit. */
struct mk_tagged {
    uint32_t id;
    struct {
        unsigned kind : 20;
        unsigned channel : 12;
    } tag;
};
static const grammar_entry mk_tagged_grammar[] = {
    BRSTK_SCALAR(struct mk_tagged, id, 0),
    BRSTK_BITS(struct mk_tagged, tag, kind, 0, 20, 0),
    BRSTK_BITS(struct mk_tagged, tag, channel, 20, 12, LAST),
};
static const struct mk_tagged mk_tagged_record = {5, {0x12345u, 0xABCu}};

/* A count and the array it counts. */
struct mk_counted {
    uint8_t n;
    uint16_t a[4];
};
static const grammar_entry mk_counted_grammar[] = {
    BRSTK_SCALAR(struct mk_counted, n, ELEMENT_COUNT),
    BRSTK_ARRAY(struct mk_counted, a, LAST),
};
static const struct mk_counted mk_counted_record = {3, {0x0101u, 0x0202u, 0x0303u, 0}};

/* A count and an array of records. */
struct mk_pairs {
    uint8_t n;
    struct mk_pair items[3];
};
#define MK_PAIRS_PAIR 3
static const grammar_entry mk_pairs_grammar[] = {
    BRSTK_SCALAR(struct mk_pairs, n, ELEMENT_COUNT),
    BRSTK_RECORD_ARRAY(struct mk_pairs, items, MK_PAIRS_PAIR, LAST),

    BRSTK_SCALAR(struct mk_pair, a, 0),
    BRSTK_SCALAR(struct mk_pair, b, LAST),
};
static const struct mk_pairs mk_pairs_record = {
    2, {{0x0A0A0A0Au, 0x0B0B0B0Bu}, {0x0C0C0C0Cu, 0x0D0D0D0Du}, {0, 0}}};

/* A list: each node points at the next. */
struct mk_link {
    uint32_t id;
    struct mk_link *next;
};
#define MK_LINK 1
static const grammar_entry mk_link_grammar[] = {
    BRSTK_SCALAR(struct mk_link, id, 0),
    BRSTK_POINTER(struct mk_link, next, MK_LINK, NULLABLE | LAST),
};
static struct mk_link mk_link_tail = {2, MK_NULL};
static const struct mk_link mk_link_record = {1, &mk_link_tail};

/* A union chosen by the byte before it, which a program bounds. */
union mk_value {
    uint16_t h;
    uint32_t w;
};
struct mk_choice {
    uint8_t kind; /* 0: h, 1: w */
    union mk_value v;
};
#define MK_CHOICE_VARIANTS 3
#define MK_CHOICE_PROGRAM 5
/* kind <= 1 */
#define MK_CHOICE_PROGRAM_BYTES OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_LE, OP_END
static const grammar_entry mk_choice_grammar[] = {
    BRSTK_SELECTOR(struct mk_choice, kind, 0, 0),
    BRSTK_UNION(struct mk_choice, v, MK_CHOICE_VARIANTS, MK_CHOICE_PROGRAM, LAST),

    BRSTK_SCALAR(union mk_value, h, LAST),
    BRSTK_SCALAR(union mk_value, w, LAST),

    BRSTK_PROGRAM(MK_CHOICE_PROGRAM_BYTES),
};
static const struct mk_choice mk_choice_record = {1, {0x4321u}};

#define MK_COUNT(g) MK_U32(sizeof(g) / sizeof((g)[0]))
#define MK_FIXTURE(name, root)                                                 \
    {                                                                          \
#name, name##_grammar, MK_COUNT(name##_grammar), root, &name##_record, \
            MK_U32(sizeof(name##_record))                                      \
    }

static const struct mk_fixture mk_fixture_table[] = {
    MK_FIXTURE(mk_named, 1), MK_FIXTURE(mk_pair, 1),       MK_FIXTURE(mk_outer, 1),
    MK_FIXTURE(mk_wide, 1),  MK_FIXTURE(mk_tagged, 1),     MK_FIXTURE(mk_counted, 1),
    MK_FIXTURE(mk_pairs, 1), MK_FIXTURE(mk_link, MK_LINK), MK_FIXTURE(mk_choice, 1),
};

/* The fixtures of this compile; the caller names it after the dialect. */
static const struct mk_fixtures *mk_this_compile(void) {
    static const struct mk_fixtures all = {mk_fixture_table, MK_COUNT(mk_fixture_table)};
    return &all;
}

#endif /* BRSTK_TESTS_MISTAKES_TEST_H */
