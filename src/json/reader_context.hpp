// SPDX-License-Identifier: MIT
// The state of one JSON decode and the operations its parts share.
//
// json_reader_context is built on the stack of brstk_decode_json and passed
// by pointer to every step of the record walk (reader.cpp) and of the
// placing of pointer targets and strings (placing.cpp).  The validator
// machine of grammar/validator.hpp keeps its registers in `vm`.  The first
// fields lie where conversion_context has them (grammar, the machine's
// registers, the input as the text cursor, the output cursor); the
// static_asserts below hold that layout.
//
// The grammar's rules (roles, variants, bitfields, the state a target
// inherits) are grammar/'s; what is here is the JSON text's own.
//
// Identity lists: `targets` holds every record object met (the root, nested
// records inserted at the front, pointer targets and strings appended at
// the back) and `next_pending` the first target not yet placed; references
// (pointers written as numbers) are resolved against `targets` once
// everything is placed.  Both lists are heap records released by the
// placing step, or by release_lists after a failed walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "bytes.hpp"
#include "grammar/entries.hpp"
#include "grammar/target_state.hpp"
#include "grammar/vm_state.hpp"
#include "heap.hpp"
#include "json/member_lookup.hpp"
#include "json/tokenizer.hpp"
#include "limits.hpp"

namespace brstk::reader {

// A record object that a pointer may designate by its identity, or a string
// to place.  Records: the root, nested records (address known when they are
// registered) and pointer targets (address known when they are placed).
// One is made for every record object and string of a document, so the
// 32-bit fields come first and leave no padding between them.
struct json_target {
    uint32_t identity;        // low 32 bits of "__id__"; 0 for a string
    uint32_t field_position;  // output position of the field that receives the address
    uint32_t target_offset;   // the placing pointer's target_offset
    uint32_t token;           // object or string to place; none for root and nested
    uint32_t sub_index;       // record to read
    uint32_t entry_index;     // the POINTER or STRING entry that receives the address
    uint16_t is_string;       // a string to place, not a record
    uint16_t anonymous;       // a record object without "__id__": no number names it
    uint32_t length;          // strings: decoded bytes, zero byte excluded;
                              // placed records: bytes read
    // The walk state where the pointer member was read, for the target's walk.
    target_state saved;
    uintptr_t address;  // the record's first byte in the output
    json_target *next;
};
static_assert(sizeof(json_target) == 8 * sizeof(uint32_t) + sizeof(target_state) +
                                         sizeof(uintptr_t) + sizeof(json_target *));

// A pointer member written as the identity number of a record.
struct json_reference {
    uint32_t identity;
    uint32_t field_position;
    uint32_t entry_index;
    uint32_t count;  // the element count its record announced, or 0
    json_reference *next;
};

}  // namespace brstk::reader

struct json_reader_context {
    uint32_t grammar_count;
    const grammar_entry *grammar;
    brstk::vm_state vm;  // the validator machine's registers
    brstk::reader::json_cursor cursor;
    uint8_t *output;  // null: a dry run
    uint32_t output_pos;
    uint32_t output_capacity;  // BRSTK_UNBOUNDED in a dry run
    brstk::reader::json_token_table tokens;
    brstk::reader::json_reference *references;
    brstk::reader::json_target *next_pending;
    brstk::reader::json_target *targets;
    // The last record of each list, so that appending costs nothing.
    brstk::reader::json_reference *references_tail;
    brstk::reader::json_target *targets_tail;
    // Record objects read so far; a grammar that names one member from two
    // entries could otherwise read the same objects over and over.
    uint64_t record_reads;
};

static_assert(offsetof(json_reader_context, grammar) == offsetof(conversion_context, grammar));
static_assert(offsetof(json_reader_context, vm) == offsetof(conversion_context, vm_value));
static_assert(offsetof(json_reader_context, vm) + offsetof(brstk::vm_state, offset) ==
              offsetof(conversion_context, vm_offset));
static_assert(offsetof(json_reader_context, cursor) +
                  offsetof(brstk::reader::json_cursor, position) ==
              offsetof(conversion_context, input_pos));
static_assert(offsetof(json_reader_context, cursor) +
                  offsetof(brstk::reader::json_cursor, length) ==
              offsetof(conversion_context, input_size));
static_assert(offsetof(json_reader_context, output) == offsetof(conversion_context, output));
static_assert(offsetof(json_reader_context, output_capacity) ==
              offsetof(conversion_context, output_capacity));

namespace brstk::reader {

// ---------------------------------------------------------------------------
// Output cursor
// ---------------------------------------------------------------------------

[[nodiscard]] inline bool dry_run(const json_reader_context &ctx) noexcept {
    return ctx.output == nullptr;
}

// The output's address; 0 in a dry run, whose addresses are plain positions.
[[nodiscard]] inline uintptr_t output_address(const json_reader_context &ctx) noexcept {
    return reinterpret_cast<uintptr_t>(ctx.output);
}

[[nodiscard]] inline bool output_fits(const json_reader_context &ctx, uint64_t n) noexcept {
    return uint64_t{ctx.output_pos} + n <= ctx.output_capacity;
}

// Moves the output position on by n bytes without writing them, counting
// them in `res`; OUTPUT_BUFFER_OVERFLOW when they pass the capacity.
[[nodiscard]] inline error_code skip_output(json_reader_context &ctx, walk_result &res,
                                            uint64_t n) noexcept {
    if (!output_fits(ctx, n)) return OUTPUT_BUFFER_OVERFLOW;
    ctx.output_pos += static_cast<uint32_t>(n);
    res.produced += static_cast<uint32_t>(n);
    return SUCCESS;
}

// The low `size` bytes of value, little-endian, for size 1, 2, 4 and 8; any
// other size writes nothing.
inline void store_value(uint8_t *destination, uint64_t value, uint32_t size) noexcept {
    switch (size) {
        case 1: bytes::store8(destination, static_cast<uint8_t>(value)); break;
        case 2: bytes::store_le16(destination, static_cast<uint16_t>(value)); break;
        case 4: bytes::store_le32(destination, static_cast<uint32_t>(value)); break;
        case 8: bytes::store_le64(destination, value); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

// Converts a number token (an optional minus and digits) to a u64 and says
// whether it fits in `width` bits: 0 to 2^width - 1 without a minus, down
// to -2^(width-1) with one, stored as the two's complement.  A magnitude
// beyond 64 bits fits no width.  Inline: every scalar of a document goes
// through it.
// Inlined wherever it is used: every scalar member goes through it.
[[nodiscard, gnu::always_inline]] inline bool parse_integer(const uint8_t *text,
                                                            const json_token &number,
                                                            uint32_t width,
                                                            uint64_t &value) noexcept {
    // Pointers, not 32-bit positions: the digit loop then compiles the same
    // wherever it is inlined.
    const uint8_t *p = text + number.start;
    const uint8_t *const end = text + number.end;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t magnitude = 0;
    // Nineteen digits stay below 10^19 < 2^64: only the digits after them
    // can overflow.
    const uint8_t *const safe = end - p > 19 ? p + 19 : end;
    for (; p < safe; ++p) magnitude = magnitude * 10 + (*p - '0');
    for (; p < end; ++p) {
        const uint64_t digit = *p - '0';
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        value = magnitude;
        return width >= 64 || magnitude < (uint64_t{1} << width);
    }
    value = 0 - magnitude;
    if (width == 0) return false;
    return magnitude <= (uint64_t{1} << (width >= 64 ? 63 : width - 1));
}

// The code for a member that should have been an integer: a number with a
// fraction or an exponent is refused as the text of an integer field
// (JSON_SYNTAX_ERROR), anything else is not a member of the field's kind.
[[nodiscard]] inline error_code not_integer(const json_token &t) noexcept {
    return t.type == json_real ? JSON_SYNTAX_ERROR : JSON_MISSING_FIELD;
}
// The walk below is compiled for each track (reader_track.hpp): `untracked`
// for the library's calls, `located` for brstk_locate.

// The record walk: reads the record whose first entry is `entry_index` from
// the object token `object`.  Depth 0 is the root call, which places the
// pending targets and resolves the references before it returns, and which
// leaves both lists released whatever its result.
template <class Track>
[[nodiscard]] walk_result read_record(json_reader_context &ctx, uint32_t entry_index,
                                      walk_state state, uint32_t object, uint32_t data_version,
                                      uint32_t depth) noexcept;

// brstk_decode_json, followed by `track`.
template <class Track>
[[nodiscard]] size_result decode_document(uint32_t grammar_index, uint32_t grammar_count,
                                          const grammar_entry *grammar, uint32_t input_size,
                                          const void *input, uint32_t output_capacity, void *output,
                                          uint32_t data_version, Track track) noexcept;

// ---------------------------------------------------------------------------
// Identities, pointers, strings and placing (placing.cpp)
// ---------------------------------------------------------------------------

// The root's identity, the first record of `targets`; never placed again.
[[nodiscard]] error_code register_root(json_reader_context &ctx, uint32_t id_token,
                                       uint32_t entry_index, const walk_state &state) noexcept;

// A nested record (or record element of an array) about to be read at the
// output position: its object's identity goes to the front of `targets`.
[[nodiscard]] error_code register_nested(json_reader_context &ctx, uint32_t object,
                                         uint32_t record_index) noexcept;

// A POINTER entry's member and field.  `member` is the member (or array
// element) when the entry is present; `res` receives the field's bytes.
template <class Track>
[[nodiscard]] error_code read_pointer(json_reader_context &ctx, walk_result &res,
                                      const grammar_entry &e, uint32_t index, uint32_t member,
                                      bool present, const walk_state &state) noexcept;

// A STRING entry's member and field.
template <class Track>
[[nodiscard]] error_code read_string(json_reader_context &ctx, walk_result &res,
                                     const grammar_entry &e, uint32_t index, uint32_t member,
                                     bool present) noexcept;

// The placing step of the root call: places every pending target after the
// root record, resolves the references and releases both lists.  Sets
// res.error on a failure and adds the bytes placed to res.produced.
template <class Track>
void place_pending(json_reader_context &ctx, walk_result &res, uint32_t data_version) noexcept;

// Releases both lists; they are empty afterwards.
void release_lists(json_reader_context &ctx) noexcept;

// Bytes of the string token's text once its escapes are decoded (its zero
// byte not counted), or false when it holds an escape that no C string can
// carry: \u0000, or a UTF-16 surrogate that is not part of a pair.  The
// escapes themselves were checked by the tokenizer.
[[nodiscard]] bool decoded_length(const uint8_t *text, const json_token &string,
                                  uint32_t &length) noexcept;

// Writes the decoded bytes of a string that decoded_length accepted.
void decode_string(const uint8_t *text, const json_token &string, uint8_t *out) noexcept;

// The identity lookups of reference resolution: the first record target in
// list order with an identity.  With more than json_index_threshold targets
// the list is indexed once; either way the answer is first_target's.
[[nodiscard]] const json_target *first_target(const json_target *head, uint32_t identity) noexcept;

class identity_lookup {
public:
    // Indexes every identity of the list.
    explicit identity_lookup(const json_target *head) noexcept;
    // Indexes only the identities that the references name: the index is
    // as large as the records they point to, not as the whole list, so a
    // document of many records and few shared ones keeps it in the cache.
    // find answers for those identities alone.
    identity_lookup(const json_target *head, const json_reference *wanted) noexcept;
    ~identity_lookup() { reader_heap::release(slots_); }
    identity_lookup(const identity_lookup &) = delete;
    identity_lookup &operator=(const identity_lookup &) = delete;

    [[nodiscard]] bool ready() const noexcept { return ready_; }
    [[nodiscard]] bool indexed() const noexcept { return slots_ != nullptr; }
    [[nodiscard]] const json_target *find(uint32_t identity) const noexcept;

private:
    // A slot holds the identity beside the record, so that a probe reads
    // one slot and no record but the one it finds.  A wanted identity has
    // its slot before its record is known.
    struct slot {
        const json_target *target;  // null: no record (yet)
        uint32_t identity;
        uint32_t used;
    };

    // More records in the list than json_index_threshold.
    [[nodiscard]] static bool worth_indexing(const json_target *head) noexcept;
    [[nodiscard]] bool allocate(uint64_t capacity) noexcept;
    [[nodiscard]] slot &probe(uint32_t identity) const noexcept;
    [[nodiscard]] bool want(uint32_t identity) noexcept;

    const json_target *head_;
    slot *slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
    bool ready_ = true;
};

}  // namespace brstk::reader
