/* SPDX-License-Identifier: MIT */
/*
 * shared.c - a ring of nodes linked through a member inside each node: the
 * pointers hold the address of that member, which target_offset says.
 * Every node is written once, however many pointers reach it, and the
 * cycle survives the round trip.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brastelwick.h"
#include "show.h"

struct link { struct link *next; };
struct node { uint16_t id; struct link link; };
struct ring { struct link *first, *last; };

/* The node a link belongs to. */
#define NODE_OF(l) ((struct node *)(void *)((char *)(l) - offsetof(struct node, link)))

#define RING 1 /* entries 1..2 */
#define NODE 3 /* entries 3..4 */
#define LINK 5 /* entry 5 */

/* A pointer to the link inside a node: natively `offsetof(struct node,
 * link)` into the node, in the stream 2 bytes in (after the 2-byte id). */
#define TO_LINK(type, member, more) \
    {.flags = POINTER | (more), .offset = offsetof(type, member), \
     .size = sizeof(struct link *), .target_offset = offsetof(struct node, link), \
     .encoded_target_offset = 2, .sub_index = NODE, .name = #member}

static const grammar_entry grammar[] = {
    TO_LINK(struct ring, first, 0),
    TO_LINK(struct ring, last, LAST),
    BRSTK_SCALAR(struct node, id, 0),
    BRSTK_RECORD(struct node, link, LINK, LAST),
    TO_LINK(struct link, next, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct node a = {1, {NULL}}, b = {2, {NULL}}, c = {3, {NULL}};
    struct ring ring = {&a.link, &c.link};
    uint8_t bytes[64];
    size_result r, need;
    struct ring *back;
    const struct link *l;

    a.link.next = &b.link;
    b.link.next = &c.link;
    c.link.next = &a.link;
    r = brstk_encode_little_endian(RING, COUNT, grammar, sizeof ring, &ring, sizeof bytes,
                                   bytes, 0);
    show_bytes("ring of 3", bytes, r.size);

    need = brstk_decode_little_endian(RING, COUNT, grammar, r.size, bytes, 0, NULL, 0);
    back = malloc(need.size);
    if (back == NULL)
        return 1;
    r = brstk_decode_little_endian(RING, COUNT, grammar, r.size, bytes, need.size, back, 0);
    printf("decoded: %s; ids from first:", brstk_get_error(r.error));
    l = back->first;
    do {
        printf(" %u", (unsigned)NODE_OF(l)->id);
        l = l->next;
    } while (l != back->first);
    printf("; last is node %u, last->next %s first\n", (unsigned)NODE_OF(back->last)->id,
           back->last->next == back->first ? "==" : "!=");
    free(back);
    return 0;
}
