/* SPDX-License-Identifier: MIT */
/* A C program using the installed library: encodes a two-field record
 * big-endian and prints the bytes. */
#include <brastelwick.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

struct point {
    uint16_t x;
    uint32_t y;
};

int main(void) {
    grammar_entry grammar[2];
    /* Clears the members not set below, such as grammar[0].flags, which would otherwise hold
       whatever was on the stack and could read as flags. */
    memset(grammar, 0, sizeof grammar);
    grammar[0].offset = offsetof(struct point, x);
    grammar[0].size = sizeof(uint16_t);
    grammar[1].offset = offsetof(struct point, y);
    grammar[1].size = sizeof(uint32_t);
    grammar[1].flags = LAST;

    struct point p = {0x0102, 0x03040506};
    /* Padding is not encoded: p usually takes 8 bytes, with a gap of 2 after x, but the output is
       2 + 4 = 6 bytes, each value's high byte first. */
    const unsigned char want[6] = {1, 2, 3, 4, 5, 6};
    unsigned char out[8];
    size_result r = brstk_encode_big_endian(1, 2, grammar, sizeof p, &p, sizeof out, out, 0);
    if (r.error != SUCCESS || r.size != sizeof want || memcmp(out, want, sizeof want) != 0) {
        fprintf(stderr, "encode: %s, %u bytes\n", brstk_get_error(r.error), (unsigned)r.size);
        return 1;
    }
    printf("consumer: %s, %u bytes\n", brstk_get_error(r.error), (unsigned)r.size);
    return 0;
}
