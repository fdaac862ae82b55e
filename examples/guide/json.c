/* SPDX-License-Identifier: MIT */
/*
 * json.c - a record graph written as JSON, in both layouts, and read back.
 * The second pointer to the same record is written as that record's
 * "__id__" number.  A NO_GAP scalar travels in JSON only.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brastelwick.h"

struct user { uint32_t id; const char *name; };

struct post {
    uint8_t tag_count;
    uint8_t rank;        /* right after tag_count: no gap before it */
    uint16_t tags[4];
    const char *title;
    struct user *author;
    struct user *editor; /* may be the author */
};

#define POST 1 /* entries 1..6 */
#define USER 7 /* entries 7..8 */

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct post, tag_count, ELEMENT_COUNT),
    BRSTK_SCALAR(struct post, rank, NO_GAP), /* not in the binary forms */
    BRSTK_ARRAY(struct post, tags, 0),
    BRSTK_STRING(struct post, title, 0),
    BRSTK_POINTER(struct post, author, USER, 0),
    BRSTK_POINTER(struct post, editor, USER, NULLABLE | LAST),
    BRSTK_SCALAR(struct user, id, 0),
    BRSTK_STRING(struct user, name, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct user ann = {17, "Ann"};
    struct post in = {2, 8, {4, 9}, "Tide \"tables\"", &ann, &ann};
    char text[512];
    uint8_t bytes[64];
    size_result r, need;
    struct post *back;

    r = brstk_encode_json(POST, COUNT, grammar, sizeof in, &in, sizeof text, text, 0, 0);
    printf("%s (%s, size %u)\n", text, brstk_get_error(r.error), (unsigned)r.size);
    r = brstk_encode_json(POST, COUNT, grammar, sizeof in, &in, sizeof text, text, 0, 1);
    printf("%s\n", text);

    need = brstk_decode_json(POST, COUNT, grammar, r.size, text, 0, NULL, 0);
    back = malloc(need.size);
    if (back == NULL)
        return 1;
    r = brstk_decode_json(POST, COUNT, grammar, r.size, text, need.size, back, 0);
    printf("read back: %s: %s, tags %u %u, rank %u, by %s (%u), editor %s author\n",
           brstk_get_error(r.error), back->title, (unsigned)back->tags[0],
           (unsigned)back->tags[1], (unsigned)back->rank, back->author->name,
           (unsigned)back->author->id, back->editor == back->author ? "==" : "!=");

    /* The binary forms leave rank out: decoding leaves it as it was. */
    r = brstk_encode_little_endian(POST, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    back->rank = 0;
    r = brstk_decode_little_endian(POST, COUNT, grammar, r.size, bytes, need.size, back, 0);
    printf("binary round trip: %s, rank %u\n", brstk_get_error(r.error), (unsigned)back->rank);
    free(back);
    return 0;
}
