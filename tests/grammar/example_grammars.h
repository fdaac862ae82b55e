/* SPDX-License-Identifier: MIT */
/* The grammars of examples/, compiled from the examples themselves by
 * example_grammars_*_test.c, for the checker's test that every grammar the
 * project ships passes it. */
#ifndef BRSTK_TEST_EXAMPLE_GRAMMARS_H
#define BRSTK_TEST_EXAMPLE_GRAMMARS_H

#include <stdint.h>

#include "brastelwick.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct example_grammar {
    const char *name;
    uint32_t root;
    uint32_t count;
    const grammar_entry *entries;
} example_grammar;

example_grammar example_demo_grammar(void);
example_grammar example_migrate_grammar(int version);

#ifdef __cplusplus
}
#endif

#endif
