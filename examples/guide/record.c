/* SPDX-License-Identifier: MIT */
/*
 * record.c - scalars, a bitfield unit and a nested record, encoded in both
 * byte orders and decoded back.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "brastelwick.h"
#include "show.h"

/* Encodes one sample reading through a single grammar table, first big-endian and then
   little-endian, printing each result as hex. The little-endian bytes are then decoded into a
   second struct, whose fields are printed for comparison with the input. */
struct position {
    int32_t x, y;
};

struct reading {
    uint16_t id;
    struct {                 /* one 32-bit unit holding two bitfields */
        unsigned kind : 4;   /* bits 0..3 */
        unsigned level : 10; /* bits 4..13 */
    } tag;
    struct position where;   /* held inline */
    int8_t trend;
};

#define READING 1  /* entries 1..5 */
/* Entry numbers count from 1, so adding a field to reading moves this index too: five entries come
   first, hence 6. */
#define POSITION 6 /* entries 6..7 */

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct reading, id, 0),
    BRSTK_BITS(struct reading, tag, kind, 0, 4, 0),
    BRSTK_BITS(struct reading, tag, level, 4, 10, 0),
    BRSTK_RECORD(struct reading, where, POSITION, 0),
    BRSTK_SCALAR(struct reading, trend, LAST),

    BRSTK_SCALAR(struct position, x, 0),
    BRSTK_SCALAR(struct position, y, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    /* 0x0102 has two different bytes, so the dumps reveal the byte order. Level 700 fits its 10
       bits (at most 1023); with kind 5 the unit holds 5 + 700 * 16 = 11205, or 0x2bc5. */
    struct reading in = {0x0102, {5, 700}, {-2, 300}, -1};
    struct reading out;
    uint8_t big[32] = {0}, little[32] = {0}; /* bits no bitfield covers stay 0 */
    size_result r;

    memset(&out, 0, sizeof out);

    r = brstk_encode_big_endian(READING, COUNT, grammar, sizeof in, &in, sizeof big, big, 0);
    show_bytes("big-endian", big, r.size);
    r = brstk_encode_little_endian(READING, COUNT, grammar, sizeof in, &in, sizeof little,
                                   little, 0);
    show_bytes("little-endian", little, r.size);

    /* r.size still holds the little-endian length when the arguments are evaluated; the assignment
       replaces it afterwards. */
    r = brstk_decode_little_endian(READING, COUNT, grammar, r.size, little, sizeof out, &out, 0);
    printf("decoded: %s, %u bytes: id %#x kind %u level %u at (%d, %d) trend %d\n",
           brstk_get_error(r.error), (unsigned)r.size, (unsigned)out.id,
           (unsigned)out.tag.kind, (unsigned)out.tag.level, (int)out.where.x,
           (int)out.where.y, (int)out.trend);
    return r.error == SUCCESS ? 0 : 1;
}
