/* SPDX-License-Identifier: MIT */
/* The grammars of the mistakes table compiled as C11, where BRSTK_SCALAR
 * makes a char * member a STRING through _Generic.  The table in
 * mistakes_test.cpp checks that they are the entries its C++ compile of the
 * same header gives.  Relies on mistakes_test.h alone. */
#include "grammar/mistakes_test.h"

#if !defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L
#error "the mistakes table's C grammars are C11"
#endif

const struct mk_fixtures *mk_fixtures_c11(void) { return mk_this_compile(); }
