// SPDX-License-Identifier: MIT
// The validator machine: straight-line byte-code programs carried inside a
// grammar, in PROGRAM_BYTES carrier entries, that check SELECTOR and UNION
// values.  The machine's registers are reached through the accessors of
// grammar/vm_state.hpp (vm_value(ctx) ... vm_offset(ctx)), which know where
// each kind of context keeps them, so one template serves every walk.  No
// allocation, no recursion: a run ends after at most as many steps as there
// are carrier bytes ahead of it.
#pragma once

#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "grammar/entries.hpp"
#include "grammar/vm_state.hpp"

namespace brstk {

// Fetches the next program byte, moving into the following carrier after
// byte 43.  False when the machine leaves the grammar or meets an entry that
// carries no program bytes.
template <class Context>
[[nodiscard, gnu::always_inline]] inline bool fetch_program_byte(Context &ctx, uint8_t &byte) noexcept {
    if (vm_offset(ctx) > BRSTK_PROGRAM_BYTES_PER_ENTRY - 1) {
        vm_offset(ctx) -= BRSTK_PROGRAM_BYTES_PER_ENTRY;
        vm_entry(ctx) += 1;
    }
    const grammar_entry *carrier = entry_at(ctx.grammar, ctx.grammar_count, vm_entry(ctx));
    if (carrier == nullptr || !has(*carrier, PROGRAM_BYTES)) return false;
    // The program bytes take the place of every field from `version` to
    // `default_value`, starting right after `flags`.
    const auto *bytes = reinterpret_cast<const uint8_t *>(carrier) + sizeof(uint32_t);
    byte = bytes[vm_offset(ctx)];
    vm_offset(ctx) += 1;
    return true;
}

// Runs the program set up in the machine fields.  True when it reached OP_END.
template <class Context>
[[nodiscard]] bool run_program(Context &ctx) noexcept {
    for (;;) {
        uint8_t op = 0;
        if (!fetch_program_byte(ctx, op)) return false;
        switch (op) {
            case OP_END:
                return true;
            case OP_EQ:
            case OP_LE:
            case OP_LT:
            case OP_GE:
            case OP_GT:
            case OP_AND:
            case OP_OR: {
                if (vm_depth(ctx) < 2) return false;
                const uint64_t a = vm_stack(ctx)[vm_depth(ctx) - 2];
                const uint64_t b = vm_stack(ctx)[vm_depth(ctx) - 1];
                bool verdict = false;
                switch (op) {
                    case OP_EQ: verdict = a == b; break;
                    case OP_LE: verdict = a <= b; break;
                    case OP_LT: verdict = a < b; break;
                    case OP_GE: verdict = a >= b; break;
                    case OP_GT: verdict = a > b; break;
                    case OP_AND: verdict = a != 0 && b != 0; break;
                    default: verdict = a != 0 || b != 0; break;
                }
                vm_depth(ctx) -= 1;
                vm_stack(ctx)[vm_depth(ctx) - 1] = verdict ? 1 : 0;
                break;
            }
            case OP_PUSH_VALUE:
            case OP_PUSH_VERSION:
            case OP_PUSH_U8:
            case OP_PUSH_U16:
            case OP_PUSH_U32:
            case OP_PUSH_U64: {
                if (vm_depth(ctx) > 3) return false;
                uint64_t value = 0;
                if (op == OP_PUSH_VALUE) {
                    value = vm_value(ctx);
                } else if (op == OP_PUSH_VERSION) {
                    value = vm_version(ctx);
                } else {
                    const unsigned width = op == OP_PUSH_U8    ? 1
                                           : op == OP_PUSH_U16 ? 2
                                           : op == OP_PUSH_U32 ? 4
                                                               : 8;
                    // The immediate is little-endian: the first byte fetched is
                    // the least significant.
                    for (unsigned i = 0; i < width; ++i) {
                        uint8_t b = 0;
                        if (!fetch_program_byte(ctx, b)) return false;
                        value |= static_cast<uint64_t>(b) << (8 * i);
                    }
                }
                vm_stack(ctx)[vm_depth(ctx)] = value;
                vm_depth(ctx) += 1;
                break;
            }
            default:
                // Opcode 0 and 15..255 are no-ops.
                break;
        }
    }
}

// Sets the machine up for the program that starts at carrier `program` and
// runs it on `value`.  Kept out of line: most entries have no program, and
// a walk whose every check were inlined in full grows past what the
// compiler keeps in registers (the JSON reader's record walk measurably).
template <class Context>
[[nodiscard, gnu::noinline]] bool check_program(Context &ctx, uint32_t program, uint64_t value,
                                                uint32_t data_version) noexcept {
    vm_entry(ctx) = program;
    vm_offset(ctx) = 0;
    vm_depth(ctx) = 0;
    vm_value(ctx) = value;
    vm_version(ctx) = data_version;
    std::memset(vm_stack(ctx), 0, sizeof vm_stack(ctx));
    return run_program(ctx) && vm_depth(ctx) == 1 && vm_stack(ctx)[0] != 0;
}

// The check every SELECTOR and UNION site makes.  Accepts when the entry has
// no program, or when its program ends with exactly one non-zero verdict.
// Every call that runs a program overwrites the whole machine state.
template <class Context>
[[nodiscard, gnu::always_inline]] inline bool check_value(Context &ctx, const grammar_entry &entry,
                                                          uint64_t value,
                                                          uint32_t data_version) noexcept {
    if (entry.program == 0) return true;
    return check_program(ctx, entry.program, value, data_version);
}

}  // namespace brstk
