/* SPDX-License-Identifier: MIT */
/*
 * arrays.c - an array whose length a count field announces, and an array
 * of raw blocks whose size another field announces.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brastelwick.h"
#include "show.h"

struct frame {
    uint8_t count;        /* how many of samples[] are in use */
    uint16_t samples[8];
    uint8_t block_size;   /* bytes per block of tags[] */
    uint8_t blocks;       /* how many blocks */
    uint8_t tags[12];     /* raw bytes, copied as they are */
};

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct frame, count, ELEMENT_COUNT),
    BRSTK_ARRAY(struct frame, samples, 0),
    BRSTK_SCALAR(struct frame, block_size, ELEMENT_SIZE),
    BRSTK_SCALAR(struct frame, blocks, ELEMENT_COUNT),
    BRSTK_ARRAY(struct frame, tags, LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct frame in = {3, {0x0a0b, 0x0c0d, 0x0e0f}, 3, 2, {'a', 'b', 'c', 'x', 'y', 'z'}};
    struct frame out = {0, {0}, 0, 0, {0}};
    uint8_t bytes[64];
    size_result r;
    unsigned i;

    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    show_bytes("3 samples, 2 blocks of 3", bytes, r.size);

    r = brstk_decode_big_endian(1, COUNT, grammar, r.size, bytes, sizeof out, &out, 0);
    printf("decoded: %s, samples", brstk_get_error(r.error));
    for (i = 0; i < out.count; i++)
        printf(" %#x", (unsigned)out.samples[i]);
    printf(", tags \"%.6s\"\n", (const char *)out.tags);

    in.count = 9; /* more than samples[] holds */
    r = brstk_encode_big_endian(1, COUNT, grammar, sizeof in, &in, sizeof bytes, bytes, 0);
    printf("count 9: %s\n", brstk_get_error(r.error));
    return 0;
}
