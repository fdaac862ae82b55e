/* SPDX-License-Identifier: MIT */
/*
 * any_target.c - two pointers to one object, seen as two record types:
 * refused unless the pointer entry says ANY_TARGET.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brastelwick.h"
#include "show.h"

struct base { uint16_t kind; };
struct derived { struct base base; uint16_t extra; };
struct refs {
    struct derived *full;
    struct base *view; /* the same object, as its first member */
};

#define REFS 1    /* entries 1..2 */
#define DERIVED 3 /* entries 3..4 */
#define BASE 5    /* entry 5 */

static const grammar_entry grammar[] = {
    BRSTK_POINTER(struct refs, full, DERIVED, 0),
    BRSTK_POINTER(struct refs, view, BASE, LAST),
    BRSTK_RECORD(struct derived, base, BASE, 0),
    BRSTK_SCALAR(struct derived, extra, LAST),
    BRSTK_SCALAR(struct base, kind, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct derived d = {{7}, 42};
    struct refs in = {&d, &d.base};
    grammar_entry g[COUNT];
    uint8_t bytes[32];
    size_result r, need;
    struct refs *back;

    r = brstk_encode_big_endian(REFS, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    printf("as written: %s\n", brstk_get_error(r.error));

    memcpy(g, grammar, sizeof g);
    g[1].flags |= ANY_TARGET; /* `view` may land on a record of another type */
    r = brstk_encode_big_endian(REFS, COUNT, g, sizeof in, &in, sizeof bytes, bytes, 0);
    show_bytes("with ANY_TARGET", bytes, r.size);

    need = brstk_decode_big_endian(REFS, COUNT, g, r.size, bytes, 0, NULL, 0);
    back = malloc(need.size);
    if (back == NULL)
        return 1;
    r = brstk_decode_big_endian(REFS, COUNT, g, r.size, bytes, need.size, back, 0);
    printf("decoded: %s: kind %u extra %u, view %s &full->base\n", brstk_get_error(r.error),
           (unsigned)back->view->kind, (unsigned)back->full->extra,
           back->view == &back->full->base ? "==" : "!=");
    free(back);
    return 0;
}
