/* SPDX-License-Identifier: MIT */
/*
 * demo.c - describe a C struct once, encode it in both byte orders, decode
 * it back and check that nothing was lost.
 *
 * Build and run:  ./scripts/demo.sh
 * Given a path, it also stores the reading there as a stored container
 * (for `brstk` to look into).
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brastelwick.h"

/* ---- The records ------------------------------------------------------ */

struct location {
    double latitude;
    double longitude;
    int16_t altitude_m;
};

#define MAX_SAMPLES 8

struct sensor_reading {
    uint32_t id;
    struct {                   /* one 32-bit unit; the compiler allocates */
        unsigned kind : 4;     /* bits from the least significant one up: */
        unsigned channel : 12; /* kind is bits 0..3, channel bits 4..15 */
    } tag;
    struct location where;
    uint16_t sample_count; /* how many of samples[] are in use */
    float samples[MAX_SAMPLES];
    const char *name;
};

/* ---- The grammar -------------------------------------------------------- */

/* Entry indices are 1-based: the sensor_reading record is entries 1 to 7,
 * the location record entries 8 to 10. */
#define READING 1
#define LOCATION 8

/* One macro per field: each takes the offset, size and name from the
 * struct member, and the record's last entry has LAST. */
static const grammar_entry grammar[] = {
    /* 1 */ BRSTK_SCALAR(struct sensor_reading, id, 0),
    /* 2, 3: two bitfields sharing the 32-bit unit at `tag` */
    BRSTK_BITS(struct sensor_reading, tag, kind, 0, 4, 0),
    BRSTK_BITS(struct sensor_reading, tag, channel, 4, 12, 0),
    /* 4: a nested record, walked with the entries at LOCATION */
    BRSTK_RECORD(struct sensor_reading, where, LOCATION, 0),
    /* 5, 6: the count announces how many elements the next ARRAY has; the
     * array's capacity comes from its declaration */
    BRSTK_SCALAR(struct sensor_reading, sample_count, ELEMENT_COUNT),
    BRSTK_ARRAY(struct sensor_reading, samples, 0),
    /* 7: a char pointer; the string's bytes follow the record */
    BRSTK_STRING(struct sensor_reading, name, LAST),

    /* 8..10: struct location */
    BRSTK_SCALAR(struct location, latitude, 0),
    BRSTK_SCALAR(struct location, longitude, 0),
    BRSTK_SCALAR(struct location, altitude_m, LAST),
};

#define GRAMMAR_COUNT ((uint32_t)(sizeof grammar / sizeof grammar[0]))

typedef size_result (*convert_fn)(uint32_t, uint32_t, const grammar_entry *, uint32_t,
                                  const void *, uint32_t, void *, uint32_t);

/* ---- Helpers ------------------------------------------------------------ */

static void print_hex(const char *title, const uint8_t *bytes, uint32_t size)
{
    uint32_t i;
    printf("%s (%u bytes):", title, (unsigned)size);
    for (i = 0; i < size; i++)
        printf("%s%02x", i % 16 == 0 ? "\n  " : " ", bytes[i]);
    printf("\n");
}

static int fail(const char *what, error_code code)
{
    fprintf(stderr, "%s failed: %s\n", what, brstk_get_error(code));
    return 0;
}

/* Returns 1 when every field of `b` matches `a`. */
static int same_reading(const struct sensor_reading *a, const struct sensor_reading *b)
{
    int i;
    if (a->id != b->id || a->tag.kind != b->tag.kind || a->tag.channel != b->tag.channel)
        return 0;
    if (a->where.latitude != b->where.latitude || a->where.longitude != b->where.longitude ||
        a->where.altitude_m != b->where.altitude_m)
        return 0;
    if (a->sample_count != b->sample_count)
        return 0;
    for (i = 0; i < a->sample_count; i++)
        if (a->samples[i] != b->samples[i])
            return 0;
    return b->name != NULL && strcmp(a->name, b->name) == 0;
}

/* Encodes `in` with `encode`, decodes the bytes with `decode` and compares. */
static int round_trip(const char *order, convert_fn encode, convert_fn decode,
                      const struct sensor_reading *in)
{
    size_result r;
    uint8_t *bytes;
    struct sensor_reading *out;
    uint32_t encoded_size;
    int ok;

    /* 1. Measure: a null output is a dry run that checks the record and
     *    returns the number of bytes a real encode writes. */
    r = encode(READING, GRAMMAR_COUNT, grammar, sizeof *in, in, 0, NULL, 0);
    if (r.error != SUCCESS)
        return fail("measuring", r.error);

    /* 2. Encode into a buffer of exactly that size.  It starts zeroed: bits
     *    of the bitfield unit that no entry describes keep what the buffer
     *    held. */
    bytes = calloc(1, r.size);
    if (bytes == NULL)
        return fail("allocating", MEMORY_ERROR);
    r = encode(READING, GRAMMAR_COUNT, grammar, sizeof *in, in, r.size, bytes, 0);
    if (r.error != SUCCESS) {
        free(bytes);
        return fail("encoding", r.error);
    }
    encoded_size = r.size;
    print_hex(order, bytes, encoded_size);

    /* 3. Decode the same way: measure, then decode into one block.  The
     *    block holds the record followed by the name; malloc's alignment is
     *    enough for the decoder. */
    r = decode(READING, GRAMMAR_COUNT, grammar, encoded_size, bytes, 0, NULL, 0);
    if (r.error != SUCCESS) {
        free(bytes);
        return fail("measuring the decoded size", r.error);
    }
    out = calloc(1, r.size);
    if (out == NULL) {
        free(bytes);
        return fail("allocating", MEMORY_ERROR);
    }
    r = decode(READING, GRAMMAR_COUNT, grammar, encoded_size, bytes, r.size, out, 0);
    free(bytes);
    if (r.error != SUCCESS) {
        free(out);
        return fail("decoding", r.error);
    }

    ok = same_reading(in, out);
    printf("  decoded: id 0x%08x, kind %u, channel %u, %u samples, name \"%s\"\n",
           (unsigned)out->id, (unsigned)out->tag.kind, (unsigned)out->tag.channel,
           (unsigned)out->sample_count, out->name ? out->name : "(null)");
    free(out); /* releases the decoded name too: it lives in the same block */
    return ok;
}

/* Writes `in` as a stored container (data and grammar) to `path`. */
static int store_to(const char *path, const struct sensor_reading *in)
{
    buffer_result r = brstk_store(READING, GRAMMAR_COUNT, grammar, in, 0, 0);
    FILE *f;
    int ok;
    if (r.error != SUCCESS)
        return fail("storing", r.error);
    f = fopen(path, "wb");
    ok = f != NULL && fwrite(r.data, 1, r.size, f) == r.size;
    if (f != NULL && fclose(f) != 0)
        ok = 0;
    brstk_free(r.data);
    if (ok)
        printf("stored %u bytes in %s\n", (unsigned)r.size, path);
    return ok;
}

int main(int argc, char **argv)
{
    struct sensor_reading reading;

    memset(&reading, 0, sizeof reading);
    reading.id = 0x00C0FFEE;
    reading.tag.kind = 3;
    reading.tag.channel = 0x2A5;
    reading.where.latitude = 52.3676;
    reading.where.longitude = 4.9041;
    reading.where.altitude_m = -2;
    reading.sample_count = 3;
    reading.samples[0] = 21.5f;
    reading.samples[1] = 21.75f;
    reading.samples[2] = 22.0f;
    reading.name = "greenhouse-east";

    if (!round_trip("big-endian", brstk_encode_big_endian, brstk_decode_big_endian, &reading) ||
        !round_trip("little-endian", brstk_encode_little_endian, brstk_decode_little_endian,
                    &reading)) {
        fprintf(stderr, "round trip FAILED\n");
        return 1;
    }
    printf("round trip ok\n");
    if (argc > 1 && !store_to(argv[1], &reading))
        return 1;
    return 0;
}
