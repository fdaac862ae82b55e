// SPDX-License-Identifier: MIT
// The host layout of a stored grammar: the same records, fields, kinds,
// encoded sizes, counts, versions, roles and targets, laid out as this
// host lays out a C struct.  The encoded form does not depend on native
// offsets, so a grammar laid out this way reads and writes the stream the
// writer's grammar reads and writes, whatever the writer's pointer width.
//
// Relies on grammar_format.cpp for reading serialized entries and on
// heap.hpp for every block.
#pragma once

#include <cstdint>

#include "brastelwick.h"

namespace brstk {

// A loaded grammar, or why none could be had.
struct host_grammar {
    error_code error;             // SUCCESS, or why the layout was refused
    grammar_descriptor grammar;   // {0, count, entries}; entries null on failure
};

// Rebuilds `count` serialized entries for this host.  When every POINTER
// and STRING entry already has this host's pointer width (or there are
// none), the entries are the ones load_grammar gives, unchanged; otherwise
// they are laid out by lay_out_for_host.  On failure nothing is kept.
[[nodiscard]] host_grammar load_host_grammar(const uint8_t *bytes, uint32_t count) noexcept;

// Lays `count` entries out for this host in place, whatever their pointer
// width.  On failure the entries are left in an unspecified state.
// Codes: MEMORY_ERROR (no scratch block); UNSUPPORTED (a pointer or string
// that is neither 4 nor 8 bytes wide, a record nested in itself or deeper
// than the nesting limit, a bitfield whose unit moves inside its run, an
// index naming the middle of a record, a layout beyond 32 bits);
// UNKNOWN_ERROR (an index beyond the grammar, a record without LAST);
// PADDING_MISMATCH (fields that overlap in the stored layout);
// INVALID_POINTER (a target_offset that matches no field of its target).
[[nodiscard]] error_code lay_out_for_host(grammar_entry *entries, uint32_t count) noexcept;

}  // namespace brstk
