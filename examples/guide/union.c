/* SPDX-License-Identifier: MIT */
/*
 * union.c - a union whose variant a selector field chooses, with a
 * validator program that accepts only the selectors the union has.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brastelwick.h"
#include "show.h"

struct circle { uint16_t radius; };
struct box { uint16_t width, height; };

union shape_as {
    struct circle circle;
    struct box box;
};

struct shape {
    uint8_t kind; /* 0: circle, 1: box */
    union shape_as as;
};

#define SHAPE 1    /* entries 1..2 */
#define VARIANTS 3 /* entries 3..4: variant 0, variant 1 */
#define CIRCLE 5   /* entry 5 */
#define BOX 6      /* entries 6..7 */
#define KIND_OK 8  /* program: value < 2 */

static const grammar_entry grammar[] = {
    BRSTK_SELECTOR(struct shape, kind, KIND_OK, 0),
    BRSTK_UNION(struct shape, as, VARIANTS, 0, LAST),

    /* one single-entry record per selector value, on the union type */
    BRSTK_RECORD(union shape_as, circle, CIRCLE, LAST), /* kind 0 */
    BRSTK_RECORD(union shape_as, box, BOX, LAST),       /* kind 1 */

    BRSTK_SCALAR(struct circle, radius, LAST),
    BRSTK_SCALAR(struct box, width, 0),
    BRSTK_SCALAR(struct box, height, LAST),

    BRSTK_PROGRAM(OP_PUSH_VALUE, OP_PUSH_U8, 2, OP_LT, OP_END),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

static void encode(const char *title, const struct shape *s)
{
    uint8_t bytes[16];
    size_result r = brstk_encode_big_endian(SHAPE, COUNT, grammar, sizeof *s, s, sizeof bytes,
                                            bytes, 0);
    if (r.error == SUCCESS)
        show_bytes(title, bytes, r.size);
    else
        printf("%s: %s\n", title, brstk_get_error(r.error));
}

int main(void)
{
    struct shape c, b, bad;
    c.kind = 0;
    c.as.circle.radius = 5;
    b.kind = 1;
    b.as.box.width = 3;
    b.as.box.height = 4;
    bad = b;
    bad.kind = 2;
    encode("circle", &c);
    encode("box", &b);
    encode("kind 2", &bad);
    return 0;
}
