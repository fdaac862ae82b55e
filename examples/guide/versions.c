/* SPDX-License-Identifier: MIT */
/*
 * versions.c - a field added in data version 2, and a field that is never
 * encoded: what each data version writes, and what decoding fills in.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brastelwick.h"
#include "show.h"

struct config {
    uint16_t port;
    uint8_t retries; /* since data version 2; older data reads as 3 */
    uint32_t cached; /* this process's own: never encoded, decoded as 0 */
};

static const grammar_entry grammar[] = {
    BRSTK_SCALAR(struct config, port, 0),
    BRSTK_SCALAR_SINCE(struct config, retries, 2, 3, 0),
    BRSTK_SCALAR_SINCE(struct config, cached, 0, 0, TRANSIENT | LAST),
};
#define COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

static void decode(const char *title, const uint8_t *bytes, uint32_t size, uint32_t version)
{
    struct config out = {0, 0, 12345};
    size_result r = brstk_decode_big_endian(1, COUNT, grammar, size, bytes, sizeof out, &out,
                                            version);
    printf("%s: %s: port %u retries %u cached %u\n", title, brstk_get_error(r.error),
           (unsigned)out.port, (unsigned)out.retries, (unsigned)out.cached);
}

int main(void)
{
    struct config in = {8080, 5, 99};
    uint8_t v1[8], v2[8];
    size_result r1, r2;

    r1 = brstk_encode_big_endian(1, COUNT, grammar, sizeof in, &in, sizeof v1, v1, 1);
    show_bytes("data version 1", v1, r1.size);
    r2 = brstk_encode_big_endian(1, COUNT, grammar, sizeof in, &in, sizeof v2, v2, 2);
    show_bytes("data version 2", v2, r2.size);

    decode("version 1 bytes read at 1", v1, r1.size, 1);
    decode("version 2 bytes read at 2", v2, r2.size, 2);
    decode("version 1 bytes read at 2", v1, r1.size, 2);
    return 0;
}
