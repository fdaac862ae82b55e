// SPDX-License-Identifier: MIT
// The validator machine's registers, and the one place that knows where a
// context keeps them.  The library's own contexts embed a vm_state (member
// `vm`); the public conversion_context, and a context laid out like it,
// carries the same six fields flat under the public names vm_value ...
// vm_offset, which are interface and keep their names.  The machine
// (grammar/validator.hpp) reaches either through the accessors below, which
// compile to the field itself, so it has one copy of its code and reads
// and writes the registers in place.
#pragma once

#include <cstdint>

namespace brstk {

struct vm_state {
    uint64_t value;     // the value being checked
    uint64_t version;   // the data version
    uint64_t stack[4];
    uint32_t depth;     // values on the stack
    uint32_t entry;     // the carrier entry of the next program byte
    uint32_t offset;    // the next byte within that carrier
};

// Whether a context embeds its registers.
template <class Context>
inline constexpr bool embeds_machine = requires(Context &c) { c.vm; };

// The registers of a context, one accessor each.
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint64_t &vm_value(Context &c) noexcept {
    if constexpr (embeds_machine<Context>) return c.vm.value; else return c.vm_value;
}
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint64_t &vm_version(Context &c) noexcept {
    if constexpr (embeds_machine<Context>) return c.vm.version; else return c.vm_version;
}
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint64_t (&vm_stack(Context &c) noexcept)[4] {
    if constexpr (embeds_machine<Context>) return c.vm.stack; else return c.vm_stack;
}
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint32_t &vm_depth(Context &c) noexcept {
    if constexpr (embeds_machine<Context>) return c.vm.depth; else return c.vm_depth;
}
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint32_t &vm_entry(Context &c) noexcept {
    if constexpr (embeds_machine<Context>) return c.vm.entry; else return c.vm_entry;
}
template <class Context>
[[nodiscard, gnu::always_inline]] constexpr uint32_t &vm_offset(Context &c) noexcept {
    if constexpr (embeds_machine<Context>) return c.vm.offset; else return c.vm_offset;
}

}  // namespace brstk
