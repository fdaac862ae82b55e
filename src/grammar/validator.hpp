// The validator machine: straight-line byte-code programs carried inside a
// grammar, in PROGRAM_BYTES carrier entries, that check SELECTOR and UNION
// values.  Works on the six machine fields (vm_value ... vm_offset) that the
// binary engine's and the JSON walkers' contexts carry under the same names,
// so one template serves all of them.  No allocation, no recursion: a run
// ends after at most as many steps as there are carrier bytes ahead of it.
#pragma once

#include <cstdint>
#include <cstring>

#include "brastelwick.h"
#include "grammar/entries.hpp"

namespace brstk {

// Fetches the next program byte, moving into the following carrier after
// byte 43.  False when the machine leaves the grammar or meets an entry that
// carries no program bytes.
template <class Context>
[[nodiscard]] bool fetch_program_byte(Context &ctx, uint8_t &byte) noexcept {
    if (ctx.vm_offset > BRSTK_PROGRAM_BYTES_PER_ENTRY - 1) {
        ctx.vm_offset -= BRSTK_PROGRAM_BYTES_PER_ENTRY;
        ctx.vm_entry += 1;
    }
    const grammar_entry *carrier = entry_at(ctx.grammar, ctx.grammar_count, ctx.vm_entry);
    if (carrier == nullptr || !has(*carrier, PROGRAM_BYTES)) return false;
    // The program bytes take the place of every field from `version` to
    // `default_value`, starting right after `flags`.
    const auto *bytes = reinterpret_cast<const uint8_t *>(carrier) + sizeof(uint32_t);
    byte = bytes[ctx.vm_offset];
    ctx.vm_offset += 1;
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
                if (ctx.vm_depth < 2) return false;
                const uint64_t a = ctx.vm_stack[ctx.vm_depth - 2];
                const uint64_t b = ctx.vm_stack[ctx.vm_depth - 1];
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
                ctx.vm_depth -= 1;
                ctx.vm_stack[ctx.vm_depth - 1] = verdict ? 1 : 0;
                break;
            }
            case OP_PUSH_VALUE:
            case OP_PUSH_VERSION:
            case OP_PUSH_U8:
            case OP_PUSH_U16:
            case OP_PUSH_U32:
            case OP_PUSH_U64: {
                if (ctx.vm_depth > 3) return false;
                uint64_t value = 0;
                if (op == OP_PUSH_VALUE) {
                    value = ctx.vm_value;
                } else if (op == OP_PUSH_VERSION) {
                    value = ctx.vm_version;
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
                ctx.vm_stack[ctx.vm_depth] = value;
                ctx.vm_depth += 1;
                break;
            }
            default:
                // Opcode 0 and 15..255 are no-ops.
                break;
        }
    }
}

// The check every SELECTOR and UNION site makes.  Accepts when the entry has
// no program, or when its program ends with exactly one non-zero verdict.
// Every call overwrites the whole machine state.
template <class Context>
[[nodiscard]] bool check_value(Context &ctx, const grammar_entry &entry, uint64_t value,
                               uint32_t data_version) noexcept {
    if (entry.program == 0) return true;
    ctx.vm_entry = entry.program;
    ctx.vm_offset = 0;
    ctx.vm_depth = 0;
    ctx.vm_value = value;
    ctx.vm_version = data_version;
    std::memset(ctx.vm_stack, 0, sizeof ctx.vm_stack);
    return run_program(ctx) && ctx.vm_depth == 1 && ctx.vm_stack[0] != 0;
}

}  // namespace brstk
