/* SPDX-License-Identifier: MIT */
/*
 * show.h - the printing helper the guide's example programs share: a run
 * of bytes as hex, sixteen a line.  Relies on stdio only.
 */
#ifndef GUIDE_SHOW_H
#define GUIDE_SHOW_H

#include <stdint.h>
#include <stdio.h>

static inline void show_bytes(const char *title, const void *bytes, uint32_t size)
{
    const uint8_t *b = (const uint8_t *)bytes;
    uint32_t i;
    printf("%s (%u bytes):", title, (unsigned)size);
    for (i = 0; i < size; i++)
        printf("%s%02x", i % 16 == 0 ? "\n   " : " ", b[i]);
    printf("\n");
}

#endif
