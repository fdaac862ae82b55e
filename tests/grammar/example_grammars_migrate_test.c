/* SPDX-License-Identifier: MIT */
/* The two grammars of the migration example, for the checker's test of the
 * grammars the project ships: the example is compiled here as it is, its
 * main renamed, and its grammars handed out through example_grammars.h. */
#define main example_migrate_main
#include "../../examples/migrate.c"
#undef main

#include "grammar/example_grammars.h"

example_grammar example_migrate_grammar(int version) {
    example_grammar g;
    g.name = version == 1 ? "migrate v1" : "migrate v2";
    g.root = version == 1 ? V1_PLAYLIST : V2_PLAYLIST;
    g.count = version == 1 ? COUNT(grammar_v1) : COUNT(grammar_v2);
    g.entries = version == 1 ? grammar_v1 : grammar_v2;
    return g;
}
