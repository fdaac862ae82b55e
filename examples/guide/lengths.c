/* SPDX-License-Identifier: MIT */
/*
 * lengths.c - a sub-length that bounds a nested record and a total length
 * that a REPEATED run of records uses up.  Each length field counts the
 * bytes on its own side, so the encoder and the decoder rewrite it.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brastelwick.h"
#include "show.h"

struct body { uint8_t flags; uint32_t seq; }; /* 8 bytes natively, 5 encoded */
struct item { uint8_t code; uint16_t value; }; /* 4 bytes natively, 3 encoded */

struct packet {
    uint16_t total;    /* bytes of the whole packet */
    uint8_t body_size; /* bytes of body */
    struct body body;
    struct item items[4]; /* as many as `total` leaves room for */
};

#define PACKET 1 /* entries 1..4 */
#define BODY 5   /* entries 5..6 */
#define ITEM 7   /* entries 7..8 */

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct packet, total, TOTAL_LENGTH),
    BRSTK_SCALAR(struct packet, body_size, SUB_LENGTH),
    BRSTK_RECORD(struct packet, body, BODY, 0),
    /* no form makes a REPEATED entry: one element, `count` the capacity */
    {.flags = REPEATED | LAST, .offset = offsetof(struct packet, items),
     .size = sizeof(struct item), .count = 4, .sub_index = ITEM, .name = "items"},

    BRSTK_SCALAR(struct body, flags, 0),
    BRSTK_SCALAR(struct body, seq, LAST),
    BRSTK_SCALAR(struct item, code, 0),
    BRSTK_SCALAR(struct item, value, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    /* two items: 12 bytes up to items, then 2 x 4 */
    struct packet in = {20, 8, {1, 7}, {{'a', 100}, {'b', 200}}};
    struct packet out = {0, 0, {0, 0}, {{0, 0}}};
    uint8_t bytes[32];
    size_result r;

    r = brstk_encode_big_endian(PACKET, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    show_bytes("encoded, lengths rewritten to 14 and 5", bytes, r.size);

    r = brstk_decode_big_endian(PACKET, COUNT, grammar, r.size, bytes, sizeof out, &out, 0);
    printf("decoded: %s, total %u, body_size %u, items %c=%u %c=%u\n",
           brstk_get_error(r.error), (unsigned)out.total, (unsigned)out.body_size,
           out.items[0].code, (unsigned)out.items[0].value, out.items[1].code,
           (unsigned)out.items[1].value);

    in.total = 18; /* ends inside the second item */
    r = brstk_encode_big_endian(PACKET, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    printf("total 18: %s\n", brstk_get_error(r.error));
    in.total = 20;
    in.body_size = 5; /* the encoded size, not the native one */
    r = brstk_encode_big_endian(PACKET, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    printf("body_size 5: %s\n", brstk_get_error(r.error));
    return 0;
}
