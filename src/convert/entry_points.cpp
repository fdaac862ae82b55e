// SPDX-License-Identifier: MIT
// The binary entry points, __internal_checking (also exported as
// brstk_check) and the exported engine.
// Each entry point fills a context on its own stack, picks the walk for its
// byte order (the dry-run walk when there is no output) and runs it on the
// root record.  The choice is made once here: the walk itself never tests
// the byte order or whether an output exists.  Every root conversion goes
// through run_root (pending.hpp), which owns the pending list.
#include "convert/engine.hpp"

#include "convert/walker.hpp"
#include "second_names.hpp"

namespace brstk {
namespace {

// One binary entry's conversion: the root conversion (pending.hpp), whose
// list is released before the result is told; a conversion that succeeds
// without writing a byte has nothing to show.
template <class Codec, uint32_t Mode>
size_result binary_root(conversion_context &ctx, uint32_t grammar_index, uint32_t data_version,
                        bool bounded = false) {
    // Codec and Mode are template arguments, so each pairing is its own walk. The walker works on
    // ctx by reference, and that is how the output position gets back here.
    walker<Codec, Mode> w(ctx, data_version);
    // The bound has to be in place before the root runs, because the walk follows pointers from
    // its first record. It covers the whole input, from ctx.input for ctx.input_size bytes. Only
    // encode_within_block asks for it.
    if (bounded) w.bound_native(ctx.input, ctx.input_size);
    const walk_result r = run_root(w, ctx, grammar_index, walk_state{});
    // Only a success is turned into EMPTY_OUTPUT; a failure before the first byte keeps its own
    // code.
    if (r.error == SUCCESS && ctx.output_pos == 0) return {EMPTY_OUTPUT, 0};
    // The position is returned on failure too: a walk that stops with output_pos at 24 gives its
    // error and 24. The size therefore counts as a result only when the error is SUCCESS.
    return {r.error, ctx.output_pos};
}

// convert() at depth 0 is a root conversion too; deeper, it walks one record
// of a conversion in progress, whose list it only appends to.
template <uint32_t Mode>
walk_result engine_walk(conversion_context &ctx, uint32_t entry_index, walk_state state,
                        uint32_t data_version, uint32_t depth) {
    // Each call builds a new walker, nested calls included, so what must last from one call to the
    // next travels in ctx or in the walk_state and walk_result.
    walker<dynamic_codec, Mode> w(ctx, data_version);
    // Code that continues a conversion must pass a depth above 0, or its record would be run as a
    // new root.
    if (depth == 0) return run_root(w, ctx, entry_index, state);
    return w.record(entry_index, state, depth);
}

}  // namespace

// Turns three run-time choices (order, mode, null output or not) into one of eight instantiations
// of binary_root. The mode is compared with mode_encode alone, so callers must pass one of the two
// modes.
size_result binary_entry(byte_order order, uint32_t mode, uint32_t grammar_index,
                         uint32_t grammar_count, const grammar_entry *grammar,
                         uint32_t input_size, const void *input, uint32_t output_capacity,
                         void *output, uint32_t data_version) noexcept {
    // Fields not set below start at zero. binary_root depends on this for output_pos, which it
    // compares with 0 to detect an empty result.
    conversion_context ctx{};
    ctx.grammar_count = grammar_count;
    ctx.grammar = grammar;
    ctx.input = static_cast<const uint8_t *>(input);
    ctx.input_size = input_size;
    ctx.output = static_cast<uint8_t *>(output);
    ctx.output_capacity = output_capacity;
    // A null output alone selects the dry run, whatever the capacity. The capacity passed in is
    // then replaced, so that a caller giving null and 0 is not stopped by a limit of 0.
    const bool dry = output == nullptr;
    if (dry) ctx.output_capacity = BRSTK_UNBOUNDED;
    const bool big = order == byte_order::big;
    // The table must agree with the codec chosen below. The storing and dry codecs never read it,
    // but dynamic_codec takes every operation from it if engine_convert is given this context.
    ctx.codec_table = dry ? (big ? table_dry_big_endian : table_dry_little_endian)
                          : (big ? table_big_endian : table_little_endian);

    if (mode == mode_encode) {
        if (dry) {
            return big ? binary_root<dry_big_endian_codec, mode_encode>(ctx, grammar_index, data_version)
                       : binary_root<dry_little_endian_codec, mode_encode>(ctx, grammar_index, data_version);
        }
        // Encoding reads native values and stores them in the chosen order: 0x1234 becomes the
        // bytes 12 34 here in big-endian and 34 12 in little-endian.
        return big ? binary_root<big_endian_codec, mode_encode>(ctx, grammar_index, data_version)
                   : binary_root<little_endian_codec, mode_encode>(ctx, grammar_index, data_version);
    }
    // A dry decode still reads the input in its byte order and returns native values to the walk;
    // only the stores are left out.
    if (dry) {
        return big ? binary_root<dry_big_endian_codec, mode_decode>(ctx, grammar_index, data_version)
                   : binary_root<dry_little_endian_codec, mode_decode>(ctx, grammar_index, data_version);
    }
    return big ? binary_root<big_endian_codec, mode_decode>(ctx, grammar_index, data_version)
               : binary_root<little_endian_codec, mode_decode>(ctx, grammar_index, data_version);
}

// The block serves as both the input and the bound on native reads, hence the final true in both
// calls.
size_result encode_within_block(uint32_t grammar_index, uint32_t grammar_count,
                               const grammar_entry *grammar, const void *block,
                               uint32_t block_size, uint32_t output_capacity, void *output,
                               uint32_t data_version) noexcept {
    conversion_context ctx{};
    ctx.grammar_count = grammar_count;
    ctx.grammar = grammar;
    ctx.input = static_cast<const uint8_t *>(block);
    ctx.input_size = block_size;
    ctx.output = static_cast<uint8_t *>(output);
    ctx.output_capacity = output_capacity;
    if (output == nullptr) {
        ctx.output_capacity = BRSTK_UNBOUNDED;
        ctx.codec_table = table_dry_little_endian;
        return binary_root<dry_little_endian_codec, mode_encode>(ctx, grammar_index, data_version,
                                                              true);
    }
    ctx.codec_table = table_little_endian;
    return binary_root<little_endian_codec, mode_encode>(ctx, grammar_index, data_version, true);
}

// The context is used as the caller filled it. Unlike in binary_entry, a null output does not
// select a dry run here: the table already in ctx decides that.
walk_result engine_convert(conversion_context &ctx, uint32_t entry_index, uint32_t mode,
                           walk_state state, uint32_t data_version, uint32_t depth) noexcept {
    if (mode == mode_encode)
        return engine_walk<mode_encode>(ctx, entry_index, state, data_version, depth);
    if (mode == mode_decode)
        return engine_walk<mode_decode>(ctx, entry_index, state, data_version, depth);
    // Any other mode is refused before a walker exists, so ctx is left unchanged.
    return walk_result{UNKNOWN_ERROR, 0, 0};
}

}  // namespace brstk

extern "C" {

size_result brstk_encode_big_endian(uint32_t grammar_index, uint32_t grammar_count,
                                    const grammar_entry *grammar, uint32_t input_size,
                                    const void *input, uint32_t output_capacity, void *output,
                                    uint32_t data_version) {
    return brstk::binary_entry(brstk::byte_order::big, brstk::mode_encode, grammar_index,
                               grammar_count, grammar, input_size, input, output_capacity, output,
                               data_version);
}

size_result brstk_decode_big_endian(uint32_t grammar_index, uint32_t grammar_count,
                                    const grammar_entry *grammar, uint32_t input_size,
                                    const void *input, uint32_t output_capacity, void *output,
                                    uint32_t data_version) {
    return brstk::binary_entry(brstk::byte_order::big, brstk::mode_decode, grammar_index,
                               grammar_count, grammar, input_size, input, output_capacity, output,
                               data_version);
}

size_result brstk_encode_little_endian(uint32_t grammar_index, uint32_t grammar_count,
                                       const grammar_entry *grammar, uint32_t input_size,
                                       const void *input, uint32_t output_capacity, void *output,
                                       uint32_t data_version) {
    return brstk::binary_entry(brstk::byte_order::little, brstk::mode_encode, grammar_index,
                               grammar_count, grammar, input_size, input, output_capacity, output,
                               data_version);
}

size_result brstk_decode_little_endian(uint32_t grammar_index, uint32_t grammar_count,
                                       const grammar_entry *grammar, uint32_t input_size,
                                       const void *input, uint32_t output_capacity, void *output,
                                       uint32_t data_version) {
    return brstk::binary_entry(brstk::byte_order::little, brstk::mode_decode, grammar_index,
                               grammar_count, grammar, input_size, input, output_capacity, output,
                               data_version);
}

// A dry little-endian encode of which only the error is kept, so EMPTY_OUTPUT can come back as
// well. The order matters little, since the dry write functions return the native value in either
// one.
error_code __internal_checking(uint32_t grammar_index, uint32_t grammar_count,
                               const grammar_entry *grammar, uint32_t input_size,
                               const void *input, uint32_t data_version) {
    return brstk::binary_entry(brstk::byte_order::little, brstk::mode_encode, grammar_index,
                               grammar_count, grammar, input_size, input, 0, nullptr,
                               data_version)
        .error;
}

walk_result convert(conversion_context *context, uint32_t entry_index, uint32_t mode,
                    walk_state state, uint32_t data_version, uint32_t depth) {
    // Checked before the pointer is turned into a reference. The result is the same as for an
    // unknown mode.
    if (context == nullptr) return walk_result{UNKNOWN_ERROR, 0, 0};
    return brstk::engine_convert(*context, entry_index, mode, state, data_version, depth);
}

}  // extern "C"

BRSTK_SECOND_NAME(brstk_check, __internal_checking);
