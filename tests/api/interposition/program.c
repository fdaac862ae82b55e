/* Links against the shared library while defining functions of the same
 * names as the library's (interposers.c), then converts a small record both
 * ways.  The conversions only come out right, and the program only survives,
 * if the library's calls to its own functions stay inside the library.
 *
 * The program first shows that the clash is real: the name `convert` seen
 * from the program resolves to the program's function, while the library
 * holds a different one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "brastelwick.h"

void *program_convert(void);
void *program_check_value(void);

struct sample {
    uint8_t tag;
    uint16_t width;
    uint32_t count;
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
    check(dlsym(RTLD_DEFAULT, "convert") == program_convert(),
          "global lookup of convert finds the program's function");
    check(dlsym(RTLD_DEFAULT, "check_value") == program_check_value(),
          "global lookup of check_value finds the program's function");
    if (library != NULL) {
        void *own = dlsym(library, "convert");
        check(own != NULL && own != program_convert(), "the library has a convert of its own");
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

    check(__internal_checking(1, 3, grammar, sizeof in, &in, 0) == SUCCESS,
          "checking accepts the record");

    struct sample back;
    memset(&back, 0, sizeof back);
    r = brstk_decode_little_endian(1, 3, grammar, sizeof want, want, sizeof back, &back, 0);
    check(r.error == SUCCESS, "decode succeeds");
    check(back.tag == in.tag && back.width == in.width && back.count == in.count,
          "decode restores the record");

    if (failures != 0) return 1;
    puts("interposition: library calls stayed inside the library");
    return 0;
}
