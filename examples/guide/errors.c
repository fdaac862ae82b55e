/* SPDX-License-Identifier: MIT */
/*
 * errors.c - finding mistakes: brstk_check_grammar reads a grammar without
 * any record, and a failed conversion says how far it came.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brastelwick.h"

struct sample { uint8_t n; uint16_t values[4]; uint32_t stamp; };

/* Three grammars for struct sample, each with one mistake. */
static const grammar_entry no_count[] = {
    BRSTK_SCALAR(struct sample, n, 0), /* ELEMENT_COUNT forgotten */
    BRSTK_ARRAY(struct sample, values, 0),
    BRSTK_SCALAR(struct sample, stamp, LAST),
};
/* Entries have to follow the members' order in memory, and stamp lies after n in the struct. */
static const grammar_entry out_of_order[] = {
    BRSTK_SCALAR(struct sample, stamp, 0),
    BRSTK_SCALAR(struct sample, n, LAST),
};
/* Neither entry has LAST, so nothing marks the end of the record. */
static const grammar_entry no_last[] = {
    BRSTK_SCALAR(struct sample, n, 0),
    BRSTK_SCALAR(struct sample, stamp, 0),
};
static const grammar_entry good[] = {
    BRSTK_SCALAR(struct sample, n, ELEMENT_COUNT),
    BRSTK_ARRAY(struct sample, values, 0),
    BRSTK_SCALAR(struct sample, stamp, LAST),
};

/* An array passed as a pointer loses its length, so count must equal the number of entries in g. */
static void check(const char *title, const grammar_entry *g, uint32_t count)
{
    brstk_grammar_report rep = brstk_check_grammar(1, count, g, 0);
    printf("%s: problem %u, entry %u, %s\n", title, (unsigned)rep.problem,
           (unsigned)rep.entry, brstk_get_error(rep.error));
    if (rep.problem != BRSTK_GRAMMAR_OK)
        printf("  %s\n", rep.message);
}

int main(void)
{
    struct sample s = {3, {1, 2, 3}, 77};
    uint8_t bytes[16];
    size_result r;

    check("no_count", no_count, 3);
    check("out_of_order", out_of_order, 2);
    check("no_last", no_last, 2);
    check("good", good, 3);

    /* The limit is the 8 passed here, not the 16 bytes of the array. With n = 3 the fields alone
       take 1 + 3 * 2 + 4 = 11 bytes, so the output runs out. */
    r = brstk_encode_big_endian(1, 3, good, sizeof s, &s, 8, bytes, 0);
    printf("8-byte output: %s at output byte %u\n", brstk_get_error(r.error), (unsigned)r.size);
    /* Encodes again with the full buffer, because after the failure r.size was only the position
       reached, and the next call needs the complete length. */
    r = brstk_encode_big_endian(1, 3, good, sizeof s, &s, sizeof bytes, bytes, 0);
    /* Decodes over s itself, so its original values can't be relied on afterwards. */
    r = brstk_decode_big_endian(1, 3, good, r.size - 1, bytes, sizeof s, &s, 0);
    printf("input one byte short: %s at output byte %u\n", brstk_get_error(r.error),
           (unsigned)r.size);
    printf("code 99: %s\n", brstk_get_error(99));
    return 0;
}
