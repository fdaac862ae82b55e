// SPDX-License-Identifier: MIT
// The fixed grammars the fuzz targets decode with, and the native records
// they describe.  Together the grammars use every construct of the library:
// scalars of every width, raw blocks and fixed character fields, bitfields,
// nested records, unions with selectors and validator programs, record
// callbacks, ARRAY of scalars / records / raw blocks / strings / pointers,
// REPEATED runs on sub-lengths and total lengths, POINTER with shared
// targets, cycles, interior pointers and target offsets, counted arrays
// behind pointers, NULLABLE, ANY_TARGET, TRANSIENT, NO_GAP and
// version-gated fields, and inline recursion through a union.
//
// Every entry has a name, so the same grammars serve the JSON targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brastelwick.h"

namespace brstk_fuzz {

// ---------------------------------------------------------------------------
// Native records
// ---------------------------------------------------------------------------

// 0: scalars, raw blocks, character fields, bitfields, versions, transients.
struct scalars {
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    int8_t e;
    char tag[6];     // ZERO_TERMINATED
    uint8_t raw[3];  // raw block
    uint32_t bits;   // three bitfields
    uint32_t v2;     // version 2
    uint16_t skip;   // TRANSIENT
    char code[4];    // ZERO_TERMINATED of an integer width
    uint16_t nogap;  // NO_GAP: never converted
    uint64_t v4;     // version 4
};

// 1: nested records, unions, selectors, programs, callbacks.
struct inner {
    uint8_t x;
    uint32_t y;  // the callback rejects 0xDEADBEEF
};
struct choice {
    uint8_t sel;  // SELECTOR, program: sel <= 3
    union {
        uint16_t h;
        inner in;
        uint64_t w;
        uint8_t tiny;
    } u;  // UNION, program: sel < 3 or version >= 1
    inner second;
    uint16_t sel2;  // SELECTOR without a program
    union {
        uint32_t a;
        inner b;
    } u2;  // a table of two variants; larger selectors walk on
    uint32_t tail;
};

// 2: arrays.
struct elem {
    uint8_t p;
    uint32_t q;
};
struct arrays {
    uint8_t n;  // ELEMENT_COUNT
    uint16_t a[8];
    uint8_t m;  // ELEMENT_COUNT
    elem r[4];
    uint8_t k;           // ELEMENT_COUNT
    uint8_t es;          // ELEMENT_SIZE
    uint8_t blocks[24];  // raw blocks, up to 4 of 6 bytes
    uint8_t ns;          // ELEMENT_COUNT
    char *strs[3];       // ARRAY of NULLABLE strings
    uint8_t np;          // ELEMENT_COUNT
    elem *ptrs[2];       // ARRAY of NULLABLE pointers
    uint16_t nb;         // ELEMENT_COUNT
    uint64_t big[2];
};

// 3: sub-lengths and total lengths.
struct gapped {
    uint8_t a;
    uint32_t b;  // native 8 bytes, encoded 5
};
struct pair16 {
    uint16_t u;
    uint16_t v;  // no gap: an ARRAY run's sub-length is not rewritten
};
struct totaled {
    uint16_t a;
    uint32_t total;  // TOTAL_LENGTH, not the first field
    gapped r[4];     // REPEATED on the total, LAST
};
struct lengths {
    uint16_t len;  // SUB_LENGTH of g
    gapped g;
    uint8_t rlen;      // SUB_LENGTH of vals
    uint16_t vals[8];  // REPEATED scalars
    uint16_t rlen2;    // SUB_LENGTH of items
    gapped items[4];   // REPEATED records
    uint32_t bits;     // bitfield SUB_LENGTH (12 bits) and a bitfield beside it
    gapped g2;
    uint8_t cnt;     // ELEMENT_COUNT
    uint8_t slen;    // SUB_LENGTH
    pair16 both[3];  // ARRAY | REPEATED records
    totaled t;
};

// 4: pointer graphs.
struct leaf {
    uint32_t a;
    uint16_t b;
};
struct node {
    uint32_t id;
    uint32_t weight;
    node *next;           // NULLABLE
    node *other;          // NULLABLE
    char *name;           // NULLABLE string
    uint32_t *at_weight;  // NULLABLE, to a one-word record: an interior pointer
    uint8_t n;            // ELEMENT_COUNT of vals
    uint32_t *vals;       // NULLABLE, to a counted array of u32
    node *mid;            // NULLABLE, target_offset 4 (designates weight)
    leaf *any;            // NULLABLE, ANY_TARGET
    char *label;          // string, not nullable
};

// 5: version-gated fields.
struct small {
    uint16_t x;
    uint32_t y;  // version 3
};
struct versioned {
    uint32_t a;
    uint32_t b;  // version 2
    char *s;     // version 3, NULLABLE string
    small *p;    // version 2, NULLABLE pointer
    uint16_t c;  // version 4
    small inl;
    uint8_t n;         // ELEMENT_COUNT
    uint16_t list[4];  // version 5 elements
    uint64_t d;        // version 5
};

// 6: a list with shared targets, cycles and shared string tails.
struct item {
    uint16_t key;
    item *next;  // NULLABLE
    char *text;  // NULLABLE string
    item *back;  // NULLABLE
};
struct list_head {
    uint32_t count;
    item *first;      // not nullable
    item *last;       // NULLABLE
    char *title;      // NULLABLE
    list_head *self;  // NULLABLE: a cycle through the root
};

// 7: inline recursion through a union: sel 1 nests another tree.
struct tree {
    uint8_t sel;  // SELECTOR
    uint8_t pad[7];
    union {
        uint32_t leaf;
        uint8_t child[24];
    } u;
};

// ---------------------------------------------------------------------------
// Catalogue
// ---------------------------------------------------------------------------

struct fuzz_grammar {
    const char *name;
    std::vector<grammar_entry> entries;
    uint32_t root = 0;
    uint32_t native_size = 0;  // sizeof the root record
    bool has_callbacks = false;
    bool has_strings = false;
    bool has_pointers = false;  // POINTER or STRING entries

    uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
    const grammar_entry *data() const { return entries.data(); }
};

constexpr uint32_t kGrammarCount = 8;

// The eight grammars, in the order of the numbers above.
const std::vector<fuzz_grammar> &grammars();

// Byte 0 of a binary fuzz input: bits 0-2 the grammar, bit 3 the byte order
// (1 = big), bits 4-6 the data version.
struct binary_choice {
    const fuzz_grammar *grammar;
    bool big;
    uint32_t data_version;
};
binary_choice pick_binary(uint8_t selector);
uint8_t binary_selector(uint32_t grammar, bool big, uint32_t data_version);

size_result decode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version);
size_result encode(bool big, const fuzz_grammar &g, uint32_t input_size, const void *input,
                   uint32_t output_capacity, void *output, uint32_t data_version);

// The largest decoded block the targets allocate; bigger dry-run sizes are
// only checked to fail in a buffer of this size.
constexpr uint32_t kMaxDecoded = 1u << 20;

// An 8-aligned heap block of exactly `size` bytes (a sanitizer sees any
// byte beyond it), filled with `fill`.
struct native_block {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    native_block(uint32_t n, uint8_t fill);
    ~native_block();
    native_block(const native_block &) = delete;
    native_block &operator=(const native_block &) = delete;
};

// Stops the process with a message (a finding for the fuzzer).
[[noreturn]] void fail(const char *what, const char *detail, uint32_t a, uint32_t b);

}  // namespace brstk_fuzz

namespace brstk_fuzz {

// Findings that are known and still open can be let through so that a long
// run goes on exploring: BRSTK_FUZZ_ALLOW holds a comma-separated list of
// their names (see fuzz/README.md).  Unset, every check is strict.
bool allowed(const char *finding);

}  // namespace brstk_fuzz
