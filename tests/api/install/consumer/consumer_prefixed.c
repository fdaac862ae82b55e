/* SPDX-License-Identifier: MIT */
/* A C program using the installed library with its prefixed names only: it
 * has a SUCCESS and a LAST of its own, stores a record in a container,
 * loads it back and releases the block with brstk_free. */
#define BRSTK_NO_SHORT_NAMES
#include <brastelwick.h>
#include <stddef.h>
#include <stdio.h>

enum consumer_status { SUCCESS, LAST };

struct point {
    uint16_t x;
    uint32_t y;
};

static const brstk_grammar_entry point_grammar[] = {
    BRSTK_SCALAR(struct point, x, 0),
    BRSTK_SCALAR(struct point, y, BRSTK_LAST),
};

int main(void) {
    struct point p = {0x0102, 0x03040506};
    brstk_buffer_result s = brstk_store(1, 2, point_grammar, &p, 1, 1);
    if (s.error != BRSTK_SUCCESS) {
        fprintf(stderr, "store: %s\n", brstk_get_error(s.error));
        return 1;
    }
    brstk_buffer_result l = brstk_load(1, 2, point_grammar, s.size, s.data, 1);
    brstk_free(s.data);
    if (l.error != BRSTK_SUCCESS || l.size != sizeof p) {
        fprintf(stderr, "load: %s, %u bytes\n", brstk_get_error(l.error), (unsigned)l.size);
        return 1;
    }
    const struct point *back = (const struct point *)l.data;
    enum consumer_status status = back->x == p.x && back->y == p.y ? SUCCESS : LAST;
    brstk_free(l.data);
    if (status != SUCCESS) {
        fputs("load: the record came back changed\n", stderr);
        return 1;
    }
    printf("consumer_prefixed: %s, %u bytes\n", brstk_get_error(l.error), (unsigned)l.size);
    return 0;
}
