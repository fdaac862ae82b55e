/* SPDX-License-Identifier: MIT */
/* Compiled, never run: the public header must build as strict C (see the
 * header_check targets in tests/CMakeLists.txt for the flags), alone, and
 * when included twice, with its short names and, with BRSTK_NO_SHORT_NAMES,
 * without them.  Without them a program's own SUCCESS, LAST, error_code or
 * convert must compile, so this file declares each of them: a short name
 * the header left behind makes it fail. */
#include "brastelwick.h"
#include "brastelwick.h"

struct header_check_point {
    uint32_t id;
    char *label;
    struct header_check_point *next;
};

static const brstk_grammar_entry header_check_grammar[] = {
    BRSTK_SCALAR(struct header_check_point, id, 0),
    BRSTK_STRING(struct header_check_point, label, BRSTK_NULLABLE),
    BRSTK_POINTER(struct header_check_point, next, 1, BRSTK_NULLABLE | BRSTK_LAST),
    BRSTK_PROGRAM(BRSTK_OP_PUSH_VALUE, BRSTK_OP_PUSH_U8, 3, BRSTK_OP_LT, BRSTK_OP_END),
};

const char *brstk_header_check(void);

#ifdef BRSTK_NO_SHORT_NAMES
/* A program's own names, which the header no longer takes. */
enum header_check_status { SUCCESS, LAST, STRING, OP_END };
typedef int error_code;
typedef int grammar_entry;
typedef int size_result;
int convert(int value);
int convert(int value) { return value + SUCCESS + LAST + STRING + OP_END; }

const char *brstk_header_check(void) {
    brstk_size_result r = {BRSTK_SUCCESS, 0};
    error_code own = convert(0);
    r.size = header_check_grammar[2].flags & (BRSTK_POINTER | BRSTK_NULLABLE | BRSTK_PROGRAM_BYTES);
    return r.size == 0 || own != 6 ? NULL : brstk_get_error(r.error);
}
#else
const char *brstk_header_check(void) {
    grammar_entry entry = {0};
    brstk_grammar_entry *same = &entry;
    entry.flags = LAST | NULLABLE | PROGRAM_BYTES | BRSTK_ANY_TARGET;
    entry.default_value = BRSTK_UNBOUNDED;
    same->size = header_check_grammar[0].size;
    return entry.flags == 0 ? NULL : brstk_get_error(SUCCESS);
}
#endif
