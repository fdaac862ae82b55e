/* SPDX-License-Identifier: MIT */
/*
 * brastelwick.h - convert native C records to portable byte streams, JSON
 * documents and versioned containers, and back.
 *
 * A caller describes the layout of its records once, as a grammar: a flat
 * array of grammar_entry records, one per field, giving each field's offset,
 * size and kind, the data version in which it appeared, the roles it plays
 * for other fields (element count, selector, sub-length, total length) and
 * the checks its values must pass.  With that grammar the library encodes a
 * record and everything reachable from it through pointers into a packed
 * big- or little-endian stream, decodes such a stream back into one block of
 * native records, writes and reads JSON, and wraps data in containers.
 *
 * The library keeps no state between calls, starts no threads, performs no
 * input or output and prints nothing.  Every failure is an error_code inside
 * the returned record.  Calls on different buffers may run concurrently; a
 * grammar or an input may be shared read-only.
 *
 * This header compiles as C99 and as C++.
 *
 * How to call
 * -----------
 *  1. Describe each record as a run of grammar_entry values ending with an
 *     entry that has LAST (use offsetof and sizeof, so that the grammar is
 *     right on every host).  Fields point at other records through
 *     sub_index, a 1-based index into the same array.
 *  2. Measure: call a converter with a null output (a container family has
 *     a size function instead).  Nothing is written and the result's size is
 *     the number of bytes a real call needs.
 *  3. Convert: call it again with a buffer of that size (for decoding, one
 *     whose address is a multiple of 8).  The result's size is the number of
 *     bytes written.
 *  4. Look at the result's error: SUCCESS, or a code that brstk_get_error
 *     names.  EMPTY_OUTPUT is a success that produced no byte.
 *
 * Every converter takes the same leading arguments: the root record's
 * 1-based index, the number of entries and the entries, and a data version:
 * fields whose version is above it are absent.  No call keeps a pointer to
 * anything it was given.  Buffers are always the caller's, except the
 * blocks the allocating container calls return, which the caller releases
 * with brstk_free.
 *
 * Names
 * -----
 * Every function, type, constant and enumerator has a prefixed spelling:
 * brstk_ for functions and types (brstk_encode, brstk_error_code,
 * brstk_grammar_entry, brstk_size_result), BRSTK_ for constants and
 * enumerators (BRSTK_SUCCESS, BRSTK_LAST, BRSTK_OP_END).  Most also have a
 * short one (SUCCESS, LAST, OP_END, error_code, grammar_entry), and some
 * functions a first name (__internal_encode for brstk_encode); each pair
 * is one thing under two names: the same value, the same type, the same
 * function.  The types' tags are the prefixed names (struct
 * brstk_grammar_entry); the short type names are typedefs of them, so a
 * type is the same in every translation unit, whichever names it uses.
 * Define BRSTK_NO_SHORT_NAMES before including this header to get the
 * prefixed names only: then no SUCCESS, LAST or error_code clashes with a
 * program's own (an enum of its own holding SUCCESS, `using namespace
 * std;` with std::error_code), and the first names of the functions, the
 * engine `convert` and the JSON workers, which have no prefixed name, are
 * not declared (the library still exports them).  The entry macros below
 * work in both modes.  The flags BRSTK_SELECTOR, BRSTK_STRING,
 * BRSTK_POINTER, BRSTK_UNION and BRSTK_ARRAY share their names with entry
 * macros: followed by an argument list the name is the macro, otherwise
 * the flag.
 *
 * The header has three parts:
 *  - Part 1, the calls users make first: codes, the grammar, the binary
 *    entry points (brstk_encode_big_endian and its three siblings), JSON
 *    (brstk_encode_json, brstk_decode_json) and brstk_get_error.
 *  - Part 2, containers: data wrapped with a header naming its version
 *    (encoded), with the grammar it was written with (stored), loading with
 *    migration of newer data, reading stored grammars, and the
 *    little-endian byte helpers the container formats use.
 *  - Part 3, the engine interface: the record walk and the contexts and
 *    workers behind the entry points, for extending the engine.  Ordinary
 *    users need nothing from it.
 */
#ifndef BRASTELWICK_H
#define BRASTELWICK_H

#include <stddef.h>
#include <stdint.h>
#if defined(__cplusplus) && __cplusplus >= 201103L
#include <type_traits> /* the entry macros read an enumeration's underlying type */
#endif

/* BRSTK_API marks the functions the shared library exports: default
 * visibility where the compiler has it (the library itself is built with
 * hidden visibility), nothing elsewhere. */
#if defined(_WIN32)
#define BRSTK_API
#elif defined(__GNUC__) || defined(__clang__)
#define BRSTK_API __attribute__((visibility("default")))
#else
#define BRSTK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Versions
 *
 * The release this header belongs to, as MAJOR.MINOR.PATCH (see
 * docs/versioning.md for what each part may change).  The build takes the
 * project version, the shared library's SONAME (libbrastelwick.so.MAJOR)
 * and the pkg-config version from the three numbers below.
 * ====================================================================== */

#define BRSTK_VERSION_MAJOR 1
#define BRSTK_VERSION_MINOR 0
#define BRSTK_VERSION_PATCH 0

/* MAJOR * 10000 + MINOR * 100 + PATCH, for #if comparisons: 10000 is 1.0.0. */
#define BRSTK_VERSION_NUMBER \
    (BRSTK_VERSION_MAJOR * 10000 + BRSTK_VERSION_MINOR * 100 + BRSTK_VERSION_PATCH)

/* "MAJOR.MINOR.PATCH", built from the numbers above (not for direct use:
 * BRSTK_IMPL_TEXT and BRSTK_IMPL_TEXT_OF). */
#define BRSTK_IMPL_TEXT_OF(x) #x
#define BRSTK_IMPL_TEXT(x) BRSTK_IMPL_TEXT_OF(x)
#define BRSTK_VERSION_STRING \
    BRSTK_IMPL_TEXT(BRSTK_VERSION_MAJOR) "." BRSTK_IMPL_TEXT(BRSTK_VERSION_MINOR) "." \
        BRSTK_IMPL_TEXT(BRSTK_VERSION_PATCH)

/* The version of the library the program runs with, which may be newer
 * than the header it was compiled with: BRSTK_VERSION_NUMBER of the
 * library's own build.  A program built against MAJOR.MINOR runs with any
 * library of the same MAJOR whose number is at least its own.  Cannot fail;
 * safe from any thread. */
BRSTK_API unsigned brstk_version_number(void);

/* The same as text, "MAJOR.MINOR.PATCH": a static string that is never
 * released or changed. */
BRSTK_API const char *brstk_version_string(void);

/* ######################################################################
 * Part 1: the calls users make first
 * ###################################################################### */

/* ======================================================================
 * Results and codes
 * ====================================================================== */

/* The result of every operation.  The names are the texts brstk_get_error
 * returns.  Values are stable and never reused. */
typedef enum brstk_error_code {
    BRSTK_SUCCESS = 0,                 /* the operation did what was asked */
    BRSTK_UNKNOWN_ERROR = 1,           /* inconsistent grammar or state with no code of its own */
    BRSTK_UNSUPPORTED = 2,             /* a combination of features the converters do not handle */
    BRSTK_REDEFINE = 3,                /* a role announced twice in one record before use */
    BRSTK_MEMORY_ERROR = 4,            /* a heap allocation failed */
    BRSTK_INVALID_ENUM = 5,            /* a validator program rejected a selector value */
    BRSTK_INVALID_POINTER = 6,         /* a pointer or stream reference cannot be placed */
    BRSTK_INVALID_TYPE = 7,            /* two pointers to one place disagree about its type */
    BRSTK_PADDING_MISMATCH = 8,        /* a field lies before the end of the field before it */
    BRSTK_INPUT_BUFFER_OVERFLOW = 9,   /* reading would pass the end of the input */
    BRSTK_OUTPUT_BUFFER_OVERFLOW = 10, /* writing would pass the output capacity */
    BRSTK_SUB_LENGTH_OVERFLOW = 11,    /* a part bounded by a sub-length took another size */
    BRSTK_TOTAL_LENGTH_OVERFLOW = 12,  /* a record overran or underran its total length */
    BRSTK_EMPTY_OUTPUT = 13,           /* success, but nothing was produced */
    BRSTK_INVALID_HEADER = 14,         /* a container header is short, wrong or unreadable */
    BRSTK_HIGHER_VERSION = 15,         /* a container holds data newer than the caller's */
    BRSTK_NULL_SIZE = 16,              /* a pointer to an array has no element count */
    BRSTK_NULL_POINTER = 17,           /* a null where the grammar forbids one */
    BRSTK_NO_ZERO_TERMINATOR = 18,     /* a character field or string without its zero byte */
    BRSTK_VALIDATOR_FAILED = 19,       /* a record callback returned zero */
    BRSTK_JSON_SYNTAX_ERROR = 20,      /* the JSON text is not a well-formed object document */
    BRSTK_JSON_MISSING_FIELD = 21,     /* a JSON member is missing or of the wrong kind */
    BRSTK_JSON_VALUE_OVERFLOW = 22,    /* a JSON number does not fit its receiver */
    BRSTK_JSON_SIZE_MISMATCH = 23,     /* a JSON list has the wrong number of elements */
#ifndef BRSTK_NO_SHORT_NAMES
    SUCCESS = BRSTK_SUCCESS,
    UNKNOWN_ERROR = BRSTK_UNKNOWN_ERROR,
    UNSUPPORTED = BRSTK_UNSUPPORTED,
    REDEFINE = BRSTK_REDEFINE,
    MEMORY_ERROR = BRSTK_MEMORY_ERROR,
    INVALID_ENUM = BRSTK_INVALID_ENUM,
    INVALID_POINTER = BRSTK_INVALID_POINTER,
    INVALID_TYPE = BRSTK_INVALID_TYPE,
    PADDING_MISMATCH = BRSTK_PADDING_MISMATCH,
    INPUT_BUFFER_OVERFLOW = BRSTK_INPUT_BUFFER_OVERFLOW,
    OUTPUT_BUFFER_OVERFLOW = BRSTK_OUTPUT_BUFFER_OVERFLOW,
    SUB_LENGTH_OVERFLOW = BRSTK_SUB_LENGTH_OVERFLOW,
    TOTAL_LENGTH_OVERFLOW = BRSTK_TOTAL_LENGTH_OVERFLOW,
    EMPTY_OUTPUT = BRSTK_EMPTY_OUTPUT,
    INVALID_HEADER = BRSTK_INVALID_HEADER,
    HIGHER_VERSION = BRSTK_HIGHER_VERSION,
    NULL_SIZE = BRSTK_NULL_SIZE,
    NULL_POINTER = BRSTK_NULL_POINTER,
    NO_ZERO_TERMINATOR = BRSTK_NO_ZERO_TERMINATOR,
    VALIDATOR_FAILED = BRSTK_VALIDATOR_FAILED,
    JSON_SYNTAX_ERROR = BRSTK_JSON_SYNTAX_ERROR,
    JSON_MISSING_FIELD = BRSTK_JSON_MISSING_FIELD,
    JSON_VALUE_OVERFLOW = BRSTK_JSON_VALUE_OVERFLOW,
    JSON_SIZE_MISMATCH = BRSTK_JSON_SIZE_MISMATCH
#endif
} brstk_error_code;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_error_code error_code;
#endif

/* Returned by the measuring and converting functions.  For the binary and
 * JSON entry points `size` is also set on failure: the output position that
 * was reached when the failure occurred. */
typedef struct brstk_size_result {
    brstk_error_code error; /* SUCCESS, EMPTY_OUTPUT or the failure */
    uint32_t size;          /* bytes written, or needed when measuring */
} brstk_size_result;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_size_result size_result;
#endif

/* Returned by the container functions that fill or allocate a buffer.
 * `data` is null and `size` 0 on failure. */
typedef struct brstk_buffer_result {
    brstk_error_code error; /* SUCCESS or the failure; EMPTY_OUTPUT is one */
    uint32_t data_version;  /* version read from a container header, else 0 */
    uint32_t size;          /* bytes written at data */
    uint8_t *data;          /* caller's buffer, or a block to release with brstk_free */
} brstk_buffer_result;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_buffer_result buffer_result;
#endif

/* The name of a code ("SUCCESS" ... "JSON_SIZE_MISMATCH"), or
 * "<unknown-error>" for any other value.  `code` may be any number, so a
 * value read back from a file or another program is safe to pass.  The text
 * is static, never null and never changes: do not free it.  Cannot fail. */
BRSTK_API const char *brstk_get_error(uint32_t code);

/* ======================================================================
 * Grammar
 * ====================================================================== */

/* Flag bits of grammar_entry.flags; an entry may combine several.  A role
 * flag (SUB_LENGTH, TOTAL_LENGTH, SELECTOR, ELEMENT_SIZE, ELEMENT_COUNT)
 * announces its field's value for an entry that follows it in the same
 * record; announcing one role twice before it is used fails with REDEFINE.
 * Bit values are stable; other bits are reserved. */
typedef enum brstk_grammar_flag {
    BRSTK_LAST = 0x1,                 /* last entry of its record */
    BRSTK_NO_GAP = 0x2,               /* taken at the current native position; a
                                         plain scalar with this flag is not
                                         converted */
    BRSTK_TRANSIENT = 0x4,            /* not encoded; decoding writes default_value
                                         (scalar) or zeros (nested record) */
    BRSTK_SUB_LENGTH = 0x8,           /* value = byte length of the next nested
                                         record or REPEATED run */
    BRSTK_TOTAL_LENGTH = 0x10,        /* value = byte length of the whole record */
    BRSTK_REPEATED = 0x20,            /* repeats until the length in force is used up */
    BRSTK_SELECTOR = 0x40,            /* value chooses the variant of the next UNION */
    BRSTK_UNION = 0x80,               /* variant sub_index + selector; footprint size */
    BRSTK_ELEMENT_SIZE = 0x100,       /* value = byte size of each raw block of the
                                         next ARRAY */
    BRSTK_ELEMENT_COUNT = 0x200,      /* value = element count of the next ARRAY or
                                         of the array a POINTER designates */
    BRSTK_ARRAY = 0x400,              /* repeats ELEMENT_COUNT times */
    BRSTK_POINTER = 0x800,            /* native pointer to a record (sub_index);
                                         encoded as a 4-byte stream reference */
    BRSTK_STRING = 0x1000,            /* native pointer to a zero-terminated string */
    BRSTK_NULLABLE = 0x2000,          /* a POINTER or STRING that may be null */
    BRSTK_ZERO_TERMINATED = 0x4000,   /* fixed character field holding a zero byte */
    BRSTK_ANY_TARGET = 0x10000,       /* target may also be reached as another
                                         record type */
    /* How the JSON writer and reader spell a scalar's value (see "Value
     * flags" under JSON); the binary forms ignore them.  At most one on a
     * scalar entry (not a bitfield, POINTER, STRING or nested record). */
    BRSTK_SIGNED = 0x100000,          /* two's complement integer of size 1, 2, 4 or 8 */
    BRSTK_FLOAT = 0x200000,           /* IEEE 754 binary32 (size 4) or binary64 (size 8) */
    BRSTK_TEXT = 0x400000,            /* fixed character field, as a JSON string */
    BRSTK_PROGRAM_BYTES = 0x40000000, /* carrier of validator program bytes, never a
                                         field */
#ifndef BRSTK_NO_SHORT_NAMES
    LAST = BRSTK_LAST,
    NO_GAP = BRSTK_NO_GAP,
    TRANSIENT = BRSTK_TRANSIENT,
    SUB_LENGTH = BRSTK_SUB_LENGTH,
    TOTAL_LENGTH = BRSTK_TOTAL_LENGTH,
    REPEATED = BRSTK_REPEATED,
    SELECTOR = BRSTK_SELECTOR,
    UNION = BRSTK_UNION,
    ELEMENT_SIZE = BRSTK_ELEMENT_SIZE,
    ELEMENT_COUNT = BRSTK_ELEMENT_COUNT,
    ARRAY = BRSTK_ARRAY,
    POINTER = BRSTK_POINTER,
    STRING = BRSTK_STRING,
    NULLABLE = BRSTK_NULLABLE,
    ZERO_TERMINATED = BRSTK_ZERO_TERMINATED,
    ANY_TARGET = BRSTK_ANY_TARGET,
    PROGRAM_BYTES = BRSTK_PROGRAM_BYTES
#endif
} brstk_grammar_flag;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_grammar_flag grammar_flag;
#endif

/* Record callback: called with the native record and the data version;
 * returns non-zero to accept (zero fails the call with VALIDATOR_FAILED).
 * Read from the first entry of a record.  `record` points into the caller's
 * input (encoding) or the block being written (decoding) and is only valid
 * during the call; the callback may run on any thread that calls the
 * library.  The JSON writer and reader call none, and grammars read back
 * from a stored container hold none. */
typedef int (*brstk_validate_fn)(const void *record, uint32_t data_version);

/* One field of a native record.  A grammar is an array of these; index i
 * (1-based) names element i-1.  A record runs from the entry an index names
 * to the first following entry (itself included) that has LAST.  The
 * library only reads a grammar, and never keeps a pointer to it or to the
 * names it holds after a call returns.  An index of 0 or beyond the
 * grammar, or a record that runs off its end without LAST, fails with
 * UNKNOWN_ERROR.
 *
 * A program carrier (PROGRAM_BYTES) holds 44 validator bytes in place of the
 * fields from `version` to `default_value`, starting right after `flags`. */
typedef struct brstk_grammar_entry {
    uint32_t flags;                 /* grammar_flag bits */
    uint32_t version;               /* first data version with the field; 0 = all */
    uint32_t offset;                /* byte offset in the native record */
    uint32_t size;                  /* native byte size of one element */
    uint32_t count;                 /* ARRAY/REPEATED capacity; UNION: variants */
    uint16_t bit_offset;            /* bitfield: first bit in its 32-bit unit */
    uint16_t bit_width;             /* bitfield: number of bits; 0 = no bitfield */
    uint32_t target_offset;         /* POINTER: native offset pointed at in the target */
    uint32_t encoded_target_offset; /* POINTER: the same offset in the encoded target */
    uint32_t sub_index;             /* nested record, variant table or pointer target */
    uint32_t program;               /* first carrier of a SELECTOR/UNION program; 0 = none */
    uint64_t default_value;         /* decoded value of an absent or TRANSIENT scalar */
    const char *name;               /* field name (the JSON member name) */
    const char *struct_name;        /* name of the record the entry belongs to */
    brstk_validate_fn validate;     /* record check, on a record's first entry */
} brstk_grammar_entry;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_grammar_entry grammar_entry;
#endif

/* Validator program opcodes.  A program is a straight run of bytes: push
 * opcodes take an immediate of 1, 2, 4 or 8 little-endian bytes; binary
 * operations pop a (below) and b (top) and push 1 or 0.  A program accepts
 * when it reaches OP_END with exactly one non-zero value on its stack of
 * four.  Opcode 0 and opcodes 15 to 255 are skipped.
 *
 * A SELECTOR or UNION entry whose `program` names a carrier runs the
 * program on the selector value; a program that rejects it, pushes a fifth
 * value, pops from a stack too short or runs off its carriers fails the
 * call with INVALID_ENUM.  A program continues from byte 43 of a carrier
 * into the next entry, which must be a carrier too. */
typedef enum brstk_validator_opcode {
    BRSTK_OP_END = 1,           /* stop; accept when the stack holds one non-zero value */
    BRSTK_OP_EQ = 2,            /* push a == b */
    BRSTK_OP_LE = 3,            /* push a <= b */
    BRSTK_OP_LT = 4,            /* push a < b */
    BRSTK_OP_GE = 5,            /* push a >= b */
    BRSTK_OP_GT = 6,            /* push a > b */
    BRSTK_OP_AND = 7,           /* push a != 0 && b != 0 */
    BRSTK_OP_OR = 8,            /* push a != 0 || b != 0 */
    BRSTK_OP_PUSH_VALUE = 9,    /* push the value being checked */
    BRSTK_OP_PUSH_VERSION = 10, /* push the call's data version */
    BRSTK_OP_PUSH_U8 = 11,      /* push the next byte */
    BRSTK_OP_PUSH_U16 = 12,     /* push the next 2 bytes, little-endian */
    BRSTK_OP_PUSH_U32 = 13,     /* push the next 4 bytes, little-endian */
    BRSTK_OP_PUSH_U64 = 14,      /* push the next 8 bytes, little-endian */
#ifndef BRSTK_NO_SHORT_NAMES
    OP_END = BRSTK_OP_END,
    OP_EQ = BRSTK_OP_EQ,
    OP_LE = BRSTK_OP_LE,
    OP_LT = BRSTK_OP_LT,
    OP_GE = BRSTK_OP_GE,
    OP_GT = BRSTK_OP_GT,
    OP_AND = BRSTK_OP_AND,
    OP_OR = BRSTK_OP_OR,
    OP_PUSH_VALUE = BRSTK_OP_PUSH_VALUE,
    OP_PUSH_VERSION = BRSTK_OP_PUSH_VERSION,
    OP_PUSH_U8 = BRSTK_OP_PUSH_U8,
    OP_PUSH_U16 = BRSTK_OP_PUSH_U16,
    OP_PUSH_U32 = BRSTK_OP_PUSH_U32,
    OP_PUSH_U64 = BRSTK_OP_PUSH_U64
#endif
} brstk_validator_opcode;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_validator_opcode validator_opcode;
#endif

/* Bytes of validator program held by one carrier entry: the bytes from
 * `version` to the end of `default_value`, the same span on 32-bit and
 * 64-bit hosts. */
#define BRSTK_PROGRAM_BYTES_PER_ENTRY 44u

/* ======================================================================
 * Describing records with macros
 *
 * Macros that fill a grammar_entry from a record type and one of its
 * members, so that offsets, sizes, capacities and names come from the
 * compiler and not from the hand.  Each expands to a complete braced
 * initializer, a constant expression, so a grammar stays a static const
 * array, in C99, C11 and later, and C++11 and later alike:
 *
 *     static const grammar_entry point_grammar[] = {
 *         BRSTK_SCALAR(struct point, id, 0),
 *         BRSTK_STRING(struct point, label, LAST),
 *     };
 *
 * Every form takes the record type, the member, what the form needs, and
 * last the flags of the entry (LAST on a record's final entry, and any role
 * such as ELEMENT_COUNT or SELECTOR); the form adds the flags of its kind
 * itself.  The entry's name is the member's name as written.  Entries are
 * initialised positionally, every field in declaration order, so they are
 * valid C++ too.  Fields no form sets (target_offset,
 * encoded_target_offset, struct_name, validate) are zero; write an entry by
 * hand for a pointer into the middle of its target or a record callback.
 *
 * What the compiler checks: in C11 (_Generic) and in C++11 (templates), a
 * BRSTK_SCALAR member of type char * (or const char *) becomes a STRING by
 * itself, and a member its form does not fit fails to compile: a pointer
 * other than a char * anywhere but in BRSTK_POINTER, a BRSTK_POINTER member
 * that does not point at a struct or union (an int16_t * is no record), a
 * struct given as a scalar, STRING stated for what is no char *.  C++, and
 * GCC and Clang in C, also refuse a pointer given as an array (its capacity
 * would be the pointer's size) and an array given as a pointer.  In C99
 * the form states the kind and a string needs BRSTK_STRING; GCC and Clang
 * still refuse, through their builtins, a pointer stated as a plain scalar,
 * a struct as a scalar and a record form on a non-record.  The error names
 * what was expected (a bitfield or static_assert called, for instance,
 * BRSTK_POINTER_member_points_at_a_struct_or_union).
 * BRSTK_SCALAR_INFERS_STRING says which case a translation unit is in.
 * The bitfield and program forms check their bits and bytes everywhere.
 *
 * Value flags (how JSON spells a value; the binary forms ignore them): in
 * C11 and C++11 the scalar forms (BRSTK_SCALAR, BRSTK_SCALAR_SINCE,
 * BRSTK_SELECTOR, BRSTK_ARRAY) add BRSTK_SIGNED to a member of type signed
 * char, short, int, long or long long (so int8_t to int64_t) and
 * BRSTK_FLOAT to a float or double.  Plain char, _Bool/bool, wchar_t in
 * C++ (in C it is an integer type such as int), long double and the
 * unsigned types get none.  An enumeration gets BRSTK_SIGNED when the
 * compiler gave it a signed type: in C its compatible integer type, in C++
 * its underlying type (GCC and Clang choose unsigned int for an enumeration
 * without a negative constant, in C and C++ alike).  BRSTK_CHARS adds
 * BRSTK_TEXT, in C99 too.  A form adds nothing when the flags given already
 * hold a value flag, and no BRSTK_FLOAT or BRSTK_TEXT beside a role
 * (ELEMENT_SIZE, ELEMENT_COUNT, SELECTOR, SUB_LENGTH, TOTAL_LENGTH), which
 * such a value cannot announce; BRSTK_SIGNED goes with a role.  In C99 the
 * scalar forms add none: state them in the flags.  BRSTK_MACROS_INFER_VALUES
 * says which case a translation unit is in.
 *
 * Record indices are 1-based positions in the grammar, as everywhere; name
 * them with constants (#define TRACK 4) so that the entries read as what
 * they point at.
 * ====================================================================== */

/* ---- The forms --------------------------------------------------------- */

/* A scalar: an integer, enumeration, float or (C11, C++) char * member.
 * flags: roles and LAST; STRING states a string in C99. */
#define BRSTK_SCALAR(type, member, flags) \
    BRSTK_IMPL_ENTRY(BRSTK_IMPL_SCALAR_FLAGS(BRSTK_IMPL_M(type, member), flags), \
                     BRSTK_IMPL_SCALAR_CHECK(BRSTK_IMPL_M(type, member), flags), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, 0, \
                     0, #member)

/* A scalar present from data version `version` on (0: in every version),
 * decoded as `default_value` from older data or when TRANSIENT. */
#define BRSTK_SCALAR_SINCE(type, member, version, default_value, flags) \
    BRSTK_IMPL_ENTRY(BRSTK_IMPL_SCALAR_FLAGS(BRSTK_IMPL_M(type, member), flags), \
                     BRSTK_IMPL_SCALAR_CHECK(BRSTK_IMPL_M(type, member), flags), version, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, 0, \
                     default_value, #member)

/* A SELECTOR scalar whose value the validator program starting at entry
 * `program` checks (0: none). */
#define BRSTK_SELECTOR(type, member, program, flags) \
    BRSTK_IMPL_ENTRY(BRSTK_IMPL_SCALAR_FLAGS(BRSTK_IMPL_M(type, member), \
                                             (flags) | BRSTK_SELECTOR), \
                     BRSTK_IMPL_SCALAR_CHECK(BRSTK_IMPL_M(type, member), flags), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, \
                     program, 0, #member)

/* A char * member holding a zero-terminated string (STRING); add NULLABLE
 * when it may be null. */
#define BRSTK_STRING(type, member, flags) \
    BRSTK_IMPL_ENTRY((flags) | BRSTK_STRING, \
                     BRSTK_IMPL_STRING_CHECK(BRSTK_IMPL_M(type, member)), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, 0, \
                     0, #member)

/* A pointer to a record of the grammar, the one whose first entry is
 * `target` (POINTER); add NULLABLE when it may be null, and announce an
 * ELEMENT_COUNT before it when it points at an array of such records. */
#define BRSTK_POINTER(type, member, target, flags) \
    BRSTK_IMPL_ENTRY((flags) | BRSTK_POINTER, \
                     BRSTK_IMPL_POINTER_CHECK(BRSTK_IMPL_M(type, member)), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, target, \
                     0, 0, #member)

/* A struct member held inline, described by the record at `record`. */
#define BRSTK_RECORD(type, member, record, flags) \
    BRSTK_IMPL_ENTRY(flags, BRSTK_IMPL_RECORD_CHECK(BRSTK_IMPL_M(type, member)), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, record, \
                     0, 0, #member)

/* A union member (UNION): variant v is the one-entry record at
 * `variants` + v, chosen by the SELECTOR announced before it and checked
 * by the program at entry `program` (0: none).  Describe each variant with
 * a form on the union type, with LAST. */
#define BRSTK_UNION(type, member, variants, program, flags) \
    BRSTK_IMPL_ENTRY((flags) | BRSTK_UNION, \
                     BRSTK_IMPL_RECORD_CHECK(BRSTK_IMPL_M(type, member)), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, \
                     variants, program, 0, #member)

/* An array of scalars (ARRAY) whose element count an ELEMENT_COUNT entry
 * announces; the capacity is the array's extent.  In C11 and C++ an array
 * of char * is an array of strings by itself. */
#define BRSTK_ARRAY(type, member, flags) \
    BRSTK_IMPL_ENTRY(BRSTK_IMPL_SCALAR_FLAGS(BRSTK_IMPL_M(type, member)[0], \
                                             (flags) | BRSTK_ARRAY), \
                     BRSTK_IMPL_ARRAY_CHECK(BRSTK_IMPL_M(type, member), flags), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)[0]), \
                     BRSTK_IMPL_EXTENT(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, 0, #member)

/* An array of records, each described by the record at `record`, whose
 * element count an ELEMENT_COUNT entry announces. */
#define BRSTK_RECORD_ARRAY(type, member, record, flags) \
    BRSTK_IMPL_ENTRY((flags) | BRSTK_ARRAY, \
                     BRSTK_IMPL_RECORD_ARRAY_CHECK(BRSTK_IMPL_M(type, member)), \
                     0, offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)[0]), \
                     BRSTK_IMPL_EXTENT(BRSTK_IMPL_M(type, member)), 0, 0, record, 0, 0, #member)

/* A fixed character field (char name[16]) that holds a zero byte
 * (ZERO_TERMINATED), written in JSON as a string (BRSTK_TEXT). */
#define BRSTK_CHARS(type, member, flags) \
    BRSTK_IMPL_ENTRY((flags) | BRSTK_ZERO_TERMINATED | BRSTK_IMPL_VALUE(BRSTK_TEXT, flags), \
                     BRSTK_IMPL_CHARS_CHECK(BRSTK_IMPL_M(type, member)), 0, \
                     offsetof(type, member), sizeof(BRSTK_IMPL_M(type, member)), 0, 0, 0, 0, 0, \
                     0, #member)

/* A bitfield: bits bit_offset .. bit_offset + bit_width - 1, counted from
 * the least significant one, of the 32-bit unit `unit` (a member that holds
 * the C bitfields, since a bitfield has no offset of its own), named
 * `name`.  The compiler checks that the bits lie inside 32. */
#define BRSTK_BITS(type, unit, name, bit_offset, bit_width, flags) \
    BRSTK_IMPL_ENTRY(flags, \
                     BRSTK_IMPL_REQUIRE((bit_width) > 0 && (bit_offset) + (bit_width) <= 32, \
                                        bitfield_lies_inside_its_32_bit_unit), \
                     0, offsetof(type, unit), sizeof(BRSTK_IMPL_M(type, unit)), 0, bit_offset, \
                     bit_width, 0, 0, 0, #name)

/* A validator program carrier (PROGRAM_BYTES) holding the bytes given, up
 * to BRSTK_PROGRAM_BYTES_PER_ENTRY of them, zero-padded; more is a compile
 * error.  A longer program continues in the carriers that follow, each
 * written with this macro.  Each byte is a constant expression from 0 to
 * 255 (parenthesise compound ones); BRSTK_LE16, BRSTK_LE32 and BRSTK_LE64
 * split an immediate into its bytes:
 *
 *     BRSTK_PROGRAM(OP_PUSH_VALUE, OP_PUSH_U16, BRSTK_LE16(1000), OP_LT, OP_END)
 *
 * The bytes are laid out in the host's byte order of the entry's fields
 * (BRSTK_HOST_BIG_ENDIAN: 1 or 0, found from the compiler when not set),
 * so the program reads back exactly as written. */
#define BRSTK_PROGRAM(...) \
    BRSTK_IMPL_PROGRAM(__VA_ARGS__, , , , , , , , , , , , , , , , , , , , , , , , , , , , , , , \
                       , , , , , , , , , , , , , , )

/* The bytes of a 16-, 32- or 64-bit program immediate, least significant
 * first. */
#define BRSTK_LE16(v) (((v) >> 0) & 0xFF), (((v) >> 8) & 0xFF)
#define BRSTK_LE32(v) BRSTK_LE16((v) & 0xFFFFu), BRSTK_LE16(((v) >> 16) & 0xFFFFu)
#define BRSTK_LE64(v) BRSTK_LE32((v) & 0xFFFFFFFFu), BRSTK_LE32(((v) >> 32) & 0xFFFFFFFFu)

/* 1 when BRSTK_SCALAR makes a char * member a STRING by itself and refuses
 * other pointers (C11 and later, C++11 and later), else 0. */
#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define BRSTK_SCALAR_INFERS_STRING 1
#else
#define BRSTK_SCALAR_INFERS_STRING 0
#endif

/* 1 when the scalar forms add BRSTK_SIGNED and BRSTK_FLOAT from the
 * member's type (C11 and later, C++11 and later), else 0. */
#define BRSTK_MACROS_INFER_VALUES BRSTK_SCALAR_INFERS_STRING

/* ---- How the forms are built (not for direct use) ----------------------- */

/* Casts that C++ compilers do not warn about, the member as an lvalue, the
 * null pointer. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define BRSTK_IMPL_U16(x) static_cast<uint16_t>(x)
#define BRSTK_IMPL_U32(x) static_cast<uint32_t>(x)
#define BRSTK_IMPL_U64(x) static_cast<uint64_t>(x)
#define BRSTK_IMPL_M(type, member) (static_cast<type *>(nullptr)->member)
#define BRSTK_IMPL_NULL nullptr
#else
#define BRSTK_IMPL_U16(x) ((uint16_t)(x))
#define BRSTK_IMPL_U32(x) ((uint32_t)(x))
#define BRSTK_IMPL_U64(x) ((uint64_t)(x))
#define BRSTK_IMPL_M(type, member) (((type *)0)->member)
#define BRSTK_IMPL_NULL 0
#endif

/* Every field in declaration order.  `checks` is a constant 0 whose
 * expression fails to compile when the member does not fit the form. */
#define BRSTK_IMPL_ENTRY(flags, checks, version, offset, size, count, bit_offset, bit_width, \
                         sub_index, program, default_value, name) \
    {BRSTK_IMPL_U32((flags) + (checks)), BRSTK_IMPL_U32(version), BRSTK_IMPL_U32(offset), \
     BRSTK_IMPL_U32(size), BRSTK_IMPL_U32(count), BRSTK_IMPL_U16(bit_offset), \
     BRSTK_IMPL_U16(bit_width), 0, 0, BRSTK_IMPL_U32(sub_index), BRSTK_IMPL_U32(program), \
     BRSTK_IMPL_U64(default_value), name, BRSTK_IMPL_NULL, BRSTK_IMPL_NULL}

/* 0, or a compile error naming `what` when cond is false: a bitfield of
 * negative width in C, a failed static_assert in C++. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define BRSTK_IMPL_REQUIRE(cond, what) (0 * sizeof(brstk_entry_checks::what<!!(cond)>))
#else
#define BRSTK_IMPL_REQUIRE(cond, what) (0 * sizeof(struct { int what : (cond) ? 1 : -1; }))
#endif

#define BRSTK_IMPL_EXTENT(m) (sizeof(m) / sizeof((m)[0]))

/* The value flag `v` (0, BRSTK_SIGNED, BRSTK_FLOAT or BRSTK_TEXT) that a
 * member's type implies, as the form adds it to `flags`: not when they
 * hold a value flag already, and BRSTK_FLOAT or BRSTK_TEXT not beside a
 * role, so that a form never makes an entry the JSON calls refuse. */
#define BRSTK_IMPL_VALUE(v, flags) \
    (((flags) & (BRSTK_SIGNED | BRSTK_FLOAT | BRSTK_TEXT)) != 0 ? 0u \
     : BRSTK_IMPL_U32(v) != BRSTK_IMPL_U32(BRSTK_SIGNED) && \
             ((flags) & (BRSTK_ELEMENT_SIZE | BRSTK_ELEMENT_COUNT | BRSTK_SELECTOR | \
                         BRSTK_SUB_LENGTH | BRSTK_TOTAL_LENGTH)) != 0 \
         ? 0u \
         : BRSTK_IMPL_U32(v))

#if defined(__cplusplus) && __cplusplus >= 201103L
/* C++: the member's declared type, read through templates. */
#define BRSTK_IMPL_CXX_CHECK(kind, m) (0 * sizeof(brstk_entry_checks::kind<decltype(m)>))
#define BRSTK_IMPL_SCALAR_FLAGS(m, flags) \
    ((flags) | brstk_entry_checks::scalar<decltype(m)>::implied | \
     BRSTK_IMPL_VALUE(brstk_entry_checks::scalar<decltype(m)>::value, flags))
#define BRSTK_IMPL_SCALAR_CHECK(m, flags) \
    (BRSTK_IMPL_CXX_CHECK(scalar, m) + \
     BRSTK_IMPL_REQUIRE(!((flags) & BRSTK_STRING) || \
                            brstk_entry_checks::scalar<decltype(m)>::implied, \
                        STRING_is_for_a_char_pointer))
#define BRSTK_IMPL_STRING_CHECK(m) BRSTK_IMPL_CXX_CHECK(string_member, m)
#define BRSTK_IMPL_POINTER_CHECK(m) BRSTK_IMPL_CXX_CHECK(pointer_member, m)
#define BRSTK_IMPL_RECORD_CHECK(m) BRSTK_IMPL_CXX_CHECK(record_member, m)
#define BRSTK_IMPL_ARRAY_CHECK(m, flags) \
    (BRSTK_IMPL_CXX_CHECK(array_member, m) + BRSTK_IMPL_SCALAR_CHECK((m)[0], flags))
#define BRSTK_IMPL_RECORD_ARRAY_CHECK(m) \
    (BRSTK_IMPL_CXX_CHECK(array_member, m) + BRSTK_IMPL_RECORD_CHECK((m)[0]))
#define BRSTK_IMPL_CHARS_CHECK(m) BRSTK_IMPL_CXX_CHECK(chars_member, m)
extern "C++" {
namespace brstk_entry_checks {
template <class T> struct bare { typedef T type; };
template <class T> struct bare<T &> : bare<T> {};
template <class T> struct bare<const T> : bare<T> {};
template <class T> struct bare<volatile T> : bare<T> {};
template <class T> struct bare<const volatile T> : bare<T> {};
/* The value flag a scalar type implies: signed integers but char, the two
 * floating types, enumerations by their underlying type. */
template <class T, bool = std::is_enum<T>::value> struct value_of {
    static const uint32_t flag = 0;
};
template <class T>
struct value_of<T, true> : value_of<typename std::underlying_type<T>::type, false> {};
template <> struct value_of<signed char, false> {
    static const uint32_t flag = BRSTK_SIGNED;
};
template <> struct value_of<short, false> { static const uint32_t flag = BRSTK_SIGNED; };
template <> struct value_of<int, false> { static const uint32_t flag = BRSTK_SIGNED; };
template <> struct value_of<long, false> { static const uint32_t flag = BRSTK_SIGNED; };
template <> struct value_of<long long, false> { static const uint32_t flag = BRSTK_SIGNED; };
template <> struct value_of<float, false> { static const uint32_t flag = BRSTK_FLOAT; };
template <> struct value_of<double, false> { static const uint32_t flag = BRSTK_FLOAT; };
template <class T> struct is_char { static const bool value = false; };
template <> struct is_char<char> { static const bool value = true; };
template <class T> struct is_byte : is_char<T> {};
template <> struct is_byte<signed char> { static const bool value = true; };
template <> struct is_byte<unsigned char> { static const bool value = true; };
template <class T> struct shape {
    static const bool pointer = false, array = false;
    typedef void pointee;
    typedef void element;
};
template <class T> struct shape<T *> {
    static const bool pointer = true, array = false;
    typedef typename bare<T>::type pointee;
    typedef void element;
};
template <class T, size_t N> struct shape<T[N]> {
    static const bool pointer = false, array = true;
    typedef void pointee;
    typedef typename bare<T>::type element;
};
/* Only a class or union has pointers to members. */
template <class T> struct is_record {
    template <class U> static char test(int U::*);
    template <class U> static long test(...);
    static const bool value = sizeof(test<T>(0)) == 1;
};
template <bool ok> struct STRING_is_for_a_char_pointer {
    static_assert(ok, "STRING is for a char * member");
};
template <bool ok> struct bitfield_lies_inside_its_32_bit_unit {
    static_assert(ok, "a BRSTK_BITS field has 1 to 32 bits, all inside its 32-bit unit");
};
template <bool ok> struct program_fits_one_carrier_of_44_bytes {
    static_assert(ok, "a BRSTK_PROGRAM carrier holds 44 bytes; continue in the next carrier");
};
template <bool ok> struct program_bytes_lie_in_0_to_255 {
    static_assert(ok, "every BRSTK_PROGRAM byte is a value from 0 to 255");
};
template <class M> struct scalar {
    typedef typename bare<M>::type T;
    static const bool string = shape<T>::pointer && is_char<typename shape<T>::pointee>::value;
    static_assert(!shape<T>::pointer || string,
                  "a pointer member other than char * is a BRSTK_POINTER to its target record");
    static_assert(!shape<T>::array,
                  "an array member is a BRSTK_ARRAY, BRSTK_RECORD_ARRAY or BRSTK_CHARS");
    static_assert(!is_record<T>::value,
                  "a struct or union member is a BRSTK_RECORD or BRSTK_UNION");
    static const uint32_t implied = string ? static_cast<uint32_t>(BRSTK_STRING) : 0u;
    static const uint32_t value = value_of<T>::flag;
};
template <class M> struct string_member {
    typedef typename bare<M>::type T;
    static_assert(shape<T>::pointer && is_char<typename shape<T>::pointee>::value,
                  "a BRSTK_STRING member is a char *");
};
template <class M> struct pointer_member {
    typedef typename bare<M>::type T;
    static_assert(shape<T>::pointer && is_record<typename shape<T>::pointee>::value,
                  "a BRSTK_POINTER member is a pointer to a struct or union");
};
template <class M> struct record_member {
    static_assert(is_record<typename bare<M>::type>::value,
                  "a BRSTK_RECORD, BRSTK_UNION or BRSTK_RECORD_ARRAY member is a struct or union");
};
template <class M> struct array_member {
    static_assert(shape<typename bare<M>::type>::array,
                  "a BRSTK_ARRAY or BRSTK_RECORD_ARRAY member is an array");
};
template <class M> struct chars_member {
    typedef typename bare<M>::type T;
    static_assert(shape<T>::array && is_byte<typename shape<T>::element>::value,
                  "a BRSTK_CHARS member is an array of char");
};
} /* namespace brstk_entry_checks */
}
#else /* C */
#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* C11: the member's type chosen with _Generic.  A char * selects 0; any
 * other member is multiplied by 0, which only an arithmetic value allows. */
#define BRSTK_IMPL_IS_STRING(m) \
    _Generic(&(m), char **: 1, const char **: 1, char *const *: 1, const char *const *: 1, \
             default: 0)
/* The value flag of an arithmetic member (after lvalue conversion, so
 * qualifiers do not matter); an enumeration is its compatible type. */
#define BRSTK_IMPL_VALUE_OF(m) \
    _Generic((m), signed char: BRSTK_SIGNED, short: BRSTK_SIGNED, int: BRSTK_SIGNED, \
             long: BRSTK_SIGNED, long long: BRSTK_SIGNED, float: BRSTK_FLOAT, \
             double: BRSTK_FLOAT, default: 0)
#define BRSTK_IMPL_SCALAR_FLAGS(m, flags) \
    ((flags) | (BRSTK_IMPL_IS_STRING(m) ? BRSTK_STRING : 0) | \
     BRSTK_IMPL_VALUE(BRSTK_IMPL_VALUE_OF(m), flags))
#define BRSTK_IMPL_SCALAR_CHECK(m, flags) \
    (BRSTK_IMPL_NAMED_SCALAR_CHECK(m) + \
     0 * sizeof(_Generic(&(m), char **: 0, const char **: 0, char *const *: 0, \
                         const char *const *: 0, default: (m)) * 0) + \
     BRSTK_IMPL_REQUIRE(!((flags) & BRSTK_STRING) || BRSTK_IMPL_IS_STRING(m), \
                        STRING_is_for_a_char_pointer))
#if defined(__GNUC__) || defined(__clang__)
/* The same refusals, with a name in the message. */
#define BRSTK_IMPL_NAMED_SCALAR_CHECK(m) \
    (BRSTK_IMPL_REQUIRE(!BRSTK_IMPL_GNU_RECORD(m), struct_member_is_a_BRSTK_RECORD) + \
     BRSTK_IMPL_REQUIRE(__builtin_classify_type(m) != 5 || BRSTK_IMPL_IS_STRING(m), \
                        BRSTK_SCALAR_member_is_a_number_or_a_char_pointer))
#else
#define BRSTK_IMPL_NAMED_SCALAR_CHECK(m) 0
#endif
#define BRSTK_IMPL_STRING_CHECK(m) \
    (0 * sizeof(_Generic(&(m), char **: 0, const char **: 0, char *const *: 0, \
                         const char *const *: 0)))
#define BRSTK_IMPL_IS_ARITHMETIC(x) \
    _Generic((x), _Bool: 1, char: 1, signed char: 1, unsigned char: 1, short: 1, \
             unsigned short: 1, int: 1, unsigned: 1, long: 1, unsigned long: 1, long long: 1, \
             unsigned long long: 1, float: 1, double: 1, long double: 1, default: 0)
#define BRSTK_IMPL_STD_RECORD_CHECK(x, what) BRSTK_IMPL_REQUIRE(!BRSTK_IMPL_IS_ARITHMETIC(x), what)
#define BRSTK_IMPL_STD_CHARS_CHECK(m) \
    (0 * sizeof(_Generic((m)[0], char: 0, signed char: 0, unsigned char: 0)))
#elif defined(__GNUC__) || defined(__clang__)
/* C99 with GCC or Clang: a pointer must be stated STRING, and what STRING
 * states must be a char pointer. */
#define BRSTK_IMPL_SCALAR_FLAGS(m, flags) (flags)
#define BRSTK_IMPL_SCALAR_CHECK(m, flags) \
    (BRSTK_IMPL_REQUIRE(!BRSTK_IMPL_GNU_RECORD(m), struct_member_is_a_BRSTK_RECORD) + \
     BRSTK_IMPL_REQUIRE(__builtin_classify_type(m) != 5 || ((flags) & BRSTK_STRING), \
                        pointer_member_is_a_BRSTK_STRING_or_a_BRSTK_POINTER) + \
     BRSTK_IMPL_REQUIRE(__builtin_classify_type(m) == 5 || !((flags) & BRSTK_STRING), \
                        STRING_is_for_a_char_pointer))
#define BRSTK_IMPL_STRING_CHECK(m) \
    BRSTK_IMPL_REQUIRE(!BRSTK_IMPL_GNU_ARRAY(m) && \
                           __builtin_types_compatible_p(__typeof__(*(m)), char), \
                       BRSTK_STRING_member_is_a_char_pointer)
#define BRSTK_IMPL_STD_RECORD_CHECK(x, what) 0
#define BRSTK_IMPL_STD_CHARS_CHECK(m) \
    BRSTK_IMPL_REQUIRE(sizeof((m)[0]) == 1 && __builtin_classify_type((m)[0]) == 1, \
                       BRSTK_CHARS_member_is_a_char_array)
#else
/* C99 elsewhere: the form states the kind; nothing is checked. */
#define BRSTK_IMPL_SCALAR_FLAGS(m, flags) (flags)
#define BRSTK_IMPL_SCALAR_CHECK(m, flags) 0
#define BRSTK_IMPL_STRING_CHECK(m) 0
#define BRSTK_IMPL_STD_RECORD_CHECK(x, what) 0
#define BRSTK_IMPL_STD_CHARS_CHECK(m) 0
#endif
#if defined(__GNUC__) || defined(__clang__)
/* GCC and Clang tell a struct or union (type classes 12 and 13) and an
 * array from a pointer, which _Generic cannot. */
#define BRSTK_IMPL_GNU_RECORD(x) \
    (__builtin_classify_type(x) == 12 || __builtin_classify_type(x) == 13)
#define BRSTK_IMPL_GNU_ARRAY(m) \
    (!__builtin_types_compatible_p(__typeof__(m), __typeof__(&(m)[0])))
#define BRSTK_IMPL_GNU_RECORD_CHECK(x, what) BRSTK_IMPL_REQUIRE(BRSTK_IMPL_GNU_RECORD(x), what)
#define BRSTK_IMPL_GNU_ARRAY_CHECK(m, want, what) \
    BRSTK_IMPL_REQUIRE(BRSTK_IMPL_GNU_ARRAY(m) == (want), what)
#else
#define BRSTK_IMPL_GNU_RECORD_CHECK(x, what) 0
#define BRSTK_IMPL_GNU_ARRAY_CHECK(m, want, what) 0
#endif
#define BRSTK_IMPL_RECORD_CHECK_AS(x, what) \
    (BRSTK_IMPL_STD_RECORD_CHECK(x, what) + BRSTK_IMPL_GNU_RECORD_CHECK(x, what))
#define BRSTK_IMPL_RECORD_CHECK(m) BRSTK_IMPL_RECORD_CHECK_AS(m, member_is_a_struct_or_union)
#define BRSTK_IMPL_POINTER_CHECK(m) \
    (BRSTK_IMPL_RECORD_CHECK_AS(*(m), BRSTK_POINTER_member_points_at_a_struct_or_union) + \
     BRSTK_IMPL_GNU_ARRAY_CHECK(m, 0, BRSTK_POINTER_member_is_a_pointer))
#define BRSTK_IMPL_ARRAY_CHECK(m, flags) \
    (BRSTK_IMPL_SCALAR_CHECK((m)[0], flags) + \
     BRSTK_IMPL_GNU_ARRAY_CHECK(m, 1, BRSTK_ARRAY_member_is_an_array))
#define BRSTK_IMPL_RECORD_ARRAY_CHECK(m) \
    (BRSTK_IMPL_RECORD_CHECK((m)[0]) + \
     BRSTK_IMPL_GNU_ARRAY_CHECK(m, 1, BRSTK_RECORD_ARRAY_member_is_an_array))
#define BRSTK_IMPL_CHARS_CHECK(m) \
    (BRSTK_IMPL_STD_CHARS_CHECK(m) + \
     BRSTK_IMPL_GNU_ARRAY_CHECK(m, 1, BRSTK_CHARS_member_is_an_array))
#endif

/* Program carriers: each field holds its bytes in the host's order. */
#ifndef BRSTK_HOST_BIG_ENDIAN
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__)
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define BRSTK_HOST_BIG_ENDIAN 1
#else
#define BRSTK_HOST_BIG_ENDIAN 0
#endif
#elif defined(_WIN32)
#define BRSTK_HOST_BIG_ENDIAN 0
#endif
#endif
#define BRSTK_IMPL_B32(b, shift) (BRSTK_IMPL_U32(b + 0) << (shift))
#define BRSTK_IMPL_B64(b, shift) (BRSTK_IMPL_U64(b + 0) << (shift))
#if !defined(BRSTK_HOST_BIG_ENDIAN)
#define BRSTK_IMPL_W16(a, b) BRSTK_HOST_BIG_ENDIAN_must_be_defined
#define BRSTK_IMPL_W32(a, b, c, d) BRSTK_HOST_BIG_ENDIAN_must_be_defined
#define BRSTK_IMPL_W64(a, b, c, d, e, f, g, h) BRSTK_HOST_BIG_ENDIAN_must_be_defined
#elif BRSTK_HOST_BIG_ENDIAN
#define BRSTK_IMPL_W16(a, b) BRSTK_IMPL_U16(BRSTK_IMPL_B32(a, 8) | BRSTK_IMPL_B32(b, 0))
#define BRSTK_IMPL_W32(a, b, c, d) \
    (BRSTK_IMPL_B32(a, 24) | BRSTK_IMPL_B32(b, 16) | BRSTK_IMPL_B32(c, 8) | BRSTK_IMPL_B32(d, 0))
#define BRSTK_IMPL_W64(a, b, c, d, e, f, g, h) \
    (BRSTK_IMPL_B64(a, 56) | BRSTK_IMPL_B64(b, 48) | BRSTK_IMPL_B64(c, 40) | \
     BRSTK_IMPL_B64(d, 32) | BRSTK_IMPL_B64(e, 24) | BRSTK_IMPL_B64(f, 16) | \
     BRSTK_IMPL_B64(g, 8) | BRSTK_IMPL_B64(h, 0))
#else
#define BRSTK_IMPL_W16(a, b) BRSTK_IMPL_U16(BRSTK_IMPL_B32(a, 0) | BRSTK_IMPL_B32(b, 8))
#define BRSTK_IMPL_W32(a, b, c, d) \
    (BRSTK_IMPL_B32(a, 0) | BRSTK_IMPL_B32(b, 8) | BRSTK_IMPL_B32(c, 16) | BRSTK_IMPL_B32(d, 24))
#define BRSTK_IMPL_W64(a, b, c, d, e, f, g, h) \
    (BRSTK_IMPL_B64(a, 0) | BRSTK_IMPL_B64(b, 8) | BRSTK_IMPL_B64(c, 16) | \
     BRSTK_IMPL_B64(d, 24) | BRSTK_IMPL_B64(e, 32) | BRSTK_IMPL_B64(f, 40) | \
     BRSTK_IMPL_B64(g, 48) | BRSTK_IMPL_B64(h, 56))
#endif
/* b44 is the first of the padding arguments when the bytes fit: empty. */
#define BRSTK_IMPL_PROGRAM(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, \
                           b15, b16, b17, b18, b19, b20, b21, b22, b23, b24, b25, b26, b27, \
                           b28, b29, b30, b31, b32, b33, b34, b35, b36, b37, b38, b39, b40, \
                           b41, b42, b43, b44, ...) \
    {BRSTK_IMPL_U32(BRSTK_PROGRAM_BYTES + \
                    BRSTK_IMPL_REQUIRE(sizeof(#b44) == 1, program_fits_one_carrier_of_44_bytes) + \
                    BRSTK_IMPL_REQUIRE((((b0 + 0) | (b1 + 0) | (b2 + 0) | (b3 + 0) | (b4 + 0) | \
                                        (b5 + 0) | (b6 + 0) | (b7 + 0) | (b8 + 0) | (b9 + 0) | \
                                        (b10 + 0) | (b11 + 0) | (b12 + 0) | (b13 + 0) | \
                                        (b14 + 0) | (b15 + 0) | (b16 + 0) | (b17 + 0) | \
                                        (b18 + 0) | (b19 + 0) | (b20 + 0) | (b21 + 0) | \
                                        (b22 + 0) | (b23 + 0) | (b24 + 0) | (b25 + 0) | \
                                        (b26 + 0) | (b27 + 0) | (b28 + 0) | (b29 + 0) | \
                                        (b30 + 0) | (b31 + 0) | (b32 + 0) | (b33 + 0) | \
                                        (b34 + 0) | (b35 + 0) | (b36 + 0) | (b37 + 0) | \
                                        (b38 + 0) | (b39 + 0) | (b40 + 0) | (b41 + 0) | \
                                        (b42 + 0) | (b43 + 0)) & ~0xFF) == 0, \
                                       program_bytes_lie_in_0_to_255)), \
     BRSTK_IMPL_W32(b0, b1, b2, b3), \
     BRSTK_IMPL_W32(b4, b5, b6, b7), \
     BRSTK_IMPL_W32(b8, b9, b10, b11), \
     BRSTK_IMPL_W32(b12, b13, b14, b15), \
     BRSTK_IMPL_W16(b16, b17), \
     BRSTK_IMPL_W16(b18, b19), \
     BRSTK_IMPL_W32(b20, b21, b22, b23), \
     BRSTK_IMPL_W32(b24, b25, b26, b27), \
     BRSTK_IMPL_W32(b28, b29, b30, b31), \
     BRSTK_IMPL_W32(b32, b33, b34, b35), \
     BRSTK_IMPL_W64(b36, b37, b38, b39, b40, b41, b42, b43), \
     BRSTK_IMPL_NULL, BRSTK_IMPL_NULL, BRSTK_IMPL_NULL}

/* ---- End of the macros ------------------------------------------------ */

/* ======================================================================
 * Limits
 *
 * The bounds the library sets itself, so that no grammar or input can
 * exhaust the stack or make a call run without end.  Each is the same for
 * every entry point that names it.
 * ====================================================================== */

/* Deepest inline nesting of records (nested records, union variants, record
 * elements of arrays) that the converters follow.  Depth 0 is the root and
 * every pointer target starts again at depth 1.  A record that would be
 * walked at a greater depth fails with UNSUPPORTED instead of exhausting the
 * stack; this also stops grammars whose records contain themselves inline. */
#define BRSTK_MAX_NESTING_DEPTH 64u

/* Deepest nesting of arrays and objects the JSON reader accepts (the root
 * object is level 1); deeper text fails with JSON_SYNTAX_ERROR.  The text is
 * parsed without recursion, so the limit guards no stack; it lies far above
 * the nesting of the long pointer chains the writer writes (a list of a
 * million nodes nests a million objects). */
#define BRSTK_JSON_MAX_NESTING 4194304u

/* Most steps of one conversion that take no input byte: records, and
 * elements of ARRAY and REPEATED runs, whose fields are all absent at the
 * data version, TRANSIENT or empty.  A conversion that would take more
 * fails with UNSUPPORTED, so that no grammar (nested records that fan out,
 * huge counts of empty elements) makes a call run for minutes.  Ordinary
 * data never comes near it. */
#define BRSTK_MAX_IDLE_STEPS 4194304u

/* Deepest object nesting the JSON writer walks inside one record object: a
 * nested record or union variant counts one level, an element of an array
 * of records two, and each pointer target's record starts again at 0.
 * Deeper fails with UNSUPPORTED (this also stops records that contain
 * themselves inline).  Pointer targets are written in place while their
 * objects stand at most this deep; a deeper target (a long list, a deep
 * tree) makes the writer write the document again target by target,
 * without recursion and with the same text, so pointer chains of any
 * length are written. */
#define BRSTK_JSON_MAX_DEPTH 256u

/* Unbounded input size or output capacity: no bound is checked. */
#define BRSTK_UNBOUNDED 0xFFFFFFFFu

/* ======================================================================
 * Binary conversion
 *
 * The four entry points encode a native record (with everything reachable
 * through its pointers) into a packed stream, or decode a stream into one
 * block of native records: the root record first, then every pointer
 * target and string, each native pointer pointing inside the block.
 *
 * Arguments, in order:
 *   grammar_index   1-based index of the root record's first entry
 *   grammar_count   number of entries at `grammar`
 *   grammar         the entries; only read
 *   input_size      bytes that may be read at `input` (BRSTK_UNBOUNDED: no bound)
 *   input           native record (encode) or encoded bytes (decode)
 *   output_capacity bytes that may be written at `output`
 *   output          destination, or null for a dry run: everything is
 *                   measured and checked and nothing is written
 *   data_version    fields whose `version` is above it are absent
 *
 * The result's size is the number of bytes written (or, in a dry run, that
 * would be written), pointer targets included; on failure it is the output
 * position reached.  A conversion that succeeds without producing a byte
 * returns EMPTY_OUTPUT with size 0.
 *
 * Decoding aligns each record target so that the address its pointer holds
 * is a multiple of 8; give the decoder a buffer whose address is a multiple
 * of 8, or allow up to 7 bytes per target more than the dry run reported.
 *
 * Codes: every code of the engine (UNKNOWN_ERROR to VALIDATOR_FAILED,
 * except INVALID_HEADER and HIGHER_VERSION) and EMPTY_OUTPUT.
 *
 * How the engine treats constructs whose meaning a grammar leaves open, and
 * what it guarantees beyond the plain rules:
 *
 *  - Native pointers.  A POINTER or STRING present at the data version must
 *    have `size` == sizeof(void *); any other size is UNSUPPORTED (reading it
 *    would cut the address).  Absent ones may have any size.
 *  - Runs.  REPEATED runs of POINTER, STRING or raw-block (ELEMENT_SIZE)
 *    elements, and ARRAY together with REPEATED on scalar elements, are
 *    UNSUPPORTED: their elements would not be charged to the length in use.
 *  - Capacity.  An ARRAY or REPEATED entry with a non-zero `count` holds at
 *    most `count` elements.  A larger announced element count fails before
 *    any element is converted, and a REPEATED run fails before element
 *    `count` + 1: INPUT_BUFFER_OVERFLOW when encoding (it would read past the
 *    native array), OUTPUT_BUFFER_OVERFLOW when decoding (it would write past
 *    it).  `count` 0 sets no bound, as for arrays reached through pointers.
 *  - Union bounds.  A UNION entry that is not a run and has a non-zero
 *    `count` has that many variants: a selector at or above `count` (all 64
 *    bits compared) fails with INVALID_ENUM, before the union's program
 *    runs, in the binary engine, brstk_encode_json and brstk_decode_json
 *    alike.  With `count` 0 a selector is not bounded: one past the variant
 *    table walks whatever records follow it (UNKNOWN_ERROR once it runs off
 *    the grammar).  On a UNION that is also ARRAY or REPEATED, `count` is
 *    the run's capacity and bounds no selector.
 *  - Progress.  A run element that takes no byte on either side, or an
 *    element of a REPEATED run that takes no input byte, is UNSUPPORTED: the
 *    run could never end.
 *  - Length fields.  A SUB_LENGTH or TOTAL_LENGTH field wider than 8 bytes
 *    (not a bitfield) is UNSUPPORTED: lengths are counted in 64 bits.
 *  - Arrays of records.  Element i of an ARRAY or REPEATED run of records
 *    lies `size` * i bytes into the native array: after an element whose
 *    fields end before `size`, the native rest is skipped (decoding leaves
 *    those bytes as the buffer held them).  Lengths that cover the run count
 *    the whole stride; the encoded form has no gaps.
 *  - Total lengths used up by a REPEATED run are rewritten, like every other
 *    length field, with the bytes the record took on the output side.
 *  - Interior pointers (a pointer into the inside of another target's
 *    record) are redirected into that record's copy.  The place is measured
 *    from the containing record's start, and the new reference or address is
 *    that record's start plus the offset of the field found there, in the
 *    stream or natively; STRING fields count 4 encoded bytes, like POINTER
 *    fields.  The root record is never redirected.  When several targets
 *    contain the same place, the one met last in the list decides.  A
 *    string that lies inside another string (a shared tail, as compilers
 *    merge string literals) points into that string's copy; a record pointer
 *    into a string is UNKNOWN_ERROR.
 *  - Two pointers to one place with the same target offset must agree about
 *    what lies there (INVALID_TYPE), also when a pointer with another offset
 *    reached the place first and so decides whose target is shared.
 *  - Decoded blocks are self-contained: a pointer that lands in the bytes of
 *    a record other than the one placed for it (a shared target seen as
 *    another type, an interior pointer) must have room there for a record of
 *    its own target type, landing on a nested record of that type or where
 *    the two types have their pointer and string slots at the same places,
 *    so that no scalar overlays an address (INVALID_POINTER otherwise;
 *    ANY_TARGET opts out).  This check looks into at most 256 nested
 *    records per pointer, and a target type nested deeper than
 *    BRSTK_MAX_NESTING_DEPTH cannot be placed there: both INVALID_POINTER.
 *    A string that lands in another string must end inside it, and one that
 *    lands in a record must sit at a plain scalar field (a character array)
 *    and end inside that field (INVALID_POINTER, or NO_ZERO_TERMINATOR when
 *    the field holds no zero byte).  A dry run cannot see the decoded bytes
 *    and checks strings' zero bytes only when really decoding.
 *  - Bitfields: bits at 32 and above of a storage unit do not exist; a
 *    `bit_offset` of 32 or more reads 0 and writes nothing.  Consecutive
 *    bitfield entries with the same `offset` share one 32-bit unit; a
 *    bitfield entry whose `offset` differs from that of the bitfield
 *    before it closes that unit and opens its own (in every walk: binary,
 *    JSON writer and reader), so no bitfield's bits are lost to a merged
 *    unit.  A bitfield entry with a `version` or TRANSIENT is UNSUPPORTED
 *    whatever the data version: one bitfield of a unit cannot be left out
 *    alone.
 *  - Cost: shared targets are found through a hash of pointer values and
 *    interior pointers through a sort of the target extents, so a graph of
 *    n pointers costs about n log n, never n squared; the fields of a wide
 *    record that pointers land in are looked up through tables made once
 *    per call, not by a scan per pointer; arrays of plain scalars move in
 *    one copy or byte-swapping loop per array.
 * ====================================================================== */

/* Encodes the record at `input` (a native record, with everything its
 * pointers reach) into a big-endian stream at `output`; output null
 * measures.  Arguments, result and codes as described above.  The grammar
 * and input are only read and the output is the caller's; the list of the
 * pointers met is allocated and released inside the call. */
BRSTK_API brstk_size_result brstk_encode_big_endian(uint32_t grammar_index, uint32_t grammar_count,
                                                    const brstk_grammar_entry *grammar,
                                                    uint32_t input_size, const void *input,
                                                    uint32_t output_capacity, void *output,
                                                    uint32_t data_version);

/* Decodes the big-endian stream of input_size bytes at `input` into one
 * block of native records at `output`: the root record first, then every
 * pointer target and string; output null measures.  Arguments, result and
 * codes as described above.  The grammar and input are only read and the
 * output is the caller's; the list of the pointers met is allocated and
 * released inside the call. */
BRSTK_API brstk_size_result brstk_decode_big_endian(uint32_t grammar_index, uint32_t grammar_count,
                                                    const brstk_grammar_entry *grammar,
                                                    uint32_t input_size, const void *input,
                                                    uint32_t output_capacity, void *output,
                                                    uint32_t data_version);

/* brstk_encode_big_endian with the encoded side in little-endian byte
 * order.  Arguments, result, ownership and codes are the same. */
BRSTK_API brstk_size_result brstk_encode_little_endian(uint32_t grammar_index,
                                                       uint32_t grammar_count,
                                                       const brstk_grammar_entry *grammar,
                                                       uint32_t input_size, const void *input,
                                                       uint32_t output_capacity, void *output,
                                                       uint32_t data_version);

/* brstk_decode_big_endian reading a little-endian stream.  Arguments,
 * result, ownership and codes are the same. */
BRSTK_API brstk_size_result brstk_decode_little_endian(uint32_t grammar_index,
                                                       uint32_t grammar_count,
                                                       const brstk_grammar_entry *grammar,
                                                       uint32_t input_size, const void *input,
                                                       uint32_t output_capacity, void *output,
                                                       uint32_t data_version);

/* Checks a native record without producing output: a little-endian dry-run
 * encode.  Returns SUCCESS when the record passes every check encoding makes
 * (validators, selectors, counts, lengths, null pointers, terminators), else
 * the code the encode would return (EMPTY_OUTPUT for a record that encodes
 * to no byte).  Arguments are those of the encoders without the output
 * ones.  Nothing is written anywhere and the input is only read. */
BRSTK_API brstk_error_code brstk_check(uint32_t grammar_index, uint32_t grammar_count,
                                       const brstk_grammar_entry *grammar, uint32_t input_size,
                                       const void *input, uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_check under its first name: the same function. */
BRSTK_API error_code __internal_checking(uint32_t grammar_index, uint32_t grammar_count,
                                         const grammar_entry *grammar, uint32_t input_size,
                                         const void *input, uint32_t data_version);
#endif

/* ======================================================================
 * JSON
 *
 * The JSON writer and reader.  They take the binary entry points'
 * arguments (the writer adds `pretty`), walk records with the same grammar,
 * and like them allocate nothing that outlives the call: the text and the
 * decoded block are written into the caller's buffer.
 * ====================================================================== */

/* brstk_encode_json writes the record, and everything reachable from it, as
 * one JSON object: members in grammar order named by the entries' `name`,
 * each record object opening with "__id__" (root 0, then the next number in
 * the order the objects open).  A pointer to a record already written is
 * that record's number: the lowest number of the records starting at the
 * pointer's value minus its target_offset.  Otherwise its target is written
 * in place.  A pointer to a counted array that announces more elements
 * than the array first written at that address holds is not given its
 * number: the array is written in place again with the pointer's count, and
 * each later pointer to that address gets the lowest number among the
 * arrays written there that hold as many elements as it announces (a
 * pointer whose count the first array holds keeps that array's number).
 * When the record first written there is of another kind (a record around
 * the array), the number is written whatever the count, and the reader may
 * refuse it (INVALID_POINTER).  pretty 0 writes one line; otherwise one member a line, four
 * spaces per level.
 *
 * Arguments are the binary encoders' (input is the native record), then
 * `pretty`.  The grammar and input are only read; the output is the
 * caller's.
 *
 * Buffer:
 *  - output null measures and writes nothing; output_capacity is ignored.
 *    On success the size is the smallest output_capacity with which a real
 *    call succeeds (text length + 2).  On failure the code and size are
 *    those of a real call with room to spare.
 *  - With a buffer, its last byte is zeroed first and never holds text, so
 *    a document of L characters needs L + 2 bytes.  The size is the length
 *    of the text written + 1, and the text is always zero-terminated.
 *  - Text goes in whole pieces (a member, a number, a separator, an
 *    indentation unit).  A piece that does not fit with a zero byte after it
 *    is not written: OUTPUT_BUFFER_OVERFLOW, with the text before it intact.
 *  - output_capacity 0 with a buffer: OUTPUT_BUFFER_OVERFLOW, size 0,
 *    nothing written.
 *
 * Text:
 *  - String values escape " and \ as \" and \\, the bytes 0x08 0x0C 0x0A
 *    0x0D 0x09 as \b \f \n \r \t, and every other byte below 0x20 as
 *    \u00XX (lower-case hex).  Every other byte, 0x7F to 0xFF included, is
 *    copied unchanged.
 *  - Member names are written as they stand (a null name as an empty one).
 *    Use ASCII letters, digits and underscores in documents that
 *    brstk_decode_json is to read back.
 *  - Scalars of size 1, 2, 4 or 8 and bitfields are unsigned decimal; other
 *    sizes are lists of byte values.  The value flags change that (below,
 *    before brstk_decode_json).
 *  - Arrays of integers, strings, pointers and byte lists stay on their
 *    member's line, elements separated by ", ".  A pointer target written
 *    in place inside such an array is an object one level below the member.
 *  - Arrays of records put each element object on lines of its own, two
 *    levels below the member, and close on a line of their own.
 *  - Raw blocks (an ARRAY while ELEMENT_SIZE is armed) are one flat array of
 *    all their bytes in memory order: ", " between the bytes of a block,
 *    "," alone between blocks.  No blocks, or blocks of size 0, give [].
 *    They are written whatever the entry's version and TRANSIENT flag, as
 *    the binary forms copy them in either case; with no block, a TRANSIENT
 *    or absent entry writes no member.  brstk_decode_json reads them back
 *    as blocks.
 *  - Entries that write no member (TRANSIENT ones, scalars absent at the
 *    data version or of size 0, nested records absent through a zero
 *    sub-length) write nothing for their elements either: a TRANSIENT ARRAY
 *    leaves no member.  An ARRAY of records met while a sub-length of 0 is
 *    announced writes [] when its count is 0; a count above 0 fails with
 *    UNSUPPORTED, as in the binary forms, since its first element would
 *    take no byte.
 *
 * Checks: the walk, role fields, budgets and codes are the binary
 * encoder's, including the engine's choices above (pointer widths, entry
 * capacities, UNSUPPORTED REPEATED runs).  The differences:
 *  - no record callback is called;
 *  - POINTER and STRING entries are written whatever their version and
 *    TRANSIENT flag, and NO_GAP scalars are written;
 *  - a bitfield is UNSUPPORTED when it carries a version or TRANSIENT
 *    (whatever the data version, as the binary engine and the reader
 *    refuse it) or when it is inside an array;
 *  - a pointer's element count is not checked (a null pointer needs only
 *    NULLABLE; a count of 0 writes an empty array);
 *  - pointer targets are read without bound, and their bytes count to no
 *    length of the pointing record.
 * A pointer whose value is not above its target_offset is INVALID_POINTER
 * (the writer would otherwise read from a wrapped address).  Objects nested
 * deeper than BRSTK_JSON_MAX_DEPTH inside one record object are
 * UNSUPPORTED; pointer chains are not bounded.  Identity tables and text
 * buffers that cannot be allocated or grown give MEMORY_ERROR.
 *
 * Cost: one pass, text appended in place.  Shared targets are found through
 * a hash from record address to number; the identity tables double when
 * full.  A document with a target deeper than BRSTK_JSON_MAX_DEPTH is
 * written a second time target by target, with memory linear in the text;
 * the indented layout of a chain d deep grows as d squared and fails with
 * OUTPUT_BUFFER_OVERFLOW past 4 GiB. */
BRSTK_API brstk_size_result brstk_encode_json(uint32_t grammar_index, uint32_t grammar_count,
                                              const brstk_grammar_entry *grammar,
                                              uint32_t input_size, const void *input,
                                              uint32_t output_capacity, void *output,
                                              uint32_t data_version, uint32_t pretty);

/* Value flags.  Without them a scalar is an unsigned integer (or a list of
 * byte values), and a grammar that uses none gives the documents it always
 * gave.  On a scalar entry, alone or with ARRAY, versions and defaults:
 *  - BRSTK_SIGNED: written as a signed decimal (-4); the reader takes
 *    -2^(w-1) to 2^(w-1) - 1 for a field of w bits (JSON_VALUE_OVERFLOW
 *    outside) and stores the two's complement.  A role field announces its
 *    bits as they stand, as in the binary forms.
 *  - BRSTK_FLOAT: written as the shortest decimal that reads back to the
 *    same bits (21.5, 1e-07, -0, 1e+21), in the C locale whatever the
 *    process's; NaN and the infinities as the strings "NaN", "Infinity" and
 *    "-Infinity" (a NaN's sign and payload are not kept: it reads back as
 *    the quiet NaN).  The reader takes any JSON number (fraction and
 *    exponent allowed) or those three strings, rounds to nearest, ties to
 *    even, and stores the bits.  A number whose magnitude rounds to
 *    infinity is JSON_VALUE_OVERFLOW; one that rounds below the smallest
 *    subnormal reads as a zero of its sign.
 *  - BRSTK_TEXT: a fixed character field written as a JSON string of its
 *    bytes up to its first zero byte (all `size` of them when it has none),
 *    escaped as string values are.  The reader stores the decoded bytes and
 *    zero-fills the rest of the field; a text longer than `size` bytes, or
 *    than `size` - 1 with ZERO_TERMINATED, fails with JSON_SIZE_MISMATCH.
 * A value flag on an entry that cannot carry it
 * (BRSTK_GRAMMAR_VALUE_FLAG_MISPLACED) fails with UNSUPPORTED in both
 * calls when the entry is walked.
 *
 * Reads a JSON document into one block of native records; output null
 * measures (a dry run).
 *
 * The document is one object for the root record, as brstk_encode_json writes
 * it, or as another tool does.  Every record object brstk_encode_json
 * writes carries "__id__"; an object without it has no identity, and no
 * number names it.  Members are matched to entries
 * by name, in any order, and members the grammar does not name are ignored.
 * Entries that share a name take its members in document order: the k-th
 * member of a name goes to the k-th such entry whose member
 * brstk_encode_json writes, and an entry with a null name takes the members
 * named "".  Every entry present in the data version needs its member,
 * except those brstk_encode_json leaves out: a scalar of size 0 reads as 0,
 * a nested record whose sub-length is 0 takes no byte, and a TRANSIENT or
 * absent ARRAY reads as described under Choices.  A record nested inline or
 * an array of them (not through a pointer) whose entry is newer than the
 * data version is read from its member when the document has one, as the
 * binary engine converts it and brstk_encode_json writes it whatever the
 * version; without the member it is zero-filled.  So are POINTER and STRING
 * entries that are TRANSIENT or newer than the data version, which
 * brstk_encode_json writes whatever their version and flag: the target is
 * placed, the string placed, the number resolved; without the member they
 * read as null.  Records reached through pointers, and
 * strings, are placed after the root record in the order their members are
 * met (breadth first).  Each record is placed so that the address its pointer
 * holds is a multiple of 8.  Give the reader a buffer whose address is a
 * multiple of 8; a dry run then measures exactly what a real run writes.
 *
 * Round trips: for every native block that the binary decoder accepts,
 * brstk_encode_json (either layout), then brstk_decode_json, then
 * brstk_encode_little_endian gives the stream that the block itself encodes
 * to, and writing the block read as JSON gives the same text.  Three
 * exceptions:
 *   - strings travel by value: two pointers sharing one string, or a string
 *     lying inside another, come back as separate copies;
 *   - a pointer to a place where no record object written before it starts
 *     (a nested record of a target written further on, or a field inside a
 *     record) comes back pointing at a copy of the record it designated;
 *   - a bitfield entry of size below 4 is written but not read back
 *     (UNSUPPORTED, under Choices below).
 * And the bits of a bitfield unit that no entry covers are not in the
 * document: they come back as 0.
 *
 * Accepted text is a strict subset of JSON:
 *   - whitespace is space, tab, line feed and carriage return;
 *   - numbers are integers (an optional minus, no leading zeros, no fraction
 *     or exponent), and a field of w bits takes -2^(w-1) to 2^w - 1; a
 *     BRSTK_FLOAT field also takes a fraction and an exponent (anywhere else
 *     a number with either fails with JSON_SYNTAX_ERROR);
 *   - true and false read as 1 and 0 for a scalar or bitfield field (a
 *     bool member is common in documents written by hand);
 *   - member names are ASCII letters, digits and '_';
 *   - the text ends at input_size or at its first zero byte, and nothing
 *     after the root object's closing brace is examined.
 *
 * Strings are decoded: \" \\ \/ \b \f \n \r \t, and \uXXXX as UTF-8 (a
 * surrogate pair becomes one 4-byte sequence).  Every other byte is copied as
 * it is, so every string brstk_encode_json writes reads back to the same
 * bytes.  \u0000 and a surrogate that is not part of a pair cannot be part of
 * a C string; they fail with JSON_SYNTAX_ERROR.  A placed string takes its
 * decoded length plus its zero byte, in a dry run too.
 *
 * Limits:
 *   - Arrays and objects nest at most BRSTK_JSON_MAX_NESTING levels, the
 *     root object being level 1; a deeper text fails with
 *     JSON_SYNTAX_ERROR.  The text is parsed without recursion, so no text
 *     can exhaust the stack.
 *   - Records nest inline at most BRSTK_MAX_NESTING_DEPTH levels, as in the
 *     binary engine (UNSUPPORTED beyond).  Records placed under pointers
 *     start again at depth 1.
 *   - Sizes, counts and token indices are 32-bit, so any text shorter than
 *     4 GiB that fits in memory is read.
 *   - A call reads at most 4 record objects per token of the text, plus
 *     1024 (UNSUPPORTED beyond); each entry takes a member of its own, so
 *     every object is read at most once.
 *
 * Pointers: a pointer member is null, the "__id__" number of a record object
 * anywhere in the document, or the target's object written in place.  The
 * pointer receives the start of the record it designates plus the
 * target_offset of its own entry.  For a number, the record is the first one
 * with that identity, in this order:
 *   1. records read inline (nested records, union variants, array elements),
 *      the one read last first;
 *   2. the root;
 *   3. records written in place, in the order they were met.
 * Identities compare on their low 32 bits.  A number that no record carries
 * fails with UNKNOWN_ERROR.  A number may name a record of another type than
 * the pointer's target (brstk_encode_json gives a pointer to a record nested
 * at offset 0 the number of the record around it, the lowest number at that
 * address) when that record has room, where it starts, for a record of the
 * pointer's type, by the rule the binary decoder keeps for pointers into
 * another record's bytes: a nested record of that type lies there (directly,
 * in a nested record or as an array element), or the pointer's type has its
 * pointer and string slots where the bytes around it have theirs.  The bytes
 * are those of the root or placed target holding the named record.  The
 * pointer then holds the named record's start plus its own target_offset,
 * where the binary decoder would make it point.  A number naming the place
 * of the root, or of a target placed for another pointer with the same
 * target_offset, designates that record itself and must be of the pointer's
 * type, as two pointers to one place must agree in the binary engine.
 * Otherwise INVALID_TYPE (unless the entry has ANY_TARGET), so every pointer
 * of the block leads to a whole record.  A pointer to a counted array
 * designates the elements its record announced: a number naming an array
 * of the pointer's type that holds fewer fails with INVALID_POINTER, since
 * every later walk of the block would read past the array.  A null member
 * for a POINTER or STRING entry that is read, without NULLABLE, fails with
 * NULL_POINTER.
 *
 * Arrays: an ARRAY member must hold exactly the announced element count
 * (JSON_MISSING_FIELD otherwise).  Element i of an ARRAY of records starts
 * size x i bytes into the array, as the binary decoder places it.  The bytes
 * between an element's last field and the next element keep what the buffer
 * held.  So do the bytes in gaps between fields, and those after a union's
 * variant up to the union's size.
 *
 * Choices:
 *   - An ARRAY entry not present in the data version (or TRANSIENT) that has
 *     no member reads as its counted elements, each with the entry's default
 *     value (scalars) or zeros (records), as binary decoding gives them; its
 *     pointers and strings are read from the member as present ones are,
 *     and are null without one.  A count above a non-zero `count` is
 *     OUTPUT_BUFFER_OVERFLOW; elements of size 0 are UNSUPPORTED.  With a
 *     member, its length must match the count, and the elements take the
 *     same defaults.
 *   - A bitfield entry whose size is below 4 fails with UNSUPPORTED: its
 *     32-bit unit would reach past the bytes the record accounts for.  So
 *     does a bitfield entry with a version or TRANSIENT, and one met as an
 *     ARRAY element.
 *   - A POINTER or STRING entry whose member is read (present in the data
 *     version, or TRANSIENT or newer with a member) and whose size is not
 *     the host's pointer width fails with UNSUPPORTED, as in the writer: its
 *     address would be cut.
 *   - The elements of an ARRAY of POINTER entries are read like any pointer
 *     member: null, a number, or the target's object in place, read with the
 *     target record's grammar.  The member name "__data__" has no meaning of
 *     its own.
 *
 * The reader never calls validate callbacks.  Length fields are announced
 * as in the binary engine (REDEFINE, UNSUPPORTED above 8 bytes), but the
 * text, not their values, delimits what they cover.  A REPEATED member is
 * an array of its elements (scalars, or record objects lying `size` apart).
 * Each SUB_LENGTH or TOTAL_LENGTH field is rewritten with the native bytes
 * it covers, as the binary decoder rewrites it; a total covers its record
 * from its first byte.  As in the binary engine, a REPEATED entry with no
 * length in force is UNKNOWN_ERROR; a REPEATED run of pointers, strings,
 * TRANSIENT or absent scalars, or TRANSIENT records is UNSUPPORTED; a run on
 * a total length alone that is not the record's last entry is
 * TOTAL_LENGTH_OVERFLOW; more elements than a non-zero `count` is
 * OUTPUT_BUFFER_OVERFLOW.  An ARRAY met while an element size is announced
 * holds raw blocks: one flat array of count x size byte values
 * (JSON_SIZE_MISMATCH otherwise; no member is needed when there is no
 * block), copied one block after another.
 * The token table, the identity lists and the indices are released before the
 * call returns; when one cannot be allocated or grown the call fails with
 * MEMORY_ERROR.
 *
 * Arguments are the binary decoders' (input is the JSON text, input_size
 * its greatest length).  The grammar and the text are only read; the output
 * is the caller's.  The result's size is as for the binary decoders.
 *
 * Codes, besides those named above: JSON_VALUE_OVERFLOW for a number that
 * does not fit its field, JSON_SIZE_MISMATCH for a byte list (a scalar of
 * another size than 1, 2, 4 or 8) of the wrong length, INVALID_ENUM for a
 * selector a validator program rejects, REDEFINE, PADDING_MISMATCH,
 * NO_ZERO_TERMINATOR for a ZERO_TERMINATED field without a zero byte,
 * OUTPUT_BUFFER_OVERFLOW, and EMPTY_OUTPUT for a document that fills no
 * byte. */
BRSTK_API brstk_size_result brstk_decode_json(uint32_t grammar_index, uint32_t grammar_count,
                                              const brstk_grammar_entry *grammar,
                                              uint32_t input_size, const void *input,
                                              uint32_t output_capacity, void *output,
                                              uint32_t data_version);

/* ======================================================================
 * Checking a grammar
 *
 * brstk_check_grammar reads a grammar the way the converters walk it,
 * without any record, and reports the first mistake it finds in the
 * records the root reaches (nested records, union variants, pointer
 * targets and the validator programs they name): where it is, what it is,
 * and what a binary conversion gives because of it.  Without
 * BRSTK_CHECK_STRICT, a grammar that converts correctly is never reported.
 * Checking is linear in the entries the root reaches (each record once,
 * each program once per entry that names it), allocates nothing, keeps
 * nothing and may run on any thread.
 *
 * Without a data version the checker takes every entry as present, except
 * where being absent makes an entry legal: a POINTER or STRING of the wrong
 * width is reported when it has no version (TRANSIENT does not change how
 * a pointer slot is read); one with a version may have any size while it
 * is absent, so it is reported only with BRSTK_CHECK_STRICT.
 * ====================================================================== */

/* The kinds of mistake, one value each.  Values are stable; 0 is none.
 * Each names the code a conversion then gives, in the report's `error`;
 * "converts" means the conversion succeeds, but with wrong or lost data. */
enum brstk_grammar_problem {
    BRSTK_GRAMMAR_OK = 0,
    /* An index that is 0 where one is needed (root, POINTER, UNION) or past
     * the end (root, sub_index, a union's variant, program): UNKNOWN_ERROR
     * (INVALID_ENUM for a program; a UNION with sub_index 0 converts as a
     * plain scalar). */
    BRSTK_GRAMMAR_INDEX_OUT_OF_RANGE = 1,
    /* An index (root, sub_index) naming an entry inside a record: the walk
     * converts that record's tail only (converts). */
    BRSTK_GRAMMAR_NOT_RECORD_START = 2,
    /* A record that runs off the grammar without LAST: UNKNOWN_ERROR. */
    BRSTK_GRAMMAR_NO_LAST = 3,
    /* A record that runs into a PROGRAM_BYTES carrier (LAST missing before
     * it), or an index naming a carrier as a record: the walk would read
     * program bytes as a field (UNKNOWN_ERROR). */
    BRSTK_GRAMMAR_RUNS_INTO_PROGRAM = 4,
    /* A record that contains itself inline, through nested records only:
     * UNSUPPORTED (BRSTK_MAX_NESTING_DEPTH). */
    BRSTK_GRAMMAR_NESTING_LOOP = 5,
    /* Nested records deeper than BRSTK_MAX_NESTING_DEPTH: UNSUPPORTED. */
    BRSTK_GRAMMAR_NESTING_TOO_DEEP = 6,
    /* A field whose offset lies before the field before it: PADDING_MISMATCH. */
    BRSTK_GRAMMAR_FIELD_OUT_OF_ORDER = 7,
    /* A field that starts inside the field before it: PADDING_MISMATCH. */
    BRSTK_GRAMMAR_FIELD_OVERLAP = 8,
    /* A nested record whose fields reach past the nesting entry's `size`
     * and over the field after it: PADDING_MISMATCH.  With
     * BRSTK_CHECK_STRICT also one that only reaches past its size, and an
     * element record wider than a non-zero element `size` (elements then
     * lie back to back): both convert. */
    BRSTK_GRAMMAR_NESTED_TOO_LARGE = 9,
    /* A bitfield with bit_offset + bit_width above 32: converts, the bits
     * past bit 31 are lost. */
    BRSTK_GRAMMAR_BITFIELD_PAST_BIT_31 = 10,
    /* A bitfield with a `version` or TRANSIENT: UNSUPPORTED. */
    BRSTK_GRAMMAR_BITFIELD_LEFT_OUT = 11,
    /* A POINTER or STRING whose `size` is not sizeof(void *): UNSUPPORTED.
     * A version-gated one may have any size where it is absent: reported
     * with BRSTK_CHECK_STRICT only (UNSUPPORTED from its version on). */
    BRSTK_GRAMMAR_POINTER_WIDTH = 12,
    /* An ARRAY with no ELEMENT_COUNT announced before it (UNKNOWN_ERROR),
     * or a POINTER to an ARRAY target with none announced in its own
     * record (NULL_SIZE). */
    BRSTK_GRAMMAR_ARRAY_WITHOUT_COUNT = 13,
    /* A UNION with no SELECTOR announced before it: UNKNOWN_ERROR. */
    BRSTK_GRAMMAR_UNION_WITHOUT_SELECTOR = 14,
    /* A variant table entry without LAST: the variant runs on into the next
     * one (PADDING_MISMATCH when they overlap, UNKNOWN_ERROR at the end of
     * the grammar, else converts). */
    BRSTK_GRAMMAR_VARIANT_WITHOUT_LAST = 15,
    /* A REPEATED entry with neither `size` nor `sub_index`: UNKNOWN_ERROR. */
    BRSTK_GRAMMAR_REPEATED_WITHOUT_ELEMENT = 16,
    /* A REPEATED entry with no SUB_LENGTH or TOTAL_LENGTH in force:
     * UNKNOWN_ERROR. */
    BRSTK_GRAMMAR_REPEATED_WITHOUT_LENGTH = 17,
    /* A run the converters refuse (REPEATED pointers, strings or raw blocks,
     * ARRAY and REPEATED on scalars, bitfield or empty elements):
     * UNSUPPORTED. */
    BRSTK_GRAMMAR_UNSUPPORTED_RUN = 18,
    /* A `program` naming an entry without PROGRAM_BYTES: INVALID_ENUM. */
    BRSTK_GRAMMAR_PROGRAM_NOT_CARRIER = 19,
    /* A validator program that cannot accept: it runs off its carriers
     * without OP_END, pops from too short a stack, pushes a fifth value, or
     * ends with other than one value: INVALID_ENUM. */
    BRSTK_GRAMMAR_MALFORMED_PROGRAM = 20,
    /* A role flag (ELEMENT_COUNT, ELEMENT_SIZE, SELECTOR, SUB_LENGTH,
     * TOTAL_LENGTH) on an entry that announces nothing (POINTER, STRING,
     * nested record, UNION, NO_GAP or TRANSIENT): converts, the role is
     * ignored. */
    BRSTK_GRAMMAR_ROLE_IGNORED = 21,
    /* A role announced again in its record before it was used: REDEFINE. */
    BRSTK_GRAMMAR_ROLE_REDEFINED = 22,
    /* A SUB_LENGTH or TOTAL_LENGTH scalar wider than 8 bytes: UNSUPPORTED. */
    BRSTK_GRAMMAR_LENGTH_TOO_WIDE = 23,
    /* A TRANSIENT scalar of size 0, 3, 5, 6 or 7, whose default cannot be
     * written: decoding fails with UNKNOWN_ERROR. */
    BRSTK_GRAMMAR_DEFAULT_SIZE = 24,
    /* A ZERO_TERMINATED field of size 0: NO_ZERO_TERMINATOR. */
    BRSTK_GRAMMAR_EMPTY_CHARACTER_FIELD = 25,
    /* BRSTK_CHECK_STRICT only, all of which convert: */
    /* an ELEMENT_COUNT that no ARRAY (nor POINTER to one) uses; */
    BRSTK_GRAMMAR_COUNT_UNUSED = 26,
    /* a UNION with neither a variant count (its `count`) nor a program; */
    BRSTK_GRAMMAR_UNION_UNBOUNDED = 27,
    /* a scalar of size 0 (it writes nothing); */
    BRSTK_GRAMMAR_EMPTY_SCALAR = 28,
    /* a union variant whose fields reach past the union's `size` (reported
     * without the option too when the field after the union is overrun:
     * PADDING_MISMATCH whenever that variant is chosen); */
    BRSTK_GRAMMAR_VARIANT_TOO_LARGE = 29,
    /* More than BRSTK_CHECK_MAX_RECORDS records reached: the rest is not
     * checked (error SUCCESS: not a mistake of the grammar). */
    BRSTK_GRAMMAR_TOO_MANY_RECORDS = 30,
    /* A value flag (BRSTK_SIGNED, BRSTK_FLOAT, BRSTK_TEXT) on an entry that
     * cannot carry it: two of them together, one on a bitfield, POINTER,
     * STRING, UNION or nested record, BRSTK_SIGNED of a size other than 1,
     * 2, 4 or 8, BRSTK_FLOAT of a size other than 4 or 8, BRSTK_TEXT of
     * size 0, or BRSTK_FLOAT or BRSTK_TEXT on a role field.  UNSUPPORTED in
     * brstk_encode_json and brstk_decode_json; the binary forms ignore the
     * flags and convert. */
    BRSTK_GRAMMAR_VALUE_FLAG_MISPLACED = 31
};

/* Option of brstk_check_grammar: also report what is legal but almost
 * always a mistake (BRSTK_GRAMMAR_COUNT_UNUSED and after). */
#define BRSTK_CHECK_STRICT 1u

/* Most records one check follows.  Its table of what each record needs
 * lives on the stack: a check takes about 21 KB of stack, and half a KB
 * more per level of inline nesting it follows (BRSTK_MAX_NESTING_DEPTH at
 * most). */
#define BRSTK_CHECK_MAX_RECORDS 512u

/* What brstk_check_grammar found. */
typedef struct brstk_grammar_report {
    brstk_error_code error; /* SUCCESS, or the code a conversion would fail with */
    uint32_t entry;         /* 1-based index of the offending entry; 0 = none */
    uint32_t problem;       /* enum brstk_grammar_problem: one value per kind of mistake */
    char message[200];      /* one line naming the entry (index and name) and the
                               mistake; always zero-terminated, "" when none */
} brstk_grammar_report;

/* Checks the grammar whose root record starts at `grammar_index`, as the
 * converters would walk it, and returns the first mistake found (in the
 * order of the walk: a record's entries in turn, each nested record, union
 * variant and pointer target where it is first met), or problem 0, entry 0
 * and error SUCCESS.  `options` is 0 or BRSTK_CHECK_STRICT.
 *
 * Test `problem` (or `entry`), not `error`: mistakes that convert with
 * wrong data report SUCCESS there.  A grammar index of 0 or past the end is
 * reported with entry 0.  `grammar` may be null only when grammar_count is
 * 0.  The grammar is only read; no record is touched.  Thread-safe; cannot
 * fail otherwise. */
BRSTK_API brstk_grammar_report brstk_check_grammar(uint32_t grammar_index, uint32_t grammar_count,
                                                   const brstk_grammar_entry *grammar,
                                                   uint32_t options);

/* ======================================================================
 * Finding where a conversion fails
 *
 * brstk_locate runs one operation as a dry run (nothing is written to any
 * caller's memory) and reports where its first failure happened: the entry
 * being converted, how deep in inline records, how far into the input and
 * the output it had come, the line and column in a JSON text, and the path
 * to the value built from the entries' names.  The ordinary calls do not
 * track any of this; only this call does.
 *
 * What each operation runs (the arguments are those of the ordinary call,
 * without the output ones):
 *   BRSTK_ENCODE_BIG_ENDIAN, BRSTK_ENCODE_LITTLE_ENDIAN
 *       the encoder's dry run: `input` is the native root record, and
 *       input_size bounds what may be read of it, as for the encoders
 *       (pointer targets are read without bound, as there);
 *   BRSTK_DECODE_BIG_ENDIAN, BRSTK_DECODE_LITTLE_ENDIAN
 *       the decoder's dry run of the input_size bytes of stream at `input`;
 *   BRSTK_ENCODE_JSON
 *       brstk_encode_json's measuring run (compact), input as for encoding;
 *   BRSTK_DECODE_JSON
 *       brstk_decode_json's measuring run of the text at `input`;
 *   BRSTK_DECODE_CONTAINER
 *       __internal_get_decoded_size: the encoded container at `input`;
 *   BRSTK_LOAD_CONTAINER
 *       __internal_get_loaded_size: the stored container at `input`.
 * Any other `op` gives UNSUPPORTED.  `error` is always the code that run
 * gives (EMPTY_OUTPUT included); nothing is written to the caller's memory.
 *
 * The location:
 *  - entry: the 1-based index of the entry being converted when the
 *    failure was found; 0 on success, for a container header, and where no
 *    entry was being converted (see below).  A failure found between pointer
 *    targets (a shared target of another type, a reference that leads out
 *    of the stream) is placed at the POINTER or STRING entry whose target
 *    was being resolved.
 *  - depth: the records nested inline at that point, counted from the root
 *    or from the pointer target being converted (0 at its own fields).
 *  - input_position: the input byte offset.  Decoding: the offset in the
 *    stream, or in the whole container for the container operations.
 *    Encoding: the offset from the start of the native record being read
 *    (the root, or the pointer target that failed).  DECODE_JSON: the text
 *    offset of the token being read (a string's opening quote; the
 *    record's '{' when the member the entry reads is missing), or where
 *    the tokenizer stopped in a text that is not well-formed.
 *  - output_position: the output bytes reached, as the ordinary dry run
 *    reports them in its size.
 *  - line, column: for DECODE_JSON, the 1-based line and column of
 *    input_position (a line ends at each '\n'); else 0.
 *  - path: the entries' names from the root down, "." into a nested record,
 *    "[i]" for element i of a run, "->" through a pointer, for example
 *    "events->next->samples[3].value".  An entry without a name shows as
 *    "#" and its index; "?" stands for a part that could not be kept (the
 *    call's own memory ran out).  A path longer than 255 characters keeps
 *    its first 126 and last 126 around "...".  Always zero-terminated; ""
 *    on success.
 *
 * A failure found once every record is converted (an interior pointer that
 * meets no field of the record it lands in, a decoded block that is not
 * self-contained; for DECODE_JSON a number that names no record, or a
 * record with no room for the pointer's type) is placed at the POINTER or
 * STRING entry concerned: its path and depth, and the input position where
 * that pointer was read.
 *
 * Limits of the location: the JSON writer's second pass for targets
 * deeper than BRSTK_JSON_MAX_DEPTH tracks nothing.  A stored container that must be
 * migrated is placed only when reading its data with the stored grammar
 * fails: entry and path then name the stored grammar's entries.  Targets
 * whose bytes overlap without one holding the other have the code and no
 * entry.
 *
 * Cost: one dry run, slower than the ordinary one (every field is walked
 * one by one), with memory linear in the pointers met for the path.  Thread
 * safety as for every call.
 * ====================================================================== */

/* The operations brstk_locate can run. */
typedef enum brstk_operation {
    BRSTK_ENCODE_BIG_ENDIAN = 1,
    BRSTK_DECODE_BIG_ENDIAN,
    BRSTK_ENCODE_LITTLE_ENDIAN,
    BRSTK_DECODE_LITTLE_ENDIAN,
    BRSTK_ENCODE_JSON,
    BRSTK_DECODE_JSON,
    BRSTK_DECODE_CONTAINER,
    BRSTK_LOAD_CONTAINER
} brstk_operation;

/* Where an operation failed. */
typedef struct brstk_location {
    brstk_error_code error;    /* the code the operation's dry run gives */
    uint32_t entry;            /* 1-based index of the entry being converted; 0 = none */
    uint32_t depth;            /* records nested (inline) at that point */
    uint32_t input_position;   /* input byte offset (JSON: text offset) */
    uint32_t output_position;  /* output byte offset reached */
    uint32_t line, column;     /* JSON text only, 1-based; else 0 */
    char path[256];            /* e.g. "events->next->samples[3].value", cut
                                  with "..."; always zero-terminated */
} brstk_location;

/* Runs `op` as a dry run and says where it failed (see above).  The
 * grammar and input are only read; the result is returned by value and
 * holds no pointer.  Cannot fail otherwise than the operation itself. */
BRSTK_API brstk_location brstk_locate(brstk_operation op, uint32_t grammar_index,
                                      uint32_t grammar_count, const brstk_grammar_entry *grammar,
                                      uint32_t input_size, const void *input,
                                      uint32_t data_version);

/* ######################################################################
 * Part 2: containers
 * ###################################################################### */

/* Each container family has a size function, a function that fills a
 * caller's buffer, and an allocating function that measures, allocates
 * exactly that size and fills it; release its block with brstk_free.
 * An allocating function that fails returns size 0 and a null data and has
 * released everything (MEMORY_ERROR when an allocation failed; UNKNOWN_ERROR
 * when filling produced another size than measuring).
 *
 * Each function has two names: the brstk_ one (brstk_encoded_size,
 * brstk_encode_into, brstk_encode, ...) and the one it first had
 * (__internal_get_encoded_size, __internal_encode_with_buffer,
 * __internal_encode, ...).  Both are the same function at one address;
 * the first names are declared only while the short names are (see the
 * top of this header).  The *_into functions are the first names'
 * *_with_buffer ones.
 *
 * Every container is little-endian, whatever the host.  The arguments mean
 * what they mean for the binary entry points (the encoders take no
 * input_size: the native record is read without bound, as the grammar
 * describes it); the grammar and input are only read,
 * and a buffer given to a *_into function stays the caller's (the
 * result's data then points at it).  Besides the codes named here, each
 * returns the codes of the little-endian conversion it runs; a record that
 * encodes to no byte gives EMPTY_OUTPUT, with no container. */

/* Releases a block an allocating call returned: the data of brstk_encode,
 * brstk_decode, brstk_store and brstk_load, and the entries of
 * brstk_load_grammar (under either of their names).  A null block does
 * nothing.  Today this is the C library's free, and a block may still be
 * given to free; calling brstk_free keeps a program right if it and the
 * library ever use different C runtimes.  Never give it anything else.
 * Cannot fail; may run on any thread. */
BRSTK_API void brstk_free(void *block);

/* ======================================================================
 * Encoded container: a 16-byte header ("bwkC", data version, two reserved
 * words), then the little-endian encoding of the record.
 *
 * The container carries no grammar: the reader needs the writer's.  The
 * encoders write at data_version; the decoders accept data up to their
 * data_version (newer data fails with HIGHER_VERSION) and decode it at the
 * version its header names, so fields the writer's version lacked arrive
 * with their defaults.  A *_into function given a null output fails
 * with OUTPUT_BUFFER_OVERFLOW: a null output holds no bytes.  A total size
 * above 0xFFFFFFFF fails with OUTPUT_BUFFER_OVERFLOW.  INVALID_HEADER
 * always comes with data_version 0.
 * ====================================================================== */

/* The size of the encoded container for the native record at `input`
 * written at data_version: the header plus the record's encoding.  Writes
 * nothing.  Codes: those of the encoder, OUTPUT_BUFFER_OVERFLOW for a total
 * above 0xFFFFFFFF. */
BRSTK_API brstk_size_result brstk_encoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                               const brstk_grammar_entry *grammar,
                                               const void *input, uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_encoded_size under its first name: the same function. */
BRSTK_API size_result __internal_get_encoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                                  const grammar_entry *grammar, const void *input,
                                                  uint32_t data_version);
#endif

/* Writes the encoded container for the record at `input` into the
 * caller's buffer of output_capacity bytes at `output`.  On success data is
 * `output` and size the bytes written.  Codes: those of the encoder,
 * OUTPUT_BUFFER_OVERFLOW for a null output or one too small for the
 * container. */
BRSTK_API brstk_buffer_result brstk_encode_into(uint32_t grammar_index, uint32_t grammar_count,
                                                const brstk_grammar_entry *grammar,
                                                const void *input, uint32_t data_version,
                                                uint32_t output_capacity, void *output);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_encode_into under its first name: the same function. */
BRSTK_API buffer_result __internal_encode_with_buffer(uint32_t grammar_index,
                                                      uint32_t grammar_count,
                                                      const grammar_entry *grammar,
                                                      const void *input, uint32_t data_version,
                                                      uint32_t output_capacity, void *output);
#endif

/* Measures, allocates and writes the encoded container for the record at
 * `input`.  On success data is a block of size bytes that the
 * caller releases with brstk_free; on failure nothing is left allocated.  Every
 * bit of the block that no field writes (such as the bits of a bitfield
 * unit that no entry covers) is zero. */
BRSTK_API brstk_buffer_result brstk_encode(uint32_t grammar_index, uint32_t grammar_count,
                                           const brstk_grammar_entry *grammar, const void *input,
                                           uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_encode under its first name: the same function. */
BRSTK_API buffer_result __internal_encode(uint32_t grammar_index, uint32_t grammar_count,
                                          const grammar_entry *grammar, const void *input,
                                          uint32_t data_version);
#endif

/* The size of the native block that decoding the container of input_size
 * bytes at `input` produces, at the version its header names.  Writes
 * nothing; size is 0 on failure.  Codes: INVALID_HEADER, HIGHER_VERSION
 * when the data is newer than data_version, and those of the decoder. */
BRSTK_API brstk_size_result brstk_decoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                               const brstk_grammar_entry *grammar,
                                               uint32_t input_size, const void *input,
                                               uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_decoded_size under its first name: the same function. */
BRSTK_API size_result __internal_get_decoded_size(uint32_t grammar_index, uint32_t grammar_count,
                                                  const grammar_entry *grammar,
                                                  uint32_t input_size, const void *input,
                                                  uint32_t data_version);
#endif

/* Decodes the container at `input` into the caller's buffer of
 * output_capacity bytes at `output` (an address that is a multiple of 8,
 * as for the binary decoders).  On success data is `output`, size the
 * bytes written and data_version the header's.  Codes: INVALID_HEADER,
 * HIGHER_VERSION (with the header's data_version), OUTPUT_BUFFER_OVERFLOW
 * for a null output, and those of the decoder. */
BRSTK_API brstk_buffer_result brstk_decode_into(uint32_t grammar_index, uint32_t grammar_count,
                                                const brstk_grammar_entry *grammar,
                                                uint32_t input_size, const void *input,
                                                uint32_t data_version, uint32_t output_capacity,
                                                void *output);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_decode_into under its first name: the same function. */
BRSTK_API buffer_result __internal_decode_with_buffer(uint32_t grammar_index,
                                                      uint32_t grammar_count,
                                                      const grammar_entry *grammar,
                                                      uint32_t input_size, const void *input,
                                                      uint32_t data_version,
                                                      uint32_t output_capacity, void *output);
#endif

/* Measures, allocates and decodes the container at `input`.  On success
 * data is a block of size bytes holding the native records, which
 * the caller releases with brstk_free (one call releases the records, their
 * targets and strings); on failure nothing is left allocated.  Every byte
 * and bit of the block that no field writes (padding, members the grammar
 * leaves out, bitfield bits no entry covers) is zero. */
BRSTK_API brstk_buffer_result brstk_decode(uint32_t grammar_index, uint32_t grammar_count,
                                           const brstk_grammar_entry *grammar, uint32_t input_size,
                                           const void *input, uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_decode under its first name: the same function. */
BRSTK_API buffer_result __internal_decode(uint32_t grammar_index, uint32_t grammar_count,
                                          const grammar_entry *grammar, uint32_t input_size,
                                          const void *input, uint32_t data_version);
#endif

/* ======================================================================
 * Stored container: "bwkS" header of 32 bytes, the data, and the grammar in
 * 48-byte entries, so that an older program can load newer data.
 *
 * The header holds, as little-endian 32-bit words: the magic, the data
 * version, the data's size, grammar_version, the stored grammar's root
 * index and entry count, and two reserved words.
 *
 * grammar_version is the newest data version the stored grammar describes;
 * it must be at or above data_version, or the store functions refuse to
 * write the container (INVALID_HEADER).  A
 * stored grammar keeps what shapes the bytes; names (read back as
 * "(loaded)"), validator program references and record callbacks are not
 * kept.  brstk_load_grammar returns a block of entries that the caller
 * releases with brstk_free.  Stored containers are read with the
 * loading functions below.
 * ====================================================================== */

/* The size of the stored container for the native record at `input`
 * written at data_version: the header, the data and 48 bytes per grammar
 * entry.  Writes nothing.  Codes: those of the encoder,
 * OUTPUT_BUFFER_OVERFLOW for a total above 0xFFFFFFFF.  It takes no
 * grammar_version, so it does not check it: the store functions refuse a
 * data_version above grammar_version even where this measures a size. */
BRSTK_API brstk_size_result brstk_stored_size(uint32_t grammar_index, uint32_t grammar_count,
                                              const brstk_grammar_entry *grammar, const void *input,
                                              uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_stored_size under its first name: the same function. */
BRSTK_API size_result __internal_get_stored_size(uint32_t grammar_index, uint32_t grammar_count,
                                                 const grammar_entry *grammar, const void *input,
                                                 uint32_t data_version);
#endif

/* Writes the stored container for the record at `input`, with the whole
 * grammar and grammar_version, into the caller's buffer of output_capacity
 * bytes at `output`.  On success data is `output` and size the bytes
 * written.  Codes: INVALID_HEADER when data_version is above
 * grammar_version (no reader could load that container; size 0 and nothing
 * written into `output`, whatever the buffer), those of the encoder,
 * OUTPUT_BUFFER_OVERFLOW for a null output or one too small for the
 * container. */
BRSTK_API brstk_buffer_result brstk_store_into(uint32_t grammar_index, uint32_t grammar_count,
                                               const brstk_grammar_entry *grammar,
                                               const void *input, uint32_t data_version,
                                               uint32_t grammar_version, uint32_t output_capacity,
                                               void *output);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_store_into under its first name: the same function. */
BRSTK_API buffer_result __internal_store_with_buffer(uint32_t grammar_index,
                                                     uint32_t grammar_count,
                                                     const grammar_entry *grammar,
                                                     const void *input, uint32_t data_version,
                                                     uint32_t grammar_version,
                                                     uint32_t output_capacity, void *output);
#endif

/* Measures, allocates and writes the stored container for the record at
 * `input`.  On success data is a block of size bytes that the
 * caller releases with brstk_free; on failure nothing is left allocated.  Every
 * bit of the block that no field writes (such as the bits of a bitfield
 * unit that no entry covers) is zero.  A data_version above grammar_version
 * fails with INVALID_HEADER and size 0, before anything is allocated. */
BRSTK_API brstk_buffer_result brstk_store(uint32_t grammar_index, uint32_t grammar_count,
                                          const brstk_grammar_entry *grammar, const void *input,
                                          uint32_t data_version, uint32_t grammar_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_store under its first name: the same function. */
BRSTK_API buffer_result __internal_store(uint32_t grammar_index, uint32_t grammar_count,
                                         const grammar_entry *grammar, const void *input,
                                         uint32_t data_version, uint32_t grammar_version);
#endif

/* ======================================================================
 * Loading, with migration of newer data through its stored grammar.
 *
 * Data not newer than data_version is decoded directly with the caller's
 * grammar at the version it was written at; newer data is read with the
 * stored grammar, written again at data_version and read with the caller's
 * grammar.  The result's data_version is the container's.
 *
 * The whole container is input, its stored grammar included:
 *  - a container whose declared extent, 32 + data_size + 48 x grammar_count
 *    bytes, exceeds input_size fails with INVALID_HEADER before anything
 *    beyond input_size is read, on the direct path too (which does not read
 *    the grammar); bytes after that extent are ignored;
 *  - data whose data_version is above the container's own grammar_version
 *    fails with INVALID_HEADER when it would have to be migrated (reading it
 *    with its own grammar would migrate again without end);
 *  - migration decodes into the stored grammar laid out for this host
 *    (brstk_load_host_grammar), so a file written on a 32-bit host migrates
 *    on a 64-bit one and the reverse; a stored grammar that cannot be laid
 *    out fails with that function's code;
 *  - a stored grammar with bad indices, records without LAST, nesting
 *    cycles, runs of elements that take no bytes or huge counts fails with
 *    an error code, and the records it decoded are re-encoded without any
 *    read, pointer or string leaving their block.
 * INVALID_HEADER always comes with data_version 0; every other failure
 * after the header was read carries the container's data_version (the
 * allocating brstk_load reports 0 when its measuring step fails).
 * A migration holds up to three heap blocks at once, each as large as the
 * data it decodes; a hostile stored grammar can make them large.
 * ====================================================================== */

/* The size of the native block that loading the stored container of
 * input_size bytes at `input` with the caller's grammar produces.  Writes
 * nothing (a migration allocates and releases its blocks inside the call);
 * size is 0 on failure.  Codes: INVALID_HEADER, UNSUPPORTED, MEMORY_ERROR
 * and those of the decoder and, when migrating, of the encoder. */
BRSTK_API brstk_size_result brstk_loaded_size(uint32_t grammar_index, uint32_t grammar_count,
                                              const brstk_grammar_entry *grammar,
                                              uint32_t input_size, const void *input,
                                              uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_loaded_size under its first name: the same function. */
BRSTK_API size_result __internal_get_loaded_size(uint32_t grammar_index, uint32_t grammar_count,
                                                 const grammar_entry *grammar,
                                                 uint32_t input_size, const void *input,
                                                 uint32_t data_version);
#endif

/* Loads the container at `input` into the caller's buffer of
 * output_capacity bytes at `output` (an address that is a multiple of 8).
 * On success data is `output`, size the bytes written and data_version the
 * container's.  Codes: those of brstk_loaded_size, and
 * OUTPUT_BUFFER_OVERFLOW for a null output or one too small. */
BRSTK_API brstk_buffer_result brstk_load_into(uint32_t grammar_index, uint32_t grammar_count,
                                              const brstk_grammar_entry *grammar,
                                              uint32_t input_size, const void *input,
                                              uint32_t data_version, uint32_t output_capacity,
                                              void *output);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_load_into under its first name: the same function. */
BRSTK_API buffer_result __internal_load_with_buffer(uint32_t grammar_index,
                                                    uint32_t grammar_count,
                                                    const grammar_entry *grammar,
                                                    uint32_t input_size, const void *input,
                                                    uint32_t data_version,
                                                    uint32_t output_capacity, void *output);
#endif

/* Measures, allocates and loads the container at `input`.  On success data
 * is a block of size bytes holding the native records, which the
 * caller releases with brstk_free; on failure nothing is left allocated.  Every
 * byte and bit of the block that no field writes (padding, members the
 * grammar leaves out, bitfield bits no entry covers) is zero, after a
 * migration too. */
BRSTK_API brstk_buffer_result brstk_load(uint32_t grammar_index, uint32_t grammar_count,
                                         const brstk_grammar_entry *grammar, uint32_t input_size,
                                         const void *input, uint32_t data_version);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_load under its first name: the same function. */
BRSTK_API buffer_result __internal_load(uint32_t grammar_index, uint32_t grammar_count,
                                        const grammar_entry *grammar, uint32_t input_size,
                                        const void *input, uint32_t data_version);
#endif

/* ======================================================================
 * Reading a container's header
 *
 * What a file holds, before deciding how to read it: which container it
 * is, the versions it names and the sizes of its parts.
 * ====================================================================== */

/* What brstk_container_info_of found.  On failure every field but error
 * is 0. */
typedef struct brstk_container_info {
    brstk_error_code error;    /* SUCCESS, or INVALID_HEADER when the input is not a container */
    uint32_t kind;             /* 'C' (encoded, "bwkC") or 'S' (stored, "bwkS") */
    uint32_t data_version;     /* the version the data was written at */
    uint32_t grammar_version;  /* stored: the newest version its grammar describes; encoded: 0 */
    uint32_t header_size;      /* 16 (encoded) or 32 (stored) */
    uint32_t data_size;        /* bytes of encoded data after the header */
    uint32_t grammar_count;    /* stored: the grammar entries after the data; encoded: 0 */
} brstk_container_info;

/* Reads the header of the container of input_size bytes at `input` and
 * makes the checks the decoding and loading functions make of it before
 * they read anything else: the input holds the whole header, the magic
 * number is "bwkC" or "bwkS", the reserved words are zero and, for a stored
 * container, the extent it declares (32 + data_size + 48 x grammar_count
 * bytes) lies within input_size.  An input that passes is one those
 * functions get past the header of, for a caller whose data_version is at
 * least the container's; what they say of the data itself, and of the
 * versions (HIGHER_VERSION for newer encoded data, INVALID_HEADER for
 * stored data newer than its grammar_version that would have to be
 * migrated), is theirs.  An encoded container's data is the rest of the
 * input; a stored container's is data_size bytes, and bytes after its
 * grammar are ignored.
 *
 * Reads only the header's bytes, allocates nothing and cannot fail
 * otherwise; a null input is INVALID_HEADER.  Safe from any thread. */
BRSTK_API brstk_container_info brstk_container_info_of(uint32_t input_size, const void *input);

/* ======================================================================
 * Grammar loading
 * ====================================================================== */

/* A grammar named by its root index, entry count and entries. */
typedef struct brstk_grammar_descriptor {
    uint32_t grammar_index;       /* 1-based root index; 0 from brstk_load_grammar */
    uint32_t grammar_count;       /* entries at `entries` */
    brstk_grammar_entry *entries; /* the entries; whoever returned them says who frees them */
} brstk_grammar_descriptor;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_grammar_descriptor grammar_descriptor;
#endif

/* Rebuilds grammar entries from entry_count entries of 48 bytes at
 * `entries`, in the form a stored container holds them after its data (at
 * byte 32 + data_size).  One entry comes back for each one read, in the
 * same order, so indices stay valid; the root index is in the container's
 * header, not here, so grammar_index is 0.  An ordinary entry's name and
 * struct_name point at the static text "(loaded)" and its program is 0; a
 * program carrier gets back its flags and 44 program bytes.  No entry has a
 * callback.  The bytes are
 * trusted: check the container's sizes first (the loading functions do).
 *
 * On success entries is a block of grammar_count entries that the
 * caller releases with brstk_free.  With entry_count 0, or when the block cannot
 * be allocated, the result is {0, 0, null}. */
BRSTK_API brstk_grammar_descriptor brstk_load_grammar(const void *entries, uint32_t entry_count);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_load_grammar under its first name: the same function. */
BRSTK_API grammar_descriptor __internal_load_grammar(const void *entries, uint32_t entry_count);
#endif

/* Rebuilds grammar entries like __internal_load_grammar, laid out for this
 * host, so that a stored container written by a program of either pointer
 * width can be decoded here into native records.  When every POINTER and
 * STRING entry already has this host's pointer width (or there is none),
 * the result is exactly __internal_load_grammar's.  Otherwise every record
 * keeps its entries in order with their flags, versions, counts, bitfield
 * bits, encoded target offsets, sub_index and defaults, and only the native
 * layout changes:
 *  - POINTER and STRING entries take this host's pointer width;
 *  - each field lies at the next multiple of its alignment, as in a C
 *    struct: a 2-, 4- or 8-byte scalar aligns as the integer of that width
 *    does in a struct here (a 64-bit one to 4 on i386, to 8 on x86-64), a
 *    pointer as a pointer, a bitfield unit to 4, a nested record, union or
 *    array element to its strictest field, anything else to 1; a NO_GAP
 *    entry stays where the field before it ends;
 *  - a nested record's size is the end of its last field rounded up to its
 *    alignment, a union's the largest of its variants' (the one-entry
 *    records that follow its first variant, up to an entry that another
 *    entry names), an array's its element size times its capacity; a size
 *    of 0 stays 0;
 *  - a pointer's target_offset moves with the field, the array element or
 *    the field inside a nested record that starts there in its target.
 * The stream such a grammar reads and writes is the stored one: decoding
 * the container's data with it gives a valid block on this host, and
 * encoding that block gives back the stored data byte for byte.
 *
 * On success, as __internal_load_grammar: {0, entry_count, entries}, a
 * malloc'd block that the caller releases with free; {0, 0, null} for
 * entry_count 0.  On failure entries is null, grammar_count 0 and
 * grammar_index holds the error_code: MEMORY_ERROR; UNSUPPORTED for a
 * pointer or string neither 4 nor 8 bytes wide, a record nested in itself
 * or beyond the nesting limit, a bitfield whose unit moves inside its run,
 * an index naming the middle of a record, or a layout beyond 32 bits;
 * UNKNOWN_ERROR for an index beyond the grammar or a record without LAST;
 * PADDING_MISMATCH for fields that overlap in the stored layout;
 * INVALID_POINTER for a target_offset that no field of its target starts
 * at.  The bytes are trusted as by __internal_load_grammar. */
BRSTK_API brstk_grammar_descriptor brstk_load_host_grammar(const void *entries, uint32_t entry_count);

/* ======================================================================
 * Little-endian helpers
 *
 * The byte order of the container formats.  `bytes`
 * needs no alignment and is read or written in exactly 2, 4 or 8 bytes.
 * None can fail.
 * ====================================================================== */

/* The 16-bit little-endian value at `bytes`. */
BRSTK_API uint16_t brstk_read_le16(const void *bytes);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_read_le16 under its first name: the same function. */
BRSTK_API uint16_t __internal_read_u16(const void *bytes);
#endif

/* The 32-bit little-endian value at `bytes`. */
BRSTK_API uint32_t brstk_read_le32(const void *bytes);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_read_le32 under its first name: the same function. */
BRSTK_API uint32_t __internal_read_u32(const void *bytes);
#endif

/* The 64-bit little-endian value at `bytes`. */
BRSTK_API uint64_t brstk_read_le64(const void *bytes);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_read_le64 under its first name: the same function. */
BRSTK_API uint64_t __internal_read_u64(const void *bytes);
#endif

/* Stores `value` at `bytes` as 2 little-endian bytes. */
BRSTK_API void brstk_write_le16(void *bytes, uint16_t value);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_write_le16 under its first name: the same function. */
BRSTK_API void __internal_write_u16(void *bytes, uint16_t value);
#endif

/* Stores `value` at `bytes` as 4 little-endian bytes. */
BRSTK_API void brstk_write_le32(void *bytes, uint32_t value);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_write_le32 under its first name: the same function. */
BRSTK_API void __internal_write_u32(void *bytes, uint32_t value);
#endif

/* Stores `value` at `bytes` as 8 little-endian bytes. */
BRSTK_API void brstk_write_le64(void *bytes, uint64_t value);
#ifndef BRSTK_NO_SHORT_NAMES
/* brstk_write_le64 under its first name: the same function. */
BRSTK_API void __internal_write_u64(void *bytes, uint64_t value);
#endif

/* ######################################################################
 * Part 3: the engine interface
 *
 * For extending the engine: code that drives the record walk itself, for
 * instance with a codec table of its own, and the workers behind the JSON
 * entry points.  Ordinary users need nothing from this part: the entry
 * points of parts 1 and 2 set all of it up and tear it down.
 * ###################################################################### */

/* ======================================================================
 * The binary engine
 * ====================================================================== */

/* The ten byte-order functions through which every byte of the encoded side
 * moves.  dst and src need no alignment; values are returned widened.  A
 * context holds its table by value. */
typedef struct brstk_codec_table {
    /* copy n bytes if n is 1, 2, 4 or 8 and return 0; otherwise copy
     * nothing and return 1 */
    int (*copy_scalar)(uint8_t *dst, const uint8_t *src, uint32_t n);
    void (*zero_fill)(uint8_t *dst, uint32_t n);                     /* n zero bytes */
    void (*copy_bytes)(uint8_t *dst, const uint8_t *src, uint32_t n); /* n bytes, ascending */
    uint64_t (*convert_u8)(uint8_t *dst, const uint8_t *src);         /* copy one byte */
    /* encode: native value at src stored at dst in the table's order */
    uint64_t (*write_u16)(uint8_t *dst, const uint8_t *src);
    uint64_t (*write_u32)(uint8_t *dst, const uint8_t *src);
    uint64_t (*write_u64)(uint8_t *dst, const uint8_t *src);
    /* decode: value stored at src in the table's order stored natively at dst */
    uint64_t (*read_u16)(uint8_t *dst, const uint8_t *src);
    uint64_t (*read_u32)(uint8_t *dst, const uint8_t *src);
    uint64_t (*read_u64)(uint8_t *dst, const uint8_t *src);
} brstk_codec_table;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_codec_table codec_table;
#endif

/* Announcements carried between fields, passed by value to each record.
 * State words: 0 nothing pending, 1 announced in this record, 2 in use by a
 * run, 3 inherited from an enclosing record.  A root record starts from a
 * zeroed walk_state.  The state word is copied, so a nested record never
 * changes its parent's announcements. */
typedef struct brstk_walk_state {
    uint64_t selector;            /* the SELECTOR value in force */
    uint64_t element_count;       /* the ELEMENT_COUNT value in force */
    uint64_t element_size;        /* the ELEMENT_SIZE value in force */
    uint64_t sub_length;          /* the SUB_LENGTH value in force */
    uint64_t total_length;        /* the TOTAL_LENGTH value in force */
    uint32_t selector_state;      /* state word of each value above, in order */
    uint32_t count_state;
    uint32_t element_size_state;
    uint32_t sub_length_state;
    uint32_t total_length_state;
} brstk_walk_state;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_walk_state walk_state;
#endif

/* Result of walking one record: input bytes taken and output bytes written
 * by the record, nested records included, pointer targets not. */
typedef struct brstk_walk_result {
    brstk_error_code error; /* SUCCESS or the failure; never EMPTY_OUTPUT */
    uint32_t consumed; /* input bytes the record took */
    uint32_t produced; /* output bytes the record wrote (or measured) */
} brstk_walk_result;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_walk_result walk_result;
#endif

/* The deferred pointer list: one record per non-null POINTER or STRING
 * field met during a walk, converted after the root record.  Its layout is
 * the library's own; a context only holds pointers to it. */
struct brstk_pending_pointer;
#ifndef BRSTK_NO_SHORT_NAMES
typedef struct brstk_pending_pointer pending_pointer;
#endif

/* State of one conversion.  Zero it, then set grammar_count, grammar, the
 * input and output fields and codec_table.  The validator fields belong to
 * the program machine; pending_head and pending_cursor must be null when a
 * root conversion starts and are null again when it returns.  A null output
 * with output_capacity BRSTK_UNBOUNDED and a dry-run codec table measures.
 * The context and its buffers stay the caller's; the pending list is the
 * library's and is released by the root conversion. */
typedef struct brstk_conversion_context {
    uint32_t grammar_count;        /* entries at `grammar` */
    const brstk_grammar_entry *grammar; /* the entries; only read */
    uint64_t vm_value;             /* validator machine: value being checked */
    uint64_t vm_version;           /* validator machine: the data version */
    uint64_t vm_stack[4];          /* validator machine: its stack */
    uint32_t vm_depth;             /* validator machine: values on the stack */
    uint32_t vm_entry;             /* validator machine: current carrier */
    uint32_t vm_offset;            /* validator machine: byte in that carrier */
    const uint8_t *input;          /* native record (encode) or stream (decode) */
    uint32_t input_pos;            /* next input byte, from `input` */
    uint32_t input_size;           /* bytes that may be read; BRSTK_UNBOUNDED: no bound */
    uint8_t *output;               /* destination; null when measuring */
    uint32_t output_pos;           /* next output byte, from `output` */
    uint32_t output_capacity;      /* bytes that may be written */
    struct brstk_pending_pointer *pending_cursor; /* deferred pointers: next to convert */
    struct brstk_pending_pointer *pending_head;   /* deferred pointers: the list */
    struct brstk_codec_table codec_table;         /* how encoded bytes move */
} brstk_conversion_context;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_conversion_context conversion_context;
#endif

/* Walks the record whose first entry is `entry_index`, in `mode` 1 (encode:
 * native input, encoded output) or 2 (decode), starting at the context's
 * cursors.  `depth` 0 is a root conversion: it registers the root as a
 * pointer target and, after the record, converts every pending pointer
 * target and string and releases the list.  Any other mode fails with
 * UNKNOWN_ERROR.  When the context holds one of the library's codec tables
 * the walk runs a path specialised for it; with any other table every byte
 * moves through the table's functions, so a table of your own (another byte
 * order, a tracing or checking table) is honoured exactly.  A root
 * conversion given a non-empty pending list fails with UNKNOWN_ERROR and
 * leaves the list as it was.  On a failure at depth 0 the pending
 * list has been released.
 *
 * `state` holds the announcements in force (zeroed for a root) and
 * data_version the version to convert at.  The context's cursors advance
 * by what the record took and wrote.  Codes: those of the binary entry
 * points except EMPTY_OUTPUT (a record that writes nothing succeeds with
 * produced 0), and UNKNOWN_ERROR for a null context.
 *
 * The engine and the JSON workers below have their first names only, so
 * BRSTK_NO_SHORT_NAMES leaves them undeclared (they stay exported). */
#ifndef BRSTK_NO_SHORT_NAMES
BRSTK_API walk_result convert(conversion_context *context, uint32_t entry_index, uint32_t mode,
                              walk_state state, uint32_t data_version, uint32_t depth);
#endif

/* ======================================================================
 * The JSON workers
 *
 * The record workers of brstk_encode_json and brstk_decode_json.  Their
 * contexts are defined inside the library, not here, so only code built
 * with the library's own sources can set one up; the JSON entry points do
 * it for everyone else.
 * ====================================================================== */

#ifndef BRSTK_NO_SHORT_NAMES
/* The JSON writer's state for one document; defined inside the library. */
struct json_writer_context;

/* The JSON reader's state for one document (the token table, identities
 * and pending targets); defined inside the library. */
struct json_reader_context;
#endif

/* Three-word result of the JSON writer's record worker. */
typedef struct brstk_json_write_result {
    brstk_error_code error; /* SUCCESS or the failure */
    uint32_t consumed;      /* native bytes the record took */
    uint32_t end_position;  /* output position after the record's object */
} brstk_json_write_result;
#ifndef BRSTK_NO_SHORT_NAMES
typedef brstk_json_write_result json_write_result;
#endif

#ifndef BRSTK_NO_SHORT_NAMES
/* Worker of brstk_encode_json: writes the object of the record whose first
 * entry is entry_index at the context's output position, reading the record
 * at the context's input position, as an object at `depth` of the indented
 * layout.  end_position is absolute.  The context is internal.
 *
 * The result goes to *result, which the caller owns; a null result does
 * nothing, a null context gives UNKNOWN_ERROR.  Codes: those of
 * brstk_encode_json except EMPTY_OUTPUT; a pointer target deeper than
 * BRSTK_JSON_MAX_DEPTH is UNSUPPORTED here, as this worker writes every
 * target in place. */
BRSTK_API void __internal_encode_json(json_write_result *result,
                                      struct json_writer_context *context, uint32_t entry_index,
                                      walk_state state, uint32_t data_version, uint32_t depth);

/* Worker of brstk_decode_json: reads the record whose first entry is
 * entry_index from the JSON object at token index `object` of the
 * context's token table, writing it at the context's output position, with
 * `state` and `depth` as in convert.  Returns the bytes the record wrote in
 * `produced`.  The context is internal and stays the caller's.  Codes:
 * those of brstk_decode_json except EMPTY_OUTPUT, and UNKNOWN_ERROR for a
 * null context. */
BRSTK_API walk_result __internal_decode_json(struct json_reader_context *context,
                                             uint32_t entry_index, walk_state state,
                                             uint32_t object, uint32_t data_version,
                                             uint32_t depth);
#endif

#ifdef __cplusplus
}
#endif

#endif /* BRASTELWICK_H */
