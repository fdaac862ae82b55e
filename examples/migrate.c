/* SPDX-License-Identifier: MIT */
/*
 * migrate.c - store a small record graph to a file with version 2 of its
 * program, then load the file as version 1 of the program (which never
 * heard of the fields version 2 added) and as version 2.
 *
 * A stored container keeps the grammar it was written with, so an older
 * program can still read newer data: the library reads the data with the
 * stored grammar, drops the fields the older program does not know and
 * hands over records in the older layout.  Data that is not newer than the
 * reader is decoded directly.
 *
 * Exits 0 when both loads give back what was stored.  Given a path, it
 * leaves the stored file there (for `brstk` to look into) instead of in a
 * scratch directory it removes.
 */
#define _POSIX_C_SOURCE 200809L /* mkdtemp */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "brastelwick.h"

/* ---- Version 2 of the program: tracks got a rating, playlists a date ---- */

struct track_v2 {
    const char *title;
    uint32_t seconds;
    uint8_t rating; /* since version 2 */
    struct track_v2 *next;
};

struct playlist_v2 {
    const char *name;
    struct track_v2 *first;
    uint64_t created; /* since version 2 */
};

#define V2_PLAYLIST 1 /* entries 1-3 */
#define V2_TRACK 4    /* entries 4-7 */

static const grammar_entry grammar_v2[] = {
    BRSTK_STRING(struct playlist_v2, name, 0),
    BRSTK_POINTER(struct playlist_v2, first, V2_TRACK, NULLABLE),
    BRSTK_SCALAR_SINCE(struct playlist_v2, created, 2, 0, LAST),

    BRSTK_STRING(struct track_v2, title, 0),
    BRSTK_SCALAR(struct track_v2, seconds, 0),
    BRSTK_SCALAR_SINCE(struct track_v2, rating, 2, 0, 0),
    BRSTK_POINTER(struct track_v2, next, V2_TRACK, NULLABLE | LAST),
};

/* ---- Version 1 of the program, as it was before ------------------------ */

struct track_v1 {
    const char *title;
    uint32_t seconds;
    struct track_v1 *next;
};

struct playlist_v1 {
    const char *name;
    struct track_v1 *first;
};

#define V1_PLAYLIST 1 /* entries 1-2 */
#define V1_TRACK 3    /* entries 3-5 */

static const grammar_entry grammar_v1[] = {
    BRSTK_STRING(struct playlist_v1, name, 0),
    BRSTK_POINTER(struct playlist_v1, first, V1_TRACK, NULLABLE | LAST),

    BRSTK_STRING(struct track_v1, title, 0),
    BRSTK_SCALAR(struct track_v1, seconds, 0),
    BRSTK_POINTER(struct track_v1, next, V1_TRACK, NULLABLE | LAST),
};

#define COUNT(g) ((uint32_t)(sizeof(g) / sizeof((g)[0])))

/* ---- Files ---------------------------------------------------------------- */

static int write_file(const char *path, const uint8_t *bytes, uint32_t size) {
    FILE *f = fopen(path, "wb");
    int ok = f != NULL && fwrite(bytes, 1, size, f) == size;
    if (f != NULL && fclose(f) != 0) ok = 0;
    return ok;
}

/* The whole file in a malloc'ed block, or NULL. */
static uint8_t *read_file(const char *path, uint32_t *size) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    long n;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (bytes = malloc((size_t)n)) != NULL && fread(bytes, 1, (size_t)n, f) == (size_t)n) {
        *size = (uint32_t)n;
    } else {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}

/* ---- The two readers ------------------------------------------------------ */

static int load_as_v1(const uint8_t *file, uint32_t size, const struct playlist_v2 *want) {
    const struct track_v2 *w;
    const struct track_v1 *t;
    const struct playlist_v1 *p;
    int ok;
    buffer_result r = brstk_load(V1_PLAYLIST, COUNT(grammar_v1), grammar_v1, size, file, 1);
    if (r.error != SUCCESS) {
        printf("version 1: %s\n", brstk_get_error(r.error));
        return 0;
    }
    p = (const struct playlist_v1 *)r.data;
    printf("version 1 read data of version %u: \"%s\"\n", (unsigned)r.data_version, p->name);
    ok = r.data_version == 2 && strcmp(p->name, want->name) == 0;
    for (t = p->first, w = want->first; t != NULL && w != NULL; t = t->next, w = w->next) {
        printf("  %-16s %3u s\n", t->title, (unsigned)t->seconds);
        ok = ok && strcmp(t->title, w->title) == 0 && t->seconds == w->seconds;
    }
    ok = ok && t == NULL && w == NULL;
    brstk_free(r.data); /* the records and their strings are one block */
    return ok;
}

static int load_as_v2(const uint8_t *file, uint32_t size, const struct playlist_v2 *want) {
    const struct track_v2 *w;
    const struct track_v2 *t;
    const struct playlist_v2 *p;
    int ok;
    buffer_result r = brstk_load(V2_PLAYLIST, COUNT(grammar_v2), grammar_v2, size, file, 2);
    if (r.error != SUCCESS) {
        printf("version 2: %s\n", brstk_get_error(r.error));
        return 0;
    }
    p = (const struct playlist_v2 *)r.data;
    printf("version 2 read data of version %u: \"%s\", created %llu\n", (unsigned)r.data_version,
           p->name, (unsigned long long)p->created);
    ok = r.data_version == 2 && strcmp(p->name, want->name) == 0 && p->created == want->created;
    for (t = p->first, w = want->first; t != NULL && w != NULL; t = t->next, w = w->next) {
        printf("  %-16s %3u s  rated %u\n", t->title, (unsigned)t->seconds, (unsigned)t->rating);
        ok = ok && strcmp(t->title, w->title) == 0 && t->seconds == w->seconds &&
             t->rating == w->rating;
    }
    ok = ok && t == NULL && w == NULL;
    brstk_free(r.data);
    return ok;
}

int main(int argc, char **argv) {
    struct track_v2 tracks[3] = {
        {"Harbour Lights", 212, 4, NULL},
        {"Night Ferry", 187, 5, NULL},
        {"Low Tide", 245, 3, NULL},
    };
    struct playlist_v2 playlist = {"Coastline", tracks, 1735689600u};
    char dir[] = "/tmp/brastelwick-migrate-XXXXXX";
    char path[sizeof dir + 16];
    buffer_result stored;
    const char *keep;
    uint8_t *file;
    uint32_t size = 0;
    int ok;

    tracks[0].next = &tracks[1];
    tracks[1].next = &tracks[2];

    /* Version 2 stores its records at data version 2, together with its
     * grammar (grammar version 2: the newest data it describes). */
    stored = brstk_store(V2_PLAYLIST, COUNT(grammar_v2), grammar_v2, &playlist, 2, 2);
    if (stored.error != SUCCESS) {
        printf("storing: %s\n", brstk_get_error(stored.error));
        return 1;
    }
    if (mkdtemp(dir) == NULL) {
        brstk_free(stored.data);
        perror("mkdtemp");
        return 1;
    }
    snprintf(path, sizeof path, "%s/playlist.bwk", dir);
    keep = argc > 1 ? argv[1] : NULL;
    ok = write_file(keep ? keep : path, stored.data, stored.size);
    printf("stored %u bytes in %s\n", (unsigned)stored.size, keep ? keep : path);
    brstk_free(stored.data);

    file = ok ? read_file(keep ? keep : path, &size) : NULL;
    if (keep == NULL) remove(path);
    rmdir(dir);
    if (file == NULL) {
        printf("could not write and read back %s\n", keep ? keep : path);
        return 1;
    }

    ok = load_as_v1(file, size, &playlist); /* migrated: older reader */
    ok = load_as_v2(file, size, &playlist) && ok; /* direct */
    free(file);
    printf("%s\n", ok ? "both versions read the playlist" : "MISMATCH");
    return ok ? 0 : 1;
}
