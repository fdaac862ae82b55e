// The validator machine: straight-line byte-code programs carried inside a
// grammar, in PROGRAM_BYTES carrier entries, that check SELECTOR and UNION
// values.  The machine runs on registers of its own (a vm_state) and leaves
// them in the caller's context when a check ends (grammar/vm_state.hpp says
// where each context keeps them), so one copy of the code serves every walk.
// No allocation, no recursion: a run ends after at most as many steps as
// there are carrier bytes ahead of it.
#pragma once

#include <cstdint>

#include "brastelwick.h"
#include "grammar/entries.hpp"
#include "grammar/vm_state.hpp"

namespace brstk {

// Fetches the next program byte, moving into the following carrier after
// byte 43.  False when the machine leaves the grammar or meets an entry that
// carries no program bytes.
[[nodiscard]] inline bool fetch_program_byte(const grammar_entry *grammar, uint32_t count,
                                             vm_state &m, uint8_t &byte) noexcept {
    if (m.offset > BRSTK_PROGRAM_BYTES_PER_ENTRY - 1) {
        m.offset -= BRSTK_PROGRAM_BYTES_PER_ENTRY;
        m.entry += 1;
    }
    const grammar_entry *carrier = entry_at(grammar, count, m.entry);
    if (carrier == nullptr || !has(*carrier, PROGRAM_BYTES)) return false;
    // The program bytes take the place of every field from `version` to
    // `default_value`, starting right after `flags`.
    const auto *bytes = reinterpret_cast<const uint8_t *>(carrier) + sizeof(uint32_t);
    byte = bytes[m.offset];
    m.offset += 1;
    return true;
}

// Runs the program set up in `m`.  True when it reached OP_END.
[[nodiscard]] inline bool run_program(const grammar_entry *grammar, uint32_t count,
                                      vm_state &m) noexcept {
    for (;;) {
        uint8_t op = 0;
        if (!fetch_program_byte(grammar, count, m, op)) return false;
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
                if (m.depth < 2) return false;
                const uint64_t a = m.stack[m.depth - 2];
                const uint64_t b = m.stack[m.depth - 1];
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
                m.depth -= 1;
                m.stack[m.depth - 1] = verdict ? 1 : 0;
                break;
            }
            case OP_PUSH_VALUE:
            case OP_PUSH_VERSION:
            case OP_PUSH_U8:
            case OP_PUSH_U16:
            case OP_PUSH_U32:
            case OP_PUSH_U64: {
                if (m.depth > 3) return false;
                uint64_t value = 0;
                if (op == OP_PUSH_VALUE) {
                    value = m.value;
                } else if (op == OP_PUSH_VERSION) {
                    value = m.version;
                } else {
                    const unsigned width = op == OP_PUSH_U8    ? 1
                                           : op == OP_PUSH_U16 ? 2
                                           : op == OP_PUSH_U32 ? 4
                                                               : 8;
                    // The immediate is little-endian: the first byte fetched is
                    // the least significant.
                    for (unsigned i = 0; i < width; ++i) {
                        uint8_t b = 0;
                        if (!fetch_program_byte(grammar, count, m, b)) return false;
                        value |= static_cast<uint64_t>(b) << (8 * i);
                    }
                }
                m.stack[m.depth] = value;
                m.depth += 1;
                break;
            }
            default:
                // Opcode 0 and 15..255 are no-ops.
                break;
        }
    }
}

// Runs the program that starts at carrier `program` on `value` and leaves
// the machine's registers in the context.  Kept out of line: most entries
// have no program, and the walks stay small around their checks.
template <class Context>
[[nodiscard, gnu::noinline]] bool check_program(Context &ctx, uint32_t program, uint64_t value,
                                                uint32_t data_version) noexcept {
    vm_state m{value, data_version, {0, 0, 0, 0}, 0, program, 0};
    const bool accepted = run_program(ctx.grammar, ctx.grammar_count, m) && m.depth == 1 &&
                          m.stack[0] != 0;
    store_machine(ctx, m);
    return accepted;
}

// The check every SELECTOR and UNION site makes.  Accepts when the entry has
// no program, or when its program ends with exactly one non-zero verdict.
// Every call that runs a program overwrites the whole machine state of the
// context, which holds the registers as the run left them.
template <class Context>
[[nodiscard, gnu::always_inline]] inline bool check_value(Context &ctx, const grammar_entry &entry,
                                                          uint64_t value,
                                                          uint32_t data_version) noexcept {
    if (entry.program == 0) return true;
    return check_program(ctx, entry.program, value, data_version);
}

}  // namespace brstk
