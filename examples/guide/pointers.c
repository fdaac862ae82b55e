/* SPDX-License-Identifier: MIT */
/*
 * pointers.c - strings, a fixed character field and a pointer to another
 * record: every target follows the root record in the stream, and a
 * pointer becomes a 4-byte reference to it.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brastelwick.h"
#include "show.h"

struct person {
    char code[6];          /* holds a zero byte */
    const char *name;      /* never null */
    const char *nick;      /* may be null */
    struct person *boss;   /* may be null */
};

static const grammar_entry grammar[] = {
    BRSTK_CHARS(struct person, code, 0),
    BRSTK_STRING(struct person, name, 0),
    BRSTK_STRING(struct person, nick, NULLABLE),
    BRSTK_POINTER(struct person, boss, 1, NULLABLE | LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct person bob = {"B-2", "Bob", NULL, NULL};
    struct person ann = {"A-1", "Ann", "Annie", &bob};
    uint8_t bytes[64];
    size_result r;
    struct person *back;

    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof ann, &ann, sizeof bytes, bytes, 0);
    show_bytes("Ann and her boss", bytes, r.size);

    /* Decode into one block: measure, allocate, decode. */
    size_result need = brstk_decode_big_endian(1, COUNT, grammar, r.size, bytes, 0, NULL, 0);
    back = malloc(need.size); /* malloc's alignment suits any record */
    if (back == NULL)
        return 1;
    r = brstk_decode_big_endian(1, COUNT, grammar, r.size, bytes, need.size, back, 0);
    printf("decoded: %s: %s \"%s\" (%s), boss %s \"%s\" (%s)\n", brstk_get_error(r.error),
           back->code, back->name, back->nick, back->boss->code, back->boss->name,
           back->boss->nick == NULL ? "no nick" : back->boss->nick);
    free(back); /* one block: the records and their strings */

    ann.name = NULL;
    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof ann, &ann, sizeof bytes, bytes, 0);
    printf("no name: %s\n", brstk_get_error(r.error));
    ann.name = "Ann";
    ann.code[5] = 'x'; /* "A-1" then a zero byte: still fine */
    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof ann, &ann, sizeof bytes, bytes, 0);
    printf("code \"A-1\\0\\0x\": %s\n", brstk_get_error(r.error));
    ann.code[3] = ann.code[4] = 'x';
    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof ann, &ann, sizeof bytes, bytes, 0);
    printf("code \"A-1xxx\": %s\n", brstk_get_error(r.error));
    return 0;
}
