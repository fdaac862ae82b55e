// The validator machine's registers, and the one place that knows where a
// context keeps them.  The library's own contexts embed a vm_state (member
// `vm`); the public conversion_context, and a context laid out like it,
// carries the same six fields flat under the public names vm_value ...
// vm_offset, which are interface and keep their names.  The machine
// (grammar/validator.hpp) runs on a vm_state of its own and leaves it in
// the context through store_machine, so it has one copy of its code for
// every kind of context.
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

// Leaves the machine's registers in the context, wherever it keeps them.
template <class Context>
void store_machine(Context &ctx, const vm_state &m) noexcept {
    if constexpr (requires { ctx.vm; }) {
        ctx.vm = m;
    } else {
        ctx.vm_value = m.value;
        ctx.vm_version = m.version;
        for (unsigned i = 0; i < 4; ++i) ctx.vm_stack[i] = m.stack[i];
        ctx.vm_depth = m.depth;
        ctx.vm_entry = m.entry;
        ctx.vm_offset = m.offset;
    }
}

}  // namespace brstk
