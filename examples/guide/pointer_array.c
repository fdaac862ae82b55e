/* SPDX-License-Identifier: MIT */
/*
 * pointer_array.c - a pointer to an array of records, whose length a count
 * field before the pointer announces.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brastelwick.h"
#include "show.h"

struct point { int16_t x, y; };

struct path {
    uint8_t n;            /* elements at `points` */
    struct point *points; /* n points, or null when n is 0 */
};

#define PATH 1   /* entries 1..2 */
#define POINTS 3 /* entry 3: the array a pointer designates */
#define POINT 4  /* entries 4..5 */

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct path, n, ELEMENT_COUNT),
    BRSTK_POINTER(struct path, points, POINTS, NULLABLE | LAST),
    /* The target: an ARRAY of points at offset 0, with no capacity. */
    {.flags = ARRAY | LAST, .size = sizeof(struct point), .sub_index = POINT, .name = "points"},
    BRSTK_SCALAR(struct point, x, 0),
    BRSTK_SCALAR(struct point, y, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

static size_result encode(const struct path *p, uint8_t *bytes, uint32_t capacity)
{
    return brstk_encode_big_endian(PATH, COUNT, grammar, sizeof *p, p, capacity, bytes, 0);
}

int main(void)
{
    struct point corners[3] = {{0, 0}, {4, 0}, {4, 3}};
    struct path in = {3, corners};
    uint8_t bytes[32];
    size_result r, need;
    struct path *back;
    unsigned i;

    r = encode(&in, bytes, sizeof bytes);
    show_bytes("3 points", bytes, r.size);

    need = brstk_decode_big_endian(PATH, COUNT, grammar, r.size, bytes, 0, NULL, 0);
    back = malloc(need.size);
    if (back == NULL)
        return 1;
    r = brstk_decode_big_endian(PATH, COUNT, grammar, r.size, bytes, need.size, back, 0);
    printf("decoded: %s:", brstk_get_error(r.error));
    for (i = 0; i < back->n; i++)
        printf(" (%d, %d)", back->points[i].x, back->points[i].y);
    printf("\n");
    free(back);

    in.n = 0; /* a pointer to an array needs its count */
    printf("n 0, points set: %s\n", brstk_get_error(encode(&in, bytes, sizeof bytes).error));
    in.points = NULL;
    r = encode(&in, bytes, sizeof bytes);
    printf("n 0, points null: %s, %u bytes\n", brstk_get_error(r.error), (unsigned)r.size);
    in.n = 2;
    printf("n 2, points null: %s\n", brstk_get_error(encode(&in, bytes, sizeof bytes).error));
    return 0;
}
