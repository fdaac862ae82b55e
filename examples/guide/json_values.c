/* SPDX-License-Identifier: MIT */
/*
 * json_values.c - JSON that other tools can read: a signed integer, a
 * float, a double and a character field written as what they are, and a
 * document written by hand (no "__id__", true for a number, a fraction for
 * a float) read into the same record.  A C99 program states the value
 * flags; in C11 and C++ the macros add them from the members' types.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "brastelwick.h"

struct reading {
    int16_t offset_c; /* may be negative */
    float level;
    double latitude;
    uint8_t ok;
    char site[8];     /* a zero-terminated text */
};

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct reading, offset_c, BRSTK_SIGNED),
    BRSTK_SCALAR(struct reading, level, BRSTK_FLOAT),
    BRSTK_SCALAR(struct reading, latitude, BRSTK_FLOAT),
    BRSTK_SCALAR(struct reading, ok, 0),
    BRSTK_CHARS(struct reading, site, LAST), /* BRSTK_TEXT in every dialect */
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

int main(void)
{
    struct reading in, back;
    const char *by_hand = "{\"offset_c\": -12, \"level\": 2.5e-1, \"latitude\": 52.3676,"
                          " \"ok\": true, \"site\": \"pier\"}";
    char text[256];
    size_result r;

    memset(&in, 0, sizeof in);
    in.offset_c = -4;
    in.level = 21.5f;
    in.latitude = -0.1;
    in.ok = 1;
    strcpy(in.site, "north");
    r = brstk_encode_json(1, COUNT, grammar, sizeof in, &in, sizeof text, text, 0, 0);
    printf("%s (%s)\n", text, brstk_get_error(r.error));

    memset(&back, 0xAA, sizeof back);
    r = brstk_decode_json(1, COUNT, grammar, (uint32_t)strlen(by_hand), by_hand, sizeof back,
                          &back, 0);
    printf("by hand: %s: offset %d, level %g, latitude %g, ok %u, site \"%s\"\n",
           brstk_get_error(r.error), back.offset_c, back.level, back.latitude,
           (unsigned)back.ok, back.site);
    return 0;
}
