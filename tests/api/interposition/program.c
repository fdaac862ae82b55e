/* SPDX-License-Identifier: MIT */
/* Links against the shared library while defining functions of the same
 * names as the library's (interposers.c), then converts a small record both
 * ways and through every container family, a migration included (the load
 * family calls itself), each call by the other of its two names.  The
 * conversions only come out right, and the program only survives, if the
 * library's calls to its own functions stay inside the library, whichever
 * of a function's names the program took for itself.
 *
 * The program first shows that the clash is real: each name it defines,
 * seen from the program, resolves to the program's function, while the
 * library holds a different one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brastelwick.h"

const char *program_interposed_name(unsigned i);
void *program_interposed_address(unsigned i);

/* The name of a call this program left to the library. */
#if BRSTK_INTERPOSE_PREFIXED
#define NAMED(first, prefixed) first
#define RELEASE free
#else
#define NAMED(first, prefixed) prefixed
#define RELEASE brstk_free
#endif

struct sample {
    uint8_t tag;
    uint16_t width;
    uint32_t count;
};

/* The sample in a newer version, with a field from version 2 on. */
struct sample_v2 {
    uint8_t tag;
    uint16_t width;
    uint32_t count;
    uint32_t extra;
};

static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    void *library = dlopen(BRSTK_SONAME, RTLD_NOW | RTLD_NOLOAD);
    check(library != NULL, "the library is loaded under its soname");
    for (unsigned i = 0; program_interposed_name(i) != NULL; ++i) {
        const char *name = program_interposed_name(i);
        if (dlsym(RTLD_DEFAULT, name) != program_interposed_address(i)) {
            fprintf(stderr, "global lookup of %s does not find the program's function\n", name);
            ++failures;
        }
        /* check_value is one of the library's hidden helpers */
        if (library != NULL && strcmp(name, "check_value") != 0) {
            void *own = dlsym(library, name);
            if (own == NULL || own == program_interposed_address(i)) {
                fprintf(stderr, "the library has no %s of its own\n", name);
                ++failures;
            }
        }
    }

    grammar_entry grammar[3];
    memset(grammar, 0, sizeof grammar);
    grammar[0].offset = offsetof(struct sample, tag);
    grammar[0].size = sizeof(uint8_t);
    grammar[1].offset = offsetof(struct sample, width);
    grammar[1].size = sizeof(uint16_t);
    grammar[2].offset = offsetof(struct sample, count);
    grammar[2].size = sizeof(uint32_t);
    grammar[2].flags = LAST;

    struct sample in;
    memset(&in, 0, sizeof in);
    in.tag = 0x5A;
    in.width = 0x0102;
    in.count = 0x03040506;

    /* little-endian, packed: tag, width, count */
    const uint8_t want[7] = {0x5A, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03};
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    size_result r = brstk_encode_little_endian(1, 3, grammar, sizeof in, &in, sizeof out, out, 0);
    check(r.error == SUCCESS, "encode succeeds");
    check(r.size == sizeof want, "encode writes the packed size");
    check(memcmp(out, want, sizeof want) == 0, "encode writes the fields little-endian");

    size_result dry = brstk_encode_little_endian(1, 3, grammar, sizeof in, &in, 0, NULL, 0);
    check(dry.error == SUCCESS && dry.size == sizeof want, "a dry run measures the same size");

    check(NAMED(__internal_checking, brstk_check)(1, 3, grammar, sizeof in, &in, 0) == SUCCESS,
          "checking accepts the record");

    struct sample back;
    memset(&back, 0, sizeof back);
    r = brstk_decode_little_endian(1, 3, grammar, sizeof want, want, sizeof back, &back, 0);
    check(r.error == SUCCESS, "decode succeeds");
    check(back.tag == in.tag && back.width == in.width && back.count == in.count,
          "decode restores the record");

    /* the encoded container */
    size_result size = NAMED(__internal_get_encoded_size, brstk_encoded_size)(1, 3, grammar, &in, 1);
    check(size.error == SUCCESS && size.size == 16 + sizeof want, "the encoded size is measured");
    buffer_result c = NAMED(__internal_encode, brstk_encode)(1, 3, grammar, &in, 1);
    check(c.error == SUCCESS && c.size == size.size, "the record is encoded");
    uint8_t filled[64];
    buffer_result f = NAMED(__internal_encode_with_buffer, brstk_encode_into)(1, 3, grammar, &in, 1,
                                                                            sizeof filled, filled);
    check(f.error == SUCCESS && f.size == c.size && memcmp(filled, c.data, c.size) == 0,
          "encoding into a buffer writes the same container");
    size = NAMED(__internal_get_decoded_size, brstk_decoded_size)(1, 3, grammar, c.size, c.data, 1);
    check(size.error == SUCCESS && size.size == sizeof back, "the decoded size is measured");
    memset(&back, 0, sizeof back);
    buffer_result d = NAMED(__internal_decode_with_buffer, brstk_decode_into)(
        1, 3, grammar, c.size, c.data, 1, sizeof back, &back);
    check(d.error == SUCCESS && back.count == in.count, "the container decodes into a buffer");
    d = NAMED(__internal_decode, brstk_decode)(1, 3, grammar, c.size, c.data, 1);
    check(d.error == SUCCESS && d.data != NULL && memcmp(d.data, &back, sizeof back) == 0,
          "the container decodes into a block of its own");
    RELEASE(d.data);
    RELEASE(c.data);

    /* the stored container, written in the newer version and migrated */
    grammar_entry newer[4];
    memcpy(newer, grammar, sizeof grammar);
    newer[2].flags = 0;
    memset(&newer[3], 0, sizeof newer[3]);
    newer[3].offset = offsetof(struct sample_v2, extra);
    newer[3].size = sizeof(uint32_t);
    newer[3].version = 2;
    newer[3].flags = LAST;
    struct sample_v2 in2;
    memset(&in2, 0, sizeof in2);
    in2.tag = 7;
    in2.width = 8;
    in2.count = 9;
    in2.extra = 10;
    size = NAMED(__internal_get_stored_size, brstk_stored_size)(1, 4, newer, &in2, 2);
    buffer_result s = NAMED(__internal_store, brstk_store)(1, 4, newer, &in2, 2, 2);
    check(s.error == SUCCESS && s.size == size.size, "the newer record is stored");
    uint8_t stored[256];
    f = NAMED(__internal_store_with_buffer, brstk_store_into)(1, 4, newer, &in2, 2, 2,
                                                            sizeof stored, stored);
    check(f.error == SUCCESS && f.size == s.size && memcmp(stored, s.data, s.size) == 0,
          "storing into a buffer writes the same container");
    size = NAMED(__internal_get_loaded_size, brstk_loaded_size)(1, 3, grammar, s.size, s.data, 1);
    check(size.error == SUCCESS && size.size == sizeof back, "the migrated size is measured");
    memset(&back, 0, sizeof back);
    buffer_result l = NAMED(__internal_load_with_buffer, brstk_load_into)(
        1, 3, grammar, s.size, s.data, 1, sizeof back, &back);
    check(l.error == SUCCESS && l.data_version == 2 && back.tag == 7 && back.count == 9,
          "the newer data is migrated into a buffer");
    l = NAMED(__internal_load, brstk_load)(1, 3, grammar, s.size, s.data, 1);
    check(l.error == SUCCESS && l.data != NULL && memcmp(l.data, &back, sizeof back) == 0,
          "the newer data is migrated into a block of its own");
    RELEASE(l.data);
    const uint8_t *entries = s.data + 32 + NAMED(__internal_read_u32, brstk_read_le32)(s.data + 8);
    grammar_descriptor g = NAMED(__internal_load_grammar, brstk_load_grammar)(entries, 4);
    check(g.grammar_count == 4 && g.entries != NULL && g.entries[3].version == 2,
          "the stored grammar reads back");
    RELEASE(g.entries);
    RELEASE(s.data);

    /* the byte helpers */
    uint8_t bytes[8];
    NAMED(__internal_write_u16, brstk_write_le16)(bytes, 0x0102);
    NAMED(__internal_write_u32, brstk_write_le32)(bytes + 2, 0x03040506u);
    check(NAMED(__internal_read_u16, brstk_read_le16)(bytes) == 0x0102 &&
              NAMED(__internal_read_u32, brstk_read_le32)(bytes + 2) == 0x03040506u,
          "the 16- and 32-bit helpers read back what they wrote");
    NAMED(__internal_write_u64, brstk_write_le64)(bytes, 0x0102030405060708ull);
    check(NAMED(__internal_read_u64, brstk_read_le64)(bytes) == 0x0102030405060708ull &&
              bytes[0] == 0x08,
          "the 64-bit helpers are little-endian");

    if (failures != 0) return 1;
    puts("interposition: library calls stayed inside the library");
    return 0;
}
