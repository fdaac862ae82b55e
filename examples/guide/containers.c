/* SPDX-License-Identifier: MIT */
/*
 * containers.c - the two containers: an encoded one, which names its data
 * version, and a stored one, which also carries its grammar so that an
 * older program can load newer data.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brastelwick.h"
#include "show.h"

/* Version 2 of the program. */
struct config { uint16_t port; uint8_t retries; };
static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct config, port, 0),
    BRSTK_SCALAR_SINCE(struct config, retries, 2, 3, LAST),
};

/* Version 1 of the program, which has no retries. */
struct config_v1 { uint16_t port; };
static const grammar_entry grammar_v1[] = {
    BRSTK_SCALAR(struct config_v1, port, LAST),
};

int main(void)
{
    struct config in = {8080, 5};
    buffer_result c, d, s, l;

    c = brstk_encode(1, 2, grammar, &in, 2); /* at data version 2 */
    if (c.error != SUCCESS)
        return 1;
    show_bytes("encoded container", c.data, c.size);

    d = brstk_decode(1, 2, grammar, c.size, c.data, 2);
    if (d.error == SUCCESS)
        printf("read at 2: version %u, retries %u\n", (unsigned)d.data_version,
               (unsigned)((struct config *)(void *)d.data)->retries);
    brstk_free(d.data);
    d = brstk_decode(1, 2, grammar, c.size, c.data, 1);
    printf("read at 1: %s\n", brstk_get_error(d.error));
    brstk_free(c.data);

    s = brstk_store(1, 2, grammar, &in, 2, 2); /* data and grammar version 2 */
    if (s.error != SUCCESS)
        return 1;
    printf("stored container: %u bytes: 32 of header, 3 of data, 2 entries of 48\n",
           (unsigned)s.size);
    show_bytes("its header", s.data, 32);
    l = brstk_load(1, 1, grammar_v1, s.size, s.data, 1);
    if (l.error == SUCCESS)
        printf("version 1 loads it: data version %u, port %u\n", (unsigned)l.data_version,
               (unsigned)((struct config_v1 *)(void *)l.data)->port);
    else
        printf("version 1 loads it: %s\n", brstk_get_error(l.error));
    brstk_free(l.data);
    brstk_free(s.data);
    return 0;
}
