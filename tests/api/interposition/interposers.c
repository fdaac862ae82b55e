/* SPDX-License-Identifier: MIT */
/* Functions of this program that share their names with functions of
 * libbrastelwick: the exported engine `convert`, `check_value`, a name the
 * library uses for one of its own helpers, and one name of each function
 * that has two (the first names, or with BRSTK_INTERPOSE_PREFIXED the
 * brstk_ ones and brstk_free).  The program is linked with its symbols
 * exported, so the dynamic linker resolves these names to the program's
 * definitions first.  The library must never reach them: each one reports
 * the call and aborts.
 *
 * This file does not include the public header, whose declarations have
 * other signatures. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if BRSTK_INTERPOSE_PREFIXED
#define BRSTK_INTERPOSED(X)                                                                   \
    X(brstk_check) X(brstk_encoded_size) X(brstk_encode_into) X(brstk_encode)                 \
    X(brstk_decoded_size) X(brstk_decode_into) X(brstk_decode) X(brstk_stored_size)           \
    X(brstk_store_into) X(brstk_store) X(brstk_loaded_size) X(brstk_load_into) X(brstk_load)  \
    X(brstk_load_grammar) X(brstk_read_le16) X(brstk_read_le32) X(brstk_read_le64)            \
    X(brstk_write_le16) X(brstk_write_le32) X(brstk_write_le64) X(brstk_free)
#else
#define BRSTK_INTERPOSED(X)                                                                   \
    X(__internal_checking) X(__internal_get_encoded_size) X(__internal_encode_with_buffer)    \
    X(__internal_encode) X(__internal_get_decoded_size) X(__internal_decode_with_buffer)      \
    X(__internal_decode) X(__internal_get_stored_size) X(__internal_store_with_buffer)        \
    X(__internal_store) X(__internal_get_loaded_size) X(__internal_load_with_buffer)          \
    X(__internal_load) X(__internal_load_grammar) X(__internal_read_u16)                      \
    X(__internal_read_u32) X(__internal_read_u64) X(__internal_write_u16)                     \
    X(__internal_write_u32) X(__internal_write_u64)
#endif

#define BRSTK_ALL_INTERPOSED(X) X(convert) X(check_value) BRSTK_INTERPOSED(X)

#define BRSTK_DEFINE(name)                                            \
    int name(void);                                                   \
    int name(void) {                                                  \
        fputs("the library called the program's " #name "\n", stderr); \
        abort();                                                      \
    }
BRSTK_ALL_INTERPOSED(BRSTK_DEFINE)

#define BRSTK_NAME(name) #name,
#define BRSTK_ADDRESS(name) (void *)&name,
static const char *const interposed_names[] = {BRSTK_ALL_INTERPOSED(BRSTK_NAME) NULL};
static void *const interposed_addresses[] = {BRSTK_ALL_INTERPOSED(BRSTK_ADDRESS) NULL};

const char *program_interposed_name(unsigned i);
void *program_interposed_address(unsigned i);

/* The i-th name this program defines, or null past the last. */
const char *program_interposed_name(unsigned i) { return interposed_names[i]; }

/* The program's own function of that name. */
void *program_interposed_address(unsigned i) { return interposed_addresses[i]; }
