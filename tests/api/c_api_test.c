/* SPDX-License-Identifier: MIT */
/* The public header used from a C99 program: a grammar written in C with
 * offsetof/sizeof, a record encoded and decoded in both byte orders. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "brastelwick.h"

int brstk_c_roundtrip(void);

/* With the usual alignment rules, gaps follow port here and tag in the outer struct. The stream
   carries no padding, so its 18 bytes are 1 + 2 + 4 + 8 + 3. */
struct c_inner {
    uint16_t port;
    uint32_t addr;
};

struct c_sample {
    uint8_t tag;
    struct c_inner peer;
    uint64_t stamp;
    char code[3];
};

#define MEMBER_SIZE(type, member) ((uint32_t)sizeof(((type *)0)->member))

/* Runs measure, encode and decode in one byte order and returns 0, or step plus the number of the
   first check that failed, so 23 means wrong bytes in little-endian. The root is passed as 1
   because grammar indices count from one. */
static int check_order(const grammar_entry *grammar, uint32_t count, int big, int step) {
    static const uint8_t want_big[18] = {0x7A, 0x12, 0x34, 0xC0, 0xA8, 0x00, 0x01, 0x01, 0x02,
                                         0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a',  'b',  0};
    /* Only the integers are reversed, each within its own width; tag and the code bytes stand as
       in want_big. */
    static const uint8_t want_little[18] = {0x7A, 0x34, 0x12, 0x01, 0x00, 0xA8, 0xC0, 0x08, 0x07,
                                            0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 'a',  'b',  0};
    struct c_sample in;
    struct c_sample back;
    uint8_t stream[32];
    size_result r;
    /* Clearing the whole record also sets code[2] to the zero that ends both expected streams. */
    memset(&in, 0, sizeof in);
    in.tag = 0x7A;
    in.peer.port = 0x1234;
    in.peer.addr = 0xC0A80001u;
    in.stamp = 0x0102030405060708ull;
    in.code[0] = 'a';
    in.code[1] = 'b';

    /* A null output with capacity 0 only measures, and must report the same 18 bytes as the real
       encode. */
    r = (big ? brstk_encode_big_endian : brstk_encode_little_endian)(
        1, count, grammar, (uint32_t)sizeof in, &in, 0, NULL, 0);
    if (r.error != SUCCESS || r.size != 18) return step + 1;
    /* The 0xEE fill lets the check of stream[18] notice a write just past the 18 bytes. */
    memset(stream, 0xEE, sizeof stream);
    r = (big ? brstk_encode_big_endian : brstk_encode_little_endian)(
        1, count, grammar, (uint32_t)sizeof in, &in, (uint32_t)sizeof stream, stream, 0);
    if (r.error != SUCCESS || r.size != 18) return step + 2;
    if (memcmp(stream, big ? want_big : want_little, 18) != 0) return step + 3;
    if (stream[18] != 0xEE) return step + 4;

    memset(&back, 0, sizeof back);
    r = (big ? brstk_decode_big_endian : brstk_decode_little_endian)(
        1, count, grammar, 18, stream, (uint32_t)sizeof back, &back, 0);
    /* The decoded size ends after the last byte of code, so tail padding counted in sizeof back is
       not part of it. */
    if (r.error != SUCCESS || r.size != (uint32_t)offsetof(struct c_sample, code) + 3)
        return step + 5;
    /* Members are compared one at a time because padding bytes need not match. */
    if (back.tag != in.tag || back.peer.port != in.peer.port || back.peer.addr != in.peer.addr ||
        back.stamp != in.stamp || memcmp(back.code, in.code, 3) != 0)
        return step + 6;
    return 0;
}

int brstk_c_roundtrip(void) {
    grammar_entry grammar[6];
    int failed;
    /* Members not set below stay zero, among them flags and sub_index of the plain fields. */
    memset(grammar, 0, sizeof grammar);
    /* 1: the root record */
    grammar[0].offset = (uint32_t)offsetof(struct c_sample, tag);
    grammar[0].size = MEMBER_SIZE(struct c_sample, tag);
    grammar[1].offset = (uint32_t)offsetof(struct c_sample, peer);
    grammar[1].size = MEMBER_SIZE(struct c_sample, peer);
    /* One-based, so 5 names grammar[4], where the entries of the nested record begin. */
    grammar[1].sub_index = 5;
    grammar[2].offset = (uint32_t)offsetof(struct c_sample, stamp);
    grammar[2].size = MEMBER_SIZE(struct c_sample, stamp);
    grammar[3].offset = (uint32_t)offsetof(struct c_sample, code);
    grammar[3].size = MEMBER_SIZE(struct c_sample, code);
    /* LAST closes the root's run of entries; without it the run would continue into the nested
       record's. */
    grammar[3].flags = LAST;
    /* 5: the nested record */
    grammar[4].offset = (uint32_t)offsetof(struct c_inner, port);
    grammar[4].size = MEMBER_SIZE(struct c_inner, port);
    grammar[5].offset = (uint32_t)offsetof(struct c_inner, addr);
    grammar[5].size = MEMBER_SIZE(struct c_inner, addr);
    grammar[5].flags = LAST;

    failed = check_order(grammar, 6, 1, 10);
    if (failed != 0) return failed;
    failed = check_order(grammar, 6, 0, 20);
    if (failed != 0) return failed;
    if (strcmp(brstk_get_error(PADDING_MISMATCH), "PADDING_MISMATCH") != 0) return 30;
    return 0;
}
