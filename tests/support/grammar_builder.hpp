// SPDX-License-Identifier: MIT
// The one way grammars are written outside the library: the tests, the fuzz
// targets and the benchmarks all build theirs with it.
//
// Grammars are built from real C structs, so the same grammar is right on
// 32-bit and 64-bit hosts:
//
//     struct point { uint16_t x; uint32_t y; };
//     brstk_test::grammar g;
//     const uint32_t root = g.record({
//         BRSTK_FIELD(point, x),
//         BRSTK_FIELD(point, y),          // record() sets LAST on the final entry
//     });
//
// Entries are made with field(), bitfield(), nested(), union_of(),
// pointer() and string_field() and refined with the chainable setters of
// `entry` (last(), with(), version(), program(), named(), ...).  Indices are
// 1-based, as in the library: grammar::add() and grammar::record() return
// the index of the first entry they appended, and next_index() tells the
// index the next appended entry will get, for records that refer forward.
//
// Validator programs go into PROGRAM_BYTES carrier entries with
// grammar::program(); the 44 bytes after `flags` of each carrier hold the
// byte code, a longer program spilling into the following carriers.
//
// Relies only on the public header and the standard library, so programs
// without GoogleTest (fuzz targets, benchmarks) include it with
// BRSTK_GRAMMAR_BUILDER_ONLY defined; the test program also gets the
// conversion helpers of support/conversions.hpp through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "brastelwick.h"

namespace brstk_test {

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

// A grammar_entry with chainable setters.  Converts to grammar_entry.
struct entry {
    grammar_entry e{};

    entry &with(uint32_t flags) { e.flags |= flags; return *this; }
    entry &without(uint32_t flags) { e.flags &= ~flags; return *this; }
    entry &last() { return with(LAST); }
    // First data version with the field, and the value decoding writes when
    // the field is absent (or TRANSIENT).
    entry &version(uint32_t first_version, uint64_t default_value = 0) {
        e.version = first_version;
        e.default_value = default_value;
        return *this;
    }
    entry &default_value(uint64_t value) { e.default_value = value; return *this; }
    entry &sub(uint32_t index) { e.sub_index = index; return *this; }
    entry &program(uint32_t carrier_index) { e.program = carrier_index; return *this; }
    entry &count(uint32_t capacity) { e.count = capacity; return *this; }
    entry &size(uint32_t bytes) { e.size = bytes; return *this; }
    entry &target(uint32_t native_offset, uint32_t encoded_offset) {
        e.target_offset = native_offset;
        e.encoded_target_offset = encoded_offset;
        return *this;
    }
    entry &named(const char *name, const char *struct_name = nullptr) {
        e.name = name;
        e.struct_name = struct_name;
        return *this;
    }
    entry &validate(brstk_validate_fn fn) { e.validate = fn; return *this; }

    operator grammar_entry() const { return e; }  // NOLINT: implicit on purpose
};

// A scalar (or raw block, or fixed character field) of `size` bytes.
inline entry field(uint32_t offset, uint32_t size, uint32_t flags = 0) {
    entry x;
    x.e.offset = offset;
    x.e.size = size;
    x.e.flags = flags;
    return x;
}

// A bitfield in the 32-bit storage unit at `unit_offset`.
inline entry bitfield(uint32_t unit_offset, uint16_t bit_offset, uint16_t bit_width,
                      uint32_t flags = 0) {
    entry x = field(unit_offset, 4, flags);
    x.e.bit_offset = bit_offset;
    x.e.bit_width = bit_width;
    return x;
}

// A nested record of native `size` bytes whose first entry is `sub_index`.
inline entry nested(uint32_t offset, uint32_t size, uint32_t sub_index, uint32_t flags = 0) {
    entry x = field(offset, size, flags);
    x.e.sub_index = sub_index;
    return x;
}

// A UNION of native footprint `size` whose variant table starts at
// `variants_index` (one single-entry record per selector value).
inline entry union_of(uint32_t offset, uint32_t size, uint32_t variants_index,
                      uint32_t flags = 0) {
    return nested(offset, size, variants_index, flags | UNION);
}

// A POINTER (native pointer width) to the record at `target_index`.
inline entry pointer(uint32_t offset, uint32_t target_index, uint32_t flags = 0) {
    return nested(offset, static_cast<uint32_t>(sizeof(void *)), target_index, flags | POINTER);
}

// A STRING (native pointer width).
inline entry string_field(uint32_t offset, uint32_t flags = 0) {
    return field(offset, static_cast<uint32_t>(sizeof(char *)), flags | STRING);
}

// Field helpers taking the offset and size from a struct member.
#define BRSTK_OFFSET(type, member) static_cast<uint32_t>(offsetof(type, member))
#define BRSTK_SIZEOF(type, member) static_cast<uint32_t>(sizeof(((type *)nullptr)->member))
#define BRSTK_FIELD(type, member) \
    ::brstk_test::field(BRSTK_OFFSET(type, member), BRSTK_SIZEOF(type, member))

// The 44 program bytes of a carrier entry (the bytes right after `flags`).
inline uint8_t *program_bytes(grammar_entry &carrier) {
    return reinterpret_cast<uint8_t *>(&carrier) + sizeof(uint32_t);
}
inline const uint8_t *program_bytes(const grammar_entry &carrier) {
    return reinterpret_cast<const uint8_t *>(&carrier) + sizeof(uint32_t);
}

static_assert(offsetof(grammar_entry, default_value) + sizeof(uint64_t) - sizeof(uint32_t) ==
                  BRSTK_PROGRAM_BYTES_PER_ENTRY,
              "a carrier's program bytes run from `version` to the end of `default_value`");

// ---------------------------------------------------------------------------
// Grammars
// ---------------------------------------------------------------------------

class grammar {
public:
    // Appends one entry as it is; returns its index.
    uint32_t add(const grammar_entry &e) {
        entries_.push_back(e);
        return count();
    }
    // Appends a record and sets LAST on its final entry; returns the index
    // of its first entry.
    uint32_t record(std::initializer_list<entry> entries) { return record(nullptr, entries); }
    uint32_t record(const std::vector<entry> &entries) {
        const uint32_t first = next_index();
        for (const entry &x : entries) entries_.push_back(x.e);
        if (!entries.empty()) entries_.back().flags |= LAST;
        return first;
    }
    // The same, with every entry's struct_name set to `struct_name` (the
    // JSON object's type) unless it is null.
    uint32_t record(const char *struct_name, std::initializer_list<entry> entries) {
        const uint32_t first = raw(entries);
        if (entries.size() != 0) entries_.back().flags |= LAST;
        name_from(first, struct_name);
        return first;
    }
    // Appends entries without touching their flags (for grammars that are
    // wrong on purpose, e.g. a record without LAST); returns the first index.
    uint32_t raw(std::initializer_list<entry> entries) {
        const uint32_t first = next_index();
        for (const entry &x : entries) entries_.push_back(x.e);
        return first;
    }
    // Appends a variant table: one single-entry record (with LAST) per
    // selector value, in order; returns the index of variant 0.  With a
    // struct_name, every variant carries it.
    uint32_t variants(std::initializer_list<entry> variants) { return variants_of(nullptr, variants); }
    uint32_t variants(const char *struct_name, std::initializer_list<entry> variants) {
        return variants_of(struct_name, variants);
    }
    // Appends PROGRAM_BYTES carriers holding `code` (44 bytes each, the
    // unused tail zero, i.e. no-ops); returns the index of the first carrier.
    uint32_t program(const std::vector<uint8_t> &code) {
        const uint32_t first = next_index();
        const size_t carriers =
            std::max<size_t>(1, (code.size() + BRSTK_PROGRAM_BYTES_PER_ENTRY - 1) /
                                    BRSTK_PROGRAM_BYTES_PER_ENTRY);
        for (size_t i = 0; i < carriers; ++i) {
            grammar_entry carrier{};
            carrier.flags = PROGRAM_BYTES;
            const size_t begin = i * BRSTK_PROGRAM_BYTES_PER_ENTRY;
            const size_t n = std::min<size_t>(BRSTK_PROGRAM_BYTES_PER_ENTRY, code.size() - begin);
            if (n != 0) std::memcpy(program_bytes(carrier), code.data() + begin, n);
            entries_.push_back(carrier);
        }
        return first;
    }
    // Appends `n` copies of `filler` carriers: convenience for placing a
    // program at a chosen index.
    uint32_t pad(uint32_t n, const grammar_entry &filler = grammar_entry{}) {
        const uint32_t first = next_index();
        for (uint32_t i = 0; i < n; ++i) entries_.push_back(filler);
        return first;
    }

    uint32_t next_index() const { return static_cast<uint32_t>(entries_.size()) + 1; }
    uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
    const grammar_entry *data() const { return entries_.data(); }
    const std::vector<grammar_entry> &entries() const { return entries_; }
    grammar_entry &at(uint32_t index) { return entries_.at(index - 1); }
    const grammar_entry &at(uint32_t index) const { return entries_.at(index - 1); }

private:
    void name_from(uint32_t first, const char *struct_name) {
        if (struct_name == nullptr) return;
        for (uint32_t i = first; i <= count(); ++i) at(i).struct_name = struct_name;
    }
    uint32_t variants_of(const char *struct_name, std::initializer_list<entry> variants) {
        const uint32_t first = next_index();
        for (const entry &x : variants) {
            entries_.push_back(x.e);
            entries_.back().flags |= LAST;
        }
        name_from(first, struct_name);
        return first;
    }

    std::vector<grammar_entry> entries_;
};

}  // namespace brstk_test

#ifndef BRSTK_GRAMMAR_BUILDER_ONLY
#include "support/conversions.hpp"
#endif
