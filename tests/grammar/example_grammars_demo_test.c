/* SPDX-License-Identifier: MIT */
/* The demo's grammar, for the checker's test of the grammars the project
 * ships: the example is compiled here as it is, its main renamed, and its
 * grammar handed out through example_grammars.h. */
#define main example_demo_main
#include "../../examples/demo.c"
#undef main

#include "grammar/example_grammars.h"

example_grammar example_demo_grammar(void) {
    example_grammar g;
    g.name = "demo";
    g.root = READING;
    g.count = GRAMMAR_COUNT;
    g.entries = grammar;
    return g;
}
