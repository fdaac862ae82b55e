/* SPDX-License-Identifier: MIT */
/* The grammars of the entry macros' tests, each written twice: once with the
 * macros of brastelwick.h and once by hand, field by field.  This header is
 * compiled as C99 and C11 (macros_test.c, twice) and as C++20
 * (macros_test.cpp); each compile hands its grammars over through one
 * function named after its dialect, so that one test compares all three
 * against the hand-written grammars and converts the same records with
 * them.  Relies on the hand-written grammars naming their fields in
 * declaration order, the one spelling all three dialects accept. */
#ifndef BRSTK_TESTS_MACROS_TEST_H
#define BRSTK_TESTS_MACROS_TEST_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "brastelwick.h"

/* One grammar in its two spellings, and a record to convert with it. */
struct mt_case {
    const char *name;
    const grammar_entry *macros; /* built with the macros */
    const grammar_entry *hand;   /* the same entries written out */
    uint32_t count;              /* entries in each */
    uint32_t root;               /* 1-based root index */
    const void *record;          /* a record of the root type */
    uint32_t record_size;
};

/* What one compile of this header hands over. */
struct mt_suite {
    const struct mt_case *cases;
    uint32_t case_count;
    const grammar_entry *programs; /* the program grammar below */
    uint32_t program_count;
    const grammar_entry *rules_macros; /* entries compared, never converted */
    const grammar_entry *rules_hand;
    uint32_t rule_count;
};

#ifdef __cplusplus
extern "C" {
#endif
const struct mt_suite *mt_suite_c99(void);
const struct mt_suite *mt_suite_c11(void);
const struct mt_suite *mt_suite_cxx(void);
#ifdef __cplusplus
}
#endif

/* The hand-written entries name only the fields they set, which C++
 * compilers warn about; the macros fill every field and stay warned. */
#if defined(__cplusplus) && (defined(__GNUC__) || defined(__clang__))
#define MT_HAND_BEGIN              \
    _Pragma("GCC diagnostic push") \
        _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")
#define MT_HAND_END _Pragma("GCC diagnostic pop")
#else
#define MT_HAND_BEGIN
#define MT_HAND_END
#endif

/* Casts that compile without warnings in C and C++. */
#ifdef __cplusplus
#define MT_U32(x) static_cast<uint32_t>(x)
#define MT_SIZE(type, member) sizeof(static_cast<type *>(nullptr)->member)
#define MT_BYTES(p) reinterpret_cast<uint8_t *>(p)
#else
#define MT_U32(x) ((uint32_t)(x))
#define MT_SIZE(type, member) sizeof(((type *)0)->member)
#define MT_BYTES(p) ((uint8_t *)(p))
#endif

/* The value flags the scalar forms add from a member's type: none in C99,
 * where the flags state them. */
#if BRSTK_MACROS_INFER_VALUES
#define MT_SIGNED BRSTK_SIGNED
#define MT_FLOAT BRSTK_FLOAT
#else
#define MT_SIGNED 0
#define MT_FLOAT 0
#endif

/* Whether an enumeration's type is a signed one, found without the forms'
 * means: a converted -1 is not above 0 in C (written so that no
 * compiler calls the comparison constant), the underlying type in C++. */
#ifdef __cplusplus
#define MT_ENUM_SIGNED(T) std::is_signed<std::underlying_type<T>::type>::value
#else
#define MT_ENUM_SIGNED(T) (!((T)-1 > (T)0))
#endif

/* The record of the README: three integers and a string. */
struct mt_point {
    uint16_t id;
    int32_t x, y;
    const char *label;
};

static const grammar_entry mt_point_macros[] = {
    BRSTK_SCALAR(struct mt_point, id, 0),
    BRSTK_SCALAR(struct mt_point, x, 0),
    BRSTK_SCALAR(struct mt_point, y, 0),
    BRSTK_STRING(struct mt_point, label, LAST),
};

MT_HAND_BEGIN
static const grammar_entry mt_point_hand[] = {
    {.offset = offsetof(struct mt_point, id), .size = sizeof(uint16_t), .name = "id"},
    {.flags = MT_SIGNED, .offset = offsetof(struct mt_point, x), .size = 4, .name = "x"},
    {.flags = MT_SIGNED, .offset = offsetof(struct mt_point, y), .size = 4, .name = "y"},
    {.flags = STRING | LAST,
     .offset = offsetof(struct mt_point, label),
     .size = sizeof(char *),
     .name = "label"},
};
MT_HAND_END

static const struct mt_point mt_point_record = {7, -3, 12, "origin"};

/* Bitfields sharing a unit, a nested record, a counted array with its
 * capacity, a character field and a string. */
struct mt_location {
    double latitude;
    double longitude;
    int16_t altitude_m;
};

struct mt_reading {
    uint32_t id;
    struct {
        unsigned kind : 4;
        unsigned channel : 12;
    } tag;
    struct mt_location where;
    uint16_t sample_count;
    float samples[8];
    char site[12];
    const char *name;
};

#define MT_READING 1
#define MT_LOCATION 9

static const grammar_entry mt_reading_macros[] = {
    BRSTK_SCALAR(struct mt_reading, id, 0),
    BRSTK_BITS(struct mt_reading, tag, kind, 0, 4, 0),
    BRSTK_BITS(struct mt_reading, tag, channel, 4, 12, 0),
    BRSTK_RECORD(struct mt_reading, where, MT_LOCATION, 0),
    BRSTK_SCALAR(struct mt_reading, sample_count, ELEMENT_COUNT),
    BRSTK_ARRAY(struct mt_reading, samples, 0),
    BRSTK_CHARS(struct mt_reading, site, 0),
    BRSTK_STRING(struct mt_reading, name, LAST),

    BRSTK_SCALAR(struct mt_location, latitude, 0),
    BRSTK_SCALAR(struct mt_location, longitude, 0),
    BRSTK_SCALAR(struct mt_location, altitude_m, LAST),
};

MT_HAND_BEGIN
static const grammar_entry mt_reading_hand[] = {
    {.offset = offsetof(struct mt_reading, id), .size = 4, .name = "id"},
    {.offset = offsetof(struct mt_reading, tag),
     .size = 4,
     .bit_offset = 0,
     .bit_width = 4,
     .name = "kind"},
    {.offset = offsetof(struct mt_reading, tag),
     .size = 4,
     .bit_offset = 4,
     .bit_width = 12,
     .name = "channel"},
    {.offset = offsetof(struct mt_reading, where),
     .size = sizeof(struct mt_location),
     .sub_index = MT_LOCATION,
     .name = "where"},
    {.flags = ELEMENT_COUNT,
     .offset = offsetof(struct mt_reading, sample_count),
     .size = 2,
     .name = "sample_count"},
    {.flags = ARRAY | MT_FLOAT,
     .offset = offsetof(struct mt_reading, samples),
     .size = sizeof(float),
     .count = 8,
     .name = "samples"},
    {.flags = ZERO_TERMINATED | BRSTK_TEXT,
     .offset = offsetof(struct mt_reading, site),
     .size = 12,
     .name = "site"},
    {.flags = STRING | LAST,
     .offset = offsetof(struct mt_reading, name),
     .size = sizeof(char *),
     .name = "name"},

    {.flags = MT_FLOAT,
     .offset = offsetof(struct mt_location, latitude),
     .size = 8,
     .name = "latitude"},
    {.flags = MT_FLOAT,
     .offset = offsetof(struct mt_location, longitude),
     .size = 8,
     .name = "longitude"},
    {.flags = MT_SIGNED | LAST,
     .offset = offsetof(struct mt_location, altitude_m),
     .size = 2,
     .name = "altitude_m"},
};
MT_HAND_END

static const struct mt_reading mt_reading_record = {
    0x00C0FFEEu, {3, 0x2A5},       {52.3676, 4.9041, -2}, 3, {21.5f, 21.75f, 22.0f},
    "north-bay", "greenhouse-east"};

/* Pointers (nullable, to the record's own type), strings and fields added
 * in a later data version. */
struct mt_track {
    const char *title;
    uint32_t seconds;
    uint8_t rating;
    struct mt_track *next;
};

struct mt_playlist {
    const char *name;
    struct mt_track *first;
    uint64_t created;
};

#define MT_PLAYLIST 1
#define MT_TRACK 4

static const grammar_entry mt_playlist_macros[] = {
    BRSTK_STRING(struct mt_playlist, name, 0),
    BRSTK_POINTER(struct mt_playlist, first, MT_TRACK, NULLABLE),
    BRSTK_SCALAR_SINCE(struct mt_playlist, created, 2, 1735689600u, LAST),

    BRSTK_STRING(struct mt_track, title, 0),
    BRSTK_SCALAR(struct mt_track, seconds, 0),
    BRSTK_SCALAR_SINCE(struct mt_track, rating, 2, 3, 0),
    BRSTK_POINTER(struct mt_track, next, MT_TRACK, NULLABLE | LAST),
};

MT_HAND_BEGIN
static const grammar_entry mt_playlist_hand[] = {
    {.flags = STRING,
     .offset = offsetof(struct mt_playlist, name),
     .size = sizeof(char *),
     .name = "name"},
    {.flags = POINTER | NULLABLE,
     .offset = offsetof(struct mt_playlist, first),
     .size = sizeof(void *),
     .sub_index = MT_TRACK,
     .name = "first"},
    {.flags = LAST,
     .version = 2,
     .offset = offsetof(struct mt_playlist, created),
     .size = 8,
     .default_value = 1735689600u,
     .name = "created"},

    {.flags = STRING,
     .offset = offsetof(struct mt_track, title),
     .size = sizeof(char *),
     .name = "title"},
    {.offset = offsetof(struct mt_track, seconds), .size = 4, .name = "seconds"},
    {.version = 2,
     .offset = offsetof(struct mt_track, rating),
     .size = 1,
     .default_value = 3,
     .name = "rating"},
    {.flags = POINTER | NULLABLE | LAST,
     .offset = offsetof(struct mt_track, next),
     .size = sizeof(void *),
     .sub_index = MT_TRACK,
     .name = "next"},
};
MT_HAND_END

static struct mt_track mt_tracks[3] = {
    {"Harbour Lights", 212, 4, &mt_tracks[1]},
    {"Night Ferry", 187, 5, &mt_tracks[2]},
    {"Low Tide", 245, 1, NULL},
};
static const struct mt_playlist mt_playlist_record = {"Coastline", &mt_tracks[0], 1767225600u};

/* A union chosen by a selector that a program checks, and an array of
 * records.  The hand-written grammar gets its program the old way, copied
 * into a mutable carrier (mt_install_shape_program). */
struct mt_vertex {
    int16_t x, y;
};

union mt_shape_data {
    uint32_t radius;
    struct mt_vertex corner;
};

struct mt_shape {
    uint8_t kind; /* 0: radius, 1: corner */
    union mt_shape_data data;
    uint8_t vertex_count;
    struct mt_vertex vertices[4];
};

#define MT_SHAPE 1
#define MT_VERTEX 5
#define MT_SHAPE_VARIANTS 7
#define MT_SHAPE_PROGRAM 9

/* kind <= 1 */
#define MT_SHAPE_PROGRAM_BYTES OP_PUSH_VALUE, OP_PUSH_U8, 1, OP_LE, OP_END

static const grammar_entry mt_shape_macros[] = {
    BRSTK_SELECTOR(struct mt_shape, kind, MT_SHAPE_PROGRAM, 0),
    BRSTK_UNION(struct mt_shape, data, MT_SHAPE_VARIANTS, 0, 0),
    BRSTK_SCALAR(struct mt_shape, vertex_count, ELEMENT_COUNT),
    BRSTK_RECORD_ARRAY(struct mt_shape, vertices, MT_VERTEX, LAST),

    BRSTK_SCALAR(struct mt_vertex, x, 0),
    BRSTK_SCALAR(struct mt_vertex, y, LAST),

    BRSTK_SCALAR(union mt_shape_data, radius, LAST),
    BRSTK_RECORD(union mt_shape_data, corner, MT_VERTEX, LAST),

    BRSTK_PROGRAM(MT_SHAPE_PROGRAM_BYTES),
};

MT_HAND_BEGIN
static grammar_entry mt_shape_hand[] = {
    {.flags = SELECTOR,
     .offset = offsetof(struct mt_shape, kind),
     .size = 1,
     .program = MT_SHAPE_PROGRAM,
     .name = "kind"},
    {.flags = UNION,
     .offset = offsetof(struct mt_shape, data),
     .size = sizeof(union mt_shape_data),
     .sub_index = MT_SHAPE_VARIANTS,
     .name = "data"},
    {.flags = ELEMENT_COUNT,
     .offset = offsetof(struct mt_shape, vertex_count),
     .size = 1,
     .name = "vertex_count"},
    {.flags = ARRAY | LAST,
     .offset = offsetof(struct mt_shape, vertices),
     .size = sizeof(struct mt_vertex),
     .count = 4,
     .sub_index = MT_VERTEX,
     .name = "vertices"},

    {.flags = MT_SIGNED, .offset = offsetof(struct mt_vertex, x), .size = 2, .name = "x"},
    {.flags = MT_SIGNED | LAST, .offset = offsetof(struct mt_vertex, y), .size = 2, .name = "y"},

    {.flags = LAST, .offset = 0, .size = 4, .name = "radius"},
    {.flags = LAST,
     .offset = 0,
     .size = sizeof(struct mt_vertex),
     .sub_index = MT_VERTEX,
     .name = "corner"},

    {.flags = PROGRAM_BYTES},
};
MT_HAND_END

static void mt_install_shape_program(void) {
    static const uint8_t bytes[] = {MT_SHAPE_PROGRAM_BYTES};
    memcpy(MT_BYTES(&mt_shape_hand[MT_SHAPE_PROGRAM - 1]) + sizeof(uint32_t), bytes, sizeof bytes);
}

static const struct mt_shape mt_shape_record = {.kind = 1,
                                                .data = {.corner = {5, -5}},
                                                .vertex_count = 3,
                                                .vertices = {{1, -1}, {2, -2}, {3, -3}, {0, 0}}};

/* Validator programs: one-entry records whose SELECTOR a program checks.
 * Entry 1: value is 3 or 7.  Entry 2: value < 1000, a program that runs
 * from one carrier into the next in the middle of an immediate.  Entry 3:
 * value == 0x0807060504030201, a 64-bit immediate. */
struct mt_checked {
    uint64_t value;
};

#define MT_PROGRAM_3_OR_7 4
#define MT_PROGRAM_BELOW_1000 5
#define MT_PROGRAM_WIDE 7

static const grammar_entry mt_programs[] = {
    BRSTK_SELECTOR(struct mt_checked, value, MT_PROGRAM_3_OR_7, LAST),
    BRSTK_SELECTOR(struct mt_checked, value, MT_PROGRAM_BELOW_1000, LAST),
    BRSTK_SELECTOR(struct mt_checked, value, MT_PROGRAM_WIDE, LAST),
    BRSTK_PROGRAM(OP_PUSH_VALUE, OP_PUSH_U8, 3, OP_EQ, OP_PUSH_VALUE, OP_PUSH_U8, 7, OP_EQ, OP_OR,
                  OP_END),
    /* 40 skipped bytes, then value < 0x3E8 with the immediate cut after
     * its second byte: a carrier holds 44 bytes, no more. */
    BRSTK_PROGRAM(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, OP_PUSH_VALUE, OP_PUSH_U32, 0xE8, 0x03),
    BRSTK_PROGRAM(0x00, 0x00, OP_LT, OP_END),
    BRSTK_PROGRAM(OP_PUSH_VALUE, OP_PUSH_U64, BRSTK_LE64(0x0807060504030201ull), OP_EQ, OP_END),
};

/* Strings taken from the member's type (C11 _Generic, C++ templates). */
#if BRSTK_SCALAR_INFERS_STRING
struct mt_named {
    uint32_t id;
    const char *name;
    char *note;
};

static const grammar_entry mt_named_macros[] = {
    BRSTK_SCALAR(struct mt_named, id, 0),
    BRSTK_SCALAR(struct mt_named, name, 0),
    BRSTK_SCALAR(struct mt_named, note, NULLABLE | LAST),
};

MT_HAND_BEGIN
static const grammar_entry mt_named_hand[] = {
    {.offset = offsetof(struct mt_named, id), .size = 4, .name = "id"},
    {.flags = STRING,
     .offset = offsetof(struct mt_named, name),
     .size = sizeof(char *),
     .name = "name"},
    {.flags = STRING | NULLABLE | LAST,
     .offset = offsetof(struct mt_named, note),
     .size = sizeof(char *),
     .name = "note"},
};
MT_HAND_END

static const struct mt_named mt_named_record = {42, "answer", NULL};
#endif

/* Every scalar type a member can have, and an array counted by a signed
 * count: what each gets. */
enum mt_level { MT_LOW, MT_HIGH };                /* no negative constant */
enum mt_offset { MT_BEHIND = -1, MT_AHEAD = 1 }; /* a negative constant */

#ifdef __cplusplus
typedef bool mt_bool;
#else
typedef _Bool mt_bool;
#endif

struct mt_values {
    signed char sc;
    short s;
    int i;
    long l;
    long long ll;
    const int8_t c8;
    char c;
    unsigned char uc;
    unsigned short us;
    unsigned u;
    unsigned long ul;
    unsigned long long ull;
    mt_bool yes;
    float f;
    double d;
    enum mt_level level;
    enum mt_offset offset;
    int16_t n;
    float pair[2];
    int32_t later;
};

#define MT_SIGNED_IF(cond) ((cond) ? MT_SIGNED : 0)

static const grammar_entry mt_values_macros[] = {
    BRSTK_SCALAR(struct mt_values, sc, 0),
    BRSTK_SCALAR(struct mt_values, s, 0),
    BRSTK_SCALAR(struct mt_values, i, 0),
    BRSTK_SCALAR(struct mt_values, l, 0),
    BRSTK_SCALAR(struct mt_values, ll, 0),
    BRSTK_SCALAR(struct mt_values, c8, 0),
    BRSTK_SCALAR(struct mt_values, c, 0),
    BRSTK_SCALAR(struct mt_values, uc, 0),
    BRSTK_SCALAR(struct mt_values, us, 0),
    BRSTK_SCALAR(struct mt_values, u, 0),
    BRSTK_SCALAR(struct mt_values, ul, 0),
    BRSTK_SCALAR(struct mt_values, ull, 0),
    BRSTK_SCALAR(struct mt_values, yes, 0),
    BRSTK_SCALAR(struct mt_values, f, 0),
    BRSTK_SCALAR(struct mt_values, d, 0),
    BRSTK_SCALAR(struct mt_values, level, 0),
    BRSTK_SCALAR(struct mt_values, offset, 0),
    BRSTK_SCALAR(struct mt_values, n, ELEMENT_COUNT),
    BRSTK_ARRAY(struct mt_values, pair, 0),
    BRSTK_SCALAR_SINCE(struct mt_values, later, 2, 5, LAST),
};

#define MT_V(member, f)                                                                \
    {                                                                                      \
        .flags = (f), .offset = offsetof(struct mt_values, member),                    \
        .size = MT_SIZE(struct mt_values, member), .name = #member                         \
    }

MT_HAND_BEGIN
static const grammar_entry mt_values_hand[] = {
    MT_V(sc, MT_SIGNED),
    MT_V(s, MT_SIGNED),
    MT_V(i, MT_SIGNED),
    MT_V(l, MT_SIGNED),
    MT_V(ll, MT_SIGNED),
    MT_V(c8, MT_SIGNED),
    MT_V(c, 0),
    MT_V(uc, 0),
    MT_V(us, 0),
    MT_V(u, 0),
    MT_V(ul, 0),
    MT_V(ull, 0),
    MT_V(yes, 0),
    MT_V(f, MT_FLOAT),
    MT_V(d, MT_FLOAT),
    MT_V(level, MT_SIGNED_IF(MT_ENUM_SIGNED(enum mt_level))),
    MT_V(offset, MT_SIGNED_IF(MT_ENUM_SIGNED(enum mt_offset))),
    MT_V(n, ELEMENT_COUNT | MT_SIGNED),
    {.flags = ARRAY | MT_FLOAT,
     .offset = offsetof(struct mt_values, pair),
     .size = sizeof(float),
     .count = 2,
     .name = "pair"},
    {.flags = MT_SIGNED | LAST,
     .version = 2,
     .offset = offsetof(struct mt_values, later),
     .size = 4,
     .default_value = 5,
     .name = "later"},
};
MT_HAND_END

static const struct mt_values mt_values_record = {
    -1, -2, -3, -4, -5, -6, 'c', 200, 60000, 4000000000u, 7, 8, 1, 21.5f, -0.25,
    MT_HIGH, MT_BEHIND, 2, {1.5f, -2.5f}, -7};

/* The flags a form adds beside the ones given: no value flag when one is
 * given, no BRSTK_FLOAT or BRSTK_TEXT beside a role.  Compared entry by
 * entry only (they describe no convertible record). */
struct mt_rule {
    float f;
    double d;
    int32_t i;
    uint32_t u;
    char text[6];
};

static const grammar_entry mt_rules_macros[] = {
    BRSTK_SCALAR(struct mt_rule, f, ELEMENT_COUNT),
    BRSTK_SELECTOR(struct mt_rule, d, 0, 0),
    BRSTK_SCALAR(struct mt_rule, i, SUB_LENGTH),
    BRSTK_SCALAR(struct mt_rule, f, BRSTK_SIGNED),
    BRSTK_SCALAR(struct mt_rule, i, BRSTK_FLOAT),
    BRSTK_SCALAR(struct mt_rule, u, BRSTK_SIGNED),
    BRSTK_CHARS(struct mt_rule, text, SELECTOR),
    BRSTK_CHARS(struct mt_rule, text, BRSTK_TEXT),
    BRSTK_CHARS(struct mt_rule, text, BRSTK_SIGNED | LAST),
};

#define MT_R(member, f)                                                                \
    {                                                                                      \
        .flags = (f), .offset = offsetof(struct mt_rule, member),                      \
        .size = MT_SIZE(struct mt_rule, member), .name = #member                           \
    }

MT_HAND_BEGIN
static const grammar_entry mt_rules_hand[] = {
    MT_R(f, ELEMENT_COUNT),
    MT_R(d, SELECTOR),
    MT_R(i, SUB_LENGTH | MT_SIGNED),
    MT_R(f, BRSTK_SIGNED),
    MT_R(i, BRSTK_FLOAT),
    MT_R(u, BRSTK_SIGNED),
    MT_R(text, SELECTOR | ZERO_TERMINATED),
    MT_R(text, BRSTK_TEXT | ZERO_TERMINATED),
    MT_R(text, BRSTK_SIGNED | ZERO_TERMINATED | LAST),
};
MT_HAND_END

#define MT_COUNT(g) MT_U32(sizeof(g) / sizeof((g)[0]))
#define MT_CASE(name, root, record)                                                \
    {                                                                              \
#name, name##_macros, name##_hand, MT_COUNT(name##_macros), root, &record, \
            MT_U32(sizeof(record))                                                 \
    }

static const struct mt_case mt_cases[] = {
    MT_CASE(mt_point, 1, mt_point_record),
    MT_CASE(mt_reading, MT_READING, mt_reading_record),
    MT_CASE(mt_playlist, MT_PLAYLIST, mt_playlist_record),
    MT_CASE(mt_shape, MT_SHAPE, mt_shape_record),
    MT_CASE(mt_values, 1, mt_values_record),
#if BRSTK_SCALAR_INFERS_STRING
    MT_CASE(mt_named, 1, mt_named_record),
#endif
};

/* The suite of this compile; the caller names it after the dialect. */
static const struct mt_suite *mt_this_suite(void) {
    static const struct mt_suite suite = {mt_cases,        MT_COUNT(mt_cases), mt_programs,
                                          MT_COUNT(mt_programs), mt_rules_macros, mt_rules_hand,
                                          MT_COUNT(mt_rules_macros)};
    mt_install_shape_program();
    return &suite;
}

#endif /* BRSTK_TESTS_MACROS_TEST_H */
