/* SPDX-License-Identifier: MIT */
/*
 * c_grammar_check.c - compiled with the output of `brstk grammar --c FILE`
 * as stored_grammar.h, checks that the array it defines is, entry for entry,
 * the grammar stored in FILE (read back with __internal_load_grammar), and
 * that its root is the container's.  Exits 0 when they agree.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stored_grammar.h"

#define COUNT ((uint32_t)(sizeof brstk_stored_grammar / sizeof brstk_stored_grammar[0]))

static int same(const grammar_entry *a, const grammar_entry *b)
{
    if (a->flags != b->flags)
        return 0;
    if (a->flags & PROGRAM_BYTES) /* the 44 bytes from `version` on */
        return memcmp(&a->version, &b->version, BRSTK_PROGRAM_BYTES_PER_ENTRY) == 0;
    return a->version == b->version && a->offset == b->offset && a->size == b->size &&
           a->count == b->count && a->bit_offset == b->bit_offset &&
           a->bit_width == b->bit_width && a->target_offset == b->target_offset &&
           a->encoded_target_offset == b->encoded_target_offset &&
           a->sub_index == b->sub_index && a->default_value == b->default_value;
}

int main(int argc, char **argv)
{
    static uint8_t bytes[1 << 20];
    FILE *f;
    size_t n;
    uint32_t i, data_size, count, root;
    grammar_descriptor d;
    int ok;

    if (argc != 2 || (f = fopen(argv[1], "rb")) == NULL)
        return 2;
    n = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    if (n < 32)
        return 2;
    data_size = __internal_read_u32(bytes + 8);
    root = __internal_read_u32(bytes + 16);
    count = __internal_read_u32(bytes + 20);
    if (32u + (size_t)data_size + 48u * (size_t)count > n)
        return 2;
    if (count != COUNT || root != BRSTK_STORED_ROOT) {
        printf("%u entries and root %u, the file has %u and %u\n", (unsigned)COUNT,
               (unsigned)BRSTK_STORED_ROOT, (unsigned)count, (unsigned)root);
        return 1;
    }
    d = __internal_load_grammar(bytes + 32 + data_size, count);
    if (d.entries == NULL)
        return 2;
    ok = 1;
    for (i = 0; i < count; i++)
        if (!same(&brstk_stored_grammar[i], &d.entries[i])) {
            printf("entry %u differs\n", (unsigned)i + 1);
            ok = 0;
        }
    free(d.entries);
    return ok ? 0 : 1;
}
