/* SPDX-License-Identifier: MIT */
/*
 * locate.c - where a conversion failed: brstk_locate runs the operation
 * again as a dry run and names the entry, the path to the value and the
 * positions it had reached.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "brastelwick.h"

struct reading { uint16_t value; };

struct station {
    const char *name;
    uint8_t count;
    struct reading readings[3];
    struct station *next;
};

#define STATION 1
#define READING 5

static const brstk_grammar_entry grammar[] = {
    BRSTK_STRING(struct station, name, 0),
    BRSTK_SCALAR(struct station, count, BRSTK_ELEMENT_COUNT),
    BRSTK_RECORD_ARRAY(struct station, readings, READING, 0),
    BRSTK_POINTER(struct station, next, STATION, BRSTK_NULLABLE | BRSTK_LAST),
    BRSTK_SCALAR(struct reading, value, BRSTK_LAST),
};
#define COUNT (uint32_t)(sizeof grammar / sizeof grammar[0])

static void show(const char *what, brstk_location at)
{
    printf("%s: %s at entry %u \"%s\", depth %u, output %u", what, brstk_get_error(at.error),
           (unsigned)at.entry, at.path, (unsigned)at.depth, (unsigned)at.output_position);
    /* Encoding, input_position is a native offset, which depends on the
     * host's layout; in a text it is the text's. */
    if (at.line != 0)
        printf(", text offset %u, line %u column %u", (unsigned)at.input_position,
               (unsigned)at.line, (unsigned)at.column);
    printf("\n");
}

int main(void)
{
    struct station far = {"far", 4, {{1}, {2}, {3}}, NULL}; /* 4 readings: one too many */
    struct station near = {"near", 1, {{9}}, &far};
    const char *text = "{\"__id__\": 0, \"name\": \"near\",\n"
                       " \"count\": 1, \"readings\": [{\"__id__\": 1, \"value\": 9}],\n"
                       " \"next\": nul}";

    /* Encoding fails in the second station, reached through next. */
    show("encode", brstk_locate(BRSTK_ENCODE_LITTLE_ENDIAN, STATION, COUNT, grammar,
                                sizeof near, &near, 0));
    /* A JSON text with a typo on its third line. */
    show("json", brstk_locate(BRSTK_DECODE_JSON, STATION, COUNT, grammar,
                              (uint32_t)strlen(text), text, 0));
    /* Success says so, with no place. */
    far.count = 3;
    show("fixed", brstk_locate(BRSTK_ENCODE_LITTLE_ENDIAN, STATION, COUNT, grammar,
                               sizeof near, &near, 0));
    return 0;
}
